#pragma once

// gzip for replies, as real servers compress them for a client that asks: a pull of a large catalog
// is JSON that shrinks about tenfold.

#include <QByteArray>

#include <memory>

namespace standin {

// Whether a request's Accept-Encoding takes gzip (named, or "*", without q=0).
bool acceptsGzip(const QByteArray &acceptEncoding);
// Text and JSON shrink; pictures and videos are compressed already.
bool worthCompressing(const QByteArray &contentType);

// One gzip member written in pieces. Each piece comes out whole (a sync flush), so what was made so
// far reaches the client at once however slowly the rest follows.
class GzipStream
{
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;

    // The compressed bytes of `data`; with `last`, the end of the member too.
    QByteArray compress(const QByteArray &data, bool last);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace standin
