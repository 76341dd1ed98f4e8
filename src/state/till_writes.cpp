// The run time's part that follows the program's own writes with a delta sync.
#include "state/till_writes.h"

#include "data/api_client.h"
#include "state/sync_state.h"
#include "utils/async.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

namespace {

struct TillWrite {
    QByteArrayView verb;
    // Segments of the path; "*" stands for any one segment (an id).
    QStringView pattern;
};

// clang-format off
const TillWrite kTillWrites[] = {
    { "POST", u"/me/catalog/products" },
    { "PATCH", u"/me/catalog/products/*" },
    { "DELETE", u"/me/catalog/products/*" },
    { "POST", u"/me/catalog/products/*/images" },
    { "DELETE", u"/me/catalog/products/images/*" },
    { "POST", u"/me/catalog/products/*/variants" },
    { "PATCH", u"/me/catalog/products/variants/*" },
    { "DELETE", u"/me/catalog/products/variants/*" },
    { "POST", u"/me/catalog/categories" },
    { "PATCH", u"/me/catalog/categories/*" },
    { "DELETE", u"/me/catalog/categories/*" },
    { "POST", u"/me/catalog/categories/*/image" },
    { "PUT", u"/me/catalog/drug-info/*" },
    { "POST", u"/me/catalog/platform/products/*/adopt" },
    { "POST", u"/me/inventory/stock/movements" },
    { "POST", u"/me/inventory/stock/adjust" },
    { "POST", u"/me/inventory/batches/receive" },
    { "POST", u"/me/procurement/purchase-orders/*/receive" },
    { "POST", u"/me/platform-store/orders/*/confirm-receipt" },
    { "POST", u"/me/exchange-rate" },
    { "POST", u"/me/exchange-rate/*/approve" },
    { "PATCH", u"/me/company/currency-settings" },
    { "POST", u"/me/sales/orders" },
    { "POST", u"/me/sales/orders/*/cancel" },
};
// clang-format on

bool matches(QStringView pattern, QStringView path)
{
    const QList<QStringView> want = pattern.split(u'/');
    const QList<QStringView> got = path.split(u'/');
    if (want.size() != got.size())
        return false;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] == u"*" ? got[i].isEmpty() : want[i] != got[i])
            return false;
    }
    return true;
}

} // namespace

bool changesWhatTheTillSells(QByteArrayView verb, QStringView path)
{
    for (const TillWrite &write : kTillWrites) {
        if (write.verb == verb && matches(write.pattern, path))
            return true;
    }
    return false;
}

void SyncState::followTillWrites()
{
    m_api.onWriteAccepted = [this](const QByteArray &verb, const QString &path) {
        if (!changesWhatTheTillSells(verb, path))
            return;
        // From the event loop: the writer first finishes its own step (a sale or a movement sent live
        // marks its outbox row synced), so the sync's push does not send that row a second time.
        QMetaObject::invokeMethod(
            this, [this] { spawn(syncAfterWrite(), QStringLiteral("sync after a write")); }, Qt::QueuedConnection);
    };
}

QCoro::Task<> SyncState::syncAfterWrite()
{
    if (!isAuthenticated())
        co_return;
    // A run already promised to start after the one going now covers this write as well.
    if (m_writeFollowWaiting)
        co_return;
    QPointer<SyncState> self(this);
    if (m_syncing) {
        // The run going now may have pulled before this write: one more run after it.
        m_writeFollowWaiting = true;
        auto running = runSync(true);
        co_await std::move(running);
        if (!self)
            co_return;
        m_writeFollowWaiting = false;
    }
    // Starts a run, or joins one started since the write, which covers it too.
    auto run = runSync(true);
    co_await std::move(run);
}
