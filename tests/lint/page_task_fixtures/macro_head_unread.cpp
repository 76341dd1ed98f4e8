// A coroutine whose whole head a macro of another file carries: its body stands outside any function
// this check can read.
#include "screens/orders/order_screen.h"

ORDER_SHARE_HEAD
{
    co_await m_share->send(); // expect: a co_await outside any function this check can read
    m_status->setText(QString());
}
