/*
 * Hands out a random UUID as the key and compares each body with the previous one to decide
 * whether it still holds.
 */
#include "data/idempotency_key.h"

#include <QUuid>

namespace {
QString newKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

IdempotencyKey::IdempotencyKey() : m_key(newKey())
{ }

QString IdempotencyKey::keyFor(const QJsonObject &body)
{
    if (m_body && *m_body != body)
        m_key = newKey();
    m_body = body;
    return m_key;
}

void IdempotencyKey::succeeded()
{
    m_key = newKey();
    m_body.reset();
}
