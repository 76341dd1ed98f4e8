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

// Stores the request's image part ("file") and returns its media path ("/media/...").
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
