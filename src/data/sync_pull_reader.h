#pragma once

// The catalog pull's reply, read with simdjson On-Demand and written row by row into the cache's
// prepared statements: the reply of a full pull of a large catalog is never held as a JSON tree.
// For jobs on the database worker.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>

namespace SQLite {
class Database;
}

// How many rows one reply wrote.
struct PullCounts {
    qint64 products = 0;
    qint64 variants = 0;
    qint64 categories = 0;
    qint64 warehouses = 0;
    qint64 stockLevels = 0;
    qint64 orders = 0;
    qint64 serials = 0;
    qint64 deletions = 0;
};

// Writes one pull reply: its catalog rows, then its deletions, the exchange rate, the prescription
// list, the server time and, after a full pull, the mark of the current mapping. Runs inside the
// caller's transaction, so the whole pull commits as one; a reply that is not JSON or has the wrong
// shape throws (FormatException, TypeException) and the caller's rollback leaves the cache as it
// was.
PullCounts applyPullReply(SQLite::Database &db, const QByteArray &body, bool fullPull);

// The meta value that marks a full pull with the current mapping.
inline constexpr char kPullSchema[] = "8";

// An ISO-8601 date or date-time as the pull sends them; none when the text is not one. A time
// without a zone is local.
std::optional<QDateTime> parsePulledTime(std::string_view text);
