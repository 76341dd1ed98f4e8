/*
 * Accepts uploaded pictures, stores them by company and reads them back for serving. An upload
 * goes through imagePart, which finds the part and checks its size and its leading bytes;
 * storeUploadedImage then writes it under a new id and returns the path. readMedia takes the
 * segments of such a path, checks their form and picks the content type from the extension. The
 * extension written on upload therefore decides the type served later.
 */
#include "media.h"

#include "api.h"
#include "store.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace standin {

namespace {
constexpr qsizetype kMaxImageBytes = 8 * 1024 * 1024;

// The types media paths are served with, by the extension the upload was named with.
const std::pair<const char *, const char *> kTypes[] = {
    { "image/jpeg", "jpg" },
    { "image/png", "png" },
    { "image/webp", "webp" },
    { "image/gif", "gif" },
    { "video/mp4", "mp4" },
};

// The reference returned points into the request's own file list, so it must not outlive the
// request.
const UploadedFile &imagePart(Context &ctx)
{
    const QList<UploadedFile> &files = ctx.request().files;
    auto it = std::find_if(
        files.begin(), files.end(), [](const UploadedFile &f) { return f.field == QLatin1String("file"); });
    if (it == files.end())
        throw HttpError(422, QStringLiteral("أرفق الصورة في الحقل file"));
    if (it->content.isEmpty())
        throw HttpError(422, QStringLiteral("ملف الصورة فارغ"));
    // Exactly 8 MiB, 8388608 bytes, still passes.
    if (it->content.size() > kMaxImageBytes)
        throw HttpError(422, QStringLiteral("الصورة أكبر من 8 ميغابايت"));
    const std::optional<MediaKind> kind = sniffMedia(it->content);
    // An MP4 is recognised by sniffMedia but refused here, as only pictures may be uploaded this
    // way.
    if (!kind || kind->video)
        throw HttpError(422, QStringLiteral("الملف المرفوع ليس صورة"));
    return *it;
}
} // namespace

std::optional<MediaKind> sniffMedia(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return MediaKind { QStringLiteral("jpg"), false };
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return MediaKind { QStringLiteral("png"), false };
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return MediaKind { QStringLiteral("gif"), false };
    // RIFF is a container that other formats use too, so the name at byte 8, after the four size
    // bytes, has to be checked as well.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return MediaKind { QStringLiteral("webp"), false };
    // An MP4 starts with the size of its first box, so the "ftyp" mark sits at byte 4 and not at
    // the start.
    if (bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp")
        return MediaKind { QStringLiteral("mp4"), true };
    return std::nullopt;
}

QString storeUploadedImage(Context &ctx)
{
    const UploadedFile &file = imagePart(ctx);
    const QString company = ctx.companyId();
    const QString dir = QDir(ctx.store().folder()).filePath(QStringLiteral("media/") + company);
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create the media folder");
    // sniffMedia is sure to give a value here, since imagePart has refused content it does not
    // recognise. The client's own file name plays no part in the stored name.
    const QString name = newId() + QLatin1Char('.') + sniffMedia(file.content)->extension;
    QFile out(QDir(dir).filePath(name));
    // A write that takes fewer bytes than the content has counts as a failure too.
    if (!out.open(QIODevice::WriteOnly) || out.write(file.content) != file.content.size())
        throw std::runtime_error("cannot write an uploaded file");
    return QStringLiteral("/media/%1/%2").arg(company, name);
}

void requireUploadedImage(Context &ctx)
{
    // Only the throwing matters; the part it returns is dropped.
    imagePart(ctx);
}

std::optional<MediaFile> readMedia(const QString &dataFolder, const QStringList &segments)
{
    // Only names this server hands out: no "..", no separators, nothing outside the media folder.
    static const QRegularExpression company(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // One dot only, with an extension in small letters or digits: "a1.png" matches, "a.b.png" and
    // "a1.PNG" do not. The captured extension picks the content type below.
    static const QRegularExpression file(QStringLiteral("^[A-Za-z0-9_-]+\\.([a-z0-9]+)$"));
    if (segments.size() != 3 || segments[0] != QLatin1String("media") || !company.match(segments[1]).hasMatch())
        return std::nullopt;
    const auto match = file.match(segments[2]);
    if (!match.hasMatch())
        return std::nullopt;
    QFile in(QDir(dataFolder).filePath(QStringLiteral("media/%1/%2").arg(segments[1], segments[2])));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    MediaFile out;
    out.content = in.readAll();
    // Stays in force for an extension that kTypes does not list.
    out.contentType = "application/octet-stream";
    for (const auto &[mime, ext] : kTypes) {
        if (match.captured(1) == QLatin1String(ext))
            out.contentType = mime;
    }
    return out;
}

} // namespace standin
