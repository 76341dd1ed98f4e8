// The assistant's chat and the knowledge base without widgets: which messages a person reads and how,
// what a send keeps of the shown chat, the article bodies and their length rules; and the message
// send's inactivity limit and key on the wire.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/unsure_writes.h"
#include "format.h"
#include "services/assistant_chat.h"
#include "services/knowledge_articles.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using testing_support::await;
using Response = ScriptedServer::Response;
using namespace Qt::StringLiterals;

using testing_support::obj;

namespace {

// System and tool messages are dropped, as is the entry that is no object. An assistant message of
// spaces is dropped even though it called a tool, while an empty user message stays and gets a
// placeholder text. A message with no role stays too and does not count as the user's.
TEST(AssistantChat, ShowsOnlyWhatAPersonReadsWithItsTextAndToolLine)
{
    const QJsonObject conversation = obj(R"({"messages": [
        {"role": "system", "content": "أنت مساعد"},
        {"role": "user", "content": "هل عندكم أرز؟"},
        {"role": "tool", "content": "[]"},
        {"role": "assistant", "content": "  ", "toolCalls": [{"name": "search_products"}]},
        {"role": "assistant", "content": "نعم", "toolCalls": [{"name": "search_products"}, {"name": "search_knowledge"}]},
        "not an object",
        {"role": "user", "content": ""},
        {"content": "بلا دور"}
    ]})");
    const QList<QJsonObject> shown = assistant_chat::visibleMessages(conversation);
    // One row for each message that stays, in conversation order: eight entries go in, four come
    // out. Several tool names are joined by the Arabic comma.
    const struct {
        QString text;
        QString tools;
        bool user;
    } expected[] = {
        { u"هل عندكم أرز؟"_s, {}, true },
        { u"نعم"_s, u"استدعى: search_products، search_knowledge"_s, false },
        { u"(استدعاء أداة)"_s, {}, true },
        { u"بلا دور"_s, {}, false },
    };
    // Has to stop the test on a mismatch: the loop runs over shown, so a longer list would read
    // past the end of expected.
    ASSERT_EQ(shown.size(), std::size(expected));
    for (int i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(assistant_chat::bubbleText(shown[i]), expected[i].text) << i;
        EXPECT_EQ(assistant_chat::toolCallsLine(shown[i]), expected[i].tools) << i;
        EXPECT_EQ(assistant_chat::isUser(shown[i]), expected[i].user) << i;
    }
    EXPECT_TRUE(
        assistant_chat::visibleMessages(obj(R"({"messages": [{"role": "system", "content": "x"}]})")).isEmpty());
    EXPECT_TRUE(assistant_chat::visibleMessages(obj(R"({"messages": null})")).isEmpty());
}

TEST(AssistantChat, TitlesAndProviderLine)
{
    // A null title and a missing one are treated alike, but the page falls back to the bare word
    // and the list to a text saying there is no title. Without a provider name the line is empty,
    // label included.
    const struct {
        const char *json;
        QString page;
        QString list;
        QString provider;
    } cases[] = {
        { R"({"title": "أسعار الأرز", "providerName": "مساعد"})", u"أسعار الأرز"_s, u"أسعار الأرز"_s,
            u"المزوّد: مساعد"_s },
        { R"({"title": null})", u"محادثة"_s, u"محادثة بدون عنوان"_s, {} },
        { R"({})", u"محادثة"_s, u"محادثة بدون عنوان"_s, {} },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(assistant_chat::pageTitle(obj(c.json)), c.page) << c.json;
        EXPECT_EQ(assistant_chat::listTitle(obj(c.json)), c.list) << c.json;
        EXPECT_EQ(assistant_chat::providerLine(obj(c.json)), c.provider) << c.json;
    }
}

TEST(AssistantChat, ASendKeepsTheSharedStartAndAppendsTheRest)
{
    const QJsonObject a = obj(R"({"role": "user", "content": "أ"})");
    const QJsonObject b = obj(R"({"role": "assistant", "content": "ب"})");
    const QJsonObject c = obj(R"({"role": "user", "content": "ج"})");
    const QJsonObject changed = obj(R"({"role": "assistant", "content": "ب مُعدّل"})");
    // kept counts the equal messages at the start and stops at the first difference. For { a, b, c
    // } against { a, changed, c } it is 1: c matches again at index 2 but no longer counts. A
    // shorter next, such as { a }, limits the count.
    const struct {
        QList<QJsonObject> shown;
        QList<QJsonObject> next;
        int kept;
    } cases[] = {
        { {}, { a, b }, 0 },
        { { a, b }, { a, b, c }, 2 },
        { { a, b }, { a, b }, 2 },
        { { a, b, c }, { a, changed, c }, 1 },
        { { a, b, c }, { a }, 1 },
    };
    for (const auto &k : cases)
        EXPECT_EQ(assistant_chat::keptPrefix(k.shown, k.next), k.kept);
}

TEST(KnowledgeArticles, BodiesFollowTheLengthRules)
{
    const QString longest(knowledge_articles::kMaxBody, u'ب');
    // Lengths are taken after trimming. A title or body of one letter is refused and one of two
    // letters passes. Tags made of spaces leave the key out; tags with text lose only their outer
    // spaces. The last row is one letter over kMaxBody, and the check after the loop shows that
    // exactly kMaxBody still passes.
    const struct {
        QString title, body, tags;
        bool active;
        std::optional<QJsonObject> sent;
    } cases[] = {
        { u" أ "_s, u"نص"_s, {}, true, std::nullopt },
        { u"عن"_s, u" ن "_s, {}, true, std::nullopt },
        { u" عن "_s, u" نص "_s, u"   "_s, true, obj(R"({"title": "عن", "body": "نص", "isActive": true})") },
        { u"شحن"_s, u"يصل خلال يومين"_s, u" شحن, توصيل "_s, false,
            obj(R"({"title": "شحن", "body": "يصل خلال يومين", "tags": "شحن, توصيل", "isActive": false})") },
        { u"طويل"_s, longest + u"ب"_s, {}, true, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(knowledge_articles::articleBody(c.title, c.body, c.tags, c.active), c.sent) << c.title.toStdString();
    EXPECT_TRUE(knowledge_articles::articleBody(u"طويل"_s, longest, {}, true));
}

TEST(KnowledgeArticles, OnlyFalseSwitchesOffAndTheMetaLineLeavesOutMissingTags)
{
    EXPECT_TRUE(knowledge_articles::isActive(obj(R"({})")));
    EXPECT_TRUE(knowledge_articles::isActive(obj(R"({"isActive": null})")));
    EXPECT_TRUE(knowledge_articles::isActive(obj(R"({"isActive": true})")));
    EXPECT_FALSE(knowledge_articles::isActive(obj(R"({"isActive": false})")));

    // The expected date comes from formatDate itself, so the test does not depend on how a date is
    // written. It must not be empty, or an empty meta line would pass the next two checks.
    const QString date = formatDate(u"2026-03-05T09:00:00.000Z"_s);
    ASSERT_FALSE(date.isEmpty());
    EXPECT_EQ(knowledge_articles::metaLine(obj(R"({"updatedAt": "2026-03-05T09:00:00.000Z"})")), date);
    EXPECT_EQ(knowledge_articles::metaLine(obj(R"({"tags": "", "updatedAt": "2026-03-05T09:00:00.000Z"})")), date);
    EXPECT_EQ(knowledge_articles::metaLine(obj(R"({"tags": "شحن", "updatedAt": "2026-03-05T09:00:00.000Z"})")),
        u"شحن · "_s + date);
}

TEST(AssistantSend, WaitsTheLongLimitAndCarriesItsKey)
{
    bool hang = true;
    ScriptedServer server([&](const auto &) { return hang ? Response::hang() : Response::json(201, "{}"); });
    ASSERT_TRUE(server.listen());
    testing_support::TempFolder folder;
    // Locals are destroyed in reverse order: api, then writes, then db, then the folder. So the
    // pointer that api gets below stays valid for as long as api lives.
    AppDatabase db(folder.file(u"employee_app.sqlite"_s));
    UnsureWrites writes(db);
    ApiClient api(server.baseUrl());
    api.setUnsureWrites(&writes);
    api.accessToken = u"T-1"_s;
    // Only the long limit is short: under the write limit the send would hang past the await.
    api.setTimeouts(60000, 60000, 150);
    // NetworkException means that the client gave up by itself at the limit of 150; TaskTimeout
    // means that await ran out first, with the send still waiting under one of the 60000 limits.
    try {
        await(api.sendAiMessage(u"c1"_s, u"مرحبا"_s));
        ADD_FAILURE() << "the send did not fail";
    } catch (const NetworkException &error) {
        EXPECT_TRUE(error.timedOut);
    } catch (const testing_support::TaskTimeout &) {
        ADD_FAILURE() << "the send did not use the long limit";
    }
    // The same question again goes under the same key: an answer given while the reply was lost is not
    // asked for twice.
    hang = false;
    await(api.sendAiMessage(u"c1"_s, u"مرحبا"_s));
    // Exactly two: the client did not repeat the hanging send on its own. The count also guards
    // the indexing below.
    ASSERT_EQ(server.requests.size(), 2);
    // The length check gives the next comparison its meaning, since two empty keys would be equal
    // too.
    EXPECT_EQ(server.requests[0].header("idempotency-key").size(), 36);
    EXPECT_EQ(server.requests[1].header("idempotency-key"), server.requests[0].header("idempotency-key"));
}

} // namespace
