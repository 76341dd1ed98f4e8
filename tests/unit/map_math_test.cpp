// The web map's arithmetic: tile numbers, pixels to places and back, wrapping of longitudes, clamping of
// latitudes, and which tile addresses are fetched at all.
#include "services/map_tiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct TileCase {
    double latitude;
    double longitude;
    int zoom;
    int x;
    int y;
    double pixelX; // in the world image of the zoom
    double pixelY;
};

// Expected values worked out with the usual slippy-map formula outside this code.
// clang-format off
const TileCase kTileCases[] = {
    {33.5138, 36.2765, 11, 1230, 821, 314975.4823111111, 210288.20860360473},     // Damascus
    {51.5074, -0.1278, 10, 511, 340, 130978.93888, 87169.57060054864},            // London, just west of 0°
    {-33.8688, 151.2093, 12, 3768, 2457, 964717.0082133333, 629242.3326656377},   // Sydney
    {0, 0, 1, 1, 1, 256.0, 256.0},                                                // the centre of the world
    {40.7128, -74.0060, 15, 9647, 12320, 2469839.212088889, 3153955.5321135176},  // New York
    {85.0511, 179.9999, 3, 7, 0, 2047.9994311111113, 0.001897888459097885},       // north-east corner
    {-85.0511, -180, 3, 0, 7, 0.0, 2047.998102111541},                            // south-west corner
};
// clang-format on

class TileTable : public ::testing::TestWithParam<TileCase>
{
};

TEST_P(TileTable, PlaceGivesTileAndPixelAndBack)
{
    const TileCase c = GetParam();
    const TileKey key = MapMath::tileAt({ c.latitude, c.longitude }, c.zoom);
    EXPECT_EQ(key, (TileKey { c.zoom, c.x, c.y }));
    const QPointF pixel = MapMath::toPixel({ c.latitude, c.longitude }, c.zoom);
    EXPECT_NEAR(pixel.x(), c.pixelX, 1e-6);
    EXPECT_NEAR(pixel.y(), c.pixelY, 1e-6);
    const GeoPoint back = MapMath::fromPixel(pixel, c.zoom);
    EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
    // 180° W and 180° E are one meridian; the place comes back in [-180, 180).
    EXPECT_NEAR(back.longitude, MapMath::wrapLongitude(c.longitude), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Places, TileTable, ::testing::ValuesIn(kTileCases));

TEST(MapMath, LongitudesWrapIntoOneWorld)
{
    const std::pair<double, double> cases[] = {
        { 0, 0 },
        { 179.5, 179.5 },
        { 180, -180 },
        { -180, -180 },
        { 190, -170 },
        { -190, 170 },
        { 540, -180 },
        { 359.5, -0.5 },
        { -725, -5 },
        { 36.2765, 36.2765 },
    };
    for (const auto &[input, expected] : cases)
        EXPECT_NEAR(MapMath::wrapLongitude(input), expected, 1e-9) << input;
    EXPECT_EQ(MapMath::wrapLongitude(std::nan("")), 0);
}

TEST(MapMath, LatitudesBeyondTheSquareWorldAreClamped)
{
    EXPECT_NEAR(MapMath::clampLatitude(90), MapMath::kMaxLatitude, 1e-12);
    EXPECT_NEAR(MapMath::clampLatitude(-89), -MapMath::kMaxLatitude, 1e-12);
    EXPECT_EQ(MapMath::clampLatitude(45), 45);
    // The north edge is the first row, the south edge the last, at any zoom.
    EXPECT_EQ(MapMath::tileAt({ 90, 10 }, 4).y, 0);
    EXPECT_EQ(MapMath::tileAt({ -90, 10 }, 4).y, 15);
    EXPECT_NEAR(MapMath::project({ 90, 0 }).y(), 0.0, 1e-9);
    EXPECT_NEAR(MapMath::project({ -90, 0 }).y(), 1.0, 1e-9);
}

TEST(MapMath, ColumnsWrapAroundTheWorld)
{
    const std::tuple<int, int, int> cases[]
        = { { -1, 2, 3 }, { 4, 2, 0 }, { 5, 2, 1 }, { -9, 3, 7 }, { 0, 0, 0 }, { 3, 0, 0 } };
    for (const auto &[x, zoom, expected] : cases)
        EXPECT_EQ(MapMath::wrapColumn(x, zoom), expected) << x << " at " << zoom;
    // A pixel one world to the east is the same place.
    const double world = MapMath::worldSize(5);
    const GeoPoint here = MapMath::fromPixel({ 1000, 500 }, 5);
    const GeoPoint again = MapMath::fromPixel({ 1000 + world, 500 }, 5);
    EXPECT_NEAR(here.longitude, again.longitude, 1e-9);
    EXPECT_NEAR(here.latitude, again.latitude, 1e-9);
}

TEST(MapMath, FractionalZoomScalesTheWorld)
{
    EXPECT_DOUBLE_EQ(MapMath::worldSize(0), 256);
    EXPECT_DOUBLE_EQ(MapMath::worldSize(11), 256 * 2048);
    EXPECT_NEAR(MapMath::worldSize(10.5), 256 * 1024 * std::sqrt(2.0), 1e-6);
    const GeoPoint place { 33.5138, 36.2765 };
    const GeoPoint back = MapMath::fromPixel(MapMath::toPixel(place, 13.37), 13.37);
    EXPECT_NEAR(back.latitude, place.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, place.longitude, 1e-9);
}

TEST(TileAddress, TemplateIsFilledAndOnlyHttpIsFetched)
{
    const TileKey key { 11, 1230, 821 };
    EXPECT_EQ(TileLoader::tileUrl(QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"), key).toString(),
        QStringLiteral("https://tile.openstreetmap.org/11/1230/821.png"));
    EXPECT_EQ(
        TileLoader::tileUrl(QStringLiteral("http://127.0.0.1:8080/tiles/{z}/{x}/{y}.png?style=std"), key).toString(),
        QStringLiteral("http://127.0.0.1:8080/tiles/11/1230/821.png?style=std"));
    for (const char *refused : { "file:///tmp/{z}/{x}/{y}.png", "ftp://tiles.example/{z}/{x}/{y}.png",
             "javascript:alert({z})", "/{z}/{x}/{y}.png", "https:///{z}/{x}/{y}.png", "" }) {
        EXPECT_TRUE(TileLoader::tileUrl(QString::fromLatin1(refused), key).isEmpty()) << refused;
    }
    // The build's address is https.
    EXPECT_TRUE(TileLoader::defaultTemplate().startsWith(QLatin1String("https://")));
}

TEST(TileAddress, UserAgentNamesTheComponentAndTheApplication)
{
    const QByteArray agent = TileLoader::userAgent();
    EXPECT_TRUE(agent.startsWith("VelmarTileView/")) << agent.constData();
    EXPECT_TRUE(agent.contains(" (") && agent.endsWith(")")) << agent.constData();
}

} // namespace
