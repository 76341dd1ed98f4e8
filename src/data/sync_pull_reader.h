#pragma once

// The catalog pull's reply, read with simdjson On-Demand and written row by row into the cache's
// prepared statements: the reply of a full pull of a large catalog is never held as a JSON tree, and
// when it comes from a file, not even as text. For jobs on the database worker.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace SQLite {
class Database;
}

class CatalogWriter;

// The rows a delta wrote or deleted, by id: what a holder of the catalog in memory reads again to
// follow it instead of reading the whole catalog. A full pull, or a delta past kMaxTouched rows, is
// `all`: everything may have changed.
struct PullTouched {
    static constexpr qsizetype kMaxTouched = 50000;
    bool all = false;
    QStringList products;
    QStringList variants;
    // Variants whose stock rows were written.
    QStringList stockVariants;
    bool categories = false;
};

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
    PullTouched touched;
};

// What a reply says beside its rows, written to the meta store in the transaction that makes its rows
// visible.
struct PullMeta {
    std::optional<double> sellRate;
    std::optional<double> buyRate;
    // None: the reply had no list, and the list in force stays.
    std::optional<QJsonArray> prescriptionIds;
    // The server's clock as it wrote it; none when the reply had none.
    std::optional<QString> serverTime;
    bool fullPull = false;

    void write(SQLite::Database &db) const;
};

// The bytes of a reply: all of it in memory, or a file read a window at a time.
class PullInput
{
public:
    static std::unique_ptr<PullInput> fromBytes(QByteArray bytes);
    // Throws StateError when the file cannot be read.
    static std::unique_ptr<PullInput> fromFile(const QString &path);
    virtual ~PullInput() = default;

    const char *begin() const { return m_begin; }
    const char *end() const { return m_end; }
    // True when end() is the end of the reply.
    bool atEnd() const { return m_atEnd; }
    // Keeps the bytes from `from` on and makes at least `ahead` of them available when the reply has
    // that many; gives where `from` now is (pointers into the old window are no longer valid).
    virtual const char *refill(const char *from, size_t ahead) = 0;

protected:
    const char *m_begin = nullptr;
    const char *m_end = nullptr;
    bool m_atEnd = true;
};

// Reads one pull reply and writes its rows into the catalog's tables on `db` as it goes. It can stop
// between pieces of the reply and go on later. A reply that is not JSON (anywhere in it, read or not),
// has the wrong shape, or whose serverTime is not a time throws FormatException or TypeException; what
// was written is then the caller's to roll back or drop.
class PullReader
{
public:
    // `writeAside`: the rows are written on a second thread while the reply is read on (for a large
    // reply on a connection of its own); `db` is then not to be used until readSome() has returned true.
    PullReader(SQLite::Database &db, std::unique_ptr<PullInput> input, bool fullPull, bool writeAside = false);
    ~PullReader();
    PullReader(const PullReader &) = delete;
    PullReader &operator=(const PullReader &) = delete;

    // Reads and writes until `deadline` has passed (looked at between pieces of a few hundred
    // kilobytes) or the reply ends; true once the reply has been read whole.
    bool readSome(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    // After the whole reply: its deletions, on the same tables as its rows, after every write, so a row
    // both written and deleted ends deleted.
    void applyDeletions();

    const PullCounts &counts() const;
    const PullMeta &meta() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// One reply applied whole on the cache's own tables, inside the caller's transaction: its rows, then its
// deletions, the exchange rate, the prescription list, the server time and, after a full pull, the
// mark of the current mapping. A bad reply throws and the caller's rollback leaves the cache as it was.
PullCounts applyPullReply(SQLite::Database &db, std::unique_ptr<PullInput> input, bool fullPull);
PullCounts applyPullReply(SQLite::Database &db, const QByteArray &body, bool fullPull);

// The meta value that marks a full pull with the current mapping.
inline constexpr char kPullSchema[] = "8";

// An ISO-8601 date or date-time as the pull sends them; none when the text is not one. A time
// without a zone is local.
std::optional<QDateTime> parsePulledTime(std::string_view text);
