/*
 * Runs one image pick as a coroutine, from a file dialog or from a camera page, and hands the
 * resulting bytes to the image worker with the request's quality and maximum width. Backing out of
 * either route gives an empty optional, and the failures found along the way are thrown as
 * ImagePickError with text for the user. The dialog and the page are not held by the coroutine: it
 * suspends until they answer, then works from the path or the bytes alone.
 */
#include "widgets/image_picker_native.h"

#include "utils/async.h"
#include "widgets/devices/device_library.h"
#include "widgets/file_dialog_looks.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

using namespace kit;

namespace {

// Larger files are refused from their size on disk, before a byte is read.
constexpr qint64 kMaxFileBytes = 40LL * 1024 * 1024;

// The navigator's window comes first, so the dialog belongs to it even while another window is
// active. The fallback may be null, which leaves the dialog without a parent.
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
    // Takes over the camera and starts it as the last step, once the status label and the button
    // that its callbacks touch exist.
    explicit CameraCapturePage(std::unique_ptr<devices::Camera> camera) : m_camera(std::move(camera))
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
        // The tiny minimum and the Ignored policy keep the pixmap out of the layout. Otherwise
        // each frame would set the label's minimum size and the page could not shrink below the
        // picture.
        view->setMinimumSize(1, 1);
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(view, 1);
        m_status = new QLabel(this);
        m_status->setTextFormat(Qt::PlainText);
        m_status->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_status);
        m_shoot = UxButton::cta(
            QStringLiteral("التقاط"), [this] { m_camera->takePhoto(); }, UxIcon::None, true, false, this);
        // Stays disabled until the camera reports that it is ready.
        m_shoot->setEnabled(false);
        layout->addWidget(m_shoot);

        // The camera goes before the widgets it reports to (members go before the base's children).
        devices::CameraEvents events;
        // Each frame is scaled to the label's size at that moment, so a 1600x1200 frame in an
        // 800x800 label is drawn at 800x600.
        events.frame = [view](const QImage &image) {
            view->setPixmap(QPixmap::fromImage(image.scaled(view->size(), Qt::KeepAspectRatio)));
        };
        events.readyForPhoto = [this](bool ready) { m_shoot->setEnabled(ready); };
        // The photo is encoded in memory and travels to the waiting coroutine as the page's
        // result.
        events.photo = [this](const QImage &image) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "jpg", 95);
            RootNavigator::close(this, bytes);
        };
        events.failed = [this](const QString &text) { m_status->setText(text); };
        events.photoFailed = events.failed;
        m_camera->start(std::move(events));
    }

private:
    std::unique_ptr<devices::Camera> m_camera;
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
    // The dialog deletes itself once closed, so nothing after the wait may touch it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    adaptFileDialog(dialog);
    // Three signals answer the same wait: a chosen file, a finished dialog, and a dialog destroyed
    // on another path, such as along with its parent window. Without the last one the coroutine
    // could stay suspended for good.
    Completer<std::optional<QString>> chosen;
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) mutable { chosen.complete(path); });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen](int) mutable { chosen.complete(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
    // open() returns at once and leaves the event loop running while the coroutine waits.
    dialog->open();
    const auto future = chosen.future();
    const std::optional<QString> path = co_await future;
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QFile file(*path);
    // Exactly 41,943,040 bytes still pass. A file that has vanished since the choice has size 0,
    // passes here and is reported by open() below.
    if (file.size() > kMaxFileBytes)
        throw ImagePickError(QStringLiteral("الملف أكبر من 40 ميغابايت"));
    if (!file.open(QIODevice::ReadOnly))
        throw ImagePickError(file.errorString());
    QByteArray bytes = file.readAll();
    auto task = image_processing::processOnWorker(
        std::move(bytes), QFileInfo(*path).fileName(), request.quality, request.maxWidth);
    co_return co_await std::move(task);
}

// The library, the camera and the navigator are checked in this order before the page is built, so
// a failure leaves nothing on screen.
QCoro::Task<std::optional<PickedImage>> fromCamera(ImagePickRequest request)
{
    QString why;
    devices::Library *library = devices::library(&why);
    if (!library) {
        // The technical reason goes to the log, while the user gets the general text.
        qWarning().noquote() << "devices library not loaded:" << why;
        throw ImagePickError(devices::missingText());
    }
    std::unique_ptr<devices::Camera> camera = library->camera(false, true);
    if (!camera)
        throw ImagePickError(QStringLiteral("لا توجد كاميرا متاحة"));
    RootNavigator *navigator = RootNavigator::instance();
    if (!navigator)
        throw ImagePickError(QStringLiteral("لا توجد نافذة للكاميرا"));
    // The camera now belongs to the page and lives as long as it does.
    const auto closed = navigator->push(new CameraCapturePage(std::move(camera)));
    const QVariant result = co_await closed;
    // Leaving the page gives an invalid QVariant, which converts to an empty array, so it ends as
    // a cancelled pick.
    const QByteArray bytes = result.toByteArray();
    if (bytes.isEmpty())
        co_return std::nullopt;
    auto task
        = image_processing::processOnWorker(bytes, QStringLiteral("camera.jpg"), request.quality, request.maxWidth);
    co_return co_await std::move(task);
}

} // namespace

// Exceptions thrown in either route pass through the await to the caller.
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

// The colon and the space are part of the text, so the failure's own text can follow directly.
QString imagePickFailurePrefix(ImageSource source)
{
    return source == ImageSource::camera ? QStringLiteral("تَعَذَّر فَتح الكاميرا: ") : QStringLiteral("تَعَذَّر فَتح المَعرِض: ");
}
