#include "store.h"

#include "api.h"
#include "util.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace standin {

namespace {
QByteArray encode(const QJsonObject &doc)
{
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

QJsonObject decode(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// json_number(text): the number a text holds, as a number field sent as text is read (trimmed,
// finite), else NULL. It lets SQL compare stock fields the way the rest of the stand-in reads them.
void jsonNumberOfText(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto number = readNumber(QJsonValue(QString::fromUtf8(text, sqlite3_value_bytes(argv[0]))));
    if (number)
        sqlite3_result_double(context, *number);
    else
        sqlite3_result_null(context);
}

void bindText(SQLite::Statement &st, int index, const QString &value)
{
    if (value.isNull())
        st.bind(index); // NULL
    else
        st.bind(index, value.toStdString());
}
} // namespace

Store::Store(const QString &file, Mode mode)
    : m_db(std::make_unique<SQLite::Database>(file.toStdString(),
        mode == Mode::ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE))
    , m_folder(QFileInfo(file).absolutePath())
    , m_mode(mode)
{
    sqlite3_create_function_v2(m_db->getHandle(), "json_number", 1,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, jsonNumberOfText, nullptr, nullptr, nullptr);
    if (mode == Mode::ReadWrite) {
        m_db->exec("PRAGMA journal_mode = WAL");
        m_db->exec("PRAGMA synchronous = NORMAL");
        createSchema();
    }
    if (auto offset = meta(QStringLiteral("clock_offset_ms")))
        m_clockOffset = offset->toLongLong();
    SQLite::Statement last(*m_db, "SELECT MAX(MAX(updated_at), IFNULL(MAX(deleted_at), 0)) FROM docs");
    if (last.executeStep() && !last.getColumn(0).isNull())
        m_lastStamp = last.getColumn(0).getInt64();
    if (auto mark = meta(QStringLiteral("last_read_mark")))
        m_lastStamp = std::max(m_lastStamp, mark->toLongLong());
}

Store::~Store() = default;

void Store::createSchema()
{
    m_db->exec(R"sql(
CREATE TABLE IF NOT EXISTS docs(
  collection TEXT NOT NULL,
  id TEXT NOT NULL,
  company_id TEXT,
  ref TEXT,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  PRIMARY KEY(collection, id));
CREATE INDEX IF NOT EXISTS docs_by_company ON docs(collection, company_id, updated_at);
CREATE UNIQUE INDEX IF NOT EXISTS docs_by_ref ON docs(collection, company_id, ref) WHERE ref IS NOT NULL;
-- Lists in creation order read this index instead of sorting a whole collection.
CREATE INDEX IF NOT EXISTS docs_by_creation ON docs(collection, company_id, created_at);
-- A variant's stock levels, found without reading the levels of the whole catalog.
CREATE INDEX IF NOT EXISTS docs_levels_by_variant ON docs(company_id, json_extract(body, '$.variantId'))
  WHERE collection = 'stock_levels';
CREATE TABLE IF NOT EXISTS credentials(
  user_id TEXT PRIMARY KEY,
  phone TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  pin_hash TEXT,
  pin_failures INTEGER NOT NULL DEFAULT 0,
  pin_locked_until INTEGER);
CREATE TABLE IF NOT EXISTS tokens(
  hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  user_id TEXT NOT NULL,
  company_id TEXT,
  session_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER);
CREATE INDEX IF NOT EXISTS tokens_by_session ON tokens(session_id);
CREATE TABLE IF NOT EXISTS idempotency(
  company_id TEXT NOT NULL,
  key TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  body BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(company_id, key));
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS wa_logs(
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  sent_at INTEGER,
  status TEXT NOT NULL,
  recipient TEXT NOT NULL,
  body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wa_logs_by_company ON wa_logs(company_id, created_at);
CREATE INDEX IF NOT EXISTS wa_logs_by_status ON wa_logs(company_id, status, created_at);
-- The status filter's count: a status the delivery reports derive from the sending time is read
-- from this index alone.
CREATE INDEX IF NOT EXISTS wa_logs_by_sent ON wa_logs(company_id, status, sent_at);
)sql");
}

qint64 Store::now() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_clockOffset;
}

void Store::moveClock(qint64 deltaMs)
{
    setClockOffset(m_clockOffset + deltaMs);
}

void Store::setClockOffset(qint64 offsetMs)
{
    m_clockOffset = offsetMs;
    setMeta(QStringLiteral("clock_offset_ms"), QString::number(offsetMs));
}

qint64 Store::stamp()
{
    m_lastStamp = std::max(now(), m_lastStamp + 1);
    return m_lastStamp;
}

qint64 Store::readMark()
{
    m_lastStamp = std::max(now(), m_lastStamp);
    // Kept in the file so a restart never stamps a write at or below a time already given out.
    setMeta(QStringLiteral("last_read_mark"), QString::number(m_lastStamp));
    return m_lastStamp;
}

std::optional<QJsonObject> Store::find(const QString &collection, const QString &companyId, const QString &id) const
{
    SQLite::Statement st(*m_db,
        "SELECT body FROM docs WHERE collection = ? AND id = ? AND company_id IS ? "
        "AND deleted_at IS NULL");
    st.bind(1, collection.toStdString());
    st.bind(2, id.toStdString());
    bindText(st, 3, companyId.isEmpty() ? QString() : companyId);
    if (!st.executeStep())
        return std::nullopt;
    return decode(st.getColumn(0).getText());
}

std::optional<QJsonObject> Store::findAnywhere(const QString &collection, const QString &id) const
{
    SQLite::Statement st(*m_db, "SELECT body FROM docs WHERE collection = ? AND id = ? AND deleted_at IS NULL");
    st.bind(1, collection.toStdString());
    st.bind(2, id.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return decode(st.getColumn(0).getText());
}

QJsonObject Store::require(const QString &collection, const QString &companyId, const QString &id) const
{
    auto doc = find(collection, companyId, id);
    if (!doc)
        throw HttpError(404, msg::notFound());
    return *doc;
}

std::optional<QJsonObject> Store::findByRef(
    const QString &collection, const QString &companyId, const QString &ref) const
{
    SQLite::Statement st(*m_db, "SELECT body FROM docs WHERE collection = ? AND company_id IS ? AND ref = ?");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    st.bind(3, ref.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return decode(st.getColumn(0).getText());
}

QJsonObject Store::stampedForInsert(const QString &companyId, QJsonObject doc, qint64 t) const
{
    if (!doc.value(QStringLiteral("id")).isString() || doc.value(QStringLiteral("id")).toString().isEmpty())
        doc.insert(QStringLiteral("id"), newId());
    if (!companyId.isEmpty())
        doc.insert(QStringLiteral("companyId"), companyId);
    if (!doc.value(QStringLiteral("createdAt")).isString())
        doc.insert(QStringLiteral("createdAt"), isoTime(t));
    doc.insert(QStringLiteral("updatedAt"), isoTime(t));
    doc.insert(QStringLiteral("deletedAt"), QJsonValue::Null);
    return doc;
}

QJsonObject Store::insert(const QString &collection, const QString &companyId, QJsonObject doc, const QString &ref)
{
    const qint64 t = stamp();
    doc = stampedForInsert(companyId, std::move(doc), t);
    const qint64 created = parseIsoTime(doc.value(QStringLiteral("createdAt")).toString()).value_or(t);
    SQLite::Statement st(*m_db,
        "INSERT INTO docs(collection, id, company_id, ref, body, created_at, updated_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, collection.toStdString());
    st.bind(2, doc.value(QStringLiteral("id")).toString().toStdString());
    bindText(st, 3, companyId.isEmpty() ? QString() : companyId);
    bindText(st, 4, ref.isEmpty() ? QString() : ref);
    const QByteArray body = encode(doc);
    st.bind(5, body.constData(), int(body.size()));
    st.bind(6, static_cast<int64_t>(created));
    st.bind(7, static_cast<int64_t>(t));
    try {
        st.exec();
    } catch (const SQLite::Exception &e) {
        if (e.getErrorCode() == SQLITE_CONSTRAINT)
            throw HttpError(409, QStringLiteral("العنصر موجود مسبقاً"));
        throw;
    }
    return doc;
}

QJsonObject Store::save(const QString &collection, QJsonObject doc)
{
    const QString id = doc.value(QStringLiteral("id")).toString();
    SQLite::Statement cur(
        *m_db, "SELECT company_id, body FROM docs WHERE collection = ? AND id = ? AND deleted_at IS NULL");
    cur.bind(1, collection.toStdString());
    cur.bind(2, id.toStdString());
    if (!cur.executeStep())
        throw HttpError(404, msg::notFound());
    const QJsonObject old = decode(cur.getColumn(1).getText());
    const QString companyId
        = cur.getColumn(0).isNull() ? QString() : QString::fromStdString(cur.getColumn(0).getString());
    cur.reset();

    const qint64 t = stamp();
    if (!companyId.isEmpty())
        doc.insert(QStringLiteral("companyId"), companyId);
    doc.insert(QStringLiteral("createdAt"), old.value(QStringLiteral("createdAt")));
    doc.insert(QStringLiteral("updatedAt"), isoTime(t));
    doc.insert(QStringLiteral("deletedAt"), QJsonValue::Null);
    SQLite::Statement st(*m_db, "UPDATE docs SET body = ?, updated_at = ? WHERE collection = ? AND id = ?");
    const QByteArray body = encode(doc);
    st.bind(1, body.constData(), int(body.size()));
    st.bind(2, static_cast<int64_t>(t));
    st.bind(3, collection.toStdString());
    st.bind(4, id.toStdString());
    st.exec();
    return doc;
}

void Store::remove(const QString &collection, const QString &id)
{
    SQLite::Statement cur(*m_db, "SELECT body FROM docs WHERE collection = ? AND id = ? AND deleted_at IS NULL");
    cur.bind(1, collection.toStdString());
    cur.bind(2, id.toStdString());
    if (!cur.executeStep())
        throw HttpError(404, msg::notFound());
    QJsonObject doc = decode(cur.getColumn(0).getText());
    cur.reset();
    const qint64 t = stamp();
    doc.insert(QStringLiteral("updatedAt"), isoTime(t));
    doc.insert(QStringLiteral("deletedAt"), isoTime(t));
    SQLite::Statement st(
        *m_db, "UPDATE docs SET body = ?, updated_at = ?, deleted_at = ? WHERE collection = ? AND id = ?");
    const QByteArray body = encode(doc);
    st.bind(1, body.constData(), int(body.size()));
    st.bind(2, static_cast<int64_t>(t));
    st.bind(3, static_cast<int64_t>(t));
    st.bind(4, collection.toStdString());
    st.bind(5, id.toStdString());
    st.exec();
}

std::vector<QJsonObject> Store::all(const QString &collection, const QString &companyId) const
{
    SQLite::Statement st(*m_db,
        "SELECT body FROM docs WHERE collection = ? AND company_id IS ? AND deleted_at IS NULL "
        "ORDER BY created_at, rowid");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    std::vector<QJsonObject> out;
    while (st.executeStep())
        out.push_back(decode(st.getColumn(0).getText()));
    return out;
}

std::vector<Store::Change> Store::changesSince(
    const QString &collection, const QString &companyId, std::optional<qint64> since) const
{
    // A first pull has nothing to forget, so it leaves deleted documents out.
    SQLite::Statement st(*m_db,
        since ? "SELECT id, body, deleted_at FROM docs WHERE collection = ? AND company_id IS ? "
                "AND updated_at > ? ORDER BY updated_at, rowid"
              : "SELECT id, body, deleted_at FROM docs WHERE collection = ? AND company_id IS ? "
                "AND deleted_at IS NULL ORDER BY updated_at, rowid");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    if (since)
        st.bind(3, static_cast<int64_t>(*since));
    std::vector<Change> out;
    while (st.executeStep()) {
        Change c;
        c.id = QString::fromStdString(st.getColumn(0).getString());
        c.body = QByteArray(st.getColumn(1).getText());
        if (!st.getColumn(2).isNull())
            c.deletedAt = st.getColumn(2).getInt64();
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Store::Change> Store::changesPage(const QString &collection, const QString &companyId,
    std::optional<qint64> since, qint64 mark, std::optional<Cursor> after, int limit) const
{
    // Rows are read by (update time, row), which the index by company holds in that order, so each
    // page starts with a seek whatever the size of the collection; many rows share one time when
    // they were written together. A first pull leaves deleted documents out.
    const char *live = since ? "" : " AND deleted_at IS NULL";
    std::vector<Change> out;
    const auto read = [&](SQLite::Statement &st) {
        while (int(out.size()) < limit && st.executeStep()) {
            Change c;
            c.id = QString::fromStdString(st.getColumn(0).getString());
            c.body = QByteArray(st.getColumn(1).getText(), st.getColumn(1).getBytes());
            if (!st.getColumn(2).isNull())
                c.deletedAt = st.getColumn(2).getInt64();
            c.at = Cursor { st.getColumn(3).getInt64(), st.getColumn(4).getInt64() };
            out.push_back(std::move(c));
        }
    };
    const QString company = companyId.isEmpty() ? QString() : companyId;
    if (after) {
        // The rest of the rows stamped at the time of the last one read.
        SQLite::Statement st(*m_db,
            std::string("SELECT id, body, deleted_at, updated_at, rowid FROM docs WHERE collection = ? "
                        "AND company_id IS ? AND updated_at = ? AND rowid > ?")
                + live + " ORDER BY rowid LIMIT ?");
        st.bind(1, collection.toStdString());
        bindText(st, 2, company);
        st.bind(3, static_cast<int64_t>(after->updatedAt));
        st.bind(4, static_cast<int64_t>(after->row));
        st.bind(5, limit);
        read(st);
    }
    if (int(out.size()) < limit) {
        const qint64 from = after ? after->updatedAt : since.value_or(std::numeric_limits<qint64>::min());
        SQLite::Statement st(*m_db,
            std::string("SELECT id, body, deleted_at, updated_at, rowid FROM docs WHERE collection = ? "
                        "AND company_id IS ? AND updated_at > ? AND updated_at <= ?")
                + live + " ORDER BY updated_at, rowid LIMIT ?");
        st.bind(1, collection.toStdString());
        bindText(st, 2, company);
        st.bind(3, static_cast<int64_t>(from));
        st.bind(4, static_cast<int64_t>(mark));
        st.bind(5, limit - int(out.size()));
        read(st);
    }
    return out;
}

std::optional<Store::Cursor> Store::cursorBeforeLatest(
    const QString &collection, const QString &companyId, qint64 mark, int count) const
{
    SQLite::Statement st(*m_db,
        "SELECT updated_at, rowid FROM docs WHERE collection = ? AND company_id IS ? AND deleted_at IS NULL "
        "AND updated_at <= ? ORDER BY updated_at DESC, rowid DESC LIMIT 1 OFFSET ?");
    st.bind(1, collection.toStdString());
    bindText(st, 2, companyId.isEmpty() ? QString() : companyId);
    st.bind(3, static_cast<int64_t>(mark));
    st.bind(4, count);
    if (!st.executeStep())
        return std::nullopt;
    return Cursor { st.getColumn(0).getInt64(), st.getColumn(1).getInt64() };
}

std::optional<QString> Store::meta(const QString &key) const
{
    SQLite::Statement st(*m_db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, key.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return QString::fromStdString(st.getColumn(0).getString());
}

void Store::setMeta(const QString &key, const QString &value)
{
    SQLite::Statement st(
        *m_db, "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, key.toStdString());
    st.bind(2, value.toStdString());
    st.exec();
}

qint64 Store::nextCounter(const QString &name)
{
    SQLite::Statement st(*m_db,
        "INSERT INTO counters(name, value) VALUES(?, 1) "
        "ON CONFLICT(name) DO UPDATE SET value = value + 1 RETURNING value");
    st.bind(1, name.toStdString());
    st.executeStep();
    return st.getColumn(0).getInt64();
}

bool Store::isEmpty() const
{
    SQLite::Statement st(*m_db, "SELECT COUNT(*) FROM docs");
    st.executeStep();
    return st.getColumn(0).getInt64() == 0;
}

void Store::wipe()
{
    m_db->exec("DELETE FROM docs; DELETE FROM credentials; DELETE FROM tokens; DELETE FROM idempotency; "
               "DELETE FROM meta; DELETE FROM counters; DELETE FROM wa_logs;");
    m_clockOffset = 0;
}

void Store::begin()
{
    m_db->exec(m_mode == Mode::ReadOnly ? "BEGIN" : "BEGIN IMMEDIATE");
    m_inTransaction = true;
}

void Store::commit()
{
    m_db->exec("COMMIT");
    m_inTransaction = false;
}

void Store::rollback()
{
    if (m_inTransaction)
        m_db->exec("ROLLBACK");
    m_inTransaction = false;
}

Store::Savepoint::Savepoint(Store &store) : m_store(store), m_name("sp" + QByteArray::number(++store.m_savepoints))
{
    m_store.db().exec(("SAVEPOINT " + m_name).toStdString());
}

Store::Savepoint::~Savepoint()
{
    if (!m_done) {
        try {
            m_store.db().exec(("ROLLBACK TO " + m_name).toStdString());
            m_store.db().exec(("RELEASE " + m_name).toStdString());
        } catch (...) { }
    }
    --m_store.m_savepoints;
}

void Store::Savepoint::release()
{
    m_store.db().exec(("RELEASE " + m_name).toStdString());
    m_done = true;
}

} // namespace standin
