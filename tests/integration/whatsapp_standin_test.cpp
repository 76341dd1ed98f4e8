// WhatsApp on the real stand-in: management only; configurations that keep no token or secret and
// one default; templates and their idempotent seed; sends through the simulated provider with their
// checks, outcomes and log rows; the log's filters, paging and the delivery reports on the server's
// clock.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::obj;
using testing_support::s;

// The three helpers are static and go through the server handle of the shared base, so the tests
// read like short client scripts. Each test signs in by phone number: the seeded phones stand for
// roles and companies, and the owner's phone is the default when none is named.
class WhatsappStandinTest : public SharedStandinTest
{
protected:
    // Runs before each test and puts the seed back. The tests compare exact totals, such as 120
    // log rows or 2 configurations, so rows left by an earlier test would break them.
    void SetUp() override { resetData(); }

    // Turns the phone into a token on every call, so changing the caller is just a matter of
    // passing another phone. Without a body argument the request carries no JSON value, which is
    // not the same as sending an empty object. Extra headers are passed on as given.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kOwnerPhone,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin().call(method, path, body, token(s(phone)), headers);
    }
    static QJsonArray configs(const char *phone = seed::kOwnerPhone)
    {
        return call("GET", u"/me/whatsapp/configs"_s, std::nullopt, phone).array();
    }
    // Always asks as the default owner. The query must bring its own leading question mark and be
    // percent-encoded already, since it is appended to the path as it stands.
    static QJsonObject logs(const QString &query) { return call("GET", u"/me/whatsapp/logs"_s + query).object(); }
};

// Covers who may enter: the employee gets 403 on the four reading paths and on a send, while the
// manager gets 200 on those paths. It also shows that the feature is switched on per company.
TEST_F(WhatsappStandinTest, OnlyManagementReachesWhatsapp)
{
    for (const char *path :
        { "/me/whatsapp/status", "/me/whatsapp/configs", "/me/whatsapp/templates", "/me/whatsapp/logs" }) {
        EXPECT_EQ(call("GET", s(path), std::nullopt, seed::kEmployeePhone).status, 403) << path;
        EXPECT_EQ(call("GET", s(path), std::nullopt, seed::kManagerPhone).status, 200) << path;
    }
    // The body is complete and well formed, so the 403 comes from the role and not from a check of
    // the message.
    EXPECT_EQ(
        call("POST", u"/me/whatsapp/send/text"_s, obj(R"({"to": "+963990000001", "body": "x"})"), seed::kEmployeePhone)
            .status,
        403);
    EXPECT_TRUE(call("GET", u"/me/whatsapp/status"_s).object().value("enabled"_L1).toBool());
    EXPECT_FALSE(call("GET", u"/me/whatsapp/status"_s, std::nullopt, seed::kOtherOwnerPhone)
                     .object()
                     .value("enabled"_L1)
                     .toBool());
    EXPECT_TRUE(configs(seed::kOtherOwnerPhone).isEmpty());
}

// Follows one configuration through creation, edit and deletion. The seed holds two, so the list
// has 3 entries after the creation, still 3 after the edit, and 2 at the end.
TEST_F(WhatsappStandinTest, ConfigurationsKeepNoSecretAndOneDefault)
{
    // Both values are distinctive strings, so the byte searches in the replies and in the data
    // files cannot match unrelated content.
    const QString token = u"tok-SECRET-7f3a9"_s;
    const QString secret = u"hook-SECRET-51c2"_s;
    QJsonObject body = obj(R"({"name": "رقم المبيعات", "isActive": true, "isDefault": true, "botEnabled": false,
        "botSessionMessageLimit": 10, "botSessionIdleMinutes": 5, "baseUrl": "https://wasender.test/api"})");
    body.insert("token"_L1, token);
    body.insert("webhookSecret"_L1, secret);
    const StandinProcess::Reply created = call("POST", u"/me/whatsapp/configs"_s, body);
    ASSERT_EQ(created.status, 201) << created.body.constData();
    const QString id = created.object().value("id"_L1).toString();
    // The reply only tells that a token exists, through a flag; the two checks after it make sure
    // that neither value is echoed anywhere in the raw body.
    EXPECT_TRUE(created.object().value("hasToken"_L1).toBool());
    EXPECT_FALSE(created.body.contains(token.toUtf8()));
    EXPECT_FALSE(created.body.contains(secret.toUtf8()));

    // The new default took the place of the seeded one.
    int defaults = 0;
    // Checks both directions: the new entry must be the default and the others must not. The count
    // then also rules out a list in which the new entry is absent.
    for (const QJsonValue &c : configs()) {
        defaults += c["isDefault"_L1].toBool() ? 1 : 0;
        EXPECT_EQ(c["isDefault"_L1].toBool(), c["id"_L1].toString() == id);
    }
    EXPECT_EQ(defaults, 1);

    // An edit without a token keeps the stored one.
    const StandinProcess::Reply edited = call("POST", u"/me/whatsapp/configs"_s,
        QJsonObject {
            { "id"_L1, id }, { "name"_L1, u"رقم المبيعات 2"_s }, { "isActive"_L1, true }, { "isDefault"_L1, true } });
    // A body with a known id is an edit and answers 200, where the creation answered 201. The size
    // check below confirms that no second row was made.
    ASSERT_EQ(edited.status, 200) << edited.body.constData();
    EXPECT_TRUE(edited.object().value("hasToken"_L1).toBool());
    EXPECT_EQ(configs().size(), 3);

    // Neither secret reaches the data folder.
    QDirIterator files(standin().dataDir(), QDir::Files, QDirIterator::Subdirectories);
    // The scan comes after both the creation and the edit, so it covers what either of them wrote.
    // It goes through subfolders and compares raw bytes, whatever the file format.
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains(token.toUtf8())) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains(secret.toUtf8())) << file.fileName().toStdString();
    }

    const StandinProcess::Reply http
        = call("POST", u"/me/whatsapp/configs"_s, obj(R"({"name": "رقم", "baseUrl": "http://wasender.test/api"})"));
    EXPECT_EQ(http.status, 422);
    EXPECT_EQ(http.message(), u"أدخل رابطاً يبدأ بـ https://"_s);
    // The id exists but belongs to the first company. The answer is 404, as for an unknown id, so
    // the caller does not learn that it exists.
    EXPECT_EQ(call("POST", u"/me/whatsapp/configs"_s, obj(R"({"id": "wa-grocery-main", "name": "سرقة"})"),
                  seed::kOtherOwnerPhone)
                  .status,
        404);
    EXPECT_EQ(call("DELETE", u"/me/whatsapp/configs/"_s + id).status, 200);
    EXPECT_EQ(configs().size(), 2);
}

TEST_F(WhatsappStandinTest, TemplatesUpsertAndSeedOnlyWhatIsMissing)
{
    // The seeded count is kept in a variable instead of a fixed number, so the later comparison
    // holds for any starting set of three or more.
    const int seeded = call("GET", u"/me/whatsapp/templates"_s).array().size();
    ASSERT_GE(seeded, 3);
    const StandinProcess::Reply made
        = call("POST", u"/me/whatsapp/templates"_s, obj(R"({"name": "promo", "body": "خصم {{pct}}", "language": ""})"));
    ASSERT_EQ(made.status, 201);
    // The request sent an empty language, which the server replaces with Arabic.
    EXPECT_EQ(made.object().value("language"_L1).toString(), u"ar"_s);
    const QString id = made.object().value("id"_L1).toString();
    const StandinProcess::Reply changed = call("POST", u"/me/whatsapp/templates"_s,
        QJsonObject { { "id"_L1, id }, { "name"_L1, "promo"_L1 }, { "body"_L1, "b"_L1 } });
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.object().value("body"_L1).toString(), u"b"_s);
    // Seeding twice adds nothing: the set is already there, so the total below is the seeded count
    // plus the one template made above.
    EXPECT_EQ(call("POST", u"/me/whatsapp/templates/seed"_s, QJsonObject()).status, 200);
    EXPECT_EQ(call("POST", u"/me/whatsapp/templates/seed"_s, QJsonObject()).status, 200);
    EXPECT_EQ(call("GET", u"/me/whatsapp/templates"_s).array().size(), seeded + 1);
    EXPECT_EQ(call("DELETE", u"/me/whatsapp/templates/"_s + id).status, 200);
    // The second company seeds its own.
    EXPECT_EQ(call("POST", u"/me/whatsapp/templates/seed"_s, QJsonObject(), seed::kOtherOwnerPhone).status, 200);
    EXPECT_EQ(call("GET", u"/me/whatsapp/templates"_s, std::nullopt, seed::kOtherOwnerPhone).array().size(), 3);
}

// Each case must be refused with its own status, and none may leave a row in the owner's log. The
// cases run against the same data, which works because a refused send changes nothing that the
// next one depends on.
TEST_F(WhatsappStandinTest, SendRefusesWhatItCannotSend)
{
    QJsonArray many;
    // Gives 501 different numbers, from +963910000001 to +963910000501, one more than the limit of
    // 500. As they are all distinct, the limit is exceeded even if repeats were merged.
    for (int i = 0; i < 501; ++i)
        many.append(u"+9639%1"_s.arg(10000001 + i));
    // A null message means that only the status is compared. The phone is part of the case because
    // two refusals depend on which company asks.
    const struct {
        const char *what;
        const char *path;
        QJsonObject body;
        const char *phone;
        int status;
        const char *message;
    } cases[] = {
        { "unknown kind", "/me/whatsapp/send/sms", obj(R"({"to": "+963990000001", "body": "x"})"), seed::kOwnerPhone,
            404, nullptr },
        { "no default", "/me/whatsapp/send/text", obj(R"({"to": "+963990000001", "body": "x"})"),
            seed::kOtherOwnerPhone, 422, "لا يوجد مزوّد افتراضي نشط" },
        { "inactive config", "/me/whatsapp/send/text",
            obj(R"({"configId": "wa-grocery-branch", "to": "+963990000001", "body": "x"})"), seed::kOwnerPhone, 422,
            nullptr },
        { "other company's config", "/me/whatsapp/send/text",
            obj(R"({"configId": "wa-grocery-main", "to": "+963990000001", "body": "x"})"), seed::kOtherOwnerPhone, 404,
            nullptr },
        { "501 recipients", "/me/whatsapp/send/bulk-text",
            QJsonObject { { "recipients"_L1, many }, { "body"_L1, "x"_L1 } }, seed::kOwnerPhone, 422,
            "حدّ أقصى 500 رقم في الإرسال المجمَّع" },
        { "file address", "/me/whatsapp/send/media",
            obj(R"({"to": "+963990000001", "mediaUrl": "file:///etc/passwd"})"), seed::kOwnerPhone, 422, nullptr },
        { "unknown template", "/me/whatsapp/send/template",
            obj(R"({"to": "+963990000001", "templateId": "nope", "vars": {}})"), seed::kOwnerPhone, 404, nullptr },
    };
    // The total counts all matching rows and not just the page, so a limit of 1 is enough to read
    // it.
    const int before = logs(u"?limit=1"_s).value("total"_L1).toInt();
    for (const auto &c : cases) {
        const StandinProcess::Reply reply = call("POST", s(c.path), c.body, c.phone);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.message) {
            EXPECT_EQ(reply.message(), s(c.message)) << c.what;
        }
    }
    EXPECT_EQ(logs(u"?limit=1"_s).value("total"_L1).toInt(), before);
}

// One bulk request mixes good and bad recipients. The request itself succeeds with 200, and each
// recipient gets an own result in the order sent, so index 1 in the reply belongs to the second
// number.
TEST_F(WhatsappStandinTest, SimulatedProviderAnswersEachRecipientAndLogsIt)
{
    const StandinProcess::Reply reply = call("POST", u"/me/whatsapp/send/bulk-text"_s,
        obj(R"({"recipients": ["+963990000001", "+963990000010", "12ab", "+963990000001"], "body": "مرحباً"})"));
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonArray results = reply.array();
    ASSERT_EQ(results.size(), 4);
    // The second number is well formed but the simulated provider fails it, the third is not a
    // phone number, and the fourth repeats the first and is still sent.
    const bool expected[] = { true, false, false, true };
    for (int i = 0; i < 4; ++i) {
        const QJsonObject r = results[i].toObject();
        EXPECT_EQ(r["success"_L1].toBool(), expected[i]) << i;
        if (expected[i])
            EXPECT_TRUE(r["providerRef"_L1].toString().startsWith("wa-"_L1)) << i;
        else
            EXPECT_FALSE(r["errorMessage"_L1].toString().isEmpty()) << i;
    }
    // The repeated number is a message of its own, so it must get its own reference.
    EXPECT_NE(results[0]["providerRef"_L1], results[3]["providerRef"_L1]);

    // The log lists the newest rows first, so the first four belong to this send. Statuses are
    // counted instead of compared by position, which leaves the order among these four open.
    const QJsonArray items = logs(u"?limit=4"_s).value("items"_L1).toArray();
    ASSERT_EQ(items.size(), 4);
    QStringList statuses;
    for (const QJsonValue &v : items)
        statuses << v["deliveryStatus"_L1].toString();
    EXPECT_EQ(statuses.count(u"sent"_s), 2);
    EXPECT_EQ(statuses.count(u"failed"_s), 2);

    // A template with one variable given and one missing, which stays as written.
    const QString tplId
        = call("POST", u"/me/whatsapp/templates"_s, obj(R"({"name": "t", "body": "أهلاً {{name}}، طلبك {{ order }}"})"))
              .object()
              .value("id"_L1)
              .toString();
    const StandinProcess::Reply sent = call("POST", u"/me/whatsapp/send/template"_s,
        QJsonObject { { "to"_L1, "+963990000002"_L1 }, { "templateId"_L1, tplId },
            { "vars"_L1, QJsonObject { { "name"_L1, u"سامر"_s } } } });
    ASSERT_EQ(sent.status, 200) << sent.body.constData();
    const QJsonObject newest = logs(u"?limit=1"_s).value("items"_L1).toArray().first().toObject();
    // The name is filled in, while the placeholder without a value stays exactly as typed,
    // including the spaces inside its braces.
    EXPECT_EQ(newest["messageBody"_L1].toString(), u"أهلاً سامر، طلبك {{ order }}"_s);
    EXPECT_EQ(newest["messageType"_L1].toString(), u"template"_s);
}

// Works on the 120 seeded rows first, then adds one message and follows it as the server's clock
// is moved forward.
TEST_F(WhatsappStandinTest, LogFiltersPagesAndFollowsDeliveryReports)
{
    // With 120 rows, skipping 100 leaves 20, so the page is shorter than its limit while the total
    // stays at 120.
    const QJsonObject all = logs(u"?limit=50&offset=100"_s);
    EXPECT_EQ(all.value("total"_L1).toInt(), 120);
    EXPECT_EQ(all.value("items"_L1).toArray().size(), 20);
    const QJsonArray first = logs(u"?limit=50"_s).value("items"_L1).toArray();
    // Compares neighbours as text, which follows time order as long as the timestamps share one
    // sortable format. Equal times are allowed.
    for (int i = 1; i < first.size(); ++i)
        EXPECT_GE(first[i - 1]["createdAt"_L1].toString(), first[i]["createdAt"_L1].toString());
    for (const char *status : { "pending", "sent", "delivered", "read", "failed" }) {
        const QJsonObject page = logs(u"?status="_s + s(status));
        // The seed is spread evenly: 5 statuses with 24 rows each make the 120.
        EXPECT_EQ(page.value("total"_L1).toInt(), 24) << status;
        for (const QJsonValue &v : page.value("items"_L1).toArray())
            EXPECT_EQ(v["deliveryStatus"_L1].toString(), s(status));
    }

    ASSERT_EQ(call("POST", u"/me/whatsapp/send/text"_s, obj(R"({"to": "+963955123456", "body": "x"})")).status, 200);
    // "+" goes form-encoded; the match is anywhere in the number.
    const QJsonObject mine = logs(u"?recipient=%2B9639551"_s);
    EXPECT_EQ(mine.value("total"_L1).toInt(), 1);
    EXPECT_EQ(logs(u"?recipient=55123"_s).value("total"_L1).toInt(), 1);
    // Asks the server anew on each call, so it sees the status at the current clock. Taking the
    // first item needs a match, which the totals above have established for this number.
    auto statusOfMine = [] {
        return logs(u"?recipient=955123456"_s).value("items"_L1).toArray().first()["deliveryStatus"_L1].toString();
    };
    EXPECT_EQ(statusOfMine(), u"sent"_s);
    // Moves the server's clock instead of waiting. The message is sent at 0 seconds, delivered at
    // 11 and, after 20 more, read at 31.
    standin().advanceClock(std::chrono::seconds(11));
    EXPECT_EQ(statusOfMine(), u"delivered"_s);
    // The two filters apply together, and the status filter sees the advanced status, not the one
    // at sending.
    EXPECT_EQ(logs(u"?status=delivered&recipient=955123456"_s).value("total"_L1).toInt(), 1);
    standin().advanceClock(std::chrono::seconds(20));
    EXPECT_EQ(statusOfMine(), u"read"_s);
    // 24 seeded rows plus this message make 25, so moving the clock has turned no other seeded row
    // into a read one.
    EXPECT_EQ(logs(u"?status=read"_s).value("total"_L1).toInt(), 25);
}

// Two identical requests with the same key must act as one. The second reply is byte for byte the
// first, including the provider references.
TEST_F(WhatsappStandinTest, RepeatedKeySendsOnce)
{
    const QList<std::pair<QByteArray, QByteArray>> key { { "Idempotency-Key",
        "7d1e5a0c-1111-4b7e-9c55-0a1b2c3d4e5f" } };
    const QJsonObject body = obj(R"({"recipients": ["+963990000001", "+963990000002"], "body": "x"})");
    const StandinProcess::Reply a = call("POST", u"/me/whatsapp/send/bulk-text"_s, body, seed::kOwnerPhone, key);
    const StandinProcess::Reply b = call("POST", u"/me/whatsapp/send/bulk-text"_s, body, seed::kOwnerPhone, key);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body, b.body);
    // 120 seeded rows plus 2 recipients make 122; a second real send would give 124.
    EXPECT_EQ(logs(u"?limit=1"_s).value("total"_L1).toInt(), 122);
}
