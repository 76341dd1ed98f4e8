#pragma once

// The device's location, behind a small interface: Qt Positioning in the program, a fake in tests.

#include "data/api_exception.h"
#include "services/map_tiles.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class QGeoPositionInfoSource;

enum class LocationPermission { granted, denied, deniedForever };

// No position could be had. `permissionDenied`: the system refused this program access to the
// location; otherwise the service is missing or off, the time limit passed, or the platform failed.
class LocationError : public AppError
{
public:
    LocationError(QString detail, bool permissionDenied)
        : AppError(QStringLiteral("تعذّر الحصول على الموقع"))
        , detail(std::move(detail))
        , permissionDenied(permissionDenied)
    { }
    QString detail; // for the debug log
    bool permissionDenied;
};

class LocationSource
{
public:
    virtual ~LocationSource() = default;
    // Whether the device has a location service switched on at all.
    virtual QCoro::Task<bool> serviceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    // Asks the user once; gives the answer.
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // One position with the best accuracy the device has, within `timeLimit`; throws LocationError.
    virtual QCoro::Task<GeoPoint> currentPosition(std::chrono::milliseconds timeLimit) = 0;
};

// Qt Positioning. The desktop has no per-program location permission in Qt 6.4, so the permission
// reads as granted and a refusal arrives as an access error of the position request. Each request
// makes its own position source through `factory` (the platform's default source unless given: the
// default source does not exist on a machine without a location service, for instance headless; tests
// give an NMEA source replaying a file).
class QtLocationSource final : public QObject, public LocationSource
{
    Q_OBJECT

public:
    using Factory = std::function<QGeoPositionInfoSource *(QObject *parent)>;
    explicit QtLocationSource(Factory factory = {}, QObject *parent = nullptr);
    ~QtLocationSource() override;

    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<GeoPoint> currentPosition(std::chrono::milliseconds timeLimit) override;

private:
    Factory m_factory;
};

// A location source for tests: the permission answers and the outcome of a position request are set by
// the test. With `holdRequests` a request waits until `release()` (or the source's end, which fails it).
class FakeLocationSource final : public LocationSource
{
public:
    FakeLocationSource() = default;
    ~FakeLocationSource() override;

    bool serviceOn = true;
    LocationPermission permission = LocationPermission::granted;
    // What requestPermission answers (and then keeps as the permission).
    LocationPermission answerToRequest = LocationPermission::denied;
    // The position given, or none to fail with an unavailable location.
    std::optional<GeoPoint> position;
    bool holdRequests = false;

    int permissionRequests = 0;
    int positionRequests = 0;
    std::optional<std::chrono::milliseconds> lastTimeLimit;

    // Lets the held requests finish with the outcome set now.
    void release();
    int heldRequests() const { return int(m_held.size()); }

    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<GeoPoint> currentPosition(std::chrono::milliseconds timeLimit) override;

private:
    QList<Completer<bool>> m_held;
};
