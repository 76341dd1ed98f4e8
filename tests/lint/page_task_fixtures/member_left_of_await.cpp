// A PageTask that uses a member in the statement of its co_await.
#include "screens/customers/customer_screen.h"

PageTask<> CustomerScreen::load()
{
    auto reading = m_state.api().customer(m_id);
    m_customer = co_await std::move(reading); // expect: uses m_customer in the statement of a co_await
    auto debts = m_state.api().customerDebts(m_id);
    m_debts->setRows(co_await std::move(debts)); // expect: uses m_debts in the statement of a co_await
    auto orders = m_state.api().customerOrders(m_id);
    showOrders(co_await std::move(orders), m_state.companyId()); // expect: uses m_state in the statement
    m_title->setText(m_customer.value(QLatin1String("name")).toString());
}
