/*
 * Hands the device from one user to another by PIN. The screen loads the roster and shows a card
 * per person; a tap opens the PIN dialog, and an accepted PIN goes with that person's id to
 * AppState, which does the switch. A failure comes back as words shown in a bar, while a success
 * queues a reset of the navigator to its root and greets the new user. The cards are kept as
 * guarded pointers and marked again after each build and each state change, so the signed-in
 * user's own card stays inert. The m_switching flag lets only one switch run at a time.
 */
#include "screens/staff/switch_user_screen.h"

#include "data/api_client.h"
#include "services/switch_user_roster.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>

using namespace kit;

using Roster = QList<QJsonObject>;

namespace {

constexpr int kContentWidth = 640;

// Takes the API client and not the screen, so loading never touches the page's members. The filter
// runs after the request, so a company whose users all lack a PIN ends in the same empty state as
// one without users.
QCoro::Task<Roster> loadRoster(ApiClient *api)
{
    auto request = api->pinUsers();
    const Roster all = co_await std::move(request);
    co_return switch_user::rosterWithPin(all);
}

// A small circle with the person's first letter.
class Avatar : public QWidget
{
public:
    // The letter is painted and not held by a label, so it is also set as the accessible name.
    Avatar(const QString &letter, QWidget *parent) : QWidget(parent), m_letter(letter)
    {
        setObjectName(QStringLiteral("rosterAvatar"));
        setFixedSize(40, 40);
        setAccessibleName(letter);
    }
    QString letter() const { return m_letter; }

protected:
    // The gold fill is translucent, 0.22 in the dark theme and 0.16 in the light one, and the
    // theme is asked at each paint, so a repaint is enough to follow a change.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(UxColors::gold, AppTheme::isDark() ? 0.22 : 0.16));
        // Insets the circle by half a pixel, from 0.5 to 39.5 of the 40, so its smoothed edge is
        // not cut off.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(uxByTheme(UxColors::deepGold, UxColors::lightGold));
        painter.setFont(uxFont(16, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
};

} // namespace

// One person of the roster: avatar, name and role; "أنت الآن" and inert for the user signed in now,
// a chevron and a tap that starts the switch for everybody else.
class SwitchUserRosterCard : public QWidget
{
public:
    // The tap action is stored and not attached here, because setSignedIn has to be able to take
    // it off the card and put it back later.
    SwitchUserRosterCard(const QJsonObject &entry, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_entry(entry), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("rosterCard"));
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new Avatar(switch_user::avatarLetter(entry.value(QStringLiteral("name"))), content));

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *name = plainLabel(switch_user::displayName(entry), 15, QFont::Bold, content);
        name->setObjectName(QStringLiteral("rosterName"));
        name->setAlignment(startAlignment(name) | Qt::AlignVCenter);
        texts->addWidget(name);
        QLabel *role = mutedLabel(switch_user::roleLabel(entry.value(QStringLiteral("role"))), 12, content);
        role->setObjectName(QStringLiteral("rosterRole"));
        role->setAlignment(startAlignment(role) | Qt::AlignVCenter);
        texts->addWidget(role);
        row->addLayout(texts, 1);

        auto *trailing = new QWidget(content);
        // Chevron and label share one place. A stacked layout sizes itself for the larger of its
        // pages, so the texts do not shift when the mark moves from one card to another.
        m_trailing = new QStackedLayout(trailing);
        auto *chevron = new IconGlyph(QStringLiteral("chevron_left"), 22, Ink::muted, trailing);
        chevron->setObjectName(QStringLiteral("rosterChevron"));
        m_self = mutedLabel(QStringLiteral("أنت الآن"), 12, trailing);
        m_self->setObjectName(QStringLiteral("rosterSelf"));
        // The order of these two calls fixes the indexes setSignedIn relies on: 0 is the chevron,
        // 1 the label.
        m_trailing->addWidget(chevron);
        m_trailing->addWidget(m_self);
        row->addWidget(trailing, 0, Qt::AlignVCenter);

        m_card = new UxCard(content, QMargins(16, 12, 16, 12));
        m_card->setAccessibleName(switch_user::displayName(entry));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_card);
        // Has to come last, since it uses both the stacked layout and the card. It leaves the card
        // tappable until the screen marks the signed-in user.
        setSignedIn(false);
    }

    const QJsonObject &entry() const { return m_entry; }
    bool signedIn() const { return m_signedIn; }
    UxCard *card() const { return m_card; }

    // Switches the three signs together so they cannot disagree: for true, page 1, an empty action
    // and the arrow cursor; for false, page 0, the stored action and the hand. The card gets a
    // copy of m_onTap, so the original is still there when the person stops being the current
    // user.
    void setSignedIn(bool signedIn)
    {
        m_signedIn = signedIn;
        m_trailing->setCurrentIndex(signedIn ? 1 : 0);
        m_card->setOnTap(signedIn ? UxCard::Action() : UxCard::Action(m_onTap));
        m_card->setCursor(signedIn ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }

private:
    // Kept whole because the screen compares it with the signed-in user again whenever the state
    // changes.
    QJsonObject m_entry;
    std::function<void()> m_onTap;
    UxCard *m_card;
    QStackedLayout *m_trailing;
    QLabel *m_self;
    bool m_signedIn = false;
};

namespace {

// The PIN's card: title, one hidden field, and the two actions.
class PinDialog : public QWidget
{
public:
    // The confirm button and the Enter key both end in submit, so there is one place where a PIN
    // is accepted.
    explicit PinDialog(const QString &name)
    {
        setObjectName(QStringLiteral("pinDialog"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *heading = new QLabel(QStringLiteral("رمز ") + name, this);
        heading->setObjectName(QStringLiteral("pinTitle"));
        // Plain text shows a name exactly as stored; otherwise a label may take characters such as
        // < for markup.
        heading->setTextFormat(Qt::PlainText);
        heading->setProperty("role", "title");
        heading->setWordWrap(true);
        column->addWidget(heading);
        column->addSpacing(16);

        const QString label = QStringLiteral("الرمز (4 إلى 6 أرقام)");
        auto *fieldLabel = new QLabel(label, this);
        fieldLabel->setTextFormat(Qt::PlainText);
        fieldLabel->setProperty("role", "fieldLabel");
        column->addWidget(fieldLabel);
        column->addSpacing(6);

        m_field = new QLineEdit(this);
        m_field->setObjectName(QStringLiteral("pinField"));
        m_field->setAccessibleName(label);
        m_field->setEchoMode(QLineEdit::Password);
        // The field itself stops input at the upper length; the lower limit is left to submit,
        // since a PIN being typed is too short at first.
        m_field->setMaxLength(switch_user::kPinMaxLength);
        m_field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        // Dots of a PIN read left to right, as the digits typed.
        m_field->setLayoutDirection(Qt::LeftToRight);
        fieldLabel->setBuddy(m_field);
        column->addWidget(m_field);
        column->addSpacing(20);

        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch();
        auto *cancel = new QPushButton(QStringLiteral("إلغاء"), this);
        cancel->setObjectName(QStringLiteral("pinCancel"));
        cancel->setProperty("variant", "text");
        cancel->setCursor(Qt::PointingHandCursor);
        // Closes without a value, which the caller receives as an absent PIN.
        connect(cancel, &QPushButton::clicked, this, [this] { RootNavigator::close(this); });
        auto *confirm = new UxButton(
            QStringLiteral("تبديل"), [this] { submit(); }, UxButtonVariant::cta, UxButtonSize::md, UxIcon::None, false,
            false, this);
        confirm->setObjectName(QStringLiteral("pinConfirm"));
        actions->addWidget(cancel);
        actions->addWidget(confirm);
        column->addLayout(actions);

        connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
        // Focus given to the dialog lands in the PIN field, so typing can start at once.
        setFocusProxy(m_field);
    }

private:
    // Too short a PIN keeps the dialog open without a word: the field's label says the length.
    void submit()
    {
        // The dialog closes with the value acceptedPin returned, not with the raw text of the
        // field, so a caller that gets a PIN need not check it again.
        if (const std::optional<QString> pin = switch_user::acceptedPin(m_field->text()))
            RootNavigator::close(this, *pin);
    }

    QLineEdit *m_field;
};

// The switch (which first waits, as a sign-out does, for what the previous user confirmed and the window
// says so), and once it succeeded the close of everything the previous user had open, whatever has
// become of the page that asked meanwhile: every page and overlay closes and the stack starts again
// from the home dashboard. The close comes on the next turn of the event loop, so that a page still
// standing greets the new user first; the new user's shift prompt, which the state asks for once the
// shift has loaded, comes after it. The failure's words, none once switched.
QCoro::Task<std::optional<QString>> switchAndStartAgain(AppState *state, QString userId, QString pin)
{
    // Stays empty as long as nothing has gone wrong, so an empty result means success to the
    // caller.
    std::optional<QString> failure;
    try {
        auto request = state->switchUserByPin(userId, pin);
        co_await std::move(request);
    } catch (...) {
        // The exception is turned into words here, so the caller deals with a plain value and its
        // code after the wait runs in both cases.
        failure = errorText(std::current_exception());
    }
    // Leaves before the reset is queued, so a wrong PIN does not close the pages that are open.
    if (failure)
        co_return failure;
    // The call is tied to the application object and captures nothing, so it still runs if the
    // page that asked is gone by then. The navigator is looked up when the call runs, and a
    // missing one is skipped.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (NavigatorInterface *navigator = rootNavigatorKey().currentState())
                navigator->resetToRoot();
        },
        Qt::QueuedConnection);
    co_return std::nullopt;
}

} // namespace

// Gives no PIN both when the dialog is cancelled and when there is no navigator to show it, so
// callers have one case to handle. The name is taken by value because the coroutine may outlive
// the caller's string.
QCoro::Task<std::optional<QString>> showPinDialog(QWidget *context, QString name)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    // The route stands for the open dialog; waiting on it below yields the value the dialog was
    // closed with.
    auto route = navigator->showDialog(new PinDialog(name), OverlayOptions { true, 400 });
    auto result = awaitRoute<QString>(route);
    co_return co_await std::move(result);
}

// The view is set up first because the scaffold takes it as its body. The loader captures only the
// API client, while the builder uses the screen itself.
SwitchUserScreen::SwitchUserScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("switchUserScreen"));
    ApiClient *api = &state.api();
    AsyncView<Roster>::Options options;
    options.load = [api] { return loadRoster(api); };
    options.builder = [this](const Roster &roster, AsyncView<Roster>::Reload) { return buildContent(roster); };
    // Sees the filtered roster, so the empty text, which speaks of switching PINs, fits both ways
    // of having nobody to show.
    options.isEmpty = [](const Roster &roster) { return roster.isEmpty(); };
    options.empty = [] {
        return new EmptyState(
            QStringLiteral("لا يوجد موظف بِرَمز تبديل. يُعيّن المالك الرمز من لوحة الشركة (الطاقم والفروع)."),
            UxIcon::Person);
    };
    options.follows = RecordKind::staff;
    m_view = new AsyncView<Roster>(state, options);
    m_view->setObjectName(QStringLiteral("switchUserView"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::switchUser, title(), m_view));

    // The keyboard's form of pulling the list down.
    auto *f5 = new QShortcut(QKeySequence::Refresh, this);
    connect(f5, &QShortcut::activated, this, [this] { reload(); });
    // Moves the "أنت الآن" mark after a switch without loading the roster again; the slot only
    // walks the existing cards, so running it on each state change costs little.
    connect(&m_state, &AppState::changed, this, &SwitchUserScreen::markSignedInUser);
}

SwitchUserScreen::~SwitchUserScreen() = default;

// The shortcut and the pull gesture both end here.
void SwitchUserScreen::reload()
{
    m_view->reload();
}

// Runs for each roster the view shows and builds a new set of widgets, replacing what m_cards held
// from the previous one.
QWidget *SwitchUserScreen::buildContent(const Roster &roster)
{
    // The callbacks below test this guarded pointer first, so one that fires after the screen is
    // destroyed does nothing.
    QPointer<SwitchUserScreen> self(this);
    const pulled_pages::PageColumn page
        = pulled_pages::pulledColumn(QStringLiteral("switchUserContent"), kContentWidth, 10, [self] {
              if (self)
                  self->reload();
          });
    QVBoxLayout *column = page.column;
    QWidget *columnBox = page.box;

    QLabel *intro = mutedLabel(QStringLiteral("اختر من يستلم الجهاز. عمليات كل شخص تُسجَّل باسمه."), 13, columnBox);
    intro->setObjectName(QStringLiteral("switchUserIntro"));
    intro->setWordWrap(true);
    intro->setContentsMargins(4, 0, 4, 6);
    column->addWidget(intro);

    // Without this the list would keep growing with entries from earlier rosters.
    m_cards.clear();
    for (const QJsonObject &entry : roster) {
        // The tap captures its entry by value, because the roster reference is good only during
        // this call while the card lives on.
        auto *card = new SwitchUserRosterCard(
            entry,
            [self, entry] {
                if (self)
                    spawn(self->switchTo(entry), QStringLiteral("switch user"));
            },
            columnBox);
        m_cards.append(card);
        column->addWidget(card);
    }
    column->addStretch(1);
    // New cards all start out tappable, so the current user's card must be marked before the page
    // is returned.
    markSignedInUser();
    return page.scroll;
}

// A card deleted since the last build reads as null and is skipped. Cards are also set back to
// false: if the user changes from the first of three to the second, the first regains its tap and
// the second loses it.
void SwitchUserScreen::markSignedInUser()
{
    for (const QPointer<SwitchUserRosterCard> &card : std::as_const(m_cards)) {
        if (card)
            card->setSignedIn(switch_user::isSignedInUser(card->entry(), m_state.userId()));
    }
}

// Asks for the PIN, switches, then reports. The entry is a copy, so it stays valid through both
// waits even if the roster is rebuilt meanwhile.
PageTask<> SwitchUserScreen::switchTo(QJsonObject entry)
{
    // A tap during a running switch is dropped before a dialog appears.
    if (m_switching)
        co_return;
    const QString name = switch_user::displayName(entry);

    auto ask = showPinDialog(this, name);
    const std::optional<QString> pin = co_await std::move(ask);
    // The flag is tested again because it is not set while a dialog is open. If two taps each
    // opened one, the first accepted PIN sets the flag and the second ends here as long as that
    // switch is running.
    if (!pin || m_switching)
        co_return;

    // Set directly after the test with no wait in between, so no other tap can slip in on the
    // event loop.
    m_switching = true;
    auto switching = switchAndStartAgain(&m_state, entry.value(QStringLiteral("id")).toString(), *pin);
    const std::optional<QString> failure = co_await std::move(switching);
    // Cleared before the result is examined, so a failed attempt can be repeated at once.
    m_switching = false;
    if (failure) {
        showBar(this, *failure);
        co_return;
    }
    // The greeting goes through the root navigator and not this page, which the queued reset is
    // about to close.
    if (NavigatorInterface *navigator = rootNavigatorKey().currentState())
        navigator->showSnackBar(QStringLiteral("أهلاً ") + name);
}
