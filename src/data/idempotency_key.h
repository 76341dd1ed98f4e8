#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The Idempotency-Key of a direct write that records money or creates a record, made for the form
// that sends it. The same body sent again after a failure goes with the same key, so a write that the
// server took but whose reply was lost is answered with its first reply instead of being taken twice.
// After a success, or when the body changes, the next send takes a new key: a changed body is a new
// write, never a replay of the old one.
class IdempotencyKey
{
public:
    IdempotencyKey();

    // The key to send `body` with.
    QString keyFor(const QJsonObject &body);
    // The write went through.
    void succeeded();

private:
    QString m_key;
    std::optional<QJsonObject> m_body;
};
