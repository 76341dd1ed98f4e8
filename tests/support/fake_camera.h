#pragma once

// A camera for scanner tests: it shows the frames a test hands it, and logs how it was driven.
#include "services/code128.h"
#include "utils/clock.h"
#include "widgets/scanner/barcode_scanner.h"
#include "widgets/scanner/camera_frame_source.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>

#include <functional>
#include <memory>

class FakeCamera final : public CameraFrameSource
{
public:
    struct Log {
        QList<CameraFacing> started;
        int switches = 0;
        int stops = 0;
    };
    // `present` false: a device without a camera.
    explicit FakeCamera(std::shared_ptr<Log> log = std::make_shared<Log>(), bool present = true)
        : m_log(std::move(log)), m_present(present)
    { }
    bool start(CameraFacing facing) override
    {
        m_log->started.append(facing);
        return m_present;
    }
    void stop() override { ++m_log->stops; }
    bool canSwitch() const override { return m_present; }
    bool hasTorch() const override { return false; }
    QCoro::Task<> switchCamera() override
    {
        ++m_log->switches;
        co_return;
    }
    void toggleTorch() override { }
    void show(const QImage &frame) { emit frameArrived(frame); }

private:
    std::shared_ptr<Log> m_log;
    bool m_present;
};

// A camera frame: a grey scene with the code's bars in the middle (no code: the empty scene).
inline QImage frameOf(const QString &code)
{
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(90, 96, 104));
    if (!code.isEmpty()) {
        const QImage bars = code128Image(code, 3, 140);
        QPainter painter(&frame);
        painter.drawImage(QPoint((640 - bars.width()) / 2, (480 - bars.height()) / 2), bars);
    }
    return frame;
}

class AppState;

// A scanner over a fake camera on the test's clock; `camera` points at the camera once it is opened.
inline std::function<ScannerSetup(AppState &)> fakeCameraSetup(FakeCamera *&camera, FakeClock &clock)
{
    return [&camera, &clock](AppState &) {
        ScannerSetup setup;
        setup.clock = &clock;
        setup.makeCamera = [&camera]() -> std::unique_ptr<CameraFrameSource> {
            auto fake = std::make_unique<FakeCamera>();
            camera = fake.get();
            return fake;
        };
        return setup;
    };
}
