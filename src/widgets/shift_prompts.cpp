/*
 * Asks the work-shift questions and acts on the answers: start a shift when prompted, end it from
 * the switch, or end it on the way to signing out. Each question is built by shiftQuestion() and
 * shown by ask(), which hands back the chosen answer's value; an invalid value means the question
 * was dismissed and counts as a no. WorkShiftPromptGate and WorkShiftToggle listen to
 * AppState::changed and read the state again in follow(), while WorkShiftSwitch knows no state and
 * paints what setValues() gives it. Requests run in coroutines, so m_showing and m_busy stay set
 * across their waits to hold off a second prompt or tap.
 */
#include "widgets/shift_prompts.h"

#include "data/api_exception.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/work_owner.h"
#include "widgets/navigator.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

#include <cmath>

using namespace kit;

namespace {

const QString kShiftStarted = QStringLiteral("بدأ دوامك — بالتوفيق");

// Travels through the dialog as an int inside a QVariant and is cast back in signOutFlow(). Cancel
// is 0, which is also what toInt() gives for a value it cannot convert.
enum class LogoutChoice { cancel, endShiftAndLogout, logoutOnly };

// The shift's questions: a gold picture above the title when `icon` is set, the answers at the end of
// the line, one under the other when they do not fit side by side.
QuestionDialog *shiftQuestion(const QString &objectName, const QString &icon, const QString &title, const QString &text,
    const QList<QuestionAnswer> &answers)
{
    QuestionLook look;
    look.name = objectName;
    look.textName = QStringLiteral("dialogText");
    look.answersGap = 20;
    look.answerSpacing = 8;
    look.stackAnswers = true;
    look.styledTitle = true;
    look.titleName = QStringLiteral("dialogTitle");
    if (!icon.isEmpty()) {
        // The icon name is captured by value, so the function stays usable after this call
        // returns. The pixel ratio comes in as an argument, so the picture can be drawn for the
        // screen it appears on.
        look.mark = [icon](qreal ratio) { return Icons::pixmap(icon, QColor::fromRgba(Brand::gold), 32, ratio); };
        look.markAbove = true;
    }
    // The dialog has no parent here. ask() takes it over: it either gives it to the navigator or
    // deletes it.
    return new QuestionDialog(title, text, answers, look);
}

// A text answer, red when `red`.
QuestionAnswer textAnswer(const QString &text, const QVariant &value, bool red = false)
{
    return { text, value, red ? UxButtonVariant::danger : UxButtonVariant::ghost, QStringLiteral("dialogAction"),
        UxIcon::None, true };
}

// A filled answer: gold, which Enter presses (a question's one call to action), or red, which Enter
// alone never presses.
QuestionAnswer filledAnswer(const QString &text, const QVariant &value, bool red = false)
{
    return { text, value, red ? UxButtonVariant::danger : UxButtonVariant::cta, QStringLiteral("dialogAction") };
}

// Opens a dialog on the root page stack that holds `context` and gives the value it closed with
// (invalid when it was dismissed or there is no page stack).
QCoro::Task<QVariant> ask(QWidget *context, QuestionDialog *dialog)
{
    // The fallback to the root instance is for a null context alone. A context that sits in no
    // page stack gives no navigator, and the question then ends unanswered.
    RootNavigator *navigator = context ? RootNavigator::of(context) : RootNavigator::instance();
    if (!navigator) {
        // The dialog was not shown and has no parent, so nothing else would free it.
        delete dialog;
        co_return QVariant();
    }
    auto route = navigator->showDialog(dialog, OverlayOptions { true, 440 });
    co_return co_await route;
}

// Reads the length out of the reply to ending a shift. A missing or non-numeric field gives none,
// which formatShiftDuration() writes as a dash; a fraction is cut off, so 95.9 becomes 95.
std::optional<qint64> durationMinutes(const QJsonObject &reply)
{
    const QJsonValue value = reply.value(QStringLiteral("durationMinutes"));
    // A missing key reads as an undefined value, for which isDouble() is false. The finite check
    // must come before the cast below, since converting infinity or NaN to an integer is
    // undefined.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return qint64(std::trunc(value.toDouble()));
}

// Speaks through the root navigator's key, so it needs no widget to start from. With no navigator
// there, the text is dropped.
void showGateMessage(const QString &text)
{
    if (NavigatorInterface *navigator = rootNavigatorKey().currentState())
        navigator->showSnackBar(text);
}

} // namespace

// The switch itself: a rounded track with a round thumb at the end while on (mirrored under
// right-to-left).
class ShiftSwitchButton : public QAbstractButton
{
public:
    explicit ShiftSwitchButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("shiftSwitch"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(46, 28);
    }

    // Moves the thumb without emitting anything. The button is not checkable, so a click alone
    // leaves it where it is; it moves when the owner reports that the shift has changed.
    void setOn(bool on)
    {
        m_on = on;
        update();
    }
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.45);
        // The 46 by 28 button leaves a track of 42 by 22, with rounded ends of radius 11. The
        // margin also gives the 2-pixel focus outline room, as half of it falls outside the track.
        const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
        const bool dark = AppTheme::isDark();
        const QColor trackColour
            = m_on ? QColor::fromRgba(Brand::gold) : (dark ? QColor(0xFF22304F) : QColor(0xFFCBD5E1));
        QPainterPath shape;
        shape.addRoundedRect(track, track.height() / 2, track.height() / 2);
        painter.fillPath(shape, trackColour);
        if (hasFocus()) {
            painter.setPen(QPen(uxFocusMarkOn(trackColour), 2));
            painter.drawPath(shape);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The end of the line is the right under left-to-right and the left under right-to-left,
        // so the thumb sits right when exactly one of the two flags holds: on in left-to-right, or
        // off in right-to-left.
        const bool atRight = m_on != rtl;
        const qreal diameter = track.height() - 4;
        // The thumb is 18 across and keeps 2 pixels from the track's edge: x is 44 - 2 - 18 = 24
        // at the right and 2 + 2 = 4 at the left.
        const qreal x = atRight ? track.right() - 2 - diameter : track.left() + 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(x, track.top() + 2, diameter, diameter));
    }

private:
    bool m_on = false;
};

QString formatShiftDuration(std::optional<qint64> minutes)
{
    if (!minutes)
        return QStringLiteral("—");
    const qint64 hours = *minutes / 60;
    const qint64 rest = *minutes % 60;
    // Tested before the remainder, so a shift of 0 minutes reads as zero minutes and not as zero
    // hours.
    if (hours == 0)
        return QString::number(rest) + QStringLiteral(" د");
    if (rest == 0)
        return QString::number(hours) + QStringLiteral(" س");
    return QString::number(hours) + QStringLiteral(" س ") + QString::number(rest) + QStringLiteral(" د");
}

// Seconds are cut down to whole minutes, so 119 seconds count as 1. The figure belongs to the
// moment of the call; callers ask again when they need a newer one.
std::optional<qint64> elapsedShiftMinutes(const AppState &state, const Clock &clock)
{
    const std::optional<QDateTime> &startedAt = state.workShiftStartedAt();
    if (!startedAt)
        return std::nullopt;
    // A start ahead of this device's clock counts as just started.
    return std::max<qint64>(0, startedAt->secsTo(clock.now()) / 60);
}

QCoro::Task<bool> confirmEndWorkShift(QWidget *context, std::optional<qint64> minutes)
{
    // Without a known start time the question leaves the length out, so no dash appears in the
    // middle of the sentence.
    const QString text = minutes
        ? QStringLiteral("مدّة دوامك حتى الآن ") + formatShiftDuration(minutes) + QStringLiteral(". هل تنهيه الآن؟")
        : QStringLiteral("هل تنهي دوامك الآن؟");
    auto *dialog = shiftQuestion(QStringLiteral("endShiftDialog"), QString(), QStringLiteral("إنهاء الدوام"), text,
        { textAnswer(QStringLiteral("إلغاء"), false), filledAnswer(QStringLiteral("إنهاء الدوام"), true) });
    auto answer = ask(context, dialog);
    const QVariant value = co_await std::move(answer);
    // A dismissed question gives an invalid value and counts as a no, the same as the cancel
    // answer.
    co_return value.isValid() && value.toBool();
}

namespace {
// The question, the end of the shift when asked for, and the sign-out. It stops with the page it was
// asked from; the sign-out, once started, goes on to its end all the same (it closes that page).
PageTask<> signOutFlow(
    QWidget *view, RootNavigator *navigator, AppState *state, bool shiftOpen, std::optional<qint64> minutes)
{
    // `shiftOpen` and `minutes` were read when the user asked to sign out and shape the wording
    // alone. Whether a shift is still open after a failed end is read from the state itself.
    QuestionDialog *dialog = nullptr;
    if (shiftOpen) {
        QString text = QStringLiteral("دوامك ما زال جارياً");
        if (minutes)
            text += QStringLiteral(" (") + formatShiftDuration(minutes) + QStringLiteral(")");
        text += QStringLiteral(". هل تنهيه قبل الخروج؟");
        dialog = shiftQuestion(QStringLiteral("logoutDialog"), QString(), QStringLiteral("تسجيل الخروج"), text,
            { textAnswer(QStringLiteral("إلغاء"), int(LogoutChoice::cancel)),
                textAnswer(QStringLiteral("خروج فقط"), int(LogoutChoice::logoutOnly), true),
                filledAnswer(QStringLiteral("إنهاء الدوام والخروج"), int(LogoutChoice::endShiftAndLogout)) });
    } else {
        // With no shift open there is nothing to end, so the answers are cancel and sign out, and
        // the branch that ends the shift cannot be reached.
        dialog = shiftQuestion(QStringLiteral("logoutDialog"), QString(), QStringLiteral("تسجيل الخروج"),
            QStringLiteral("هل تريد تسجيل الخروج؟"),
            { textAnswer(QStringLiteral("إلغاء"), int(LogoutChoice::cancel)),
                textAnswer(QStringLiteral("خروج"), int(LogoutChoice::logoutOnly), true) });
    }
    auto question = ask(view, dialog);
    const QVariant answer = co_await std::move(question);
    if (!answer.isValid() || LogoutChoice(answer.toInt()) == LogoutChoice::cancel)
        co_return;

    if (LogoutChoice(answer.toInt()) == LogoutChoice::endShiftAndLogout) {
        // A catch block cannot contain co_await, so the exception is kept here and the follow-up
        // question is asked after the block.
        std::exception_ptr failure;
        try {
            auto end = state->endWorkShift();
            co_await std::move(end);
        } catch (...) {
            failure = std::current_exception();
        }
        // A close the server holds, or one whose lost answer left no shift open there (the state reads
        // it again), has ended the shift: the sign-out goes on.
        if (failure && !serverHolds(failure) && state->workShiftId()) {
            // Reached when the end failed, the server does not hold it and a shift id is still
            // set. Leaving is the red filled answer, so a plain Enter does not choose it, and a
            // dismissal keeps the user signed in.
            auto *retry
                = shiftQuestion(QStringLiteral("endShiftFailedDialog"), QString(), QStringLiteral("تعذّر إنهاء الدوام"),
                    failureText(failure, causeAlone()) + QStringLiteral("\n\nهل تخرج دون إنهاء الدوام؟"),
                    { textAnswer(QStringLiteral("بقاء"), false), filledAnswer(QStringLiteral("خروج"), true, true) });
            auto leave = ask(view, retry);
            const QVariant anyway = co_await std::move(leave);
            if (!anyway.isValid() || !anyway.toBool())
                co_return;
        }
    }
    // Pops until pop() reports that nothing more can be closed, so the pages above the root are
    // gone before the state signs out. The view may be among them, so the code after this uses the
    // state and not the view.
    while (navigator->pop()) { }
    auto signOut = state->logout();
    co_await std::move(signOut);
}

// Turns the page-bound flow into a plain task, so a caller's wait ends normally when the page goes
// away. Other exceptions, such as one from logout(), still reach the caller.
QCoro::Task<> signOutFrom(
    QWidget *view, RootNavigator *navigator, AppState *state, bool shiftOpen, std::optional<qint64> minutes)
{
    auto flow = signOutFlow(view, navigator, state, shiftOpen, minutes);
    try {
        co_await std::move(flow);
    } catch (const PageGone &) {
        // The page went with its question, or the sign-out closed it: nothing is left to do.
    }
}
} // namespace

// A plain function and not a coroutine: the clock is used before it returns, so no suspended frame
// keeps a reference to it.
QCoro::Task<> logoutWithShiftPrompt(QWidget *context, const Clock &clock)
{
    RootNavigator *navigator = RootNavigator::of(context);
    AppState *state = navigator ? navigator->appState() : nullptr;
    if (!state) {
        // A task that does nothing, so callers can await the result in either case. The lambda
        // must stay without captures, because it is destroyed at the end of this statement.
        return []() -> QCoro::Task<> { co_return; }();
    }
    // What the question says is read now, as the user asks to sign out.
    return signOutFrom(context, navigator, state, state->workShiftId().has_value(), elapsedShiftMinutes(*state, clock));
}

WorkShiftPromptGate::WorkShiftPromptGate(AppState &state, QWidget *child, QWidget *parent)
    : QWidget(parent), m_state(state), m_child(child)
{
    setObjectName(QStringLiteral("workShiftPromptGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
    connect(&m_state, &AppState::changed, this, &WorkShiftPromptGate::follow);
    // A prompt requested before the gate existed would bring no further signal, so the state is
    // checked once here.
    follow();
}

// Runs on each state change, so it must be cheap to repeat: while a prompt is scheduled or open,
// further signals do nothing. The queued call has the gate as its context and is dropped if the
// gate is destroyed first.
void WorkShiftPromptGate::follow()
{
    if (!m_state.shiftPromptRequested() || m_showing)
        return;
    // Set before the call is queued. Otherwise a second changed() in the same turn of the event
    // loop would queue a second prompt.
    m_showing = true;
    // After the current change has reached every page (the root may be switching to the dashboard).
    QMetaObject::invokeMethod(
        this, [this] { spawn(showPrompt(), QStringLiteral("work-shift prompt")); }, Qt::QueuedConnection);
}

namespace {
QuestionDialog *startShiftDialog(const std::optional<QString> &userName)
{
    // An unknown name and an empty one are treated alike: the title then names the action in place
    // of a greeting with a gap.
    const QString title
        = userName && !userName->isEmpty() ? QStringLiteral("مرحباً ") + *userName : QStringLiteral("بدء الدوام");
    return shiftQuestion(QStringLiteral("startShiftDialog"), QStringLiteral("schedule"), title,
        QStringLiteral("هل تبدأ دوامك الآن؟ عملياتك تُنسَب لِوَرديتك، وساعات عملك تُحتسَب مِن هذه اللحظة."),
        { textAnswer(QStringLiteral("لاحقاً"), false), filledAnswer(QStringLiteral("ابدأ الدوام"), true) });
}
} // namespace

// Once the question has been put, the request is used up whatever the outcome: a yes, a "later", a
// dismissal or a failed start. The user is therefore not asked twice for one request.
PageTask<> WorkShiftPromptGate::showPrompt()
{
    // A sign-out between the request and this turn of the event loop withdrew it.
    if (!m_state.shiftPromptRequested()) {
        // The request is already gone, so clearing the flag is enough; the next request can then
        // schedule its own prompt.
        m_showing = false;
        co_return;
    }
    if (RootNavigator *navigator = RootNavigator::instance()) {
        auto question = ask(navigator, startShiftDialog(m_state.userName()));
        const QVariant answer = co_await std::move(question);
        if (answer.isValid() && answer.toBool()) {
            std::optional<QString> failure;
            try {
                // The state may announce changes while this runs. m_showing is still set, so
                // follow() ignores them although the request has not been consumed yet.
                auto start = m_state.startWorkShift();
                co_await std::move(start);
            } catch (...) {
                failure = failureText(std::current_exception(), causeAlone());
            }
            showGateMessage(failure.value_or(kShiftStarted));
        }
    }
    // The request is consumed before the flag is cleared. In the other order, a changed() signal
    // in between would find the request standing and prompt again.
    m_state.consumeShiftPrompt();
    m_showing = false;
}

WorkShiftSwitch::WorkShiftSwitch(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workShiftSwitch"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);

    auto *leading = new QWidget(this);
    leading->setFixedSize(24, 24);
    // The clock is index 0 and the spinner index 1, and refresh() switches by these numbers, so
    // the order of the two addWidget() calls matters. The fixed 24 by 24 box keeps the texts still
    // when they swap.
    m_leading = new QStackedLayout(leading);
    m_clock = new QLabel(leading);
    m_clock->setAlignment(Qt::AlignCenter);
    m_leading->addWidget(m_clock);
    auto *spinnerBox = new QWidget(leading);
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    // Margins of 2 on each side leave 20 of the 24 pixels, the size of the spinner.
    spinnerLayout->setContentsMargins(2, 2, 2, 2);
    spinnerLayout->addWidget(new Spinner(20, 2, QColor::fromRgba(Brand::gold), spinnerBox));
    m_leading->addWidget(spinnerBox);
    row->addWidget(leading);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("shiftTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(uxFont(13, QFont::Bold));
    texts->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("shiftSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(uxFont(11));
    m_subtitle->setStyleSheet(QStringLiteral("color: #5C6B85;"));
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    m_switch = new ShiftSwitchButton(this);
    row->addWidget(m_switch);
    // Reports the state the user wants, the opposite of the current one, and changes nothing
    // itself. The handler is tested because calling an empty std::function throws.
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        if (isSwitchEnabled() && m_onChanged)
            m_onChanged(!m_open);
    });
    // Comes last because it touches every widget made above. Until setValues() is called the row
    // shows the members' defaults: no shift, online, not busy.
    refresh();
}

// Stores the four values together before one repaint, so no mixed state is shown. It does not call
// the change handler, so updates coming from the state cannot loop back as a user's choice.
void WorkShiftSwitch::setValues(bool open, bool online, bool busy, std::optional<qint64> elapsedMinutes)
{
    m_open = open;
    m_online = online;
    m_busy = busy;
    m_elapsed = elapsedMinutes;
    refresh();
}

bool WorkShiftSwitch::isSwitchEnabled() const
{
    return m_online && !m_busy;
}

QString WorkShiftSwitch::titleText() const
{
    return m_title->text();
}

QString WorkShiftSwitch::subtitleText() const
{
    return m_subtitle->text();
}

QAbstractButton *WorkShiftSwitch::switchButton() const
{
    return m_switch;
}

// The clock's colour is baked into its pixmap, so a palette change must draw it again.
void WorkShiftSwitch::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void WorkShiftSwitch::refresh()
{
    m_leading->setCurrentIndex(m_busy ? 1 : 0);
    const QColor clockColour = m_open ? QColor::fromRgba(Brand::green) : uxOnSurface();
    m_clock->setPixmap(Icons::pixmap(QStringLiteral("schedule"), clockColour, 22, devicePixelRatioF()));
    m_title->setText(m_open ? QStringLiteral("في الدوام") : QStringLiteral("خارج الدوام"));
    // Being offline outranks the rest: with a shift open and no connection, the title still says
    // the shift is on while this line tells why the switch is disabled. The elapsed time shows
    // when both open and online.
    if (!m_online)
        m_subtitle->setText(QStringLiteral("يتطلب اتصالاً"));
    else if (m_open)
        m_subtitle->setText(QStringLiteral("منذ ") + formatShiftDuration(m_elapsed));
    else
        m_subtitle->setText(QStringLiteral("اضغط لِبدء دوامك"));
    m_switch->setOn(m_open);
    m_switch->setEnabled(isSwitchEnabled());
}

// The clock is kept by reference and must outlive this widget.
WorkShiftToggle::WorkShiftToggle(AppState &state, QWidget *parent, const Clock &clock)
    : QWidget(parent), m_state(state), m_clock(clock), m_switch(new WorkShiftSwitch(this))
{
    setObjectName(QStringLiteral("workShiftToggle"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_switch);
    m_switch->setOnChanged([this](bool on) { spawn(toggle(on), QStringLiteral("work-shift switch")); });
    connect(&m_state, &AppState::changed, this, &WorkShiftToggle::follow);
    follow();
}

void WorkShiftToggle::follow()
{
    m_switch->setValues(
        m_state.workShiftId().has_value(), m_state.isOnline(), m_busy, elapsedShiftMinutes(m_state, m_clock));
}

PageTask<> WorkShiftToggle::toggle(bool on)
{
    // Ending asks first; starting goes straight on.
    if (!on) {
        auto confirm = confirmEndWorkShift(this, elapsedShiftMinutes(m_state, m_clock));
        const bool confirmed = co_await std::move(confirm);
        if (!confirmed)
            co_return;
    }
    // Set after the confirmation, so a cancelled question shows no spinner. follow() passes the
    // flag on to the row, which disables the switch.
    m_busy = true;
    follow();
    QString message;
    try {
        // The drawer's switch is the window's, not the page's it stands on: every page showing the
        // shift hears of it, that page too.
        if (on) {
            auto start = work_owner::ofNoPage([this] { return m_state.startWorkShift(); });
            co_await std::move(start);
            message = kShiftStarted;
        } else {
            auto end = work_owner::ofNoPage([this] { return m_state.endWorkShift(); });
            const QJsonObject reply = co_await std::move(end);
            message = QStringLiteral("انتهى الدوام — المدّة ") + formatShiftDuration(durationMinutes(reply));
        }
    } catch (...) {
        // A refusal is said as the server's reason alone; a change the server holds, or may hold, as such.
        message = failureText(std::current_exception(), causeAlone());
    }
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(message);
    // Success and a caught failure both arrive here; if the flag stayed set, the switch would stay
    // disabled. follow() then shows what the state says, so after a failed start the thumb is
    // still at off.
    m_busy = false;
    follow();
}
