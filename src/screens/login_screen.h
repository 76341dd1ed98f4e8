/*
 * Declares a sign-in page that keeps pointers to its two fields, its button and its error label,
 * so submit can read the input and show the outcome.
 */
#pragma once

#include <QWidget>

class AppState;
class QLineEdit;
class QPushButton;
class QLabel;

// Sign-in with phone and password.
class LoginScreen : public QWidget
{
    Q_OBJECT

public:
    explicit LoginScreen(AppState &state, QWidget *parent = nullptr);

    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *signInButton() const { return m_signIn; }

private:
    void submit();

    AppState &m_state;
    QLineEdit *m_phone;
    QLineEdit *m_password;
    QPushButton *m_signIn;
    QLabel *m_error;
};
