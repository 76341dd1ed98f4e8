// The operator's shared catalog on the real stand-in: only the operator reaches it; the listing
// reason of every product; an update changes only the keys it carries; bad values are refused;
// pictures are checked, kept and deleted by their own id; a category in use or with children
// stays, and no move makes the tree a loop. The category targeting rule the shops' catalog reads
// is checked on a store of its own.
#include "platform_store.h"
#include "seed_ids.h"
#include "seed_ids_store.h"
#include "store.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");
const QString kLoopRefusal = u"لا يمكن نقل الفئة تحت نفسها أو تحت إحدى فئاتها الفرعية"_s;
} // namespace

class PlatformCatalogAdminTest : public SharedStandinTest
{
protected:
    // Tests below expect exact totals, such as 11 products or 4 categories, and these hold only
    // from a known starting state.
    void SetUp() override { resetData(); }

    // Puts the catalog prefix before the path and takes a token for the given phone. The operator
    // is the default, so a test of refused access passes another phone, with std::nullopt holding
    // the place of the body.
    static StandinProcess::Reply op(const QByteArray &method, const QString &path,
        const std::optional<QJsonValue> &body = std::nullopt, const char *phone = seed::kOperatorPhone)
    {
        return standin().call(method, u"/platform/catalog"_s + path, body, token(s(phone)));
    }
    // A status other than 201 is reported but doesn't stop the test, and the id then comes back
    // empty if the reply has none. A caller that builds on the id should assert it first.
    static QString created(const QString &path, const QJsonObject &body)
    {
        const StandinProcess::Reply reply = op("POST", path, body);
        EXPECT_EQ(reply.status, 201) << reply.body.constData();
        return reply.object()[u"id"_s].toString();
    }
    // Reads as the operator and doesn't check the status, so a failed read shows up as missing
    // values in the caller's expectations.
    static QJsonObject product(const QString &id) { return op("GET", u"/products/"_s + id).object(); }
};

TEST_F(PlatformCatalogAdminTest, OnlyTheOperatorReachesIt)
{
    // The same path answers 200 to the operator and 403 to the owner, which proves that the
    // account is refused and not the route.
    for (const char *path : { "/products", "/categories" }) {
        EXPECT_EQ(op("GET", s(path), std::nullopt, seed::kOwnerPhone).status, 403) << path;
        EXPECT_EQ(op("GET", s(path)).status, 200) << path;
    }
    // The product named here is a seeded one, so 403 rather than 404 is the answer about the
    // manager's rights.
    EXPECT_EQ(
        op("DELETE", u"/products/"_s + s(seed::kStoreRiceProduct), std::nullopt, seed::kManagerPhone).status, 403);
}

TEST_F(PlatformCatalogAdminTest, EachProductCarriesWhyTheStoreDoesNotOfferIt)
{
    struct Case {
        const char *id;
        QJsonValue reason;
    };
    // QJsonObject::value gives Undefined for an absent key, so these rows demand that the key is
    // missing altogether; a null reason would not match.
    const Case cases[] = {
        { seed::kStoreTemplateProduct, u"template"_s },
        { seed::kStoreUnpricedProduct, u"unpriced"_s },
        { seed::kStoreInactiveProduct, u"inactive"_s },
        { seed::kStoreRiceProduct, QJsonValue::Undefined },
        { seed::kStoreDollarProduct, QJsonValue::Undefined },
    };
    // Indexed by id so that each case can compare the reason in the list with the one in the
    // single product.
    QMap<QString, QJsonObject> listed;
    for (const QJsonValue &v : op("GET", u"/products"_s).array())
        listed.insert(v[u"id"_s].toString(), v.toObject());
    for (const Case &c : cases) {
        // The assert has to come before the lookup: operator[] on a missing id would insert an
        // empty object, whose absent reason would satisfy the two Undefined rows.
        ASSERT_TRUE(listed.contains(s(c.id))) << c.id;
        EXPECT_EQ(listed[s(c.id)].value(u"storeListingReason"_s), c.reason) << c.id;
        EXPECT_EQ(product(s(c.id)).value(u"storeListingReason"_s), c.reason) << c.id;
    }
}

TEST_F(PlatformCatalogAdminTest, AnUpdateChangesOnlyTheKeysItCarries)
{
    // Fills many fields at once, so that the updates below have something to lose if they touch
    // keys they don't carry.
    const QString id = created(u"/products"_s,
        { { u"name"_s, u"عدس أحمر"_s }, { u"sku"_s, u"PL-LEN"_s }, { u"barcode"_s, u"6290000999"_s },
            { u"categoryId"_s, u"pcat-food"_s }, { u"purpose"_s, u"both"_s }, { u"wholesalePrice"_s, 9500 },
            { u"wholesaleCurrency"_s, u"SYP"_s }, { u"minOrderQty"_s, 5 }, { u"unitOfMeasure"_s, u"kg"_s },
            { u"isActive"_s, true } });
    ASSERT_FALSE(id.isEmpty());
    // Purpose both, a price of 9500 and active: nothing keeps this product from the store, so no
    // reason is given.
    EXPECT_FALSE(product(id).contains(u"storeListingReason"_s));

    // Carries the name alone; sku, category, price, minimum quantity and unit must all read as
    // they were created.
    ASSERT_EQ(op("PATCH", u"/products/"_s + id, QJsonObject { { u"name"_s, u"عدس مجروش"_s } }).status, 200);
    QJsonObject after = product(id);
    EXPECT_EQ(after[u"name"_s], u"عدس مجروش"_s);
    EXPECT_EQ(after[u"sku"_s], u"PL-LEN"_s);
    EXPECT_EQ(after[u"categoryId"_s], u"pcat-food"_s);
    EXPECT_EQ(after[u"wholesalePrice"_s].toDouble(), 9500);
    EXPECT_EQ(after[u"minOrderQty"_s].toDouble(), 5);
    EXPECT_EQ(after[u"unitOfMeasure"_s], u"kg"_s);

    // An explicit null clears the sku, while the barcode, absent from the body, stays. The price
    // drops to 0 in the same request, yet the reason expected below is template.
    ASSERT_EQ(
        op("PATCH", u"/products/"_s + id,
            QJsonObject { { u"sku"_s, QJsonValue::Null }, { u"purpose"_s, u"template"_s }, { u"wholesalePrice"_s, 0 } })
            .status,
        200);
    after = product(id);
    EXPECT_TRUE(after[u"sku"_s].isNull());
    EXPECT_EQ(after[u"barcode"_s], u"6290000999"_s);
    EXPECT_EQ(after[u"storeListingReason"_s], u"template"_s);
    // Counts the product created above, so the starting data holds 10; neither update may add or
    // remove one.
    EXPECT_EQ(op("GET", u"/products"_s).array().size(), 11);
}

TEST_F(PlatformCatalogAdminTest, BadProductValuesAreRefused)
{
    struct Case {
        const char *what;
        QJsonObject body;
        int status;
    };
    const QString name = u"منتج"_s;
    // Each body breaks one rule and is otherwise acceptable, so the status can be traced to that
    // rule. A value of the wrong kind gives 422, while a category id that points at nothing gives
    // 404.
    const Case cases[] = {
        { "no name", { { u"purpose"_s, u"template"_s } }, 422 },
        { "unknown purpose", { { u"name"_s, name }, { u"purpose"_s, u"retail"_s } }, 422 },
        { "price as text", { { u"name"_s, name }, { u"wholesalePrice"_s, u"12"_s } }, 422 },
        { "negative price", { { u"name"_s, name }, { u"suggestedPrice"_s, -1 } }, 422 },
        { "unknown unit", { { u"name"_s, name }, { u"unitOfMeasure"_s, u"box"_s } }, 422 },
        { "unknown category", { { u"name"_s, name }, { u"categoryId"_s, u"pcat-nothing"_s } }, 404 },
    };
    // The total is taken before and after the refusals, to show that none of them left a product
    // behind.
    const qsizetype before = op("GET", u"/products"_s).array().size();
    for (const Case &c : cases)
        EXPECT_EQ(op("POST", u"/products"_s, c.body).status, c.status) << c.what;
    EXPECT_EQ(op("GET", u"/products"_s).array().size(), before);
    EXPECT_EQ(op("PATCH", u"/products/pp-nothing"_s, QJsonObject { { u"name"_s, name } }).status, 404);
}

TEST_F(PlatformCatalogAdminTest, PicturesAreCheckedKeptAndDeletedByTheirId)
{
    const QString rice = s(seed::kStoreRiceProduct);
    // The upload helper takes the whole path, so the prefix that op adds is written out here.
    const QString path = u"/platform/catalog/products/"_s + rice + u"/images"_s;
    const QString operatorToken = token(s(seed::kOperatorPhone));
    // Plain text is refused for its content although the operator sends it. The next line turns
    // this round: a good picture from an account without the right.
    EXPECT_EQ(standin().upload(path, "hello", u"note.txt"_s, "text/plain", operatorToken).status, 422);
    EXPECT_EQ(standin().upload(path, kPng, u"a.png"_s, "image/png", token(s(seed::kOwnerPhone))).status, 403);

    const StandinProcess::Reply added = standin().upload(path, kPng, u"a.png"_s, "image/png", operatorToken);
    ASSERT_EQ(added.status, 201) << added.body.constData();
    const QString imageId = added.object()[u"id"_s].toString();
    QJsonArray images = product(rice)[u"images"_s].toArray();
    // One seeded picture plus the one just added. The two refused uploads would show here if they
    // had been kept.
    ASSERT_EQ(images.size(), 2);
    // A new picture goes to the end of the list, so its id is looked for in the last place.
    EXPECT_EQ(images.last()[u"id"_s].toString(), imageId);
    EXPECT_TRUE(images.last()[u"url"_s].toString().startsWith(u"/media/"_s));

    // The literal "images" reaches the picture, not a product of that id.
    EXPECT_EQ(op("DELETE", u"/products/images/"_s + imageId).status, 200);
    // The seeded picture has to survive, which shows that the id picks out one picture and not the
    // product's whole set.
    images = product(rice)[u"images"_s].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_NE(images.first()[u"id"_s].toString(), imageId);
    EXPECT_EQ(op("DELETE", u"/products/images/"_s + imageId).status, 404);
}

TEST_F(PlatformCatalogAdminTest, ACategoryInUseOrWithChildrenStays)
{
    const QString parent = created(u"/categories"_s, { { u"name"_s, u"أدوية"_s } });
    // Hangs under the first category, so the parent can't be deleted until this one is gone.
    const QString child = created(u"/categories"_s, { { u"name"_s, u"مسكنات"_s }, { u"parentId"_s, parent } });
    EXPECT_EQ(op("DELETE", u"/categories/pcat-food"_s).status, 409);
    EXPECT_EQ(op("DELETE", u"/categories/"_s + parent).status, 409);
    // The child goes first. After that the very request that gave 409 for the parent succeeds, so
    // the refusal depended on the child alone.
    EXPECT_EQ(op("DELETE", u"/categories/"_s + child).status, 200);
    EXPECT_EQ(op("DELETE", u"/categories/"_s + parent).status, 200);
    EXPECT_EQ(op("GET", u"/categories"_s).array().size(), 4);
}

TEST_F(PlatformCatalogAdminTest, NoMoveMakesTheTreeALoop)
{
    // Builds a chain of three, top over middle over low, so that a loop can be tried at more than
    // one depth.
    const QString top = created(u"/categories"_s, { { u"name"_s, u"أعلى"_s } });
    const QString middle = created(u"/categories"_s, { { u"name"_s, u"وسط"_s }, { u"parentId"_s, top } });
    const QString low = created(u"/categories"_s, { { u"name"_s, u"أسفل"_s }, { u"parentId"_s, middle } });
    // Tries the category itself, its grandchild and its child. The grandchild, low, needs a check
    // that climbs past the direct parent: low to middle to top.
    for (const QString &target : { top, low, middle }) {
        const StandinProcess::Reply reply
            = op("PATCH", u"/categories/"_s + top, QJsonObject { { u"parentId"_s, target } });
        EXPECT_EQ(reply.status, 422);
        EXPECT_EQ(reply.message(), kLoopRefusal);
    }
    // Moving the low one up and under another tree is fine; the refused moves changed nothing.
    EXPECT_EQ(op("PATCH", u"/categories/"_s + low, QJsonObject { { u"parentId"_s, u"pcat-food"_s } }).status, 200);
    // The top category must still have no parent after the three refusals.
    for (const QJsonValue &v : op("GET", u"/categories"_s).array()) {
        if (v[u"id"_s] == top) {
            EXPECT_TRUE(v[u"parentId"_s].isNull());
        }
    }
}

TEST_F(PlatformCatalogAdminTest, CategoryFieldsAreReadStrictlyAndKeptInOrder)
{
    const StandinProcess::Reply reply = op("POST", u"/categories"_s,
        QJsonObject { { u"name"_s, u"حليب أطفال"_s }, { u"sortOrder"_s, -3 }, { u"isActive"_s, false },
            { u"targetCompanyTypes"_s, QJsonArray { u"pharmacy"_s, u"bakery"_s } } });
    ASSERT_EQ(reply.status, 201);
    EXPECT_EQ(reply.object()[u"sortOrder"_s].toInt(), -3);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(reply.object()[u"targetCompanyTypes"_s], (QJsonArray { u"pharmacy"_s, u"bakery"_s }));
    // Seeded categories, written before these fields, read as active, top-level, for every shop.
    // The list runs by sort order: the new one, at -3, comes first.
    const QJsonArray listed = op("GET", u"/categories"_s).array();
    EXPECT_EQ(listed.first()[u"id"_s], reply.object()[u"id"_s]);
    const QJsonObject food = listed[1].toObject();
    EXPECT_EQ(food[u"id"_s], u"pcat-food"_s);
    EXPECT_TRUE(food[u"isActive"_s].toBool());
    EXPECT_TRUE(food[u"parentId"_s].isNull());
    // An empty list is how a category with no targeting reads.
    EXPECT_EQ(food[u"targetCompanyTypes"_s], QJsonArray());

    struct Case {
        const char *what;
        QJsonObject body;
    };
    // A sort order of 2.5 has to be refused rather than rounded, and a name of two spaces counts
    // as no name.
    const Case bad[] = {
        { "fractional sort order", { { u"name"_s, u"فئة"_s }, { u"sortOrder"_s, 2.5 } } },
        { "unknown shop kind", { { u"name"_s, u"فئة"_s }, { u"targetCompanyTypes"_s, QJsonArray { u"bank"_s } } } },
        { "blank name", { { u"name"_s, u"  "_s } } },
    };
    for (const Case &c : bad)
        EXPECT_EQ(op("POST", u"/categories"_s, c.body).status, 422) << c.what;
}

TEST(SharedCategoryTargeting, AProductIsShownOnlyToTheKindsItsCategoriesName)
{
    // Declared before the store, so it is destroyed after it and the folder outlives the open
    // database file.
    testing_support::TempFolder folder;
    standin::Store store(folder.file(u"s.sqlite"_s));
    // Writes straight into the store, without a request. The id doubles as the name, and a null
    // parent pointer becomes a JSON null, which marks a top-level category.
    const auto category = [&](const char *id, const char *parent, QJsonArray kinds) {
        store.insert(standin::platform::categories(), QString(),
            { { u"id"_s, s(id) }, { u"name"_s, s(id) },
                { u"parentId"_s, parent ? QJsonValue(s(parent)) : QJsonValue(QJsonValue::Null) },
                { u"targetCompanyTypes"_s, kinds } });
    };
    // Makes two trees: one aimed at pharmacies from its root, and one open at the root that
    // narrows in a child.
    category("medicine", nullptr, { u"pharmacy"_s });
    category("painkillers", "medicine", {});
    category("snacks", nullptr, {});
    category("bread", "snacks", { u"bakery"_s, u"grocery"_s });

    struct Case {
        const char *categoryId;
        const char *kind;
        bool shown;
    };
    // A product is hidden when a category on the way up names kinds and the shop's is not among
    // them. Painkillers has an empty list, but its parent medicine names pharmacy, so a grocery
    // doesn't see it. An empty or unknown category id restricts nothing.
    const Case cases[] = {
        { "medicine", "pharmacy", true },
        { "medicine", "grocery", false },
        { "painkillers", "grocery", false }, // the parent's aim holds below it
        { "painkillers", "pharmacy", true },
        { "snacks", "grocery", true },
        { "bread", "grocery", true },
        { "bread", "pharmacy", false },
        { "", "pharmacy", true },
        { "gone", "grocery", true },
    };
    for (const Case &c : cases) {
        const QJsonObject product { { u"id"_s, u"p"_s }, { u"categoryId"_s, s(c.categoryId) } };
        EXPECT_EQ(standin::sharedProductServes(store, product, s(c.kind)), c.shown) << c.categoryId << " " << c.kind;
    }
}
