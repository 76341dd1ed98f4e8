// The stand-in's route table and data store, in process: which route a path reaches, and the
// write times that keep a pull's server time honest.
#include "api.h"
#include "store.h"
#include "support/test_support.h"
#include "util.h"

#include <gtest/gtest.h>

using namespace standin;

namespace {
Reply named(const char *name)
{
    return Reply::raw(QByteArray("\"") + name + "\"");
}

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

QByteArray reached(const Api &api, const QByteArray &method, const QString &path)
{
    auto m = api.match(method, path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    if (!m)
        return "none";
    Request request;
    testing_support::TempFolder folder;
    Store store(folder.file(QStringLiteral("s.sqlite")));
    Context ctx(request, store, m->params, std::nullopt);
    return m->route->handler(ctx).body;
}
} // namespace

TEST(StandinRoutes, LiteralSegmentsWinOverParameters)
{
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
    const qint64 mark = store.readMark();
    // Even with the clock moved back, a later write must not hide behind the pull's time.
    store.moveClock(-60 * 60 * 1000);
    const QJsonObject second = store.insert(QStringLiteral("things"), QStringLiteral("c1"), QJsonObject {});
    store.commit();

    const auto changes = store.changesSince(QStringLiteral("things"), QStringLiteral("c1"), mark);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, second.value(QStringLiteral("id")).toString());
    EXPECT_GT(*parseIsoTime(second.value(QStringLiteral("updatedAt")).toString()), mark);
    EXPECT_LE(*parseIsoTime(first.value(QStringLiteral("updatedAt")).toString()), mark);
}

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
