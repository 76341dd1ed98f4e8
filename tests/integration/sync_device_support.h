#pragma once

// A device for tests against the real stand-in: the application state over files of its own that
// outlive one run of the program (the database file, the preferences, the credential store), with
// a fake clock, fake connectivity and a fake lifecycle. stop() and start() are a restart of the
// program on that device.
#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "data/write_ahead.h"
#include "seed_ids.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QSettings>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

namespace synctest {

using testing_support::await;

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

class Device
{
public:
    Device() { QSettings().clear(); }
    ~Device() { stop(); }

    void start(const QString &baseUrl)
    {
        db = std::make_unique<AppDatabase>(folder.file(QStringLiteral("employee_app.sqlite")));
        db->setClock(clock);
        api = std::make_unique<ApiClient>(baseUrl);
        api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        state = std::make_unique<AppState>(*api, *db, credentials, clock, connectivity, lifecycle);
    }

    // The program ends; its files stay. Waits for the work a session start leaves running.
    void stop()
    {
        if (state)
            testing_support::spinUntil([this] { return !state->syncing(); }, 20000);
        state.reset();
        api.reset();
        db.reset();
    }

    // Signs in and waits for the first sync that the sign-in starts.
    void signIn(const StandinProcess &standin, const char *phone, bool remember = true)
    {
        const qsizetype pulls = standin.requests(QStringLiteral("/api/me/sync/pull")).size();
        await(state->login(s(phone), s(standin::seed::kPassword), remember));
        settle(standin, pulls);
    }

    // Waits until a sync has pulled after `pullsBefore` pulls and has ended.
    void settle(const StandinProcess &standin, qsizetype pullsBefore)
    {
        ASSERT_TRUE(testing_support::spinUntil(
            [&] {
                return standin.requests(QStringLiteral("/api/me/sync/pull")).size() > pullsBefore && !state->syncing();
            },
            20000));
        // The feature reload and the shift load of a session start go on beside the sync.
        standin.awaitRequests(QStringLiteral("/api/me/shifts/current"), QByteArray(), 1);
        QCoreApplication::processEvents();
    }

    // A sale stored the way the point of sale stores it before sending, through the one writer: the
    // signed-in company, the acting user and the open shift with it.
    QString writeSale(const QJsonArray &items, const QJsonArray &payments = {})
    {
        const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject payload { { QStringLiteral("clientRef"), ref },
            { QStringLiteral("warehouseId"), s(standin::seed::kGroceryMainWarehouse) },
            { QStringLiteral("items"), items } };
        if (!payments.isEmpty())
            payload.insert(QStringLiteral("payments"), payments);
        WriteAheadEntry entry { QString(kOutboxKindOrder), ref, payload, s(standin::seed::kGroceryMainWarehouse),
            std::nullopt };
        return await(state->writer().store(state->writerSession(), entry));
    }

    OutboxOrder row(const QString &ref)
    {
        for (const OutboxOrder &r : await(db->allOutbox())) {
            if (r.clientRef == ref)
                return r;
        }
        ADD_FAILURE() << "no outbox row " << ref.toStdString();
        return {};
    }

    testing_support::TempFolder folder;
    MemoryCredentialStore credentials; // the device's credential vault, kept across restarts
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppState> state;
};

inline QJsonObject item(const char *variantId, double quantity, double unitPrice)
{
    return QJsonObject { { QStringLiteral("variantId"), s(variantId) }, { QStringLiteral("quantity"), quantity },
        { QStringLiteral("unitPrice"), unitPrice } };
}

inline QJsonArray cash(double amount)
{
    return QJsonArray { QJsonObject {
        { QStringLiteral("method"), QStringLiteral("cash") }, { QStringLiteral("amount"), amount } } };
}

// The orders the server holds for the company of `token` with this client reference.
inline int serverCopies(const StandinProcess &standin, const QString &token, const QString &clientRef)
{
    const StandinProcess::Reply reply = standin.call("GET", QStringLiteral("/me/sync/pull"), std::nullopt, token);
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    int copies = 0;
    for (const QJsonValue &order : reply.object().value(QStringLiteral("orders")).toArray())
        copies += order[QStringLiteral("clientRef")].toString() == clientRef;
    return copies;
}

} // namespace synctest
