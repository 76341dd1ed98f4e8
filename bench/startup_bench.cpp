// Start-up of the real program to its painted sign-in: the `velmar` executable started offscreen with
// a fresh home folder (no saved session, so it opens on the sign-in) and told to end the moment the
// sign-in page has painted once. The CPU it used up to then, on every thread, is the start-up's cost;
// the time to its end is its wall time. A second figure leaves it running until it has gone quiet (no
// CPU for 500 ms), for what it does after the page shows (the update check, the keychain, ...).
//
//   startup_bench [--benchmark_repetitions=N]

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_runs.h"
#include "bench_support.h"

namespace {

// Clock ticks of CPU (user and system) the process has used so far, from /proc; -1 once it is gone.
long long cpuTicks(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

struct StartUp {
    double cpuMs = 0;
    double wallMs = 0;
};

StartUp startOnce(bool toFirstPaint)
{
    QTemporaryDir home;
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string homePath = home.path().toStdString();
        setenv("HOME", homePath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (homePath + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (homePath + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (homePath + "/.cache").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (toFirstPaint)
            setenv("VELMAR_EXIT_AFTER_SIGN_IN_PAINT", "1", 1);
        execl(VELMAR_PROGRAM, "velmar", static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    long long lastTicks = 0;
    auto lastBusy = begin;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long long ticks = cpuTicks(pid);
        const auto now = std::chrono::steady_clock::now();
        if (ticks < 0)
            break;
        if (toFirstPaint) {
            int status = 0;
            rusage usage {};
            if (wait4(pid, &status, WNOHANG, &usage) == pid)
                return { ms(usage.ru_utime) + ms(usage.ru_stime),
                    std::chrono::duration<double, std::milli>(now - begin).count() };
            continue;
        }
        if (ticks != lastTicks) {
            lastTicks = ticks;
            lastBusy = now;
        } else if (now - lastBusy > std::chrono::milliseconds(500)) {
            break;
        }
        if (now - begin > std::chrono::seconds(20))
            break;
    }
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    return { ms(usage.ru_utime) + ms(usage.ru_stime),
        std::chrono::duration<double, std::milli>(lastBusy - begin).count() };
}

void BM_StartUpToPaintedSignIn(benchmark::State &state)
{
    std::vector<double> cpu;
    std::vector<double> wall;
    std::vector<double> quietCpu;
    for (auto _ : state) {
        const StartUp run = startOnce(true);
        cpu.push_back(run.cpuMs);
        wall.push_back(run.wallMs);
        quietCpu.push_back(startOnce(false).cpuMs);
    }
    state.counters["cpu_median_ms"] = bench::percentile(cpu, 0.5);
    state.counters["cpu_max_ms"] = bench::percentile(cpu, 1.0);
    state.counters["wall_median_ms"] = bench::percentile(wall, 0.5);
    state.counters["until_quiet_cpu_median_ms"] = bench::percentile(quietCpu, 0.5);
    state.SetLabel("target: cpu_median_ms <= 100 (start-up to the painted sign-in, every thread)");
}
BENCHMARK(BM_StartUpToPaintedSignIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(10));

// The same steps in a bare Qt program that shows one Arabic label: what the toolkit itself costs on
// this machine, beside which the figure above is read.
void BM_BareToolkitToFirstPaint(benchmark::State &state)
{
    std::vector<double> cpu;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(BARE_PROBE_PROGRAM, "bare_toolkit_probe", static_cast<char *>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        cpu.push_back(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
    }
    state.counters["cpu_median_ms"] = bench::percentile(cpu, 0.5);
    state.SetLabel("the toolkit alone, for comparison");
}
BENCHMARK(BM_BareToolkitToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(10));

} // namespace

BENCHMARK_MAIN();
