// Pictures from the network: the token goes only to the API's own origin, only http(s) is fetched, with
// a size cap, one request per address, and the placeholder for everything that is not a picture.
#include "data/api_client.h"
#include "services/media_loader.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/parts/category_avatar.h"
#include "widgets/parts/product_image.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Encodes one plain 8 by 8 picture in memory, so what the server sends as an image really decodes.
// The buffer has to be open for writing before the image is saved into it.
QByteArray png(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives each test its own server and a client that points at it. The client is declared after the
// server, so it is destroyed first, while the server still stands.
struct MediaFixture : ::testing::Test {
    // Any name under /media/ or /uploads/ answers with a picture, so a test can use a fresh
    // address whenever one already held in memory would hide a request. Targets not listed here
    // get a 404, the API calls of these tests included.
    ScriptedServer server { [](const ScriptedServer::Request &request) {
        if (request.target.startsWith("/media/") || request.target.startsWith("/uploads/"))
            return ScriptedServer::Response::text(200, png(Qt::green), "image/png");
        // The body is longer than the cap by exactly the length of the picture in front of the
        // padding.
        if (request.target == "/huge.png")
            // A real picture followed by padding: only the size cap refuses it.
            return ScriptedServer::Response::text(
                200, png(Qt::red) + QByteArray(MediaLoader::kMaxBytes, '\0'), "image/png");
        // The status is 200, so a failure here comes from the body and not from the reply's
        // status.
        if (request.target == "/page.html")
            return ScriptedServer::Response::text(200, "<html>not a picture</html>");
        return ScriptedServer::Response::json(404, R"({"message": "not found"})");
    } };
    std::unique_ptr<ApiClient> api;

    void SetUp() override
    {
        // The server has to listen before its address is handed to the client. If it can't, the
        // fatal check ends the set-up and the test's body is not run.
        ASSERT_TRUE(server.listen());
        api = std::make_unique<ApiClient>(server.baseUrl());
        api->accessToken = QStringLiteral("secret-token");
    }

    QString at(const char *host, const char *path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(server.port()).arg(QLatin1String(path));
    }

    // Finds the first request with exactly this target, or null when there was none. The pointer
    // leads into the server's own list, so use it before more requests are made.
    const ScriptedServer::Request *requestFor(const QByteArray &target) const
    {
        for (const auto &request : server.requests) {
            if (request.target == target)
                return &request;
        }
        return nullptr;
    }
};

// Runs the event loop until the picture is no longer loading. True says only that loading ended,
// whether with a picture, a failure or the placeholder, so callers check the state as well.
bool settled(const ProductImage &image)
{
    return testing_support::spinUntil([&] { return image.state() != ProductImage::State::loading; });
}

// Both pictures come from one server and both load, so the missing token can only be due to the
// host in the address.
TEST_F(MediaFixture, OnlyTheApisOwnOriginReceivesTheToken)
{
    ProductImage own(*api, at("127.0.0.1", "/media/own.png"));
    ProductImage other(*api, at("localhost", "/media/other.png"));
    ASSERT_TRUE(settled(own));
    ASSERT_TRUE(settled(other));
    EXPECT_EQ(own.state(), ProductImage::State::loaded);
    EXPECT_EQ(other.state(), ProductImage::State::loaded);

    const auto *ownRequest = requestFor("/media/own.png");
    const auto *otherRequest = requestFor("/media/other.png");
    ASSERT_NE(ownRequest, nullptr);
    ASSERT_NE(otherRequest, nullptr);
    EXPECT_EQ(ownRequest->header("Authorization"), "Bearer secret-token");
    EXPECT_FALSE(otherRequest->headers.contains("authorization"));
    // The header may carry the port after the name, so only the nine letters of "localhost" are
    // compared.
    EXPECT_EQ(otherRequest->header("Host").left(9), "localhost");

    MediaLoader &loader = MediaLoader::of(*api);
    EXPECT_TRUE(loader.isApiOrigin(QUrl(at("127.0.0.1", "/x"))));
    EXPECT_FALSE(loader.isApiOrigin(QUrl(at("localhost", "/x"))));
    // An origin is scheme, host and port together: this address differs from the API's in its port
    // alone, the next one in its scheme alone.
    EXPECT_FALSE(loader.isApiOrigin(QUrl(QStringLiteral("http://127.0.0.1:1/x"))));
    EXPECT_FALSE(loader.isApiOrigin(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(server.port()))));
}

// The path names no host, so the request can reach the server only if it was completed with the
// API's address; it then counts as the API's own and carries the token.
TEST_F(MediaFixture, ACategoryPicturePathIsResolvedAgainstTheApisOrigin)
{
    CategoryAvatar avatar(*api, QStringLiteral("/uploads/cat.png"), false, Qt::blue, 52);
    ASSERT_NE(avatar.image(), nullptr);
    ASSERT_TRUE(settled(*avatar.image()));
    EXPECT_EQ(avatar.image()->state(), ProductImage::State::loaded);
    ASSERT_NE(requestFor("/uploads/cat.png"), nullptr);
    EXPECT_EQ(requestFor("/uploads/cat.png")->header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(avatar.size(), QSize(52, 52));

    // The tile for all categories ignores its address and fetches nothing.
    CategoryAvatar all(*api, QStringLiteral("/uploads/ignored.png"), true, Qt::blue, 54);
    EXPECT_EQ(all.image(), nullptr);
    // Lets events already posted run before the check that nothing was asked.
    QTest::qWait(0);
    EXPECT_EQ(requestFor("/uploads/ignored.png"), nullptr);
}

// No address at all gives the placeholder state, while an address that is refused or yields no
// picture gives the failed state. Whether a request went out tells a refusal by scheme from a
// failure after the reply.
TEST_F(MediaFixture, EverythingThatIsNotAFetchablePictureEndsOnThePlaceholder)
{
    struct Case {
        std::optional<QString> url;
        ProductImage::State state;
        bool sendsRequest;
    };
    // clang-format off
    const Case cases[] = {
        {std::nullopt, ProductImage::State::placeholder, false},
        {QString(), ProductImage::State::placeholder, false},
        {QStringLiteral("file:///etc/passwd"), ProductImage::State::failed, false},
        {QStringLiteral("ftp://127.0.0.1/a.png"), ProductImage::State::failed, false},
        {QStringLiteral("javascript:alert(1)"), ProductImage::State::failed, false},
        {at("127.0.0.1", "/missing.png"), ProductImage::State::failed, true},
        {at("127.0.0.1", "/page.html"), ProductImage::State::failed, true},
        {at("127.0.0.1", "/huge.png"), ProductImage::State::failed, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The server's list grows over the whole loop, so each case compares with the length at
        // its own start.
        const qsizetype before = server.requests.size();
        ProductImage image(*api, c.url);
        ASSERT_TRUE(settled(image)) << c.url.value_or("none").toStdString();
        EXPECT_EQ(image.state(), c.state) << c.url.value_or("none").toStdString();
        EXPECT_EQ(server.requests.size() > before, c.sendsRequest) << c.url.value_or("none").toStdString();
    }
}

TEST_F(MediaFixture, OneAddressIsFetchedOnceAndThenServedFromMemory)
{
    const QString url = at("127.0.0.1", "/media/shared.png");
    ProductImage first(*api, url);
    // Created before the event loop runs again, so the first picture is still on its way and this
    // one has to share its request.
    ProductImage second(*api, url);
    ASSERT_TRUE(settled(first));
    ASSERT_TRUE(settled(second));
    EXPECT_EQ(first.state(), ProductImage::State::loaded);
    EXPECT_EQ(second.state(), ProductImage::State::loaded);
    // Not waited for: the state is checked straight after construction, which passes only if no
    // loading was needed.
    ProductImage third(*api, url);
    EXPECT_EQ(third.state(), ProductImage::State::loaded); // at once, from memory
    int count = 0;
    for (const auto &request : server.requests)
        count += request.target == "/media/shared.png";
    EXPECT_EQ(count, 1);
}

// While the API's server is out of reach (it refused a connection, to a read or an upload, and has not
// answered since, however long ago that was; or the platform reports no network), no picture of its
// host is asked for, on any port; another host's picture is another server's and is fetched. Once the
// server answers anything, an upload too, its pictures are asked again.
TEST_F(MediaFixture, PicturesOfAServerOutOfReachAreNotAskedFor)
{
    // The pause between retries ends at once, so refused calls cost the test no real waiting.
    api->setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    FakeClock clock;
    api->setClock(clock);
    const QDateTime start = clock.now();
    MediaLoader &loader = MediaLoader::of(*api);
    const auto show = [&](const QString &url) {
        ProductImage image(*api, url);
        EXPECT_TRUE(settled(image));
        return image.state();
    };
    // What the server is asked while it is away; it listens again before the pictures are shown, so
    // only what the client knows keeps them back.
    const auto whileAway = [&](const std::function<void()> &ask) {
        // The port is kept so that the server returns at the same address; on another one the
        // client's calls would still be refused.
        const quint16 port = server.port();
        server.stop();
        ask();
        ASSERT_TRUE(server.listen(port));
    };
    // This throws in both situations: with the server away the connection is refused, and with it
    // back the reply is a 404. That 404 still counts as an answer, which makes the server
    // reachable again.
    const auto read = [&] { EXPECT_ANY_THROW(testing_support::await(api->myProfile())); };
    const auto upload = [&] {
        EXPECT_ANY_THROW(
            testing_support::await(api->addProductImage(QStringLiteral("p1"), png(Qt::blue), QStringLiteral("p.png"))));
    };
    struct Case {
        const char *name;
        std::function<void()> before;
        // Whether the API's own pictures are asked for then.
        bool asked;
    };
    // The cases run in order on one client, and each starts from what the one before left behind.
    // The second, for example, only moves the clock and relies on the refusal of the first.
    const QList<Case> cases {
        { "a refused connection", [&] { whileAway(read); }, false },
        { "31 s after the refusal, no reply since", [&] { clock.set(start.addSecs(31)); }, false },
        { "120 s after the refusal, an upload refused in between",
            [&] {
                // The upload is refused at 60 s and the pictures are tried at 120 s, a minute
                // after the latest refusal and two after the first.
                clock.set(start.addSecs(60));
                whileAway(upload);
                clock.set(start.addSecs(120));
            },
            false },
        { "no network connection", [&] { api->setConnectivityOffline(true); }, false },
        { "the server answered since",
            [&] {
                // Lifting the offline report is followed by a read, because the earlier refusals
                // still stand until the server answers something.
                api->setConnectivityOffline(false);
                read();
            },
            true },
        { "an upload refused", [&] { whileAway(upload); }, false },
        { "the server answered again", read, true },
        { "a refusal, then an upload answered",
            [&] {
                whileAway(read);
                upload();
            },
            true },
    };
    // Numbers the addresses, so no case is served a picture that an earlier one left in memory.
    int picture = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Taken after the case's own calls, so the difference below comes from showing pictures
        // alone.
        const int requests = loader.requestCount();
        const QString own = at("127.0.0.1", QStringLiteral("/media/own-%1.png").arg(++picture).toLatin1().constData());
        const QString ownOtherPort = QStringLiteral("http://127.0.0.1:1/media/own-%1.png").arg(picture);
        EXPECT_EQ(loader.mayAsk(own), c.asked);
        EXPECT_EQ(loader.mayAsk(ownOtherPort), c.asked);
        EXPECT_EQ(show(own), c.asked ? ProductImage::State::loaded : ProductImage::State::failed);
        // Shown only while the host is held back; otherwise it would really be asked for on port 1
        // and add to the count checked below.
        if (!c.asked) {
            EXPECT_EQ(show(ownOtherPort), ProductImage::State::failed);
        }
        // Checked before the other host's picture is shown, since that one makes a request of its
        // own.
        EXPECT_EQ(loader.requestCount(), requests + (c.asked ? 1 : 0));
        const QString other
            = at("localhost", QStringLiteral("/media/other-%1.png").arg(picture).toLatin1().constData());
        EXPECT_TRUE(loader.mayAsk(other));
        EXPECT_EQ(show(other), ProductImage::State::loaded);
    }
}

} // namespace

TEST(ProductPlaceholder, EachSizeAndLookIsDrawnInItsOwnColoursAndFillsItsBox)
{
    // The drawing is kept once made: a second size or the other look must not reuse the first.
    struct Case {
        bool dark;
        QSize box;
        QRgb tile;
    };
    // Each look is drawn in two sizes and each size in two looks, so a kept drawing that ignored
    // the look would show the wrong tile colour.
    const Case cases[] = {
        { false, { 80, 120 }, 0xFFEEF0F6 },
        { false, { 200, 150 }, 0xFFEEF0F6 },
        { true, { 80, 120 }, 0xFF1B2A47 },
        { true, { 200, 150 }, 0xFF1B2A47 },
    };
    for (const Case &c : cases) {
        AppTheme::apply(*qApp, c.dark);
        QImage image(c.box, QImage::Format_ARGB32_Premultiplied);
        // Magenta is neither tile colour, so a corner left undrawn fails the comparison.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        ProductImage::paintPlaceholder(painter, QRectF(QPointF(0, 0), QSizeF(c.box)), ImageFit::cover);
        painter.end();
        const std::string where
            = QStringLiteral("%1 %2x%3").arg(c.dark).arg(c.box.width()).arg(c.box.height()).toStdString();
        // The two opposite corners, one pixel in from the edges: (1, 1) and (78, 118) for the 80
        // by 120 box. A drawing kept from a smaller box would miss the second.
        for (const QPoint corner : { QPoint(1, 1), QPoint(c.box.width() - 2, c.box.height() - 2) })
            EXPECT_EQ(image.pixel(corner), c.tile) << where;
    }
    // The look belongs to the whole application, so it is set back to light for the tests that run
    // after this one.
    AppTheme::apply(*qApp, false);
}
