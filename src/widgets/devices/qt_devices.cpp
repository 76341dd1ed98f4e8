// The velmar_devices library: the system's cameras through Qt Multimedia and its printers through
// Qt PrintSupport. It links nothing of the program; see device_library.h.
#include "widgets/devices/device_library.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPrintDialog>
#include <QPrinter>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Calling an empty std::function throws, hence the test before each report.
template<typename Callback, typename... Args> void report(const Callback &callback, const Args &...args)
{
    if (callback)
        callback(args...);
}

// One capture session is wired to the sink, and to the photo capture if there is one, for the
// object's whole life; use() replaces only the camera in it. The connections read m_events when a
// signal arrives, so start() can change the callbacks without connecting anything again.
class QtCamera final : public devices::Camera
{
public:
    QtCamera(QCameraDevice device, bool forPhotos) : m_device(std::move(device))
    {
        // Without photos m_capture stays null, which is what takePhoto() tests.
        if (forPhotos) {
            m_capture = std::make_unique<QImageCapture>();
            m_session.setImageCapture(m_capture.get());
            QObject::connect(m_capture.get(), &QImageCapture::readyForCaptureChanged, &m_sink,
                [this](bool ready) { report(m_events.readyForPhoto, ready); });
            QObject::connect(m_capture.get(), &QImageCapture::imageCaptured, &m_sink,
                [this](int, const QImage &image) { report(m_events.photo, image); });
            QObject::connect(m_capture.get(), &QImageCapture::errorOccurred, &m_sink,
                [this](int, QImageCapture::Error, const QString &text) { report(m_events.photoFailed, text); });
        }
        m_session.setVideoSink(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame &frame) {
            // Checked before the conversion below, so no frame is turned into an image that nobody
            // receives.
            if (!frame.isValid() || !m_events.frame)
                return;
            const QImage image = frame.toImage();
            if (!image.isNull())
                m_events.frame(image);
        });
    }

    ~QtCamera() override
    {
        stop();
        m_session.setImageCapture(nullptr);
        m_session.setVideoSink(nullptr);
    }

    void start(devices::CameraEvents events) override
    {
        // Stored before the camera starts, so a failure during the start already reaches the new
        // callbacks.
        m_events = std::move(events);
        use(m_device);
    }

    void stop() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        // The session drops its pointer before the camera is destroyed on the next line. With
        // m_camera then null, a second stop() does nothing.
        m_session.setCamera(nullptr);
        m_camera.reset();
    }

    bool canSwitch() const override { return QMediaDevices::videoInputs().size() > 1; }

    bool hasTorch() const override { return m_camera && m_camera->isTorchModeSupported(QCamera::TorchOn); }

    void switchToNext() override
    {
        const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
        if (cameras.size() < 2)
            return;
        // The list is read afresh, so the current device may be missing from it: indexOf then
        // gives -1, and (-1 + 1) picks the first camera. With three cameras, index 2 wraps to (2 +
        // 1) % 3 = 0.
        const qsizetype at = cameras.indexOf(m_device);
        use(cameras.at((at + 1) % cameras.size()));
    }

    void toggleTorch() override
    {
        // This also covers a stopped camera, since hasTorch() is false while m_camera is null.
        if (!hasTorch())
            return;
        m_camera->setTorchMode(m_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
    }

    void takePhoto() override
    {
        if (m_capture)
            m_capture->capture();
    }

private:
    // Shared by start() and switchToNext(). start() passes m_device itself, which works because
    // stop() leaves that member alone and assigning it to itself changes nothing. The error
    // connection is made anew each time, as the previous one went with its camera.
    void use(const QCameraDevice &device)
    {
        stop();
        m_device = device;
        m_camera = std::make_unique<QCamera>(device);
        QObject::connect(
            m_camera.get(), &QCamera::errorOccurred, &m_sink, [this](QCamera::Error error, const QString &text) {
                if (error != QCamera::NoError)
                    report(m_events.failed, text);
            });
        m_session.setCamera(m_camera.get());
        m_camera->start();
    }

    QCameraDevice m_device;
    devices::CameraEvents m_events;
    // The sink is also the context of every connection, so none outlives this camera.
    QVideoSink m_sink;
    std::unique_ptr<QImageCapture> m_capture;
    std::unique_ptr<QCamera> m_camera;
    // Last in, first out: the session lets go of the camera, the capture and the sink before they go.
    QMediaCaptureSession m_session;
};

class QtDevices final : public devices::Library
{
public:
    int interfaceVersion() const override { return devices::kInterfaceVersion; }

    std::unique_ptr<devices::Camera> camera(bool front, bool forPhotos) override
    {
        const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
        if (cameras.isEmpty())
            return nullptr;
        const QCameraDevice::Position wanted = front ? QCameraDevice::FrontFace : QCameraDevice::BackFace;
        // Stands when no camera reports the wanted side, as with a webcam whose position is
        // unspecified.
        QCameraDevice chosen = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice &camera : cameras) {
            if (camera.position() == wanted) {
                chosen = camera;
                break;
            }
        }
        // The system may name no default although cameras are listed.
        if (chosen.isNull())
            chosen = cameras.first();
        return std::make_unique<QtCamera>(chosen, forPhotos);
    }

    std::shared_ptr<QPagedPaintDevice> printer(const QString &title) override
    {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(title);
        // Puts the origin at the corner of the paper instead of inside the printer's margins, so
        // whoever draws must leave the margins.
        printer->setFullPage(true);
        return printer;
    }

    void openPrintDialog(
        std::shared_ptr<QPagedPaintDevice> printer, QWidget *parent, std::function<void(bool)> finished) override
    {
        // Made by printer() above, so it is a QPrinter.
        auto *dialog = new QPrintDialog(static_cast<QPrinter *>(printer.get()), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The first of these to arrive decides; a dialog that goes away without an answer is a cancel.
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(finished));
        // Both connections below hold copies of this lambda that share one `answer`. After a
        // confirmed print, finished calls it with true; when the dialog is then deleted, destroyed
        // calls it with false, finds `answer` empty and returns.
        const auto once = [answer](bool accepted) {
            if (!*answer)
                return;
            // Emptied before the call, so a callback that itself closes or deletes the dialog
            // cannot be called a second time.
            const auto call = std::exchange(*answer, nullptr);
            call(accepted);
        };
        // The dialog keeps the printer it draws on alive.
        QObject::connect(
            dialog, &QDialog::finished, dialog, [once, printer](int result) { once(result == QDialog::Accepted); });
        // Catches a dialog deleted without finishing, for instance along with its parent.
        QObject::connect(dialog, &QObject::destroyed, [once] { once(false); });
        dialog->open();
    }
};

} // namespace

extern "C" Q_DECL_EXPORT devices::Library *velmar_devices_library()
{
    // Built at the first call and the same object at every later one. The library keeps ownership,
    // so callers must not delete the pointer.
    static QtDevices library;
    return &library;
}
