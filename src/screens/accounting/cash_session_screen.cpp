/*
 * Shows the open cash session with its one action, and under it the closed sessions with their
 * variances. The loader given to setUp reads the data, buildContent turns it into cards, and the
 * action button starts open() or close() as a coroutine. Both ask for an amount first and only
 * then mark the page busy, through the m_busy flag that also keeps a second write from starting.
 * After an open the page reloads itself; a close is handed to a confirmed intent that does not
 * depend on the page, and here only its outcome is shown.
 */
#include "screens/accounting/cash_session_screen.h"

#include "data/api_client.h"
#include "data/database.h"
#include "format.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/confirmed_intent.h"
#include "widgets/navigator.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_prompt_dialog.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

using namespace kit;

using cash_sessions::CashData;

namespace {

// A surplus is amber, a shortage red. A match leaves the switch for the green at the end, which
// also gives the function a result on every path.
QColor varianceColour(const QJsonValue &variance)
{
    switch (cash_sessions::varianceKind(cash_sessions::varianceOf(variance))) {
    case cash_sessions::VarianceKind::surplus:
        return QColor::fromRgba(UxColors::amber);
    case cash_sessions::VarianceKind::shortage:
        return QColor::fromRgba(UxColors::red);
    case cash_sessions::VarianceKind::match:
        break;
    }
    return QColor::fromRgba(UxColors::green);
}

// Gives an empty string when the id is missing or is not a JSON string; a numeric id such as 7
// also comes out empty, since no conversion is tried.
QString idOf(const QJsonObject &session)
{
    const QJsonValue id = session.value(QStringLiteral("id"));
    return id.isString() ? id.toString() : QString();
}

} // namespace

CashSessionScreen::CashSessionScreen(AppState &state, QWidget *parent) : LoadedSectionPage(state, parent)
{
    // The loader holds the client's pointer and not the page, so a running load does not reach
    // into the page.
    ApiClient *api = &state.api();
    setUp({ QStringLiteral("cashSessionScreen"), QStringLiteral("cashSessionView"), QStringLiteral("cash-"),
        AppSection::cashSession, title(), [api] { return cash_sessions::loadCashData(api); }, nullptr, {},
        RecordKind::cashSessions });
}

CashSessionScreen::~CashSessionScreen() = default;

// Builds the whole column anew from one load: current session, history heading, then a tile for
// each closed session. It also replaces the button that m_action points to, by way of currentCard.
QWidget *CashSessionScreen::buildContent(const CashData &data)
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = pulled_pages::pageColumn(&column);
    scroll->setObjectName(QStringLiteral("cashSessionContent"));
    QWidget *box = column->parentWidget();

    column->addWidget(currentCard(data.current));

    // The heading counts this filtered list, not data.sessions, so its number agrees with the
    // tiles below it.
    const QList<QJsonObject> closed = cash_sessions::closedSessions(data.sessions);
    QLabel *heading
        = plainLabel(QStringLiteral("سجل الورديات (") + QString::number(closed.size()) + QStringLiteral(")"), 14,
            QFont::ExtraBold, box);
    heading->setObjectName(QStringLiteral("historyHeading"));
    heading->setContentsMargins(4, 10, 4, 0);
    column->addWidget(heading);
    for (const QJsonObject &session : closed)
        column->addWidget(closedTile(session));
    // With no closed session the heading reads (0) and this card stands where the tiles would be.
    if (closed.isEmpty()) {
        QLabel *none = mutedLabel(QStringLiteral("لا ورديات مُغلَقة بعد"), 13);
        none->setObjectName(QStringLiteral("noClosedText"));
        none->setAlignment(Qt::AlignCenter);
        auto *card = new UxCard(none, QMargins(16, 18, 16, 18));
        card->setObjectName(QStringLiteral("noClosedSessions"));
        column->addWidget(card);
    }
    // Takes the spare height, so that a short page keeps its cards at the top instead of spreading
    // them out.
    column->addStretch(1);

    // The pull's callback is kept by another object, so it checks that the page still exists
    // before reloading it.
    QPointer<CashSessionScreen> self(this);
    new PullToRefresh(scroll, [self] {
        if (self)
            self->reload();
    });
    // A reload can build new content while a write is still running; the fresh button has to take
    // over the busy state, or it would look ready to press.
    setBusy(m_busy);
    return scroll;
}

// Without a session the card offers to open one; with one it shows the opening time and float and
// offers to close it. Either way m_action ends up at the button just made, the one that setBusy
// drives.
QWidget *CashSessionScreen::currentCard(const std::optional<QJsonObject> &current)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QPointer<CashSessionScreen> self(this);
    if (!current) {
        QLabel *none = plainLabel(QStringLiteral("لا توجد وردية مفتوحة."), 15, QFont::DemiBold, content);
        none->setObjectName(QStringLiteral("noOpenSession"));
        column->addWidget(none);
        m_action = new UxButton(
            QStringLiteral("فتح وردية"),
            [self] {
                if (self)
                    spawn(self->open(), QStringLiteral("open cash session"));
            },
            UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Money, true, false, content);
        m_action->setObjectName(QStringLiteral("openSessionButton"));
        column->addWidget(m_action);
    } else {
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        QLabel *heading = plainLabel(QStringLiteral("الوردية المفتوحة"), 16, QFont::Bold, content);
        heading->setObjectName(QStringLiteral("openSessionHeading"));
        top->addWidget(heading, 1);
        auto *badge = new UxBadge(QStringLiteral("مفتوحة"), UxTone::success, UxIcon::None, content);
        badge->setObjectName(QStringLiteral("openBadge"));
        top->addWidget(badge, 0, Qt::AlignVCenter);
        column->addLayout(top);
        QWidget *opened = kv(QStringLiteral("فُتحت"), formatDate(current->value(QStringLiteral("openedAt"))));
        opened->setObjectName(QStringLiteral("openedAt"));
        column->addWidget(opened);
        QWidget *opening
            = kv(QStringLiteral("الرصيد الافتتاحي"), formatSyp(current->value(QStringLiteral("openingFloat"))));
        opening->setObjectName(QStringLiteral("openingFloat"));
        column->addWidget(opening);
        // Taken out by value because the button's callback runs long after this call, when the
        // session object passed in may be gone.
        const QString id = idOf(*current);
        m_action = new UxButton(
            QStringLiteral("إغلاق الوردية وتسويتها"),
            [self, id] {
                if (self)
                    spawn(self->close(id), QStringLiteral("close cash session"));
            },
            UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Lock, true, false, content);
        m_action->setObjectName(QStringLiteral("closeSessionButton"));
        column->addSpacing(4);
        column->addWidget(m_action);
    }
    auto *card = new UxCard(content, QMargins(18, 16, 18, 16));
    card->setObjectName(QStringLiteral("currentSessionCard"));
    return card;
}

// One closed session: closing date and variance on top, expected and counted cash below.
QWidget *CashSessionScreen::closedTile(const QJsonObject &session)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    QLabel *closedAt = plainLabel(formatDate(session.value(QStringLiteral("closedAt"))), 14, QFont::Bold, content);
    closedAt->setObjectName(QStringLiteral("closedAt"));
    // A date alone has no Arabic letter to align it to the start of the line.
    closedAt->setAlignment(kit::startAlignment(this) | Qt::AlignVCenter);
    top->addWidget(closedAt, 1);
    // The label text and its colour are both worked out from this one value, so they cannot tell
    // different stories.
    const QJsonValue variance = session.value(QStringLiteral("variance"));
    QLabel *shown = plainLabel(
        cash_sessions::varianceLabel(variance), 14, QFont::ExtraBold, content, { .colour = varianceColour(variance) });
    shown->setObjectName(QStringLiteral("variance"));
    top->addWidget(shown, 0, Qt::AlignVCenter);
    column->addLayout(top);
    QWidget *expected = kv(QStringLiteral("متوقَّع"), formatSyp(session.value(QStringLiteral("expectedCash"))));
    expected->setObjectName(QStringLiteral("expectedCash"));
    column->addWidget(expected);
    QWidget *counted = kv(QStringLiteral("معدود"), formatSyp(session.value(QStringLiteral("countedCash"))));
    counted->setObjectName(QStringLiteral("countedCash"));
    column->addWidget(counted);
    auto *card = new UxCard(content, QMargins(16, 12, 16, 12));
    card->setObjectName(QStringLiteral("closedTile"));
    return card;
}

// A label and its value pushed to opposite ends by the stretch between them. The two labels have
// the same object names in every row; the caller names the row itself to tell one from another.
// The row is made without a parent and gets one when the caller adds it to a layout.
QWidget *CashSessionScreen::kv(const QString &label, const QString &value)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    QLabel *name = mutedLabel(label, 13, line);
    name->setObjectName(QStringLiteral("kvLabel"));
    row->addWidget(name);
    row->addStretch(1);
    QLabel *shown = plainLabel(value, 13, QFont::Bold, line);
    shown->setObjectName(QStringLiteral("kvValue"));

    row->addWidget(shown);
    return line;
}

// The flag is kept apart from the button because it must outlast it: the button is replaced with
// the content, and there may be none yet.
void CashSessionScreen::setBusy(bool busy)
{
    m_busy = busy;
    if (m_action)
        m_action->setBusy(busy);
}

void CashSessionScreen::showBar(const QString &text)
{
    kit::showBar(this, text);
}

// Asks for the opening float, sends it and reloads. Nothing is sent when the prompt is dismissed.
// The amount is tested for presence, not for its value, so an entered 0 goes on and opens a
// session with an empty drawer.
PageTask<> CashSessionScreen::open()
{
    // Checked here and again after the prompt: while the prompt waits for an answer, another press
    // may have started a write of its own.
    if (m_busy)
        co_return;
    auto prompt
        = uxPromptAmount(this, QStringLiteral("فتح وردية"), QStringLiteral("الرصيد الافتتاحي (النقد في الدرج)"));
    const std::optional<double> amount = co_await std::move(prompt);
    if (!amount || m_busy)
        co_return;
    // Set only after the prompt, so that a dismissed one leaves no busy state to undo.
    setBusy(true);
    try {
        auto request = m_state.api().openCashSession(*amount);
        co_await std::move(request);
    } catch (...) {
        writeFailed(std::current_exception());
        co_return;
    }
    // Released before the reload, so the content built from it starts with a button that can be
    // pressed.
    setBusy(false);
    refresh();
}

// Ends a failed open: the button is freed first so the user can try again, then the reason is
// shown. A plain refusal stops there and leaves the content as it is.
void CashSessionScreen::writeFailed(std::exception_ptr error)
{
    setBusy(false);
    // The server's refusal reads as a sentence of its own.
    showBar(failureText(error, causeAlone()));
    // The page shows whether the server opened the session whose answer was lost.
    if (reloadAfter(error))
        refresh();
}

// The id is a copy owned by the coroutine. The button whose callback passed it can be replaced by
// a reload while the prompt is open, and a reference into that callback would then dangle.
PageTask<> CashSessionScreen::close(QString id)
{
    if (m_busy)
        co_return;
    auto prompt = uxPromptAmount(this, QStringLiteral("إغلاق الوردية"), QStringLiteral("النقد المعدود فعلياً"));
    // As in open(), an empty result means dismissed, while a counted 0 is a real count and goes on
    // to the close.
    const std::optional<double> counted = co_await std::move(prompt);
    if (!counted || m_busy)
        co_return;
    setBusy(true);

    // Confirmed with the counted cash, the close is the service's to finish: the push before it, the
    // question about what still cannot go (on the window), the close itself, whatever becomes of this
    // page, and under the session that confirmed it, which a sign-out waits for.
    std::shared_ptr<ConfirmedIntent> intent = m_state.confirmIntent(cash_sessions::closeTexts());
    // The steps below hold the app state and the window's question instead of the page, since they
    // may run after the page is gone.
    AppState *state = &m_state;
    const WindowQuestion ask = askOnWindow(this);
    cash_sessions::CloseSteps steps;
    steps.push = [state] { return state->runFreshSync(); };
    // The rows still unsent are copied into the inner function, which makes the dialog only when
    // the question is really asked.
    steps.closeAnyway = [ask](cash_sessions::UnsentRows unsent) {
        return ask([unsent] {
            return new QuestionDialog({ QStringLiteral("إغلاق الوردية"), cash_sessions::unsentQuestion(unsent),
                                          QStringLiteral("إلغاء"), QStringLiteral("إغلاق") },
                destructiveLook({ QStringLiteral("confirmDialog"), QStringLiteral("confirmQuestion"),
                    QStringLiteral("confirmCancel"), QStringLiteral("confirmAccept") }));
        });
    };
    // The intent and the steps are moved into the close and must not be used here afterwards. The
    // last argument turns an outcome into the text to say of it, the same said() that is used
    // below.
    auto closing = finishConfirmed<cash_sessions::CloseOutcome>(this,
        cash_sessions::closeSession(&m_state.api(), &m_state.db(), std::move(intent), id, *counted, std::move(steps)),
        [](const cash_sessions::CloseOutcome &outcome) { return outcome.said(); });
    const cash_sessions::CloseOutcome outcome = co_await std::move(closing);
    setBusy(false);
    // An outcome with nothing to say gives an empty text, and then no bar appears.
    const QString said = outcome.said();
    if (!said.isEmpty())
        showBar(said);
    // Whether the server closed the session, also when the close's answer was lost, the page hears as
    // news: the close is of no page.
}
