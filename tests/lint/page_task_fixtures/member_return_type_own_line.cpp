// A member coroutine whose return type stands on its own line (clang-format would join it: fenced off).
#include "screens/pos/till_screen.h"

// clang-format off
QCoro::Task<std::optional<QJsonObject>>
TillScreen::pickCustomer(QString search) // expect: TillScreen::pickCustomer returns a QCoro::Task and runs on
// clang-format on
{
    auto picking = pickCustomerFor(this, search);
    const std::optional<QJsonObject> customer = co_await std::move(picking);
    if (customer)
        m_customerLabel->setText(customer->value(QLatin1String("name")).toString());
    co_return customer;
}
