/*
 * Bridges the scanner's frame interface to one camera of the devices library, turning its
 * callbacks into the `frameArrived` and `failed` signals. `start` creates that camera; before it
 * and after `stop`, switching and the torch do nothing and the queries answer false.
 */
#include "widgets/scanner/qt_camera_frame_source.h"

#include "widgets/devices/device_library.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCamera, "velmar.camera")

namespace {
const QString kFailurePrefix = QStringLiteral("تعذّر تشغيل الكاميرا: ");
}

QtCameraFrameSource::QtCameraFrameSource(QObject *parent) : CameraFrameSource(parent)
{ }

QtCameraFrameSource::~QtCameraFrameSource()
{
    // The callbacks set in `start` capture a bare `this`, so the camera is stopped before this
    // object goes.
    stop();
}

bool QtCameraFrameSource::start(CameraFacing facing)
{
    stop();
    QString why;
    devices::Library *library = devices::library(&why);
    if (!library) {
        qCWarning(lcCamera).noquote() << "devices library not loaded:" << why;
        emit failed(kFailurePrefix + devices::missingText());
        // True although nothing runs: the failure has already gone out through `failed`, and false
        // is kept for having no camera.
        return true;
    }
    m_camera = library->camera(facing == CameraFacing::Front, false);
    if (!m_camera)
        return false;
    devices::CameraEvents events;
    events.frame = [this](const QImage &frame) { emit frameArrived(frame); };
    events.failed = [this](const QString &text) { emit failed(kFailurePrefix + text); };
    m_camera->start(std::move(events));
    return true;
}

void QtCameraFrameSource::stop()
{
    if (!m_camera)
        return;
    m_camera->stop();
    m_camera.reset();
}

bool QtCameraFrameSource::canSwitch() const
{
    return m_camera && m_camera->canSwitch();
}

bool QtCameraFrameSource::hasTorch() const
{
    return m_camera && m_camera->hasTorch();
}

QCoro::Task<> QtCameraFrameSource::switchCamera()
{
    if (m_camera)
        m_camera->switchToNext();
    co_return;
}

void QtCameraFrameSource::toggleTorch()
{
    if (m_camera)
        m_camera->toggleTorch();
}
