#pragma once

// Requests sent together and awaited one after the other. A task starts at once, so every request is
// on its way as soon as its task exists: create them all, in the order they should go out, then
// await them here.

#include <QCoroTask>

#include <exception>
#include <tuple>
#include <utility>

// Each task's result, in the order given. Every task is awaited even after an earlier one has failed,
// so no reply is left behind unread; then the first failure in that order is thrown.
template<typename T, typename... Rest>
QCoro::Task<std::tuple<T, Rest...>> awaitAllReplies(QCoro::Task<T> first, QCoro::Task<Rest>... rest)
{
    std::exception_ptr error;
    std::tuple<T> head;
    try {
        std::get<0>(head) = co_await std::move(first);
    } catch (...) {
        error = std::current_exception();
    }
    std::tuple<Rest...> tail;
    if constexpr (sizeof...(Rest) > 0) {
        auto others = awaitAllReplies(std::move(rest)...);
        try {
            tail = co_await std::move(others);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return std::tuple_cat(std::move(head), std::move(tail));
}
