// The products list's reads, a page at a time: the server's pages and counts, a server that does not
// page or count, and the cache's pages and counts when the server cannot be reached; and the page
// cursor every paged list holds.
#include "data/api_exception.h"
#include "data/offline_repository.h"
#include "services/name_index.h"
#include "services/page_cursor.h"
#include "services/products_list.h"
#include "sync_test_support.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <functional>

using namespace synctest;
using products_list::loadMore;
using products_list::loadPage;
using products_list::NextPage;
using products_list::Page;
using namespace Qt::StringLiterals;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QStringList idsOf(const ProductList &products)
{
    QStringList ids;
    for (qsizetype i = 0; i < products.size(); ++i)
        ids.append(products.idAt(i));
    return ids;
}

QUrlQuery queryOf(const ScriptedServer::Request &request)
{
    const QByteArray target = request.target;
    const qsizetype mark = target.indexOf('?');
    return QUrlQuery(mark < 0 ? QString() : QString::fromUtf8(target.mid(mark + 1)));
}

QByteArray productsJson(const QStringList &ids, const QString &categoryId = {})
{
    QJsonArray list;
    for (const QString &id : ids)
        list.append(QJsonObject { { QStringLiteral("id"), id },
            { QStringLiteral("categoryId"), categoryId.isEmpty() ? QJsonValue(QJsonValue::Null) : categoryId } });
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QStringList idsOf(const QList<QJsonObject> &items)
{
    QStringList ids;
    for (const QJsonObject &item : items)
        ids.append(item.value(QStringLiteral("id")).toString());
    return ids;
}

QList<QJsonObject> rows(const QStringList &ids)
{
    QList<QJsonObject> out;
    for (const QString &id : ids)
        out.append(QJsonObject { { QStringLiteral("id"), id } });
    return out;
}

// A server of `ids` that pages as asked, and says its count when `counts`.
ListPage pageOf(const QStringList &ids, int limit, qint64 offset, bool counts)
{
    ListPage page;
    page.items = rows(ids.mid(offset, limit));
    if (counts)
        page.total = ids.size();
    return page;
}

// The list's pages read in turn, as a list reads them as it scrolls: where each read started and the
// rows it brought that the list shows.
TEST(PageCursorTest, ReadsEachPageOnceUntilTheListEnds)
{
    const QStringList five { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s };
    struct Case {
        const char *name;
        // The page the server answers to the `read`th read (from 0), or none when that read fails.
        std::function<std::optional<ListPage>(int limit, qint64 offset, int read)> server;
        QList<qint64> offsets;
        QList<QStringList> shown;
        std::optional<qint64> total;
    };
    const QList<Case> cases {
        { "pages in turn, the last one short",
            [&](int limit, qint64 offset, int) { return pageOf(five, limit, offset, false); }, { 0, 2, 4 },
            { { u"a"_s, u"b"_s }, { u"c"_s, u"d"_s }, { u"e"_s } }, std::nullopt },
        { "the server's count ends a list whose last page is full",
            [&](int limit, qint64 offset, int) { return pageOf(five.mid(0, 4), limit, offset, true); }, { 0, 2 },
            { { u"a"_s, u"b"_s }, { u"c"_s, u"d"_s } }, 4 },
        { "an empty list", [&](int limit, qint64 offset, int) { return pageOf({}, limit, offset, true); }, { 0 },
            { {} }, 0 },
        { "a server that ignores the offset: its first page again brings nothing new",
            [&](int limit, qint64, int) { return pageOf(five, limit, 0, false); }, { 0, 2 }, { { u"a"_s, u"b"_s }, {} },
            std::nullopt },
        { "a server that ignores the limit sends its whole list at once",
            [&](int, qint64, int) {
                ListPage page = pageOf(five, 100, 0, false);
                page.whole = true;
                return page;
            },
            { 0 }, { five }, std::nullopt },
        { "a failed page is asked for again",
            [&](int limit, qint64 offset, int read) -> std::optional<ListPage> {
                if (read == 1)
                    return std::nullopt;
                return pageOf(five, limit, offset, true);
            },
            { 0, 2, 2, 4 }, { { u"a"_s, u"b"_s }, {}, { u"c"_s, u"d"_s }, { u"e"_s } }, 5 },
        { "a row added at the top pushes a row shown into the next page, where it is left out",
            [&](int limit, qint64 offset, int read) {
                return pageOf(read == 0 ? five : QStringList { u"new"_s } + five, limit, offset, false);
            },
            { 0, 2, 4, 6 }, { { u"a"_s, u"b"_s }, { u"c"_s }, { u"d"_s, u"e"_s }, {} }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageCursor cursor(2);
        QList<qint64> offsets;
        QList<QStringList> shown;
        for (int read = 0; read < 10; ++read) {
            const std::optional<PageCursor::Read> next = cursor.beginNext();
            if (!next)
                break;
            const std::optional<qint64> offset = next->offset;
            // One read at a time.
            EXPECT_TRUE(cursor.reading());
            EXPECT_FALSE(cursor.beginNext());
            offsets << *offset;
            const std::optional<ListPage> page = c.server(cursor.pageSize(), *offset, read);
            if (!page) {
                cursor.failed(*next);
                EXPECT_TRUE(cursor.hasMore());
                shown << QStringList();
                continue;
            }
            shown << idsOf(cursor.take(*page));
            EXPECT_FALSE(cursor.reading());
        }
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(cursor.hasMore());
        EXPECT_EQ(cursor.total(), c.total);
    }
}

// Rows told apart by their ids, whatever their type; rows without one are all shown.
TEST(PageCursorTest, RowsAreToldApartByTheirIds)
{
    PageCursor cursor(3);
    ListPage first;
    first.items = { QJsonObject { { QStringLiteral("id"), 12 } }, QJsonObject {}, QJsonObject { { u"id"_s, u"x"_s } } };
    EXPECT_EQ(cursor.take(first).size(), 3);
    ListPage next;
    next.items = { QJsonObject { { QStringLiteral("id"), u"12"_s } }, QJsonObject {}, QJsonObject { { u"id"_s, 13 } } };
    const QList<QJsonObject> shown = cursor.take(next);
    EXPECT_EQ(shown, (QList<QJsonObject> { QJsonObject {}, QJsonObject { { u"id"_s, 13 } } }));
    EXPECT_EQ(cursor.offset(), 6);
    EXPECT_TRUE(cursor.hasMore());
}

// A list on screen over a server whose rows moved: the list as the person scrolls it, its reads and
// what it shows, with the place of the screen kept as the list keeps it.
class ScrolledList
{
public:
    ScrolledList(QStringList server, int pageSize, int screen)
        : m_server(std::move(server)), m_cursor(pageSize), m_screen(screen)
    {
        const std::optional<PageCursor::Read> first = m_cursor.beginNext();
        land(*first);
    }

    QStringList &server() { return m_server; }
    const PageCursor &cursor() const { return m_cursor; }
    const QStringList &shown() const { return m_shown; }
    const QList<PageCursor::Read> &reads() const { return m_reads; }
    int top() const { return m_top; }

    // Puts the screen's top on `row` and makes the reads it needs there, as long as they keep the same
    // record at the top.
    void scrollTo(int row)
    {
        m_top = std::clamp(row, 0, std::max(0, int(m_shown.size()) - 1));
        for (int turn = 0; turn < 100; ++turn) {
            const std::optional<PageCursor::Read> read = m_cursor.wanted(onScreen(), m_screen);
            if (!read)
                return;
            land(*read);
        }
        ADD_FAILURE() << "reads without end at row " << row;
    }
    // Reads the rows on screen again, once.
    void showAgain() { land(m_cursor.again(onScreen())); }
    // Scrolls to the top and then to the end, a screenful at a time: the rows met on the way.
    QStringList scrollThrough()
    {
        for (int turn = 0; turn < 1000 && (m_top > 0 || m_cursor.top() > 0); ++turn)
            scrollTo(m_top - m_screen);
        QStringList met;
        for (int turn = 0; turn < 1000; ++turn) {
            scrollTo(m_top);
            const int end = std::min(int(m_shown.size()), m_top + m_screen);
            met += m_shown.mid(m_top, end - m_top);
            if (end >= m_shown.size())
                return met;
            m_top = end;
        }
        return met;
    }

private:
    std::optional<std::pair<qsizetype, qsizetype>> onScreen() const
    {
        if (m_shown.isEmpty())
            return std::nullopt;
        return std::pair<qsizetype, qsizetype> { m_top, std::min<qsizetype>(m_shown.size() - 1, m_top + m_screen - 1) };
    }

    void land(const PageCursor::Read &read)
    {
        m_reads << read;
        ListPage page;
        page.items = rows(m_server.mid(read.offset, read.limit));
        page.total = m_server.size();
        const std::optional<PageCursor::Landing> landing = m_cursor.land(read, PageCursor::answerOf(page));
        ASSERT_TRUE(landing);
        const QString topId = m_shown.value(m_top);
        QStringList shown;
        for (const PageCursor::Run &run : landing->runs) {
            for (qsizetype row = run.from; row < run.from + run.count; ++row)
                shown << (run.read ? page.items.at(row).value(u"id"_s).toString() : m_shown.at(row));
        }
        m_shown = shown;
        // The list keeps its top record where it stays; else the row at the same place.
        const qsizetype at = m_shown.indexOf(topId);
        m_top = at >= 0 ? int(at) : std::clamp(m_top, 0, std::max(0, int(m_shown.size()) - 1));
        EXPECT_EQ(m_cursor.rows(), m_shown.size());
    }

    QStringList m_server;
    PageCursor m_cursor;
    int m_screen;
    int m_top = 0;
    QStringList m_shown;
    QList<PageCursor::Read> m_reads;
};

// A list scrolled down its pages is shown again after rows were added or removed above the pages on
// screen (or on them, or below): it reads the pages on screen in one read, keeps the record at its top,
// and scrolled to its top and then to its end it meets every row the server holds once, in the server's
// order, reading the next page at its end until the server's count.
TEST(PageCursorTest, AListShownAgainKeepsEveryRowOnce)
{
    QStringList rows300;
    for (int i = 0; i < 300; ++i)
        rows300 << QStringLiteral("m%1").arg(i);
    const auto added = [](qsizetype at, int count) {
        return [at, count](QStringList &server) {
            for (int i = 0; i < count; ++i)
                server.insert(at + i, QStringLiteral("new%1").arg(i));
        };
    };
    const auto removed
        = [](qsizetype at, int count) { return [at, count](QStringList &server) { server.remove(at, count); }; };
    struct Case {
        const char *name;
        // The rows read before (from 0), and the first row on screen.
        int read;
        int top;
        std::function<void(QStringList &)> change;
    };
    const QList<Case> cases {
        { "nothing changed", 150, 100, [](QStringList &) {} },
        { "one row added at the top", 150, 100, added(0, 1) },
        { "one row removed at the top", 150, 100, removed(0, 1) },
        { "more than a page added above", 150, 100, added(10, 60) },
        { "more than a page removed above", 150, 100, removed(10, 70) },
        { "one added and one removed above", 150, 100,
            [](QStringList &server) {
                server.remove(20);
                server.insert(40, u"new"_s);
            } },
        { "rows removed on screen", 150, 100, removed(100, 5) },
        { "rows removed on screen and above", 150, 100, removed(95, 10) },
        { "rows added above and rows removed on screen", 150, 100,
            [](QStringList &server) {
                server.remove(103, 4);
                server.insert(0, u"new"_s);
            } },
        { "a row added just above the screen", 150, 100, added(99, 1) },
        { "a row added below the pages read", 150, 100, added(200, 1) },
        { "the list scrolled back up from pages read further down", 250, 100, added(0, 3) },
        { "rows removed above with pages read further down", 250, 100, removed(0, 3) },
        { "the list shrunk under the screen", 150, 100, removed(30, 270) },
        { "every row removed", 150, 100, removed(0, 300) },
        { "rows added at the top of a list on its first page", 50, 5, added(0, 2) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrolledList list(rows300, 50, 10);
        // Scrolled down until the rows asked for are read.
        while (list.shown().size() < c.read)
            list.scrollTo(int(list.shown().size()) - 10);
        list.scrollTo(c.top);
        ASSERT_EQ(list.shown().size(), c.read);
        ASSERT_EQ(list.top(), c.top);
        const QString top = list.shown().at(c.top);
        const qsizetype readsBefore = list.reads().size();
        c.change(list.server());

        list.showAgain();
        ASSERT_EQ(list.reads().size(), readsBefore + 1);
        const PageCursor::Read again = list.reads().last();
        EXPECT_EQ(again.kind, PageCursor::Read::Kind::again);
        // The pages that held the rows on screen, never those above them.
        EXPECT_EQ(again.offset, c.top / 50 * 50);
        EXPECT_EQ(again.limit, 50);
        if (list.server().contains(top)) {
            EXPECT_EQ(list.shown().value(list.top()), top);
        }

        const QStringList met = list.scrollThrough();
        EXPECT_EQ(met, list.server());
        EXPECT_EQ(list.shown(), list.server());
        EXPECT_FALSE(list.cursor().hasMore());
        EXPECT_EQ(list.cursor().top(), 0);
        EXPECT_EQ(list.cursor().offset(), list.server().size());
    }
}

class ProductsListReads : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        repository = std::make_unique<OfflineRepository>(*api, db);
    }

    // Every page of the list, read as the list reads them as it scrolls.
    QStringList everyPage(const Page &first)
    {
        QStringList ids = idsOf(first.products);
        NextPage next = first.next;
        for (int pages = 0; next.more && pages < 100; ++pages) {
            const products_list::MoreProducts more = await(loadMore(*repository, db, next));
            ids += idsOf(more.products);
            next = more.next;
        }
        return ids;
    }

    std::unique_ptr<OfflineRepository> repository;
};

TEST_F(ProductsListReads, TheChipCountsComeFromTheCountsReplyAndThePagesFollowOneAnother)
{
    answer = [](const ScriptedServer::Request &request) {
        const QString path = requestPath(request);
        if (path == QStringLiteral("/api/me/catalog/products")) {
            const int offset = queryOf(request).queryItemValue(QStringLiteral("offset")).toInt();
            return Response::json(
                200, productsJson({ QStringLiteral("p%1").arg(offset + 1), QStringLiteral("p%1").arg(offset + 2) }))
                .withHeader("X-Total-Count", "6");
        }
        if (path == QStringLiteral("/api/me/catalog/products/counts"))
            return Response::json(200, R"({"total": 120, "withoutCategory": 3, "byCategory": {"a": 100, "b": 17}})");
        if (path == QStringLiteral("/api/me/catalog/categories"))
            return Response::json(200, R"([{"id": "a", "name": "A"}, {"id": "b", "name": "B"}])");
        return Response::json(404, R"({"message": "not scripted"})");
    };
    const Page page = await(loadPage(*repository, db, s("قهوة"), QStringLiteral("a"), 2));
    EXPECT_EQ(page.matching, 120);
    EXPECT_EQ(page.withoutCategory, 3);
    EXPECT_EQ(page.counts, (QHash<QString, int> { { QStringLiteral("a"), 100 }, { QStringLiteral("b"), 17 } }));
    EXPECT_EQ(page.categories.size(), 2);

    // One page of the category and one count of the search; the whole list is never asked for.
    const auto listed = requestsTo(QStringLiteral("/me/catalog/products"));
    ASSERT_EQ(listed.size(), 1);
    const QUrlQuery query = queryOf(listed.first());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded), s("قهوة"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("categoryId")), QStringLiteral("a"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("2"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    const auto counted = requestsTo(QStringLiteral("/me/catalog/products/counts"));
    ASSERT_EQ(counted.size(), 1);
    EXPECT_EQ(queryOf(counted.first()).queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded), s("قهوة"));

    // The next pages carry on where the last one ended, up to the server's count.
    EXPECT_EQ(everyPage(page),
        (QStringList { QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4"),
            QStringLiteral("p5"), QStringLiteral("p6") }));
    QStringList offsets;
    for (const auto &request : requestsTo(QStringLiteral("/me/catalog/products"))) {
        offsets << queryOf(request).queryItemValue(QStringLiteral("offset"));
        EXPECT_EQ(queryOf(request).queryItemValue(QStringLiteral("categoryId")), QStringLiteral("a"));
    }
    EXPECT_EQ(offsets, (QStringList { QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4") }));

    // A list read from the server goes on from the server only: with it gone, the next page fails
    // rather than carrying on from the cache's order.
    server.stop();
    NextPage next = page.next;
    EXPECT_THROW(await(loadMore(*repository, db, next)), NetworkException);
}

// A product added at the top between two pages pushes the last one shown into the next page: the
// list shows it once, and reads on from where the server's list now stands.
TEST_F(ProductsListReads, AProductPushedIntoTheNextPageIsShownOnce)
{
    QStringList catalog { u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s, u"p5"_s };
    answer = [&catalog](const ScriptedServer::Request &request) {
        const QString path = requestPath(request);
        if (path == QStringLiteral("/api/me/catalog/products")) {
            const QUrlQuery query = queryOf(request);
            const int offset = query.queryItemValue(QStringLiteral("offset")).toInt();
            const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
            return Response::json(200, productsJson(catalog.mid(offset, limit)));
        }
        if (path == QStringLiteral("/api/me/catalog/products/counts"))
            return Response::json(200, R"({"total": 5, "withoutCategory": 5, "byCategory": {}})");
        return Response::json(200, "[]");
    };
    const Page page = await(loadPage(*repository, db, QString(), QString(), 2));
    catalog.prepend(u"p0"_s);
    EXPECT_EQ(everyPage(page), (QStringList { u"p1"_s, u"p2"_s, u"p3"_s, u"p4"_s, u"p5"_s }));
}

TEST_F(ProductsListReads, ACountsReplyWithoutItsTotalAddsItsParts)
{
    answer = [](const ScriptedServer::Request &request) {
        const QString path = requestPath(request);
        if (path == QStringLiteral("/api/me/catalog/products/counts"))
            return Response::json(200, R"({"withoutCategory": 2, "byCategory": {"a": 4, "b": 1}})");
        return Response::json(200, "[]");
    };
    const Page page = await(loadPage(*repository, db, QString(), QString(), 2));
    EXPECT_EQ(page.matching, 7);
    EXPECT_FALSE(page.next.more);
}

// A server that does not page sends its whole list whatever the limit, and has no count of products:
// the list shows it all, with no next page, and counts it as it did before pages.
TEST_F(ProductsListReads, AServerThatIgnoresTheLimitGivesItsWholeList)
{
    // Four products in "a", one in "b", one without a category; the category filter is kept.
    const QList<std::pair<QString, QString>> catalog { { QStringLiteral("p1"), QStringLiteral("a") },
        { QStringLiteral("p2"), QStringLiteral("a") }, { QStringLiteral("p3"), QStringLiteral("b") },
        { QStringLiteral("p4"), QStringLiteral("a") }, { QStringLiteral("p5"), QString() },
        { QStringLiteral("p6"), QStringLiteral("a") } };
    answer = [catalog](const ScriptedServer::Request &request) {
        const QString path = requestPath(request);
        if (path == QStringLiteral("/api/me/catalog/products")) {
            const QString category = queryOf(request).queryItemValue(QStringLiteral("categoryId"));
            QJsonArray list;
            for (const auto &[id, in] : catalog) {
                if (category.isEmpty() || in == category)
                    list.append(QJsonObject { { QStringLiteral("id"), id },
                        { QStringLiteral("categoryId"), in.isEmpty() ? QJsonValue(QJsonValue::Null) : in } });
            }
            return Response::json(200, QJsonDocument(list).toJson(QJsonDocument::Compact));
        }
        if (path == QStringLiteral("/api/me/catalog/categories"))
            return Response::json(200, R"([{"id": "a", "name": "A"}, {"id": "b", "name": "B"}])");
        return Response::json(404, R"({"message": "غير موجود"})");
    };
    struct Case {
        QString category;
        QStringList shown;
        int listReads;
    };
    const QList<Case> cases {
        { QString(),
            { QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("p4"),
                QStringLiteral("p5"), QStringLiteral("p6") },
            1 },
        // The counts of every category then need the list of every category.
        { QStringLiteral("a"),
            { QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p4"), QStringLiteral("p6") }, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        server.requests.clear();
        const Page page = await(loadPage(*repository, db, QString(), c.category, 2));
        EXPECT_EQ(idsOf(page.products), c.shown);
        EXPECT_FALSE(page.next.more);
        EXPECT_EQ(page.matching, 6);
        EXPECT_EQ(page.withoutCategory, 1);
        EXPECT_EQ(page.counts, (QHash<QString, int> { { QStringLiteral("a"), 4 }, { QStringLiteral("b"), 1 } }));
        EXPECT_EQ(requestsTo(QStringLiteral("/me/catalog/products")).size(), c.listReads);
    }

    // A whole list just as long as a page looks like a full page; the next one, the same list again,
    // adds nothing and ends the list.
    const Page page = await(loadPage(*repository, db, QString(), QStringLiteral("a"), 4));
    ASSERT_TRUE(page.next.more);
    const products_list::MoreProducts more = await(loadMore(*repository, db, page.next));
    EXPECT_TRUE(more.products.isEmpty());
    EXPECT_FALSE(more.next.more);
}

TEST_F(ProductsListReads, ACountsFailureOtherThanAnUnknownPathFailsTheLoad)
{
    answer = [](const ScriptedServer::Request &request) {
        if (requestPath(request) == QStringLiteral("/api/me/catalog/products/counts"))
            return Response::json(500, R"({"message": "عطل"})");
        return Response::json(200, "[]");
    };
    EXPECT_THROW(await(loadPage(*repository, db, QString(), QString(), 2)), ApiException);
}

// With the server gone and known to be so, the list's first page, a search's and a chip's are the
// cache's at once: none of their reads waits to try the server again.
TEST_F(ProductsListReads, OfflineAfterARefusalTheFirstPagesTakeNoPauses)
{
    CatalogDelta delta;
    for (const char *id : { "rice", "sugar", "tea" }) {
        CachedProduct row;
        row.id = QString::fromUtf8(id);
        row.name = QString::fromUtf8(id);
        row.categoryId = row.id == u"tea"_s ? u"drinks"_s : u"staples"_s;
        row.basePrice = 1000;
        delta.products.append(row);
    }
    delta.categories = { CachedCategory { u"staples"_s, s("مواد أساسية"), std::nullopt },
        CachedCategory { u"drinks"_s, s("مشروبات"), std::nullopt } };
    await(db.applyCatalogDelta(delta));
    QList<int> pauses;
    api->setRetryPause([&pauses](std::chrono::milliseconds pause) -> QCoro::Task<> {
        pauses.append(int(pause.count()));
        co_return;
    });
    server.stop();
    await(loadPage(*repository, db, QString(), QString()));
    ASSERT_FALSE(pauses.isEmpty());

    struct Case {
        QString search;
        QString category;
        QStringList shown;
    };
    const QList<Case> cases { { QString(), QString(), { u"rice"_s, u"sugar"_s, u"tea"_s } },
        { u"SUG"_s, QString(), { u"sugar"_s } }, { QString(), u"drinks"_s, { u"tea"_s } } };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("'%1' in '%2'").arg(c.search, c.category).toStdString());
        pauses.clear();
        const Page page = await(loadPage(*repository, db, c.search, c.category));
        EXPECT_EQ(pauses, QList<int> {});
        EXPECT_EQ(page.next.source, ProductsSource::cache);
        EXPECT_EQ(idsOf(page.products), c.shown);
        EXPECT_EQ(page.categories.size(), 2);
        EXPECT_EQ(page.matching, c.search.isEmpty() ? 3 : 1);
    }
}

// With the server gone, the cache answers the same pages, searched, filtered and counted by SQL as the
// whole cached list was searched in memory before: the pages put together are that list.
TEST_F(ProductsListReads, OfflinePagesComeFromTheCacheWithSearchAndCategory)
{
    CatalogDelta delta;
    const auto product = [&delta](const char *id, const char *name, std::optional<QString> sku,
                             std::optional<QString> barcode, std::optional<QString> category, bool active = true) {
        CachedProduct row;
        row.id = QString::fromUtf8(id);
        row.name = QString::fromUtf8(name);
        row.sku = std::move(sku);
        row.barcode = std::move(barcode);
        row.categoryId = std::move(category);
        row.isActive = active;
        row.basePrice = 1000;
        delta.products.append(row);
    };
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    product("rice", "أرز بسمتي", QStringLiteral("RC-5KG"), QStringLiteral("6291000000011"), a);
    product("coffee", "Coffee Beans", std::nullopt, QStringLiteral("6290001"), b);
    product("eclair", "ÉCLAIR au café", QStringLiteral("ec-1"), std::nullopt, a);
    product("jasmine", "Жасмин чай", std::nullopt, std::nullopt, std::nullopt);
    product("qahwa", "قهوة عربية", QStringLiteral("QH-250"), QStringLiteral("6290002"), b);
    product("hidden", "Coffee hidden", QStringLiteral("RC-HIDDEN"), std::nullopt, a, false);
    product("sugar", "سكر أبيض", QStringLiteral("sg-1"), QStringLiteral("6291000000028"), a);
    product("tea", "شاي أسود", std::nullopt, std::nullopt, b);
    product("salt", "ملح", QStringLiteral("SALT"), std::nullopt, std::nullopt);
    delta.categories = { CachedCategory { a, QStringLiteral("أ"), std::nullopt },
        CachedCategory { b, QStringLiteral("ب"), std::nullopt } };
    delta.variants = { CachedVariant { QStringLiteral("v1"), QStringLiteral("rice") },
        CachedVariant { QStringLiteral("v2"), QStringLiteral("rice") },
        CachedVariant { QStringLiteral("v3"), QStringLiteral("salt") } };
    delta.stockLevels = { CachedStockData { QStringLiteral("v1"), QStringLiteral("w"), 3 },
        CachedStockData { QStringLiteral("v2"), QStringLiteral("w"), 4 },
        CachedStockData { QStringLiteral("v3"), QStringLiteral("w"), 9 } };
    await(db.applyCatalogDelta(delta));
    server.stop();

    struct Case {
        QString search;
        QString category;
    };
    const QList<Case> cases { { QString(), QString() }, { QString(), a }, { QString(), b },
        { QStringLiteral("  rc-5 "), QString() }, { QStringLiteral("COFFEE"), QString() },
        { QStringLiteral("éclair"), QString() }, { QStringLiteral("Ж"), QString() }, { QStringLiteral("629"), b },
        { QStringLiteral("629"), QString() }, { s("قهوة"), QString() }, { QStringLiteral("-1"), a },
        { QStringLiteral("nothing"), QString() } };
    for (const int pageSize : { 2, 50 }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(
                QStringLiteral("'%1' in '%2', pages of %3").arg(c.search, c.category).arg(pageSize).toStdString());
            const Page page = await(loadPage(*repository, db, c.search, c.category, pageSize));
            EXPECT_TRUE(page.products.isEmpty() || page.products.fromCache());
            EXPECT_LE(page.products.size(), pageSize);
            const QList<QJsonObject> whole = await(repository->listProducts(c.search, c.category));
            QStringList expected;
            for (const QJsonObject &item : whole)
                expected << item.value(QStringLiteral("id")).toString();
            EXPECT_EQ(everyPage(page), expected);

            // The counts are those of the search in every category, whatever the category.
            Page counted;
            products_list::countByCategory(await(repository->browseProducts(c.search)), counted);
            EXPECT_EQ(page.matching, counted.matching);
            EXPECT_EQ(page.withoutCategory, counted.withoutCategory);
            EXPECT_EQ(page.counts, counted.counts);
        }
    }

    // The stock read is that of the page's products only, and a tile shows it.
    const Page first = await(loadPage(*repository, db, QString(), QString(), 2));
    EXPECT_EQ(idsOf(first.products), (QStringList { QStringLiteral("rice"), QStringLiteral("coffee") }));
    EXPECT_EQ(first.stock, (QHash<QString, qint64> { { QStringLiteral("rice"), 7 } }));
    EXPECT_EQ(first.products.at(0).value(QStringLiteral("stockQuantity")).toDouble(), 7);
    EXPECT_EQ(first.products.at(1).value(QStringLiteral("stockQuantity")).toDouble(), 0);
}

// Offline, the list's search folds its text as the till and the server fold it (hamza forms, alef
// maqsura, taa marbuta, harakat, tatweel, case, Arabic-Indic digits), in the pages, the whole list and the
// counts alike, and a name matches as the till's name search matches it; also a row cached without the
// stored folded name.
TEST_F(ProductsListReads, OfflineSearchFoldsArabicAsTheTillDoes)
{
    CatalogDelta delta;
    const auto product = [&delta](const char *id, const char *name, std::optional<QString> sku = std::nullopt,
                             std::optional<QString> barcode = std::nullopt) {
        CachedProduct row;
        row.id = QString::fromUtf8(id);
        row.name = QString::fromUtf8(name);
        row.sku = std::move(sku);
        row.barcode = std::move(barcode);
        row.basePrice = 1000;
        delta.products.append(row);
    };
    product("ahmad", "أحمد للتجارة");
    product("islam", "مكتبة إسلام");
    product("roast", "قهوةٌ مُحمَّصة");
    product("sweets", "حلوى");
    product("green", "شاي أخـــضر");
    product("ice", "آيس كريم");
    product("coffee", "Coffee", u"AB-12"_s, u"6290001"_s);
    product("unfolded", "أحمد القديم");
    await(db.applyCatalogDelta(delta));
    // A row written by a program that kept no folded name.
    await(db.run([](SQLite::Database &raw) {
        return raw.exec("UPDATE cached_products SET name_search = NULL WHERE id = 'unfolded'");
    }));
    QStringList names;
    for (const CachedProduct &row : delta.products)
        names.append(row.name);
    const NameIndex till = NameIndex::fromNames(names);
    server.stop();

    struct Case {
        QString search;
        QStringList shown;
        // Found by the name alone, as the till finds it.
        bool byName;
    };
    const QList<Case> cases {
        { s("احمد"), { u"ahmad"_s, u"unfolded"_s }, true },
        { s("أحمد"), { u"ahmad"_s, u"unfolded"_s }, true },
        { s(" اسلام "), { u"islam"_s }, true },
        { s("محمصة"), { u"roast"_s }, true },
        { s("قهوه"), { u"roast"_s }, true },
        { s("حلوي"), { u"sweets"_s }, true },
        { s("اخضر"), { u"green"_s }, true },
        { s("ايس"), { u"ice"_s }, true },
        { u"COFFEE"_s, { u"coffee"_s }, true },
        { s("٦٢٩"), { u"coffee"_s }, false },
        { u"ab-1"_s, { u"coffee"_s }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        const Page page = await(loadPage(*repository, db, c.search, QString(), 50));
        EXPECT_TRUE(page.products.fromCache());
        EXPECT_EQ(idsOf(page.products), c.shown);
        EXPECT_EQ(page.matching, c.shown.size());
        EXPECT_EQ(idsOf(await(repository->listProducts(c.search))), c.shown);
        if (c.byName) {
            QStringList found;
            for (const qsizetype entry : till.find(c.search))
                found.append(delta.products.at(entry).id);
            EXPECT_EQ(found, c.shown);
        }
    }
}

} // namespace
