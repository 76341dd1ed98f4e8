#pragma once

// One picture picked by the user, from the camera or the picture library, made ready for an upload:
// turned upright, scaled down to a largest width, encoded as JPEG at a quality (PNG when it has
// transparency) and named with the ending of what its bytes are. The screens see only the interface;
// the native picker (file dialog, camera page) is in the widgets, a fake serves the tests.

#include "utils/app_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

enum class ImageSource { camera, library };

struct ImagePickRequest {
    ImageSource source = ImageSource::library;
    // JPEG quality, 1 to 100.
    int quality = 85;
    // Wider pictures are scaled down to this width; no limit on the height.
    int maxWidth = 1920;
};

struct PickedImage {
    QString name;
    QByteArray bytes;
};

// The source could not be opened, or the picked file is not a picture this program can read; the
// text says why, for "تَعَذَّر فَتح المَعرِض: " + text().
class ImagePickError : public AppError
{
public:
    using AppError::AppError;
};

class ImagePicker
{
public:
    virtual ~ImagePicker() = default;
    // None when the user cancels; throws ImagePickError when the source cannot be opened or the file
    // cannot be read.
    virtual QCoro::Task<std::optional<PickedImage>> pick(ImagePickRequest request) = 0;
};

// Hands out what the test queued, one pick each, after running it through the same processing as
// the real picker; an empty queue is a cancel.
class FakeImagePicker final : public ImagePicker
{
public:
    struct Answer {
        // Raw file bytes and name, processed as a picked file; none: the user cancels.
        std::optional<PickedImage> file;
        // Set: the source cannot be opened, with this reason.
        QString failure;
    };
    void queue(Answer answer) { m_answers.append(std::move(answer)); }
    void queueFile(QByteArray bytes, QString name) { queue({ PickedImage { std::move(name), std::move(bytes) }, {} }); }
    void queueCancel() { queue({}); }
    void queueFailure(QString reason) { queue({ std::nullopt, std::move(reason) }); }

    QCoro::Task<std::optional<PickedImage>> pick(ImagePickRequest request) override;
    // Every request asked of the fake, in order.
    const QList<ImagePickRequest> &requests() const { return m_requests; }

private:
    QList<Answer> m_answers;
    QList<ImagePickRequest> m_requests;
};

namespace image_processing {

// The result of turning a file into an upload: the picture, or why it was refused.
struct Outcome {
    std::optional<PickedImage> image;
    QString failure;
};

// Decodes `bytes` (EXIF orientation applied, decoding bounded in memory), scales to `maxWidth`,
// encodes JPEG at `quality` or PNG when the picture has an alpha channel, and gives `name` the
// ending of the encoding. HEIC/HEIF and bytes that are no readable picture are refused. Pure: safe
// on any thread.
Outcome process(const QByteArray &bytes, const QString &name, int quality, int maxWidth);

// `process` on a worker thread; throws ImagePickError with the refusal's reason.
QCoro::Task<PickedImage> processOnWorker(QByteArray bytes, QString name, int quality, int maxWidth);

} // namespace image_processing
