// Member coroutines whose heads a macro carries: one defined here, expanded and checked as written out,
// and one from elsewhere, whose head this check cannot read.
#include "screens/orders/order_screen.h"

#define ORDER_COROUTINE(name) QCoro::Task<> OrderScreen::name()
#define RELOAD_HEAD QCoro::Task<> OrderScreen::reloadLater()

ORDER_COROUTINE(cancel) // expect: OrderScreen::cancel returns a QCoro::Task and runs on after a co_await
{
    auto cancelling = m_state.api().cancelOrder(m_orderId, QString());
    co_await std::move(cancelling);
    reload();
}

RELOAD_HEAD // expect: OrderScreen::reloadLater returns a QCoro::Task and runs on after a co_await
{
    co_await m_state.waitForSync();
    reload();
}

PAGE_COROUTINE(OrderScreen, print) // expect: has a co_await but no return type this check can read
{
    co_await m_printer->print();
    m_status->setText(QString());
}
