#pragma once

#include <QByteArray>

#include <memory>

// Undoes the coding a server applied to a reply's body, piece by piece as it arrives. The client asks
// for gzip itself instead of letting Qt do it, so that it sees the bytes as they came off the wire:
// only then can a compressed reply that ends before its declared length, or before its stream ends,
// be told from a whole one.
class ReplyInflater
{
public:
    // `contentEncoding` as the reply's header gives it; empty or "identity": the body as it is.
    explicit ReplyInflater(const QByteArray &contentEncoding);
    ~ReplyInflater();
    ReplyInflater(const ReplyInflater &) = delete;
    ReplyInflater &operator=(const ReplyInflater &) = delete;

    // Whether the body is coded at all.
    bool coded() const { return m_coded; }
    // Appends what the bytes make to `out`. False when they are not a stream of the coding (or the
    // coding is one the client never asks for); nothing more is taken after that.
    bool feed(const char *data, qint64 size, QByteArray &out);
    // True once the coded stream has reached its end (always, for a body that is not coded).
    bool ended() const { return !m_coded || m_ended; }

private:
    struct Stream;
    bool m_coded = false;
    bool m_ended = false;
    bool m_broken = false;
    std::unique_ptr<Stream> m_stream;
};
