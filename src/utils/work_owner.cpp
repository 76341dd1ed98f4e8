#include "utils/work_owner.h"

namespace work_owner {

namespace {
// The UI thread's; another thread runs no page's work.
thread_local QPointer<QObject> t_owner;
} // namespace

QObject *current()
{
    return t_owner.data();
}

QPointer<QObject> stand(QObject *owner)
{
    return std::exchange(t_owner, QPointer<QObject>(owner));
}

Scope::Scope(QObject *owner) : m_before(stand(owner))
{ }

Scope::~Scope()
{
    t_owner = m_before;
}

namespace detail {
Bounce bounce(QPointer<QObject> owner, std::coroutine_handle<> target)
{
    const Scope again(owner.data());
    target.resume();
    co_return;
}
} // namespace detail

} // namespace work_owner
