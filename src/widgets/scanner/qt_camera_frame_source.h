#pragma once

#include "widgets/scanner/camera_frame_source.h"

#include <memory>

namespace devices {
class Camera;
}

// The system's cameras through the devices library (Qt Multimedia), loaded when the first camera
// starts. Without that library the camera reports so through `failed` instead of starting.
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
    std::unique_ptr<devices::Camera> m_camera;
};
