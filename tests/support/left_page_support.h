#pragma once

// A page left while its work is on its way, in both orders of the race between the page's end and the
// work's answer: the page deleted before the answer comes, or the answer coming while the closed page
// still waits for its deletion (in the same turn of the event loop as the close). Either way the page's
// coroutine stops there and touches nothing of the page.

#include "support/test_support.h"
#include "widgets/page_task.h"

#include <QCoreApplication>

#include <memory>
#include <optional>

namespace testing_support {

enum class LeftPage {
    // The page is deleted, then the work answers.
    deletedFirst,
    // The work answers while the closed page is not deleted yet.
    answeredFirst,
};

inline const char *nameOf(LeftPage order)
{
    return order == LeftPage::deletedFirst ? "deleted before the answer" : "answered before the deletion";
}

// Awaits a page's task: true when it stopped with its page, false when it ran to its end.
template<typename Task> QCoro::Task<bool> stoppedWithPage(Task task)
{
    try {
        co_await std::move(task);
    } catch (const PageGone &) {
        co_return true;
    }
    co_return false;
}

// Waits for `stopped` (a stoppedWithPage task) in the given order: with deletedFirst, the pages closed
// so far are deleted first; with answeredFirst, none is deleted while it waits. Throws TaskTimeout.
inline bool awaitLeft(QCoro::Task<bool> stopped, LeftPage order, int timeoutMs = kWaitMs)
{
    if (order == LeftPage::deletedFirst) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return await(std::move(stopped), timeoutMs);
    }
    auto outcome = std::make_shared<detail::Outcome<bool>>();
    detail::capture(std::move(stopped), outcome);
    if (!spinKeepingClosedPages([&] { return outcome->done; }, timeoutMs))
        throw TaskTimeout("the page's task did not end in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return *outcome->value;
}

} // namespace testing_support
