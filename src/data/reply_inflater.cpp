/*
 * Decodes a reply body chunk by chunk with zlib. The constructor settles the mode from the header:
 * pass-through, inflating, or broken from the start. feed() then carries the zlib state and the
 * ended and broken marks between calls, so chunks must come in order.
 */
#include "data/reply_inflater.h"

#include <zlib.h>

#include <algorithm>

struct ReplyInflater::Stream {
    z_stream z {};
};

namespace {
// The largest window, with the header told apart by zlib itself: a gzip header or a zlib one, which
// servers send for "deflate".
constexpr int kAnyHeaderWindow = 15 + 32;
constexpr qsizetype kOutStep = 256 * 1024;
} // namespace

ReplyInflater::ReplyInflater(const QByteArray &contentEncoding)
{
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity")
        return;
    m_coded = true;
    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate") {
        m_broken = true;
        return;
    }
    m_stream = std::make_unique<Stream>();
    // On failure the stream is dropped, so the destructor does not call inflateEnd on a state that
    // was never set up.
    if (inflateInit2(&m_stream->z, kAnyHeaderWindow) != Z_OK) {
        m_stream.reset();
        m_broken = true;
    }
}

ReplyInflater::~ReplyInflater()
{
    if (m_stream)
        inflateEnd(&m_stream->z);
}

bool ReplyInflater::feed(const char *data, qint64 size, QByteArray &out)
{
    if (!m_coded) {
        out.append(data, qsizetype(size));
        return true;
    }
    if (m_broken)
        return false;
    z_stream &z = m_stream->z;
    qint64 left = size;
    const auto *next = reinterpret_cast<const Bytef *>(data);
    while (left > 0) {
        // The reset waits for further bytes, so ended() stays true when the body stops exactly at
        // a member's end.
        if (m_ended) {
            // Another gzip member after the first: the body goes on with it.
            if (inflateReset(&z) != Z_OK) {
                m_broken = true;
                return false;
            }
            m_ended = false;
        }
        const uInt piece = uInt(std::min<qint64>(left, qint64(1) << 30));
        z.next_in = const_cast<Bytef *>(next);
        z.avail_in = piece;
        int result = Z_OK;
        // A full output step can leave data pending inside zlib, so inflate runs again even with
        // the input used up. If nothing was pending, that extra call gives Z_BUF_ERROR, which is
        // not a failure.
        do {
            const qsizetype before = out.size();
            out.resize(before + kOutStep);
            z.next_out = reinterpret_cast<Bytef *>(out.data() + before);
            z.avail_out = uInt(kOutStep);
            result = inflate(&z, Z_NO_FLUSH);
            // Keeps only what was written: with 262,000 of the 262,144 bytes unused, `out` grows
            // by 144.
            out.resize(before + (kOutStep - qsizetype(z.avail_out)));
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                m_broken = true;
                return false;
            }
        } while (result == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
        if (result == Z_STREAM_END)
            m_ended = true;
        const qint64 used = qint64(piece - z.avail_in);
        next += used;
        left -= used;
        // Taking no input without reaching an end would repeat this loop forever.
        if (used == 0 && !m_ended) {
            m_broken = true;
            return false;
        }
    }
    return true;
}
