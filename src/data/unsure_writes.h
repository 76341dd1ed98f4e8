#pragma once

// The Idempotency-Keys of the live writes that must not happen twice: a write that creates a record,
// moves stock or money, or messages someone. Its key is kept in the local database, by user, method,
// path and body, from before the request goes out until a definite answer comes back (a 2xx that
// could be read, or any 4xx) or for 24 hours. A write whose answer was lost (no reply, a cut or
// unreadable reply, a timeout, a 5xx) therefore goes again with the same key, from any page and after
// a restart, and the server answers it with its first reply instead of doing it a second time; a
// changed body is another write and takes a key of its own.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class AppDatabase;

class UnsureWrites
{
public:
    // How long a key is kept without a definite answer.
    static constexpr qint64 kKeepSecs = 24 * 60 * 60;

    // One write on its way: whose it is, what it is, and the key it goes with.
    struct Write {
        QString user;
        // Method, path and body, digested.
        QString request;
        QString key;
    };

    explicit UnsureWrites(AppDatabase &db);

    // Whose writes these are: the signed-in user's id (empty when none).
    void setUserProbe(std::function<QString()> probe);

    // The key to send the write with: the one kept for the same write of the same user (`user`, or the
    // signed-in one when none), else a new one, kept from now on. When the database cannot keep it, the
    // write goes with a new key that nothing keeps.
    QCoro::Task<Write> begin(
        QByteArray method, QString path, QByteArray body, std::optional<QString> user = std::nullopt);
    // The write has had a definite answer: its key goes, and the same write made again is a new one.
    QCoro::Task<> settle(Write write);

    // The keys kept now, every user's.
    QCoro::Task<int> keptCount();

private:
    AppDatabase &m_db;
    std::function<QString()> m_userProbe;
};
