/*
 * Reads the expiring-stock summary through ExpiryService and keeps the latest one in a member,
 * from which the notice is then built. A run may first ask the sync service for fresh settings,
 * then summarizes, and goes on only if the object still exists. The after-sync path ends in the
 * notice, the on-demand path in the changed signal.
 */
#include "state/expiry_state.h"

#include "data/api_exception.h"
#include "data/database.h"
#include "data/sync_service.h"
#include "format.h"
#include "services/expiry_service.h"
#include "services/notification_service.h"
#include "state/session_keys.h"
#include "utils/clock.h"

#include <QLoggingCategory>
#include <QPointer>

ExpiryState::ExpiryState(AppDatabase &db, SyncService &sync, const Clock &clock, QObject *parent)
    : QObject(parent), m_db(db), m_sync(sync), m_clock(clock)
{ }

QCoro::Task<> ExpiryState::refresh()
{
    auto summarizing = refreshAndSummarize(false);
    if (!co_await std::move(summarizing))
        co_return;
    auto notice = maybeNotify();
    co_await std::move(notice);
}

QCoro::Task<bool> ExpiryState::refreshAndSummarize(std::optional<bool> forceConfig)
{
    QPointer<ExpiryState> self(this);
    // Tests that a value is present, not that it is true: refresh() passes false and still asks
    // for settings, while recompute(false) passes none and skips them.
    if (forceConfig) {
        try {
            auto refresh = m_sync.refreshExpiryConfig(*forceConfig);
            co_await std::move(refresh);
        } catch (const std::exception &e) {
            qCDebug(lcState).noquote() << "expiry settings not refreshed:" << errorText(e);
        }
        // The object may have been destroyed during the await; false stops the callers before they
        // touch a member.
        if (!self)
            co_return false;
    }
    auto summarizing = summarize();
    co_return co_await std::move(summarizing);
}

QCoro::Task<> ExpiryState::maybeNotify()
{
    if (!m_expirySummary.enabled || (m_expirySummary.expiringCount == 0 && m_expirySummary.expiredCount == 0))
        co_return;
    // Copied before the first await, since another run may replace the summary while the stored
    // day is being read.
    const int expiring = m_expirySummary.expiringCount;
    const int expired = m_expirySummary.expiredCount;
    const QString today = isoDay(m_clock.now().date());
    // Kept with the cache's meta values, so a cleared catalog (another company) forgets it.
    auto read = m_db.getMeta(QStringLiteral("expiry_notified_on"));
    const std::optional<QString> notifiedOn = co_await std::move(read);
    if (notifiedOn == today)
        co_return;
    auto show = NotificationService::instance().showExpirySummary(expiring, expired);
    co_await std::move(show);
    // Stored only after the notice call has finished, so one that throws leaves the day open for
    // the next refresh.
    auto store = m_db.setMeta(QStringLiteral("expiry_notified_on"), today);
    co_await std::move(store);
}

QCoro::Task<> ExpiryState::recompute(bool refreshConfig)
{
    auto summarizing = refreshAndSummarize(refreshConfig ? std::optional<bool>(true) : std::nullopt);
    if (!co_await std::move(summarizing))
        co_return;
    emit changed();
}

QCoro::Task<bool> ExpiryState::summarize()
{
    QPointer<ExpiryState> self(this);
    auto summarizing = ExpiryService::summarize(m_db, m_clock);
    ExpirySummary summary = co_await std::move(summarizing);
    if (!self)
        co_return false;
    m_expirySummary = std::move(summary);
    co_return true;
}
