#pragma once

// PageTask<T>: the coroutine of a page, whose work stops with the page.
//
// A member coroutine of a widget declared as PageTask<T> is checked at every co_await in its body: when
// the awaited work completes and the page or overlay that holds the widget has gone (closed, replaced,
// signed out, destroyed), the body is not resumed. It ends there: its locals are destroyed and no other
// line of it runs. The code after a co_await may therefore read the page and its members as it likes;
// no QPointer is needed in the body.
//
// Whatever awaits a PageTask whose page went learns it through PageGone; spawn() drops that quietly, and
// a PageTask of the same page awaiting another never sees it, as it stops with the same page.
//
// Work that must finish whatever becomes of the page (a record created, then the pictures that complete
// it) is not split across several co_awaits of the page: it is one call of the area's service, which
// goes on to its end; the page awaits that call and, if it still stands, says how it went.
//
// Nothing of a page is handed to the work it awaits: that work goes on when the page has gone, so a
// service a page awaits takes values, the client, and state it shares through a shared_ptr (the ad
// form's ad_form::Draft, the shared-product form's ProductDraft), never the page, a page member, or
// `this` of an object the page owns (a coroutine of a page's member object writes into the freed page
// when its answer comes after the page). tests/lint/page_task_lint.py holds this rule beside the first.
//
// A local whose destructor reaches into the page (a signal blocker on one of its fields) is not safe in
// a PageTask: it is destroyed when the body stops, after the page may have been freed.

#include "utils/async.h"
#include "utils/work_owner.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cassert>
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Whether `widget` lives and the page or overlay of its window that holds it is still open. A widget in
// no window's navigator (not shown yet, or shown on its own) stands, and so does a window's navigator
// itself: work of the window's, such as a message after the page that started it has gone, takes the
// navigator as its page.
bool routeStands(const QWidget *widget);

// The page whose work `widget`'s coroutines do (see work_owner): the route of its window's navigator
// that holds it (a page, a dialog or a sheet); for a widget in no navigator's route, its window when
// that window has no navigator (a page shown on its own), and none for the window's own widgets around
// its navigator (its prompts and chrome), whose work is of no page.
QObject *pageOwning(const QWidget *widget);

// What awaiting a PageTask throws when its page went before it ended.
class PageGone : public std::exception
{
public:
    const char *what() const noexcept override { return "the page has gone"; }
};

template<typename T = void> class PageTask;

namespace detail {

template<typename A> auto awaiterOf(A &&awaitable)
{
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); })
        return std::forward<A>(awaitable).operator co_await();
    else
        return std::forward<A>(awaitable);
}
// What `co_await` on an A gives.
template<typename A> using AwaitedOf = std::remove_cvref_t<decltype(awaiterOf(std::declval<A>()).await_resume())>;

class PagePromiseBase;

// Where the relay leaves what the awaited work gave, shared by the relay and the awaiter.
struct AwaitSlotBase {
    std::exception_ptr error;
    PagePromiseBase *promise = nullptr;
    std::coroutine_handle<> waiter;
    // The awaiter has returned the page's coroutine to its caller, so the relay may resume it.
    bool suspended = false;
    bool finished = false;
};
template<typename R> struct AwaitSlot : AwaitSlotBase {
    std::optional<R> value;
};
template<> struct AwaitSlot<void> : AwaitSlotBase { };

class PagePromiseBase
{
public:
    explicit PagePromiseBase(const QWidget *page) : m_page(const_cast<QWidget *>(page)) { }
    // A member coroutine: the page is the widget it belongs to.
    // (GCC 12 deduces Self as a reference here.)
    template<typename Self, typename... Args>
    requires std::derived_from<std::remove_cvref_t<Self>, QWidget>
    explicit PagePromiseBase(Self &self, Args &&...) : PagePromiseBase(&self) { }
    // A free coroutine: the page is its first argument.
    template<typename Widget, typename... Args>
    requires std::derived_from<std::remove_cvref_t<Widget>, QWidget>
    explicit PagePromiseBase(Widget *page, Args &&...) : PagePromiseBase(static_cast<const QWidget *>(page)) { }

    // The body runs at once, as its page's work.
    auto initial_suspend() noexcept
    {
        struct Start {
            PagePromiseBase *promise;
            bool await_ready() const noexcept { return true; }
            void await_suspend(std::coroutine_handle<>) const noexcept { }
            void await_resume() const noexcept { promise->beginRun(); }
        };
        return Start { this };
    }
    auto final_suspend() noexcept
    {
        struct Final {
            PagePromiseBase *promise;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> self) noexcept
            {
                promise->endRun();
                promise->end(self);
            }
            void await_resume() const noexcept { }
        };
        return Final { this };
    }

    template<typename A> auto await_transform(A &&awaitable);

    bool stands() const { return m_page && routeStands(m_page); }

    // Called when an awaited piece of work completed: the body goes on while its page stands, else
    // it stops there.
    void resumeOrStop(std::coroutine_handle<> self)
    {
        if (stands())
            self.resume();
        else
            stop(self);
    }
    void stop(std::coroutine_handle<> self)
    {
        m_gone = true;
        end(self);
    }

    // The frame has two holders, the PageTask object and the running body; the last to let go frees it.
    void release(std::coroutine_handle<> self)
    {
        if (--m_holders == 0)
            self.destroy();
    }

    // The body runs (from its start, or on from a wait) and stands its page as the owner of the work it
    // does and begins (work_owner), until it waits again or ends.
    void beginRun()
    {
        if (m_running)
            return;
        m_running = true;
        m_ownerBefore = work_owner::stand(m_page ? pageOwning(m_page) : nullptr);
    }
    // The body waits or has ended: the owner of the code that ran it stands again.
    void endRun()
    {
        if (!m_running)
            return;
        m_running = false;
        work_owner::stand(std::exchange(m_ownerBefore, nullptr).data());
    }

    bool ended() const { return m_ended; }
    bool gone() const { return m_gone; }
    void setContinuation(std::coroutine_handle<> waiter)
    {
        assert(!m_continuation);
        m_continuation = waiter;
    }

private:
    void end(std::coroutine_handle<> self)
    {
        m_ended = true;
        if (auto next = std::exchange(m_continuation, {}))
            next.resume();
        release(self);
    }

    QPointer<QWidget> m_page;
    // While the body runs: the owner of the code that ran it, standing again when it waits.
    QPointer<QObject> m_ownerBefore;
    bool m_running = false;
    std::coroutine_handle<> m_continuation;
    int m_holders = 2;
    bool m_ended = false;
    bool m_gone = false;
};

// Awaits `awaitable` away from the page's frame and leaves its result in `slot`; then resumes the page's
// coroutine, or stops it when its page went meanwhile, unless the work was done before the coroutine
// was suspended (its awaiter then decides).
template<typename A, typename R> QCoro::Task<> relay(A awaitable, std::shared_ptr<AwaitSlot<R>> slot)
{
    try {
        if constexpr (std::is_void_v<R>)
            co_await std::move(awaitable);
        else
            slot->value.emplace(co_await std::move(awaitable));
    } catch (...) {
        slot->error = std::current_exception();
    }
    slot->finished = true;
    if (slot->suspended)
        slot->promise->resumeOrStop(slot->waiter);
}

template<typename A> class PageAwait
{
public:
    using R = AwaitedOf<A &&>;

    PageAwait(A awaitable, PagePromiseBase *promise) : m_awaitable(std::move(awaitable)) { m_slot->promise = promise; }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiter)
    {
        const std::shared_ptr<AwaitSlot<R>> slot = m_slot;
        slot->waiter = waiter;
        relay<A, R>(std::move(m_awaitable), slot);
        if (!slot->finished) {
            slot->suspended = true;
            slot->promise->endRun();
            return true;
        }
        // Done at once: the body goes on without a pause while its page stands. Otherwise it stops
        // on the next turn of the event loop, not from inside this call.
        if (slot->promise->stands())
            return false;
        slot->promise->endRun();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [slot] { slot->promise->stop(slot->waiter); }, Qt::QueuedConnection);
        return true;
    }
    R await_resume()
    {
        m_slot->promise->beginRun();
        if (m_slot->error)
            std::rethrow_exception(m_slot->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_slot->value);
    }

private:
    A m_awaitable;
    std::shared_ptr<AwaitSlot<R>> m_slot = std::make_shared<AwaitSlot<R>>();
};

template<typename A> auto PagePromiseBase::await_transform(A &&awaitable)
{
    return PageAwait<std::remove_cvref_t<A>>(std::forward<A>(awaitable), this);
}

template<typename T> class PagePromise final : public PagePromiseBase
{
public:
    using PagePromiseBase::PagePromiseBase;

    PageTask<T> get_return_object() noexcept;
    void unhandled_exception() noexcept { m_result.template emplace<2>(std::current_exception()); }
    template<typename U> void return_value(U &&value) { m_result.template emplace<1>(std::forward<U>(value)); }

    T result()
    {
        if (gone())
            throw PageGone();
        if (m_result.index() == 2)
            std::rethrow_exception(std::get<2>(m_result));
        return std::move(std::get<1>(m_result));
    }

private:
    std::variant<std::monostate, T, std::exception_ptr> m_result;
};

template<> class PagePromise<void> final : public PagePromiseBase
{
public:
    using PagePromiseBase::PagePromiseBase;

    PageTask<void> get_return_object() noexcept;
    void unhandled_exception() noexcept { m_error = std::current_exception(); }
    void return_void() noexcept { }

    void result()
    {
        if (gone())
            throw PageGone();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::exception_ptr m_error;
};

} // namespace detail

// A PageTask that is started and dropped unawaited is a mistake: nothing would report its exception.
// Start it through spawn() or await it.
template<typename T> class [[nodiscard]] PageTask
{
public:
    using promise_type = detail::PagePromise<T>;
    using value_type = T;

    explicit PageTask(std::coroutine_handle<promise_type> handle) : m_handle(handle) { }
    PageTask(PageTask &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) { }
    PageTask &operator=(PageTask &&other) noexcept
    {
        if (this != &other) {
            drop();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    PageTask(const PageTask &) = delete;
    PageTask &operator=(const PageTask &) = delete;
    // The work goes on without its task object, as a QCoro task's does.
    ~PageTask() { drop(); }

    bool isReady() const { return !m_handle || m_handle.promise().ended(); }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::coroutine_handle<promise_type> handle;
            bool await_ready() const noexcept { return handle.promise().ended(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { handle.promise().setContinuation(waiter); }
            T await_resume() { return handle.promise().result(); }
        };
        assert(m_handle);
        return Awaiter { m_handle };
    }

private:
    void drop()
    {
        if (!m_handle)
            return;
        const auto handle = std::exchange(m_handle, {});
        handle.promise().release(handle);
    }

    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
template<typename T> PageTask<T> PagePromise<T>::get_return_object() noexcept
{
    return PageTask<T>(std::coroutine_handle<PagePromise<T>>::from_promise(*this));
}
inline PageTask<void> PagePromise<void>::get_return_object() noexcept
{
    return PageTask<void>(std::coroutine_handle<PagePromise<void>>::from_promise(*this));
}

template<typename T> QCoro::Task<> quietWhenPageGone(PageTask<T> task)
{
    try {
        co_await std::move(task);
    } catch (const PageGone &) {
        // The page's work stopped with the page: nothing to report.
    }
}
} // namespace detail

// Starts a page's coroutine without awaiting it; an exception it throws is logged under `what`, and
// its stop with its page is not.
template<typename T> void spawn(PageTask<T> task, const QString &what)
{
    spawn(detail::quietWhenPageGone(std::move(task)), what);
}
