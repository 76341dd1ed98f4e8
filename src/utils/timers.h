#pragma once

// Timers behind an interface, beside Clock, so tests fire them instead of waiting: debounced searches,
// periodic reports, per-second countdowns and per-minute clocks. A timer belongs to whoever holds its
// handle; destroying the handle stops it, so a callback never runs for a screen that is gone.

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class FakeClock;

class Timer
{
public:
    virtual ~Timer() = default;
    // Starts the timer, or starts it again from now when it is running.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class Timers
{
public:
    using Callback = std::function<void()>;

    virtual ~Timers() = default;
    // Runs `callback` once, `interval` after start().
    virtual std::unique_ptr<Timer> oneShot(std::chrono::milliseconds interval, Callback callback) = 0;
    // Runs `callback` every `interval` after start() until stopped.
    virtual std::unique_ptr<Timer> repeating(std::chrono::milliseconds interval, Callback callback) = 0;

    // Qt's timers on the calling thread's event loop.
    static Timers &system();
};

// Runs its callback once the calls to trigger() have paused for the interval (a search that waits for
// the last keystroke).
class Debouncer
{
public:
    Debouncer(Timers &timers, std::chrono::milliseconds interval, Timers::Callback callback);
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void trigger() { m_timer->start(); }
    void cancel() { m_timer->stop(); }
    bool pending() const { return m_timer->isActive(); }
    // Runs a pending callback now.
    void flush();

private:
    std::unique_ptr<Timer> m_timer;
    Timers::Callback m_callback;
};

// Timers that fire only when the test moves time. advance() moves a FakeClock along, when one is
// given, so what the callbacks read from the clock agrees with the timers.
class FakeTimers final : public Timers
{
public:
    explicit FakeTimers(FakeClock *clock = nullptr);
    ~FakeTimers() override;

    std::unique_ptr<Timer> oneShot(std::chrono::milliseconds interval, Callback callback) override;
    std::unique_ptr<Timer> repeating(std::chrono::milliseconds interval, Callback callback) override;

    // Moves time on by `step`, firing every timer that falls due on the way, in time order; returns how
    // many callbacks ran.
    int advance(std::chrono::milliseconds step);
    // Moves time to the latest due time among the running timers, firing what falls due on the way.
    int fireAll();
    // Running timers.
    int activeCount() const;
    std::chrono::milliseconds elapsed() const { return m_now; }

private:
    friend class FakeTimer;
    struct Entry;
    Entry *nextDue(std::chrono::milliseconds until) const;
    void moveTo(std::chrono::milliseconds when);

    FakeClock *m_clock;
    std::chrono::milliseconds m_now { 0 };
    std::vector<Entry *> m_entries;
};
