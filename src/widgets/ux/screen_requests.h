#pragma once

// How a back-office page sends one write and tells the user when it fails.

#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/page_task.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/overlay_host.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <exception>

namespace kit {

// Waits for one write: what the page says of its failure (failureText in `words`), or an empty text
// when it went through.
template<typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> request, FailureWords words = {})
{
    try {
        co_await std::move(request);
    } catch (...) {
        co_return failureText(std::current_exception(), words);
    }
    co_return QString();
}

// How one write of a page ended.
enum class Sent {
    done,
    // Refused, or stopped before the server had it: nothing changed there.
    failed,
    // The server holds the write without its answer read, had done it before (a replay), or may hold
    // it (no definite answer came): the page shows what the server holds.
    serverMayHold,
};

namespace detail {
// Says on the window's bar how a write of `page` failed, once it has ended and while the page stands.
inline PageTask<> sayWhenFailed(QWidget *page, SharedFuture<std::exception_ptr> ended)
{
    const std::exception_ptr failure = co_await ended;
    if (!failure)
        co_return;
    if (OverlayHost *host = OverlayHost::of(page))
        host->showSnackBar(failureText(failure));
}
} // namespace detail

// Waits for one write; when it fails and `page` still stands, the window's bar says "فشل: " and why
// (for a write whose outcome is not known, that the server may hold it; for one the server holds, that
// alone). Says how it ended, whether or not the page still stands: only the saying goes with the page.
template<typename T> QCoro::Task<Sent> sendOrSayFailure(QWidget *page, QCoro::Task<T> request)
{
    Completer<std::exception_ptr> ended;
    spawn(detail::sayWhenFailed(page, ended.future()), QStringLiteral("a page's write"));
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    ended.complete(failure);
    if (!failure)
        co_return Sent::done;
    co_return reloadAfter(failure) ? Sent::serverMayHold : Sent::failed;
}

// What the window's bar says of a change or a delete of a record a list shows.
struct ListWriteWords {
    // When it went through; empty says nothing, the list showing it.
    QString done;
    // How its failure is worded (failureText).
    FailureWords failed;
};

// Sends one change or delete of a record a list shows; then, while `page` stands, shows the list again
// through `showAgain` (when given) whenever the server may hold something new (the write went through,
// its answer was lost, or the server had made it before), and says on the window's bar how it ended:
// `words.done`, the sentence of a write the server holds or may hold, or `words.failed` and why. The
// write itself goes on to its end whatever becomes of the page. Every change and delete of a list goes
// through here. The page's own write is no news to it: `showAgain` shows the list again as news does, in
// place (its view's refresh), keeping its rows while it reads and when the read fails.
template<typename T>
PageTask<Sent> writeThenShow(
    QWidget *page, QCoro::Task<T> write, std::function<void()> showAgain, ListWriteWords words = {})
{
    std::exception_ptr failure;
    try {
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if ((!failure || reloadAfter(failure)) && showAgain)
        showAgain();
    const QString said = failure ? failureText(failure, words.failed) : words.done;
    if (!said.isEmpty())
        showBar(page, said);
    if (!failure)
        co_return Sent::done;
    co_return reloadAfter(failure) ? Sent::serverMayHold : Sent::failed;
}

} // namespace kit
