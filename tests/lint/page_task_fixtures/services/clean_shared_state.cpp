// Clean: what a page awaits takes the client, values and state shared through a shared_ptr; an object
// the page owns reads itself before its first co_await only; an object no page holds keeps its state.
#include "services/platform_catalog_admin.h"

class ProductFormScreen : public QWidget
{
    std::shared_ptr<ProductDraft> m_draft;
    RateBook m_rates;
    SyncService *m_sync = nullptr;
};

class ProductDraft
{
public:
    std::optional<QString> id;
};

QCoro::Task<bool> saveProduct(ApiClient &api, std::shared_ptr<ProductDraft> draft, QJsonObject body)
{
    auto create = api.platformAdminCreateProduct(body);
    const QJsonObject made = co_await std::move(create);
    draft->id = made.value(QStringLiteral("id")).toString();
    co_return true;
}

class RateBook
{
public:
    QCoro::Task<double> latest(ApiClient &api) const
    {
        auto reading = api.rates(m_currency);
        const QJsonObject rates = co_await std::move(reading);
        co_return rates.value(QStringLiteral("rate")).toDouble();
    }

private:
    QString m_currency;
};

class SyncService : public QObject
{
public:
    QCoro::Task<> run()
    {
        co_await m_api->ping();
        m_running = false;
        auto next = [this]() -> QCoro::Task<> { co_await m_api->ping(); };
        co_await next();
    }

private:
    ApiClient *m_api = nullptr;
    bool m_running = false;
};
