#pragma once

// Shared by the sync test programs: a sync service over its own database file and a client pointed
// at a scripted server, and a plain-text snapshot of the local cache.
#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <memory>

namespace synctest {

using Response = ScriptedServer::Response;
using testing_support::await;
using testing_support::bodyOf;

// The file's tables, then every row of the catalog tables and the meta store as text: two snapshots
// are equal exactly when the cache did not change (and no staging table was left behind).
inline QString snapshot(AppDatabase &db)
{
    return await(db.run([](SQLite::Database &connection) {
        QString out;
        SQLite::Statement tables(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (tables.executeStep())
            out += QString::fromStdString(tables.getColumn(0).getString()) + QLatin1Char(' ');
        out += QLatin1Char('\n');
        for (const char *table : { "cached_products", "cached_variants", "cached_categories", "cached_warehouses",
                 "cached_stock", "cached_orders", "cached_serials", "sync_meta" }) {
            out += QString::fromLatin1(table) + QLatin1Char('\n');
            SQLite::Statement query(connection, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
            while (query.executeStep()) {
                for (int i = 0; i < query.getColumnCount(); ++i)
                    out += (query.getColumn(i).isNull() ? QStringLiteral("<null>")
                                                        : QString::fromStdString(query.getColumn(i).getString()))
                        + QLatin1Char('|');
                out += QLatin1Char('\n');
            }
        }
        return out;
    }));
}

inline QString requestPath(const ScriptedServer::Request &request)
{
    return QString::fromUtf8(request.target.split('?').first());
}

// A client with a token, a database on its own file with the fake clock as its outbox clock, and the
// sync service over both. `answer` scripts the server.
class SyncFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->accessToken = QStringLiteral("T-1");
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        db.setClock(clock);
        sync = std::make_unique<SyncService>(*api, db, clock);
    }

    QList<ScriptedServer::Request> requestsTo(const QString &path) const
    {
        QList<ScriptedServer::Request> found;
        for (const auto &request : server.requests) {
            if (requestPath(request) == QStringLiteral("/api") + path)
                found.append(request);
        }
        return found;
    }

    QString meta(const QString &key) { return await(db.getMeta(key)).value_or(QStringLiteral("<none>")); }

    std::function<Response(const ScriptedServer::Request &)> answer
        = [](const ScriptedServer::Request &) { return Response::json(404, R"({"message": "not scripted"})"); };
    ScriptedServer server { [this](const ScriptedServer::Request &request) { return answer(request); } };
    testing_support::TempFolder folder;
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };
    FakeClock clock;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<SyncService> sync;
};

} // namespace synctest
