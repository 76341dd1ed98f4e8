/*
 * Prepares a picked picture for use: it decodes the bytes, limits the width and encodes the result
 * again as PNG or JPEG. process does the work and reports trouble as a value in Outcome;
 * processOnWorker runs it on a pool thread and turns a failure into an ImagePickError for the
 * awaiting caller. FakeImagePicker answers from a prepared queue but sends its files through the
 * same processing.
 */
#include "services/image_picker.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent>

#include <QCoroFuture>

namespace image_processing {

namespace {

// Decoding a picture bigger than this is refused before any pixel is allocated (a 12-megapixel
// photo takes 48 MB as 32-bit pixels; a forged header could ask for gigabytes).
constexpr qint64 kMaxPixels = 40'000'000;
// Backs up the pixel check for formats whose header gives no size. 40 million pixels at 4 bytes
// take 160 MB, so a 32-bit picture that passes that check also fits here.
constexpr int kAllocationLimitMb = 256;

bool isHeif(const QByteArray &bytes)
{
    // ISO base media: a box size, then "ftyp" and the major brand.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = bytes.mid(8, 4);
    // Just the major brand is compared, so a file that lists one of these among its compatible
    // brands goes on to the decoder. AVIF is refused here as well.
    for (const char *heif : { "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif" }) {
        if (brand == heif)
            return true;
    }
    return false;
}

QString withEnding(const QString &name, const QString &ending)
{
    // Drops the folders and the last ending: "trip.day1.webp" gives "trip.day1", while ".png"
    // gives an empty base and becomes "image".
    QString base = QFileInfo(name).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("image");
    return base + ending;
}

} // namespace

Outcome process(const QByteArray &bytes, const QString &name, int quality, int maxWidth)
{
    if (isHeif(bytes))
        return { std::nullopt, QStringLiteral("صيغة HEIC غير مدعومة؛ اختر صورة JPEG أو PNG") };
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The limit is process-wide; set once, so workers never write it at the same time.
    static const bool limited = (QImageReader::setAllocationLimit(kAllocationLimitMb), true);
    Q_UNUSED(limited);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the header, before decoding. Widening to qint64 first matters, as 65536
    // x 65536 would overflow an int.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return { std::nullopt, QStringLiteral("الصورة كبيرة جداً") };
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return { std::nullopt, QStringLiteral("الملف ليس صورة مقروءة") };
    // Rotation is already applied by the read, so this is the width as seen. 4000 x 3000 with
    // maxWidth 1000 becomes 1000 x 750; narrower pictures are not enlarged, and 0 or less turns
    // scaling off.
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);

    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    QString ending;
    // JPEG cannot store transparency, so the pixel format decides, even if no pixel is actually
    // transparent. The quality setting affects the JPEG branch alone.
    if (image.hasAlphaChannel()) {
        QImageWriter writer(&sink, "png");
        if (!writer.write(image))
            return { std::nullopt, QStringLiteral("تعذّر تجهيز الصورة") };
        ending = QStringLiteral(".png");
    } else {
        QImageWriter writer(&sink, "jpeg");
        writer.setQuality(std::clamp(quality, 1, 100));
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
            return { std::nullopt, QStringLiteral("تعذّر تجهيز الصورة") };
        ending = QStringLiteral(".jpg");
    }
    return { PickedImage { withEnding(name, ending), out }, {} };
}

QCoro::Task<PickedImage> processOnWorker(QByteArray bytes, QString name, int quality, int maxWidth)
{
    // The closure owns the bytes and name, so the worker does not depend on the coroutine's
    // parameters staying alive.
    auto future = QtConcurrent::run([bytes = std::move(bytes), name = std::move(name), quality, maxWidth] {
        return process(bytes, name, quality, maxWidth);
    });
    Outcome outcome = co_await std::move(future);
    if (!outcome.image)
        throw ImagePickError(outcome.failure);
    co_return std::move(*outcome.image);
}

} // namespace image_processing

QCoro::Task<std::optional<PickedImage>> FakeImagePicker::pick(ImagePickRequest request)
{
    m_requests.append(request);
    // An exhausted queue answers like a pick without a file; the request has been recorded by
    // then.
    if (m_answers.isEmpty())
        co_return std::nullopt;
    Answer answer = m_answers.takeFirst();
    if (!answer.failure.isEmpty())
        throw ImagePickError(answer.failure);
    if (!answer.file)
        co_return std::nullopt;
    auto task = image_processing::processOnWorker(
        std::move(answer.file->bytes), std::move(answer.file->name), request.quality, request.maxWidth);
    co_return co_await std::move(task);
}
