/*
 * Runs one barcode read at a time on a pool thread and reports its texts by signal. feed() stores
 * the frame and starts a read unless one runs; when the read finishes, the watcher's handler
 * starts the waiting frame and then emits the result. m_busy and m_waiting are touched outside the
 * worker, which gets its own QImage.
 */
#include "widgets/scanner/barcode_detector.h"

#include <QtConcurrent/QtConcurrentRun>

#include <ZXing/ReadBarcode.h>

namespace {
// Frames larger than this are read scaled down: barcodes stay readable and a read stays short.
constexpr int kLargestSide = 1280;
} // namespace

BarcodeDetector::BarcodeDetector(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, [this] {
        m_busy = false;
        // Taken before startNext(), which puts another future in the watcher.
        const QStringList codes = m_watcher.future().isValid() ? m_watcher.result() : QStringList();
        startNext();
        emit detected(codes);
    });
}

BarcodeDetector::~BarcodeDetector()
{
    // The read in progress owns its copy of the frame; only its result is dropped.
    m_watcher.disconnect(this);
}

void BarcodeDetector::feed(const QImage &frame)
{
    m_waiting = frame;
    if (!m_busy)
        startNext();
}

void BarcodeDetector::startNext()
{
    if (m_waiting.isNull())
        return;
    QImage frame = std::move(m_waiting);
    m_waiting = QImage();
    m_busy = true;
    m_watcher.setFuture(QtConcurrent::run([frame] { return decode(frame); }));
}

QStringList BarcodeDetector::decode(const QImage &frame)
{
    QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    // A 1920x1080 frame becomes 1280x720.
    if (std::max(grey.width(), grey.height()) > kLargestSide)
        grey = grey.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The view borrows grey's pixels; QImage pads rows, hence the explicit stride.
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList codes;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            codes.append(QString::fromStdString(result.text()));
    }
    return codes;
}
