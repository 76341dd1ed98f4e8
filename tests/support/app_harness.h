#pragma once

#include "data/api_client.h"
#include "data/database.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "support/test_support.h"
#include "utils/clock.h"

// One application state over its own database file, an in-memory credential store, a clock that
// stands still and fake connectivity and lifecycle (online and quiet until a test says otherwise):
// what most screen and state tests need.
struct AppHarness {
    explicit AppHarness(const QString &baseUrl = QStringLiteral("http://127.0.0.1:9/api")) : api(baseUrl) { }

    testing_support::TempFolder folder;
    ApiClient api;
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state { api, db, credentials, clock, connectivity, lifecycle };
};
