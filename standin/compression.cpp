#include "compression.h"

#include <QList>

#include <stdexcept>

#include <zlib.h>

namespace standin {

namespace {
// Level 4 compresses a pull's JSON nearly as well as the default 6 in about half the time, which on a
// loaded machine is the difference between keeping up with the connection and not.
constexpr int kLevel = 4;
constexpr int kGzipWindow = 15 + 16; // the largest window, with a gzip header
} // namespace

bool acceptsGzip(const QByteArray &acceptEncoding)
{
    for (const QByteArray &item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        if (coding != "gzip" && coding != "*")
            continue;
        bool refused = false;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts.at(i).trimmed().toLower();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                const double q = parameter.mid(2).toDouble(&ok);
                refused = ok && q <= 0;
            }
        }
        if (!refused)
            return true;
    }
    return false;
}

bool worthCompressing(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type.isEmpty() || type == "application/json" || type.startsWith("text/");
}

struct GzipStream::State {
    z_stream z {};
};

GzipStream::GzipStream() : d(std::make_unique<State>())
{
    if (deflateInit2(&d->z, kLevel, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start a gzip stream");
}

GzipStream::~GzipStream()
{
    deflateEnd(&d->z);
}

QByteArray GzipStream::compress(const QByteArray &data, bool last)
{
    z_stream &z = d->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    QByteArray out;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    char buffer[64 * 1024];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("zlib failed while compressing a reply");
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        // Done when zlib left room in the buffer: everything given has come out.
        if (z.avail_out != 0 || result == Z_STREAM_END)
            break;
    }
    return out;
}

} // namespace standin
