// The expiry state: the summary of expiring stock the dashboard and the expiry screens show.
#include "state/app_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "data/sync_service.h"
#include "format.h"
#include "services/expiry_service.h"
#include "services/notification_service.h"
#include "state/app_lifecycle.h"
#include "state/connectivity_monitor.h"
#include "state/session_keys.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QLoggingCategory>
#include <QSettings>

QCoro::Task<> AppState::refreshExpiryState()
{
    QPointer<AppState> self(this);
    try {
        auto refresh = m_sync->refreshExpiryConfig(false);
        co_await std::move(refresh);
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "expiry settings not refreshed:" << errorText(e);
    }
    if (!self)
        co_return;
    auto summarize = summarizeExpiry();
    if (!co_await std::move(summarize))
        co_return;
    auto notice = maybeNotifyExpiry();
    co_await std::move(notice);
}

QCoro::Task<> AppState::maybeNotifyExpiry()
{
    if (!m_expirySummary.enabled || (m_expirySummary.expiringCount == 0 && m_expirySummary.expiredCount == 0))
        co_return;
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
    auto store = m_db.setMeta(QStringLiteral("expiry_notified_on"), today);
    co_await std::move(store);
}

QCoro::Task<> AppState::recomputeExpiry(bool refreshConfig)
{
    QPointer<AppState> self(this);
    if (refreshConfig) {
        try {
            auto refresh = m_sync->refreshExpiryConfig(true);
            co_await std::move(refresh);
        } catch (const std::exception &e) {
            qCDebug(lcState).noquote() << "expiry settings not refreshed:" << errorText(e);
        }
        if (!self)
            co_return;
    }
    auto summarize = summarizeExpiry();
    if (!co_await std::move(summarize))
        co_return;
    notifyListeners();
}

QCoro::Task<bool> AppState::summarizeExpiry()
{
    QPointer<AppState> self(this);
    auto summarize = ExpiryService::summarize(m_db, m_clock);
    ExpirySummary summary = co_await std::move(summarize);
    if (!self)
        co_return false;
    m_expirySummary = std::move(summary);
    co_return true;
}
