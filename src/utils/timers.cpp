/*
 * Offers timers run by Qt's event loop and fake ones run by advance(), both behind the same
 * interface. A fake timer's state lives in an Entry shared between its handle, which frees it, and
 * the FakeTimers that lists it. Either side may go first: the handle takes its entry off the list,
 * and FakeTimers clears the owner in the entries left. advance() repeatedly picks the next due
 * entry, moves time to it and runs its callback. Debouncer works with either kind, since it only
 * restarts a one-shot timer.
 */
#include "utils/timers.h"

#include "utils/clock.h"

#include <QTimer>

#include <algorithm>

namespace {

class QtTimer final : public Timer
{
public:
    QtTimer(std::chrono::milliseconds interval, bool repeat, Timers::Callback callback)
    {
        m_timer.setSingleShot(!repeat);
        m_timer.setInterval(interval);
        // A default timer may fire up to 5 % early; countdowns and reports want the interval itself.
        m_timer.setTimerType(Qt::PreciseTimer);
        // The connection ends with m_timer, its sender, so destroying the handle also drops the
        // callback.
        QObject::connect(&m_timer, &QTimer::timeout, [callback = std::move(callback)] { callback(); });
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class QtTimers final : public Timers
{
public:
    std::unique_ptr<Timer> oneShot(std::chrono::milliseconds interval, Callback callback) override
    {
        return std::make_unique<QtTimer>(interval, false, std::move(callback));
    }
    std::unique_ptr<Timer> repeating(std::chrono::milliseconds interval, Callback callback) override
    {
        return std::make_unique<QtTimer>(interval, true, std::move(callback));
    }
};

} // namespace

Timers &Timers::system()
{
    static QtTimers timers;
    return timers;
}

// The timer is made before m_callback is set, so the lambda goes through `this` and reads the
// member only on firing. That captured pointer is also why a Debouncer must not be copied.
Debouncer::Debouncer(Timers &timers, std::chrono::milliseconds interval, Timers::Callback callback)
    : m_timer(timers.oneShot(interval, [this] { m_callback(); })), m_callback(std::move(callback))
{ }

void Debouncer::flush()
{
    if (!m_timer->isActive())
        return;
    // Stopped first, so a trigger() made inside the callback stays pending.
    m_timer->stop();
    m_callback();
}

// ----- fake timers -----

struct FakeTimers::Entry {
    // Null once the FakeTimers is gone.
    FakeTimers *owner = nullptr;
    std::chrono::milliseconds interval { 0 };
    bool repeat = false;
    bool active = false;
    // Measured on the scale of m_now, which begins at zero.
    std::chrono::milliseconds due { 0 };
    // Ties at the same due time fire in the order the timers were started.
    quint64 order = 0;
    Timers::Callback callback;
};

class FakeTimer final : public Timer
{
public:
    explicit FakeTimer(FakeTimers::Entry *entry) : m_entry(entry) { }
    ~FakeTimer() override
    {
        if (FakeTimers *owner = m_entry->owner)
            owner->m_entries.erase(std::find(owner->m_entries.begin(), owner->m_entries.end(), m_entry));
        delete m_entry;
    }
    void start() override
    {
        // One counter serves all fake timers. A restart takes a new number and so moves behind
        // others due at the same time.
        static quint64 starts = 0;
        m_entry->active = true;
        m_entry->order = ++starts;
        // Without an owner the timer only counts as active; nothing is left to fire it.
        if (m_entry->owner)
            m_entry->due = m_entry->owner->m_now + m_entry->interval;
    }
    void stop() override { m_entry->active = false; }
    bool isActive() const override { return m_entry->active; }

private:
    FakeTimers::Entry *m_entry;
};

FakeTimers::FakeTimers(FakeClock *clock) : m_clock(clock)
{ }

FakeTimers::~FakeTimers()
{
    // Handles may outlive this object and still delete their entries, so the entries are only
    // detached here.
    for (Entry *entry : m_entries)
        entry->owner = nullptr;
}

std::unique_ptr<Timer> FakeTimers::oneShot(std::chrono::milliseconds interval, Callback callback)
{
    // Listed at once but inactive, so it cannot fire before start().
    auto *entry = new Entry { this, interval, false, false, {}, 0, std::move(callback) };
    m_entries.push_back(entry);
    return std::make_unique<FakeTimer>(entry);
}

std::unique_ptr<Timer> FakeTimers::repeating(std::chrono::milliseconds interval, Callback callback)
{
    auto *entry = new Entry { this, interval, true, false, {}, 0, std::move(callback) };
    m_entries.push_back(entry);
    return std::make_unique<FakeTimer>(entry);
}

FakeTimers::Entry *FakeTimers::nextDue(std::chrono::milliseconds until) const
{
    Entry *next = nullptr;
    for (Entry *entry : m_entries) {
        // A timer due exactly at `until` still fires.
        if (!entry->active || entry->due > until)
            continue;
        if (!next || entry->due < next->due || (entry->due == next->due && entry->order < next->order))
            next = entry;
    }
    return next;
}

void FakeTimers::moveTo(std::chrono::milliseconds when)
{
    // Time never runs backwards, even when a callback has itself called advance() and gone past
    // the outer target.
    if (when <= m_now)
        return;
    if (m_clock)
        m_clock->advanceMSecs((when - m_now).count());
    m_now = when;
}

int FakeTimers::advance(std::chrono::milliseconds step)
{
    const std::chrono::milliseconds until = m_now + step;
    int fired = 0;
    // One callback at a time, looking again after each: a callback may stop, start or destroy timers.
    while (Entry *entry = nextDue(until)) {
        // Time moves before the callback runs, so a timer started inside it counts from this due
        // time. With a 100 ms repeating timer just started, advance(250) fires at 100 and 200,
        // returns 2 and leaves the next due at 300.
        moveTo(entry->due);
        if (entry->repeat)
            entry->due += std::max(entry->interval, std::chrono::milliseconds(1));
        else
            entry->active = false;
        // Copied because the callback may destroy its own timer, and with it the entry holding the
        // function; the entry is not touched afterwards.
        Timers::Callback callback = entry->callback;
        callback();
        ++fired;
    }
    moveTo(until);
    return fired;
}

// The target is fixed before anything fires. With a one-shot at 500 ms and a 200 ms repeating
// timer, both just started, it runs three callbacks (200, 400, 500), and the repeating one stays
// active.
int FakeTimers::fireAll()
{
    std::vector<std::pair<std::chrono::milliseconds, quint64>> due;
    for (const Entry *entry : m_entries) {
        if (entry->active)
            due.emplace_back(entry->due, entry->order);
    }
    if (due.empty())
        return 0;
    const auto last = std::max_element(due.begin(), due.end())->first;
    return advance(last - m_now);
}

int FakeTimers::activeCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry *entry) { return entry->active; }));
}
