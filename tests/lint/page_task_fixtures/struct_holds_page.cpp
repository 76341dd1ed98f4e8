// The page reached through what holds it: a struct handed to a coroutine, and an object of no page's
// holding that keeps the page it was made for. Used after a co_await, the page may have gone.
#include "screens/exchange_rate/rates_screen.h"

class RatesScreen : public QWidget
{
public:
    void start(ApiClient &api);
    void showRate(double rate);
};

struct RateRequest {
    RatesScreen *page = nullptr;
    QString currency;
};

QCoro::Task<> applyRate(RateRequest request, ApiClient &api)
{
    const double rate = co_await api.rate(request.currency);
    request.page->showRate(rate); // expect: takes request, which holds the page (page)
}

QCoro::Task<> applyRateTo(const RateRequest &request, ApiClient &api)
{
    const double rate = co_await api.rate(request.currency);
    if (request.page) // expect: takes request, which holds the page (page)
        request.page->showRate(rate);
}

// Made by the page and left to itself: no page holds it, and nothing stops it when its page goes.
class RateWatcher
{
public:
    QCoro::Task<> watch(ApiClient &api)
    {
        const double rate = co_await api.rate(m_currency);
        m_page->showRate(rate); // expect: holds the page (m_page)
    }

private:
    RatesScreen *m_page = nullptr;
    QString m_currency;
};

// Clean: only what is no page is used after the await.
QCoro::Task<QString> currencyOf(RateRequest request, ApiClient &api)
{
    const double rate = co_await api.rate(request.currency);
    co_return request.currency + QString::number(rate);
}

void RatesScreen::start(ApiClient &api)
{
    RateRequest request { this, QStringLiteral("USD") };
    spawn(
        [request, &api]() -> QCoro::Task<> {
            const double rate = co_await api.rate(request.currency);
            request.page->showRate(rate); // expect: a coroutine lambda captures request, which holds the page (page)
        }(),
        QString());
    // Clean: a copy of what is no page.
    spawn([currency = request.currency, &api]() -> QCoro::Task<> { co_await api.rate(currency); }(), QString());
}
