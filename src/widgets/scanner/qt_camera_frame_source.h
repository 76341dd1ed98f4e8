#pragma once

#include "widgets/scanner/camera_frame_source.h"

#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <memory>

class QCamera;

// The system's cameras through Qt Multimedia: a capture session whose video sink hands each frame
// over as a picture.
class QtCameraFrameSource final : public CameraFrameSource
{
    Q_OBJECT

public:
    explicit QtCameraFrameSource(QObject *parent = nullptr);
    ~QtCameraFrameSource() override;

    bool start(CameraFacing facing) override;
    void stop() override;
    bool canSwitch() const override;
    bool hasTorch() const override;
    QCoro::Task<> switchCamera() override;
    void toggleTorch() override;

private:
    void use(const QCameraDevice &device);

    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QCameraDevice m_device;
};
