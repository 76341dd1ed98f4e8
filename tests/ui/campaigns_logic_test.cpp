// Campaigns without widgets: the typed minimum debt, the bodies the tabs send, the key of a real run
// (and of the other sends that message people) and the summary read from a reply; and the long wait of
// every campaign run and notification send.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/unsure_writes.h"
#include "services/campaigns.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::await;

using testing_support::obj;

TEST(CampaignsLogic, MinimumDebtReadsWholeNumbersOnly)
{
    struct Case {
        QString typed;
        std::optional<qint64> read;
    };
    const Case cases[] {
        { u"٥٠٠٠"_s, 5000 },
        { u" 2500 "_s, 2500 },
        { u""_s, 0 },
        { u"   "_s, 0 },
        { u"0"_s, 0 },
        { u"2.5"_s, std::nullopt },
        { u"٢٫٥"_s, std::nullopt },
        { u"1,000"_s, std::nullopt },
        { u"ألف"_s, std::nullopt },
        { u"-5"_s, std::nullopt },
        { u"nan"_s, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(campaigns::readMinimumDebt(c.typed), c.read) << c.typed.toStdString();
}

TEST(CampaignsLogic, RequestBodiesAndTheirRefusals)
{
    const QStringList both { u"sms"_s, u"whatsapp"_s };
    struct Case {
        campaigns::Request request;
        const char *body; // none: refused with `error`
        QString error;
    };
    const Case cases[] {
        // "custom" goes as its code alone; the channels sorted, whatever the order they were chosen in.
        { campaigns::broadcastRequest(both, u"custom"_s, u"  عرض خاص  "_s, false),
            R"({"channels": ["sms", "whatsapp"], "audience": "custom", "message": "عرض خاص", "dryRun": false})", {} },
        { campaigns::broadcastRequest({ u"whatsapp"_s }, {}, u"ab"_s, true),
            R"({"channels": ["whatsapp"], "audience": "all_active", "message": "ab", "dryRun": true})", {} },
        { campaigns::broadcastRequest({ u"sms"_s }, u"with_debt"_s, u" ع "_s, true), nullptr, u"اكتب نصّ الرسالة"_s },
        { campaigns::broadcastRequest({}, u"all_active"_s, u"عرض"_s, true), nullptr, u"اختر قناة واحدة على الأقل"_s },
        { campaigns::debtRemindersRequest(both, u"٥٠٠٠"_s, false),
            R"({"channels": ["sms", "whatsapp"], "minOutstanding": 5000, "dryRun": false})", {} },
        { campaigns::debtRemindersRequest({ u"whatsapp"_s, u"sms"_s }, u""_s, true),
            R"({"channels": ["sms", "whatsapp"], "minOutstanding": 0, "dryRun": true})", {} },
        { campaigns::broadcastRequest({ u"whatsapp"_s, u"sms"_s }, u"custom"_s, u"عرض خاص"_s, false),
            R"({"channels": ["sms", "whatsapp"], "audience": "custom", "message": "عرض خاص", "dryRun": false})", {} },
        { campaigns::debtRemindersRequest(both, u"2.5"_s, false), nullptr, u"الحدّ الأدنى للدين غير صالح"_s },
        { campaigns::debtRemindersRequest(both, u"1,000"_s, false), nullptr, u"الحدّ الأدنى للدين غير صالح"_s },
        { campaigns::debtRemindersRequest({}, u"2.5"_s, false), nullptr, u"اختر قناة واحدة على الأقل"_s },
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        if (c.body) {
            ASSERT_TRUE(c.request.body);
            EXPECT_EQ(*c.request.body, obj(c.body));
        } else {
            EXPECT_FALSE(c.request.body);
            EXPECT_EQ(c.request.error, c.error);
        }
    }
    EXPECT_EQ(campaigns::toggledChannel({ u"whatsapp"_s, u"sms"_s }, u"whatsapp"_s, false), QStringList { u"sms"_s });
    EXPECT_EQ(campaigns::toggledChannel({ u"sms"_s }, u"whatsapp"_s, true), both);
}

// The sends that message people keep their key while their outcome is not known, whichever page sends
// them again: a campaign's real run, a notification and a WhatsApp send. A dry run in between goes
// without a key and frees nothing; a success, or any change of the body or of the path, takes a new key.
TEST(CampaignsLogic, RealRunKeepsItsKeyUntilSuccessOrChange)
{
    using Send = std::function<QCoro::Task<>(ApiClient & api, const QJsonObject &body)>;
    const auto erased = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
    struct Case {
        const char *name;
        QJsonObject real;
        QJsonObject other;
        Send send;
        Send sendElsewhere; // the same body to another path, or none
        std::optional<QJsonObject> dry;
    };
    const QList<Case> cases {
        { "debt reminders", obj(R"({"channels": ["sms"], "minOutstanding": 0, "dryRun": false})"),
            obj(R"({"channels": ["sms"], "minOutstanding": 7, "dryRun": false})"),
            [=](ApiClient &api, const QJsonObject &body) { return erased(api.campaignDebtRemindersBulk(body)); }, {},
            obj(R"({"channels": ["sms"], "minOutstanding": 0, "dryRun": true})") },
        { "broadcast", obj(R"({"channels": ["whatsapp"], "message": "عرض", "dryRun": false})"),
            obj(R"({"channels": ["whatsapp"], "message": "عرض جديد", "dryRun": false})"),
            [=](ApiClient &api, const QJsonObject &body) { return erased(api.campaignBroadcast(body)); }, {},
            obj(R"({"channels": ["whatsapp"], "message": "عرض", "dryRun": true})") },
        { "notification", obj(R"({"channel": "sms", "recipient": "+963990000001", "body": "a"})"),
            obj(R"({"channel": "sms", "recipient": "+963990000001", "body": "b"})"),
            [=](ApiClient &api, const QJsonObject &body) { return erased(api.sendNotification(body)); }, {}, {} },
        { "whatsapp", obj(R"({"to": "+963990000001", "body": "a"})"), obj(R"({"to": "+963990000001", "body": "b"})"),
            [=](ApiClient &api, const QJsonObject &body) { return erased(api.whatsappSend(u"text"_s, body)); },
            [=](ApiClient &api, const QJsonObject &body) { return erased(api.whatsappSend(u"bulk-text"_s, body)); },
            {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> statuses;
        ScriptedServer server([&](const auto &) {
            return ScriptedServer::Response::json(statuses.isEmpty() ? 200 : statuses.takeFirst(), "{}");
        });
        ASSERT_TRUE(server.listen());
        testing_support::TempFolder folder;
        AppDatabase db(folder.file(u"employee_app.sqlite"_s));
        UnsureWrites writes(db);
        ApiClient api(server.baseUrl());
        api.setUnsureWrites(&writes);
        api.accessToken = u"T-1"_s;
        const auto send = [&](const Send &how, const QJsonObject &body, int status) {
            statuses = { status };
            try {
                await(how(api, body));
            } catch (const ApiException &) { }
            return server.requests.last().header("idempotency-key");
        };

        const QByteArray first = send(c.send, c.real, 503);
        EXPECT_EQ(first.size(), 36);
        if (c.dry) {
            // A preview in between goes without a key and leaves the lost run's key kept.
            EXPECT_TRUE(send(c.send, *c.dry, 200).isEmpty());
        }
        EXPECT_EQ(send(c.send, c.real, 503), first);
        if (c.sendElsewhere) {
            EXPECT_NE(send(c.sendElsewhere, c.real, 503), first);
        }
        const QByteArray changed = send(c.send, c.other, 503);
        EXPECT_NE(changed, first);
        EXPECT_EQ(send(c.send, c.other, 200), changed);
        EXPECT_NE(send(c.send, c.other, 200), changed);
        EXPECT_EQ(send(c.send, c.real, 200), first);
    }
}

TEST(CampaignsLogic, SummaryReadsWhatIsThere)
{
    const campaigns::Summary empty = campaigns::readSummary({});
    EXPECT_EQ(QStringList({ empty.targeted, empty.sent, empty.failed, empty.skipped }),
        QStringList({ u"0"_s, u"0"_s, u"0"_s, u"0"_s }));
    EXPECT_TRUE(empty.rows.isEmpty());

    const campaigns::Summary s = campaigns::readSummary(obj(R"({"totalTargeted": 3, "totalSent": "2",
        "totalFailed": 1, "results": [
          {"customerName": "سامر", "customerPhone": "+963944111222", "outstanding": 12500.5,
           "whatsapp": {"success": true}, "sms": {"success": false, "error": "x"}},
          7,
          {"sms": {"error": "x"}, "whatsapp": "sent"}]})"));
    EXPECT_EQ(s.targeted, u"3"_s);
    EXPECT_EQ(s.sent, u"2"_s);
    EXPECT_EQ(s.skipped, u"0"_s);
    ASSERT_EQ(s.rows.size(), 2);
    EXPECT_EQ(s.rows[0].name, u"سامر"_s);
    EXPECT_EQ(s.rows[0].detail, QChar(0x2066) + u"+963944111222"_s + QChar(0x2069) + u" · دَين: 12,500.5"_s);
    EXPECT_EQ(s.rows[0].whatsapp, campaigns::Outcome::success);
    EXPECT_EQ(s.rows[0].sms, campaigns::Outcome::failure);
    EXPECT_EQ(s.rows[1].name, u"—"_s);
    EXPECT_EQ(s.rows[1].detail, u"—"_s);
    EXPECT_EQ(s.rows[1].whatsapp, campaigns::Outcome::none);
    EXPECT_EQ(s.rows[1].sms, campaigns::Outcome::failure);
}

TEST(CampaignsLogic, RunsAndNotificationSendsWaitTheLongLimitUnderTheirKey)
{
    ScriptedServer server([](const auto &) { return ScriptedServer::Response::hang(); });
    ASSERT_TRUE(server.listen());
    ApiClient api(server.baseUrl());
    api.accessToken = u"T-1"_s;
    // Only the long limit is short: a request under any other limit would outlast the await.
    api.setTimeouts(60000, 60000, 150);
    // A real send that timed out may have gone; a dry run sends nothing either way.
    const auto timedOut = [](auto task, const char *what, bool sends = true) {
        try {
            await(std::move(task));
            ADD_FAILURE() << what << " did not fail";
        } catch (const NetworkException &error) {
            EXPECT_TRUE(error.timedOut) << what;
            EXPECT_EQ(error.outcomeUnsure(), sends) << what;
        } catch (const testing_support::TaskTimeout &) {
            ADD_FAILURE() << what << " did not use the long limit";
        }
    };
    // The client gives up before the server has read what it sent on a busy machine, so each request
    // is awaited at the server before the next goes: they stay in the order they were sent.
    const auto reached = [&server](qsizetype count) {
        return testing_support::spinUntil([&] { return server.requests.size() >= count; });
    };
    timedOut(api.campaignBroadcast(obj(R"({"dryRun": false})")), "campaignBroadcast");
    ASSERT_TRUE(reached(1));
    timedOut(api.campaignDebtRemindersBulk(QJsonObject()), "campaignDebtRemindersBulk", false);
    ASSERT_TRUE(reached(2));
    timedOut(api.sendNotification(QJsonObject()), "sendNotification");
    ASSERT_TRUE(reached(3));
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests[0].header("idempotency-key").size(), 36);
    // A body that does not say it is a real run is a dry run: it writes nothing and goes without a key.
    EXPECT_FALSE(server.requests[1].headers.contains("idempotency-key"));
    EXPECT_EQ(server.requests[2].header("idempotency-key").size(), 36);
}
