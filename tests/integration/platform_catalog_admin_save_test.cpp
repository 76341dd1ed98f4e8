// The operator's shared catalog as the form and the lists read it, without widgets: the product body
// from a table of typed forms, the numbers shown back, the badges, the category body; and the save of
// a new product with pending pictures against the real stand-in, also when an upload fails half way.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/unsure_writes.h"
#include "seed_ids.h"
#include "seed_ids_store.h"
#include "services/platform_catalog_admin.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace platform_catalog_admin;
using namespace Qt::StringLiterals;
using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {
// The pictures in the save tests share these bytes, so only their file names and keys tell them
// apart.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");

// A form with nothing but a name typed in. The rest keeps the defaults of ProductFields, which the
// first case below shows in its body: purpose template, unit piece, active.
ProductFields named(const char *name)
{
    ProductFields f;
    f.name = s(name);
    return f;
}
} // namespace

TEST(PlatformProductBody, TheFormBecomesItsBody)
{
    struct Case {
        const char *what;
        ProductFields fields;
        QJsonObject body;
    };
    // The purpose stays at its default, template, so the wholesale fields are not looked at: "abc"
    // is no error here, the body says wholesalePrice 0, and neither the currency nor the minimum
    // order is sent. The sku holds only blanks and is left out too.
    ProductFields leftover = named(" شاي أخضر ");
    leftover.wholesalePrice = u"abc"_s; // hidden under "template": neither read nor sent
    leftover.wholesaleCurrency = u"USD"_s;
    leftover.minOrderQty = u"6"_s;
    leftover.sku = u"  "_s;

    // For a product meant for sale an empty wholesale price is sent as 0 together with its
    // currency, not refused.
    ProductFields unpriced = named("أرز");
    unpriced.purpose = u"wholesale"_s;
    unpriced.wholesaleCurrency = u"USD"_s;

    ProductFields full = named("عسل");
    full.purpose = u"both"_s;
    full.sku = u" PL-HON "_s;
    full.barcode = u"6290001"_s;
    full.description = u"عسل جبلي"_s;
    full.categoryId = u"pcat-food"_s;
    // Arabic-Indic digits with the Arabic decimal separator, read as 12.5.
    full.suggestedPrice = u"١٢٫٥"_s;
    full.suggestedCostPrice = u"10"_s;
    full.wholesalePrice = u"9000"_s;
    full.minOrderQty = u"2.5"_s;
    full.unitOfMeasure = u"kg"_s;
    full.defaultQuantity = u"1"_s;
    full.isActive = false;

    // A copy of the full form with the optional fields emptied. Their keys have to be missing from
    // the body, not sent as null or 0. The wholesale price, unit and inactive flag are untouched
    // and still go out.
    ProductFields emptied = full;
    emptied.sku.clear();
    emptied.barcode.clear();
    emptied.description.clear();
    emptied.categoryId.reset(); // "(بلا فئة)"
    emptied.suggestedPrice.clear();
    emptied.suggestedCostPrice.clear();
    emptied.defaultQuantity.clear();
    emptied.minOrderQty.clear();

    const Case cases[] = {
        { "template with leftover wholesale text", leftover,
            { { u"name"_s, u"شاي أخضر"_s }, { u"purpose"_s, u"template"_s }, { u"wholesalePrice"_s, 0 },
                { u"unitOfMeasure"_s, u"piece"_s }, { u"isActive"_s, true } } },
        { "wholesale with an empty price", unpriced,
            { { u"name"_s, u"أرز"_s }, { u"purpose"_s, u"wholesale"_s }, { u"wholesalePrice"_s, 0 },
                { u"wholesaleCurrency"_s, u"USD"_s }, { u"unitOfMeasure"_s, u"piece"_s }, { u"isActive"_s, true } } },
        { "every field, Arabic-Indic digits", full,
            { { u"name"_s, u"عسل"_s }, { u"sku"_s, u"PL-HON"_s }, { u"barcode"_s, u"6290001"_s },
                { u"description"_s, u"عسل جبلي"_s }, { u"categoryId"_s, u"pcat-food"_s }, { u"suggestedPrice"_s, 12.5 },
                { u"suggestedCostPrice"_s, 10 }, { u"purpose"_s, u"both"_s }, { u"wholesalePrice"_s, 9000 },
                { u"wholesaleCurrency"_s, u"SYP"_s }, { u"minOrderQty"_s, 2.5 }, { u"unitOfMeasure"_s, u"kg"_s },
                { u"defaultQuantity"_s, 1 }, { u"isActive"_s, false } } },
        { "emptied fields send no key", emptied,
            { { u"name"_s, u"عسل"_s }, { u"purpose"_s, u"both"_s }, { u"wholesalePrice"_s, 9000 },
                { u"wholesaleCurrency"_s, u"SYP"_s }, { u"unitOfMeasure"_s, u"kg"_s }, { u"isActive"_s, false } } },
    };
    for (const Case &c : cases) {
        // The result carries either a body or the label of the field that did not read, and ok()
        // tells which. Printing the label makes a failing case name its field.
        const ProductBody built = productBody(c.fields);
        EXPECT_TRUE(built.ok()) << c.what << ": " << built.invalidField.toStdString();
        EXPECT_EQ(built.body, c.body) << c.what << "\n"
                                      << QJsonDocument(built.body).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(PlatformProductBody, ATypedNumberThatDoesNotReadIsRefusedByItsLabel)
{
    struct Case {
        void (*set)(ProductFields &);
        const char *label;
    };
    // A decimal comma is refused, not guessed to mean 1.5 or 15, and so is a unit typed after the
    // number. QString's own conversion accepts "nan" and "inf" as doubles, so these two need a
    // check of their own, as neither can be written as a JSON number.
    const Case cases[] = {
        { [](ProductFields &f) { f.suggestedPrice = u"abc"_s; }, kSuggestedPriceLabel },
        { [](ProductFields &f) { f.suggestedCostPrice = u"1,5"_s; }, kSuggestedCostLabel },
        { [](ProductFields &f) { f.wholesalePrice = u"nan"_s; }, kWholesalePriceLabel },
        { [](ProductFields &f) { f.minOrderQty = u"2 كغ"_s; }, kMinOrderLabel },
        { [](ProductFields &f) { f.defaultQuantity = u"inf"_s; }, kDefaultQuantityLabel },
    };
    for (const Case &c : cases) {
        ProductFields f = named("عسل");
        // With the purpose left at template the wholesale price and the minimum order would be
        // ignored, as in the test above, and their two cases could not fail.
        f.purpose = u"wholesale"_s;
        c.set(f);
        const ProductBody built = productBody(f);
        EXPECT_EQ(built.invalidField, s(c.label));
        // A refusal leaves no half-built body that a caller could send by mistake.
        EXPECT_TRUE(built.body.isEmpty()) << c.label;
    }
    EXPECT_EQ(invalidValueText(s(kSuggestedPriceLabel)), s("فشل الحفظ: قيمة غير صالحة: السعر المقترح"));
}

TEST(PlatformProductFields, StoredNumbersAreShownAsTheyRead)
{
    // Numbers lose their needless zeros whether they are stored as numbers or as text, and text
    // that is no number is shown as it stands. 1500000 must come out in full: Qt's default
    // formatting of a double keeps six digits and would give 1.5e+06.
    const std::pair<QJsonValue, const char *> cases[] = {
        { 12.0, "12" },
        { 12.5, "12.5" },
        { u"12.50"_s, "12.5" },
        { u"غير معروف"_s, "غير معروف" },
        { QJsonValue::Null, "" },
        { QJsonValue::Undefined, "" },
        { 1500000, "1500000" },
    };
    for (const auto &[value, shown] : cases)
        EXPECT_EQ(numText(value), s(shown)) << shown;

    // An unknown purpose falls back to template and a null unit to piece. The currency and
    // isActive are missing altogether and become SYP and true.
    const ProductFields f = fieldsFromProduct({ { u"name"_s, u"زيت"_s }, { u"wholesalePrice"_s, 12.0 },
        { u"purpose"_s, u"retail"_s }, { u"unitOfMeasure"_s, QJsonValue::Null }, { u"categoryId"_s, u"pcat-food"_s } });
    EXPECT_EQ(f.wholesalePrice, u"12"_s);
    EXPECT_EQ(f.purpose, u"template"_s);
    EXPECT_EQ(f.unitOfMeasure, u"piece"_s);
    EXPECT_EQ(f.wholesaleCurrency, u"SYP"_s);
    EXPECT_EQ(f.categoryId, u"pcat-food"_s);
    EXPECT_TRUE(f.isActive);
}

TEST(PlatformProductList, BadgesSayWhatTheProductIs)
{
    struct Case {
        QJsonValue reason;
        const char *text;
        BadgeTone tone;
    };
    // The reason no_rate is the odd one: such a product is listed, so it has the text of a listed
    // one, but it keeps the danger tone. A product without any reason is listed in the success
    // tone.
    const Case listing[] = {
        { u"template"_s, "غير معروض للبيع: قالب للإدخال فقط", BadgeTone::danger },
        { u"unpriced"_s, "غير معروض للبيع: غير مسعّر للجملة", BadgeTone::danger },
        { u"inactive"_s, "غير معروض للبيع: موقوف", BadgeTone::danger },
        { u"no_rate"_s, "معروض للبيع في متجر المنصة", BadgeTone::danger },
        { QJsonValue::Undefined, "معروض للبيع في متجر المنصة", BadgeTone::success },
    };
    for (const Case &c : listing) {
        // An undefined reason leaves the key out altogether, the form in which a product without a
        // reason is tested.
        QJsonObject product;
        if (!c.reason.isUndefined())
            product.insert(u"storeListingReason"_s, c.reason);
        const Badge badge = listingBadge(product);
        EXPECT_EQ(badge.text, s(c.text));
        EXPECT_EQ(badge.tone, c.tone) << c.text;
    }
    // An empty purpose is shown as a template, the same fallback the form uses for one it does not
    // know.
    const std::pair<const char *, Badge> purposes[] = {
        { "wholesale", { u"للبيع"_s, BadgeTone::gold } },
        { "both", { u"قالب + بيع"_s, BadgeTone::info } },
        { "template", { u"قالب"_s, BadgeTone::neutral } },
        { "", { u"قالب"_s, BadgeTone::neutral } },
    };
    for (const auto &[purpose, badge] : purposes) {
        const Badge shown = purposeBadge({ { u"purpose"_s, s(purpose) } });
        EXPECT_EQ(shown.text, badge.text) << purpose;
        EXPECT_EQ(shown.tone, badge.tone) << purpose;
    }
}

TEST(PlatformCategoryBody, TheDialogBecomesItsBody)
{
    struct Case {
        const char *sort;
        std::optional<qint64> sent; // none: refused by the sort order's label
    };
    // A sort order is a whole number and may be negative. Blank means 0, not an error, and
    // Arabic-Indic digits count; 2.5 is refused, not cut to 2.
    const Case cases[] = {
        { "-3", -3 },
        { "", 0 },
        { "  ", 0 },
        { "٤", 4 },
        { "2.5", std::nullopt },
        { "abc", std::nullopt },
    };
    for (const Case &c : cases) {
        CategoryFields f;
        f.name = u" ألبان "_s;
        f.sortOrder = s(c.sort);
        const CategoryBody built = categoryBody(f);
        if (c.sent) {
            ASSERT_TRUE(built.body) << c.sort;
            EXPECT_EQ(built.body->value(u"sortOrder"_s).toInteger(), *c.sent) << c.sort;
            EXPECT_EQ(built.body->value(u"name"_s), u"ألبان"_s);
            // A category without a parent sends parentId as null, and one aimed at no type sends
            // an empty array. A product's empty category, in contrast, sends no key.
            EXPECT_TRUE(built.body->value(u"parentId"_s).isNull());
            EXPECT_EQ(built.body->value(u"targetCompanyTypes"_s), QJsonArray());
        } else {
            EXPECT_FALSE(built.body) << c.sort;
            EXPECT_EQ(built.invalidField, s(kSortOrderLabel)) << c.sort;
        }
    }
    // A single letter once the blanks are gone, which is too short for a name. The refusal names
    // no field, and so a caller can tell it from a sort order that did not read.
    CategoryFields shortName;
    shortName.name = u" أ "_s;
    EXPECT_FALSE(categoryBody(shortName).body);
    EXPECT_TRUE(categoryBody(shortName).invalidField.isEmpty());

    CategoryFields aimed;
    aimed.name = u"أدوية"_s;
    // Ticked pharmacy, grocery, bakery, and then grocery unticked: two remain, and they go out as
    // bakery, pharmacy.
    toggleTarget(aimed.targetCompanyTypes, u"pharmacy"_s, true);
    toggleTarget(aimed.targetCompanyTypes, u"grocery"_s, true);
    toggleTarget(aimed.targetCompanyTypes, u"bakery"_s, true);
    toggleTarget(aimed.targetCompanyTypes, u"grocery"_s, false);
    // Sorted, whatever the order they were ticked in.
    EXPECT_EQ(categoryBody(aimed).body->value(u"targetCompanyTypes"_s), (QJsonArray { u"bakery"_s, u"pharmacy"_s }));
}

TEST(PlatformCategoryList, ParentsAndTheLineUnderTheName)
{
    // Four kinds in one list: a top category, an inactive child of it, an inactive one without a
    // parent, and one whose parent is not in the list.
    const QList<QJsonObject> all { { { u"id"_s, u"a"_s }, { u"name"_s, u"أغذية"_s } },
        { { u"id"_s, u"b"_s }, { u"name"_s, u"ألبان"_s }, { u"parentId"_s, u"a"_s }, { u"isActive"_s, false } },
        { { u"id"_s, u"c"_s }, { u"name"_s, u"قديم"_s }, { u"isActive"_s, false } },
        { { u"id"_s, u"d"_s }, { u"name"_s, u"يتيم"_s }, { u"parentId"_s, u"gone"_s } } };
    // A new category may go under any of the four, inactive ones included. For an existing one the
    // choice leaves out the category itself, since it cannot be its own parent: 4 - 1 = 3.
    EXPECT_EQ(parentChoices(all, std::nullopt).size(), 4);
    const QList<QJsonObject> forB = parentChoices(all, u"b"_s);
    ASSERT_EQ(forB.size(), 3);
    for (const QJsonObject &c : forB)
        EXPECT_NE(c[u"id"_s], u"b"_s);

    // The parent takes precedence: this category is inactive as well, yet the line names its
    // parent and is not marked inactive. Only without a parent does the line say inactive, and a
    // parent that cannot be found leaves it empty.
    EXPECT_EQ(categoryLine(all[1], all).text, u"تحت: أغذية"_s);
    EXPECT_FALSE(categoryLine(all[1], all).inactive);
    EXPECT_EQ(categoryLine(all[2], all).text, u"غير فعّالة"_s);
    EXPECT_TRUE(categoryLine(all[3], all).text.isEmpty());
    EXPECT_TRUE(fieldsFromCategory(QJsonObject { { u"name"_s, u"x"_s } }).isActive);
}

// ----- the save against the stand-in -----

class PlatformProductSaveTest : public SharedStandinTest
{
protected:
    void SetUp() override
    {
        resetData();
        api = std::make_unique<ApiClient>(standin().baseUrl());
        // As in the program: a create whose answer was lost goes again under the key it went with.
        api->setUnsureWrites(&unsureWrites);
        api->accessToken = token(s(seed::kOperatorPhone));
        standin().clearRequests();
    }
    // The changes sent to the catalog as "METHOD path" in the order of the log. Reads are left out
    // so that a list fetched by a check, such as productsNamed, does not count as part of a save.
    static QStringList writes()
    {
        QStringList out;
        for (const QJsonValue &r : standin().requests(u"/api/platform/catalog"_s)) {
            const QString method = r[u"method"_s].toString();
            if (method != u"GET"_s)
                out << method + u' ' + r[u"path"_s].toString();
        }
        return out;
    }
    // Asks the server directly and not through the client under test, so it counts what was really
    // stored.
    static qsizetype productsNamed(const QString &name)
    {
        qsizetype n = 0;
        for (const QJsonValue &v :
            standin()
                .call("GET", u"/platform/catalog/products"_s, std::nullopt, token(s(seed::kOperatorPhone)))
                .array())
            n += v[u"name"_s].toString() == name ? 1 : 0;
        return n;
    }

    static QCoro::Task<> run(ApiClient *client, std::shared_ptr<ProductDraft> draft, QJsonObject body,
        std::shared_ptr<std::optional<SaveOutcome>> out)
    {
        auto task = saveProduct(*client, std::move(draft), std::move(body));
        *out = co_await std::move(task);
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // client goes before the UnsureWrites it points to, that before the database it uses, and the
    // database before the folder that holds its file.
    testing_support::TempFolder folder;
    AppDatabase db { folder.file(u"employee_app.sqlite"_s) };
    UnsureWrites unsureWrites { db };
    std::unique_ptr<ApiClient> api;
};

TEST_F(PlatformProductSaveTest, ANewProductIsCreatedOnceAndItsPicturesFollowInPickOrder)
{
    auto draft = std::make_shared<ProductDraft>();
    draft->addPending(kPng, u"first.png"_s);
    draft->addPending(kPng, u"second.png"_s);
    const QJsonObject body = productBody(named("دبس رمان")).body;

    // The second upload fails: the product exists, the first picture is up, the second waits. The
    // first upload is held back until the fault for the second is in place.
    const QString imagesRoute = u"/api/platform/catalog/products/{id}/images"_s;
    standin().injectFault({ .method = "POST", .path = imagesRoute, .delayMs = 1500 });
    auto outcome = std::make_shared<std::optional<SaveOutcome>>();
    spawn(run(api.get(), draft, body, outcome), u"save"_s);
    ASSERT_TRUE(testing_support::spinUntil(
        [] { return standin().requests(u"/api/platform/catalog/products/"_s, "POST").size() == 1; }));
    standin().injectFault({ .method = "POST", .path = imagesRoute, .status = 503, .message = u"الخادم مشغول"_s });
    ASSERT_TRUE(testing_support::spinUntil([&] { return outcome->has_value(); }, 20000));
    const SaveOutcome first = **outcome;
    // The product counts as saved although a picture is still missing; what went wrong with the
    // picture is told by said() alone.
    EXPECT_TRUE(first.saved);
    EXPECT_TRUE(first.created);
    // The server may hold the picture whose answer did not come: said as such, under its name, never as
    // a failure.
    EXPECT_EQ(first.said(), u"رفع الصورة: الخادم مشغول — "_s + unsureOutcomeText());
    ASSERT_TRUE(draft->exists());
    const QString id = *draft->productId();
    // A picture leaves the pending list once its own upload has succeeded, not when the whole save
    // ends. That is why only the second is sent next time.
    ASSERT_EQ(draft->pending().size(), 1);
    EXPECT_EQ(draft->pending().first().fileName, u"second.png"_s);
    const QString images = u"POST /api/platform/catalog/products/"_s + id + u"/images"_s;
    EXPECT_EQ(writes(), (QStringList { u"POST /api/platform/catalog/products"_s, images, images }));

    // Saving again updates the same product and sends only the picture still waiting.
    standin().clearRequests();
    // The draft has its product id now, so the same call sends a PATCH in place of the create.
    SaveOutcome second = await(saveProduct(*api, draft, body));
    EXPECT_TRUE(second.done()) << second.said().toStdString();
    EXPECT_FALSE(second.created);
    EXPECT_TRUE(draft->pending().isEmpty());
    EXPECT_EQ(writes(), (QStringList { u"PATCH /api/platform/catalog/products/"_s + id, images }));
    EXPECT_EQ(productsNamed(u"دبس رمان"_s), 1);
    const QJsonArray stored
        = standin()
              .call("GET", u"/platform/catalog/products/"_s + id, std::nullopt, token(s(seed::kOperatorPhone)))
              .object()[u"images"_s]
              .toArray();
    // Two pictures and not three: the first was not uploaded again by the second save.
    EXPECT_EQ(stored.size(), 2);
}

TEST_F(PlatformProductSaveTest, APictureRemovedDuringTheSaveIsNotSentAndAFailedCreateKeepsEverything)
{
    auto draft = std::make_shared<ProductDraft>();
    draft->addPending(kPng, u"kept.png"_s);
    // A 422 is a clear no, unlike the 503 of the test above: the outcome speaks of a failed save
    // and not of an unsure one.
    standin().injectFault(
        { .method = "POST", .path = u"/api/platform/catalog/products"_s, .status = 422, .message = u"مرفوض"_s });
    const SaveOutcome refused = await(saveProduct(*api, draft, productBody(named("خل تفاح")).body));
    EXPECT_FALSE(refused.saved);
    EXPECT_EQ(refused.said(), u"فشل الحفظ: مرفوض"_s);
    // Without an id the next save is a create again, and the picture is still there to follow it.
    EXPECT_FALSE(draft->exists());
    EXPECT_EQ(draft->pending().size(), 1);

    // A picture taken out while the create runs is not uploaded; one added meanwhile waits.
    standin().clearRequests();
    auto running = std::make_shared<std::optional<SaveOutcome>>();
    // The save starts and waits for the server while the test goes on. The event loop does not
    // turn until spinUntil, so both changes to the draft are made before the answer to the create
    // can be handled.
    spawn(run(api.get(), draft, productBody(named("خل تفاح")).body, running), u"save"_s);
    draft->removePending(draft->pending().first().key);
    draft->addPending(kPng, u"later.png"_s);
    ASSERT_TRUE(testing_support::spinUntil([&] { return running->has_value(); }, 20000));
    // Done, although a picture is pending: one added while the save runs is not part of it and has
    // to wait for the next. The log confirms it, with the create as the only write.
    EXPECT_TRUE((*running)->done());
    EXPECT_EQ(writes(), QStringList { u"POST /api/platform/catalog/products"_s });
    ASSERT_EQ(draft->pending().size(), 1);
    EXPECT_EQ(draft->pending().first().fileName, u"later.png"_s);
}

// A create the server made whose answer was lost (its 2xx cut, or a replay of one made before) is done:
// the product cannot be named, so the pictures picked for it stay behind and are said so in the same
// sentence; the draft is not given an id, and nothing offers the create again.
TEST_F(PlatformProductSaveTest, ACreateTheServerHoldsWithoutItsAnswerEndsTheSaveWithItsPicturesLeft)
{
    const QString products = u"/api/platform/catalog/products"_s;
    // Two ways to lose the answer to a create that the server carried out. In the first the answer
    // begins and then stalls after one byte; in the second it does not begin in time, and a repeat
    // gets the replayed answer.
    const struct {
        const char *what;
        StandinProcess::Fault fault;
        QString said;
    } cases[] = {
        { "its 2xx cut", { .method = "POST", .path = products, .stallAfterBytes = 1, .stallMs = 3000 },
            unreadOutcomeText() },
        { "its answer too late, then replayed", { .method = "POST", .path = products, .replyDelayMs = 1500 },
            replayedOutcomeText() },
    };
    api->setTimeouts(15000, 600, 600);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The data is not reset between the two cases, so each product gets a name of its own for
        // the count at the end.
        const QString name = u"دبس عنب "_s + QLatin1String(c.what);
        auto draft = std::make_shared<ProductDraft>();
        draft->addPending(kPng, u"one.png"_s);
        draft->addPending(kPng, u"two.png"_s);
        const QJsonObject body = productBody(named(name.toUtf8().constData())).body;
        standin().clearRequests();
        standin().injectFault(c.fault);
        SaveOutcome outcome = await(saveProduct(*api, draft, body));
        // Only the late answer needs a second save. With nothing received the outcome is unsure
        // and not saved, whereas an answer that had begun already shows the create went through.
        if (c.fault.replyDelayMs > 0) {
            // The first answer never came: the server may hold the product, and the same create goes
            // again under the same key.
            EXPECT_FALSE(outcome.saved);
            EXPECT_EQ(outcome.said(), u"الحفظ: "_s + NetworkException::timedOutText() + u" — "_s + unsureOutcomeText());
            outcome = await(saveProduct(*api, draft, body));
        }
        EXPECT_TRUE(outcome.saved);
        EXPECT_TRUE(outcome.created);
        // The server holds the product but its id did not arrive. That is why the two pictures are
        // counted as left behind and the draft below still has no id.
        EXPECT_TRUE(outcome.held());
        EXPECT_TRUE(outcome.unnamed());
        EXPECT_EQ(outcome.picturesLeft, 2);
        EXPECT_EQ(outcome.said(), c.said + u" — تَعَذَّر رَفع صورتين"_s);
        EXPECT_FALSE(draft->exists());
        // In the late case the create was sent twice, and the shared key keeps it at one product.
        EXPECT_EQ(productsNamed(name), 1);
        // No picture went: there was no product to send it to.
        for (const QString &write : writes())
            EXPECT_EQ(write, u"POST "_s + products);
    }
    api->setTimeouts(15000, 30000, 120000);
}
