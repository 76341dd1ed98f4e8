// The stand-in's route table and data store, in process: which route a path reaches, the write
// times that keep a pull's server time honest, which reads run outside the server's lock, what a list
// route answers, the stock figures and the products' search text that the store keeps beside the
// documents, and the control area's request log.
#include "api.h"
#include "catalog.h"
#include "collections.h"
#include "control.h"
#include "orders.h"
#include "routes.h"
#include "stock.h"
#include "store.h"
#include "support/test_support.h"
#include "util.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

using namespace standin;
using namespace Qt::StringLiterals;

namespace {
// The body is the name in JSON quotes, so `reached` can tell from the body alone which handler
// ran: `named("item")` answers "item" with the quotes included.
Reply named(const char *name)
{
    return Reply::raw(QByteArray("\"") + name + "\"");
}

// The patterns overlap on purpose, and `{id}` is registered ahead of the literal `search`. If the
// first registered match simply won, /me/items/search would answer "item", so keep this order when
// adding routes.
Api sampleRoutes()
{
    Api api;
    api.get(QStringLiteral("/me/items/{id}"), Access::signedIn(), [](Context &) { return named("item"); });
    api.get(QStringLiteral("/me/items/search"), Access::signedIn(), [](Context &) { return named("search"); });
    api.get(QStringLiteral("/me/{kind}/latest"), Access::signedIn(), [](Context &) { return named("kind-latest"); });
    api.get(
        QStringLiteral("/me/items/{id}/latest"), Access::signedIn(), [](Context &) { return named("item-latest"); });
    api.post(QStringLiteral("/me/items/{id}"), Access::signedIn(), [](Context &) { return named("post-item"); });
    return api;
}

// Goes from a path to the body of the handler it reaches, or "none" when no route fits the method
// and segments. `SkipEmptyParts` drops the empty piece before the leading slash. The handler is
// called directly with no session, so the `Access` given at registration plays no part in the
// answer.
QByteArray reached(const Api &api, const QByteArray &method, const QString &path)
{
    auto m = api.match(method, path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    if (!m)
        return "none";
    Request request;
    testing_support::TempFolder folder;
    // The sample handlers ignore their context; the store is here because a `Context` takes one.
    // The folder is declared first, so it outlives the store whose file lies in it.
    Store store(folder.file(QStringLiteral("s.sqlite")));
    Context ctx(request, store, m->params, std::nullopt);
    return m->route->handler(ctx).body;
}
} // namespace

TEST(StandinRoutes, LiteralSegmentsWinOverParameters)
{
    // /me/items/search fits both the literal route and `{id}`, so it shows the preference
    // directly. The last two cases show the misses: DELETE has no route though the path is known
    // for GET and POST, and /me/items has too few segments for any pattern.
    const Api api = sampleRoutes();
    struct Case {
        QByteArray method;
        QString path;
        QByteArray expected;
    };
    // clang-format off
    const Case cases[] = {
        {"GET", QStringLiteral("/me/items/search"), "\"search\""},
        {"GET", QStringLiteral("/me/items/42"), "\"item\""},
        {"GET", QStringLiteral("/me/items/42/latest"), "\"item-latest\""},
        {"GET", QStringLiteral("/me/orders/latest"), "\"kind-latest\""},
        // The leftmost segment decides: "items" is literal in the item route, a parameter in the other.
        {"GET", QStringLiteral("/me/items/latest"), "\"item\""},
        {"POST", QStringLiteral("/me/items/42"), "\"post-item\""},
        {"DELETE", QStringLiteral("/me/items/42"), "none"},
        {"GET", QStringLiteral("/me/items"), "none"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(reached(api, c.method, c.path), c.expected) << c.method.constData() << ' ' << c.path.toStdString();
}

TEST(StandinRoutes, ParametersArriveDecoded)
{
    Api api;
    api.get(QStringLiteral("/me/items/{id}"), Access::signedIn(),
        [](Context &ctx) { return Reply::raw(ctx.param(QStringLiteral("id")).toUtf8()); });
    // The segments go to `match` already split and decoded. The id holds a slash, so a path
    // decoded before splitting would give four segments (me, items, a, "b c") and miss this
    // three-segment route. Splitting has to come first.
    auto m = api.match("GET", { QStringLiteral("me"), QStringLiteral("items"), QStringLiteral("a/b c") });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->params.at(QStringLiteral("id")), QStringLiteral("a/b c"));
}

TEST(StandinStore, WritesAfterAPullAreStampedLaterThanItsServerTime)
{
    testing_support::TempFolder folder;
    Store store(folder.file(QStringLiteral("s.sqlite")));
    store.begin();
    const QJsonObject first = store.insert(QStringLiteral("things"), QStringLiteral("c1"), QJsonObject {});
    // The mark stands for the server time a pull hands to its client. The first write must be at
    // or before it and the second strictly after it; a second write stamped equal to the mark
    // would be left out of the next pull.
    const qint64 mark = store.readMark();
    // Even with the clock moved back, a later write must not hide behind the pull's time.
    store.moveClock(-60 * 60 * 1000);
    const QJsonObject second = store.insert(QStringLiteral("things"), QStringLiteral("c1"), QJsonObject {});
    store.commit();

    const auto changes = store.changesSince(QStringLiteral("things"), QStringLiteral("c1"), mark);
    // This has to stop the test on failure, because the next line indexes the first change. Size
    // one also shows that the first document, written before the mark, is not sent again.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, second.value(QStringLiteral("id")).toString());
    // Both times are read from the documents that `insert` returned, since the test passed in
    // empty objects. They are dereferenced unchecked, so `updatedAt` must be present and parse as
    // an ISO time.
    EXPECT_GT(*parseIsoTime(second.value(QStringLiteral("updatedAt")).toString()), mark);
    EXPECT_LE(*parseIsoTime(first.value(QStringLiteral("updatedAt")).toString()), mark);
}

// Both sides are folded, and the test is containment rather than equality, as in a search box. The
// pairs cover a final ta marbuta typed as heh, a hamza left off the alef, a vowel mark dropped
// along with a final ya spelling, Arabic digits typed as Latin ones, and letter case.
TEST(StandinStore, SearchFoldsArabicSpellings)
{
    struct Case {
        QString stored;
        QString typed;
    };
    // clang-format off
    const Case cases[] = {
        {QStringLiteral("فاطمة"), QStringLiteral("فاطمه")},
        {QStringLiteral("أحمد"), QStringLiteral("احمد")},
        {QStringLiteral("مُصطفى"), QStringLiteral("مصطفي")},
        {QStringLiteral("قهوة ٢٥٠ غ"), QStringLiteral("250")},
        {QStringLiteral("Galaxy A54"), QStringLiteral("galaxy")},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_TRUE(foldForSearch(c.stored).contains(foldForSearch(c.typed))) << c.typed.toStdString();
}

namespace {
// A company's documents written through the store, read back through a list route's query.
class StandinListTest : public ::testing::Test
{
protected:
    // Each test runs inside one transaction that `TearDown` rolls back, so the tests write without
    // beginning or committing anything themselves.
    void SetUp() override { store.begin(); }
    void TearDown() override { store.rollback(); }

    // The order of the calls matters: the list cases expect documents with equal or missing sort
    // values in the order they were added here. An `id` already in the document is replaced by the
    // one given.
    void add(const char *id, QJsonObject doc)
    {
        doc.insert(QStringLiteral("id"), QString::fromLatin1(id));
        store.insert(QStringLiteral("things"), QStringLiteral("c1"), doc);
    }
    // The ids of one page, and the total the reply names.
    std::pair<QStringList, QByteArray> list(const CollectionSpec &spec, const QByteArray &query)
    {
        // An empty query still splits into one empty piece, which is skipped so that no nameless
        // parameter is added. Only the value is percent-decoded; %D8%A7%D8%AD%D9%85%D8%AF, for
        // example, becomes احمد before it reaches the list.
        Request request;
        for (const QByteArray &pair : query.split('&')) {
            if (!pair.isEmpty())
                request.query.append({ QString::fromUtf8(pair.left(pair.indexOf('='))),
                    QUrl::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1)) });
        }
        // The session's company is the one `add` writes under. That is what leaves the c2 document
        // out of the answers, as no query names a company.
        Context ctx(request, store, {}, Session { QStringLiteral("u1"), QStringLiteral("c1"), kOwner, {}, {} });
        Reply reply;
        QStringList ids;
        for (const QJsonValue &doc : listDocuments(ctx, spec, reply))
            ids << doc[QStringLiteral("id")].toString();
        // `listDocuments` returns the page and leaves the total in the reply's first header. It is
        // taken by position, so a header put ahead of it would break these tests. With no header
        // at all, `value(0)` gives an empty pair and the total compares unequal instead of
        // crashing.
        return { ids, reply.headers.value(0).second };
    }

    // The folder must stay declared before the store: members are initialized in order of
    // declaration, and the store's initializer asks the folder for its path.
    testing_support::TempFolder folder;
    Store store { folder.file(QStringLiteral("s.sqlite")) };
};
} // namespace

TEST_F(StandinListTest, ListsFilterSearchSortAndPageAsTheirFieldsRead)
{
    // The fields mix types to pin down how they are compared. The tag is the number 5 here and the
    // text "5" in b, and one filter must find both. In d, `active` is the text "true", which must
    // not count as the flag.
    add("a",
        { { u"rank"_s, 2 }, { u"name"_s, u"أحمد"_s }, { u"code"_s, u"X1"_s }, { u"active"_s, true }, { u"tag"_s, 5 } });
    add("b",
        { { u"rank"_s, 10 }, { u"name"_s, u"سارة"_s }, { u"code"_s, u"x2"_s }, { u"active"_s, false },
            { u"tag"_s, u"5"_s } });
    add("c", { { u"name"_s, u"فاطمة"_s }, { u"code"_s, u"X1"_s }, { u"active"_s, true } });
    add("d",
        { { u"rank"_s, QJsonValue::Null }, { u"name"_s, u"Ahmad"_s }, { u"code"_s, 7 }, { u"active"_s, u"true"_s },
            { u"tag"_s, 5.5 } });
    add("e", { { u"rank"_s, 2 }, { u"name"_s, u"مُصطفى"_s }, { u"code"_s, u"X3"_s } });
    // Another company's document and a deleted one are never listed.
    store.insert(u"things"_s, u"c2"_s, QJsonObject { { u"id"_s, u"f"_s }, { u"code"_s, u"X1"_s } });
    // This document carries the code X1, as does the other company's, so either one slipping
    // through would show in the code=X1 case as well as in the unfiltered lists.
    add("g", { { u"code"_s, u"X1"_s } });
    store.remove(u"things"_s, u"g"_s);

    CollectionSpec spec;
    spec.collection = u"things"_s;
    spec.filters = { { u"code"_s }, { u"tag"_s }, { u"active"_s, {}, CollectionFilter::Kind::Bool } };
    spec.search = { u"name"_s, u"code"_s };
    // The sorted specs are copies, so they keep the same filters and search fields and differ only
    // in order. The cases hold references to them, so they must outlive the table.
    CollectionSpec byRank = spec;
    byRank.sortField = u"rank"_s;
    CollectionSpec byRankDown = byRank;
    byRankDown.sortDescending = true;

    struct Case {
        const CollectionSpec &spec;
        QByteArray query;
        QStringList ids;
        QByteArray total;
    };
    // clang-format off
    const Case cases[] = {
        {spec, "", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, "5"},
        // Numbers in their order, equals in creation order, a missing or null value last.
        {byRank, "", {u"a"_s, u"e"_s, u"b"_s, u"c"_s, u"d"_s}, "5"},
        // Reversed, the missing values come first, and equals stay in creation order.
        {byRankDown, "", {u"c"_s, u"d"_s, u"b"_s, u"a"_s, u"e"_s}, "5"},
        {byRank, "limit=2&offset=1", {u"e"_s, u"b"_s}, "5"},
        {spec, "offset=4", {u"e"_s}, "5"},
        {spec, "limit=0", {}, "5"},
        // A text filter compares the field's text, a number's as it is written.
        {spec, "code=X1", {u"a"_s, u"c"_s}, "2"},
        {spec, "code=7", {u"d"_s}, "1"},
        {spec, "tag=5", {u"a"_s, u"b"_s}, "2"},
        {spec, "tag=5.5", {u"d"_s}, "1"},
        {spec, "code=", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, "5"},
        // A flag filter takes JSON true only; a missing flag is false.
        {spec, "active=true", {u"a"_s, u"c"_s}, "2"},
        {spec, "active=false", {u"b"_s, u"d"_s, u"e"_s}, "3"},
        // The search folds Arabic spellings and case, and finds a number by its text.
        {spec, "search=%D8%A7%D8%AD%D9%85%D8%AF", {u"a"_s}, "1"},
        {spec, "search=AHMAD", {u"d"_s}, "1"},
        {spec, "search=%D9%85%D8%B5%D8%B7%D9%81%D9%8A", {u"e"_s}, "1"},
        {spec, "search=7", {u"d"_s}, "1"},
        {spec, "search=x&code=X1&active=true", {u"a"_s, u"c"_s}, "2"},
        {spec, "search=%20", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}, "5"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The total counts what passes the filters and the search, before the page is cut:
        // limit=2&offset=1 by rank returns e and b but still reports 5. The rank order also shows
        // numeric sorting, since as text "10" would put b ahead of the 2s.
        const auto [ids, total] = list(c.spec, c.query);
        EXPECT_EQ(ids, c.ids) << c.query.constData() << " by " << c.spec.sortField.toStdString();
        EXPECT_EQ(total, c.total) << c.query.constData();
    }
}

// Bad values must be refused, not quietly read as a default. The list throws an `HttpError`, so
// reaching the line after the call is itself the failure; an exception of another type is not
// caught here and fails the test on its own.
TEST_F(StandinListTest, AFlagFilterOrAPageCountThatIsNotANumberIsRefused)
{
    CollectionSpec spec;
    spec.collection = u"things"_s;
    spec.filters = { { u"active"_s, {}, CollectionFilter::Kind::Bool } };
    for (const QByteArray &query : { QByteArray("active=yes"), QByteArray("limit=-1"), QByteArray("offset=two") }) {
        try {
            list(spec, query);
            ADD_FAILURE() << query.constData() << " was answered";
        } catch (const HttpError &e) {
            EXPECT_EQ(e.status, 400) << query.constData();
        }
    }
}

namespace {
// Builds the expected figures in the same shape as `valueOf`, so one comparison covers all five
// and a mismatch prints both objects. The seeded prices and quantities are whole numbers, which
// keeps the exact comparison of doubles sound.
QJsonObject figures(int items, double quantity, double sell, double cost, int low)
{
    return { { u"items"_s, items }, { u"quantity"_s, quantity }, { u"sell"_s, sell }, { u"cost"_s, cost },
        { u"low"_s, double(low) } };
}

// Gathers the stock value and the separately asked low-level count into one object. A write that
// updates one and not the other therefore shows up in the same check.
QJsonObject valueOf(Store &store)
{
    const StockValue value = stockValue(store, u"c1"_s);
    return { { u"items"_s, value.items }, { u"quantity"_s, value.quantity }, { u"sell"_s, value.sell },
        { u"cost"_s, value.cost }, { u"low"_s, double(countLowLevels(store, u"c1"_s)) } };
}

// One product, two variants and three levels. v1 sells at the product's 100 and v2 at its own 150,
// stored as text. With 10 + 3 of v1 and 4 of v2, the sell value is 13 * 100 + 4 * 150 = 1900 and
// the cost 17 * 60 = 1020. The null `reorderPoint` of l3 counts as none. The caller must have
// begun a transaction.
void seedShelves(Store &store)
{
    const QString c1 = u"c1"_s;
    store.insert(u"products"_s, c1,
        { { u"id"_s, u"p1"_s }, { u"basePrice"_s, 100 }, { u"costPrice"_s, 60 }, { u"pricingCurrency"_s, u"SYP"_s },
            { u"reorderThreshold"_s, 5 } });
    store.insert(u"variants"_s, c1, { { u"id"_s, u"v1"_s }, { u"productId"_s, u"p1"_s } });
    store.insert(
        u"variants"_s, c1, { { u"id"_s, u"v2"_s }, { u"productId"_s, u"p1"_s }, { u"priceOverride"_s, u"150"_s } });
    store.insert(u"stock_levels"_s, c1,
        { { u"id"_s, u"l1"_s }, { u"variantId"_s, u"v1"_s }, { u"warehouseId"_s, u"w1"_s }, { u"quantity"_s, 10 } });
    store.insert(u"stock_levels"_s, c1,
        { { u"id"_s, u"l2"_s }, { u"variantId"_s, u"v1"_s }, { u"warehouseId"_s, u"w2"_s }, { u"quantity"_s, 3 } });
    store.insert(u"stock_levels"_s, c1,
        { { u"id"_s, u"l3"_s }, { u"variantId"_s, u"v2"_s }, { u"warehouseId"_s, u"w1"_s }, { u"quantity"_s, 4 },
            { u"reorderPoint"_s, QJsonValue::Null } });
}

// A file of the shelves as an older stand-in left it: `older` takes back what that one did not have.
void shelvesOfAnOlderStandin(const QString &file, const std::function<void(SQLite::Database &)> &older)
{
    Store store(file);
    store.begin();
    seedShelves(store);
    store.commit();
    // The change is made after the commit, straight on the database. The store closes when this
    // function returns, so the caller's own `Store` opens the altered file afresh.
    older(store.db());
}
} // namespace

TEST(StandinStore, StockFiguresFollowEveryWriteOfTheirDocuments)
{
    testing_support::TempFolder folder;
    Store store(folder.file(u"s.sqlite"_s));
    store.begin();
    seedShelves(store);
    // Reads the whole document, lays the given fields over it and saves it back, so the fields not
    // named keep their values. The document must exist, since the result of `find` is dereferenced
    // unchecked.
    const auto changed = [&](const QString &collection, const QString &id, const QJsonObject &fields) {
        QJsonObject doc = *store.find(collection, u"c1"_s, id);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            doc.insert(it.key(), it.value());
        store.save(collection, doc);
    };
    // Levels at or below 5 (the product's threshold, none has a point of its own) are low.
    EXPECT_EQ(valueOf(store), figures(3, 17, 13 * 100 + 4 * 150, 17 * 60, 2));
    // The variant's stock is summed over its warehouses: 10 in w1 and 3 in w2.
    EXPECT_EQ(variantStock(store, u"c1"_s, u"v1"_s), 13);

    // A negative level is left out of the value but not out of the variant's stock. The value now
    // counts 3 + 4 = 7 over two levels, while v1 stands at -2 + 3 = 1. The level is also low, as
    // -2 is below 5, which makes three.
    changed(u"stock_levels"_s, u"l1"_s, { { u"quantity"_s, -2 } });
    EXPECT_EQ(valueOf(store), figures(2, 7, 3 * 100 + 4 * 150, 7 * 60, 3));
    EXPECT_EQ(variantStock(store, u"c1"_s, u"v1"_s), 1);

    // A change to the product must reach figures kept for its variants and levels. The new price
    // applies to the 3 of v1, while v2 keeps its override of 150. With the threshold at 0 only the
    // level at -2 is still low.
    changed(u"products"_s, u"p1"_s, { { u"basePrice"_s, 200 }, { u"reorderThreshold"_s, 0 } });
    EXPECT_EQ(valueOf(store), figures(2, 7, 3 * 200 + 4 * 150, 7 * 60, 1));

    // The level's own point wins over the product's threshold of 0. A quantity of 3 at a point of
    // 3 is low, because the comparison includes equality.
    changed(u"stock_levels"_s, u"l2"_s, { { u"reorderPoint"_s, 3 } });
    EXPECT_EQ(valueOf(store), figures(2, 7, 3 * 200 + 4 * 150, 7 * 60, 2));

    // The level l3 is not removed, yet its 4 pieces leave the figures, because a level counts only
    // while its variant is live. The two low levels left are l1 and l2, both of v1.
    store.remove(u"variants"_s, u"v2"_s);
    EXPECT_EQ(valueOf(store), figures(1, 3, 3 * 200, 3 * 60, 2));
    EXPECT_EQ(store.liveCount(u"variants"_s, u"c1"_s), 1);

    // A variant added to a product already on the shelves, with a level written before it.
    store.insert(u"stock_levels"_s, u"c1"_s,
        { { u"id"_s, u"l4"_s }, { u"variantId"_s, u"v3"_s }, { u"warehouseId"_s, u"w1"_s }, { u"quantity"_s, 6 } });
    // Until this insert, l4 points at a variant that does not exist. Adding the variant must bring
    // in the level already waiting for it: 3 + 6 = 9 pieces at 200. The low count stays at 2,
    // since 6 is above the threshold of 0.
    store.insert(u"variants"_s, u"c1"_s, { { u"id"_s, u"v3"_s }, { u"productId"_s, u"p1"_s } });
    EXPECT_EQ(valueOf(store), figures(2, 9, 9 * 200, 9 * 60, 2));

    // Variants and levels are still stored, but without a live product none of them counts, not
    // even as low.
    store.remove(u"products"_s, u"p1"_s);
    EXPECT_EQ(valueOf(store), figures(0, 0, 0, 0, 0));
    store.rollback();
}

TEST(StandinStore, ThePullsPrescriptionListFollowsTheProductsAndTheirDrugInformation)
{
    testing_support::TempFolder folder;
    Store store(folder.file(u"s.sqlite"_s));
    store.begin();
    const QString c1 = u"c1"_s;
    // Each document tests one way in or out: a flag of its own, the text "true" that does not
    // count, a flag found only in the `drug_info` document of the same id, and a product of
    // another company. The expected order is that of creation; by id, "by-info" would come first.
    store.insert(u"products"_s, c1, { { u"id"_s, u"own"_s }, { u"requiresPrescription"_s, true } });
    store.insert(u"products"_s, c1, { { u"id"_s, u"plain"_s }, { u"requiresPrescription"_s, u"true"_s } });
    store.insert(u"products"_s, c1, { { u"id"_s, u"by-info"_s } });
    store.insert(u"drug_info"_s, c1, { { u"id"_s, u"by-info"_s }, { u"requiresPrescription"_s, true } });
    store.insert(u"products"_s, u"c2"_s, { { u"id"_s, u"elsewhere"_s }, { u"requiresPrescription"_s, true } });
    EXPECT_EQ(prescriptionProductIds(store, c1), (QJsonArray { u"own"_s, u"by-info"_s }));

    // One product loses its own flag, the other is removed while its `drug_info` stays behind. The
    // empty list shows that drug information without a live product adds nothing.
    QJsonObject own = *store.find(u"products"_s, c1, u"own"_s);
    own.insert(u"requiresPrescription"_s, false);
    store.save(u"products"_s, own);
    store.remove(u"products"_s, u"by-info"_s);
    EXPECT_EQ(prescriptionProductIds(store, c1), QJsonArray {});
    store.rollback();
}

TEST(StandinStore, AFileMadeBeforeTheStockFiguresGetsThemWhenOpened)
{
    testing_support::TempFolder folder;
    const QString file = folder.file(u"s.sqlite"_s);
    // Documents only.
    shelvesOfAnOlderStandin(file, [](SQLite::Database &db) {
        // Takes the file back to documents alone, at `user_version` 0, the value a new SQLite
        // database has. The next open then has nothing but the documents to build the figures
        // from.
        db.exec("DROP TABLE product_facts; DROP TABLE variant_facts; DROP TABLE level_facts; "
                "DROP TABLE doc_counts; PRAGMA user_version = 0");
        // Dropping a table in SQLite takes along only the triggers defined on that table. These
        // are named after the facts tables but outlive them, so they are dropped one by one.
        for (const char *table : { "product_facts", "variant_facts", "level_facts" }) {
            for (const char *when : { "insert", "update", "delete" })
                db.exec(std::string("DROP TRIGGER ") + table + "_" + when);
        }
        db.exec("DROP TRIGGER doc_counts_insert; DROP TRIGGER doc_counts_update; DROP TRIGGER doc_counts_delete");
    });
    Store store(file);
    store.begin();
    // The same figures as a freshly seeded store, 17 pieces in three levels with two low, here
    // rebuilt from the documents on opening. The live counts below had their table dropped too.
    EXPECT_EQ(valueOf(store), figures(3, 17, 13 * 100 + 4 * 150, 17 * 60, 2));
    EXPECT_EQ(store.liveCount(u"stock_levels"_s, u"c1"_s), 3);
    EXPECT_EQ(store.liveCount(u"variants"_s, u"c1"_s), 2);
    store.rollback();
}

namespace {
// The ids of the company's levels that the query lists, in their order, and each as the list writes it
// beside the object presentLevel makes of it.
struct WrittenLevels {
    // Filled in step with `written`: entry i of both lists describes the same level, so a mismatch
    // can be reported by its id.
    QStringList ids;
    std::vector<std::pair<QByteArray, QByteArray>> written; // (written, presented)
};

// Runs the list's own statement and makes each level twice from the same row: once with
// `writeLevel`, straight from the statement, and once with `presentLevel`, from the parsed
// document. The `warehouses` map is shared by the rows, as what one row leaves in it is there for
// the next.
WrittenLevels writtenLevels(Store &store, const LevelQuery &query)
{
    WrittenLevels out;
    LevelRows rows = levelRows(store, u"c1"_s, query);
    std::map<QString, QByteArray> warehouses;
    while (rows.bodies->executeStep()) {
        // The body is copied into a `QByteArray` and parsed while the statement is still on this
        // row; SQLite's text pointer does not survive the next step.
        const QJsonObject level = QJsonDocument::fromJson(QByteArray(rows.bodies->getColumn(0).getText())).object();
        out.ids.append(level.value(u"id"_s).toString());
        QByteArray text;
        writeLevel(store, u"c1"_s, *rows.bodies, warehouses, text);
        out.written.emplace_back(
            text, QJsonDocument(presentLevel(store, u"c1"_s, level)).toJson(QJsonDocument::Compact));
    }
    return out;
}
} // namespace

TEST(StandinStore, TheWholeLevelsListWritesEachLevelAsItIsPresented)
{
    testing_support::TempFolder folder;
    Store store(folder.file(u"s.sqlite"_s));
    store.begin();
    seedShelves(store);
    const QString c1 = u"c1"_s;
    // The quotes in the name must come out escaped in the written text. The seeded l2 lies in w2,
    // which has no warehouse document, so a missing warehouse is covered as well.
    store.insert(u"warehouses"_s, c1, { { u"id"_s, u"w1"_s }, { u"name"_s, u"المستودع \"الرئيسي\""_s } });
    store.insert(u"products"_s, c1,
        { { u"id"_s, u"p2"_s }, { u"name"_s, u"زيت زيتون"_s }, { u"sku"_s, 42 }, { u"unitOfMeasure"_s, u"l"_s },
            { u"categoryId"_s, QJsonValue::Null } });
    // The variant holds values that are easy to write wrongly by hand: a nested object, a
    // fraction, and a tab in the barcode that JSON requires to be escaped. Its product has a
    // number as `sku` and a null category.
    store.insert(u"variants"_s, c1,
        { { u"id"_s, u"v4"_s }, { u"productId"_s, u"p2"_s }, { u"label"_s, u"أحمر / 1 ل"_s },
            { u"color"_s, QJsonObject { { u"id"_s, u"red"_s }, { u"name"_s, u"أحمر"_s } } }, { u"size"_s, 1.5 },
            { u"barcode"_s, u"6291\t01"_s } });
    // A level with fields of its own, two that the list sets itself among them.
    store.insert(u"stock_levels"_s, c1,
        { { u"id"_s, u"l4"_s }, { u"variantId"_s, u"v4"_s }, { u"warehouseId"_s, u"w1"_s }, { u"quantity"_s, 0.1 },
            { u"reorderPoint"_s, 2 }, { u"autoReorderEnabled"_s, false }, { u"variant"_s, u"old"_s },
            { u"warehouse"_s, 7 }, { u"zone"_s, u"A"_s } });
    // The warehouse id is a number here, not text, and both ways of making the level must treat it
    // alike.
    store.insert(u"stock_levels"_s, c1,
        { { u"id"_s, u"l5"_s }, { u"variantId"_s, u"v4"_s }, { u"warehouseId"_s, 3 }, { u"quantity"_s, 9 } });
    // Levels not stored as Qt writes them: keys out of order and blanks, a key with an escape, a warehouse
    // id with one, and each of the first two alone in a document otherwise compact.
    struct Stored {
        const char *id;
        const char *body;
    };
    const Stored stored[] = {
        { "l6", R"( { "warehouseId" : "w1", "variantId": "v2", "id": "l6", "quantity": 1 , "companyId": "c1" } )" },
        { "l7", R"({"companyId":"c1","id":"l7","quantity":1,"variantId":"v2","warehouseId":"w1","z\u0061":1})" },
        { "l8", R"({"companyId":"c1","id":"l8","quantity":1,"variantId":"v2","warehouseId":"w\u0031"})" },
        { "l9", R"({"warehouseId":"w1","variantId":"v2","id":"l9","quantity":1,"companyId":"c1"})" },
        { "l10", R"({"companyId":"c1","id":"l10","quantity":1 ,"variantId":"v2","warehouseId":"w1"})" },
    };
    // A stub is inserted first so that the store makes the row, then its body is replaced by raw
    // SQL, since going through the store would lose the odd spacing, key order and escapes. The
    // stubs have no quantity or variant, so the low list finding l6 to l10 shows that the facts
    // follow this update too.
    for (const Stored &level : stored) {
        store.insert(u"stock_levels"_s, c1, { { u"id"_s, QString::fromLatin1(level.id) } });
        SQLite::Statement update(store.db(), "UPDATE docs SET body = ? WHERE collection = 'stock_levels' AND id = ?");
        update.bind(1, level.body);
        update.bind(2, level.id);
        update.exec();
    }

    for (const bool lowOnly : { false, true }) {
        SCOPED_TRACE(lowOnly ? "low only" : "every level");
        LevelQuery query;
        query.lowOnly = lowOnly;
        // In the low list, l1 is missing because 10 is above 5, and l5 because neither it nor its
        // product sets a limit. l4 is in, with 0.1 against its own point of 2. The order is that
        // of creation, so l10 comes last and not after l1 as it would by text.
        const WrittenLevels levels = writtenLevels(store, query);
        // At or below the level's own point, else the product's threshold (5 for p1, none for p2).
        const QStringList expected = lowOnly
            ? QStringList { u"l2"_s, u"l3"_s, u"l4"_s, u"l6"_s, u"l7"_s, u"l8"_s, u"l9"_s, u"l10"_s }
            : QStringList { u"l1"_s, u"l2"_s, u"l3"_s, u"l4"_s, u"l5"_s, u"l6"_s, u"l7"_s, u"l8"_s, u"l9"_s, u"l10"_s };
        EXPECT_EQ(levels.ids, expected);
        for (size_t i = 0; i < levels.written.size(); ++i)
            EXPECT_EQ(levels.written[i].first, levels.written[i].second) << levels.ids.at(qsizetype(i)).toStdString();
    }
    store.rollback();
}

// The low-stock list reads the levels from their index of the low ones: every statement it runs, its
// page, its count, the whole list and the summary's count, finds them there, never walking the company's
// every level. The list's condition and the index's are written apart; this is what holds them together.
TEST(StandinStore, TheLowStockListReadsTheIndexOfTheLowLevels)
{
    testing_support::TempFolder folder;
    Store store(folder.file(u"s.sqlite"_s));
    store.begin();
    seedShelves(store);
    struct Case {
        const char *name;
        std::optional<int> limit;
        int offset;
        QString warehouseId;
    };
    const Case cases[] = {
        { "the home page's rows", 6, 0, {} },
        { "a later page", 50, 50, {} },
        { "the whole list", std::nullopt, 0, {} },
        { "one warehouse", 50, 0, u"w1"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LevelQuery low;
        low.lowOnly = true;
        low.limit = c.limit;
        low.offset = c.offset;
        low.warehouseId = c.warehouseId;
        // The plans are asked for, not the rows, so the few seeded levels are enough: what is
        // checked is the path SQLite chooses, not how long it takes.
        const LevelPlans plans = levelPlans(store, u"c1"_s, low);
        for (const auto &[statement, steps] : { std::pair { "page", plans.page }, std::pair { "count", plans.count },
                 std::pair { "whole", plans.whole }, std::pair { "low count", plans.lowCount } }) {
            // Picks the plan steps that name the alias `l`. The word boundaries matter: without
            // them the pattern would match any step with that letter in it, and `level_facts_low`
            // itself has no boundary around its letters. Renaming the alias in the queries means
            // changing this too.
            const QStringList levels = steps.filter(QRegularExpression(u"\\bl\\b"_s));
            // Exactly one step may read the levels, so a second pass over them fails even if the
            // first uses the index. It must stop the test, as the step is indexed next.
            ASSERT_EQ(levels.size(), 1) << statement << ": " << steps.join(u" | "_s).toStdString();
            EXPECT_TRUE(levels[0].contains(u"USING COVERING INDEX level_facts_low"_s)
                || levels[0].contains(u"USING INDEX level_facts_low"_s))
                << statement << ": " << levels[0].toStdString();
        }
    }
    store.rollback();
}

TEST(StandinStore, AFileMadeBeforeTheLowLevelsIndexGetsItWhenOpened)
{
    testing_support::TempFolder folder;
    const QString file = folder.file(u"s.sqlite"_s);
    // Only the index is taken away and the version set back by one; the facts tables keep their
    // rows. Opening must therefore add the index and raise the version to 4 with the figures
    // unchanged.
    shelvesOfAnOlderStandin(
        file, [](SQLite::Database &db) { db.exec("DROP INDEX IF EXISTS level_facts_low; PRAGMA user_version = 3"); });
    Store store(file);
    EXPECT_EQ(store.db().execAndGet("PRAGMA user_version").getInt(), 4);
    EXPECT_EQ(store.db().execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'level_facts_low'").getInt(), 1);
    store.begin();
    EXPECT_EQ(valueOf(store), figures(3, 17, 13 * 100 + 4 * 150, 17 * 60, 2));
    LevelQuery low;
    low.lowOnly = true;
    QStringList ids;
    for (const QJsonObject &level : listLevels(store, u"c1"_s, low).levels)
        ids.append(level.value(u"id"_s).toString());
    // With the threshold of 5, l2 at 3 and l3 at 4 are low, and l1 at 10 is not.
    EXPECT_EQ(ids, (QStringList { u"l2"_s, u"l3"_s }));
    store.rollback();
}

TEST(StandinRoutes, EveryGetReadsOnAReadingStoreUnlessItWrites)
{
    Api api;
    registerAllRoutes(api);
    struct Case {
        QByteArray method;
        QString path;
        bool readsOnly;
    };
    // clang-format off
    const Case cases[] = {
        {"GET", u"/me/catalog/products"_s, true},
        {"GET", u"/me/analytics/summary"_s, true},
        {"GET", u"/me/inventory/stock/levels"_s, true},
        {"GET", u"/me/company"_s, true},
        // These write: the pull keeps its server time, the next barcode moves a counter on.
        {"GET", u"/me/sync/pull"_s, false},
        {"GET", u"/me/catalog/products/barcode/next"_s, false},
        {"POST", u"/me/catalog/products"_s, false},
        {"PATCH", u"/me/catalog/products/p1"_s, false},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The routes are matched and never run, so the ids in the paths need not exist and no
        // store is needed. The test looks at the `readsOnly` flag alone; a GET that starts to
        // write belongs among the false cases.
        const auto m = api.match(c.method, c.path.split(u'/', Qt::SkipEmptyParts));
        ASSERT_TRUE(m) << c.path.toStdString();
        EXPECT_EQ(m->route->readsOnly, c.readsOnly) << c.method.constData() << ' ' << c.path.toStdString();
    }
}

TEST(StandinRoutes, AListIsWrittenAsQtWritesIt)
{
    // `Reply::json` must give the very bytes of Qt's compact output. The rows hold quotes to
    // escape, Arabic text, fractions, nested arrays and nulls, and the bare values after them show
    // that a list need not consist of objects.
    QJsonArray rows;
    for (int i = 0; i < 300; ++i)
        rows.append(QJsonObject { { u"id"_s, QString::number(i) }, { u"name"_s, u"صنف \"رقم\" %1"_s.arg(i) },
            { u"price"_s, 1000.5 + i }, { u"tags"_s, QJsonArray { u"أ"_s, i, true } },
            { u"note"_s, QJsonValue::Null } });
    rows.append(u"نص"_s);
    rows.append(12.25);
    rows.append(false);
    rows.append(QJsonValue::Null);
    rows.append(QJsonArray {});
    EXPECT_EQ(Reply::json(rows).body, QJsonDocument(rows).toJson(QJsonDocument::Compact));
    EXPECT_EQ(Reply::json(QJsonArray {}).body, "[]");
}

TEST(StandinControl, TheRequestLogCountsTheEntriesItDrops)
{
    ControlState control;
    Request request;
    request.method = "GET";
    request.rawPath = u"/api/me/company"_s;
    for (int i = 0; i < 20001; ++i)
        control.record(request);
    // Starts at -1 so that a call which leaves the out parameter alone cannot pass for one that
    // dropped nothing.
    qint64 dropped = -1;
    const QJsonArray kept = control.requests({}, {}, &dropped);
    // The test does not fix how many entries are kept, only that kept and dropped add up to what
    // was recorded. The last entry still carries number 20001, so the newest stays and the
    // numbering runs on past the dropped ones.
    EXPECT_EQ(kept.size() + dropped, 20001);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(kept.last()[u"seq"_s].toInteger(), 20001);

    // Clearing must also reset the dropped count; otherwise the single entry recorded next would
    // be reported beside drops from before.
    control.clearRequests();
    control.record(request);
    EXPECT_EQ(control.requests({}, {}, &dropped).size(), 1);
    EXPECT_EQ(dropped, 0);
}

namespace {
// The products list's search as the route answers it (from the catalog's facts), beside the same search
// made over every document's own fields, as the generic list makes it.
class ProductSearchTest : public ::testing::Test
{
protected:
    ProductSearchTest() { registerAllRoutes(api); }
    void SetUp() override { store.begin(); }
    void TearDown() override { store.rollback(); }

    // The limit of 1000 keeps paging from cutting either answer short, so a difference between the
    // two lists comes from the search. The needle is put in already decoded.
    static Request searching(const QString &needle)
    {
        Request request;
        request.query.append({ u"search"_s, needle });
        request.query.append({ u"limit"_s, u"1000"_s });
        return request;
    }
    // Calls the matched route's handler directly and reads the ids back from the JSON body. The
    // path has no parameters, hence the empty map given to the context.
    QStringList viaRoute(const QString &needle)
    {
        const Request request = searching(needle);
        const auto m = api.match("GET", { u"me"_s, u"catalog"_s, u"products"_s });
        Context ctx(request, *on, {}, Session { u"u1"_s, u"c1"_s, kOwner, {}, {} });
        QStringList ids;
        for (const QJsonValue &product : QJsonDocument::fromJson(m->route->handler(ctx).body).array())
            ids << product[u"id"_s].toString();
        return ids;
    }
    // The yardstick: the generic list searches the four product fields in the documents, and the
    // added SQL brings in products with a matching variant. That part still reads `variant_facts`,
    // but folds the SKU and barcode at query time. If the route's search gains a field, it has to
    // be added here too.
    QStringList viaDocuments(const QString &needle)
    {
        const Request request = searching(needle);
        Context ctx(request, *on, {}, Session { u"u1"_s, u"c1"_s, kOwner, {}, {} });
        CollectionSpec spec;
        spec.collection = u"products"_s;
        spec.search = { u"name"_s, u"nameEn"_s, u"sku"_s, u"barcode"_s };
        spec.searchMoreSql
            = u"d.id IN (SELECT product_id FROM variant_facts WHERE company_id = :company "
              "AND (instr(search_fold(sku), :needle) > 0 OR instr(search_fold(barcode), :needle) > 0))"_s;
        Reply reply;
        QStringList ids;
        for (const QJsonValue &product : listDocuments(ctx, spec, reply))
            ids << product[u"id"_s].toString();
        return ids;
    }
    // The lists are compared with their order. Some needles hit in more than one way: once seeded,
    // "345" is inside p1's numeric SKU 12345 and inside the barcode of a variant of p3, and the
    // Arabic digits ٦٢٩ must find barcodes written in Latin ones.
    void expectSameSearches(const char *when)
    {
        SCOPED_TRACE(when);
        for (const QString &needle : { u"احمد"_s, u"أَحْمَد"_s, u"AHMAD"_s, u"olive"_s, u"12345"_s, u"345"_s, u"629100"_s,
                 u"V-RED"_s, u"٦٢٩"_s, u"مصطفي"_s, u"x"_s }) {
            EXPECT_EQ(viaRoute(needle), viaDocuments(needle)) << needle.toStdString();
        }
    }
    void seed() { seed(store); }
    // Static and given its store, so that a test can also fill a file other than the fixture's. p3
    // has no SKU or barcode of its own and can be found by one only through its variants.
    static void seed(Store &into)
    {
        const QString c1 = u"c1"_s;
        into.insert(u"products"_s, c1,
            { { u"id"_s, u"p1"_s }, { u"name"_s, u"أحمد للزيوت"_s }, { u"nameEn"_s, u"Ahmad Olive Oil"_s },
                { u"sku"_s, 12345 }, { u"barcode"_s, u"6291000000011"_s } });
        into.insert(u"products"_s, c1, { { u"id"_s, u"p2"_s }, { u"name"_s, u"مُصطفى"_s }, { u"sku"_s, u"X-9"_s } });
        into.insert(u"products"_s, c1, { { u"id"_s, u"p3"_s }, { u"name"_s, u"صابون"_s } });
        into.insert(u"variants"_s, c1,
            { { u"id"_s, u"v1"_s }, { u"productId"_s, u"p3"_s }, { u"sku"_s, u"v-red"_s },
                { u"barcode"_s, u"6291000000345"_s } });
        into.insert(u"variants"_s, c1, { { u"id"_s, u"v2"_s }, { u"productId"_s, u"p3"_s }, { u"barcode"_s, 629 } });
        // Another shop's product is never found.
        into.insert(u"products"_s, u"c2"_s, { { u"id"_s, u"q1"_s }, { u"name"_s, u"أحمد"_s } });
    }

    Api api;
    testing_support::TempFolder folder;
    Store store { folder.file(u"s.sqlite"_s) };
    // Tests may point this at a store of their own, but must set it back before that store is
    // destroyed.
    Store *on = &store; // the store the searches read
};
} // namespace

TEST_F(ProductSearchTest, TheFactsFindWhatTheDocumentsHoldThroughEveryWrite)
{
    seed();
    expectSameSearches("as written");
    // Agreement alone would also hold if both searches found nothing, so a few answers are spelled
    // out as well.
    EXPECT_EQ(viaRoute(u"احمد"_s), QStringList { u"p1"_s });
    EXPECT_EQ(viaRoute(u"V-RED"_s), QStringList { u"p3"_s });

    const auto changed = [&](const QString &collection, const QString &id, const QJsonObject &fields) {
        QJsonObject doc = *store.find(collection, u"c1"_s, id);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            doc.insert(it.key(), it.value());
        store.save(collection, doc);
    };
    changed(u"products"_s, u"p1"_s, { { u"name"_s, u"زيت"_s }, { u"sku"_s, QJsonValue::Null } });
    // Moving a variant touches two products: p3 must stop being found by its SKU and p2 must
    // start, though neither product document is written.
    changed(u"variants"_s, u"v1"_s, { { u"productId"_s, u"p2"_s } });
    expectSameSearches("after a rename and a variant moved");
    EXPECT_EQ(viaRoute(u"V-RED"_s), QStringList { u"p2"_s });

    // With p1 gone, its "Ahmad Olive Oil" must no longer answer "olive"; the one hit left is p2,
    // through the new variant's SKU olive-2.
    store.remove(u"variants"_s, u"v1"_s);
    store.remove(u"products"_s, u"p1"_s);
    store.insert(
        u"variants"_s, u"c1"_s, { { u"id"_s, u"v3"_s }, { u"productId"_s, u"p2"_s }, { u"sku"_s, u"olive-2"_s } });
    expectSameSearches("after removals");
    EXPECT_EQ(viaRoute(u"olive"_s), QStringList { u"p2"_s });
}

// The facts as older stand-ins kept them, their triggers gone with them: before the products' search text,
// and with it among the products' other facts.
TEST_F(ProductSearchTest, AFileOfAnOlderStandinGetsTheSearchWhenOpened)
{
    // Each script replaces facts tables with ones of an earlier shape and sets the matching
    // version. The recreated tables are empty, so a search that works after opening must have been
    // refilled from the documents. The first replaces the products' and variants' facts, the
    // second the products' alone.
    const std::pair<const char *, const char *> olders[] = {
        { "before the search text",
            "DROP TABLE IF EXISTS product_search; DROP TABLE product_facts; DROP TABLE variant_facts; "
            "DROP TRIGGER product_facts_insert; DROP TRIGGER product_facts_update; DROP TRIGGER product_facts_delete; "
            "DROP TRIGGER variant_facts_insert; DROP TRIGGER variant_facts_update; DROP TRIGGER variant_facts_delete; "
            "CREATE TABLE product_facts(company_id TEXT NOT NULL, id TEXT NOT NULL, category_id TEXT, sku TEXT, "
            "barcode TEXT, active INTEGER NOT NULL, prescription INTEGER NOT NULL, reorder_threshold REAL, "
            "base_price REAL, cost_price REAL, pinned_sell REAL, pinned_cost REAL, usd INTEGER NOT NULL, "
            "pinned INTEGER NOT NULL, PRIMARY KEY (company_id, id)) WITHOUT ROWID; "
            "CREATE TABLE variant_facts(company_id TEXT NOT NULL, id TEXT NOT NULL, product_id TEXT, sku TEXT, "
            "barcode TEXT, price_override REAL, created_at INTEGER NOT NULL, row INTEGER NOT NULL, "
            "stock_items INTEGER NOT NULL DEFAULT 0, stock_quantity REAL NOT NULL DEFAULT 0, product_live INTEGER, "
            "reorder_threshold REAL, base_price REAL, cost_price REAL, pinned_sell REAL, pinned_cost REAL, "
            "usd INTEGER, pinned INTEGER, PRIMARY KEY (company_id, id)) WITHOUT ROWID; PRAGMA user_version = 1" },
        { "with the search text among the products' facts",
            "DROP TABLE IF EXISTS product_search; DROP TABLE product_facts; "
            "CREATE TABLE product_facts(company_id TEXT NOT NULL, created_at INTEGER NOT NULL, row INTEGER NOT NULL, "
            "id TEXT NOT NULL, category_id TEXT, sku TEXT, barcode TEXT, active INTEGER NOT NULL, "
            "prescription INTEGER NOT NULL, reorder_threshold REAL, base_price REAL, cost_price REAL, "
            "pinned_sell REAL, pinned_cost REAL, usd INTEGER NOT NULL, pinned INTEGER NOT NULL, "
            "search_text TEXT NOT NULL, variant_text TEXT, PRIMARY KEY (company_id, created_at, row)) WITHOUT ROWID; "
            "PRAGMA user_version = 2" },
    };
    int files = 0;
    for (const auto &[name, shape] : olders) {
        SCOPED_TRACE(name);
        // Each shape gets a file of its own, so the second starts from a newly seeded store and
        // not from what the first left.
        const QString file = folder.file(u"older-%1.sqlite"_s.arg(++files));
        {
            // The inner scope closes this store before the file is opened again, so the second
            // `Store` meets the old shape as it would at a start.
            Store older(file);
            older.begin();
            seed(older);
            older.commit();
            older.db().exec(shape);
        }
        Store opened(file);
        // Both searches now read the reopened file, while the fixture's own store stays open on
        // another one.
        on = &opened;
        opened.begin();
        expectSameSearches("once opened again");
        EXPECT_EQ(viaRoute(u"V-RED"_s), QStringList { u"p3"_s });
        EXPECT_EQ(opened.db().execAndGet("PRAGMA user_version").getInt(), 4);
        opened.rollback();
        // `opened` is destroyed at the end of this turn of the loop, so the pointer goes back to
        // the fixture's store first and is not left dangling.
        on = &store;
    }
}
