#include "screens/account/account_screen.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "services/intent_outcome.h"
#include "services/sign_in_rules.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>

using namespace kit;

namespace {

using json_text::textOf;

void showMessage(const QString &text)
{
    if (NavigatorInterface *navigator = rootNavigatorKey().currentState())
        navigator->showSnackBar(text);
}

// An error under a field or a form, hidden until there is one to say.
QLabel *redLine(QWidget *parent, int size)
{
    QLabel *label = plainLabel(
        QString(), size, QFont::Normal, parent, { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
    label->hide();
    return label;
}

// What a form of the page says under itself of a write that did not go through: the server's reason for
// a refusal, `failed` when the request itself failed, and for a write the server may hold, why and that
// it may (never "failed").
QString formFailure(std::exception_ptr failure, const QString &failed)
{
    if (reloadAfter(failure))
        return failureText(failure, causeAlone());
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.message;
    } catch (...) {
        return failed;
    }
}

// The profile's save and the signed-in user's name that follows from it, as one call that goes on to
// its end whatever becomes of the page: a name the server took is the name the program shows (the one
// sent, when the server took it without its answer read).
QCoro::Task<IntentOutcome> saveProfile(AppState *state, QJsonObject body)
{
    IntentOutcome outcome;
    QJsonValue name;
    try {
        auto save = state->api().updateMyProfile(body);
        const QJsonObject reply = co_await std::move(save);
        outcome.saved = true;
        name = reply.value(QStringLiteral("name"));
    } catch (...) {
        outcome.failure = std::current_exception();
        outcome.saved = serverHolds(outcome.failure);
        name = body.value(QStringLiteral("name"));
    }
    if (!outcome.saved)
        co_return outcome;
    auto rename = state->setUserProfileName(name.isString() ? std::optional<QString>(name.toString()) : std::nullopt);
    co_await std::move(rename);
    co_return outcome;
}

// The password change, and after it the end of the session: the new password no longer matches the
// saved one, which is forgotten, and the session on this device ends. One call that goes on to its end
// even when the page is gone meanwhile; it gives the failure to show, none when the password changed
// (its answer read or not: the server holds the change either way).
QCoro::Task<std::optional<QString>> changePassword(AppState *state, QString current, QString next)
{
    std::exception_ptr failure;
    try {
        auto change = state->api().changePassword(current, next);
        co_await std::move(change);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !serverHolds(failure))
        co_return formFailure(failure, QStringLiteral("فشل تغيير كلمة المرور"));
    showMessage(failure ? failureText(failure) : QStringLiteral("تم تغيير كلمة المرور. الرجاء تسجيل الدخول مجدداً"));
    auto forget = state->forgetSavedPassword();
    co_await std::move(forget);
    auto logout = state->logout();
    co_await std::move(logout);
    co_return std::nullopt;
}

// A card of the page: its title over the column `form` that the card's fields go in.
UxCard *formCard(QVBoxLayout *&form, const QString &title, QWidget *list)
{
    auto *inner = new QWidget;
    form = new QVBoxLayout(inner);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(plainLabel(title, 14, QFont::ExtraBold, inner));
    form->addSpacing(14);
    return new UxCard(inner, QMargins(16, 16, 16, 16), std::nullopt, std::nullopt, false, {}, list);
}

} // namespace

AccountScreen::AccountScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("accountScreen"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("accountBody"));
    m_faces = new QStackedLayout(body);

    // Waiting for the profile.
    auto *loading = new QWidget(body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(26, 2.5, QColor::fromRgba(UxColors::gold), loading), 0, Qt::AlignCenter);
    m_faces->addWidget(loading);

    m_faces->addWidget(failedFace(body));
    m_faces->addWidget(formsFace(body));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new AdaptiveScaffold(state, AppSection::account, QStringLiteral("حسابي"), body);
    layout->addWidget(m_scaffold);

    loadProfile();
}

AccountScreen::~AccountScreen() = default;

QWidget *AccountScreen::failedFace(QWidget *body)
{
    auto *failed = new QWidget(body);
    auto *failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch();
    auto *failedText = new QLabel(QStringLiteral("تعذر تحميل بيانات الحساب"), failed);
    failedText->setObjectName(QStringLiteral("accountLoadFailed"));
    failedText->setAlignment(Qt::AlignCenter);
    failedLayout->addWidget(failedText, 0, Qt::AlignHCenter);
    failedLayout->addSpacing(12);
    m_retry = new QPushButton(QStringLiteral("إعادة المحاولة"), failed);
    m_retry->setObjectName(QStringLiteral("accountRetry"));
    m_retry->setProperty("variant", "outlined");
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        m_profileApplied = false;
        loadProfile();
    });
    failedLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedLayout->addStretch();
    return failed;
}

QScrollArea *AccountScreen::formsFace(QWidget *body)
{
    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("accountScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    scroll->setWidget(list);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(plainLabel(QStringLiteral("معلومات حسابك الشخصي — الاسم، البريد، الهاتف، وكلمة المرور"), 12,
        QFont::Normal, list, { .role = "muted", .wrap = true }));
    column->addSpacing(12);

    column->addWidget(profileCard(list));
    column->addSpacing(16);
    column->addWidget(passwordCard(list));
    column->addStretch();
    return scroll;
}

void AccountScreen::addField(QVBoxLayout *form, QWidget *owner, const QString &label, QLineEdit *field)
{
    QLabel *caption = plainLabel(label, 12, QFont::DemiBold, owner, { .role = "fieldLabel", .wrap = true });
    caption->setBuddy(field);
    form->addWidget(caption);
    form->addSpacing(6);
    field->setParent(owner);
    field->setAccessibleName(label);
    form->addWidget(field);
    QLabel *error = redLine(owner, 11);
    m_fieldErrors.insert(field, error);
    form->addWidget(error);
    form->addSpacing(12);
}

QLabel *AccountScreen::addFoot(QVBoxLayout *form, QWidget *owner, const QString &errorName, QPushButton *&button,
    const QString &text, const QString &buttonName, void (AccountScreen::*submit)())
{
    QLabel *error = redLine(owner, 12);
    error->setObjectName(errorName);
    form->addWidget(error);
    form->addSpacing(8);
    button = new QPushButton(text, owner);
    button->setObjectName(buttonName);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, submit);
    form->addWidget(button);
    return error;
}

UxCard *AccountScreen::profileCard(QWidget *list)
{
    QVBoxLayout *profileForm = nullptr;
    UxCard *card = formCard(profileForm, QStringLiteral("معلومات الحساب"), list);
    card->setObjectName(QStringLiteral("accountProfileCard"));
    QWidget *profileOwner = card->child();
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("accountName"));
    addField(profileForm, profileOwner, QStringLiteral("الاسم"), m_name);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("accountEmail"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_email->setLayoutDirection(Qt::LeftToRight);
    addField(profileForm, profileOwner, QStringLiteral("البريد الإلكتروني (اختياري)"), m_email);
    m_phone = new QLineEdit;
    m_phone->setObjectName(QStringLiteral("accountPhone"));
    m_phone->setPlaceholderText(QStringLiteral("+963900000000"));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setLayoutDirection(Qt::LeftToRight);
    addField(profileForm, profileOwner, QStringLiteral("رقم الهاتف (معرف الدخول)"), m_phone);
    m_profileErrorLabel = addFoot(profileForm, profileOwner, QStringLiteral("accountProfileError"), m_saveProfile,
        QStringLiteral("حفظ"), QStringLiteral("accountSaveProfile"), &AccountScreen::submitProfile);
    return card;
}

UxCard *AccountScreen::passwordCard(QWidget *list)
{
    QVBoxLayout *passwordForm = nullptr;
    UxCard *card = formCard(passwordForm, QStringLiteral("تغيير كلمة المرور"), list);
    card->setObjectName(QStringLiteral("accountPasswordCard"));
    QWidget *passwordOwner = card->child();
    m_currentPassword = new QLineEdit;
    m_currentPassword->setObjectName(QStringLiteral("accountCurrentPassword"));
    m_currentPassword->setEchoMode(QLineEdit::Password);
    addField(passwordForm, passwordOwner, QStringLiteral("كلمة المرور الحالية"), m_currentPassword);
    m_newPassword = new QLineEdit;
    m_newPassword->setObjectName(QStringLiteral("accountNewPassword"));
    m_newPassword->setEchoMode(QLineEdit::Password);
    addField(passwordForm, passwordOwner, QStringLiteral("كلمة المرور الجديدة (6 خانات على الأقل — أحرف وأرقام)"),
        m_newPassword);
    m_passwordErrorLabel = addFoot(passwordForm, passwordOwner, QStringLiteral("accountPasswordError"),
        m_changePassword, QStringLiteral("تغيير كلمة المرور"), QStringLiteral("accountChangePassword"),
        &AccountScreen::submitPassword);
    return card;
}

QString AccountScreen::fieldError(const QLineEdit *field) const
{
    const QLabel *label = m_fieldErrors.value(field);
    return label && !label->isHidden() ? label->text() : QString();
}

void AccountScreen::setFace(Face face)
{
    m_face = face;
    m_faces->setCurrentIndex(int(face));
}

void AccountScreen::loadProfile()
{
    setFace(Face::loading);
    spawn(readProfile(++m_loadGeneration), QStringLiteral("account profile"));
}

PageTask<> AccountScreen::readProfile(quint64 generation)
{
    std::optional<QJsonObject> profile;
    try {
        auto read = m_state.api().myProfile();
        profile = co_await std::move(read);
    } catch (const std::exception &) {
        profile.reset();
    }
    // A retry pressed meanwhile has a read of its own.
    if (generation != m_loadGeneration)
        co_return;
    if (!profile) {
        setFace(Face::failed);
        co_return;
    }
    applyProfile(*profile);
    setFace(Face::profile);
}

void AccountScreen::applyProfile(const QJsonObject &profile)
{
    // Copied once: a later load must not overwrite what the user typed.
    if (m_profileApplied)
        return;
    m_profileApplied = true;
    m_name->setText(textOf(profile.value(QStringLiteral("name"))));
    m_email->setText(textOf(profile.value(QStringLiteral("email"))));
    m_phone->setText(textOf(profile.value(QStringLiteral("phone"))));
}

void AccountScreen::setFieldError(QLineEdit *field, const QString &message)
{
    QLabel *label = m_fieldErrors.value(field);
    label->setText(message);
    label->setVisible(!message.isEmpty());
    field->setProperty("error", !message.isEmpty());
    field->style()->polish(field);
}

bool AccountScreen::validateProfile()
{
    setFieldError(m_name, m_name->text().trimmed().isEmpty() ? QStringLiteral("الاسم مطلوب") : QString());
    setFieldError(m_phone, m_phone->text().trimmed().isEmpty() ? QStringLiteral("رقم الهاتف مطلوب") : QString());
    return fieldError(m_name).isEmpty() && fieldError(m_phone).isEmpty();
}

bool AccountScreen::validatePassword()
{
    setFieldError(m_currentPassword,
        m_currentPassword->text().isEmpty() ? QStringLiteral("أدخل كلمة المرور الحالية") : QString());
    const QString typed = m_newPassword->text();
    const QString trimmed = typed.trimmed();
    static const QRegularExpression latinLetter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    QString newError;
    if (trimmed.size() < 6)
        newError = QStringLiteral("يجب أن تكون 6 خانات على الأقل");
    else if (!trimmed.contains(latinLetter) || !trimmed.contains(digit))
        newError = QStringLiteral("يجب أن تحتوي أحرفاً وأرقاماً");
    else if (!passesLoginPasswordRule(typed))
        // Sent as typed, so it must be one the sign-in form accepts as typed.
        newError = QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)");
    setFieldError(m_newPassword, newError);
    return fieldError(m_currentPassword).isEmpty() && newError.isEmpty();
}

void AccountScreen::setSavingProfile(bool saving)
{
    m_savingProfile = saving;
    m_saveProfile->setText(saving ? QStringLiteral("جارٍ الحفظ…") : QStringLiteral("حفظ"));
    m_saveProfile->setEnabled(!saving);
}

void AccountScreen::setSavingPassword(bool saving)
{
    m_savingPassword = saving;
    m_changePassword->setText(saving ? QStringLiteral("جارٍ الحفظ…") : QStringLiteral("تغيير كلمة المرور"));
    m_changePassword->setEnabled(!saving);
}

void AccountScreen::setProfileError(std::optional<QString> error)
{
    m_profileError = std::move(error);
    m_profileErrorLabel->setText(m_profileError.value_or(QString()));
    m_profileErrorLabel->setVisible(m_profileError.has_value());
}

void AccountScreen::setPasswordError(std::optional<QString> error)
{
    m_passwordError = std::move(error);
    m_passwordErrorLabel->setText(m_passwordError.value_or(QString()));
    m_passwordErrorLabel->setVisible(m_passwordError.has_value());
}

void AccountScreen::submitProfile()
{
    if (m_savingProfile || !validateProfile())
        return;
    setSavingProfile(true);
    setProfileError(std::nullopt);
    QJsonObject body;
    body.insert(QStringLiteral("name"), m_name->text().trimmed());
    body.insert(QStringLiteral("phone"), m_phone->text().trimmed());
    // An empty field leaves the e-mail the server keeps as it is.
    const QString email = m_email->text().trimmed();
    if (!email.isEmpty())
        body.insert(QStringLiteral("email"), email);

    spawn(sendProfile(body), QStringLiteral("profile save"));
}

PageTask<> AccountScreen::sendProfile(QJsonObject body)
{
    auto save = saveProfile(&m_state, body);
    const IntentOutcome outcome = co_await std::move(save);
    if (outcome.saved) {
        setSavingProfile(false);
        // Held by the server without its answer read: said as such, the form as after a save.
        showMessage(outcome.failure ? failureText(outcome.failure) : QStringLiteral("تم حفظ معلومات الحساب بنجاح"));
        co_return;
    }
    // The fields keep what was typed; sent again, a change the server may hold does the same.
    setProfileError(formFailure(outcome.failure, QStringLiteral("فشل حفظ معلومات الحساب")));
    setSavingProfile(false);
}

void AccountScreen::submitPassword()
{
    if (m_savingPassword || !validatePassword())
        return;
    setSavingPassword(true);
    setPasswordError(std::nullopt);
    spawn(sendPassword(m_currentPassword->text(), m_newPassword->text()), QStringLiteral("password change"));
}

PageTask<> AccountScreen::sendPassword(QString current, QString next)
{
    auto change = changePassword(&m_state, current, next);
    const std::optional<QString> failure = co_await std::move(change);
    // A password that changed has ended the session, and the page with it.
    if (!failure)
        co_return;
    setPasswordError(failure);
    setSavingPassword(false);
}
