// Messaging on the real stand-in: notifications filtered and settled on the server's clock;
// campaigns whose dry run writes nothing and whose real run sends once per customer and channel,
// also when resent under its key; the assistant's fixed answers and the article it quotes; the
// knowledge base's length rules.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::obj;
using testing_support::s;

// Each test starts from resetData(), so exact counts, such as six notifications, can be checked
// whatever ran before. The tests work through HTTP calls alone: they change something, then read
// lists and totals again and compare them with the values taken earlier. Time moves by the
// server's clock, not by waiting.
class MessagingStandinTest : public SharedStandinTest
{
protected:
    void SetUp() override { resetData(); }

    // Sends every request with the token of the given phone, the owner's by default, so a role
    // check only needs another phone. It is static, as are the helpers built on it, because
    // lambdas that capture nothing also use it.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kOwnerPhone,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin().call(method, path, body, token(s(phone)), headers);
    }
    // The query is appended as it stands, so it must bring its own "?". The status is not checked
    // here; a test that cares about it uses call().
    static QJsonArray notifications(const QString &query = {})
    {
        return call("GET", u"/me/notifications"_s + query).array();
    }
    // toInt() gives 0 when the field is missing, so this total proves something only when compared
    // before and after a run that should raise it.
    static int logTotal() { return call("GET", u"/me/whatsapp/logs"_s).object().value("total"_L1).toInt(); }
};

TEST_F(MessagingStandinTest, NotificationsFilterExactlyNewestFirst)
{
    const QJsonArray all = notifications();
    ASSERT_EQ(all.size(), 6);
    QSet<QString> channels, statuses;
    for (int i = 0; i < all.size(); ++i) {
        channels << all[i]["channel"].toString();
        statuses << all[i]["status"].toString();
        if (i > 0) {
            // Timestamps are compared as text, which follows time order only while the server
            // writes them all in one fixed format. Equal stamps are allowed.
            EXPECT_GE(all[i - 1]["createdAt"].toString(), all[i]["createdAt"].toString());
        }
    }
    // The sets drop repeats: six rows must cover four channels and three statuses, so the filters
    // below have other rows to leave out.
    EXPECT_EQ(channels.size(), 4);
    EXPECT_EQ(statuses.size(), 3);
    // This loop would also pass on an empty list; the size check after it rules that out.
    for (const QJsonValue &row : notifications(u"?channel=sms&status=failed"_s)) {
        EXPECT_EQ(row["channel"], "sms"_L1);
        EXPECT_EQ(row["status"], "failed"_L1);
    }
    EXPECT_EQ(notifications(u"?channel=sms&status=failed"_s).size(), 1);
    // "whats" is the start of "whatsapp". A filter matching parts of names would return rows here,
    // an exact one returns none.
    EXPECT_TRUE(notifications(u"?channel=whats"_s).isEmpty());
    // Every shop role reads them.
    EXPECT_EQ(call("GET", u"/me/notifications"_s, std::nullopt, seed::kDriverPhone).status, 200);
}

TEST_F(MessagingStandinTest, SendQueuesThenSettlesByTheClock)
{
    const QJsonArray templates = call("GET", u"/me/notifications/templates"_s).array();
    ASSERT_FALSE(templates.isEmpty());
    EXPECT_EQ(templates[0]["key"], "custom"_L1);

    struct Case {
        const char *body;
        const char *status;
        const char *text;
    };
    // Each case holds the request, the status expected after settling and the text expected at
    // once. The second gives "name" but no "order", so {{order}} must stay in the text as written
    // while the name is filled in.
    const Case cases[] {
        { R"({"channel": "sms", "recipient": "+963944111222", "templateKey": "custom", "locale": "ar",
             "params": {"body": "أهلاً"}})",
            "sent", "أهلاً" },
        { R"({"channel": "whatsapp", "recipient": "+963944111220", "templateKey": "order_ready", "locale": "ar",
             "params": {"name": "سامر"}})",
            "failed", "مرحباً سامر، طلبك رقم {{order}} جاهز للاستلام." },
        { R"({"channel": "sms", "recipient": "+963944111223", "templateKey": "welcome", "locale": "en",
             "params": {"name": "Sam"}})",
            "sent", "Welcome Sam! We are glad to have you." },
    };
    QStringList ids;
    for (const Case &c : cases) {
        const StandinProcess::Reply reply = call("POST", u"/me/notifications/send"_s, obj(c.body));
        ASSERT_EQ(reply.status, 201) << reply.body.constData();
        EXPECT_EQ(reply.object()["status"], "queued"_L1);
        EXPECT_EQ(reply.object()["body"].toString(), s(c.text));
        // Ids are kept in the order of the cases, so an id's index is also its case's index when
        // the rows are read back newest first.
        ids << reply.object()["id"].toString();
    }
    // Two queued rows come from the seed and three from the loop. This must be read before the
    // clock moves, while the new ones are still queued.
    EXPECT_EQ(notifications(u"?status=queued"_s).size(), 2 + 3);
    standin().advanceClock(std::chrono::seconds(6));
    for (const QJsonValue &row : notifications()) {
        const int at = int(ids.indexOf(row["id"].toString()));
        // Seeded rows are not in ids and give -1; without this skip, cases[-1] would be read.
        if (at < 0)
            continue;
        EXPECT_EQ(row["status"].toString(), s(cases[at].status)) << at;
        EXPECT_FALSE(row["sentAt"].toString().isEmpty());
        // The key itself must be absent on a sent row, not just empty, and present on a failed
        // one.
        EXPECT_EQ(row.toObject().contains("errorMessage"_L1), s(cases[at].status) == "failed"_L1);
    }

    // Each body breaks one thing: a recipient of two digits, a custom template without its "body"
    // text, and an unknown template key.
    for (const char *bad :
        { R"({"channel": "sms", "recipient": "12", "templateKey": "custom", "params": {"body": "x"}})",
            R"({"channel": "sms", "recipient": "+963944111222", "templateKey": "custom", "params": {}})",
            R"({"channel": "sms", "recipient": "+963944111222", "templateKey": "nope"})" })
        EXPECT_EQ(call("POST", u"/me/notifications/send"_s, obj(bad)).status, 422) << bad;
}

TEST_F(MessagingStandinTest, DryRunWritesNothingAndRealRunSendsOncePerChannel)
{
    const int notificationsBefore = int(notifications().size());
    const int logsBefore = logTotal();
    const QJsonObject dry = call("POST", u"/me/campaigns/debt-reminders/bulk"_s,
        obj(R"({"channels": ["whatsapp", "sms"], "minOutstanding": 0, "dryRun": true})"))
                                .object();
    const int targeted = dry["totalTargeted"].toInt();
    // With nobody targeted, results[0] below would have no row to look at and the counts would
    // prove nothing.
    ASSERT_GT(targeted, 0);
    // A dry run still lists one row per targeted customer, but without a channel outcome in it.
    EXPECT_EQ(dry["results"].toArray().size(), targeted);
    EXPECT_EQ(dry["totalSent"].toInt(), 0);
    EXPECT_FALSE(dry["results"][0].toObject().contains("whatsapp"_L1));
    EXPECT_EQ(int(notifications().size()), notificationsBefore);
    EXPECT_EQ(logTotal(), logsBefore);

    // A minimum above every debt reaches no one.
    EXPECT_EQ(call("POST", u"/me/campaigns/debt-reminders/bulk"_s,
                  obj(R"({"channels": ["sms"], "minOutstanding": 100000000, "dryRun": true})"))
                  .object()["totalTargeted"]
                  .toInt(),
        0);

    const QJsonObject body = obj(R"({"channels": ["whatsapp", "sms"], "minOutstanding": 0, "dryRun": false})");
    // The same key goes with both real calls below. Without it the second would be a new run and
    // the counts would rise again.
    const QList<std::pair<QByteArray, QByteArray>> key { { "Idempotency-Key",
        "5b0f6c1e-1111-4222-8333-944455556666" } };
    const StandinProcess::Reply real
        = call("POST", u"/me/campaigns/debt-reminders/bulk"_s, body, seed::kOwnerPhone, key);
    ASSERT_EQ(real.status, 200) << real.body.constData();
    // Skipped customers are targeted but get nothing. With 5 targeted and 1 skipped, 4 are
    // reached: 8 more notifications, one per channel, but only 4 more log entries, as the log
    // counts WhatsApp alone.
    const int reached = targeted - real.object()["totalSkipped"].toInt();
    EXPECT_EQ(int(notifications().size()), notificationsBefore + 2 * reached);
    EXPECT_EQ(logTotal(), logsBefore + reached);
    EXPECT_TRUE(real.object()["results"][0]["whatsapp"]["success"].toBool());

    // The same run resent after a lost reply answers as before and sends nothing again.
    const StandinProcess::Reply again
        = call("POST", u"/me/campaigns/debt-reminders/bulk"_s, body, seed::kOwnerPhone, key);
    EXPECT_EQ(again.status, 200);
    // The whole reply must match, including each customer's results, not just the totals.
    EXPECT_EQ(again.object(), real.object());
    EXPECT_EQ(int(notifications().size()), notificationsBefore + 2 * reached);
    EXPECT_EQ(logTotal(), logsBefore + reached);
}

TEST_F(MessagingStandinTest, BroadcastAudiencesAndWhatsappWithoutProvider)
{
    const auto run = [](const char *body) { return call("POST", u"/me/campaigns/broadcast"_s, obj(body)).object(); };
    const QJsonObject custom
        = run(R"({"channels": ["sms"], "audience": "custom", "message": "عرض خاص", "dryRun": true})");
    QStringList ids;
    for (const QJsonValue &r : custom["results"].toArray())
        ids << r["customerId"].toString();
    // The lists are compared in order, so the custom audience must return exactly these two
    // customers, first one first.
    EXPECT_EQ(ids, (QStringList { s(seed::kCampaignGroupFirst), s(seed::kCampaignGroupSecond) }));
    const int all
        = run(R"({"channels": ["sms"], "audience": "all_active", "message": "عرض", "dryRun": true})")["totalTargeted"]
              .toInt();
    const int debtors
        = run(R"({"channels": ["sms"], "audience": "with_debt", "message": "عرض", "dryRun": true})")["totalTargeted"]
              .toInt();
    // Strictly greater: the seed needs at least one active customer without debt, or the two
    // audiences could not be told apart.
    EXPECT_GT(all, debtors);
    EXPECT_GT(debtors, 0);
    EXPECT_EQ(call("POST", u"/me/campaigns/broadcast"_s, obj(R"({"channels": [], "message": "عرض"})")).status, 422);
    // Three characters with its spaces, but only one without them; the three-letter message in the
    // runs above is accepted.
    EXPECT_EQ(
        call("POST", u"/me/campaigns/broadcast"_s, obj(R"({"channels": ["sms"], "message": " x "})")).status, 422);
    // The body is one the owner could send, so the refusal comes from the employee's role.
    EXPECT_EQ(call("POST", u"/me/campaigns/broadcast"_s, obj(R"({"channels": ["sms"], "message": "عرض"})"),
                  seed::kEmployeePhone)
                  .status,
        403);

    // No active default provider: WhatsApp fails per customer, SMS still goes.
    for (const QJsonValue &c : call("GET", u"/me/whatsapp/configs"_s).array()) {
        // The whole config is posted back with only this flag changed, so its other fields keep
        // their values.
        QJsonObject off = c.toObject();
        off.insert("isActive"_L1, false);
        ASSERT_EQ(call("POST", u"/me/whatsapp/configs"_s, off).status, 200);
    }
    const QJsonObject sent
        = run(R"({"channels": ["whatsapp", "sms"], "audience": "custom", "message": "عرض خاص", "dryRun": false})");
    for (const QJsonValue &r : sent["results"].toArray()) {
        EXPECT_FALSE(r["whatsapp"]["success"].toBool());
        EXPECT_TRUE(r["sms"]["success"].toBool());
    }
    // Two customers on two channels make four attempts; only the two SMS count as sent. This also
    // shows that the loop above had rows to check.
    EXPECT_EQ(sent["totalSent"].toInt(), 2);
}

TEST_F(MessagingStandinTest, AssistantAnswersByFixedRules)
{
    const StandinProcess::Reply created
        = call("POST", u"/me/ai/conversations"_s, obj(R"({"channel": "company_dashboard"})"));
    ASSERT_EQ(created.status, 201);
    const QString id = created.object()["id"].toString();
    EXPECT_EQ(created.object()["messages"][0]["role"], "system"_L1);
    // Returns the newest message, which is the assistant's answer. The status uses EXPECT because
    // ASSERT returns without a value and would not compile in a lambda that returns one.
    const auto ask = [&](const char *text) {
        QJsonObject body { { "content"_L1, s(text) } };
        const StandinProcess::Reply r = call("POST", u"/me/ai/conversations/"_s + id + u"/messages"_s, body);
        EXPECT_EQ(r.status, 200) << r.body.constData();
        const QJsonArray messages = r.object()["messages"].toArray();
        return messages.last().toObject();
    };
    const QJsonObject product = ask("هل عندكم أرز مصري 1 كغ؟");
    EXPECT_EQ(product["toolCalls"][0]["name"], "search_products"_L1);
    // The title is the first question word for word.
    EXPECT_EQ(call("GET", u"/me/ai/conversations/"_s + id).object()["title"].toString(), s("هل عندكم أرز مصري 1 كغ؟"));
    EXPECT_TRUE(ask("ما شروط الاسترجاع؟")["content"].toString().contains(u"سياسة الاسترجاع"_s));
    EXPECT_FALSE(ask("متى الدوام؟")["content"].toString().contains(u"الثامنة"_s));
    const QJsonArray messages = call("GET", u"/me/ai/conversations/"_s + id).object()["messages"].toArray();
    // One system message, then three for each of three questions, the tool's among them: 10 in
    // all. Index 2 is therefore the tool message of the first question.
    EXPECT_EQ(messages.size(), 1 + 3 * 3);
    EXPECT_EQ(messages[2]["role"], "tool"_L1);
    EXPECT_EQ(call("GET", u"/me/ai/conversations"_s).array().at(0).toObject().value("id"_L1).toString(), id);
}

// The assistant quotes the most specific active article the question names: the longest title or tag
// found in it; of two as long, the one changed last.
TEST_F(MessagingStandinTest, AssistantQuotesTheMostSpecificActiveArticle)
{
    const auto article = [](const char *title, const char *tags, bool active) {
        const QJsonObject body { { "title"_L1, s(title) }, { "body"_L1, s("نصّ ") + s(title) }, { "tags"_L1, s(tags) },
            { "isActive"_L1, active } };
        const StandinProcess::Reply r = call("POST", u"/me/ai/knowledge"_s, body);
        EXPECT_EQ(r.status, 201) << r.body.constData();
        return r.object()["id"].toString();
    };
    // The seed's "سياسة الاسترجاع" (tags "استرجاع", "فاتورة") is older than all of these.
    article("سياسة الاسترجاع للأجهزة الكهربائية", "كهرباء", true);
    article("سياسة الاسترجاع للأجهزة الكهربائية المستعملة", "", false);
    // The id is kept because this article is changed at the end to turn the tie around.
    const QString wrapping = article("التغليف", "هدايا", true);
    article("التوصيل", "شحن", true);
    const QString conversation = call("POST", u"/me/ai/conversations"_s, QJsonObject()).object()["id"].toString();
    // The answer opens with the article's title in « ». Taking the text before the first » and
    // dropping its first character leaves the bare title.
    const auto quoted = [&](const QString &question) {
        const StandinProcess::Reply r = call("POST", u"/me/ai/conversations/"_s + conversation + u"/messages"_s,
            QJsonObject { { "content"_L1, question } });
        EXPECT_EQ(r.status, 200) << r.body.constData();
        const QString answer = r.object()["messages"].toArray().last()["content"].toString();
        return answer.section(u'»', 0, 0).mid(1);
    };
    struct Case {
        const char *question;
        const char *title;
    };
    // The question about the invoice names no title; it holds the seed article's tag "فاتورة"
    // inside "الفاتورة", so tags match within a word.
    const Case cases[] = {
        { "ما سياسة الاسترجاع؟", "سياسة الاسترجاع" },
        { "ما سياسة الاسترجاع للأجهزة الكهربائية؟", "سياسة الاسترجاع للأجهزة الكهربائية" },
        // The longer title is switched off: the active one that the question also holds.
        { "سياسة الاسترجاع للأجهزة الكهربائية المستعملة؟", "سياسة الاسترجاع للأجهزة الكهربائية" },
        { "أين الفاتورة؟", "سياسة الاسترجاع" },
        // "التغليف" and "التوصيل" are as long: the one added last.
        { "التغليف قبل التوصيل؟", "التوصيل" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(quoted(s(c.question)), s(c.title)) << c.question;
    // Changed since, the other one is now the newest.
    ASSERT_EQ(call("PATCH", u"/me/ai/knowledge/"_s + wrapping, obj(R"({"tags": "هدايا, علب"})")).status, 200);
    // The new tags do not occur in the question, so both titles still tie at seven letters and
    // only the time of change decides.
    EXPECT_EQ(quoted(s("التغليف قبل التوصيل؟")), s("التغليف"));
}

TEST_F(MessagingStandinTest, KnowledgeLengthRules)
{
    struct Case {
        int title, body, status;
    };
    // Each refused pair breaks one limit while the other value is fine: a title needs 2
    // characters, a body 2 to 20000, and both ends of the body's range are accepted.
    for (const Case c : { Case { 1, 10, 422 }, { 2, 1, 422 }, { 2, 2, 201 }, { 5, 20000, 201 }, { 5, 20001, 422 } }) {
        // Arabic letters take two bytes each in UTF-8, so accepting 20000 of them shows that
        // characters are counted, not bytes.
        const QJsonObject body { { "title"_L1, QString(c.title, QChar(u'ع')) },
            { "body"_L1, QString(c.body, QChar(u'ب')) }, { "isActive"_L1, true } };
        EXPECT_EQ(call("POST", u"/me/ai/knowledge"_s, body).status, c.status) << c.title << " " << c.body;
    }
    const QString path = u"/me/ai/knowledge/"_s + s(seed::kActiveArticle);
    EXPECT_EQ(call("PATCH", path, obj(R"({"title": "x"})")).status, 422);
    // A change may carry one field alone; the title and body left out are not held against the
    // length rules. The delete comes last because both changes need the article to exist.
    EXPECT_EQ(call("PATCH", path, obj(R"({"isActive": false})")).status, 200);
    EXPECT_EQ(call("DELETE", path).status, 200);
}
