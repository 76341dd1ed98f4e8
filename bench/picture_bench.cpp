// A 12-megapixel camera JPEG made ready for an upload (turned upright, scaled to 1920 pixels, encoded
// at quality 85) on a worker while the UI thread keeps turning. Targets: 700 ms for the whole, the UI
// thread never blocked more than 50 ms, at most 100 MB of memory on top of what was in use before.
#include "bench_runs.h"
#include "services/image_picker.h"

#include "bench_support.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// A photo-like 4000 x 3000 JPEG: gradients and noise, so the encoder has real work to do.
QByteArray cameraJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(0.5, QColor(220, 180, 90));
    gradient.setColorAt(1, QColor(40, 120, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 4000; ++i)
        painter.fillRect((i * 7919) % 3990, (i * 104729) % 2990, 10, 10, QColor::fromHsv(i % 360, 200, 200));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 92);
    return bytes;
}

// The resident set's peak since the last reset, in MB (Linux).
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void PictureReadyForUpload(benchmark::State &state)
{
    const QByteArray file = cameraJpeg();
    double longestStall = 0;
    double extraMemory = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer tick;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (tick.isValid())
            longestStall = std::max(longestStall, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    for (auto _ : state) {
        const double before = bench::residentMb();
        resetPeak();
        tick.invalidate();
        ticker.start();
        const PickedImage picked
            = bench::wait(image_processing::processOnWorker(file, QStringLiteral("camera.jpg"), 85, 1920));
        ticker.stop();
        extraMemory = std::max(extraMemory, peakResidentMb() - before);
        benchmark::DoNotOptimize(picked.bytes.data());
    }
    state.counters["ui_stall_ms"] = longestStall;
    state.counters["extra_memory_mb"] = extraMemory;
    state.SetLabel("target: time_ms <= 700, ui_stall_ms <= 50, extra_memory_mb <= 100");
}
BENCHMARK(PictureReadyForUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
