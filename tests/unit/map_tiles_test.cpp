// The tile loader against a local tile server (what it sends, its size cap, its disk cache, how many
// tiles it asks for at once) and the Qt Positioning location source replaying an NMEA file.
#include "data/api_client.h"
#include "services/location_source.h"
#include "services/map_tiles.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNmeaPositionInfoSource>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::TempFolder;
using Response = ScriptedServer::Response;

namespace {

// Gives the bytes of a PNG filled with one colour. PNG loses nothing, so tests can compare a
// loaded pixel with the exact colour.
QByteArray tilePng(const QColor &colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open before the image is saved through it; what it writes lands in bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using testing_support::spinUntil;

// A scripted server, a cache folder and an API client, new for each test. Loaders borrow the
// client's network object, so a test must let go of its loaders before the fixture ends.
struct TileServerFixture : ::testing::Test {
    // Answers /tiles/z/x/y.png with a green tile unless the test scripts otherwise.
    std::function<Response(const ScriptedServer::Request &)> answer = [](const ScriptedServer::Request &) {
        return Response::text(200, tilePng(QColor(40, 160, 90)), "image/png");
    };
    // Looks up answer at each request, so a test can change the reply while the server runs.
    // Declared after answer, the server is destroyed before it.
    ScriptedServer server { [this](const ScriptedServer::Request &request) { return answer(request); } };
    TempFolder cache;
    std::unique_ptr<ApiClient> api;

    void SetUp() override
    {
        // A failure here skips the test body. The base address and the template need the port, so
        // listening comes first.
        ASSERT_TRUE(server.listen());
        // The tile server on the API's own host and port: the token must still stay home.
        api = std::make_unique<ApiClient>(server.baseUrl());
        // The token is there to be noticed: if tile requests carried it, the authorization header
        // checked below would not be empty.
        api->accessToken = QStringLiteral("secret-token");
    }

    QString tileTemplate() const
    {
        // arg() fills in the port alone; the {z}, {x} and {y} marks stay for the loader to
        // replace.
        return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(server.port());
    }
    // Each call makes a new loader on the same cache folder, so a later loader can find on disk
    // what an earlier one stored.
    std::unique_ptr<TileLoader> loader() const
    {
        return std::make_unique<TileLoader>(api->network(), tileTemplate(), cache.path());
    }
};

TEST_F(TileServerFixture, TilesAreFetchedWithoutAuthorizationAndWithTheProgramsUserAgent)
{
    auto tiles = loader();
    const TileKey a { 11, 1230, 821 }, b { 11, 1231, 821 };
    tiles->want({ a, b });
    ASSERT_TRUE(spinUntil([&] { return tiles->image(a) && tiles->image(b); }));
    ASSERT_EQ(server.requests.size(), 2);
    QStringList paths;
    for (const auto &request : server.requests) {
        paths << QString::fromLatin1(request.target);
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.header("authorization").isEmpty());
        EXPECT_TRUE(request.header("ngrok-skip-browser-warning").isEmpty());
        EXPECT_EQ(request.header("user-agent"), TileLoader::userAgent());
    }
    // The two requests may arrive in either order, so the paths are sorted before they are
    // compared.
    paths.sort();
    EXPECT_EQ(paths, (QStringList { "/tiles/11/1230/821.png", "/tiles/11/1231/821.png" }));
    EXPECT_EQ(tiles->image(a)->size(), QSize(256, 256));
    EXPECT_EQ(tiles->image(a)->pixelColor(10, 10), QColor(40, 160, 90));
}

TEST_F(TileServerFixture, DiskCacheServesAFreshTileWithoutAskingAndRefreshesAStaleOne)
{
    const TileKey key { 5, 19, 12 };
    {
        // This loader ends with the block, and its pictures in memory with it. What the next one
        // shows without a request must come from the file.
        auto first = loader();
        first->want({ key });
        ASSERT_TRUE(spinUntil([&] { return first->image(key) != nullptr; }));
    }
    ASSERT_EQ(server.requests.size(), 1);
    // Tiles are stored as zoom/column/row.png under the cache folder.
    const QString file = cache.file(QStringLiteral("5/19/12.png"));
    ASSERT_TRUE(QFile::exists(file));

    auto second = loader();
    second->want({ key });
    ASSERT_TRUE(spinUntil([&] { return second->image(key) != nullptr; }));
    EXPECT_EQ(server.requests.size(), 1);
    // The loader's own count agrees with the server's list: the fresh file was enough.
    EXPECT_EQ(second->requestsSent(), 0);

    // Older than a week: shown at once from the file, then fetched again behind it.
    {
        QFile stale(file);
        // Opened because setFileTime needs an open file; the bytes stay as they are. Eight days
        // back is just past the week.
        ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime));
    }
    // The stored tile is green, so a blue pixel at the end can come only from the second download.
    answer = [](const ScriptedServer::Request &) { return Response::text(200, tilePng(Qt::blue), "image/png"); };
    auto third = loader();
    int arrivals = 0;
    QObject::connect(third.get(), &TileLoader::tileReady, [&](TileKey) { ++arrivals; });
    third->want({ key });
    // tileReady comes twice for this one tile, first for the stale file and then for the fresh
    // download.
    ASSERT_TRUE(spinUntil([&] { return arrivals == 2; }));
    // One request from the first loader and one from this one; the second loader added none.
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(third->image(key)->pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(TileServerFixture, RefusedTilesFailAndAreNeitherKeptNorAskedForAgainAtOnce)
{
    struct Case {
        const char *name;
        Response response;
    };
    // Each reply is refused for a different reason. The first is a single byte over the cap, and
    // the 404 carries a proper PNG, so its status alone must be enough to refuse it.
    const QList<Case> cases = {
        { "over the size cap", Response::text(200, QByteArray(TileLoader::kMaxBytes + 1, 'x'), "image/png") },
        { "not a picture", Response::text(200, "<html>busy</html>", "text/html") },
        { "an error status", Response::text(404, tilePng(Qt::red), "image/png") },
        { "a cut connection", Response::close() },
    };
    // Each case takes the next zoom, from 3 to 6, because the cases share one cache folder and
    // must not meet each other's files.
    int z = 3;
    for (const Case &c : cases) {
        // Copies the case, so the handler does not depend on the loop's reference.
        answer = [c](const ScriptedServer::Request &) { return c.response; };
        auto tiles = loader();
        const TileKey key { z++, 1, 1 };
        tiles->want({ key });
        ASSERT_TRUE(spinUntil([&] { return tiles->hasFailed(key); })) << c.name;
        EXPECT_EQ(tiles->image(key), nullptr) << c.name;
        EXPECT_FALSE(QFile::exists(cache.file(QStringLiteral("%1/1/1.png").arg(key.z)))) << c.name;
        const int sent = tiles->requestsSent();
        // Asking again right after the failure must not raise the count of requests sent.
        tiles->want({ key });
        EXPECT_EQ(tiles->requestsSent(), sent) << c.name;
    }
}

TEST_F(TileServerFixture, TemplateThatIsNotHttpFetchesNothing)
{
    TileLoader tiles(api->network(), QStringLiteral("file:///etc/{z}/{x}/{y}.png"), cache.path());
    const TileKey key { 2, 1, 1 };
    tiles.want({ key });
    // The tile has to be reported as failed even though nothing is sent; otherwise whoever waits
    // for it would wait for ever.
    ASSERT_TRUE(spinUntil([&] { return tiles.hasFailed(key); }));
    EXPECT_EQ(tiles.requestsSent(), 0);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(TileServerFixture, AtMostFourTilesAreOnTheirWayAndEndingTheLoaderStopsThem)
{
    // The server never replies, so every request it receives stays under way and keeps its place.
    answer = [](const ScriptedServer::Request &) { return Response::hang(); };
    auto tiles = loader();
    QList<TileKey> keys;
    for (int x = 0; x < 10; ++x)
        keys.append({ 4, x, 5 });
    tiles->want(keys);
    // Ten tiles are wanted and four requests go out, which leaves six in the queue.
    ASSERT_TRUE(spinUntil([&] { return server.requests.size() == TileLoader::kMaxInFlight; }));
    // A moved view wants other tiles: the six still queued are dropped.
    tiles->want({ { 4, 15, 15 } });
    // Ends the loader while its four requests are still open.
    tiles.reset();
    // The aborted replies settle without touching the gone loader.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The count is unchanged, so neither the six dropped tiles nor the newly wanted one was sent
    // when the open requests were aborted.
    EXPECT_EQ(server.requests.size(), TileLoader::kMaxInFlight);
}

// ----- location -----

QByteArray nmeaSentence(const QByteArray &body)
{
    // The NMEA checksum is the exclusive or of the characters between "$" and "*". For a body of
    // "GP" that is 0x47 ^ 0x50 = 0x17, which gives "$GP*17".
    char sum = 0;
    for (char c : body)
        sum ^= c;
    // The cast to an unsigned byte keeps the number from being negative, and the padding keeps it
    // at two digits, so a sum of 10 is written "0A".
    return "$" + body + "*" + QByteArray::number(quint8(sum), 16).rightJustified(2, '0').toUpper() + "\r\n";
}

struct NmeaFixture : ::testing::Test {
    TempFolder folder;

    QString writeNmea(const QList<QByteArray> &bodies)
    {
        const QString path = folder.file(QStringLiteral("track.nmea"));
        QFile file(path);
        // The method returns a value, so it cannot use ASSERT_TRUE, which returns without one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QByteArray &body : bodies)
            file.write(nmeaSentence(body));
        // The file is closed as the method returns, so its text is complete before a source opens
        // it for reading.
        return path;
    }

    // Gives a factory that replays the file. The path is captured by value because the factory is
    // called after this method has returned.
    QtLocationSource::Factory replaying(const QString &path)
    {
        return [path](QObject *parent) -> QGeoPositionInfoSource * {
            // Simulation mode plays the sentences back at the pace of the times written in them.
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            // The file is a child of the source, so it lives as long as the source reads from it
            // and is deleted with it.
            auto *file = new QFile(path, source);
            file->open(QIODevice::ReadOnly);
            source->setDevice(file);
            return source;
        };
    }
};

TEST_F(NmeaFixture, ReplayedFixGivesThePosition)
{
    // 33°30.828' N, 36°16.590' E: Damascus.
    const QString path = writeNmea({ "GPRMC,101500.00,A,3330.828,N,03616.590,E,0.0,0.0,050326,,,A",
        "GPRMC,101501.00,A,3330.828,N,03616.590,E,0.0,0.0,050326,,,A" });
    QtLocationSource location(replaying(path));
    EXPECT_EQ(await(location.checkPermission()), LocationPermission::granted);
    const GeoPoint place = await(location.currentPosition(std::chrono::milliseconds(5000)));
    // Minutes become degrees by dividing by 60: 33 + 30.828 / 60 = 33.5138 and 36 + 16.590 / 60 =
    // 36.2765. The tolerance of 0.0001 degrees is about 11 metres of latitude.
    EXPECT_NEAR(place.latitude, 33.5138, 1e-4);
    EXPECT_NEAR(place.longitude, 36.2765, 1e-4);
}

TEST_F(NmeaFixture, NoSourceOrNoFixIsAnUnavailableLocation)
{
    // This factory gives no source at all, as on a machine without a position service.
    QtLocationSource none([](QObject *) -> QGeoPositionInfoSource * { return nullptr; });
    try {
        await(none.currentPosition(std::chrono::milliseconds(500)));
        FAIL() << "a position without a source";
    } catch (const LocationError &e) {
        // The flag must stay false so that a missing position is not reported as a refused
        // permission.
        EXPECT_FALSE(e.permissionDenied);
        EXPECT_EQ(e.text(), QStringLiteral("تعذّر الحصول على الموقع"));
    }

    // A receiver that never gets a fix ("V": void) runs into the time limit.
    const QString path = writeNmea({ "GPRMC,101500.00,V,,,,,,,050326,,,N", "GPRMC,101501.00,V,,,,,,,050326,,,N" });
    QtLocationSource blind(replaying(path));
    // The request's own limit is 300 ms. The 10000 given to await is far longer, so the request's
    // limit is what ends the wait.
    EXPECT_THROW(await(blind.currentPosition(std::chrono::milliseconds(300)), 10000), LocationError);
}

TEST_F(NmeaFixture, SourceEndingUnderARequestEndsTheWait)
{
    const QString path = writeNmea({ "GPRMC,101500.00,V,,,,,,,050326,,,N" });
    // Held by a plain pointer because the timer below deletes it while the request is still
    // waiting.
    auto *location = new QtLocationSource(replaying(path));
    auto request = location->currentPosition(std::chrono::milliseconds(10000));
    // At 50 ms the request is still open: its one sentence is void and its own limit is ten
    // seconds.
    QTimer::singleShot(50, [location] { delete location; });
    // The wait here is 5 seconds, shorter than the request's ten, so a LocationError within it
    // comes from the source's end and not from the time limit.
    EXPECT_THROW(await(std::move(request), 5000), LocationError);
}

} // namespace
