#pragma once

// The outbox's vocabulary: kinds, statuses, client references, the retry back-off, and the company a
// row belongs to.

#include "data/database_rows.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <chrono>
#include <optional>

inline constexpr QLatin1String kOutboxKindOrder("order");
inline constexpr QLatin1String kOutboxKindPayment("payment");
inline constexpr QLatin1String kOutboxKindStockMovement("stock_movement");
inline constexpr QLatin1String kOutboxKindDeliveryStatus("delivery_status");

inline constexpr QLatin1String kOutboxPending("pending");
inline constexpr QLatin1String kOutboxSynced("synced");
inline constexpr QLatin1String kOutboxFailed("failed");

// The refusal by the server that ends the automatic retries. Network failures never count.
constexpr int kOutboxMaxAttempts = 5;

// The wait before the next try after failure number `failures`: 2, 4, 8, 16 minutes (the exponent is
// kept within 1 to 5).
std::chrono::minutes outboxRetryDelay(int failures);
// The longest wait between two tries of a row the server answered with a failure of its own (neither
// accepted nor refused).
inline constexpr std::chrono::minutes kOutboxLongestWait(16);

// A fresh client reference for a write of `kind`: a version-4 UUID for an order, with "pay-", "mov-"
// or "dlv-" in front for the other kinds.
QString newClientRef(const QString &kind);

// The private payload key that records the company of the writer. The server never sees it.
inline constexpr QLatin1String kOutboxCompanyKey("_companyId");

// `payload` (a JSON object as text) with the company recorded; throws StateError when the payload is
// not a JSON object.
QString stampOutboxCompany(const QString &payload, const QString &companyId);
// The company recorded in a payload; none for a payload written before rows recorded it, or one
// that is not a JSON object.
std::optional<QString> outboxCompanyId(const QString &payload);
// Whether a row may be pushed while `companyId` is signed in: its own company's rows, and rows that
// recorded none. A session whose user has no company pushes only the rows that recorded none.
bool outboxBelongsTo(const OutboxOrder &row, const std::optional<QString> &companyId);
// The body to send for a stored payload: the decoded object without the private key. Throws
// StateError when the payload is not a JSON object. Every send, live or pushed, goes through this.
QJsonObject outboxSendBody(const QString &payload);
