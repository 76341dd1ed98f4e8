#pragma once

// The expiry state: the summary of expiring stock the dashboard and the expiry screens show, read
// from the local cache, and the day's notice of it.

#include "services/expiry_types.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

class AppDatabase;
class Clock;
class SyncService;

class ExpiryState : public QObject
{
    Q_OBJECT

public:
    ExpiryState(AppDatabase &db, SyncService &sync, const Clock &clock, QObject *parent = nullptr);

    const ExpirySummary &expirySummary() const { return m_expirySummary; }

    // After a sync: the company's settings fetched when due (a failure is logged), the summary
    // recomputed without telling `changed` (the run tells it), and the day's notice shown once.
    QCoro::Task<> refresh();
    // Recomputes the summary from the local cache, first fetching the company's settings when asked
    // (a failure of that fetch is ignored). A failure of the summary is thrown.
    QCoro::Task<> recompute(bool refreshConfig = false);

signals:
    void changed();

private:
    // Recomputes the summary from the local cache; false when the state went meanwhile.
    QCoro::Task<bool> summarize();
    // The expiry settings fetched first when `forceConfig` is given (forced or not; a failure keeps
    // the ones held), then the summary; false when it was not made or this state went meanwhile.
    QCoro::Task<bool> refreshAndSummarize(std::optional<bool> forceConfig);
    QCoro::Task<> maybeNotify();

    AppDatabase &m_db;
    SyncService &m_sync;
    const Clock &m_clock;
    ExpirySummary m_expirySummary;
};
