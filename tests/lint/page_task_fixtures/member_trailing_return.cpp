// A member coroutine with a trailing return type.
#include "screens/orders/order_screen.h"

auto OrderScreen::cancel(QString reason) -> QCoro::Task<> // expect: OrderScreen::cancel returns a QCoro::Task
{
    auto cancelling = m_state.api().cancelOrder(m_orderId, reason);
    co_await std::move(cancelling);
    reload();
}
