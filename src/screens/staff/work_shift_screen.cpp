/*
 * Shows the user's current work shift above the finished ones, and starts or ends a shift with an
 * optional note. Two sources feed the page: the card on top is drawn from AppState whenever its
 * changed signal fires, while the tiles below come from the history the base class loads and hands
 * to buildContent(). A button leads through start() or end() to askAndRun(), which asks for the
 * note, and on to run(), which carries out the change, refreshes and reports. m_busy spans that
 * last step and keeps a second change from starting.
 */
#include "screens/staff/work_shift_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/work_shift_history.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_prompt_dialog.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include <chrono>

using namespace kit;

using Shifts = QList<QJsonObject>;

namespace {

constexpr int kContentWidth = 640;
constexpr std::chrono::seconds kMinute { 60 };

QCoro::Task<Shifts> loadHistory(ApiClient *api)
{
    auto request = api->listWorkShifts();
    const Shifts shifts = co_await std::move(request);
    co_return shifts;
}

// Gives no message, so run() shows no bar after a start that succeeds. A failure leaves as an
// exception from the co_await and is turned into text by run(). The signature matches endShift(),
// as both are passed as the plain function pointer Change.
QCoro::Task<std::optional<QString>> startShift(AppState *state, std::optional<QString> note)
{
    auto request = state->startWorkShift(note);
    co_await std::move(request);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> endShift(AppState *state, std::optional<QString> note)
{
    auto request = state->endWorkShift(note);
    const QJsonObject reply = co_await std::move(request);
    // The length comes from the reply to the write, not from the minutes last shown on the card,
    // which can be a tick old.
    co_return QStringLiteral("انتهى الدوام — المدّة ") + formatShiftDuration(work_shift::durationMinutes(reply));
}

// An empty note is the same as none: nothing is sent for it.
std::optional<QString> noteToSend(const QString &typed)
{
    return typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
}

// One fact of the shift: the small muted label at the start, the small bold value at the far end.
QWidget *kvRow(const QString &label, const QString &name, QLabel **value, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(name);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    QLabel *key = mutedLabel(label, 12, line);
    key->setObjectName(QStringLiteral("kvLabel"));
    row->addWidget(key);
    row->addStretch(1);
    *value = plainLabel(QString(), 13, QFont::Bold, line);
    (*value)->setObjectName(QStringLiteral("kvValue"));
    (*value)->setAlignment(endAlignment(line) | Qt::AlignVCenter);
    row->addWidget(*value);
    return line;
}

// A finished shift: its start and its length, and the mark of a shift the management ended.
QWidget *shiftTile(const QJsonObject &shift)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel *started = plainLabel(formatDate(shift.value(QStringLiteral("startedAt"))), 14, QFont::Bold, content);
    started->setObjectName(QStringLiteral("shiftStarted"));
    row->addWidget(started);
    row->addStretch(1);
    QLabel *length = plainLabel(formatShiftDuration(work_shift::durationMinutes(shift)), 14, QFont::Bold, content);
    length->setObjectName(QStringLiteral("shiftDuration"));
    row->addWidget(length);
    column->addLayout(row);
    if (work_shift::forcedClose(shift)) {
        auto *badge = new UxBadge(QStringLiteral("أُنهيت بواسطة الإدارة"), UxTone::warning, UxIcon::None, content);
        badge->setObjectName(QStringLiteral("forcedCloseBadge"));
        column->addWidget(badge, 0, Qt::AlignLeading);
    }
    auto *card = new UxCard(content, QMargins(16, 12, 16, 12));
    card->setObjectName(QStringLiteral("shiftTile"));
    return card;
}

} // namespace

// The user's shift now: who, open or not, since when and for how long, and the button that starts or
// ends it. Drawn from the application state.
class WorkShiftStatusCard : public QWidget
{
public:
    // Builds both parts, closed and open, once; showState() then only switches which one is
    // visible. The callbacks go straight into the two buttons, and the labels stay empty until the
    // first showState(), so the owner has to call it right after construction.
    WorkShiftStatusCard(std::function<void()> onStart, std::function<void()> onEnd, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("shiftCard"));
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        m_name = plainLabel(QString(), 16, QFont::Bold, content);
        m_name->setObjectName(QStringLiteral("shiftUserName"));
        m_name->setWordWrap(true);
        top->addWidget(m_name, 1);
        m_badge = new UxBadge(QString(), UxTone::neutral, UxIcon::None, content);
        m_badge->setObjectName(QStringLiteral("shiftStatusBadge"));
        top->addWidget(m_badge, 0, Qt::AlignVCenter);
        column->addLayout(top);

        m_closedPart = new QWidget(content);
        auto *closed = new QVBoxLayout(m_closedPart);
        closed->setContentsMargins(0, 0, 0, 0);
        closed->setSpacing(12);
        QLabel *hint = mutedLabel(
            QStringLiteral("لم تبدأ دوامك بعد. عملياتك تُنسَب لِوَرديتك، فابدأ الدوام قبل البيع."), 13, m_closedPart);
        hint->setObjectName(QStringLiteral("shiftClosedHint"));
        hint->setWordWrap(true);
        closed->addWidget(hint);
        m_startButton = new UxButton(QStringLiteral("بدء الدوام"), std::move(onStart), UxButtonVariant::cta,
            UxButtonSize::lg, UxIcon::Login, true, false, m_closedPart);
        m_startButton->setObjectName(QStringLiteral("startShiftButton"));
        closed->addWidget(m_startButton);
        column->addWidget(m_closedPart);

        m_openPart = new QWidget(content);
        auto *open = new QVBoxLayout(m_openPart);
        open->setContentsMargins(0, 0, 0, 0);
        open->setSpacing(6);
        open->addWidget(kvRow(QStringLiteral("بدأ"), QStringLiteral("shiftStartedRow"), &m_startedAt, m_openPart));
        open->addWidget(
            kvRow(QStringLiteral("المدّة حتى الآن"), QStringLiteral("shiftElapsedRow"), &m_elapsed, m_openPart));
        open->addSpacing(6);
        m_endButton = new UxButton(QStringLiteral("إنهاء الدوام"), std::move(onEnd), UxButtonVariant::cta,
            UxButtonSize::lg, UxIcon::Logout, true, false, m_openPart);
        m_endButton->setObjectName(QStringLiteral("endShiftButton"));
        open->addWidget(m_endButton);
        QLabel *drawer = mutedLabel(QStringLiteral("أغلِق صندوق النقدية أولاً إن كنت قد فتحته."), 12, m_openPart);
        drawer->setObjectName(QStringLiteral("cashDrawerNote"));
        drawer->setWordWrap(true);
        open->addWidget(drawer);
        column->addWidget(m_openPart);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new UxCard(content, QMargins(18, 16, 18, 16)));
    }

    // Redraws everything from the state. Both buttons take the busy flag though only one is
    // visible: if the state turns to an open shift while the start is still running, the end
    // button that comes into view is already busy.
    void showState(const AppState &state, bool busy)
    {
        const std::optional<QString> &name = state.userName();
        m_name->setText(name ? *name : QStringLiteral("حسابي"));
        const bool open = state.workShiftId().has_value();
        m_badge->setLabel(open ? QStringLiteral("على رأس العمل") : QStringLiteral("خارج الدوام"));
        m_badge->setTone(open ? UxTone::success : UxTone::neutral);
        m_closedPart->setVisible(!open);
        m_openPart->setVisible(open);
        m_startedAt->setText(
            state.workShiftStartedAt() ? formatDate(state.workShiftStartedAt()->toLocalTime()) : QString());
        setElapsed(elapsedShiftMinutes(state, state.clock()));
        m_startButton->setBusy(busy);
        m_endButton->setBusy(busy);
    }

    void setElapsed(std::optional<qint64> minutes) { m_elapsed->setText(formatShiftDuration(minutes)); }

private:
    QLabel *m_name;
    UxBadge *m_badge;
    QWidget *m_closedPart;
    QWidget *m_openPart;
    QLabel *m_startedAt = nullptr;
    QLabel *m_elapsed = nullptr;
    UxButton *m_startButton;
    UxButton *m_endButton;
};

WorkShiftScreen::WorkShiftScreen(AppState &state, QWidget *parent) : LoadedSectionPage(state, parent)
{
    ApiClient *api = &state.api();
    Setup setup { QStringLiteral("workShiftScreen"), QStringLiteral("workShiftView"), QStringLiteral("shifts-"),
        AppSection::workShift, title(), [api] { return loadHistory(api); } };
    // F5 goes through reloadAll(), so the open shift is read again as well as the list.
    setup.pressedF5 = [this] { spawn(reloadAll(), QStringLiteral("work shift reload")); };
    setup.follows = RecordKind::shifts;
    setUp(std::move(setup));
    connect(&m_state, &AppState::changed, this, &WorkShiftScreen::followState);

    // The elapsed time moves on by the minute; the handle stops the timer when the page goes.
    m_minuteTimer = state.timers().repeating(kMinute, [this] { tick(); });
    m_minuteTimer->start();
}

// Defined here because the header only declares Timer, and unique_ptr needs the full type to
// delete it. The timer's callback holds a bare this, so the timer goes before the other members
// and the base class.
WorkShiftScreen::~WorkShiftScreen()
{
    m_minuteTimer.reset();
}

// The order matters: reload() is reached only once the open shift has been read, and an exception
// from that read would skip it.
PageTask<> WorkShiftScreen::reloadAll()
{
    auto load = m_state.loadCurrentWorkShift();
    co_await std::move(load);
    reload();
}

// m_card is a QPointer: null until buildContent() has run, and null again once a card is deleted,
// so a state change in between is passed over. The next card reads the state when it is built.
void WorkShiftScreen::followState()
{
    if (m_card)
        m_card->showState(m_state, m_busy);
}

void WorkShiftScreen::tick()
{
    if (m_card)
        m_card->setElapsed(elapsedShiftMinutes(m_state, m_state.clock()));
}

// The flag is kept on the page as well as pushed to the card, because a reload during a change
// builds a new card, which takes m_busy from here.
void WorkShiftScreen::setBusy(bool busy)
{
    m_busy = busy;
    followState();
}

// Makes the whole content for one loaded list and points m_card at the new card. The callbacks
// hold the page through a QPointer, so a click or a pull that arrives after the page is gone does
// nothing.
QWidget *WorkShiftScreen::buildContent(const Shifts &shifts)
{
    QPointer<WorkShiftScreen> self(this);
    // Pulling the list down reloads the shift and the list.
    const pulled_pages::PageColumn page
        = pulled_pages::pulledColumn(QStringLiteral("workShiftContent"), kContentWidth, 12, [self] {
              if (self)
                  spawn(self->reloadAll(), QStringLiteral("work shift reload"));
          });
    QVBoxLayout *column = page.column;
    QWidget *columnBox = page.box;
    m_card = new WorkShiftStatusCard(
        [self] {
            if (self)
                spawn(self->start(), QStringLiteral("start work shift"));
        },
        [self] {
            if (self)
                spawn(self->end(), QStringLiteral("end work shift"));
        },
        columnBox);
    m_card->showState(m_state, m_busy);
    column->addWidget(m_card);

    // Heading and tiles use this same filtered list, so the number matches what is shown: three
    // closed shifts give "(3)" and three tiles, none gives "(0)" and the empty note.
    const Shifts closed = work_shift::closedShifts(shifts);
    QLabel *heading
        = plainLabel(QStringLiteral("ورديات سابقة (") + QString::number(closed.size()) + QStringLiteral(")"), 15,
            QFont::Bold, columnBox);
    heading->setObjectName(QStringLiteral("historyHeading"));
    heading->setContentsMargins(4, 8, 4, 0);
    column->addWidget(heading);
    if (closed.isEmpty()) {
        column->addWidget(pulled_pages::emptyNoteCard(
            QStringLiteral("لا ورديات منتهية بعد"), QStringLiteral("noShiftsText"), QStringLiteral("noShifts")));
    }
    for (const QJsonObject &shift : closed)
        column->addWidget(shiftTile(shift));
    column->addStretch(1);
    return page.scroll;
}

PageTask<> WorkShiftScreen::start()
{
    return askAndRun(QStringLiteral("بدء الدوام"), startShift);
}

PageTask<> WorkShiftScreen::end()
{
    return askAndRun(QStringLiteral("إنهاء الدوام"), endShift);
}

PageTask<> WorkShiftScreen::askAndRun(QString title, Change change)
{
    // Checked before the dialog, and again after it, since another change may have begun while
    // this one waited for the note.
    if (m_busy)
        co_return;
    auto ask = uxPromptText(this, title, QStringLiteral("ملاحظة (اختياري)"));
    const std::optional<QString> note = co_await std::move(ask);
    // No value ends it here with nothing changed, while an empty text goes on: noteToSend() turns
    // "" into no note and the shift is still started or ended.
    if (!note || m_busy)
        co_return;
    AppState *state = &m_state;
    const std::optional<QString> sent = noteToSend(*note);
    // The action carries copies of the note and the function pointer. run() takes it by value, so
    // it stays alive in that coroutine's frame across the wait.
    auto running = run([state, sent, change] { return change(state, sent); });
    co_await std::move(running);
}

// One path for both changes: busy on, the change, its outcome as text, refresh, bar, busy off.
// Exceptions from the action are caught here, so the busy flag is cleared after a failure too.
PageTask<> WorkShiftScreen::run(Action action)
{
    setBusy(true);
    std::optional<QString> message;
    std::exception_ptr failure;
    try {
        auto task = action();
        message = co_await std::move(task);
    } catch (...) {
        // Kept beyond the handler because reloadAfter() below needs the failure itself, not only
        // its text.
        failure = std::current_exception();
        // A refusal is said as the server's reason alone; a change the server holds, or may hold, as such.
        message = failureText(failure, causeAlone());
    }
    // The open shift is the state's, set by the write's reply, or read again by the state when the answer
    // was lost; the list shows again in place what the server may now hold.
    if (!failure || reloadAfter(failure))
        refresh();
    // Empty after a start that succeeds; the shift's length after an end; failureText()'s words
    // after a failure, where it gives any.
    if (message)
        showBar(this, *message);
    // Last, so the buttons stay locked until the refresh has been asked for and the outcome said.
    setBusy(false);
}
