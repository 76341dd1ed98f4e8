// A coroutine lambda that takes the page as a parameter holds it after its co_await as a free
// coroutine taking it would. One that reads the page before its await only is clean.
#include "screens/accounting/taxes_screen.h"

class TaxesScreen : public QWidget
{
public:
    void start();
    void show(const QList<QJsonObject> &taxes);

private:
    AppState &m_state;
};

void TaxesScreen::start()
{
    auto fill = [](TaxesScreen *page, ApiClient &api) -> QCoro::Task<> {
        const QList<QJsonObject> taxes = co_await api.taxes();
        page->show(taxes); // expect: takes the page (page) by raw pointer or reference
    };
    spawn(fill(this, m_state.api()), QString());
    auto count = [](QLabel &label, ApiClient &api) -> QCoro::Task<int> {
        label.setText(QString());
        const QList<QJsonObject> taxes = co_await api.taxes();
        co_return int(taxes.size());
    };
    spawn(count(*new QLabel(this), m_state.api()), QString());
}
