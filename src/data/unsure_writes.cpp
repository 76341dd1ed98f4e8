#include "data/unsure_writes.h"

#include "data/database.h"
#include "utils/app_error.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

Q_LOGGING_CATEGORY(lcUnsureWrites, "velmar.unsure")

namespace {

QString newKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString digest(const QByteArray &method, const QString &path, const QByteArray &body)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(method);
    hash.addData(QByteArrayView("\n"));
    hash.addData(path.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(body);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

UnsureWrites::UnsureWrites(AppDatabase &db) : m_db(db)
{ }

void UnsureWrites::setUserProbe(std::function<QString()> probe)
{
    m_userProbe = std::move(probe);
}

QCoro::Task<UnsureWrites::Write> UnsureWrites::begin(
    QByteArray method, QString path, QByteArray body, std::optional<QString> user)
{
    if (!user)
        user = m_userProbe ? m_userProbe() : QString();
    Write write { *user, digest(method, path, body), newKey() };
    const qint64 now = m_db.clock().now().toSecsSinceEpoch();
    try {
        auto keeping = m_db.write(
            [write, method, path, now](SQLite::Database &db) {
                // Keys past their time go, whoever's they are: the server has forgotten them too.
                SQLite::Statement expire(db, "DELETE FROM unsure_writes WHERE created_at <= ?");
                expire.bind(1, static_cast<int64_t>(now - kKeepSecs));
                expire.exec();
                SQLite::Statement kept(
                    db, "SELECT idempotency_key FROM unsure_writes WHERE user_id = ? AND request = ?");
                kept.bind(1, write.user.toStdString());
                kept.bind(2, write.request.toStdString());
                if (kept.executeStep())
                    return QString::fromStdString(kept.getColumn(0).getString());
                SQLite::Statement keep(db,
                    "INSERT INTO unsure_writes (user_id, request, method, path, idempotency_key, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?)");
                keep.bind(1, write.user.toStdString());
                keep.bind(2, write.request.toStdString());
                keep.bind(3, method.toStdString());
                keep.bind(4, path.toStdString());
                keep.bind(5, write.key.toStdString());
                keep.bind(6, static_cast<int64_t>(now));
                keep.exec();
                return write.key;
            },
            {});
        write.key = co_await std::move(keeping);
    } catch (const std::exception &e) {
        // The write goes all the same: refusing it for want of a local row would lose what the user
        // asked for, and a key of its own still guards its own retries inside the server.
        qCWarning(lcUnsureWrites).noquote() << "the key of" << method << path << "could not be kept:" << errorText(e);
    }
    co_return write;
}

QCoro::Task<> UnsureWrites::settle(Write write)
{
    try {
        auto forgetting = m_db.write(
            [write](SQLite::Database &db) {
                // Only this key: a key that expired meanwhile may have been replaced by another send's.
                SQLite::Statement forget(
                    db, "DELETE FROM unsure_writes WHERE user_id = ? AND request = ? AND idempotency_key = ?");
                forget.bind(1, write.user.toStdString());
                forget.bind(2, write.request.toStdString());
                forget.bind(3, write.key.toStdString());
                forget.exec();
            },
            {});
        co_await std::move(forgetting);
    } catch (const std::exception &e) {
        // Kept, the key only makes the same write within the day answer with its first reply.
        qCWarning(lcUnsureWrites).noquote() << "a settled key could not be forgotten:" << errorText(e);
    }
}

QCoro::Task<int> UnsureWrites::keptCount()
{
    return m_db.run([](SQLite::Database &db) { return db.execAndGet("SELECT COUNT(*) FROM unsure_writes").getInt(); });
}
