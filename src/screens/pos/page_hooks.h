#pragma once

// The scanner and the product picker await plain tasks from their hooks. A page hands them its own
// steps, which stop with the page: here a step becomes such a task, answering what the hook's caller
// takes for "nothing here" once the page has gone.

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>
#include <type_traits>
#include <utility>

// What `step` gives, or `gone` when there was no step or its page went before it ended.
template<typename T> QCoro::Task<T> stepOrGone(std::optional<PageTask<T>> step, T gone)
{
    if (!step)
        co_return gone;
    try {
        co_return co_await std::move(*step);
    } catch (const PageGone &) {
        co_return gone;
    }
}

// Runs `call` on the page while it lives (a hook may be called after the page that made it has gone).
template<typename Page, typename Call>
auto onPage(const QPointer<Page> &page, Call call, typename std::invoke_result_t<Call, Page *>::value_type gone)
{
    using T = typename std::invoke_result_t<Call, Page *>::value_type;
    std::optional<PageTask<T>> step;
    if (page)
        step.emplace(call(page.data()));
    return stepOrGone(std::move(step), std::move(gone));
}
