#include "widgets/scanner/qt_camera_frame_source.h"

#include <QCamera>
#include <QMediaDevices>
#include <QVideoFrame>

QtCameraFrameSource::QtCameraFrameSource(QObject *parent) : CameraFrameSource(parent)
{
    m_session.setVideoSink(&m_sink);
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (frame.isValid())
            emit frameArrived(frame.toImage());
    });
}

QtCameraFrameSource::~QtCameraFrameSource()
{
    stop();
}

bool QtCameraFrameSource::start(CameraFacing facing)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        return false;
    const QCameraDevice::Position wanted
        = facing == CameraFacing::Front ? QCameraDevice::FrontFace : QCameraDevice::BackFace;
    QCameraDevice chosen = QMediaDevices::defaultVideoInput();
    for (const QCameraDevice &camera : cameras) {
        if (camera.position() == wanted) {
            chosen = camera;
            break;
        }
    }
    if (chosen.isNull())
        chosen = cameras.first();
    use(chosen);
    return true;
}

void QtCameraFrameSource::use(const QCameraDevice &device)
{
    if (m_camera)
        m_camera->stop();
    m_device = device;
    m_camera = std::make_unique<QCamera>(device);
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            emit failed(QStringLiteral("تعذّر تشغيل الكاميرا: ") + text);
    });
    m_session.setCamera(m_camera.get());
    m_camera->start();
}

void QtCameraFrameSource::stop()
{
    if (!m_camera)
        return;
    m_camera->stop();
    m_session.setCamera(nullptr);
    m_camera.reset();
}

bool QtCameraFrameSource::canSwitch() const
{
    return QMediaDevices::videoInputs().size() > 1;
}

bool QtCameraFrameSource::hasTorch() const
{
    return m_camera && m_camera->isTorchModeSupported(QCamera::TorchOn);
}

QCoro::Task<> QtCameraFrameSource::switchCamera()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.size() < 2)
        co_return;
    const qsizetype at = cameras.indexOf(m_device);
    use(cameras.at((at + 1) % cameras.size()));
}

void QtCameraFrameSource::toggleTorch()
{
    if (!hasTorch())
        return;
    m_camera->setTorchMode(m_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
}
