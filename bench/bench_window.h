#pragma once

// What the benchmark programs that open the program's pages share: a watch on the UI thread, and their
// start, an application on the offscreen platform (unless another is set), laid out right to left in
// the program's fonts and light look, with the kit's input rules, as the window has them; then the
// benchmarks it was asked for.

#include "theme/app_theme.h"
#include "widgets/ux/ux_input_rules.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>

namespace bench {

// The UI thread watched by a 1 ms timer: the longest time between two ticks (what a user waits, which
// on a loaded machine includes time the thread was not given a core), and the longest time it worked
// between two ticks (its own busy stretch).
class UiThreadProbe
{
public:
    UiThreadProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_tick.isValid()) {
                const double wallMs = double(m_tick.nsecsElapsed()) / 1e6;
                longestGapMs = std::max(longestGapMs, wallMs);
                longestBusyMs = std::max(longestBusyMs, std::min(wallMs, threadCpuMs() - m_cpuAtTick));
            }
            m_tick.restart();
            m_cpuAtTick = threadCpuMs();
        });
        m_timer.start();
    }
    // The longest busy stretch since the last call, and the gap.
    std::pair<double, double> take() { return { std::exchange(longestBusyMs, 0.0), std::exchange(longestGapMs, 0.0) }; }
    double longestGapMs = 0;
    double longestBusyMs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    double m_cpuAtTick = 0;
};

// Runs the benchmarks asked for in an application with the window's looks.
inline int runInWindowLooks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::loadFonts();
    AppTheme::apply(app, false);
    kit::installUxInputRules(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
