#pragma once

// The driver's position sent to the server while the task list is open: once at the start and then
// on every tick of a repeating timer. A run stops quietly when the location service is off or the
// permission is refused (a refusal is asked again on each run, a refusal for good never), and any
// failure waits for the next tick. Runs never pile up: the position is asked with a time limit
// below the period, and a tick that comes while the previous run still waits is skipped. Once the
// reporter is gone nothing more is sent, even by a run whose position arrives later.

#include "services/location_source.h"
#include "utils/timers.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class LocationReporter
{
public:
    using Send = std::function<QCoro::Task<>(GeoPoint)>;

    static constexpr std::chrono::milliseconds kPeriod { std::chrono::seconds(180) };
    static constexpr std::chrono::milliseconds kPositionTimeLimit { std::chrono::seconds(60) };

    // `source` must outlive the reporter; `send` delivers one position (it may throw).
    LocationReporter(Timers &timers, LocationSource &source, Send send);
    ~LocationReporter();
    LocationReporter(const LocationReporter &) = delete;
    LocationReporter &operator=(const LocationReporter &) = delete;

    // One run now, then one per period.
    void start();
    bool running() const;
    // A run has started and not ended yet.
    bool inFlight() const;
    // Runs started, ticks skipped because a run was still waiting, positions handed to `send`.
    int runs() const;
    int skipped() const;
    int sent() const;

private:
    struct Shared;
    void tick();
    static QCoro::Task<> run(std::shared_ptr<Shared> shared, LocationSource *source, Send send);

    LocationSource &m_source;
    Send m_send;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Timer> m_timer;
};
