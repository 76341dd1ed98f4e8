// The intents that pages send as one call of their area's service, against the stand-in, without
// widgets: which writes go out, in which order, and what the outcome says when a step is refused or its
// answer is lost.
#include "data/api_client.h"
#include "seed_ids.h"
#include "services/catalog_writes.h"
#include "services/knowledge_articles.h"
#include "services/staff_accounts.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using catalog_editing::AttrKind;
using testing_support::await;
using testing_support::s;
namespace seed = standin::seed;

namespace {

// Draws an 8 by 8 picture in one colour and encodes it in memory, so the tests need no image file.
// The QBuffer writes into the local array, which holds the whole JPEG once save returns. The
// encoding goes through Qt's image writers, so the Qt used for the tests must be able to write
// "jpg".
QByteArray jpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg");
    return bytes;
}

// The bytes are encoded afresh on each call but come from the same drawing, so two pictures made
// here differ only by their name.
PickedImage picture(const QString &name)
{
    return PickedImage { name, jpeg() };
}

class IntentWrites : public SharedStandinTest
{
protected:
    // Prepares a fresh client signed in as the owner. The token is set on the client directly, so
    // no sign-in request goes through it.
    void SetUp() override
    {
        resetData();
        api = std::make_unique<ApiClient>(standin().baseUrl());
        api->accessToken = token(s(seed::kOwnerPhone));
        standin().clearRequests();
    }

    // The writes the stand-in received, "METHOD path", the record's own id written "{id}".
    static QStringList writes(const std::optional<QString> &id)
    {
        QStringList out;
        // The order of the log is kept, since the tests compare whole lists and so check the order
        // of the writes too. Reads are dropped, which leaves an intent free to fetch something
        // without breaking the expected lists.
        for (const QJsonValue &request : standin().requests(u"/api/me/"_s)) {
            const QString method = request[u"method"_s].toString();
            if (method == u"GET"_s)
                continue;
            QString path = request[u"path"_s].toString();
            // A created record's id is known only from the outcome, so it is swapped for a fixed
            // text: "/api/me/catalog/sizes/sz-grocery-1l" becomes "/api/me/catalog/sizes/{id}". An
            // empty id must be skipped, because QString::replace with an empty search text would
            // put "{id}" in front of each character.
            if (id && !id->isEmpty())
                path.replace(*id, u"{id}"_s);
            out << method + u' ' + path;
        }
        return out;
    }

    // Rebuilt for each test. The intents take it by reference, so it has to live until their task
    // has been awaited.
    std::unique_ptr<ApiClient> api;
};

using Fault = StandinProcess::Fault;

// Each intent is one call whatever it sends; a failure names its step (the record's own write while
// nothing was saved, the picture's after), and says whether the server may hold the record.
TEST_F(IntentWrites, EachIntentIsOneCallThatSaysWhichStepFailedAndWhetherTheServerMayHoldIt)
{
    const QString categories = u"/api/me/catalog/categories"_s;
    const QJsonObject category { { u"name"_s, u"مخبوزات"_s }, { u"parentId"_s, QJsonValue::Null },
        { u"sortOrder"_s, 0 }, { u"isActive"_s, true } };
    const std::optional<QString> none;
    // A category that the seed data already holds. Given an id, saveCategory is expected to PATCH
    // that record; given none, it is expected to POST a new one.
    const std::optional<QString> staples = QString::fromLatin1(seed::kGroceryCategory);
    // One row of the table. The three flags are separate because they combine: a refused picture
    // gives saved and failed together, while a 503 on the create gives failed and mayHaveChanged
    // without saved.
    struct Case {
        const char *what;
        std::vector<Fault> faults;
        // A function, so that one loop can run calls of three different services. Rows that
        // capture do so by reference, and the locals they use live until the end of the test.
        std::function<QCoro::Task<IntentOutcome>(ApiClient &)> intent;
        bool saved;
        bool failed;
        // Tells a definite refusal from a lost answer: the 422 rows expect false, the 503 rows
        // expect true although nothing is reported as saved.
        bool mayHaveChanged;
        QStringList writes;
    };
    // clang-format off
    const Case cases[] = {
        { "a new category and its picture", {},
            [&](ApiClient &a) { return catalog_writes::saveCategory(a, none, category, picture(u"a.jpg"_s)); },
            true, false, true, { u"POST /api/me/catalog/categories"_s, u"POST /api/me/catalog/categories/{id}/image"_s } },
        { "a new category without a picture", {},
            [&](ApiClient &a) { return catalog_writes::saveCategory(a, none, category, std::nullopt); },
            true, false, true, { u"POST /api/me/catalog/categories"_s } },
        { "a category changed and its picture", {},
            [&](ApiClient &a) { return catalog_writes::saveCategory(a, staples, category, picture(u"b.jpg"_s)); },
            true, false, true, { u"PATCH /api/me/catalog/categories/{id}"_s, u"POST /api/me/catalog/categories/{id}/image"_s } },
        { "a category saved whose picture is refused",
            { { .method = "POST", .path = categories + u"/{id}/image"_s, .status = 413, .message = s("الملف كبير") } },
            [&](ApiClient &a) { return catalog_writes::saveCategory(a, none, category, picture(u"c.jpg"_s)); },
            true, true, true, { u"POST /api/me/catalog/categories"_s, u"POST /api/me/catalog/categories/{id}/image"_s } },
        { "a category refused: its picture is never sent",
            { { .method = "POST", .path = categories, .status = 422, .message = s("الاسم مستخدم") } },
            [&](ApiClient &a) { return catalog_writes::saveCategory(a, none, category, picture(u"d.jpg"_s)); },
            false, true, false, { u"POST /api/me/catalog/categories"_s } },
        { "a category whose answer is lost: its picture is never sent",
            { { .method = "POST", .path = categories, .status = 503, .message = s("الخادم مشغول") } },
            [&](ApiClient &a) { return catalog_writes::saveCategory(a, none, category, picture(u"e.jpg"_s)); },
            false, true, true, { u"POST /api/me/catalog/categories"_s } },
        { "a new colour", {},
            [](ApiClient &a) { return catalog_writes::saveAttribute(a, AttrKind::color, std::nullopt, { { u"name"_s, u"أخضر"_s } }); },
            true, false, true, { u"POST /api/me/catalog/colors"_s } },
        { "a new size", {},
            [](ApiClient &a) { return catalog_writes::saveAttribute(a, AttrKind::size, std::nullopt, { { u"name"_s, u"2 ل"_s } }); },
            true, false, true, { u"POST /api/me/catalog/sizes"_s } },
        { "a size changed", {},
            [](ApiClient &a) { return catalog_writes::saveAttribute(a, AttrKind::size, u"sz-grocery-1l"_s, { { u"name"_s, u"لتر"_s } }); },
            true, false, true, { u"PATCH /api/me/catalog/sizes/{id}"_s } },
        { "a model changed and refused",
            { { .method = "PATCH", .path = u"/api/me/catalog/models/{id}"_s, .status = 422, .message = s("مرفوض") } },
            [](ApiClient &a) { return catalog_writes::saveAttribute(a, AttrKind::model, QString::fromLatin1(seed::kModel), { { u"name"_s, u"بيتي"_s } }); },
            false, true, false, { u"PATCH /api/me/catalog/models/{id}"_s } },
        { "a variant added", {},
            [](ApiClient &a) { return catalog_writes::saveVariant(a, QString::fromLatin1(seed::kRiceProduct), std::nullopt, { { u"sizeId"_s, u"sz-grocery-1l"_s } }); },
            true, false, true, { u"POST /api/me/catalog/products/prd-rice/variants"_s } },
        { "a variant changed", {},
            [](ApiClient &a) { return catalog_writes::saveVariant(a, QString::fromLatin1(seed::kRiceProduct), QString::fromLatin1(seed::kRiceVariant), { { u"sku"_s, u"RICE-5"_s } }); },
            true, false, true, { u"PATCH /api/me/catalog/products/variants/{id}"_s } },
        { "a new branch", {},
            [](ApiClient &a) { return staff_accounts::saveBranch(a, std::nullopt, { { u"name"_s, u"فرع المزة"_s }, { u"isDefault"_s, false } }); },
            true, false, true, { u"POST /api/me/staff/branches"_s } },
        { "a branch changed", {},
            [](ApiClient &a) { return staff_accounts::saveBranch(a, QString::fromLatin1(seed::kGroceryMalkiBranch), { { u"name"_s, u"فرع المالكي"_s }, { u"isDefault"_s, false } }); },
            true, false, true, { u"PATCH /api/me/staff/branches/{id}"_s } },
        { "a new article whose answer is lost",
            { { .method = "POST", .path = u"/api/me/ai/knowledge"_s, .status = 503, .message = s("الخادم مشغول") } },
            [](ApiClient &a) { return knowledge_articles::saveArticle(a, std::nullopt, { { u"title"_s, u"التوصيل"_s }, { u"body"_s, u"مجاناً"_s }, { u"isActive"_s, true } }); },
            false, true, true, { u"POST /api/me/ai/knowledge"_s } },
        { "an article changed", {},
            [](ApiClient &a) { return knowledge_articles::saveArticle(a, QString::fromLatin1(seed::kActiveArticle), { { u"title"_s, u"الاسترجاع"_s }, { u"body"_s, u"خلال أسبوع"_s }, { u"isActive"_s, true } }); },
            true, false, true, { u"PATCH /api/me/ai/knowledge/{id}"_s } },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fault left over from one row would hit a later one, and old requests would lengthen
        // the next list of writes. The data is not reset here, so records created by earlier rows
        // are still present in later ones.
        standin().clearFaults();
        standin().clearRequests();
        for (const Fault &fault : c.faults)
            standin().injectFault(fault);
        const IntentOutcome outcome = await(c.intent(*api));
        EXPECT_EQ(outcome.saved, c.saved);
        // The server's text is added to the message only when there is a failure, so an unexpected
        // one can be read from the test log.
        EXPECT_EQ(bool(outcome.failure), c.failed) << (outcome.failure ? errorText(outcome.failure).toStdString() : "");
        EXPECT_EQ(outcome.mayHaveChanged(), c.mayHaveChanged);
        // Checked only for saved rows, since a refused create has no record to name.
        if (c.saved) {
            EXPECT_TRUE(outcome.id && !outcome.id->isEmpty());
        }
        // The refused change of a model also expects "{id}" in its path, so the outcome of a
        // change must carry the id it was given even when nothing was saved.
        EXPECT_EQ(writes(outcome.id), c.writes);
    }
    // The picture refused after its category was saved says so in the server's words.
    standin().injectFault(
        { .method = "POST", .path = categories + u"/{id}/image"_s, .status = 413, .message = s("الملف كبير") });
    const IntentOutcome refused = await(catalog_writes::saveCategory(*api, none, category, picture(u"f.jpg"_s)));
    EXPECT_EQ(errorText(refused.failure), s("الملف كبير"));
    // A 413 is a clear answer, so the failure must not be reported as one whose effect on the
    // server is unknown.
    EXPECT_FALSE(isOutcomeUnsure(refused.failure));
}

// A new product and the pictures picked for it are one call: each picture is tried after the create,
// a refused one is counted and the next still goes; a refused create sends no picture.
TEST_F(IntentWrites, ANewProductTakesItsPicturesInTheSameCall)
{
    // The fault is set before the product exists, so its path uses "{id}" where the new product's
    // id will stand.
    const QString images = u"/api/me/catalog/products/{id}/images"_s;
    const QJsonObject body { { u"name"_s, u"عصير رمان"_s }, { u"basePrice"_s, 9000 } };
    const QList<PickedImage> three { picture(u"1.jpg"_s), picture(u"2.jpg"_s), picture(u"3.jpg"_s) };

    // One injected fault answers one request: three uploads follow, and the count of failed
    // pictures below is 1.
    standin().injectFault({ .method = "POST", .path = images, .status = 422, .message = s("صورة مرفوضة") });
    const catalog_writes::NewProduct made = await(catalog_writes::createProduct(*api, body, three));
    // A refused picture does not make the call a failure. It shows only in failedPictures, so a
    // caller has to look there as well.
    EXPECT_TRUE(made.done());
    EXPECT_TRUE(made.saved);
    // Stops the test here if there is no id, because the id is dereferenced below.
    ASSERT_TRUE(made.id);
    EXPECT_EQ(made.failedPictures, 1);
    const QString upload = u"POST /api/me/catalog/products/{id}/images"_s;
    // The refused upload is in the log too, hence three uploads and not two.
    EXPECT_EQ(writes(made.id), (QStringList { u"POST /api/me/catalog/products"_s, upload, upload, upload }));
    const QJsonObject stored
        = standin()
              .call("GET", u"/me/catalog/products/"_s + *made.id, std::nullopt, token(s(seed::kOwnerPhone)))
              .object();
    EXPECT_EQ(stored[u"images"_s].toArray().size(), 2);

    // Without this the create and the three uploads from above would still be in the list compared
    // at the end.
    standin().clearRequests();
    standin().injectFault(
        { .method = "POST", .path = u"/api/me/catalog/products"_s, .status = 422, .message = s("الاسم مستخدم") });
    const catalog_writes::NewProduct refused = await(catalog_writes::createProduct(*api, body, three));
    EXPECT_FALSE(refused.saved);
    EXPECT_FALSE(refused.mayHaveChanged());
    EXPECT_EQ(errorText(refused.failure), s("الاسم مستخدم"));
    // Zero and not three: pictures that were never tried do not count as failed.
    EXPECT_EQ(refused.failedPictures, 0);
    EXPECT_EQ(writes(std::nullopt), (QStringList { u"POST /api/me/catalog/products"_s }));
}

} // namespace
