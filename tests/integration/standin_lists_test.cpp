// The stand-in's lists over a generated catalog: a whole list is sent as it is read, in the very bytes
// its pages add up to, from one moment of the data, and stops being made when its client goes; the
// products' search and category read the catalog's facts, and the category chips' counts agree with
// the list. The catalog holds VELMAR_BENCH_PRODUCTS products (the benchmarks' size setting) when that is
// set, else a few hundred, so a whole list spans several pieces while the test stays quick.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
int catalogProducts()
{
    const char *text = std::getenv("VELMAR_BENCH_PRODUCTS");
    const int products = text ? std::atoi(text) : 0;
    return products > 0 ? products : 700;
}

QSet<QString> idsOf(const QJsonArray &list)
{
    QSet<QString> ids;
    for (const QJsonValue &v : list)
        ids.insert(v[u"id"_s].toString());
    return ids;
}

qint64 totalOf(const StandinProcess::Reply &reply)
{
    return reply.headers.value("x-total-count", "-1").toLongLong();
}
} // namespace

class ListsTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        products = catalogProducts();
        const auto bulk = standin.call("POST", u"/_control/catalog/bulk"_s,
            QJsonObject { { u"companyId"_s, s(seed::kGrocery) }, { u"products"_s, products },
                { u"variants"_s, products + products / 2 }, { u"stockLevels"_s, products * 3 } });
        ASSERT_EQ(bulk.status, 200) << bulk.body.toStdString();
        owner = standin.accessToken(s(seed::kOwnerPhone));
    }

    StandinProcess::Reply get(const QString &path) const
    {
        return standin.call("GET", path, std::nullopt, owner, { { "Accept-Encoding", "identity" } });
    }
    qint64 streamsField(const char *name) const
    {
        return qint64(standin.streams().value(QString::fromLatin1(name)).toDouble());
    }

    int products = 0;
    QString owner;
};

// A whole list, made a piece at a time, is byte for byte the list read as one page, with the same count.
TEST_F(ListsTest, AWholeListIsTheSameAsOneLongPage)
{
    // A product gone takes its stock rows out of the lists; a count made afresh adds one.
    ASSERT_EQ(standin.call("DELETE", u"/me/catalog/products/bulk-p3"_s, std::nullopt, owner).status, 200);
    ASSERT_EQ(standin
                  .call("POST", u"/me/inventory/stock/adjust"_s,
                      QJsonObject { { u"variantId"_s, s(seed::kRiceVariant) },
                          { u"warehouseId"_s, s(seed::kGroceryBranchWarehouse) }, { u"quantity"_s, 4 } },
                      owner)
                  .status,
        201);
    const QString lists[] = {
        u"/me/catalog/products"_s,
        u"/me/catalog/products?search=%D8%B1%D9%82%D9%85%201"_s, // "رقم 1"
        u"/me/catalog/products?categoryId=cat-grocery-staples"_s,
        u"/me/catalog/products?isActive=true"_s,
        u"/me/inventory/stock/levels"_s,
        u"/me/inventory/stock/levels?warehouseId="_s + s(seed::kGroceryMainWarehouse),
        u"/me/inventory/stock/movements"_s,
        u"/me/inventory/batches"_s,
        u"/me/inventory/batches/expiring?days=3650"_s,
        u"/me/procurement/purchase-orders"_s,
        u"/me/customers"_s,
        u"/me/staff/users"_s,
    };
    for (const QString &path : lists) {
        SCOPED_TRACE(path.toStdString());
        const auto whole = get(path);
        ASSERT_EQ(whole.status, 200) << whole.body.left(300).toStdString();
        const auto page = get(path + (path.contains(u'?') ? u"&"_s : u"?"_s) + u"limit=100000"_s);
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(whole.body, page.body);
        EXPECT_EQ(totalOf(whole), totalOf(page));
        EXPECT_EQ(totalOf(whole), whole.array().size());
    }
    // The large ones went out in pieces, the small ones whole, as before.
    EXPECT_EQ(get(u"/me/catalog/products"_s).headers.value("transfer-encoding"), "chunked");
    EXPECT_EQ(get(u"/me/inventory/stock/levels"_s).headers.value("transfer-encoding"), "chunked");
    EXPECT_EQ(get(u"/me/inventory/warehouses"_s).headers.value("transfer-encoding"), "");
    // From an offset on, without a limit.
    const auto rest = get(u"/me/catalog/products?offset=5"_s);
    const QJsonArray all = get(u"/me/catalog/products"_s).array();
    ASSERT_EQ(rest.array().size(), all.size() - 5);
    EXPECT_EQ(rest.array().first(), all.at(5));
    EXPECT_EQ(totalOf(rest), all.size());
    EXPECT_EQ(streamsField("open"), 0);
}

// The search reads name, English name, SKU and barcode of each product and the codes of its variants,
// folded (case, the forms of alef and yaa); filters and paging go with it.
TEST_F(ListsTest, TheProductsSearchFindsWhatTheFieldsHold)
{
    const int variants = products + products / 2;
    // Which generated products a search should find, from the fields the generator wrote.
    const auto expected
        = [&](const std::function<bool(int product)> &own, const std::function<bool(int variant)> &variant) {
              QSet<QString> ids;
              for (int i = 0; i < products; ++i) {
                  if (own(i))
                      ids.insert(u"bulk-p%1"_s.arg(i));
              }
              for (int v = 0; v < variants; ++v) {
                  if (variant(v))
                      ids.insert(u"bulk-p%1"_s.arg(v % products));
              }
              return ids;
          };
    const auto none = [](int) { return false; };
    const auto hasText = [](const QString &text, const QString &part) { return text.contains(part); };
    const int some = products / 3;
    const QString barcode = u"20%1"_s.arg(some, 10, 10, QLatin1Char('0'));
    const QString variantBarcode = u"21%1"_s.arg(variants - 1, 10, 10, QLatin1Char('0'));
    struct Case {
        QString search;
        QSet<QString> ids;
    };
    const Case cases[] = {
        // The name with a different yaa and alef than the search's.
        { u"صنف تجريبى رقم 1"_s,
            expected([&](int i) { return hasText(u"صنف تجريبي رقم %1"_s.arg(i), u"صنف تجريبي رقم 1"_s); }, none) },
        { u"SAMPLE ITEM 2"_s,
            expected([&](int i) { return hasText(u"sample item %1"_s.arg(i), u"sample item 2"_s); }, none) },
        { u"sku-7"_s,
            expected([&](int i) { return hasText(u"sku-%1"_s.arg(i), u"sku-7"_s); },
                [&](int v) { return hasText(u"vsku-%1"_s.arg(v), u"sku-7"_s); }) },
        { barcode, { u"bulk-p%1"_s.arg(some) } },
        { variantBarcode, { u"bulk-p%1"_s.arg((variants - 1) % products) } },
        { u"لا شيء يطابق هذا"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        const QString query
            = u"/me/catalog/products?search="_s + QString::fromLatin1(QUrl::toPercentEncoding(c.search));
        const auto whole = get(query);
        ASSERT_EQ(whole.status, 200);
        EXPECT_EQ(idsOf(whole.array()), c.ids);
        const auto page = get(query + u"&limit=3&offset=1"_s);
        EXPECT_EQ(totalOf(page), c.ids.size());
        EXPECT_EQ(page.array().size(), std::clamp<qsizetype>(c.ids.size() - 1, 0, 3));
        if (!page.array().isEmpty()) {
            EXPECT_EQ(page.array().first(), whole.array().at(1));
        }
    }

    // A product switched off is found only by a search that asks for switched-off ones too.
    const QString off = u"bulk-p%1"_s.arg(some);
    ASSERT_EQ(
        standin.call("PATCH", u"/me/catalog/products/"_s + off, QJsonObject { { u"isActive"_s, false } }, owner).status,
        200);
    EXPECT_EQ(idsOf(get(u"/me/catalog/products?isActive=false&search="_s + barcode).array()), QSet<QString> { off });
    EXPECT_TRUE(get(u"/me/catalog/products?isActive=true&search="_s + barcode).array().isEmpty());
    // A renamed product is found by its new name only; its variants' codes still find it.
    ASSERT_EQ(standin
                  .call("PATCH", u"/me/catalog/products/"_s + off,
                      QJsonObject { { u"name"_s, u"زيت زيتون بكر"_s }, { u"nameEn"_s, u"Virgin olive oil"_s } }, owner)
                  .status,
        200);
    EXPECT_EQ(idsOf(get(u"/me/catalog/products?search=OLIVE"_s).array()), QSet<QString> { off });
    EXPECT_FALSE(
        idsOf(get(u"/me/catalog/products?search=sample%20item%20"_s + QString::number(some)).array()).contains(off));
    EXPECT_EQ(idsOf(get(u"/me/catalog/products?search=vsku-"_s + QString::number(some) + u"&limit=100000"_s).array())
                  .contains(off),
        true);
}

// A page found by a search is its window of the whole search, wherever the window falls, and counts
// the whole search; so does one whose filters read the documents too.
TEST_F(ListsTest, ASearchPageIsItsWindowOfTheWholeSearch)
{
    for (const QString &query :
        { u"search=sku-1"_s, u"search=sku-1&isActive=true"_s, u"search=sku-1&categoryId=cat-grocery-staples"_s }) {
        SCOPED_TRACE(query.toStdString());
        const QJsonArray whole = get(u"/me/catalog/products?"_s + query).array();
        const qint64 n = whole.size();
        ASSERT_GT(n, 10);
        const std::pair<qint64, qint64> windows[]
            = { { 0, 0 }, { 0, 5 }, { 3, 5 }, { n - 2, 5 }, { n, 5 }, { n + 10, 5 }, { 5, n + 100 } };
        for (const auto &[offset, limit] : windows) {
            SCOPED_TRACE(u"offset %1, limit %2"_s.arg(offset).arg(limit).toStdString());
            const auto page = get(u"/me/catalog/products?%1&offset=%2&limit=%3"_s.arg(query).arg(offset).arg(limit));
            ASSERT_EQ(page.status, 200);
            EXPECT_EQ(totalOf(page), n);
            QJsonArray expected;
            for (qint64 i = offset; i < std::min(n, offset + limit); ++i)
                expected.append(whole.at(i));
            EXPECT_EQ(page.array(), expected);
        }
    }
}

// The chips' figures are the list's own: every product the search lists, by category.
TEST_F(ListsTest, TheCategoryCountsAgreeWithTheList)
{
    for (const QString &search : { QString(), u"رقم 2"_s, u"SKU-1"_s, u"no such product"_s }) {
        SCOPED_TRACE(search.toStdString());
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(search));
        const auto counts = get(u"/me/catalog/products/counts?search="_s + encoded);
        ASSERT_EQ(counts.status, 200) << counts.body.toStdString();
        const QJsonObject figures = counts.object();
        const QJsonArray listed = get(u"/me/catalog/products?search="_s + encoded).array();
        EXPECT_EQ(figures.value(u"total"_s).toInteger(), listed.size());
        QMap<QString, qint64> byCategory;
        qint64 without = 0;
        for (const QJsonValue &product : listed) {
            const QString category = product[u"categoryId"_s].toString();
            if (category.isEmpty())
                ++without;
            else
                ++byCategory[category];
        }
        EXPECT_EQ(figures.value(u"withoutCategory"_s).toInteger(), without);
        const QJsonObject counted = figures.value(u"byCategory"_s).toObject();
        EXPECT_EQ(counted.size(), byCategory.size());
        for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
            EXPECT_EQ(counted.value(it.key()).toInteger(), it.value()) << it.key().toStdString();
            // The list filtered by the chip's category says the same.
            EXPECT_EQ(totalOf(get(u"/me/catalog/products?limit=1&search="_s + encoded + u"&categoryId="_s + it.key())),
                it.value());
        }
    }
    EXPECT_EQ(standin.call("GET", u"/me/catalog/products/counts"_s).status, 401);
}

// A client that leaves a whole list midway ends it: the stand-in reads no more of the list than the
// piece it was sending when the client left, and one more. What is counted is the rows the list's
// statement has stepped through, so a stream that read its whole list at once would show.
TEST_F(ListsTest, AWholeListLeftByItsClientStopsBeingMade)
{
    // A piece holds at most this many rows.
    constexpr qint64 kPieceRows = 200;
    for (const char *path : { "/me/catalog/products", "/me/inventory/stock/levels" }) {
        SCOPED_TRACE(path);
        // The list's size, and the bytes of its first piece at most: its first rows as one page.
        const auto firstRows = get(QString::fromLatin1(path) + u"?limit=%1"_s.arg(kPieceRows));
        ASSERT_EQ(firstRows.status, 200);
        const qint64 rows = totalOf(firstRows);
        ASSERT_GT(rows, 3 * kPieceRows) << "the list must span more pieces than the client can see made";
        const qint64 cut = streamsField("cut");
        const qint64 complete = streamsField("complete");
        const qint64 readBefore = streamsField("rows");
        // A slow link, so the list cannot have gone whole into the connection's buffers first.
        constexpr int kLinkBytes = 16 * 1024;
        standin.injectFault({ .method = "GET",
            .path = u"/api"_s + QString::fromLatin1(path),
            .pieceBytes = kLinkBytes,
            .pieceDelayMs = 20 });
        QTcpSocket socket;
        socket.connectToHost(u"127.0.0.1"_s, standin.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(QByteArray("GET /api") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
            + owner.toLatin1() + "\r\nAccept-Encoding: identity\r\n\r\n");
        // Past the first piece, which goes before the stream is asked for its second: more body bytes
        // than it holds, and than the chunks' framing adds to it.
        const qint64 pastFirstPiece = firstRows.body.size() + kLinkBytes;
        QByteArray received;
        ASSERT_TRUE(testing_support::spinUntil([&] {
            socket.waitForReadyRead(20);
            received += socket.readAll();
            const qsizetype head = received.indexOf("\r\n\r\n");
            return head >= 0 && received.size() - head - 4 > pastFirstPiece;
        }));
        socket.abort();
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200")) << received.left(200).toStdString();
        EXPECT_TRUE(testing_support::spinUntil(
            [&] { return streamsField("open") == 0 && streamsField("cut") == cut + 1; }, 10000))
            << QJsonDocument(standin.streams()).toJson().toStdString();
        EXPECT_EQ(streamsField("complete"), complete);
        // The stream counts as ended only once its reply is released, after which nothing asks it for
        // another piece: what it has read is final. The second piece was on its way when the client
        // left; at most one more was read after.
        const qint64 read = streamsField("rows") - readBefore;
        EXPECT_GT(read, kPieceRows) << "the client left before the second piece was read";
        EXPECT_LE(read, 3 * kPieceRows) << "the list went on being read once its client had gone";
        EXPECT_LT(read, rows) << "the whole list was read";
        standin.clearFaults();
    }
    // The stores those lists read on are free again: reads and writes go on.
    const QString last = u"bulk-p%1"_s.arg(products - 1);
    EXPECT_EQ(standin.call("PATCH", u"/me/catalog/products/"_s + last, QJsonObject { { u"basePrice"_s, 4321 } }, owner)
                  .status,
        200);
    EXPECT_EQ(get(u"/me/catalog/products/"_s + last).object().value(u"basePrice"_s).toDouble(), 4321);
}

// The faults that spoil a reply's body spoil a whole list's too, made in full first; the stores it read on
// are free again afterwards.
TEST_F(ListsTest, AWholeListCarriesTheFaultsOfItsRoute)
{
    const QByteArray whole = get(u"/me/catalog/products"_s).body;
    for (const char *path : { "/api/me/catalog/products", "/api/me/inventory/stock/levels" }) {
        SCOPED_TRACE(path);
        standin.injectFault({ .method = "GET", .path = QString::fromLatin1(path), .malformed = true });
        const auto malformed = get(QString::fromLatin1(path));
        EXPECT_EQ(malformed.status, 200);
        EXPECT_TRUE(malformed.body.endsWith("<!--"));
        EXPECT_TRUE(QJsonDocument::fromJson(malformed.body).isNull());

        standin.injectFault({ .method = "GET", .path = QString::fromLatin1(path), .wrongShape = true });
        const auto swapped = get(QString::fromLatin1(path));
        EXPECT_EQ(swapped.status, 200);
        const QJsonArray items = swapped.object().value(u"items"_s).toArray();
        EXPECT_EQ(items.size(), totalOf(swapped));
        EXPECT_GT(items.size(), 200);
    }
    EXPECT_EQ(get(u"/me/catalog/products"_s).body, whole);
    EXPECT_EQ(streamsField("open"), 0);
}

// A whole list shows the data as they were when it was asked for, whatever is written while it goes,
// and the writes do not wait for it.
TEST_F(ListsTest, AWholeListShowsOneMomentOfTheData)
{
    standin.injectFault(
        { .method = "GET", .path = u"/api/me/catalog/products"_s, .pieceBytes = 64 * 1024, .pieceDelayMs = 20 });
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(standin.baseUrl() + u"/me/catalog/products"_s));
    request.setRawHeader("Authorization", "Bearer " + owner.toUtf8());
    std::unique_ptr<QNetworkReply> slow(network.get(request));
    ASSERT_TRUE(testing_support::spinUntil([&] { return slow->bytesAvailable() > 0; }));

    const QString last = u"bulk-p%1"_s.arg(products - 1);
    ASSERT_EQ(
        standin.call("PATCH", u"/me/catalog/products/"_s + last, QJsonObject { { u"basePrice"_s, 777 } }, owner).status,
        200);
    const auto added = standin.call("POST", u"/me/catalog/products"_s,
        QJsonObject { { u"name"_s, u"منتج جديد"_s }, { u"basePrice"_s, 100 } }, owner);
    ASSERT_EQ(added.status, 201) << added.body.toStdString();
    EXPECT_FALSE(slow->isFinished()) << "the writes waited for the whole list";

    ASSERT_TRUE(testing_support::spinUntil([&] { return slow->isFinished(); }, 60000));
    ASSERT_EQ(slow->error(), QNetworkReply::NoError);
    const QJsonArray listed = QJsonDocument::fromJson(slow->readAll()).array();
    EXPECT_EQ(slow->rawHeader("X-Total-Count").toLongLong(), listed.size());
    const QSet<QString> ids = idsOf(listed);
    EXPECT_TRUE(ids.contains(last));
    EXPECT_FALSE(ids.contains(added.object().value(u"id"_s).toString()));
    for (const QJsonValue &product : listed) {
        if (product[u"id"_s].toString() == last) {
            EXPECT_NE(product[u"basePrice"_s].toDouble(), 777);
        }
    }
    EXPECT_EQ(get(u"/me/catalog/products"_s).array().size(), listed.size() + 1);
}
