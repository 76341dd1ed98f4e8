// Clean: coroutines that touch no widget.
#include "screens/procurement/supplier_totals.h"

namespace {

// The id is taken by value so the coroutine frame owns it across the await; the client is only
// referenced and must outlive the coroutine.
QCoro::Task<double> supplierDebt(ApiClient &api, QString supplierId)
{
    auto reading = api.supplierStatement(supplierId);
    const QJsonObject statement = co_await std::move(reading);
    double total = 0;
    // A missing array yields no rows and a non-numeric amount adds 0: amounts 10, "x" and 5 total
    // 15.
    for (const QJsonValue &line : statement.value(QLatin1String("lines")).toArray())
        total += line.toObject().value(QLatin1String("amount")).toDouble();
    co_return total;
}

} // namespace

// Not a widget: what it keeps outlives any page.
class SupplierTotals : public QObject
{
public:
    QCoro::Task<int> refresh();

private:
    ApiClient &m_api;
    int m_count = 0;
};

QCoro::Task<int> SupplierTotals::refresh()
{
    auto reading = m_api.suppliers();
    const QList<QJsonObject> suppliers = co_await std::move(reading);
    // Until the reply arrives, m_count keeps the previous count.
    m_count = int(suppliers.size());
    co_return m_count;
}
