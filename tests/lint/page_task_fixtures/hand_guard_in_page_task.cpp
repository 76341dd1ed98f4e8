// A PageTask that still guards its page by hand, and a free coroutine that checks its page.
#include "screens/catalog/brands_screen.h"

PageTask<> BrandsScreen::remove(QString id)
{
    QPointer<BrandsScreen> self(this); // expect: guards its page by hand with a QPointer
    auto removing = m_state.api().deleteBrand(id);
    co_await std::move(removing);
    if (!self) // expect: checks by hand that its page still stands after a co_await
        co_return;
    reload();
}

QCoro::Task<> refreshBrands(BrandsScreen *page, ApiClient *api)
{
    auto reading = api->brands();
    const QList<QJsonObject> brands = co_await std::move(reading);
    if (!page) // expect: checks by hand that its page still stands after a co_await
        co_return;
    page->show(brands);
}
