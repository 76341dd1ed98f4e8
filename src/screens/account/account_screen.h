#pragma once

#include "widgets/page_task.h"

#include <QHash>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class AppState;
class AdaptiveScaffold;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace kit {
class UxCard;
} // namespace kit

// "حسابي": the signed-in user's own profile (name, e-mail, phone, the phone being the sign-in id) and
// the password change, which ends the session on this device.
class AccountScreen : public QWidget
{
    Q_OBJECT

public:
    explicit AccountScreen(AppState &state, QWidget *parent = nullptr);
    ~AccountScreen() override;

    enum class Face { loading, failed, profile };
    Face face() const { return m_face; }
    AdaptiveScaffold *scaffold() const { return m_scaffold; }

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *currentPasswordField() const { return m_currentPassword; }
    QLineEdit *newPasswordField() const { return m_newPassword; }
    QPushButton *saveProfileButton() const { return m_saveProfile; }
    QPushButton *changePasswordButton() const { return m_changePassword; }
    QPushButton *retryButton() const { return m_retry; }
    bool savingProfile() const { return m_savingProfile; }
    bool savingPassword() const { return m_savingPassword; }
    const std::optional<QString> &profileError() const { return m_profileError; }
    const std::optional<QString> &passwordError() const { return m_passwordError; }
    // The message under a field after a press of its form's button, or empty.
    QString fieldError(const QLineEdit *field) const;

private:
    // The page's faces besides the spinner: the failed read with its retry, and the two forms.
    QWidget *failedFace(QWidget *body);
    QScrollArea *formsFace(QWidget *body);
    kit::UxCard *profileCard(QWidget *list);
    kit::UxCard *passwordCard(QWidget *list);
    // A field under its label, with its message line under it.
    void addField(QVBoxLayout *form, QWidget *owner, const QString &label, QLineEdit *field);
    // Puts the form's red line (named `errorName`, given back) and its button `text` (named
    // `buttonName`, running `submit`) at its foot.
    QLabel *addFoot(QVBoxLayout *form, QWidget *owner, const QString &errorName, QPushButton *&button,
        const QString &text, const QString &buttonName, void (AccountScreen::*submit)());
    void loadProfile();
    // The read of the profile numbered `generation`; an older one than the last started shows nothing.
    PageTask<> readProfile(quint64 generation);
    void applyProfile(const QJsonObject &profile);
    void submitProfile();
    void submitPassword();
    PageTask<> sendProfile(QJsonObject body);
    PageTask<> sendPassword(QString current, QString next);
    bool validateProfile();
    bool validatePassword();
    void setFace(Face face);
    void setFieldError(QLineEdit *field, const QString &message);
    void setSavingProfile(bool saving);
    void setSavingPassword(bool saving);
    void setProfileError(std::optional<QString> error);
    void setPasswordError(std::optional<QString> error);

    AppState &m_state;
    AdaptiveScaffold *m_scaffold;
    QStackedLayout *m_faces;
    Face m_face = Face::loading;
    quint64 m_loadGeneration = 0;

    QLineEdit *m_name;
    QLineEdit *m_email;
    QLineEdit *m_phone;
    QLineEdit *m_currentPassword;
    QLineEdit *m_newPassword;
    bool m_savingProfile = false;
    bool m_savingPassword = false;
    std::optional<QString> m_profileError;
    std::optional<QString> m_passwordError;
    bool m_profileApplied = false;

    QPushButton *m_saveProfile;
    QPushButton *m_changePassword;
    QPushButton *m_retry;
    QLabel *m_profileErrorLabel;
    QLabel *m_passwordErrorLabel;
    QHash<const QLineEdit *, QLabel *> m_fieldErrors;
};
