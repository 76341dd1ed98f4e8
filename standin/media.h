#pragma once

// Uploaded pictures: kept as files under the data folder ("media/<company>/<id>.<ext>") and
// named to the client by their media path, which the server serves without a token, as the
// client fetches pictures from any address without one.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

class Context;

// What a file's bytes are, whatever its name or declared type says: a JPEG, PNG, WEBP or GIF picture
// or an MP4 video; none for anything else.
struct MediaKind {
    QString extension;
    bool video = false;
};
std::optional<MediaKind> sniffMedia(const QByteArray &bytes);

// Stores the request's image part ("file") and returns its media path ("/media/..."). The picture is
// judged and named by its bytes: an HTML page declared as image/png is refused, never served back as
// a picture.
QString storeUploadedImage(Context &ctx);
// Checks that the request carries an image part without storing it (the photo-reading helpers).
void requireUploadedImage(Context &ctx);

struct MediaFile {
    QByteArray content;
    QByteArray contentType;
};
// The file of a media path's segments ("media", company, file name); none for anything else.
std::optional<MediaFile> readMedia(const QString &dataFolder, const QStringList &segments);

} // namespace standin
