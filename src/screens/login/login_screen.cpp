/*
 * Builds the sign-in page and runs one sign-in attempt at a time. The constructor creates the
 * inputs, the build helpers place and connect them, and the last sign-in then fills them. A
 * submit, from the button or from Enter, passes through validate, setError and setBusy to the send
 * coroutine, which awaits AppState::login and writes a failure back to the page. A second
 * coroutine can wait on the same login result and speak through the window's navigator instead of
 * the page. m_busy blocks repeated submits, and m_remember mirrors the switch.
 */
#include "screens/login/login_screen.h"

#include "data/api_exception.h"
#include "services/sign_in_rules.h"
#include "services/update_service.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/phone_number.h"
#include "widgets/brand_logo.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

constexpr int kHeaderHeight = 260;
// The form's widest, margins included: a phone number and a password need no more.
constexpr int kFormMaxWidth = 480;

// Signed in, but the device's password store would not keep the session (the sign-in then carries
// on without remember-me and turns it off): the next start asks again, and the user hears it now
// rather than then. The page has made way for the dashboard by then, so this waits on the window's
// navigator and tells it in the window's bar.
PageTask<> sayWhenNotRemembered(RootNavigator *navigator, AppState *state, SharedFuture<bool> signingIn)
{
    // Waits on the same shared result as send, so one login call serves both and each sees its
    // outcome or its exception.
    try {
        co_await signingIn;
    } catch (...) {
        // A refused sign-in is the page's to show.
        co_return;
    }
    // Read only after the wait, because the sign-in may turn autoLogin off on its way. The
    // coroutine is started only when remember-me was asked for, so off at this point means it was
    // refused.
    if (!state->autoLogin())
        navigator->showSnackBar(LoginScreen::rememberRefusedMessage());
}

// The navy band at the top with a soft gold glow from its top centre, the logo and the greeting.
class HeaderBand : public QWidget
{
public:
    explicit HeaderBand(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loginHeader"));
        setFixedHeight(kHeaderHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(0);
        // This stretch and the one after the greeting share the spare height equally, which keeps
        // the logo and the two lines centred in the fixed band.
        column->addStretch();
        column->addWidget(new BrandLogo(BrandLogoVariant::lockup, 52, QColor(Qt::white), QColor(0xFFE8C77A), this), 0,
            Qt::AlignHCenter);
        column->addSpacing(14);
        column->addWidget(plainLabel(QStringLiteral("مرحباً بك"), 22, QFont::ExtraBold, this, { .colour = Qt::white }),
            0, Qt::AlignHCenter);
        column->addWidget(plainLabel(QStringLiteral("سجّل دخولك للمتابعة"), 12, QFont::Normal, this,
                              { .colour = QColor::fromRgba(UxColors::lightGold) }),
            0, Qt::AlignHCenter);
        column->addStretch();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(UxColors::navy));
        // The glow reaches 60% of the width, held between 220 and 420: a width of 300 gives 180
        // and so 220, 500 gives 300, and 1000 gives 600 and so 420.
        const qreal radius = std::min<qreal>(std::max(width() * 0.6, 220.0), 420.0);
        // The centre lies on the top edge, so only the lower half of the circle shows. Beyond the
        // radius the gradient repeats its last stop, which is fully transparent, so filling the
        // whole rectangle leaves the navy there unchanged.
        QRadialGradient glow(QPointF(width() / 2.0, 0), radius);
        glow.setColorAt(0, uxOpacity(UxColors::gold, 0.30));
        glow.setColorAt(0.55, uxOpacity(UxColors::gold, 0.08));
        glow.setColorAt(1, uxOpacity(UxColors::gold, 0.0));
        painter.fillRect(rect(), glow);
    }
};

} // namespace

// The remember-me switch: a track with a sliding thumb, gold when on.
class LoginScreen::RememberSwitch : public QAbstractButton
{
public:
    // Being checkable, the base class handles clicks, the Space key and the toggled signal; this
    // class adds only the look and the size.
    explicit RememberSwitch(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("rememberSwitch"));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("تذكّرني — دخول تلقائي"));
    }
    QSize sizeHint() const override { return { 46, 28 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
        const bool on = isChecked();
        QColor fill = on ? QColor::fromRgba(UxColors::gold) : uxLine();
        QColor thumb = on ? QColor(Qt::white) : uxMutedText();
        if (!isEnabled()) {
            fill = uxOpacity(fill, 0.45);
            thumb = uxOpacity(thumb, 0.6);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // The track is inset from the widget's edge, which leaves room for this ring around it;
        // the 2 px stroke is centred 1 px inside the edge and so is not cut off.
        if (hasFocus()) {
            painter.setPen(QPen(uxOpacity(UxColors::gold, 0.9), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
            // Without this reset the thumb of a focused switch would be outlined in gold too.
            painter.setPen(Qt::NoPen);
        }
        // "On" is toward the end of the reading direction, as switches mirror under right to left.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // At the hinted size of 46 by 28 the track is 42 by 22 and the thumb 16 across. It then
        // sits at x = 44 - 3 - 16 = 25 on the right, or at x = 2 + 3 = 5 on the left.
        const qreal d = track.height() - 6;
        // On goes right when reading left to right (true != false) and left when reading right to
        // left (true != true is false); off takes the other side.
        const bool atRight = on != rtl;
        const qreal x = atRight ? track.right() - 3 - d : track.left() + 3;
        painter.setBrush(thumb);
        painter.drawEllipse(QRectF(x, track.top() + 3, d, d));
    }
};

// The order matters: the inputs exist before the helpers place them, and the form is complete
// before fillFromLastSignIn writes to it, since that also goes through the switch.
LoginScreen::LoginScreen(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_country(defaultCountry())
{
    setObjectName(QStringLiteral("loginScreen"));
    setAutoFillBackground(true);

    // Created in keyboard order: phone, password, remember-me, sign-in; the country last.
    m_phone = new QLineEdit;
    m_password = new QLineEdit;
    m_switch = new RememberSwitch(nullptr);
    m_signIn = UxButton::cta(
        QStringLiteral("دخول"), [this] { submit(); }, UxIcon::Login);
    // The field reports each choice here, and m_country is what normalizePhone reads when the form
    // is checked and sent.
    m_countryField = new CountryCodeField(m_country, [this](const Country &country) { m_country = country; });

    auto *page = bareColumn(this, 0);
    page->addWidget(new HeaderBand(this));
    page->addWidget(buildFormArea(), 1);

    // Done after the form is built, because setTabOrder needs both widgets to be in the same
    // window.
    setTabOrder(m_phone, m_password);
    setTabOrder(m_password, m_switch);
    setTabOrder(m_switch, m_signIn);
    setTabOrder(m_signIn, m_countryField);

    fillFromLastSignIn();
}

// Puts the form in a scroll area, so a short window scrolls instead of squeezing the rows. The
// helpers it calls also create the error row, the remember texts, the eye action and the version
// label. setError, setBusy, setShowPassword and versionLine use those pointers, so none of them
// may run before this has.
QWidget *LoginScreen::buildFormArea()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // On a wide window the form keeps a readable width in the middle instead of stretching across it.
    auto *area = new QWidget;
    scroll->setWidget(area);
    auto *centre = new QHBoxLayout(area);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(area);
    content->setObjectName(QStringLiteral("loginForm"));
    content->setMaximumWidth(kFormMaxWidth);
    centre->addStretch(1);
    // With 1000 against 1 and 1 the form takes nearly all the width until it meets its maximum,
    // and the rest is then split between the sides. A 400 px area is almost all form; a 1000 px
    // area gives 480 to the form and 260 to each side.
    centre->addWidget(content, 1000);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    column->addWidget(fieldLabel(QStringLiteral("رقم الجوال"), content));
    column->addSpacing(6);
    column->addWidget(buildPhoneRow(content));
    column->addSpacing(16);

    column->addWidget(fieldLabel(QStringLiteral("كلمة المرور"), content));
    column->addSpacing(6);
    setUpPassword(content);
    column->addWidget(m_password);
    column->addSpacing(4);
    column->addWidget(mutedLabel(QStringLiteral("6 خانات على الأقل — أحرف وأرقام"), 11, content));

    column->addWidget(buildErrorRow(content));
    column->addSpacing(14);
    column->addLayout(buildRememberRow(content));
    column->addSpacing(20);

    m_signIn->setParent(content);
    m_signIn->setObjectName(QStringLiteral("loginSubmit"));
    column->addWidget(m_signIn);
    column->addSpacing(18);
    column->addWidget(buildVersionLabel(content));
    // Takes the spare height, so the rows stay together at the top of a tall window.
    column->addStretch();
    return scroll;
}

QWidget *LoginScreen::buildPhoneRow(QWidget *parent)
{
    // The phone: dial code then number, read left to right inside the right-to-left page.
    auto *phoneRow = new QWidget(parent);
    phoneRow->setLayoutDirection(Qt::LeftToRight);
    auto *phoneLine = bareRow(phoneRow, 8);
    m_countryField->setParent(phoneRow);
    phoneLine->addWidget(m_countryField, 0, Qt::AlignVCenter);
    m_phone->setParent(phoneRow);
    m_phone->setObjectName(QStringLiteral("loginPhone"));
    m_phone->setAccessibleName(QStringLiteral("رقم الجوال"));
    m_phone->setPlaceholderText(QStringLiteral("9XX XXX XXX"));
    m_phone->setLayoutDirection(Qt::LeftToRight);
    // AlignAbsolute makes left the physical left, so the alignment is not mirrored under a
    // right-to-left layout.
    m_phone->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // This limits only which characters can be typed: ASCII digits, plus, spaces, hyphens and
    // parentheses. An empty text or a lone "+" passes here; whether the number can be dialled is
    // decided in validate.
    m_phone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+\\s\\-()]*")), m_phone));
    m_phone->addAction(uxIcon(UxIcon::Phone, uxMutedText(), 18), QLineEdit::TrailingPosition);
    phoneLine->addWidget(m_phone, 1);
    return phoneRow;
}

void LoginScreen::setUpPassword(QWidget *parent)
{
    m_password->setParent(parent);
    m_password->setObjectName(QStringLiteral("loginPassword"));
    m_password->setAccessibleName(QStringLiteral("كلمة المرور"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_password->addAction(uxIcon(UxIcon::Lock, uxMutedText(), 18), QLineEdit::LeadingPosition);
    m_eye = m_password->addAction(
        Icons::icon(QStringLiteral("visibility"), uxMutedText(), 18), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("loginEye"));
    m_eye->setToolTip(QStringLiteral("إظهار كلمة المرور"));
    // Reads the flag at the time of the click, so each press turns the current state round;
    // setShowPassword then updates the flag, the echo mode, the icon and the tooltip together.
    connect(m_eye, &QAction::triggered, this, [this] { setShowPassword(!m_showPassword); });
}

QWidget *LoginScreen::buildErrorRow(QWidget *parent)
{
    m_errorRow = new QWidget(parent);
    m_errorRow->setObjectName(QStringLiteral("loginErrorRow"));
    auto *errorLine = new QHBoxLayout(m_errorRow);
    // The gap above the message belongs to the row itself, so it disappears with the row and a
    // form without an error has no hole in it.
    errorLine->setContentsMargins(0, 8, 0, 0);
    errorLine->setSpacing(6);
    auto *errorIcon = new QLabel(m_errorRow);
    errorIcon->setPixmap(uxIconPixmap(UxIcon::Error, QColor::fromRgba(UxColors::red), 14));
    errorLine->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = plainLabel(QString(), 11, QFont::Normal, m_errorRow, { .role = "error", .wrap = true });
    m_errorText->setObjectName(QStringLiteral("loginError"));
    errorLine->addWidget(m_errorText, 1);
    m_errorRow->hide();
    return m_errorRow;
}

QLayout *LoginScreen::buildRememberRow(QWidget *parent)
{
    auto *rememberRow = new QHBoxLayout;
    rememberRow->setSpacing(10);
    m_switch->setParent(parent);
    // Catches changes made on the switch itself. Changes from code go through setRemember, which
    // already holds the same value when this runs.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) { m_remember = on; });
    rememberRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_rememberTexts = new QWidget(parent);
    m_rememberTexts->setObjectName(QStringLiteral("rememberTexts"));
    m_rememberTexts->setCursor(Qt::PointingHandCursor);
    // The texts are not a button, so eventFilter turns a click on them into a toggle, giving the
    // small switch a larger target.
    m_rememberTexts->installEventFilter(this);
    auto *texts = bareColumn(m_rememberTexts, 0);
    texts->addWidget(plainLabel(QStringLiteral("تذكّرني — دخول تلقائي"), 12, QFont::Bold, m_rememberTexts));
    texts->addWidget(mutedLabel(QStringLiteral("يُجَدّد الجَلسة تلقائياً عَلى هذا الجِهاز"), 10, m_rememberTexts));
    rememberRow->addWidget(m_rememberTexts, 1);
    return rememberRow;
}

QWidget *LoginScreen::buildVersionLabel(QWidget *parent)
{
    m_version = plainLabel(QString(), 11, QFont::Normal, parent, { .role = "muted", .alignment = Qt::AlignCenter });
    m_version->setObjectName(QStringLiteral("loginVersion"));
    m_version->setLayoutDirection(Qt::LeftToRight);
    // The label is read from the build itself, so it is known at once; the placeholder never shows.
    const QString label = UpdateService::instance().currentVersionLabel();
    m_version->setText(QStringLiteral("VELMAR · ") + (label.isEmpty() ? QStringLiteral("…") : label));
    return m_version;
}

// Splits the stored number into country and local part, which normalizePhone joins again on
// submit. A missing or empty phone leaves the default country and an empty field, and a missing or
// empty password leaves its field empty.
void LoginScreen::fillFromLastSignIn()
{
    if (const std::optional<QString> &saved = m_state.savedPhone(); saved && !saved->isEmpty()) {
        const PhoneParts parts = splitStoredPhone(*saved);
        m_country = parts.country;
        // The field and m_country hold the country separately, so both are set here.
        m_countryField->setCountry(m_country);
        m_phone->setText(parts.local);
    }
    if (const std::optional<QString> &saved = m_state.savedPassword(); saved && !saved->isEmpty())
        m_password->setText(*saved);
    setRemember(m_state.autoLogin());
}

LoginScreen::~LoginScreen() = default;

// Defined here rather than in the header because RememberSwitch is only declared there, and the
// compiler must see its base class to convert the pointer.
QAbstractButton *LoginScreen::rememberSwitch() const
{
    return m_switch;
}

QString LoginScreen::versionLine() const
{
    return m_version->text();
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show moves the focus. Later ones, such as after the page was hidden, leave it
    // where the user had it.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        m_phone->setFocus(Qt::OtherFocusReason);
    }
}

void LoginScreen::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries KeypadModifier, so that bit is masked out before the
    // comparison. With Ctrl, Shift or Alt held the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool LoginScreen::eventFilter(QObject *watched, QEvent *event)
{
    // While a sign-in runs the release is passed on without effect, so the choice shown stays the
    // one that was sent.
    if (watched == m_rememberTexts && event->type() == QEvent::MouseButtonRelease && !m_busy) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Checking the position on release lets the user cancel by dragging off the texts before
        // letting go.
        if (mouse->button() == Qt::LeftButton && m_rememberTexts->rect().contains(mouse->position().toPoint()))
            setRemember(!m_remember);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Both validate and submit take the number from here, so the number that was checked is the number
// sent.
QString LoginScreen::normalizePhone(const QString &text) const
{
    return composePhone(text, m_country).number;
}

// Returns the first problem found, or none when the form may be sent. The order decides the
// message: "ab12" has 4 characters and gets the length message, while a 6-character password goes
// on to the letters-and-digits rule. The password is not trimmed, so spaces count.
std::optional<QString> LoginScreen::validate() const
{
    const QString phone = normalizePhone(m_phone->text());
    const QString password = m_password->text();
    if (phone.isEmpty())
        return QStringLiteral("الرقم مطلوب");
    if (!isDialablePhone(phone))
        return QStringLiteral("صيغة الرقم غير صحيحة");
    if (password.size() < 6)
        return QStringLiteral("كلمة المرور 6 خانات على الأقل");
    if (!passesLoginPasswordRule(password))
        return QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)");
    return std::nullopt;
}

void LoginScreen::submit()
{
    // Needed besides the disabled button, because the text fields stay enabled during a sign-in
    // and Enter in them still arrives here.
    if (m_busy)
        return;
    if (std::optional<QString> message = validate()) {
        setError(message);
        return;
    }
    setError(std::nullopt);
    // Set before the coroutine starts, so a second Enter is dropped from this point on.
    setBusy(true);
    spawn(send(normalizePhone(m_phone->text()), m_password->text(), m_remember), QStringLiteral("sign-in"));
}

// Takes its arguments by value: the coroutine keeps its own copies across the wait, and edits made
// in the fields meanwhile do not change the attempt.
PageTask<> LoginScreen::send(QString phone, QString password, bool remember)
{
    // The sign-in goes on to its end whatever becomes of the page, which makes way for the dashboard
    // as soon as it succeeds.
    const SharedFuture<bool> signingIn = share(m_state.login(phone, password, remember));
    // The navigator is looked up before the wait, while the page is still in its window. The
    // helper gets the navigator and the state, and no pointer to the page.
    if (RootNavigator *navigator = RootNavigator::of(this); remember && navigator)
        spawn(sayWhenNotRemembered(navigator, &m_state, signingIn), QStringLiteral("sign-in: remember-me"));
    try {
        co_await signingIn;
    } catch (const std::exception &e) {
        setError(QStringLiteral("فشل تسجيل الدخول: ") + errorText(e));
    }
    // Reached after a success and after a reported failure alike, so the form can be used again in
    // both cases.
    setBusy(false);
}

QString LoginScreen::rememberRefusedMessage()
{
    return QStringLiteral("تمّ الدخول، لكن تعذّر تذكّره على هذا الجهاز: خدمة حفظ كلمات المرور غير متاحة. "
                          "سيُطلب تسجيل الدخول عند التشغيل التالي.");
}

// m_error is what error() returns, and the label and the row follow it; none empties the text and
// hides the row.
void LoginScreen::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorRow->setVisible(m_error.has_value());
}

void LoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    // Disabling the focused switch or button would hand the focus to the country field, where the
    // next Enter does nothing useful; the password keeps it instead.
    if (busy && (m_switch->hasFocus() || m_signIn->hasFocus()))
        m_password->setFocus(Qt::OtherFocusReason);
    // The phone, password and country fields are left enabled, as send works on its own copies.
    m_switch->setEnabled(!busy);
    m_rememberTexts->setEnabled(!busy);
    m_signIn->setLabel(busy ? QStringLiteral("جارٍ الدخول...") : QStringLiteral("دخول"));
    m_signIn->setBusy(busy);
}

void LoginScreen::setRemember(bool remember)
{
    // Set directly because toggled fires only on a change: with the switch already in the wanted
    // state, setChecked emits nothing.
    m_remember = remember;
    m_switch->setChecked(remember);
}

void LoginScreen::setShowPassword(bool show)
{
    m_showPassword = show;
    m_password->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    // The icon and the tooltip name what the next press will do, not the present state: a visible
    // password shows the "hide" pair.
    m_eye->setIcon(
        Icons::icon(show ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), uxMutedText(), 18));
    m_eye->setToolTip(show ? QStringLiteral("إخفاء كلمة المرور") : QStringLiteral("إظهار كلمة المرور"));
}
