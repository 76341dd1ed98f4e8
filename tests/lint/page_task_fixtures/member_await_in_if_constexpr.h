#pragma once

// A member coroutine whose co_await sits in an `if constexpr`, beside a type's own `operator co_await`.
#include "utils/async.h"

#include <QWidget>

template<typename T> class ChoiceSheet : public QWidget
{
public:
    auto operator co_await() const noexcept { return m_answer.operator co_await(); }

    QCoro::Task<> choose() // expect: ChoiceSheet::choose returns a QCoro::Task and runs on after a co_await
    {
        if constexpr (std::is_void_v<T>) {
            auto waiting = m_answer.wait();
            co_await std::move(waiting);
        }
        close();
    }

private:
    SharedFuture<T> m_answer;
};
