/*
 * Checks hand-driven timers, the debouncer built on them, and the system timers. FakeTimers runs
 * callbacks inside advance() or fireAll(), so most tests finish without real waiting and can name
 * exact moments. A timer does nothing until start(), and advance() returns how many callbacks ran.
 * The last test needs the real event loop and therefore waits through spinUntil.
 */
#include "support/test_support.h"
#include "utils/clock.h"
#include "utils/timers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace {

TEST(Timers, FakeTimersFireInTimeOrderAndMoveTheClock)
{
    FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    FakeTimers timers(&clock);
    QStringList fired;
    auto once = timers.oneShot(300ms, [&] { fired << QStringLiteral("once@") + clock.now().toString("ss.zzz"); });
    auto tick = timers.repeating(200ms, [&] { fired << QStringLiteral("tick@") + clock.now().toString("ss.zzz"); });
    once->start();
    tick->start();
    EXPECT_EQ(timers.activeCount(), 2);

    // The first step stops 1 ms before the repeating timer is due. The second goes from 199 to 699
    // ms and passes 200, 300, 400 and 600, hence four runs. The stamps show the clock standing at
    // each due time while its callback runs.
    EXPECT_EQ(timers.advance(199ms), 0);
    EXPECT_EQ(timers.advance(500ms), 4);
    EXPECT_EQ(fired, QStringList({ "tick@00.200", "once@00.300", "tick@00.400", "tick@00.600" }));
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(tick->isActive());
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 3, 5), QTime(9, 0, 0, 699)));

    tick->stop();
    EXPECT_EQ(timers.advance(10s), 0);
}

TEST(Timers, ADestroyedOrStoppedTimerNeverFires)
{
    FakeTimers timers;
    int runs = 0;
    auto kept = timers.oneShot(100ms, [&] { ++runs; });
    {
        auto gone = timers.oneShot(50ms, [&] { runs += 100; });
        gone->start();
    }
    kept->start();
    kept->stop();
    EXPECT_EQ(timers.advance(1s), 0);
    EXPECT_EQ(runs, 0);
    kept->start();
    // fireAll() runs the restarted timer without any time being advanced.
    EXPECT_EQ(timers.fireAll(), 1);
    EXPECT_EQ(runs, 1);
}

TEST(Timers, ACallbackMayStopOrDestroyAnotherTimer)
{
    FakeTimers timers;
    std::unique_ptr<Timer> second;
    int secondRuns = 0;
    second = timers.oneShot(100ms, [&] { ++secondRuns; });
    auto first = timers.oneShot(100ms, [&] { second.reset(); });
    first->start();
    second->start();
    // Both fall due at once; the first started goes first and removes the other.
    second->stop();
    // Restarting puts this timer behind the other in start order.
    second->start();
    EXPECT_EQ(timers.advance(1s), 1);
    EXPECT_EQ(secondRuns, 0);
}

TEST(Timers, DebouncerRunsOnceAfterTheLastTrigger)
{
    FakeTimers timers;
    int runs = 0;
    Debouncer debounce(timers, 350ms, [&] { ++runs; });
    debounce.trigger();
    timers.advance(200ms);
    debounce.trigger();
    // This reaches 549 ms, past the first trigger's 350 but 1 ms short of the second's.
    timers.advance(349ms);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(debounce.pending());
    timers.advance(1ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(debounce.pending());

    debounce.trigger();
    debounce.cancel();
    timers.advance(1s);
    EXPECT_EQ(runs, 1);
    debounce.trigger();
    debounce.flush();
    EXPECT_EQ(runs, 2);
    // Nothing is pending after the first flush, so this one runs nothing.
    debounce.flush();
    EXPECT_EQ(runs, 2);
}

TEST(Timers, SystemTimersFireOnTheEventLoop)
{
    int runs = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    auto once = Timers::system().oneShot(30ms, [&] { ++runs; });
    once->start();
    ASSERT_TRUE(testing_support::spinUntil([&] { return runs == 1; }));
    EXPECT_GE(elapsed.elapsed(), 30);
    EXPECT_FALSE(once->isActive());

    int ticks = 0;
    auto tick = Timers::system().repeating(10ms, [&] { ++ticks; });
    tick->start();
    ASSERT_TRUE(testing_support::spinUntil([&] { return ticks >= 3; }));
    tick.reset();
    const int seen = ticks;
    testing_support::spinUntil([] { return false; }, 50);
    EXPECT_EQ(ticks, seen);
}

} // namespace
