#pragma once

#include "services/sign_in_rules.h"
#include "utils/country_codes.h"
#include "widgets/page_task.h"

#include <QWidget>

#include <optional>

class AppState;

namespace kit {
class CountryCodeField;
class UxButton;
} // namespace kit
class QAbstractButton;
class QAction;
class QLabel;
class QLayout;
class QLineEdit;

// The sign-in page: phone (with its country) and password, prefilled from the last sign-in, the
// remember-me choice, and every failure shown on the page. It never navigates: a successful sign-in
// changes the state and the root shows the dashboard in its place.
class LoginScreen : public QWidget
{
    Q_OBJECT

public:
    explicit LoginScreen(AppState &state, QWidget *parent = nullptr);
    ~LoginScreen() override;

    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *passwordField() const { return m_password; }
    kit::CountryCodeField *countryField() const { return m_countryField; }
    QAbstractButton *rememberSwitch() const;
    kit::UxButton *signInButton() const { return m_signIn; }

    const Country &country() const { return m_country; }
    bool remember() const { return m_remember; }
    bool busy() const { return m_busy; }
    bool showPassword() const { return m_showPassword; }
    // The message under the password, or none.
    const std::optional<QString> &error() const { return m_error; }
    QString versionLine() const;
    // Shown in the window's bar after a sign-in that asked to be remembered when the device's
    // password store refused to keep the session.
    static QString rememberRefusedMessage();

protected:
    void showEvent(QShowEvent *event) override;
    // Enter signs in from anywhere in the form that leaves it unused: the two fields and the
    // remember-me switch (the sign-in button presses itself, the country field opens its list).
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class RememberSwitch;

    QWidget *buildFormArea();
    QWidget *buildPhoneRow(QWidget *parent);
    void setUpPassword(QWidget *parent);
    QWidget *buildErrorRow(QWidget *parent);
    QLayout *buildRememberRow(QWidget *parent);
    QWidget *buildVersionLabel(QWidget *parent);
    // The last sign-in fills the form.
    void fillFromLastSignIn();
    QString normalizePhone(const QString &text) const;
    std::optional<QString> validate() const;
    void submit();
    PageTask<> send(QString phone, QString password, bool remember);
    void setError(std::optional<QString> error);
    void setBusy(bool busy);
    void setRemember(bool remember);
    void setShowPassword(bool show);

    AppState &m_state;
    QLineEdit *m_phone;
    QLineEdit *m_password;
    Country m_country;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_showPassword = false;
    bool m_remember = false;

    kit::CountryCodeField *m_countryField;
    QAction *m_eye;
    QWidget *m_errorRow;
    QLabel *m_errorText;
    RememberSwitch *m_switch;
    QWidget *m_rememberTexts;
    kit::UxButton *m_signIn;
    QLabel *m_version;
    bool m_focusedOnce = false;
};
