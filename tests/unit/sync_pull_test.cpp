// The catalog pull against a scripted server: the since value and the full-pull mark, the mapping of
// every list into the cache, the exchange rate and prescription list, replies that must change
// nothing, a pull overtaken by a session change, the new catalog file on the disk before its rename,
// and the expiry settings' hourly refresh.
#include "data/currency.h"
#include "data/database_files.h"
#include "data/sync_pull_reader.h"
#include "sync_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

using namespace synctest;

namespace {

// Tests compare this value as text, both as the stored last_pull_at and as the since value of a
// later request, so the milliseconds and the Z have to come back unchanged.
const QByteArray kServerTime = "2026-03-05T07:00:00.000Z";

// Fixture for the pull tests. A test fills replies, or replaces answer, then calls pull() and
// reads the result from the cache through db, from the meta values, or from the requests the
// scripted server received.
class PullTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        // The handler reads replies and company when a request arrives, not when it is installed,
        // so a test can set or change them after SetUp and between pulls. A path that is not
        // scripted gets a 404, so an unexpected request does not pass for a good answer.
        answer = [this](const ScriptedServer::Request &request) {
            // Replies are used up in order until one is left, and that one is then repeated. With
            // two replies, the third pull gets the second reply again. The list must not be empty,
            // because first() needs an element.
            if (requestPath(request) == QStringLiteral("/api/me/sync/pull"))
                return Response::json(200, replies.size() > 1 ? replies.takeFirst() : replies.first());
            if (requestPath(request) == QStringLiteral("/api/me/company"))
                return Response::json(200, company);
            return Response::json(404, R"({"message": "not scripted"})");
        };
    }

    // Waits until the pull has ended. A failed pull throws out of here, which the tests of bad
    // replies and refusals rely on.
    void pull() { await(sync->pullCatalog()); }

    // Takes the position of a pull request, counted from 0 over the pull requests of the test,
    // whichever service sent them. None means the query had no since at all, which is how a full
    // pull shows; an empty since would come back as an empty string instead.
    std::optional<QString> sinceOf(int request) const
    {
        const QByteArray target = requestsTo(QStringLiteral("/me/sync/pull")).at(request).target;
        const QUrlQuery query(QUrl(QString::fromUtf8(target)).query());
        if (!query.hasQueryItem(QStringLiteral("since")))
            return std::nullopt;
        // Fully decoded, so that a time whose colons were percent-encoded on the way still equals
        // the plain text the tests compare with.
        return query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
    }

    // Searches the active products alone, so a removed or inactive product counts as missing. That
    // marks the test as failed without stopping it, and the default row lets the remaining
    // expectations run.
    CachedProduct product(const QString &id)
    {
        for (const CachedProduct &row : await(db.activeProducts())) {
            if (row.id == id)
                return row;
        }
        ADD_FAILURE() << "no active product " << id.toStdString();
        return {};
    }

    // The default reply has a server time and no lists: a pull that succeeds and moves
    // last_pull_at but brings no rows.
    QList<QByteArray> replies { "{\"serverTime\": \"" + kServerTime + "\"}" };
    QByteArray company = R"({"id": "c1"})";
};

TEST_F(PullTest, FirstPullAsksForEverythingAndMarksTheMapping)
{
    // Two different server times show that the second pull sends back what the first reply said,
    // and that its own reply then replaces the stored time.
    replies = { "{\"serverTime\": \"" + kServerTime + "\"}", R"({"serverTime": "2026-03-05T08:00:00.000Z"})" };
    pull();
    EXPECT_EQ(sinceOf(0), std::nullopt);
    EXPECT_EQ(meta(QStringLiteral("pull_schema")), QStringLiteral("8"));
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QString::fromLatin1(kServerTime));

    pull();
    EXPECT_EQ(sinceOf(1), QString::fromLatin1(kServerTime));
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T08:00:00.000Z"));
}

TEST_F(PullTest, AnOlderMappingMarkMakesAFullPull)
{
    // A stored mark of 7 with a usable last_pull_at: the mark alone has to keep the time out of
    // the request. After the pull the mark is 8, so the pull after it can ask for changes again.
    await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("7")));
    await(db.setMeta(QStringLiteral("last_pull_at"), QStringLiteral("2026-01-01T00:00:00.000Z")));
    pull();
    EXPECT_EQ(sinceOf(0), std::nullopt);
    EXPECT_EQ(meta(QStringLiteral("pull_schema")), QStringLiteral("8"));
}

TEST_F(PullTest, AReplyWithoutServerTimeAsksAgainFromTheSameTime)
{
    // Neither of the two empty objects may clear or move last_pull_at. If one did, the request
    // after it would ask from another time, or for everything, and changes could be missed or
    // fetched twice.
    replies = { "{\"serverTime\": \"" + kServerTime + "\"}", "{}", "{}" };
    pull();
    pull();
    pull();
    EXPECT_EQ(sinceOf(1), QString::fromLatin1(kServerTime));
    EXPECT_EQ(sinceOf(2), QString::fromLatin1(kServerTime));
}

TEST_F(PullTest, RatesAboveZeroReplaceTheStoredOnes)
{
    // The two rates are judged one by one. The second reply's sell rate is taken although it is
    // text, while its buy rate of 0 is passed over, so 13900.5 stays beside the new 14500. In the
    // third, "nan" and -3 both fail and the pair stays. RatePair takes the buy rate first.
    replies = { R"({"exchangeRate": {"sellRate": 14000, "buyRate": 13900.5}})",
        R"({"exchangeRate": {"sellRate": "14500", "buyRate": 0}})",
        R"({"exchangeRate": {"sellRate": "nan", "buyRate": -3}})" };
    pull();
    EXPECT_EQ(await(loadStoredRate(db)), RatePair(13900.5, 14000));
    pull();
    EXPECT_EQ(await(loadStoredRate(db)), RatePair(13900.5, 14500));
    pull();
    EXPECT_EQ(await(loadStoredRate(db)), RatePair(13900.5, 14500));
}

// A reply without the list keeps the list in force: an empty one would let restricted medicines
// be sold without a prescription until the next full answer.
TEST_F(PullTest, APullWithoutThePrescriptionListKeepsThePreviousOne)
{
    // The four replies are a list, no member, a null and an empty list. The second and third say
    // nothing about the list, while the fourth is a real answer.
    replies = { R"({"prescriptionProductIds": ["p1", "p2"]})", "{}", R"({"prescriptionProductIds": null})",
        R"({"prescriptionProductIds": []})" };
    pull();
    EXPECT_EQ(
        await(db.prescriptionRequiredProductIds()), (QSet<QString> { QStringLiteral("p1"), QStringLiteral("p2") }));
    pull();
    pull();
    EXPECT_EQ(
        await(db.prescriptionRequiredProductIds()), (QSet<QString> { QStringLiteral("p1"), QStringLiteral("p2") }));
    // An empty array does replace the list. If it were treated like a missing one, a product could
    // not lose its restriction once the last one was lifted.
    pull();
    EXPECT_TRUE(await(db.prescriptionRequiredProductIds()).isEmpty());
}

TEST_F(PullTest, ProductFieldsTakeTheirDefaultsAndConversions)
{
    // Product a has hardly any fields and shows the defaults, b has nearly all of them in mixed
    // forms, such as numbers given as text, and c is inactive and so missing from the active rows
    // counted at the end.
    replies = { R"({"products": [
        {"id": "a", "name": "أرز", "basePrice": "abc"},
        {"id": "b", "name": "Coffee", "sku": "CF-1", "barcode": "629", "categoryId": "cat", "basePrice": "12.5",
         "costPrice": 9, "pricingCurrency": "USD", "pricePinned": true, "pinnedSellPriceSyp": 180000,
         "pinnedCostPriceSyp": null, "unitOfMeasure": "kg", "defaultQuantity": 0.5, "warrantyMonths": 2.5,
         "productionDate": "2026-01-01", "expiryDate": "2026-06-30T21:00:00.000Z", "updatedAt": "not a date",
         "trackingMode": "batch", "isActive": true, "images": []},
        {"id": "c", "name": "off", "isActive": false}
    ]})" };
    pull();
    const CachedProduct a = product(QStringLiteral("a"));
    EXPECT_FALSE(isReadablePrice(a.basePrice)); // kept without a price, never at 0
    // A reply that does not mention isActive means an active product; otherwise a would be missing
    // from activeProducts and product() would report it.
    EXPECT_TRUE(a.isActive);
    EXPECT_EQ(a.pricingCurrency, QStringLiteral("SYP"));
    EXPECT_EQ(a.unitOfMeasure, QStringLiteral("piece"));
    EXPECT_EQ(a.trackingMode, QStringLiteral("none"));
    EXPECT_FALSE(a.costPrice.has_value());
    EXPECT_FALSE(a.imageUrl.has_value());

    const CachedProduct b = product(QStringLiteral("b"));
    EXPECT_EQ(b.basePrice, 12.5);
    EXPECT_EQ(b.costPrice, 9.0);
    EXPECT_EQ(b.pricingCurrency, QStringLiteral("USD"));
    EXPECT_TRUE(b.pricePinned);
    EXPECT_EQ(b.pinnedSellPriceSyp, 180000.0);
    EXPECT_FALSE(b.pinnedCostPriceSyp.has_value());
    EXPECT_EQ(b.defaultQuantity, 0.5);
    EXPECT_EQ(b.warrantyMonths, 3); // halves away from zero
    // A date without a time or zone is read as midnight local time, so the expected value is built
    // without a zone too.
    EXPECT_EQ(b.productionDate, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    // This text ends in Z and names an instant, so seconds since the epoch are compared. The check
    // then holds in whatever zone the machine runs and whichever zone the stored value is
    // expressed in.
    EXPECT_EQ(b.expiryDate->toSecsSinceEpoch(),
        QDateTime(QDate(2026, 6, 30), QTime(21, 0), QTimeZone::utc()).toSecsSinceEpoch());
    // An unreadable time in a row costs that field its value and no more; the rest of b is stored.
    // An unreadable serverTime, by contrast, fails the whole pull.
    EXPECT_FALSE(b.updatedAt.has_value());
    EXPECT_EQ(b.sku, QStringLiteral("CF-1"));
    EXPECT_EQ(b.categoryId, QStringLiteral("cat"));

    EXPECT_EQ(await(db.activeProducts()).size(), 2);
    EXPECT_EQ(await(db.productByCode(QStringLiteral("CF-1")))->id, QStringLiteral("b"));
}

// One variant as JSON and the label it should be cached with. A label of none means the variant is
// stored without one, which differs from an empty label.
struct LabelCase {
    const char *name;
    const char *variant;
    std::optional<QString> label;
};

// Adds the parameter to the pull fixture, so each case runs with a fixture of its own.
class VariantLabelTable : public PullTest, public ::testing::WithParamInterface<LabelCase>
{
};

// The names of colour and size are joined with " / " if both are there, and one alone stands by
// itself. With neither, the sku is the label, and without a sku there is none. A name that is not
// text counts as missing: colour name 7 with size "M" gives "M", not "7 / M" and not the sku "S".
TEST_P(VariantLabelTable, LabelsFromColourAndSizeElseSku)
{
    replies = { QByteArray(R"({"variants": [)") + GetParam().variant + "]}" };
    pull();
    const QList<CachedVariant> variants = await(db.variantsOf(QStringLiteral("p")));
    // Stops the test here if the variant was not stored, because first() must not be called on an
    // empty list.
    ASSERT_EQ(variants.size(), 1);
    EXPECT_EQ(variants.first().label, GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Labels, VariantLabelTable,
    ::testing::Values(
        LabelCase { "ColourThenSize",
            R"({"id": "v", "productId": "p", "sku": "S", "color": {"name": "أحمر"}, "size": {"name": "XL"}})",
            QStringLiteral("أحمر / XL") },
        LabelCase {
            "NeitherGivesSku", R"({"id": "v", "productId": "p", "sku": "S", "color": null})", QStringLiteral("S") },
        LabelCase { "NeitherNoSku", R"({"id": "v", "productId": "p"})", std::nullopt },
        LabelCase { "NumericColourName",
            R"({"id": "v", "productId": "p", "sku": "S", "color": {"name": 7}, "size": {"name": "M"}})",
            QStringLiteral("M") },
        LabelCase { "SizeWithoutName",
            R"({"id": "v", "productId": "p", "sku": "S", "color": {"name": "Blue"}, "size": {}})",
            QStringLiteral("Blue") }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PullTest, TheImageWithTheLowestSortOrderIsCached)
{
    // In a, order 1 beats order 2 although it comes later, and the text "junk" between them is
    // skipped without failing the pull. In b, the image without a sortOrder is not put behind the
    // one with 0, so the first listed wins. In c, an empty url counts as no image.
    replies = { R"({"products": [
        {"id": "a", "name": "A", "images": [{"url": "/two.jpg", "sortOrder": 2}, "junk", {"url": "/one.jpg", "sortOrder": 1}]},
        {"id": "b", "name": "B", "images": [{"url": "/first.jpg"}, {"url": "/second.jpg", "sortOrder": 0}]},
        {"id": "c", "name": "C", "images": [{"url": "", "sortOrder": 0}]}
    ]})" };
    pull();
    EXPECT_EQ(product(QStringLiteral("a")).imageUrl, QStringLiteral("/one.jpg"));
    EXPECT_EQ(product(QStringLiteral("b")).imageUrl, QStringLiteral("/first.jpg"));
    EXPECT_FALSE(product(QStringLiteral("c")).imageUrl.has_value());
}

TEST_F(PullTest, DeletionMarkersRemoveProductsWithVariantsAndStockButKeepCategories)
{
    // The second reply is a delta. Its markers for p1 and s1 carry nothing but the id and
    // deletedAt, so a marker has to be recognised before the fields a normal row needs are asked
    // for. The category marker has a new name as well, to show that it is not applied as an
    // update.
    replies = { R"({
        "products": [{"id": "p1", "name": "One", "categoryId": "cat"}, {"id": "p2", "name": "Two"}],
        "categories": [{"id": "cat", "name": "Staples", "imageUrl": null}],
        "variants": [{"id": "v1", "productId": "p1"}, {"id": "v2", "productId": "p2"}],
        "warehouses": [{"id": "w", "name": "Main", "isDefault": true}],
        "stockLevels": [{"variantId": "v1", "warehouseId": "w", "quantity": 4.5},
                        {"variantId": "v2", "warehouseId": "w", "quantity": "7"}],
        "serials": [{"id": "s1", "variantId": "v2", "warehouseId": "w", "serialNumber": "SN1"}],
        "serverTime": "2026-03-05T07:00:00.000Z"})",
        R"({
        "products": [{"id": "p1", "deletedAt": "2026-03-05T07:30:00.000Z"},
                     {"id": "p2", "name": "Two", "basePrice": 99}],
        "categories": [{"id": "cat", "name": "Renamed", "deletedAt": "2026-03-05T07:30:00.000Z"}],
        "serials": [{"id": "s1", "deletedAt": "2026-03-05T07:30:00.000Z"}],
        "serverTime": "2026-03-05T08:00:00.000Z"})" };
    pull();
    // Stock is added up through the variants to their products and given in whole units: 4.5 of v1
    // becomes 5 for p1, and the text "7" of v2 becomes 7 for p2.
    EXPECT_EQ(await(db.stockByProduct()),
        (QHash<QString, qint64> { { QStringLiteral("p1"), 5 }, { QStringLiteral("p2"), 7 } }));
    EXPECT_EQ(await(db.availableSerials(QStringLiteral("v2"), QStringLiteral("w"))).size(), 1);

    pull();
    EXPECT_EQ(await(db.activeProducts()).size(), 1);
    // The second reply has no variants or stockLevels at all, so v1 and its stock can have gone
    // only because their product did. The stock of p2 is untouched for the same reason: a delta
    // leaves alone what it does not name.
    EXPECT_TRUE(await(db.variantsOf(QStringLiteral("p1"))).isEmpty());
    EXPECT_EQ(await(db.stockByProduct()), (QHash<QString, qint64> { { QStringLiteral("p2"), 7 } }));
    EXPECT_EQ(product(QStringLiteral("p2")).basePrice, 99);
    EXPECT_TRUE(await(db.availableSerials(QStringLiteral("v2"), QStringLiteral("w"))).isEmpty());
    // The category survives its deletion marker, and with its old name: the marked row is passed
    // over entirely, so "Renamed" is not stored either.
    const QList<CachedCategory> categories = await(db.categories());
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories.first().name, QStringLiteral("Staples"));
}

TEST_F(PullTest, OrdersKeepTheirWholeObject)
{
    // The order has few fields, so the columns must be filled by conversion or default: the number
    // 1001 becomes text, the text "2500.5" becomes a number, and the two missing statuses become
    // "confirmed" and "unpaid".
    replies = { R"({"orders": [{"id": "o1", "orderNumber": 1001, "grandTotal": "2500.5", "customerName": null,
                               "createdAt": "2026-03-01T10:00:00Z", "items": [{"variantId": "v", "quantity": 2}]}]})" };
    pull();
    const std::optional<CachedOrder> order = await(db.cachedOrderById(QStringLiteral("o1")));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->orderNumber, QStringLiteral("1001"));
    EXPECT_EQ(order->status, QStringLiteral("confirmed"));
    EXPECT_EQ(order->paymentStatus, QStringLiteral("unpaid"));
    EXPECT_FALSE(order->customerName.has_value());
    EXPECT_EQ(order->grandTotal, 2500.5);
    EXPECT_EQ(order->createdAt->toSecsSinceEpoch(),
        QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch());
    // The payload is the order's JSON as the server sent it. The items, which have no column
    // checked here, are still in it, and grandTotal is still text although the column holds a
    // number.
    const QJsonObject payload = QJsonDocument::fromJson(order->payload.toUtf8()).object();
    EXPECT_EQ(payload.value(QStringLiteral("items")).toArray().size(), 1);
    EXPECT_EQ(payload.value(QStringLiteral("grandTotal")).toString(), QStringLiteral("2500.5"));
}

// A reply of several megabytes is read in pieces: names full of the characters that end values,
// spread over indented lines, must come through whole on both sides of every piece's edge.
TEST_F(PullTest, ALongReplyIsReadWholeAcrossPieces)
{
    QJsonArray products;
    QJsonArray variants;
    // The quotes and the backslash are written as escapes in the reply, and the braces, brackets
    // and commas stand inside a string. A reader that looked for the end of a value without
    // keeping track of strings and escapes would cut these names short.
    const QString tricky = QStringLiteral("قهوة \"ممتازة\" {1}, [2] \\ , } ] ");
    for (int i = 0; i < 12000; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        products.append(
            QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), tricky + QString::number(i) },
                { QStringLiteral("description"), QString(200, QLatin1Char('x')) },
                { QStringLiteral("images"),
                    QJsonArray { QJsonObject { { QStringLiteral("url"), QStringLiteral("/i/%1],").arg(i) } } } },
                { QStringLiteral("basePrice"), i } });
        variants.append(
            QJsonObject { { QStringLiteral("id"), QStringLiteral("v%1").arg(i) }, { QStringLiteral("productId"), id },
                { QStringLiteral("color"), QJsonObject { { QStringLiteral("name"), QStringLiteral("}{") } } } });
    }
    // The indented form puts line breaks and spaces between the tokens, so the edges of the pieces
    // fall into white space as well as into names, numbers and punctuation.
    const QByteArray reply = QJsonDocument(
        QJsonObject { { QStringLiteral("products"), products }, { QStringLiteral("variants"), variants },
            { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T09:00:00.000Z") } })
                                 .toJson(QJsonDocument::Indented);
    // Guards the premise: a smaller reply might fit into one piece, and the test would then pass
    // without checking any edge.
    ASSERT_GT(reply.size(), 4 * 1024 * 1024);
    replies = { reply };
    pull();

    const QList<CachedProduct> cached = await(db.activeProducts());
    ASSERT_EQ(cached.size(), 12000);
    // A sample from the start, the middle and the end. product() loads the whole active list on
    // each call, so checking all 12000 rows this way would be slow; the counts cover the rest.
    for (int i : { 0, 1, 2999, 6000, 11999 }) {
        const CachedProduct row = product(QStringLiteral("p%1").arg(i));
        EXPECT_EQ(row.name, tricky + QString::number(i));
        EXPECT_EQ(row.basePrice, i);
        EXPECT_EQ(row.imageUrl, QStringLiteral("/i/%1],").arg(i));
    }
    EXPECT_EQ(await(db.variantsByProduct()).size(), 12000);
    EXPECT_EQ(await(db.variantsOf(QStringLiteral("p11999"))).first().label, QStringLiteral("}{"));
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T09:00:00.000Z"));
}

// A full pull's new catalog file reaches the disk under its building name, before the rename that makes
// it the catalog: a power cut after the rename can then never leave a catalog file half on the disk.
// The rename itself is made durable by a sync of the folder after it.
TEST_F(PullTest, TheNewCatalogFileIsOnTheDiskBeforeItTakesItsName)
{
    // What the disk looked like at one sync. The observer has to record it at that moment, because
    // after the pull the building name is gone and the order of steps can no longer be seen.
    struct Synced {
        QString path;
        bool folder;
        bool fileThere;
        QStringList complete; // the complete catalog files at that moment
    };
    const QString dir = QFileInfo(db.filePath()).absolutePath();
    // The pattern ends in .sqlite, so a file that still has .building after its name is not
    // counted as complete.
    const auto completeFiles
        = [dir] { return QDir(dir).entryList({ QStringLiteral("employee_app.catalog.*.sqlite") }, QDir::Files); };
    await(db.getMeta(QStringLiteral("pull_schema"))); // the file and its first catalog are made
    const QStringList before = completeFiles();
    ASSERT_EQ(before.size(), 1);
    // The observer need not be called on the test's own thread, so the list is locked where it is
    // written and again where it is read.
    std::mutex mutex;
    QList<Synced> synced;
    setDiskSyncObserver([&](const QString &path, bool folder) {
        std::lock_guard lock(mutex);
        synced.append({ path, folder, QFileInfo::exists(path), completeFiles() });
    });
    // The observer refers to the local mutex and list. The guard is declared after them and so
    // runs before they are destroyed, also when an ASSERT leaves the test early.
    const auto observing = qScopeGuard([] { setDiskSyncObserver({}); });
    replies
        = { R"({"products": [{"id": "a", "name": "A", "basePrice": 1}], "serverTime": "2026-03-05T07:00:00.000Z"})" };
    pull();

    // The old file goes once no connection reads it any more; the new one is the other.
    QStringList made = completeFiles();
    // The old file may or may not still be there, so it is taken out by name instead of expecting
    // a fixed number of files.
    for (const QString &old : before)
        made.removeAll(old);
    ASSERT_EQ(made.size(), 1);
    std::lock_guard lock(mutex);
    // Exactly two syncs, in this order: the file, then the folder. The elements are read by index
    // below, so another count has to stop the test here.
    ASSERT_EQ(synced.size(), 2);
    EXPECT_FALSE(synced[0].folder);
    EXPECT_EQ(QFileInfo(synced[0].path).fileName(), made.first() + QStringLiteral(".building"));
    EXPECT_TRUE(synced[0].fileThere);
    // At the first sync the complete files are still those from before the pull, which proves that
    // the rename had not happened yet.
    EXPECT_EQ(synced[0].complete, before);
    EXPECT_TRUE(synced[1].folder);
    // Compared as QDir, so that two spellings of the same folder, such as one with a slash at the
    // end, are equal.
    EXPECT_EQ(QDir(synced[1].path), QDir(dir));
    EXPECT_TRUE(synced[1].complete.contains(made.first()));
}

// A full pull over a cache that holds rows keeps the rows the reply leaves out, in their places, as
// the rows of the reply take theirs (a new one at the end).
TEST_F(PullTest, AFullPullOverACachedCatalogKeepsTheRowsItLeavesOutInTheirOrder)
{
    replies = { R"({"products": [{"id": "a", "name": "A", "basePrice": 1}, {"id": "b", "name": "B", "basePrice": 2},
                                 {"id": "c", "name": "C", "basePrice": 3}],
                   "variants": [{"id": "va", "productId": "a"}, {"id": "vc", "productId": "c"}],
                   "serverTime": "2026-03-05T07:00:00.000Z"})",
        R"({"products": [{"id": "d", "name": "D", "basePrice": 4}, {"id": "b", "name": "B2", "basePrice": 20}],
                   "variants": [{"id": "va", "productId": "a", "sku": "A-1"}],
                   "serverTime": "2026-03-05T08:00:00.000Z"})" };
    pull();
    // Putting the mark back to 7 is how these tests get a full pull over a filled cache: the rows
    // stay, but the next request goes out without a since.
    await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("7")));
    pull();
    EXPECT_EQ(sinceOf(1), std::nullopt);
    QStringList order;
    for (const CachedProduct &row : await(db.activeProducts()))
        order << row.id + QLatin1Char(':') + row.name;
    // The second reply lists d before b, yet b keeps its old second place with its new name, a and
    // c stay although they were left out, and d, the one new row, comes last.
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("a:A"), QStringLiteral("b:B2"), QStringLiteral("c:C"), QStringLiteral("d:D") }));
    EXPECT_EQ(await(db.variantsOf(QStringLiteral("a"))).first().sku, QStringLiteral("A-1"));
    EXPECT_EQ(await(db.variantsOf(QStringLiteral("c"))).size(), 1);
    // A-1 is the sku of a variant, so the search among products must not find it while the search
    // among variants does. The lookup has to work on the rewritten rows too.
    EXPECT_EQ(await(db.productByCode(QStringLiteral("A-1"))), std::nullopt);
    EXPECT_EQ(await(db.variantsByCode(QStringLiteral("A-1"))).size(), 1);
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T08:00:00.000Z"));
}

// Over a cache, a full pull leaves every table as the same reply leaves it when applied as a delta:
// rows updated in place, rows it leaves out kept, rows its deletion markers name removed with what
// hangs on them. Meta values it does not set (the expiry settings, a rate or a list it leaves out,
// the last server time) are carried over.
TEST_F(PullTest, AFullPullOverAFullCacheLeavesWhatTheSameReplyLeavesAsADelta)
{
    const QByteArray first = R"({"products": [{"id": "a", "name": "A", "basePrice": 1}, {"id": "b", "name": "B"},
                                 {"id": "c", "name": "C", "barcode": "629-c"}],
                   "categories": [{"id": "cat", "name": "Staples"}, {"id": "gone", "name": "Old"}],
                   "variants": [{"id": "va", "productId": "a"}, {"id": "vc", "productId": "c", "sku": "C-1"}],
                   "warehouses": [{"id": "w", "name": "Main"}, {"id": "w2", "name": "Closed"}],
                   "stockLevels": [{"variantId": "va", "warehouseId": "w", "quantity": 4},
                                   {"variantId": "vc", "warehouseId": "w2", "quantity": 9}],
                   "orders": [{"id": "o-old", "orderNumber": 1}],
                   "serials": [{"id": "s1", "variantId": "vc", "warehouseId": "w2", "serialNumber": "SN1"},
                               {"id": "s2", "variantId": "va", "warehouseId": "w", "serialNumber": "SN2"}],
                   "exchangeRate": {"sellRate": 14000, "buyRate": 13900},
                   "prescriptionProductIds": ["c"], "serverTime": "2026-03-05T07:00:00.000Z"})";
    // Against the first reply this one has each kind of change: new rows, changed rows, rows left
    // out (w2, o-old, a) and markers for a product, a category and a serial. Product c takes the
    // variant vc with it, and vc has stock and the serial s1 in w2.
    const QByteArray second = R"({"products": [{"id": "d", "name": "D", "basePrice": 4},
                                  {"id": "b", "name": "B2", "basePrice": 20},
                                  {"id": "c", "deletedAt": "2026-03-05T07:30:00.000Z"}],
                   "categories": [{"id": "cat", "name": "Staples 2"}, {"id": "gone", "name": "x", "deletedAt": "2026-03-05T07:30:00.000Z"}],
                   "variants": [{"id": "va", "productId": "a", "sku": "A-1"}],
                   "warehouses": [{"id": "w", "name": "Main", "isDefault": true}],
                   "stockLevels": [{"variantId": "va", "warehouseId": "w", "quantity": 6}],
                   "orders": [{"id": "o-new", "orderNumber": 2}],
                   "serials": [{"id": "s2", "deletedAt": "2026-03-05T07:30:00.000Z"}],
                   "exchangeRate": {"sellRate": 14500, "buyRate": 14400},
                   "prescriptionProductIds": ["d"], "serverTime": "2026-03-05T08:00:00.000Z"})";
    // No server time, no prescription list and a buy rate of 0: three meta values that a full pull
    // has to carry over from the old catalog instead of losing them with the old file.
    const QByteArray third = R"({"products": [{"id": "d", "name": "D", "basePrice": 4}],
                   "exchangeRate": {"sellRate": 15000, "buyRate": 0}})";
    // Both databases draw from this one list, so the order matters: db takes the first two
    // replies, the other database the next two, and db the third reply at the end.
    replies = { first, second, first, second, third };
    pull();
    await(db.setMeta(QStringLiteral("expiry_enabled"), QStringLiteral("false")));
    await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("7")));
    pull();
    EXPECT_EQ(sinceOf(1), std::nullopt);

    // The second database gets the same two replies and the same expiry setting, but its mark is
    // left alone, so its second pull is a delta. It uses the same api and clock, so a difference
    // between the snapshots can come only from the way the reply was applied.
    AppDatabase other(folder.file(QStringLiteral("other.sqlite")));
    SyncService otherSync(*api, other, clock);
    await(otherSync.pullCatalog());
    await(other.setMeta(QStringLiteral("expiry_enabled"), QStringLiteral("false")));
    await(otherSync.pullCatalog());
    // Request 3 is the other database's second pull. Its since proves that it really was a delta;
    // without that, the comparison below would be between two full pulls.
    EXPECT_EQ(sinceOf(3), QStringLiteral("2026-03-05T07:00:00.000Z"));
    EXPECT_EQ(snapshot(db), snapshot(other));
    // The catalog file that the pull wrote over the cached one is whole, with every index.
    const auto fileShape = [](AppDatabase &database) {
        return await(database.run([](SQLite::Database &connection) {
            QStringList shape { QString::fromStdString(connection.execAndGet("PRAGMA integrity_check").getString()),
                QString::fromStdString(connection.execAndGet("PRAGMA journal_mode").getString()) };
            // main. keeps the query to the connection's main database and away from anything
            // attached to it. The name pattern leaves out the indexes SQLite makes by itself,
            // whose names begin with sqlite_autoindex.
            SQLite::Statement indexes(connection,
                "SELECT name FROM main.sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name");
            while (indexes.executeStep())
                shape << QString::fromStdString(indexes.getColumn(0).getString());
            return shape;
        }));
    };
    EXPECT_EQ(fileShape(db),
        (QStringList { QStringLiteral("ok"), QStringLiteral("wal"), QStringLiteral("idx_cached_products_barcode"),
            QStringLiteral("idx_cached_products_search"), QStringLiteral("idx_cached_products_sku"),
            QStringLiteral("idx_cached_variants_barcode"), QStringLiteral("idx_cached_variants_product"),
            QStringLiteral("idx_cached_variants_sku") }));
    QStringList order;
    for (const CachedProduct &row : await(db.activeProducts()))
        order << row.id + QLatin1Char(':') + row.name;
    EXPECT_EQ(order, (QStringList { QStringLiteral("a:A"), QStringLiteral("b:B2"), QStringLiteral("d:D") }));
    // Lookups by code must forget what was removed: the barcode of c, and the sku of its variant
    // vc, which had no marker of its own. The 9 units of vc have left the stock in the same way.
    EXPECT_EQ(await(db.productByCode(QStringLiteral("629-c"))), std::nullopt);
    EXPECT_TRUE(await(db.variantsByCode(QStringLiteral("C-1"))).isEmpty());
    EXPECT_EQ(await(db.variantsByCode(QStringLiteral("A-1"))).size(), 1);
    EXPECT_EQ(await(db.stockByProduct()), (QHash<QString, qint64> { { QStringLiteral("a"), 6 } }));
    EXPECT_TRUE(await(db.availableSerials(QStringLiteral("va"), QStringLiteral("w"))).isEmpty());
    // The closed warehouse w2 and the order o-old are missing from the second reply without being
    // marked as deleted, so both stay.
    EXPECT_EQ(await(db.warehouses()).size(), 2);
    EXPECT_TRUE(await(db.cachedOrderById(QStringLiteral("o-old"))).has_value());

    await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("7")));
    pull();
    // The third reply's buy rate of 0 leaves 14400 in force beside the new sell rate of 15000. Its
    // missing server time leaves last_pull_at at 08:00, yet the pull counts as a full one and the
    // mark goes back to 8.
    EXPECT_EQ(await(loadStoredRate(db)), RatePair(14400, 15000));
    EXPECT_EQ(await(db.prescriptionRequiredProductIds()), QSet<QString> { QStringLiteral("d") });
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T08:00:00.000Z"));
    EXPECT_EQ(meta(QStringLiteral("expiry_enabled")), QStringLiteral("false"));
    EXPECT_EQ(meta(QStringLiteral("pull_schema")), QStringLiteral("8"));
}

// A full pull is written into a file of its own: a sale saved and a code scanned while it is built are
// answered before it ends, see the catalog as it was, and the sale stays whatever becomes of the pull.
TEST_F(PullTest, ASaleAndAScanDuringAFullPullDoNotWaitForIt)
{
    replies = { R"({"products": [{"id": "old", "name": "Old", "barcode": "629-old", "basePrice": 5}],
                   "serverTime": "2026-03-05T07:00:00.000Z"})" };
    pull();
    QJsonArray products;
    for (int i = 0; i < 12000; ++i)
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("صنف %1").arg(i) },
            { QStringLiteral("barcode"), QStringLiteral("629-%1").arg(i) }, { QStringLiteral("basePrice"), i } });
    // stagePull reads the reply from a file, so the test writes one itself and calls the two
    // halves of a full pull, staging and switching, separately. That gives it a known moment
    // between them.
    const QString path = folder.file(QStringLiteral("reply.json"));
    QFile reply(path);
    ASSERT_TRUE(reply.open(QIODevice::WriteOnly));
    reply.write(QJsonDocument(QJsonObject { { QStringLiteral("products"), products },
                                  { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T08:00:00.000Z") } })
                    .toJson());
    reply.close();

    bool staged = false;
    std::optional<PulledCatalog> pulled;
    // The lambda captures nothing and gets all it needs as parameters, because parameters are kept
    // in the coroutine's own frame while it is suspended. The call returns at the first
    // suspension, with the staging still under way, and staged turns true when it has ended.
    auto staging = [](AppDatabase &db, QString file, bool *done, std::optional<PulledCatalog> *out) -> QCoro::Task<> {
        auto stage = db.stagePull(file);
        *out = co_await std::move(stage);
        *done = true;
    }(db, path, &staged, &pulled);

    OutboxOrdersCompanion sale;
    sale.clientRef = QStringLiteral("sale-during-pull");
    sale.warehouseId = QStringLiteral("w");
    sale.payload = QStringLiteral(R"({"items": []})");
    sale.createdAt = clock.now();
    // await() lets the event loop run, so a staging that had ended by now could have set staged.
    // That it is still false means the sale was answered first.
    EXPECT_EQ(await(db.enqueueOrder(sale)), OutboxSave::Inserted);
    EXPECT_FALSE(staged);
    EXPECT_EQ(await(db.productByCode(QStringLiteral("629-old")))->id, QStringLiteral("old"));
    // A code that exists in the new catalog alone is not found yet: rows being built must not be
    // seen before the switch.
    EXPECT_EQ(await(db.productByCode(QStringLiteral("629-7"))), std::nullopt);
    EXPECT_FALSE(staged);

    ASSERT_TRUE(testing_support::spinUntil([&] { return staged; }, 60000));
    // Until this call the cache still answers from the old catalog. The staged result is moved in,
    // so it is used up and cannot be switched to a second time.
    await(db.switchToPulledCatalog(std::move(*pulled)));
    EXPECT_EQ(await(db.productByCode(QStringLiteral("629-7")))->id, QStringLiteral("p7"));
    EXPECT_EQ(await(db.productByCode(QStringLiteral("629-old")))->id, QStringLiteral("old"));
    // The 12000 products of the reply plus "old", which the reply left out and the full pull
    // therefore kept.
    EXPECT_EQ(await(db.activeProducts()).size(), 12001);
    // The sale was saved while the new catalog was being built, so the switch must not replace the
    // outbox along with the catalog.
    EXPECT_EQ(await(db.pendingOutboxCount()), 1);
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T08:00:00.000Z"));
}

// A full pull's rows are written on a second thread while the reply is read on: a reply that breaks
// after thousands of rows (many of them written by then) fails as a short one does, leaves the cache as
// it was and no file behind, and the next pull goes through whole, in the reply's order.
TEST_F(PullTest, AFullPullThatBreaksAfterThousandsOfRowsLeavesTheCacheAsItWas)
{
    constexpr int kProducts = 6000;
    QJsonArray products;
    // The ids count down while the prices count up, so the order of the reply differs from the
    // order of the ids: p5999 comes first with price 0, p0 last with 5999. Rows sorted by id along
    // the way would be noticed below.
    for (int i = 0; i < kProducts; ++i)
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(kProducts - 1 - i) },
            { QStringLiteral("name"), QStringLiteral("صنف %1").arg(i) }, { QStringLiteral("basePrice"), i } });
    const QByteArray whole
        = QJsonDocument(QJsonObject { { QStringLiteral("products"), products },
                            { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T08:00:00.000Z") } })
              .toJson(QJsonDocument::Compact);
    // The search includes both quotes, so it finds p10 and not p100. That product is at i = 5989,
    // so 5989 good rows come before the cut. The added tail closes the JSON properly and gives a
    // number for the name, so the pull fails on a type and not on broken syntax.
    const QByteArray broken = whole.left(whole.indexOf("\"p10\"")) + "\"p10\", \"name\": 5}]}";
    replies
        = { R"({"products": [{"id": "old", "name": "Old", "basePrice": 5}], "serverTime": "2026-03-05T07:00:00.000Z"})",
              broken, whole };
    pull();
    await(db.setMeta(QStringLiteral("pull_schema"), QStringLiteral("7")));
    // Taken after the mark was set back, since the mark is part of what must not change.
    const QString before = snapshot(db);
    EXPECT_THROW(pull(), TypeException);
    EXPECT_EQ(snapshot(db), before);
    // The second star also catches files that SQLite may put beside the building file, such as its
    // journal, whose names continue after .building.
    EXPECT_TRUE(QDir(folder.path()).entryList({ QStringLiteral("*.building*") }, QDir::Files).isEmpty());

    pull();
    // The failed pull left the mark at 7, so this one is again a full pull and not a delta from
    // 07:00.
    EXPECT_EQ(sinceOf(2), std::nullopt);
    const QList<CachedProduct> cached = await(db.activeProducts());
    ASSERT_EQ(cached.size(), kProducts + 1);
    EXPECT_EQ(cached.first().id, QStringLiteral("old"));
    // Both ends, a later row and neighbours around 512, where a row lost, doubled or swapped would
    // shift those after it. The index is i + 1 because "old" keeps the first place: cached[1] is
    // p5999.
    for (int i : { 0, 1, 511, 512, 513, 4999, kProducts - 1 }) {
        EXPECT_EQ(cached[i + 1].id, QStringLiteral("p%1").arg(kProducts - 1 - i));
        EXPECT_EQ(cached[i + 1].basePrice, i);
    }
}

// The two ways a full pull can be overtaken. Both run through the same test and differ in the
// event and in what is left afterwards.
struct OvertakingCase {
    const char *name;
    // What happens while the new catalog file is being written.
    bool signIn;
};

class OvertakenFullPull : public PullTest, public ::testing::WithParamInterface<OvertakingCase>
{
};

// A catalog write made while a full pull is being built (not by a pull: one runs at a time) would be
// undone by the switch, and a reply that belongs to a session that has ended would put the company
// left behind back in the cache: either way the pull is dropped with its file, and the next one pulls
// in full again.
TEST_P(OvertakenFullPull, IsDroppedAndPulledAgain)
{
    // Enough rows that the file is still being written when the test sees it.
    constexpr int kProducts = 30000;
    QJsonArray products;
    for (int i = 0; i < kProducts; ++i)
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("صنف %1").arg(i) }, { QStringLiteral("basePrice"), i } });
    replies = { QJsonDocument(QJsonObject { { QStringLiteral("products"), products },
                                  { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T08:00:00.000Z") } })
                    .toJson(QJsonDocument::Compact) };
    quint64 epoch = 1;
    // The probe reads epoch through a reference, so raising the variable later is what the service
    // sees as a change of session. The company stays c1: the epoch alone has to be enough.
    sync->setSessionProbe([&epoch] { return SyncSession { QStringLiteral("c1"), epoch }; });
    // Opened first: the only catalog file written from here on is the pull's.
    EXPECT_EQ(meta(QStringLiteral("pull_schema")), QStringLiteral("<none>"));
    bool pulled = false;
    // pullCatalog runs on while the test goes its own way. The flag is set after the co_await
    // returns normally, so a pull that threw would leave it false; being overtaken has to end
    // without an error.
    auto pulling = [](SyncService *service, bool *done) -> QCoro::Task<> {
        auto pull = service->pullCatalog();
        co_await std::move(pull);
        *done = true;
    }(sync.get(), &pulled);
    const auto building
        = [this] { return !QDir(folder.path()).entryList({ QStringLiteral("*.building") }, QDir::Files).isEmpty(); };
    // Nothing is posted to this thread while the file is written: a timer wakes the wait to look.
    QTimer tick;
    tick.start(1);
    // The wait also ends when the pull is over, so the check after it can tell a pull that
    // finished before its file was seen from one that is still writing.
    ASSERT_TRUE(testing_support::spinUntil([&] { return pulled || building(); }, 60000));
    tick.stop();
    ASSERT_FALSE(pulled);
    // A sign-in is a new epoch together with an emptied catalog. The other case leaves the session
    // as it is and writes one product through the delta path, so the two reasons for dropping a
    // pull are tested apart.
    if (GetParam().signIn) {
        ++epoch;
        await(db.clearCatalog());
    } else {
        CatalogDelta delta;
        CachedProduct written;
        written.id = QStringLiteral("written");
        written.name = QStringLiteral("مكتوب");
        written.basePrice = 7;
        delta.products.append(written);
        await(db.applyCatalogDelta(delta));
    }
    // Taken after the overtaking event: the state to be kept is the one that event left, not the
    // one in which the pull began.
    const QString before = snapshot(db);
    ASSERT_TRUE(testing_support::spinUntil([&] { return pulled; }, 60000));
    EXPECT_EQ(snapshot(db), before);
    // The dropped pull must not set the mark either. Otherwise the next one would go out as a
    // delta and the products dropped here would not arrive.
    EXPECT_EQ(meta(QStringLiteral("pull_schema")), QStringLiteral("<none>"));
    // The file may be removed shortly after the pull has reported its end, so its disappearance is
    // waited for and not checked at once.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !building(); }, 20000));

    pull();
    EXPECT_EQ(sinceOf(1), std::nullopt);
    // The product written meanwhile is kept by the full pull that follows; a sign-in elsewhere left
    // nothing of the earlier cache to keep.
    EXPECT_EQ(await(db.activeProducts()).size(), GetParam().signIn ? kProducts : kProducts + 1);
    if (!GetParam().signIn) {
        EXPECT_EQ(product(QStringLiteral("written")).basePrice, 7);
    }
    EXPECT_EQ(meta(QStringLiteral("pull_schema")), QStringLiteral("8"));
}

INSTANTIATE_TEST_SUITE_P(Overtakers, OvertakenFullPull,
    ::testing::Values(OvertakingCase { "ByACatalogWrite", false }, OvertakingCase { "ByASignInElsewhere", true }),
    [](const auto &info) { return std::string(info.param.name); });

// A name for the test and the body of the second reply. The body is a C string and ends at the
// first zero byte, so a case cannot contain one.
struct BadReply {
    const char *name;
    const char *body;
};

class BadReplyTable : public PullTest, public ::testing::WithParamInterface<BadReply>
{
};

// Whatever is wrong with a reply, and wherever in it, the cache and the meta values stay exactly as
// they were: the rows before the fault are rolled back with it.
TEST_P(BadReplyTable, LeavesTheCacheAsItWas)
{
    // The first reply fills a product, both rates, the prescription list and the server time, so
    // the comparison has something in each of these places that a half-applied reply could damage.
    replies = { R"({"products": [{"id": "old", "name": "Old", "basePrice": 5}],
                   "exchangeRate": {"sellRate": 100, "buyRate": 90},
                   "prescriptionProductIds": ["old"], "serverTime": "2026-03-05T07:00:00.000Z"})",
        GetParam().body };
    pull();
    const QString before = snapshot(db);
    // Any exception will do, because the type depends on the fault: broken JSON, a wrong type or a
    // wrong format. What all cases share is that the pull throws and the snapshot stays the same.
    EXPECT_ANY_THROW(pull());
    EXPECT_EQ(snapshot(db), before);
}

// Most faults come after a good row or a good rate, so a reader that stored as it went without
// rolling back would be caught. Bodies with a raw tab or bytes that are not UTF-8 are ordinary
// literals, because a raw literal would not turn the escapes into those bytes.
INSTANTIATE_TEST_SUITE_P(Replies, BadReplyTable,
    ::testing::Values(
        BadReply { "NameNotText",
            R"({"products": [{"id": "new", "name": "New"}, {"id": "x", "name": 5}], "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "ElementNotObject",
            R"({"products": [{"id": "new", "name": "New"}], "variants": ["v"], "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "ListNotList", R"({"exchangeRate": {"sellRate": 1, "buyRate": 1}, "stockLevels": {"a": 1}})" },
        BadReply { "ColourNotObject",
            R"({"products": [{"id": "new", "name": "New"}], "variants": [{"id": "v", "productId": "new", "color": "red"}]})" },
        BadReply {
            "PrescriptionIdNotText", R"({"products": [{"id": "new", "name": "New"}], "prescriptionProductIds": [1]})" },
        BadReply { "CutInTheMiddle", R"({"products": [{"id": "new", "name": "New"}, {"id": "n2", "na)" },
        BadReply { "CutBetweenRows", R"({"products": [{"id": "new", "name": "New"},<!--)" },
        BadReply { "TrailingContent",
            R"({"products": [{"id": "new", "name": "New"}], "serverTime": "2026-03-05T08:00:00.000Z"} {"more": 1})" },
        BadReply { "NotAnObject", R"([{"id": "new", "name": "New"}])" },
        BadReply { "ScalarElement", R"({"products": [{"id": "new", "name": "New"}, "p2"]})" },
        BadReply {
            "BrokenInsideAnElement", R"({"products": [{"id": "new", "name": "New"}, {"id": "x" "name": "X"}]})" },
        BadReply { "MissingComma",
            R"({"products": [{"id": "new", "name": "New"}] "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "UnclosedObject", R"({"products": [{"id": "new", "name": "New"}])" }, BadReply { "EmptyBody", "" },
        // Not JSON in a part the mapping does not read, or reads only in part: still the whole reply fails.
        BadReply { "BrokenWordInAnUnreadField",
            R"({"products": [{"id": "new", "name": "New", "note": tru}], "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "BrokenNumberInAnUnreadMember",
            R"({"products": [{"id": "new", "name": "New"}], "total": 1.e5, "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "MissingColonInAnUnreadObject",
            R"({"products": [{"id": "new", "name": "New", "meta": {"a" 1}}], "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "BadEscape",
            R"({"products": [{"id": "new", "name": "New\q"}], "serverTime": "2026-03-05T08:00:00.000Z"})" },
        BadReply { "ControlCharacterInAString",
            "{\"products\": [{\"id\": \"new\", \"name\": \"Ne\tw\"}], \"serverTime\": \"2026-03-05T08:00:00.000Z\"}" },
        BadReply { "NotUtf8InAnUnreadMember",
            "{\"products\": [{\"id\": \"new\", \"name\": \"New\"}], \"note\": \"\xff\xfe\", \"serverTime\": null}" },
        BadReply { "NotUtf8InARow", "{\"products\": [{\"id\": \"new\", \"name\": \"N\xc3\"}]}" },
        BadReply { "HtmlPage", "<html><body>Bad gateway</body></html>" },
        // A server time that is not a time would be sent back as the next pull's "since".
        BadReply {
            "ServerTimeNotATime", R"({"products": [{"id": "new", "name": "New"}], "serverTime": "not a time"})" },
        BadReply { "ServerTimeANumber", R"({"products": [{"id": "new", "name": "New"}], "serverTime": 1741158000})" },
        BadReply { "ServerTimeAnObject", R"({"serverTime": {"iso": "2026-03-05T08:00:00.000Z"}})" }),
    [](const auto &info) { return std::string(info.param.name); });

// A server time that is not a time changes nothing; the next pull asks from the last good time and
// goes through.
TEST_F(PullTest, AServerTimeThatIsNotATimeIsAFailedPullAndTheNextOneSucceeds)
{
    // The second and third replies bring the same product and differ in the server time, so it is
    // the time alone that decides whether the product is stored.
    replies = {
        R"({"products": [{"id": "old", "name": "Old", "basePrice": 5}], "serverTime": "2026-03-05T07:00:00.000Z"})",
        R"({"products": [{"id": "new", "name": "New", "basePrice": 6}], "serverTime": "not a time"})",
        R"({"products": [{"id": "new", "name": "New", "basePrice": 6}], "serverTime": "2026-03-05T08:00:00.000Z"})"
    };
    pull();
    const QString before = snapshot(db);
    EXPECT_THROW(pull(), FormatException);
    EXPECT_EQ(snapshot(db), before);
    pull();
    EXPECT_EQ(sinceOf(1), QStringLiteral("2026-03-05T07:00:00.000Z"));
    // The failed pull has neither moved nor cleared last_pull_at: request 2 asks from the same
    // 07:00 as request 1, and so gets what the failed one lost.
    EXPECT_EQ(sinceOf(2), QStringLiteral("2026-03-05T07:00:00.000Z"));
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T08:00:00.000Z"));
    EXPECT_EQ(product(QStringLiteral("new")).basePrice, 6);
}

// Three prices as JSON text and what should be stored for them. A null pointer leaves the member
// out of the row, while the text "null" sends a JSON null.
struct PriceCase {
    const char *name;
    // The product's basePrice, the variant's priceOverride and the product's costPrice as JSON.
    const char *basePrice;
    const char *override;
    const char *costPrice;
    std::optional<double> expectedBase; // none: stored without a price
    // Two levels, because there are three outcomes. An empty outer value means an override is
    // stored but cannot be read as a price. An outer value holding an empty one means there is no
    // override. An outer value holding a number is the override itself.
    std::optional<std::optional<double>> expectedOverride; // none: stored without a price
    // For the cost there is no such difference: a missing, null or unreadable cost is stored as
    // none.
    std::optional<double> expectedCost;
};

// Joins the pull fixture with the price cases.
class PriceTable : public PullTest, public ::testing::WithParamInterface<PriceCase>
{
};

// A price that cannot be read, or below 0, is stored without one, never as 0; an override that is null
// means the product's price.
TEST_P(PriceTable, UnreadablePricesAreStoredWithout)
{
    const PriceCase &c = GetParam();
    QByteArray product = R"({"id": "p", "name": "P")";
    if (c.basePrice)
        product += QByteArray(R"(, "basePrice": )") + c.basePrice;
    if (c.costPrice)
        product += QByteArray(R"(, "costPrice": )") + c.costPrice;
    product += '}';
    QByteArray variant = R"({"id": "v", "productId": "p")";
    // Left out altogether for a null pointer, so a missing override is tested as well as a null
    // one.
    if (c.override)
        variant += QByteArray(R"(, "priceOverride": )") + c.override;
    variant += '}';
    replies = { R"({"products": [)" + product + R"(], "variants": [)" + variant + "]}" };
    pull();
    // this-> is needed because the local product, the JSON text, hides the fixture's method of the
    // same name.
    const CachedProduct stored = this->product(QStringLiteral("p"));
    if (c.expectedBase)
        EXPECT_EQ(stored.basePrice, *c.expectedBase);
    else
        EXPECT_FALSE(isReadablePrice(stored.basePrice));
    EXPECT_EQ(stored.costPrice, c.expectedCost);
    const QList<CachedVariant> variants = await(db.variantsOf(QStringLiteral("p")));
    ASSERT_EQ(variants.size(), 1);
    if (c.expectedOverride) {
        EXPECT_EQ(variants.first().priceOverride, *c.expectedOverride);
    } else {
        // An unreadable override has to stay present. If it were dropped to none, the variant
        // would silently be sold at the product's price, as a null override means.
        ASSERT_TRUE(variants.first().priceOverride.has_value());
        EXPECT_FALSE(isReadablePrice(*variants.first().priceOverride));
    }
}

// Text has to be a number as a whole: "12 ل.س" is refused and not read as 12. 1e999 is valid JSON
// but too large for a double, while 1e308 and 1.5e308 still fit. Negative zero is not below 0 and
// compares equal to 0.0, so it is stored as a price.
INSTANTIATE_TEST_SUITE_P(Prices, PriceTable,
    ::testing::Values(
        PriceCase { "Numbers", "12500", "13000.5", "9000", 12500.0, std::optional<double>(13000.5), 9000.0 },
        PriceCase { "NumbersAsText", R"("12500")", R"("13000.5")", R"("9000")", 12500.0, std::optional<double>(13000.5),
            9000.0 },
        PriceCase { "ZeroIsAPrice", "0", "0", "0", 0.0, std::optional<double>(0.0), 0.0 },
        PriceCase { "NullAndMissing", "null", "null", nullptr, std::nullopt, std::optional<double>(), std::nullopt },
        PriceCase { "Missing", nullptr, nullptr, "null", std::nullopt, std::optional<double>(), std::nullopt },
        PriceCase {
            "TextThatIsNoNumber", R"("abc")", R"("12 ل.س")", R"("x")", std::nullopt, std::nullopt, std::nullopt },
        PriceCase { "NotFinite", R"("nan")", R"("inf")", R"("-inf")", std::nullopt, std::nullopt, std::nullopt },
        PriceCase { "OutOfRange", "1e999", "-1e999", "1e999", std::nullopt, std::nullopt, std::nullopt },
        PriceCase { "OtherShapes", R"({"amount": 5})", "[5]", "true", std::nullopt, std::nullopt, std::nullopt },
        // A price below 0 is not a price: kept without one, so the item cannot be sold at it.
        PriceCase { "BelowZero", "-5", "-0.01", "-1", std::nullopt, std::nullopt, std::nullopt },
        PriceCase { "BelowZeroAsText", R"("-5")", R"("-12.5")", R"("-3")", std::nullopt, std::nullopt, std::nullopt },
        PriceCase { "NegativeZeroIsZero", "-0", R"("-0")", "-0.0", 0.0, std::optional<double>(0.0), 0.0 },
        PriceCase { "HugeButFinite", "1e308", "1.5e308", "1e308", 1e308, std::optional<double>(1.5e308), 1e308 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PullTest, AServerRefusalLeavesTheCacheAndIsThrown)
{
    pull();
    const QString before = snapshot(db);
    // Replaces the fixture's handler for the rest of the test, so every request from here on is
    // refused.
    answer = [](const ScriptedServer::Request &) { return Response::json(503, R"({"message": "صيانة"})"); };
    // Caught by hand because the status and the server's message are both checked; EXPECT_THROW
    // would show the type alone.
    try {
        pull();
        FAIL() << "the refusal was not thrown";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.statusCode, 503);
        EXPECT_EQ(e.message, QStringLiteral("صيانة"));
    }
    EXPECT_EQ(snapshot(db), before);
}

TEST_F(PullTest, APullIsRepeatedWithARenewedTokenAfter401)
{
    int renewals = 0;
    // Stands in for the renewal of the token. Returning true tells the client that a new token is
    // in place, so the request is worth sending again; the server below accepts no other token
    // than this one.
    api->onRefresh = [this, &renewals]() -> QCoro::Task<bool> {
        ++renewals;
        api->accessToken = QStringLiteral("T-2");
        co_return true;
    };
    answer = [](const ScriptedServer::Request &request) {
        if (request.header("Authorization") != "Bearer T-2")
            return Response::json(401, R"({"message": "expired"})");
        return Response::json(
            200, R"({"products": [{"id": "a", "name": "A"}], "serverTime": "2026-03-05T09:00:00.000Z"})");
    };
    pull();
    // One renewal is enough for the pull: the repeated request carries T-2 and succeeds, so the
    // caller sees no error.
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(await(db.activeProducts()).size(), 1);
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T09:00:00.000Z"));
}

TEST_F(PullTest, ANetworkFailureIsRetriedAsAReadIs)
{
    int calls = 0;
    // The first two connections are closed without an answer and the third request gets one, so a
    // pull that succeeds must have made three calls. A client that gave up after one retry would
    // throw instead.
    answer = [&calls](const ScriptedServer::Request &) {
        if (++calls <= 2)
            return Response::close();
        return Response::json(200, R"({"serverTime": "2026-03-05T09:00:00.000Z"})");
    };
    pull();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(meta(QStringLiteral("last_pull_at")), QStringLiteral("2026-03-05T09:00:00.000Z"));
}

// A sign-out, or a sign-in to another company, while the reply is on its way: the reply belongs to
// the session that asked and is dropped.
TEST_F(PullTest, APullOvertakenByASessionChangeWritesNothing)
{
    quint64 epoch = 1;
    sync->setSessionProbe([&epoch] { return SyncSession { QStringLiteral("c1"), epoch }; });
    // The epoch goes from 1 to 2 inside the server's handler: after the request was sent and
    // before its reply is read, which is the gap the test is about.
    answer = [&epoch](const ScriptedServer::Request &) {
        ++epoch;
        return Response::json(
            200, R"({"products": [{"id": "a", "name": "A"}], "serverTime": "2026-03-05T09:00:00.000Z"})");
    };
    const QString before = snapshot(db);
    // The pull ends without throwing, since a dropped reply is not a failure. One request below
    // shows that it was not repeated for the new session either.
    pull();
    EXPECT_EQ(requestsTo(QStringLiteral("/me/sync/pull")).size(), 1);
    EXPECT_EQ(snapshot(db), before);
}

TEST_F(PullTest, ExpirySettingsAreFetchedAtMostHourly)
{
    // The three values come in three forms: a boolean, a fraction and a number as text. They are
    // stored as text, with 12.5 rounded to 13.
    company = R"({"expiryAlertConfig": {"enabled": false, "thresholdPercent": 12.5, "fallbackDays": "30"}})";
    await(sync->refreshExpiryConfig());
    EXPECT_EQ(meta(QStringLiteral("expiry_enabled")), QStringLiteral("false"));
    EXPECT_EQ(meta(QStringLiteral("expiry_threshold_pct")), QStringLiteral("13"));
    EXPECT_EQ(meta(QStringLiteral("expiry_fallback_days")), QStringLiteral("30"));
    // The time of the fetch comes from the test's clock, not the system's. Moving that clock
    // forward is what makes the hour pass below.
    EXPECT_EQ(QDateTime::fromString(meta(QStringLiteral("expiry_cfg_fetched_at")), Qt::ISODateWithMs), clock.now());

    company = R"({"name": "no settings"})";
    // After 59 minutes the call returns without a request, so the changed company reply goes
    // unseen and the old settings stay.
    clock.advanceSecs(59 * 60);
    await(sync->refreshExpiryConfig());
    EXPECT_EQ(requestsTo(QStringLiteral("/me/company")).size(), 1);
    EXPECT_EQ(meta(QStringLiteral("expiry_enabled")), QStringLiteral("false"));

    // The argument forces a fetch within the hour. The reply has no expiryAlertConfig, and that is
    // a valid answer: the settings go back to the defaults of true, 10 and 7 instead of keeping
    // the earlier ones.
    await(sync->refreshExpiryConfig(true));
    EXPECT_EQ(requestsTo(QStringLiteral("/me/company")).size(), 2);
    EXPECT_EQ(meta(QStringLiteral("expiry_enabled")), QStringLiteral("true"));
    EXPECT_EQ(meta(QStringLiteral("expiry_threshold_pct")), QStringLiteral("10"));
    EXPECT_EQ(meta(QStringLiteral("expiry_fallback_days")), QStringLiteral("7"));

    // 61 minutes after the forced fetch the hour is over, and a plain call asks the server again.
    clock.advanceSecs(61 * 60);
    await(sync->refreshExpiryConfig());
    EXPECT_EQ(requestsTo(QStringLiteral("/me/company")).size(), 3);
}

TEST_F(PullTest, AFailedSettingsFetchStoresNothingAndTriesAgainNextTime)
{
    // If the time of the fetch were stored in spite of the failure, the second call would be held
    // back for an hour. It goes out at once, so there are two requests.
    answer = [](const ScriptedServer::Request &) { return Response::json(500, R"({"message": "x"})"); };
    EXPECT_THROW(await(sync->refreshExpiryConfig()), ApiException);
    EXPECT_EQ(meta(QStringLiteral("expiry_cfg_fetched_at")), QStringLiteral("<none>"));
    EXPECT_THROW(await(sync->refreshExpiryConfig()), ApiException);
    EXPECT_EQ(requestsTo(QStringLiteral("/me/company")).size(), 2);
}

// Checks parsePulledTime against Qt's own ISO reading: with and without a time, seconds, fractions
// and an offset, the offset also without its colon, and with a space in place of the T.
TEST(PulledTimes, CommonFormsMatchQtsReading)
{
    for (const char *text : { "2026-03-05", "2026-03-05T10:15", "2026-03-05T10:15:30", "2026-03-05T10:15:30.5Z",
             "2026-03-05T10:15:30.123+03:00", "2026-03-05T10:15:30-0430", "2026-03-05 10:15:30Z" }) {
        const std::optional<QDateTime> fast = parsePulledTime(text);
        QString qtText = QString::fromLatin1(text);
        // Qt is given the ISO form with a T, so the form with a space has the same instant to
        // compare with.
        qtText.replace(QLatin1Char(' '), QLatin1Char('T'));
        const QDateTime qt = QDateTime::fromString(qtText, Qt::ISODateWithMs);
        // Stops before the value is read through the pointer below, which needs one to be there.
        ASSERT_TRUE(fast.has_value()) << text;
        // Instants are compared, in milliseconds. Forms without an offset therefore agree only if
        // both readings take them in the same zone.
        EXPECT_EQ(fast->toMSecsSinceEpoch(), qt.toMSecsSinceEpoch()) << text;
    }
    // Some of these have the right shape but name no real time, such as 30 February, month 13 or
    // hour 25. They must be refused and not rolled over into a neighbouring date.
    for (const char *text : { "", "not a date", "2026-02-30", "2026-13-01", "2026-03-05T25:00" })
        EXPECT_FALSE(parsePulledTime(text).has_value()) << text;
}

} // namespace
