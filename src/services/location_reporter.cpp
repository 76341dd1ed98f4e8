/*
 * Reports the position from a repeating timer, one run at a time. Each tick starts the coroutine
 * run, which passes the service check, the permission and the position request before it hands the
 * point to the callback. The state of a run lives in a block owned jointly by reporter and
 * coroutine, so a run that resumes after the reporter is destroyed can still see that and stop.
 */
#include "services/location_reporter.h"

#include "utils/async.h"

#include <QDebug>

struct LocationReporter::Shared {
    bool alive = true;
    bool inFlight = false;
    int runs = 0;
    int skipped = 0;
    int sent = 0;
};

LocationReporter::LocationReporter(Timers &timers, LocationSource &source, Send send)
    : m_source(source), m_send(std::move(send)), m_shared(std::make_shared<Shared>())
{
    m_timer = timers.repeating(kPeriod, [this] { tick(); });
}

LocationReporter::~LocationReporter()
{
    // Tells a waiting run to stop at its next check; the timer goes too, since its callback
    // captures `this`.
    m_shared->alive = false;
    m_timer.reset();
}

void LocationReporter::start()
{
    tick();
    m_timer->start();
}

bool LocationReporter::running() const
{
    return m_timer->isActive();
}

bool LocationReporter::inFlight() const
{
    return m_shared->inFlight;
}

int LocationReporter::runs() const
{
    return m_shared->runs;
}

int LocationReporter::skipped() const
{
    return m_shared->skipped;
}

int LocationReporter::sent() const
{
    return m_shared->sent;
}

void LocationReporter::tick()
{
    if (m_shared->inFlight) {
        ++m_shared->skipped;
        return;
    }
    // Set before the coroutine starts, so a tick arriving during its first wait is counted as
    // skipped.
    m_shared->inFlight = true;
    ++m_shared->runs;
    spawn(run(m_shared, &m_source, m_send), QStringLiteral("location report"));
}

// Static, with its own copies of the block and the callback, so it never touches the reporter.
// `source` is a bare pointer, hence `alive` is checked after each wait before it is used again.
QCoro::Task<> LocationReporter::run(std::shared_ptr<Shared> shared, LocationSource *source, Send send)
{
    try {
        auto on = source->serviceEnabled();
        if (!co_await std::move(on) || !shared->alive)
            throw LocationError(QStringLiteral("location service off"), false);
        auto check = source->checkPermission();
        LocationPermission permission = co_await std::move(check);
        if (!shared->alive)
            throw LocationError(QStringLiteral("reporter ended"), false);
        if (permission == LocationPermission::denied) {
            auto ask = source->requestPermission();
            permission = co_await std::move(ask);
        }
        if (permission != LocationPermission::granted || !shared->alive)
            throw LocationError(QStringLiteral("permission refused"), true);
        auto position = source->currentPosition(kPositionTimeLimit);
        const GeoPoint point = co_await std::move(position);
        // The page closed while the position was asked: the source may be gone, and nothing is sent.
        if (!shared->alive)
            throw LocationError(QStringLiteral("reporter ended"), false);
        // Counted before the callback runs, so a send that throws is included.
        ++shared->sent;
        auto sending = send(point);
        co_await std::move(sending);
    } catch (const LocationError &e) {
        qDebug().noquote() << "location report skipped:" << e.detail;
    } catch (const std::exception &e) {
        qDebug().noquote() << "location report failed:" << e.what();
    }
    shared->inFlight = false;
}
