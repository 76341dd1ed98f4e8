#pragma once

// The start of a benchmark program that opens the program's pages: an application on the offscreen
// platform (unless another is set), laid out right to left in the program's fonts and light look, with
// the kit's input rules, as the window has them; then the benchmarks it was asked for.

#include "theme/app_theme.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace bench {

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
