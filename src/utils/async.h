#pragma once

// Two traps of GCC 12's coroutines, seen on this code:
// - a temporary argument inside a co_await expression may be destroyed twice
//   (`co_await f([x]{...})`, `co_await f(QByteArray("..."))`): create the task first and await it,
//       auto task = f(args...);
//       co_await std::move(task);
// - a coroutine's reference parameters dangle once the caller's full expression ends: coroutines take
//   their parameters by value.
//
// Small pieces that make QCoro 0.8 safe to use everywhere:
// - spawn(): the one way to start a task nobody awaits (QCoro drops such a task's exception silently);
// - SharedFuture/Completer: a result that any number of coroutines can await and that is resolved
//   exactly once (awaiting a signal of a widget that dies never resumes under QCoro 0.8).

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "utils/work_owner.h"

// Writes the failure of background work to the debug log and carries on.
void logBackgroundFailure(const QString &what, std::exception_ptr error);

namespace detail {
template<typename T> QCoro::Task<> runLogged(QCoro::Task<T> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logBackgroundFailure(what, std::current_exception());
    }
}
} // namespace detail

// Starts `task` without awaiting it; an exception it throws is logged under `what`.
template<typename T> void spawn(QCoro::Task<T> task, const QString &what)
{
    detail::runLogged(std::move(task), what);
}

namespace detail {
struct FutureStateBase {
    struct Waiter {
        std::coroutine_handle<> handle;
        // Whose work awaits: it goes on as theirs.
        QPointer<QObject> owner;
    };
    std::exception_ptr error;
    bool done = false;
    std::vector<Waiter> waiters;

    void resumeWaiters()
    {
        auto pending = std::move(waiters);
        waiters.clear();
        for (Waiter &waiter : pending) {
            // Resume from the event loop, never from inside the call that resolved the result:
            // the resolver (a pop, a close, a reply) finishes its own work first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [handle = waiter.handle, owner = std::move(waiter.owner)] {
                    const work_owner::Scope as(owner.data());
                    handle.resume();
                },
                Qt::QueuedConnection);
        }
    }
};
template<typename T> struct FutureState : FutureStateBase {
    std::optional<T> value;
};
template<> struct FutureState<void> : FutureStateBase { };
} // namespace detail

// A result that may be awaited by many coroutines, any number of times.
template<typename T> class SharedFuture
{
public:
    SharedFuture() = default;
    explicit SharedFuture(std::shared_ptr<detail::FutureState<T>> state) : m_state(std::move(state)) { }

    bool isValid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->done; }

    struct Awaiter {
        std::shared_ptr<detail::FutureState<T>> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            state->waiters.push_back({ handle, work_owner::current() });
        }
        T await_resume()
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter { m_state }; }

private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

// The resolving side of a SharedFuture. Only the first completion counts.
template<typename T> class Completer
{
public:
    Completer() : m_state(std::make_shared<detail::FutureState<T>>()) { }

    SharedFuture<T> future() const { return SharedFuture<T>(m_state); }
    bool isCompleted() const { return m_state->done; }

    template<typename U = T>
    requires(!std::is_void_v<U>) bool complete(U value)
    {
        if (m_state->done)
            return false;
        m_state->value = std::move(value);
        m_state->done = true;
        m_state->resumeWaiters();
        return true;
    }

    template<typename U = T>
    requires std::is_void_v<U>
    bool complete()
    {
        if (m_state->done)
            return false;
        m_state->done = true;
        m_state->resumeWaiters();
        return true;
    }

    bool completeWithError(std::exception_ptr error)
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        m_state->done = true;
        m_state->resumeWaiters();
        return true;
    }

private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

namespace detail {
template<typename T> QCoro::Task<> settle(QCoro::Task<T> task, Completer<T> completer)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            completer.complete();
        } else {
            completer.complete(co_await std::move(task));
        }
    } catch (...) {
        completer.completeWithError(std::current_exception());
    }
}
} // namespace detail

// Runs `task` and hands out its result to every awaiter of the returned future.
template<typename T> SharedFuture<T> share(QCoro::Task<T> task)
{
    Completer<T> completer;
    auto future = completer.future();
    detail::settle(std::move(task), std::move(completer));
    return future;
}

// Waits `ms` milliseconds on a precise timer (a default QTimer may fire up to 5 % early).
QCoro::Task<> sleepPrecisely(int ms);
