// The map picker sheet over a local tile server: the tiles it asks for and how, what a click, a drag, the
// wheel and the buttons do, "my location" in each of its outcomes, and what the sheet hands back.
#include "services/location_source.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/map/map_tile_view.h"
#include "widgets/map_picker.h"
#include "widgets/navigator.h"
#include "widgets/ux/spinner.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <climits>

using namespace kit;

using testing_support::await;
using Response = ScriptedServer::Response;

namespace {

// Gives up after ten seconds unless told otherwise. The tests wrap the call in ASSERT_TRUE, so a
// condition that stays false ends the test instead of letting it read a half-finished sheet.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return testing_support::detail::spinUntil(done, timeoutMs);
}

// A tile that shows its own address, in a chequer of two greens.
QByteArray generatedTile(const QByteArray &target)
{
    // Static, so the pattern is compiled once and not again for each tile served.
    static const QRegularExpression address(QStringLiteral("/(\\d+)/(\\d+)/(\\d+)\\.png"));
    const auto match = address.match(QString::fromLatin1(target));
    // A target that doesn't match leaves the captures empty, and toInt turns those into 0, so the
    // answer is still a valid picture, labelled 0/0/0.
    const int z = match.captured(1).toInt(), x = match.captured(2).toInt(), y = match.captured(3).toInt();
    QImage image(256, 256, QImage::Format_RGB32);
    // Neighbouring tiles differ in x + y by one and so get different greens. Tile 11/1230/821 has
    // the odd sum 2051 and takes the first, darker one.
    image.fill((x + y) % 2 ? QColor(168, 214, 170) : QColor(196, 228, 190));
    QPainter painter(&image);
    painter.setPen(QColor(120, 150, 120));
    // A one-pixel outline reaches one pixel past the given width and height, so 255 puts the right
    // and bottom edges on the last column and row of the 256-pixel tile.
    painter.drawRect(0, 0, 255, 255);
    painter.setPen(QColor(60, 80, 60));
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    // Painting ends before the image is encoded, so the PNG is made from finished pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A paint device that keeps the text drawn on it, and where: what a widget writes, read back as text.
class TextRecorder final : public QPaintDevice
{
public:
    struct Drawn {
        QPointF at; // device coordinates
        QString text;
    };

    explicit TextRecorder(QSize size) : m_size(size) { }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<Drawn> &drawn() const { return m_engine.drawn; }

protected:
    // Qt asks the device for its size and resolution through this method. The answers describe a
    // plain 96 dpi screen of the given size, so a widget lays its text out in ordinary pixels.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // Pixels to millimetres at 96 dpi: 25.4 / 96, written as 254 / 960 to stay in
            // integers. A width of 420 gives 106680 / 960, cut to 111.
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            // A depth of 32 bits has more colours than an int can count, so the largest int stands
            // for them.
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // This metric is a fixed-point number that Qt divides by the same scale, so returning
            // the scale itself means a ratio of exactly 1.
            return int(devicePixelRatioFScale());
        }
        // The switch has no default, so a metric it doesn't list is answered with 0 here.
        return 0;
    }

private:
    // Claims every feature so that QPainter finds nothing it has to emulate, then ignores what it
    // is given except text, which it appends to a list in drawing order.
    struct Engine final : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) { }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        // State changes can be ignored because drawTextItem asks the painter for its transform at
        // the moment the text arrives.
        void updateState(const QPaintEngineState &) override { }
        // Tiles are pictures, so the labels painted into them end here and never show up among the
        // recorded texts.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            // The position arrives in the painter's own coordinates, so it is mapped to the device
            // first. Text drawn at (5, 10) under a shift of (100, 0) is recorded at (105, 10). It
            // marks the start of the baseline, not the top left corner.
            drawn.append({ painter()->combinedTransform().map(at), item.text() });
        }
        Type type() const override { return QPaintEngine::User; }
        QList<Drawn> drawn;
    };

    QSize m_size;
    // Mutable because paintEngine() is const but must hand out an engine that can be written to.
    // The list returned by drawn() lives inside it and so lasts no longer than the recorder.
    mutable Engine m_engine;
};

// Removes the direction marks that keep numbers left to right inside Arabic text.
QString withoutMarks(QString text)
{
    // Covers the two plain direction marks, the embedding and override controls, and the isolates.
    // They are invisible but count in a comparison, so "33.600000, 36.300000" with marks around it
    // would not equal the same text without them.
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    return text.remove(marks);
}

// The order of the members matters: they are destroyed from last to first, so the navigator, with
// whatever is still open in it, goes before the location source, cache folder and tile server that
// the sheet was given.
struct PickerFixture : ::testing::Test, AppHarness {
    ScriptedServer tiles { [](const ScriptedServer::Request &request) {
        return Response::text(200, generatedTile(request.target), "image/png");
    } };
    testing_support::TempFolder cache;
    FakeLocationSource location;
    RootNavigator navigator { [] {
        auto *home = new QWidget;
        home->setObjectName(QStringLiteral("home"));
        return home;
    } };

    // A failed ASSERT here makes the test framework skip the test body, so the tests can count on
    // a listening server and a window that is on screen.
    void SetUp() override
    {
        ASSERT_TRUE(tiles.listen());
        // Signs the app in with a token, so the check that tile requests carry no authorization
        // header has something it could catch.
        api.accessToken = QStringLiteral("secret-token");
        navigator.setAppState(&state);
        // The height of 800 is what the expected sheet height of 600 is worked out from.
        navigator.resize(420, 800);
        navigator.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
    }

    // Reads the server's port, so it can be called only once the server is listening. The location
    // source is passed as a pointer into the fixture.
    MapPickerOptions options()
    {
        MapPickerOptions o;
        o.location = &location;
        // arg() replaces just the %1 with the port. The braces around z, x and y pass through
        // untouched, for the tile address to be filled in later.
        o.tileUrl = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(tiles.port());
        o.cacheDir = cache.path();
        return o;
    }

    // The returned task is still running while the sheet is open. A test keeps it, works the
    // sheet, closes it, and then awaits the task for the result. The tests use the sheet right
    // after this call, without turning the event loop.
    QCoro::Task<std::optional<MapPickResult>> open(std::optional<double> latitude, std::optional<double> longitude)
    {
        return showMapPicker(navigator.topPage(), latitude, longitude, options());
    }

    // Null when nothing is open or another route is on top. map(), part() and what builds on them
    // use the result unchecked, so they may be called only while the sheet is open.
    QWidget *sheet() const
    {
        QWidget *top = navigator.topRoute();
        return top && top->objectName() == QStringLiteral("mapPickerSheet") ? top : nullptr;
    }
    MapTileView *map() const { return sheet()->findChild<MapTileView *>(); }
    // Searches the open sheet by object name on each call, so nothing is left over from a sheet
    // opened earlier. The result is null if the name is missing or the widget isn't a T; a type is
    // named where QWidget's own methods aren't enough.
    template<typename T = QWidget> T *part(const char *name) const
    {
        return sheet()->findChild<T *>(QString::fromLatin1(name));
    }
    QString coordinatesLine() const { return withoutMarks(part<QLabel>("mapCoordinates")->text()); }
    void settle() const
    {
        // The fade is turned off before the wait, so a picture taken afterwards doesn't catch
        // tiles partway through it.
        map()->setFadeDuration(0);
        ASSERT_TRUE(spinUntil([this] { return map()->isSettled(); }));
    }
};

TEST_F(PickerFixture, TilesComeFromTheTileServerWithoutAuthorizationAndAClickIsTheConfirmedPlace)
{
    auto picking = open(std::nullopt, std::nullopt);
    ASSERT_NE(sheet(), nullptr);
    settle();
    // The sheet takes three quarters of the window's height.
    EXPECT_NEAR(sheet()->parentWidget()->height(), 600, 2);
    EXPECT_EQ(map()->zoom(), 11);
    EXPECT_NEAR(map()->center().latitude, 33.5138, 1e-9);
    EXPECT_NEAR(map()->center().longitude, 36.2765, 1e-9);

    // Without this check an empty request list would let the loop below pass without having tested
    // a single header.
    ASSERT_FALSE(tiles.requests.isEmpty());
    // Gathers the addresses for the two checks after the loop. At zoom 11 the world is 2048 tiles
    // wide, so longitude 36.2765 falls at (36.2765 + 180) / 360 * 2048 = 1230.37, which is column
    // 1230.
    QStringList paths;
    for (const auto &request : tiles.requests) {
        paths << QString::fromLatin1(request.target);
        EXPECT_TRUE(request.header("authorization").isEmpty()) << request.target.constData();
        EXPECT_EQ(request.header("user-agent"), TileLoader::userAgent());
    }
    // The tile under the centre, Damascus at zoom 11, and no tile twice.
    EXPECT_TRUE(paths.contains(QStringLiteral("/11/1230/821.png"))) << paths.join(' ').toStdString();
    // A set drops repeats, so it is smaller than the list as soon as one address was asked for
    // twice.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    EXPECT_EQ(coordinatesLine(), QStringLiteral("انقر على الخريطة لِتَحديد المَوقِع"));
    EXPECT_FALSE(part("mapClear")->isVisible());

    // The attribution stays readable in the corner, over the tiles.
    // (The tiles' greens have less red than 200; the box is near white, its text a few dark pixels.)
    const QImage shot = map()->grab().toImage();
    // The sampled patch is 136 columns by 13 rows, 1768 pixels in all. More than 1060 of them have
    // to be light.
    int light = 0, all = 0;
    for (int x = shot.width() - 150; x < shot.width() - 14; ++x) {
        for (int y = shot.height() - 16; y < shot.height() - 3; ++y, ++all)
            light += shot.pixelColor(x, y).red() > 225 ? 1 : 0;
    }
    EXPECT_GT(light, all * 6 / 10);
    // And it says what the tile servers ask for, word for word.
    TextRecorder recorder(map()->size());
    // Leaving out the flag that draws child widgets limits the recording to what the map itself
    // paints, so the text of buttons lying over it can't get in.
    map()->render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // One line of text can reach the paint engine in several pieces, so the pieces found in the
    // corner are joined in drawing order before the comparison.
    QString corner;
    for (const TextRecorder::Drawn &drawn : recorder.drawn()) {
        if (drawn.at.x() > map()->width() / 2 && drawn.at.y() > map()->height() - 20)
            corner += drawn.text;
    }
    EXPECT_EQ(corner, QStringLiteral("© OpenStreetMap contributors"));

    // Off the centre in both directions, so a picker that returned the middle of the map instead
    // of the clicked point would fail.
    const QPoint at = map()->rect().center() + QPoint(70, -50);
    const GeoPoint expected = map()->placeAt(at);
    QTest::mouseClick(map(), Qt::LeftButton, {}, at);
    EXPECT_EQ(coordinatesLine(),
        QString::number(expected.latitude, 'f', 6) + QStringLiteral(", ")
            + QString::number(expected.longitude, 'f', 6));
    EXPECT_TRUE(part("mapClear")->isVisible());
    ASSERT_TRUE(map()->pin().has_value());
    // Turning the pin back into a position shows that it still lies under the pointer, so the
    // click did not pan the map sideways.
    EXPECT_NEAR(map()->positionOf(*map()->pin()).x(), at.x(), 1e-6);
    testing_support::savePng(&navigator, QStringLiteral("map-picker-light-narrow"));

    QTest::mouseClick(part("mapConfirm"), Qt::LeftButton);
    const std::optional<MapPickResult> result = await(std::move(picking));
    ASSERT_TRUE(result.has_value());
    // The tolerance is far finer than the six decimals on the label, so a place rounded for
    // display would generally not pass.
    EXPECT_NEAR(*result->latitude, expected.latitude, 1e-9);
    EXPECT_NEAR(*result->longitude, expected.longitude, 1e-9);
    EXPECT_EQ(navigator.overlayCount(), 0);
}

TEST_F(PickerFixture, StartsOnTheGivenPlaceOnlyWhenBothCoordinatesAreGiven)
{
    // The last three fields are what the sheet must show. With one coordinate missing the other is
    // not used either: {33.6, nothing} must open on latitude 33.5138, without a pin, at zoom 11
    // rather than 14.
    struct Case {
        std::optional<double> latitude, longitude;
        bool pinned;
        GeoPoint centre;
        double zoom;
    };
    // clang-format off
    const Case cases[] = {
        {33.6, 36.3, true, {33.6, 36.3}, 14},
        {33.6, std::nullopt, false, {33.5138, 36.2765}, 11},
        {std::nullopt, 36.3, false, {33.5138, 36.2765}, 11},
        {std::nullopt, std::nullopt, false, {33.5138, 36.2765}, 11},
        {123.0, 36.3, false, {33.5138, 36.2765}, 11}, // not a place on the earth
    };
    // clang-format on
    for (const Case &c : cases) {
        auto picking = open(c.latitude, c.longitude);
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(map()->pin().has_value(), c.pinned);
        EXPECT_NEAR(map()->center().latitude, c.centre.latitude, 1e-9);
        EXPECT_NEAR(map()->center().longitude, c.centre.longitude, 1e-9);
        EXPECT_EQ(map()->zoom(), c.zoom);
        if (c.pinned) {
            EXPECT_EQ(coordinatesLine(), QStringLiteral("33.600000, 36.300000"));
        }
        // Each round closes its own sheet and waits for the task, so the next one starts from a
        // bare window.
        QTest::mouseClick(part("mapCancel"), Qt::LeftButton);
        EXPECT_FALSE(await(std::move(picking)).has_value());
    }
}

TEST_F(PickerFixture, ConfirmWithoutAPinClearsThePlaceWhileCancelAndEscapeKeepIt)
{
    // Confirmed without a pin: a result with no place, not "no result".
    auto confirmed = open(std::nullopt, std::nullopt);
    QTest::mouseClick(part("mapConfirm"), Qt::LeftButton);
    auto empty = await(std::move(confirmed));
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->latitude.has_value());
    EXPECT_FALSE(empty->longitude.has_value());

    // "مسح" takes the pin away, and itself with it.
    auto cleared = open(33.6, 36.3);
    // Clearing only empties the pin; the sheet stays open, and the empty place is handed back by
    // the confirm click that follows.
    QTest::mouseClick(part("mapClear"), Qt::LeftButton);
    EXPECT_FALSE(map()->pin().has_value());
    EXPECT_FALSE(part("mapClear")->isVisible());
    QTest::mouseClick(part("mapConfirm"), Qt::LeftButton);
    auto none = await(std::move(cleared));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->latitude.has_value());

    auto cancelled = open(33.6, 36.3);
    QTest::mouseClick(part("mapCancel"), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(cancelled)).has_value());

    auto escaped = open(33.6, 36.3);
    // The key is sent to the map rather than the sheet, which also shows that the map doesn't keep
    // Escape to itself.
    QTest::keyClick(map(), Qt::Key_Escape);
    EXPECT_FALSE(await(std::move(escaped)).has_value());
    EXPECT_EQ(navigator.overlayCount(), 0);
}

TEST_F(PickerFixture, MyLocationPinsThePositionAndMovesTheCamera)
{
    location.position = GeoPoint { 33.52, 36.29 };
    auto picking = open(std::nullopt, std::nullopt);
    QTest::mouseClick(part("mapLocate"), Qt::LeftButton);
    // The position arrives asynchronously, so the pin is waited for. The camera and the label are
    // checked after it.
    ASSERT_TRUE(spinUntil([this] { return map()->pin().has_value(); }));
    EXPECT_EQ(*map()->pin(), (GeoPoint { 33.52, 36.29 }));
    EXPECT_EQ(map()->zoom(), 16);
    EXPECT_NEAR(map()->center().latitude, 33.52, 1e-9);
    EXPECT_NEAR(map()->center().longitude, 36.29, 1e-9);
    // The fake source keeps the limit it was called with: the sheet must allow 15 seconds for a
    // position.
    EXPECT_EQ(location.lastTimeLimit, std::chrono::milliseconds(15000));
    EXPECT_EQ(coordinatesLine(), QStringLiteral("33.520000, 36.290000"));
    EXPECT_FALSE(part("mapError")->isVisible());
    QTest::mouseClick(part("mapConfirm"), Qt::LeftButton);
    auto result = await(std::move(picking));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result->latitude, 33.52);
}

TEST_F(PickerFixture, NoLocationShowsWhyUntilTheNextTapAndClearKeepsTheMessage)
{
    // permission is the state before the tap, and answer is what the user would reply if asked.
    // The refused cases still have a position to give, so a missing pin there is due to the
    // refusal. In the "for good" case asking would succeed, so the message and a count of 0
    // together show that nobody was asked.
    struct Case {
        const char *name;
        LocationPermission permission;
        LocationPermission answer;
        std::optional<GeoPoint> position;
        QString message;
        int permissionRequests;
    };
    const Case cases[] = {
        { "refused when asked", LocationPermission::denied, LocationPermission::denied, GeoPoint { 1, 1 },
            QStringLiteral("لم يُمنَح إذن الموقع"), 1 },
        { "refused for good", LocationPermission::deniedForever, LocationPermission::granted, GeoPoint { 1, 1 },
            QStringLiteral("لم يُمنَح إذن الموقع"), 0 },
        { "no position (service off, time limit, headless)", LocationPermission::granted, LocationPermission::granted,
            std::nullopt, QStringLiteral("تعذّر الحصول على الموقع"), 0 },
    };
    for (const Case &c : cases) {
        location.permission = c.permission;
        location.answerToRequest = c.answer;
        location.position = c.position;
        // The location source is shared by the rounds of the loop, so the count has to start again
        // from zero. It is compared before the second tap on the button, which may ask again.
        location.permissionRequests = 0;
        auto picking = open(std::nullopt, std::nullopt);
        QTest::mouseClick(part("mapLocate"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([this] { return part("mapError")->isVisible(); })) << c.name;
        EXPECT_EQ(part<QLabel>("mapError")->text(), c.message) << c.name;
        EXPECT_EQ(location.permissionRequests, c.permissionRequests) << c.name;
        EXPECT_FALSE(map()->pin().has_value()) << c.name;
        // The button must be usable again after a failure, since the second half of the round taps
        // it once more.
        EXPECT_TRUE(part("mapLocate")->isEnabled()) << c.name;
        testing_support::savePng(&navigator, QStringLiteral("map-picker-no-location"));

        // A tap on the map places the pin and takes the message away.
        QTest::mouseClick(map(), Qt::LeftButton, {}, map()->rect().center());
        EXPECT_FALSE(part("mapError")->isVisible()) << c.name;
        EXPECT_TRUE(map()->pin().has_value()) << c.name;

        // "مسح" leaves a message as it is.
        QTest::mouseClick(part("mapLocate"), Qt::LeftButton);
        // The message was checked to be gone after the map tap, so seeing it here means the second
        // attempt failed anew. The pin from that tap is still in place, which gives the clear
        // button something to remove.
        ASSERT_TRUE(spinUntil([this] { return part("mapError")->isVisible(); })) << c.name;
        QTest::mouseClick(part("mapClear"), Qt::LeftButton);
        EXPECT_TRUE(part("mapError")->isVisible()) << c.name;
        EXPECT_FALSE(map()->pin().has_value()) << c.name;

        QTest::mouseClick(part("mapCancel"), Qt::LeftButton);
        EXPECT_FALSE(await(std::move(picking)).has_value());
    }
}

TEST_F(PickerFixture, LocationRequestRunsOnceAndIsDroppedWhenTheSheetCloses)
{
    location.position = GeoPoint { 33.52, 36.29 };
    // The fake source now keeps the request open until release(), which holds the sheet in its
    // waiting state long enough to look at it.
    location.holdRequests = true;
    auto picking = open(std::nullopt, std::nullopt);
    QTest::mouseClick(part("mapLocate"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return location.heldRequests() == 1; }));
    EXPECT_FALSE(part("mapLocate")->isEnabled());
    EXPECT_TRUE(testing_support::childOf<Spinner>(sheet()).isVisible());
    testing_support::savePng(&navigator, QStringLiteral("map-picker-locating"));
    // A second tap while the first request is pending must not reach the source, so the count
    // stays at 1.
    QTest::mouseClick(part("mapLocate"), Qt::LeftButton);
    EXPECT_EQ(location.positionRequests, 1);

    QTest::mouseClick(part("mapCancel"), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(picking)).has_value());
    // The answer arrives after the sheet is gone: nothing happens, nothing breaks.
    location.release();
    // Several turns of the event loop give work queued by the late answer the chance to run inside
    // this test.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(navigator.overlayCount(), 0);
}

TEST_F(PickerFixture, DragPansWithoutAPinAndTheWheelAndButtonsZoomAboutTheirPoint)
{
    auto picking = open(std::nullopt, std::nullopt);
    MapTileView *view = map();
    const GeoPoint before = view->center();
    // Taken from a QRectF because the centre of a QRect is rounded to whole pixels.
    const QPointF start = QRectF(view->rect()).center();
    // Builds the events by hand to control exact positions and the held buttons. By Qt's
    // convention a move names no button of its own and reports the held one in buttons, while a
    // release reports it as no longer held.
    auto mouse = [view](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step)
        mouse(QEvent::MouseMove, start + QPointF(10 * step, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, start + QPointF(100, 0), Qt::NoButton);
    // The release ends a drag of 100 pixels, so it must not count as a click that sets a pin.
    EXPECT_FALSE(view->pin().has_value());
    // The earth follows the pointer: dragged east, the centre is now further west.
    const double degreesPerPixel = 360.0 / MapMath::worldSize(view->zoom());
    // With 256-pixel tiles the world is 524288 pixels wide at zoom 11, so 100 pixels are about
    // 0.0687 degrees and the centre moves from 36.2765 to about 36.2078.
    EXPECT_NEAR(view->center().longitude, before.longitude - 100 * degreesPerPixel, 1e-9);
    EXPECT_NEAR(view->center().latitude, before.latitude, 1e-9);

    const QPointF pointer = start + QPointF(-60, 40);
    // Read after the drag and before the wheel turns. The pointer is away from the centre, so
    // zooming about the centre would move this place from under it and fail the checks below.
    const GeoPoint under = view->placeAt(pointer);
    // An angle of 120 is one notch of an ordinary wheel, turned away from the user, and must zoom
    // in by exactly one level.
    QWheelEvent wheel(
        pointer, view->mapToGlobal(pointer), {}, { 0, 120 }, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_EQ(view->zoom(), 12);
    EXPECT_NEAR(view->placeAt(pointer).latitude, under.latitude, 1e-9);
    EXPECT_NEAR(view->placeAt(pointer).longitude, under.longitude, 1e-9);

    QTest::mouseClick(part<QToolButton>("mapZoomIn"), Qt::LeftButton);
    EXPECT_EQ(view->zoom(), 13);
    QTest::mouseClick(part<QToolButton>("mapZoomOut"), Qt::LeftButton);
    QTest::mouseClick(part<QToolButton>("mapZoomOut"), Qt::LeftButton);
    // One step in and two out from 12 runs through 13 and 12 to 11.
    EXPECT_EQ(view->zoom(), 11);

    // Across the antimeridian the longitude stays in range and the tiles wrap.
    view->setCamera({ 10, 179.9 }, 3);
    // At zoom 3 the world is 2048 pixels wide, so 20 pixels are 3.52 degrees. The centre goes from
    // 179.9 to 183.42, which has to be reported as -176.58.
    view->dragBy({ -20, 0 });
    EXPECT_GE(view->center().longitude, -180);
    EXPECT_LT(view->center().longitude, -170);
    // Zoom 3 has 8 columns, numbered 0 to 7. Tiles past the edge must be asked for under their
    // wrapped column, never as 8 or -1.
    for (const TileKey &key : view->visibleTiles()) {
        EXPECT_GE(key.x, 0);
        EXPECT_LT(key.x, 8);
    }
    // Waits for the view across the edge to load as well, so the wrapped addresses are really
    // requested.
    settle();
    QTest::mouseClick(part("mapCancel"), Qt::LeftButton);
    await(std::move(picking));
}

TEST_F(PickerFixture, LooksInBothThemesOnAWideWindow)
{
    navigator.resize(1280, 800);
    for (const bool dark : { false, true }) {
        // The look is set before the sheet is opened, so the sheet is built under it.
        AppTheme::apply(*qApp, dark);
        auto picking = open(33.5138, 36.2765);
        settle();
        testing_support::savePng(
            &navigator, dark ? QStringLiteral("map-picker-dark-wide") : QStringLiteral("map-picker-light-wide"));
        // The sheet's surface follows the look.
        QWidget *card = sheet()->parentWidget();
        const QColor surface = card->grab().toImage().pixelColor(8, card->height() / 2);
        // One comparison serves both looks: the surface must be in the darker half of the 0 to 255
        // range exactly when the dark look is on.
        EXPECT_EQ(surface.lightness() < 128, dark);
        QTest::mouseClick(part("mapCancel"), Qt::LeftButton);
        await(std::move(picking));
    }
    // The look belongs to the application, which outlives this test, so the light one is put back
    // for whatever runs next.
    AppTheme::apply(*qApp, false);
}

} // namespace
