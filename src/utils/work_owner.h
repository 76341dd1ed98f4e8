#pragma once

// Whose work is running: the page of the window (a page, a dialog or a sheet: the route that holds
// it) whose own coroutine began it, or none.
//
// A page's coroutine stands as the owner while its body runs (PageTask). The program's own waits (a
// database job, a network reply, a shared result, a pause) note the owner as they begin and stand it
// again while the code after them runs, so what goes on after a wait, however deep in the services a
// page awaits, is still that page's work; and what another owner began is never taken for it. A write
// records the owner it began under (ApiClient), and a page hears of a write as news only when another
// owner made it: nothing is guessed later from what shows on screen.
//
// Work of no page runs under none: the window's own prompts and chrome, the outbox's push, the later
// steps of an intent the user confirmed. Such work that a page's coroutine starts marks it where it
// begins (OfNoPage).

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>

namespace work_owner {

// The owner of the work running now, or none.
QObject *current();

// Stands `owner` as the owner of the work run from now on; gives the owner before. For a run that
// begins in one call and ends in another (a coroutine's body between its waits); Scope otherwise.
QPointer<QObject> stand(QObject *owner);

// Stands `owner` as the owner of the work run while it lives; the owner before comes back after.
class Scope
{
public:
    explicit Scope(QObject *owner);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    QPointer<QObject> m_before;
};

// What is begun while it lives is of no page.
class OfNoPage : public Scope
{
public:
    OfNoPage() : Scope(nullptr) { }
};

// Begins what `begin` begins (a task, which runs up to its first wait as it is made) as work of no page,
// and gives what it gives.
template<typename Begin> auto ofNoPage(Begin &&begin)
{
    const OfNoPage none;
    return std::forward<Begin>(begin)();
}

namespace detail {
// A coroutine that, resumed, resumes `target` under `owner` and then frees itself.
struct Bounce {
    struct promise_type {
        Bounce get_return_object() noexcept
        {
            return Bounce { std::coroutine_handle<promise_type>::from_promise(*this) };
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept { }
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};
Bounce bounce(QPointer<QObject> owner, std::coroutine_handle<> target);
} // namespace detail

// An awaiter of another library's (Qt's network reply, a QFuture) that resumes its coroutine under the
// owner that stood when it was awaited.
template<typename Awaiter> class Carried
{
public:
    explicit Carried(Awaiter awaiter) : m_awaiter(std::move(awaiter)) { }

    bool await_ready() { return m_awaiter.await_ready(); }
    bool await_suspend(std::coroutine_handle<> waiter)
    {
        const std::coroutine_handle<> resume = detail::bounce(current(), waiter).handle;
        using Answer = decltype(m_awaiter.await_suspend(resume));
        if constexpr (std::is_void_v<Answer>) {
            m_awaiter.await_suspend(resume);
            return true;
        } else {
            static_assert(std::is_same_v<Answer, bool>, "an awaiter that hands over a coroutine is not carried");
            if (m_awaiter.await_suspend(resume))
                return true;
            resume.destroy();
            return false;
        }
    }
    decltype(auto) await_resume() { return m_awaiter.await_resume(); }

private:
    Awaiter m_awaiter;
};

template<typename Awaiter> Carried<std::remove_cvref_t<Awaiter>> carried(Awaiter &&awaiter)
{
    return Carried<std::remove_cvref_t<Awaiter>>(std::forward<Awaiter>(awaiter));
}

} // namespace work_owner
