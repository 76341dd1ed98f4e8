#include "widgets/image_picker_native.h"

#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QCamera>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Larger files are refused from their size on disk, before a byte is read.
constexpr qint64 kMaxFileBytes = 40LL * 1024 * 1024;

QWidget *dialogParent()
{
    if (RootNavigator *navigator = RootNavigator::instance())
        return navigator->window();
    return QApplication::activeWindow();
}

// A page with the rear camera's picture and one button that takes the photo; it closes with the
// photo as JPEG bytes, or with nothing when left.
class CameraCapturePage final : public QWidget
{
public:
    explicit CameraCapturePage(const QCameraDevice &device)
    {
        setObjectName(QStringLiteral("cameraCapture"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(12, 8, 12, 8);
        auto *back = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this, QVariant()); }, UxButtonVariant::ghost,
            UxButtonSize::md, UxIcon::None, false, false, this);
        auto *title = new QLabel(QStringLiteral("التقاط صورة"), this);
        title->setFont(uxFont(16, QFont::Bold));
        bar->addWidget(title, 1);
        bar->addWidget(back);
        layout->addLayout(bar);
        auto *view = new QLabel(this);
        view->setAlignment(Qt::AlignCenter);
        view->setMinimumSize(1, 1);
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(view, 1);
        m_status = new QLabel(this);
        m_status->setTextFormat(Qt::PlainText);
        m_status->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_status);
        m_shoot = UxButton::cta(
            QStringLiteral("التقاط"), [this] { m_capture.capture(); }, UxIcon::None, true, false, this);
        m_shoot->setEnabled(false);
        layout->addWidget(m_shoot);

        m_camera = new QCamera(device, this);
        m_session.setCamera(m_camera);
        m_session.setImageCapture(&m_capture);
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, view, [view](const QVideoFrame &frame) {
            const QImage image = frame.toImage();
            if (!image.isNull())
                view->setPixmap(QPixmap::fromImage(image.scaled(view->size(), Qt::KeepAspectRatio)));
        });
        connect(&m_capture, &QImageCapture::readyForCaptureChanged, m_shoot, &QWidget::setEnabled);
        connect(&m_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage &image) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "jpg", 95);
            RootNavigator::close(this, bytes);
        });
        connect(&m_capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString &text) { m_status->setText(text); });
        connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
            if (error != QCamera::NoError)
                m_status->setText(text);
        });
        m_camera->start();
    }

private:
    QCamera *m_camera = nullptr;
    QImageCapture m_capture;
    QVideoSink m_sink;
    // Last in, first out: the session lets go of the capture and the sink before they go.
    QMediaCaptureSession m_session;
    QLabel *m_status = nullptr;
    UxButton *m_shoot = nullptr;
};

QCoro::Task<std::optional<PickedImage>> fromLibrary(ImagePickRequest request)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    auto *dialog = new QFileDialog(dialogParent(), QStringLiteral("اختيار صورة"), folder,
        QStringLiteral("الصور (*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic *.heif)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Completer<std::optional<QString>> chosen;
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) mutable { chosen.complete(path); });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen](int) mutable { chosen.complete(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
    dialog->open();
    const auto future = chosen.future();
    const std::optional<QString> path = co_await future;
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QFile file(*path);
    if (file.size() > kMaxFileBytes)
        throw ImagePickError(QStringLiteral("الملف أكبر من 40 ميغابايت"));
    if (!file.open(QIODevice::ReadOnly))
        throw ImagePickError(file.errorString());
    QByteArray bytes = file.readAll();
    auto task = image_processing::processOnWorker(
        std::move(bytes), QFileInfo(*path).fileName(), request.quality, request.maxWidth);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<PickedImage>> fromCamera(ImagePickRequest request)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        throw ImagePickError(QStringLiteral("لا توجد كاميرا متاحة"));
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    for (const QCameraDevice &camera : cameras) {
        if (camera.position() == QCameraDevice::BackFace) {
            device = camera;
            break;
        }
    }
    RootNavigator *navigator = RootNavigator::instance();
    if (!navigator)
        throw ImagePickError(QStringLiteral("لا توجد نافذة للكاميرا"));
    const auto closed = navigator->push(new CameraCapturePage(device));
    const QVariant result = co_await closed;
    const QByteArray bytes = result.toByteArray();
    if (bytes.isEmpty())
        co_return std::nullopt;
    auto task
        = image_processing::processOnWorker(bytes, QStringLiteral("camera.jpg"), request.quality, request.maxWidth);
    co_return co_await std::move(task);
}

} // namespace

QCoro::Task<std::optional<PickedImage>> NativeImagePicker::pick(ImagePickRequest request)
{
    if (request.source == ImageSource::camera) {
        auto task = fromCamera(request);
        co_return co_await std::move(task);
    }
    auto task = fromLibrary(request);
    co_return co_await std::move(task);
}

NativeImagePicker &NativeImagePicker::instance()
{
    static NativeImagePicker picker;
    return picker;
}

QString imagePickFailurePrefix(ImageSource source)
{
    return source == ImageSource::camera ? QStringLiteral("تَعَذَّر فَتح الكاميرا: ") : QStringLiteral("تَعَذَّر فَتح المَعرِض: ");
}
