#include "services/location_source.h"

#include <QDebug>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

struct DeleteLaterPointer {
    QPointer<QObject> object;
    ~DeleteLaterPointer()
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

QtLocationSource::QtLocationSource(Factory factory, QObject *parent) : QObject(parent), m_factory(std::move(factory))
{ }

QtLocationSource::~QtLocationSource() = default;

QCoro::Task<bool> QtLocationSource::serviceEnabled()
{
    // A given factory stands for a source the caller knows to exist (a replayed file in tests).
    co_return bool(m_factory) || !QGeoPositionInfoSource::availableSources().isEmpty();
}

QCoro::Task<LocationPermission> QtLocationSource::checkPermission()
{
    co_return LocationPermission::granted;
}

QCoro::Task<LocationPermission> QtLocationSource::requestPermission()
{
    co_return LocationPermission::granted;
}

QCoro::Task<GeoPoint> QtLocationSource::currentPosition(std::chrono::milliseconds timeLimit)
{
    QGeoPositionInfoSource *source = m_factory ? m_factory(this) : QGeoPositionInfoSource::createDefaultSource(this);
    if (!source)
        throw LocationError(QStringLiteral("no position source on this system"), false);
    DeleteLaterPointer hold { source };

    Completer<GeoPoint> answer;
    auto fail = [answer](QString detail, bool denied) mutable {
        answer.completeWithError(std::make_exception_ptr(LocationError(std::move(detail), denied)));
    };
    connect(
        source, &QGeoPositionInfoSource::positionUpdated, source, [answer, fail](const QGeoPositionInfo &info) mutable {
            const QGeoCoordinate c = info.coordinate();
            if (!info.isValid() || !c.isValid() || !std::isfinite(c.latitude()) || !std::isfinite(c.longitude()))
                fail(QStringLiteral("invalid position"), false);
            else
                answer.complete(GeoPoint { c.latitude(), c.longitude() });
        });
    connect(
        source, &QGeoPositionInfoSource::errorOccurred, source, [fail](QGeoPositionInfoSource::Error error) mutable {
            fail(QStringLiteral("position source error %1").arg(int(error)),
                error == QGeoPositionInfoSource::AccessError);
        });
    // The source gone (this object ended under the request) must still end the wait.
    connect(source, &QObject::destroyed, [fail]() mutable { fail(QStringLiteral("source ended"), false); });
    // Some backends never answer a request at all: the time limit is also kept here.
    auto *guard = new QTimer(source);
    guard->setSingleShot(true);
    connect(guard, &QTimer::timeout, source, [fail]() mutable { fail(QStringLiteral("time limit passed"), false); });
    guard->start(int(timeLimit.count()) + 1000);

    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    source->requestUpdate(int(timeLimit.count()));
    // An error right at the start (a source that cannot work at all) is only reported by error().
    if (source->error() != QGeoPositionInfoSource::NoError
        && source->error() != QGeoPositionInfoSource::UpdateTimeoutError)
        fail(QStringLiteral("position source error %1").arg(int(source->error())),
            source->error() == QGeoPositionInfoSource::AccessError);

    auto future = answer.future();
    // Nothing of this object is touched after the wait: it may be gone by then.
    try {
        co_return co_await future;
    } catch (const LocationError &e) {
        qDebug().noquote() << "location failed:" << e.detail;
        throw;
    }
}

FakeLocationSource::~FakeLocationSource()
{
    for (Completer<bool> &held : m_held)
        held.complete(false);
}

void FakeLocationSource::release()
{
    const QList<Completer<bool>> held = std::exchange(m_held, {});
    for (Completer<bool> completer : held)
        completer.complete(true);
}

QCoro::Task<bool> FakeLocationSource::serviceEnabled()
{
    co_return serviceOn;
}

QCoro::Task<LocationPermission> FakeLocationSource::checkPermission()
{
    co_return permission;
}

QCoro::Task<LocationPermission> FakeLocationSource::requestPermission()
{
    ++permissionRequests;
    permission = answerToRequest;
    co_return permission;
}

QCoro::Task<GeoPoint> FakeLocationSource::currentPosition(std::chrono::milliseconds timeLimit)
{
    ++positionRequests;
    lastTimeLimit = timeLimit;
    if (holdRequests) {
        Completer<bool> held;
        m_held.append(held);
        auto future = held.future();
        const bool released = co_await future;
        // The source ended while the request waited: `this` is gone.
        if (!released)
            throw LocationError(QStringLiteral("source ended"), false);
    }
    if (permission != LocationPermission::granted)
        throw LocationError(QStringLiteral("permission refused"), true);
    if (!position)
        throw LocationError(QStringLiteral("no position"), false);
    co_return *position;
}
