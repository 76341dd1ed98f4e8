/*
 * Lays out a centred sign-in form and passes its phone and password to AppState::login. The button
 * and Enter in either field lead to submit, which disables the button while a request runs and
 * uses that same state to refuse a second one. The request runs in a coroutine that holds the page
 * through a QPointer, as the page may be deleted during the wait. A failure is shown in the error
 * label, and the button is then enabled again.
 */
#include "screens/login_screen.h"

#include "data/api_exception.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/brand_logo.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

LoginScreen::LoginScreen(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("loginScreen"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    auto *logoPanel = new QFrame(this);
    logoPanel->setStyleSheet(QStringLiteral("background: #0B1D3A; border-radius: 24px;"));
    auto *logoLayout = new QVBoxLayout(logoPanel);
    logoLayout->setContentsMargins(24, 24, 24, 24);
    logoLayout->addWidget(new BrandLogo(BrandLogoVariant::lockup, 48, QColor(Qt::white), QColor(0xFFE8C77A), logoPanel),
                          0, Qt::AlignHCenter);
    column->addWidget(logoPanel);
    column->addSpacing(8);

    auto *title = new QLabel(QStringLiteral("تسجيل الدخول"), this);
    title->setProperty("role", "title");
    column->addWidget(title);

    m_phone = new QLineEdit(this);
    m_phone->setPlaceholderText(QStringLiteral("رقم الهاتف"));
    m_phone->setLayoutDirection(Qt::LeftToRight);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(m_phone);

    m_password = new QLineEdit(this);
    m_password->setPlaceholderText(QStringLiteral("كلمة المرور"));
    m_password->setEchoMode(QLineEdit::Password);
    column->addWidget(m_password);

    m_error = new QLabel(this);
    m_error->setProperty("role", "error");
    // Shows the error text literally, so markup inside a message is not rendered.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    m_signIn = new QPushButton(QStringLiteral("تسجيل الدخول"), this);
    column->addWidget(m_signIn);

    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *box = new QWidget(this);
    box->setLayout(column);
    // The column lives in a box of 300 to 420 px, and the stretches on both sides keep it centred.
    box->setMaximumWidth(420);
    box->setMinimumWidth(300);
    row->addWidget(box);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();

    connect(m_signIn, &QPushButton::clicked, this, &LoginScreen::submit);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(m_phone, &QLineEdit::returnPressed, this, &LoginScreen::submit);
}

void LoginScreen::submit()
{
    if (!m_signIn->isEnabled())
        return;
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine. A capture would belong to the local run object, which is gone once submit
    // returns.
    auto run = [](QPointer<LoginScreen> self, QString phone, QString password) -> QCoro::Task<> {
        self->m_signIn->setEnabled(false);
        self->m_error->hide();
        AppState &state = self->m_state;
        try {
            auto signIn = state.login(phone, password, false);
            co_await std::move(signIn);
        } catch (const std::exception &e) {
            // The page may have been deleted during the wait, so the pointer is checked before any
            // widget is touched.
            if (!self)
                co_return;
            self->m_error->setText(QStringLiteral("فشل تسجيل الدخول: ") + errorText(e));
            self->m_error->show();
        }
        if (self)
            self->m_signIn->setEnabled(true);
    };
    // Only the phone is trimmed; the password goes out exactly as typed.
    spawn(run(this, m_phone->text().trimmed(), m_password->text()), QStringLiteral("sign-in"));
}
