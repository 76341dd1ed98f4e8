#include "widgets/confirmed_intent.h"

#include "widgets/ux/overlay_host.h"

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

} // namespace

WindowQuestion askOnWindow(QWidget *page)
{
    return [window = QPointer<RootNavigator>(RootNavigator::of(page))](std::function<QWidget *()> make) {
        if (!window)
            return no();
        return answerOf(ask(window, make()));
    };
}
