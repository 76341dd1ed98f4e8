/*
 * Runs the real client and state against a server scripted in the same process. A request's target
 * loses its query and its "/api" prefix, and what is left picks a queue of answers; a path with no
 * queue gets a 404. SetUp has to start the server before it builds the client, which takes the
 * server's address, and the state is then built on that client. Tests queue answers, call the
 * state, and compare the recorded requests, the preferences and the in-memory store.
 */
#pragma once

// A session under test: a scripted server answering by path, the client, the state over an
// in-memory credential store, and a navigator that counts its resets.
#include "data/api_client.h"
#include "data/database.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "state/navigator_interface.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>

namespace session_testing {

using Response = ScriptedServer::Response;

inline const QByteArray kOwner = R"({"id": "u1", "name": "ليلى", "role": "company_owner", "companyId": "c1"})";

// An empty `refresh` or `user` leaves its key out of the reply: ("T-3", "", "") gives
// {"accessToken": "T-3"}. Arguments are pasted in unescaped, so `user` must already be JSON.
inline QByteArray sessionReply(const QByteArray &access, const QByteArray &refresh, const QByteArray &user = kOwner)
{
    QByteArray body = "{\"accessToken\": \"" + access + "\"";
    if (!refresh.isEmpty())
        body += ", \"refreshToken\": \"" + refresh + "\"";
    if (!user.isEmpty())
        body += ", \"user\": " + user;
    return body + "}";
}

struct CountingNavigator : NavigatorInterface {
    int resets = 0;
    void resetToRoot() override { ++resets; }
    void closeAllOverlays() override { }
    void showSnackBar(const QString &) override { }
};

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QSettings persists between tests, so values left by an earlier one would be read here.
        QSettings().clear();
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        state = std::make_unique<AppState>(*api, db, store, clock);
        rootNavigatorKey().attach(&navigator);
    }
    // The key outlives the fixture, whose member the navigator is.
    void TearDown() override { rootNavigatorKey().detach(&navigator); }

    // Answers requests to `path` (without the query) in turn; the last answer repeats.
    void script(const QByteArray &path, QList<Response> answers) { m_answers[path] = std::move(answers); }

    QList<ScriptedServer::Request> requestsTo(const QByteArray &path) const
    {
        QList<ScriptedServer::Request> found;
        for (const auto &request : server.requests) {
            if (request.target.split('?').first() == "/api" + path)
                found.append(request);
        }
        return found;
    }

    static QJsonObject bodyOf(const ScriptedServer::Request &request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // Every preference as text.
    static QMap<QString, QString> prefs()
    {
        QSettings settings;
        QMap<QString, QString> all;
        for (const QString &key : settings.allKeys())
            all.insert(key, settings.value(key).toString());
        return all;
    }

    QCoro::Task<bool> signIn(bool remember)
    {
        script("/auth/login", { Response::json(200, sessionReply("T-1", "R-1")) });
        return state->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), remember);
    }

    ScriptedServer server { [this](const ScriptedServer::Request &request) {
        // "/api/auth/login?x=1" becomes "/auth/login".
        const QByteArray path = request.target.split('?').first().mid(4); // after "/api"
        auto found = m_answers.find(path);
        if (found == m_answers.end() || found->isEmpty())
            return Response::json(404, R"({"message": "not scripted"})");
        // The last answer is copied, not taken: with 401 and 200 queued, the first request gets
        // 401 and later ones 200.
        return found->size() > 1 ? found->takeFirst() : found->first();
    } };
    testing_support::TempFolder folder;
    AppDatabase db { folder.file("employee_app.sqlite") };
    MemoryCredentialStore store;
    FakeClock clock;
    CountingNavigator navigator;
    // Declared before `state`, so the state built on it is destroyed first.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppState> state;

private:
    QMap<QByteArray, QList<Response>> m_answers;
};

} // namespace session_testing
