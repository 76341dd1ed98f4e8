/*
 * Shows yes-or-no questions and the sign-out's waiting dialog as tasks bound to a window, not to
 * the page that asked. For a question, askOnWindow hands out a callable in which ask awaits the
 * dialog's answer and answerOf turns the loss of the window into a no. For a sign-out,
 * SignOutWait::follow runs at each change of the intents and opens, rewords or closes its single
 * dialog, with m_dialog telling which of these is due.
 */
#include "widgets/confirmed_intent.h"

#include "theme/app_theme.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/spinner.h"

#include <QLabel>
#include <QPointer>

#include <optional>

namespace {

// The window is its page: the question stands as long as the window does.
PageTask<bool> ask(RootNavigator *window, QWidget *question)
{
    auto answered = kit::awaitRoute<bool>(window->showDialog(question));
    const std::optional<bool> answer = co_await std::move(answered);
    co_return answer.value_or(false);
}

// Catches PageGone here, so the service awaiting the answer receives a plain false instead of an
// exception.
QCoro::Task<bool> answerOf(PageTask<bool> asking)
{
    try {
        co_return co_await std::move(asking);
    } catch (const PageGone &) {
        co_return false;
    }
}

QCoro::Task<bool> no()
{
    co_return false;
}

// The window is its page: the offer stands as long as the window does, and as the wait.
PageTask<> offerNotToWait(RootNavigator *window, QWidget *dialog, std::function<void()> letGo)
{
    auto answered = kit::awaitRoute<bool>(window->showDialog(dialog, kit::OverlayOptions { false, 440 }));
    const std::optional<bool> answer = co_await std::move(answered);
    // A dialog closed without an answer, as when follow closes it, lets nothing go.
    if (answer.value_or(false))
        letGo();
}

QWidget *signOutWaitDialog(const QStringList &lines)
{
    kit::QuestionLook look;
    look.name = QStringLiteral("signOutWaitDialog");
    // follow finds the label by this name to reword it, so the two strings must stay equal.
    look.textName = QStringLiteral("signOutWaitText");
    look.margins = kit::kQuestionInset;
    auto *spinner = new kit::Spinner(22, 2.5, QColor::fromRgba(Brand::gold));
    return new kit::QuestionDialog(QStringLiteral("تسجيل الخروج"), lines.join(QLatin1Char('\n')),
        { { QStringLiteral("خروج دون انتظار"), true, kit::UxButtonVariant::danger,
            QStringLiteral("signOutWithoutWaiting") } },
        look, spinner);
}

} // namespace

WindowQuestion askOnWindow(QWidget *page)
{
    // The window is looked up now, while the page is there, and checked again at each call.
    // Without it `make` is not run, so no question is built that nobody would own.
    return [window = QPointer<RootNavigator>(RootNavigator::of(page))](std::function<QWidget *()> make) {
        if (!window)
            return no();
        return answerOf(ask(window, make()));
    };
}

SignOutWait::SignOutWait(ConfirmedIntents &intents, RootNavigator *window)
    : QObject(window), m_intents(intents), m_window(window)
{
    connect(&m_intents, &ConfirmedIntents::changed, this, &SignOutWait::follow);
    // A sign-out may already be waiting, and no signal would announce it.
    follow();
}

void SignOutWait::follow()
{
    if (!m_window)
        return;
    if (!m_intents.signOutWaiting()) {
        if (m_dialog)
            RootNavigator::close(m_dialog);
        return;
    }
    const QStringList lines = m_intents.finishingTexts();
    if (m_dialog) {
        if (auto *text = m_dialog->findChild<QLabel *>(QStringLiteral("signOutWaitText")))
            text->setText(lines.join(QLatin1Char('\n')));
        return;
    }
    m_dialog = signOutWaitDialog(lines);
    spawn(offerNotToWait(m_window, m_dialog,
              [intents = QPointer<ConfirmedIntents>(&m_intents)] {
                  if (intents)
                      intents->dropAll();
              }),
        QStringLiteral("the sign-out's wait"));
}
