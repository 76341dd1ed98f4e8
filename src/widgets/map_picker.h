#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QString>

#include <optional>

class ApiClient;
class LocationSource;
class QWidget;

// A place confirmed in the map picker. Both values none means "no place": the user confirmed without
// a pin, and the caller clears its place.
struct MapPickResult {
    std::optional<double> latitude;
    std::optional<double> longitude;
};
Q_DECLARE_METATYPE(MapPickResult)

// What the picker uses besides its coordinates. Left empty, it takes the program's own: the client of
// the window's application state (whose network manager fetches the tiles), the device's location
// through Qt Positioning, the tile address of the build and the user's cache folder.
struct MapPickerOptions {
    ApiClient *api = nullptr;
    LocationSource *location = nullptr; // not owned; must outlive the sheet
    QString tileUrl;
    QString cacheDir;
};

// Opens the map picker as a bottom sheet over the root page stack, centred on the given place with its
// pin there when both coordinates are given. Gives none when the sheet is cancelled or dismissed, and a
// MapPickResult when it is confirmed.
QCoro::Task<std::optional<MapPickResult>> showMapPicker(
    QWidget *context, std::optional<double> latitude, std::optional<double> longitude, MapPickerOptions options = {});
