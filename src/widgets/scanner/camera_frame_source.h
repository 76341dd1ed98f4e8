#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

enum class CameraFacing { Back, Front };

// "back" or "front", as the device setting stores it; anything but "front" is the back camera.
CameraFacing cameraFacingFrom(const QString &setting);
QString cameraFacingName(CameraFacing facing);

// The frames of one camera, behind an interface so the scanner's rules run in tests on pictures
// without a camera. Frames arrive on the UI thread.
class CameraFrameSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts the camera on the `facing` side, or the system's default camera when none is on that
    // side. False when the device has no camera at all.
    virtual bool start(CameraFacing facing) = 0;
    virtual void stop() = 0;
    // Whether there is another camera to switch to, and a torch to light.
    virtual bool canSwitch() const = 0;
    virtual bool hasTorch() const = 0;
    virtual QCoro::Task<> switchCamera() = 0;
    virtual void toggleTorch() = 0;

signals:
    void frameArrived(const QImage &frame);
    // A camera that was started failed (taken by another program, permission refused).
    void failed(const QString &message);
};
