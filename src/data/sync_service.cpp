#include "data/sync_service.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/database_files.h"
#include "data/database_sql.h"
#include "data/outbox.h"
#include "data/outbox_requests.h"
#include "data/sync_pull_reader.h"
#include "format.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcSync, "velmar.sync")

namespace {

const QList<DbTable> kPullTables = {
    DbTable::CachedProducts,
    DbTable::CachedVariants,
    DbTable::CachedCategories,
    DbTable::CachedWarehouses,
    DbTable::CachedStock,
    DbTable::CachedOrders,
    DbTable::CachedSerials,
    DbTable::SyncMeta,
};

// One answer of the batch push.
struct PushResult {
    QString clientRef;
    QString status;
    std::optional<QString> orderNumber;
    std::optional<QString> message;
};

std::optional<QString> looseText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

// The batch reply, checked whole before any row is marked: none when it is malformed. Answers
// without a client reference are dropped.
std::optional<QList<PushResult>> readPushResults(const QJsonObject &reply)
{
    QList<PushResult> results;
    const QJsonValue list = reply.value(QStringLiteral("results"));
    if (list.isUndefined() || list.isNull())
        return results;
    if (!list.isArray())
        return std::nullopt;
    for (const QJsonValue &element : list.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject answer = element.toObject();
        const QJsonValue ref = answer.value(QStringLiteral("clientRef"));
        if (ref.isUndefined() || ref.isNull())
            continue;
        const QJsonValue status = answer.value(QStringLiteral("status"));
        if (!ref.isString() || !status.isString())
            return std::nullopt;
        results.append(
            PushResult { ref.toString(), status.toString(), looseText(answer.value(QStringLiteral("orderNumber"))),
                looseText(answer.value(QStringLiteral("message"))) });
    }
    return results;
}

QString describe(std::exception_ptr error)
{
    // The row says what stopped it; the outbox itself says whether it went.
    const QString text = errorCause(error);
    return text.isEmpty() ? QStringLiteral("خطأ غير معروف") : text;
}

// A failure that uses up one of the row's attempts: the server refused the row, or the row cannot be
// sent at all (its payload unreadable, its kind unknown), or the server's reply could not be read.
// The network failing, or the server failing in itself (a 5xx, a 401, 408 or 429), says nothing
// against the row.
bool countsAgainstRow(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkException &) {
        return false;
    } catch (const ApiException &e) {
        return isRefusalStatus(e.statusCode);
    } catch (...) {
        return true;
    }
}

// A row whose send may have landed is unsure, never failed.
void countFailure(PushReport &report, std::exception_ptr failure)
{
    if (reloadAfter(failure))
        ++report.unsure;
    else
        ++report.failed;
}

qint64 roundedSetting(const QJsonValue &value, qint64 fallback)
{
    const std::optional<double> number = readNumber(value);
    if (!number || std::fabs(*number) > 1e9)
        return fallback;
    return qint64(std::round(*number));
}

} // namespace

// ---- live sends -----------------------------------------------------------------------------------

SyncService::LiveSend::LiveSend(LiveSend &&other) noexcept
    : m_registry(std::move(other.m_registry)), m_clientRef(std::move(other.m_clientRef))
{ }

SyncService::LiveSend &SyncService::LiveSend::operator=(LiveSend &&other) noexcept
{
    if (this != &other) {
        release();
        m_registry = std::move(other.m_registry);
        m_clientRef = std::move(other.m_clientRef);
    }
    return *this;
}

SyncService::LiveSend::~LiveSend()
{
    release();
}

void SyncService::LiveSend::release()
{
    if (!m_registry)
        return;
    auto found = m_registry->find(m_clientRef);
    if (found != m_registry->end() && --found.value() <= 0)
        m_registry->erase(found);
    m_registry.reset();
}

SyncService::LiveSend SyncService::beginLiveSend(const QString &clientRef)
{
    LiveSend guard;
    guard.m_registry = m_liveSends;
    guard.m_clientRef = clientRef;
    ++(*m_liveSends)[clientRef];
    return guard;
}

bool SyncService::isLiveSending(const QString &clientRef) const
{
    return m_liveSends->contains(clientRef);
}

// ---- construction and the session ------------------------------------------------------------------

SyncService::SyncService(ApiClient &api, AppDatabase &db, const Clock &clock)
    : m_api(api), m_db(db), m_clock(clock), m_liveSends(std::make_shared<QHash<QString, int>>())
{ }

SyncService::~SyncService() = default;

void SyncService::setSessionProbe(std::function<SyncSession()> probe)
{
    m_sessionProbe = std::move(probe);
}

void SyncService::setCatalogFollower(std::function<void(const PullTouched &)> follower)
{
    m_catalogFollower = std::move(follower);
}

void SyncService::setPullProgress(std::function<void(const PullProgress &)> report)
{
    m_pullProgress = std::move(report);
}

SyncSession SyncService::currentSession() const
{
    return m_sessionProbe ? m_sessionProbe() : SyncSession {};
}

bool SyncService::sessionChanged(const SyncSession &before) const
{
    if (!m_sessionProbe)
        return false;
    const SyncSession now = m_sessionProbe();
    return now.epoch != before.epoch || now.companyId != before.companyId;
}

// ---- pull -----------------------------------------------------------------------------------------

QCoro::Task<> SyncService::pullCatalog()
{
    // A run resumed after the service has gone (its state destroyed while it waited) ends there.
    const std::weak_ptr<bool> alive = m_alive;
    const SyncSession session = currentSession();
    // Taken before the first wait: the request goes after the meta values are read.
    const std::shared_ptr<ApiClient::SessionPin> pin = m_api.pinnedSession();
    auto readSchema = m_db.getMeta(QStringLiteral("pull_schema"));
    const std::optional<QString> schema = co_await std::move(readSchema);
    if (alive.expired())
        co_return;
    const bool fullPull = schema != QLatin1String(kPullSchema);
    std::optional<QString> since;
    if (!fullPull) {
        auto readSince = m_db.getMeta(QStringLiteral("last_pull_at"));
        since = co_await std::move(readSince);
        if (alive.expired())
            co_return;
    }

    // The reply goes to a file beside the database as it arrives: the reply of a full pull of a large
    // catalog is hundreds of megabytes. The file goes when the pull ends, whatever the outcome.
    auto reply = std::make_shared<QTemporaryFile>(
        QFileInfo(m_db.filePath()).absoluteDir().filePath(QString::fromLatin1(kPullReplyTemplate)));
    if (!reply->open())
        throw StateError(QStringLiteral("تعذّر حفظ رد المزامنة: ") + reply->errorString());
    // Closed here, removed on the database's own thread: removing a reply of hundreds of megabytes
    // would hold this thread for tens of milliseconds, more the larger the catalog.
    reply->setAutoRemove(false);
    const auto removeReply = qScopeGuard([reply, db = QPointer<AppDatabase>(&m_db)] {
        reply->close();
        if (db)
            db->removeFileLater(reply->fileName());
        else
            QFile::remove(reply->fileName());
    });
    ApiClient::Progress downloading;
    if (fullPull && m_pullProgress) {
        downloading = [report = m_pullProgress, alive, pin](qint64 received, std::optional<qint64> total) {
            // The download of a session that has ended is no news for the next.
            if (!alive.expired() && !(pin && pin->letGo))
                report(PullProgress { received, total, false });
        };
    }
    auto request = [&] {
        const ApiClient::AsSession ofTheRun(m_api, pin);
        return m_api.pullInto(since, reply.get(), downloading);
    }();
    co_await std::move(request);
    if (alive.expired())
        co_return;
    // The reply belongs to the session that asked; under another it would mix two companies' data.
    // A session change after this point clears the cache behind the queued job.
    if (sessionChanged(session)) {
        qCDebug(lcSync) << "pull dropped: the session changed while it ran";
        co_return;
    }
    if (!fullPull) {
        auto apply = m_db.applyPullFile(reply->fileName(), false);
        const PullCounts counts = co_await std::move(apply);
        if (!alive.expired() && m_catalogFollower)
            m_catalogFollower(counts.touched);
        co_return;
    }

    if (m_pullProgress)
        m_pullProgress(PullProgress { reply->size(), reply->size(), true });
    std::optional<PulledCatalog> pulled;
    std::exception_ptr failure;
    try {
        auto stage = m_db.stagePull(reply->fileName());
        pulled = co_await std::move(stage);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (failure)
        std::rethrow_exception(failure);
    // Checked again just before the switch, which is queued at once: a sign-out that comes later
    // clears the cache after it.
    // A write to the catalog while it was built (not by a pull: one runs at a time) would be undone by
    // the switch; the pull is dropped and the next sync pulls in full again.
    if (sessionChanged(session) || m_db.catalogWrites() != pulled->catalogWritesBefore) {
        auto drop = m_db.dropPulledCatalog(std::move(*pulled));
        co_await std::move(drop);
        qCDebug(lcSync) << "pull dropped: the session or the catalog changed while it ran";
        co_return;
    }
    auto switching = m_db.switchToPulledCatalog(std::move(*pulled));
    co_await std::move(switching);
    if (!alive.expired() && m_catalogFollower)
        m_catalogFollower(PullTouched { true, {}, {}, {}, true });
}

QCoro::Task<> SyncService::refreshExpiryConfig(bool force)
{
    // A run resumed after the service has gone (its state destroyed while it waited) ends there.
    const std::weak_ptr<bool> alive = m_alive;
    // Taken before the first wait: the request goes after the time of the last fetch is read.
    const std::shared_ptr<ApiClient::SessionPin> pin = m_api.pinnedSession();
    const QDateTime now = m_clock.now();
    if (!force) {
        auto read = m_db.getMeta(QStringLiteral("expiry_cfg_fetched_at"));
        const std::optional<QString> stored = co_await std::move(read);
        if (alive.expired())
            co_return;
        if (stored) {
            QDateTime fetchedAt = QDateTime::fromString(*stored, Qt::ISODateWithMs);
            if (!fetchedAt.isValid())
                fetchedAt = QDateTime::fromString(*stored, Qt::ISODate);
            // A time in the future counts as fresh too.
            if (fetchedAt.isValid() && fetchedAt.secsTo(now) < 3600)
                co_return;
        }
    }

    const SyncSession session = currentSession();
    auto request = [&] {
        const ApiClient::AsSession ofTheRun(m_api, pin);
        return m_api.myCompany();
    }();
    const QJsonObject company = co_await std::move(request);
    if (alive.expired())
        co_return;
    if (sessionChanged(session))
        co_return;
    auto keeping = keepExpiryConfig(company);
    co_await std::move(keeping);
}

QCoro::Task<> SyncService::keepExpiryConfig(QJsonObject company)
{
    const QJsonObject config = company.value(QStringLiteral("expiryAlertConfig")).toObject();
    const QJsonValue enabled = config.value(QStringLiteral("enabled"));
    const QString enabledText
        = enabled.isBool() && !enabled.toBool() ? QStringLiteral("false") : QStringLiteral("true");
    const QString threshold = QString::number(roundedSetting(config.value(QStringLiteral("thresholdPercent")), 10));
    const QString fallback = QString::number(roundedSetting(config.value(QStringLiteral("fallbackDays")), 7));
    const QString fetchedAt = m_clock.now().toString(Qt::ISODateWithMs);
    auto store = m_db.write(
        [enabledText, threshold, fallback, fetchedAt](SQLite::Database &db) {
            writeMeta(db, QStringLiteral("expiry_enabled"), enabledText);
            writeMeta(db, QStringLiteral("expiry_threshold_pct"), threshold);
            writeMeta(db, QStringLiteral("expiry_fallback_days"), fallback);
            writeMeta(db, QStringLiteral("expiry_cfg_fetched_at"), fetchedAt);
        },
        { DbTable::SyncMeta });
    co_await std::move(store);
}

// ---- push -----------------------------------------------------------------------------------------

QCoro::Task<QHash<QString, QStringList>> SyncService::waitingDeliveryChanges(
    AppDatabase &db, std::optional<QString> companyId)
{
    return db.run([companyId](SQLite::Database &connection) {
        QHash<QString, QStringList> waiting;
        SQLite::Statement query(connection,
            "SELECT client_ref, payload FROM outbox_orders WHERE kind = ? AND "
            "status <> 'synced' ORDER BY rowid");
        dbsql::bindText(query, 1, QString(kOutboxKindDeliveryStatus));
        while (query.executeStep()) {
            OutboxOrder row;
            row.clientRef = dbsql::text(query.getColumn(0));
            row.payload = dbsql::text(query.getColumn(1));
            if (companyId && !outboxBelongsTo(row, *companyId))
                continue;
            const QJsonObject payload = QJsonDocument::fromJson(row.payload.toUtf8()).object();
            const QJsonValue delivery = payload.value(QStringLiteral("deliveryId"));
            if (delivery.isString())
                waiting[delivery.toString()].append(row.clientRef);
        }
        return waiting;
    });
}

QCoro::Task<QStringList> SyncService::waitingChangesOf(
    AppDatabase &db, std::optional<QString> companyId, QString deliveryId)
{
    return db.run([companyId, deliveryId](SQLite::Database &connection) {
        QStringList waiting;
        // A malformed payload is skipped here as the full read skips it, never an error of the query.
        SQLite::Statement query(connection,
            "SELECT client_ref, payload FROM outbox_orders WHERE kind = ? AND status <> 'synced' AND "
            "CASE WHEN json_valid(payload) THEN json_extract(payload, '$.deliveryId') END = ? ORDER BY rowid");
        dbsql::bindText(query, 1, QString(kOutboxKindDeliveryStatus));
        dbsql::bindText(query, 2, deliveryId);
        while (query.executeStep()) {
            OutboxOrder row;
            row.clientRef = dbsql::text(query.getColumn(0));
            row.payload = dbsql::text(query.getColumn(1));
            if (companyId && !outboxBelongsTo(row, *companyId))
                continue;
            waiting.append(row.clientRef);
        }
        return waiting;
    });
}

namespace {

// A delivery's changes go in the order they were made: one waits while an older one of the same
// delivery (in `waiting`, oldest first) has not gone through.
bool waitsBehindOlder(const QHash<QString, QStringList> &waiting, const QSet<QString> &syncedNow,
    const QString &deliveryId, const QString &clientRef)
{
    for (const QString &ref : waiting.value(deliveryId)) {
        if (ref == clientRef)
            return false;
        if (!syncedNow.contains(ref))
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<PushReport> SyncService::pushOutbox()
{
    // A run resumed after the service has gone (its state destroyed while it waited) ends there.
    const std::weak_ptr<bool> alive = m_alive;
    PushReport report;
    // Taken before the first wait: every request of the push goes under it.
    const std::shared_ptr<ApiClient::SessionPin> pin = m_api.pinnedSession();
    // Without a session nothing can be accepted; trying would only use up the rows' attempts.
    if (!m_api.accessToken || (pin && pin->letGo))
        co_return report;
    const SyncSession session = currentSession();
    // What the rows change is told once, when the push has ended.
    const ApiClient::WriteRun news(m_api);
    auto read = m_sessionProbe ? m_db.pendingOutbox(session.companyId) : m_db.pendingOutbox();
    const QList<OutboxOrder> rows = co_await std::move(read);
    if (alive.expired() || rows.isEmpty())
        co_return report;

    QList<OutboxOrder> orders;
    QList<OutboxOrder> others;
    bool anyDelivery = false;
    for (const OutboxOrder &row : rows) {
        if (row.kind == kOutboxKindOrder) {
            if (!isLiveSending(row.clientRef))
                orders.append(row);
        } else {
            others.append(row);
            anyDelivery = anyDelivery || row.kind == kOutboxKindDeliveryStatus;
        }
    }

    if (!orders.isEmpty()) {
        auto batch = [&] {
            const ApiClient::AsSession ofTheRun(m_api, pin);
            return pushOrders(orders, session);
        }();
        const PushReport part = co_await std::move(batch);
        if (alive.expired())
            co_return report;
        report = part;
        if (report.stoppedBy)
            co_return report;
    }

    QHash<QString, QStringList> waiting;
    if (anyDelivery) {
        auto read = waitingDeliveryChanges(m_db, session.companyId);
        waiting = co_await std::move(read);
        if (alive.expired())
            co_return report;
    }
    QSet<QString> syncedNow;
    for (const OutboxOrder &row : others) {
        if (sessionChanged(session))
            break;
        if (isLiveSending(row.clientRef))
            continue;
        std::optional<QJsonObject> payload;
        std::exception_ptr failure;
        try {
            payload = outboxSendBody(row.payload);
        } catch (...) {
            failure = std::current_exception();
        }
        if (payload && row.kind == kOutboxKindDeliveryStatus) {
            const QJsonValue delivery = payload->value(QStringLiteral("deliveryId"));
            if (delivery.isString() && waitsBehindOlder(waiting, syncedNow, delivery.toString(), row.clientRef))
                continue;
        }
        if (payload) {
            try {
                auto send = [&] {
                    const ApiClient::AsSession ofTheRun(m_api, pin);
                    return dispatch(row.kind, *payload, row.clientRef);
                }();
                co_await std::move(send);
                if (alive.expired())
                    co_return report;
            } catch (const SessionLetGo &) {
                // Its session ended before the row went: the row is untouched, and the run stops.
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            auto record = recordFailure(row.clientRef, failure);
            co_await std::move(record);
            if (alive.expired())
                co_return report;
            countFailure(report, failure);
            // The rows after it would each wait out the same timeout; they stay due for the next run.
            if (isNetworkError(failure)) {
                report.stoppedBy = describe(failure);
                break;
            }
        } else {
            auto mark = m_db.markOutbox(row.clientRef, QString(kOutboxSynced));
            co_await std::move(mark);
            if (alive.expired())
                co_return report;
            syncedNow.insert(row.clientRef);
            ++report.pushed;
        }
    }
    co_return report;
}

QCoro::Task<PushReport> SyncService::pushOrders(QList<OutboxOrder> rows, SyncSession session)
{
    // A run resumed after the service has gone (its state destroyed while it waited) ends there.
    const std::weak_ptr<bool> alive = m_alive;
    // Taken before the first wait: the batch goes after the unreadable rows are marked.
    const std::shared_ptr<ApiClient::SessionPin> pin = m_api.pinnedSession();
    PushReport report;
    QList<QJsonObject> batch;
    QStringList refs;
    for (const OutboxOrder &row : rows) {
        std::optional<QJsonObject> body;
        std::exception_ptr unreadable;
        try {
            body = outboxSendBody(row.payload);
        } catch (...) {
            unreadable = std::current_exception();
        }
        if (!body) {
            // One unreadable row must not hold back every other sale and the catalog pull behind it.
            auto mark = recordFailure(row.clientRef, unreadable);
            co_await std::move(mark);
            if (alive.expired())
                co_return report;
            ++report.failed;
            continue;
        }
        if (row.actorUserId)
            body->insert(QStringLiteral("actorUserId"), *row.actorUserId);
        if (row.workShiftId)
            body->insert(QStringLiteral("workShiftId"), *row.workShiftId);
        batch.append(*body);
        refs.append(row.clientRef);
    }
    if (batch.isEmpty() || sessionChanged(session))
        co_return report;

    std::exception_ptr failure;
    QJsonObject reply;
    try {
        m_api.nextWriteOfTheRun();
        auto send = [&] {
            const ApiClient::AsSession ofTheRun(m_api, pin);
            return m_api.push(batch);
        }();
        reply = co_await std::move(send);
        if (alive.expired())
            co_return report;
    } catch (const SessionLetGo &) {
        // Its session ended before the batch went: its rows are untouched, and the run stops.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<QList<PushResult>> results;
    if (!failure) {
        results = readPushResults(reply);
        if (!results) {
            // The server took the batch; what became of each order cannot be read.
            TypeException unreadable(QStringLiteral("push results"));
            unreadable.markOutcome(WriteOutcome::unread);
            failure = std::make_exception_ptr(unreadable);
        }
    }
    if (failure) {
        for (const QString &ref : refs) {
            auto mark = recordFailure(ref, failure);
            co_await std::move(mark);
            if (alive.expired())
                co_return report;
            countFailure(report, failure);
        }
        if (isNetworkError(failure))
            report.stoppedBy = describe(failure);
        co_return report;
    }

    // Only rows of this batch are marked, each once; the others keep their state and go again.
    QSet<QString> pending(refs.begin(), refs.end());
    for (const PushResult &result : *results) {
        if (!pending.remove(result.clientRef))
            continue;
        if (result.status == QLatin1String("created") || result.status == QLatin1String("duplicate")) {
            auto mark = m_db.markOutbox(result.clientRef, QString(kOutboxSynced), std::nullopt, result.orderNumber);
            co_await std::move(mark);
            if (alive.expired())
                co_return report;
            // An order the server already held (its live send's answer was lost) is as sent as a new one.
            ++report.pushed;
        } else {
            auto mark = m_db.markOutbox(result.clientRef, QString(kOutboxFailed), result.message);
            co_await std::move(mark);
            if (alive.expired())
                co_return report;
            ++report.failed;
        }
    }
    co_return report;
}

QCoro::Task<> SyncService::recordFailure(QString clientRef, std::exception_ptr failure)
{
    if (countsAgainstRow(failure)) {
        auto mark = m_db.markOutbox(clientRef, QString(kOutboxFailed), describe(failure));
        co_await std::move(mark);
    } else {
        auto defer = m_db.deferOutbox(clientRef, describe(failure), !isNetworkError(failure));
        co_await std::move(defer);
    }
    // The server may hold the row: it is told apart from a row that never went.
    if (reloadAfter(failure)) {
        auto note = m_db.noteOutboxAnswerLost(clientRef);
        co_await std::move(note);
    }
}

QCoro::Task<> SyncService::dispatch(QString kind, QJsonObject payload, QString clientRef)
{
    auto send = sendOutboxRow(m_api, OutboxSender::push, std::move(kind), std::move(payload), std::move(clientRef),
        ApiClient::Timeout::Write);
    co_await std::move(send);
}
