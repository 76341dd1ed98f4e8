/*
 * Keeps secrets under string keys, in the system keyring or in a map. Each keyring operation
 * builds a QtKeychain job, hands it to runJob and awaits a JobOutcome, then turns that into a
 * value, a plain return or, through fail(), a CredentialStoreError. The map-backed operations
 * answer in the same way without a job: a missing key reads as none and is removed without error.
 */
#include "state/credential_store.h"

#include "utils/async.h"

#include <QCoreApplication>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

// An outcome left at its defaults means the time limit passed. Its `error` is NoError even then,
// so `answered` has to be checked before `error` is believed.
struct JobOutcome {
    bool answered = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Runs one keychain job to its end or to the time limit. The job deletes itself once it has
// finished, also after the time limit has passed (deleting a job whose request is still out could
// let the keyring's late answer reach freed memory).
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, int timeoutMs)
{
    Completer<JobOutcome> done;
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *finished) mutable {
        JobOutcome outcome;
        outcome.answered = true;
        outcome.error = finished->error();
        outcome.errorString = finished->errorString();
        // Only a read job carries text; for a write or a delete `text` stays empty.
        if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            outcome.text = reader->textData();
        done.complete(outcome);
    });
    // The job is the timer's context, so a job that finishes and is deleted first takes the
    // timeout with it. On a timeout the caller goes on with `answered` false while the job stays
    // alive.
    QTimer::singleShot(timeoutMs, job, [done]() mutable { done.complete(JobOutcome {}); });
    job->start();
    co_return co_await done.future();
}

[[noreturn]] void fail(const char *operation, const QString &key, const JobOutcome &outcome)
{
    // Without an answer there is no error string to quote: a read of key `k` that times out gives
    // "read k: no answer in time".
    const QString reason = outcome.answered ? outcome.errorString : QStringLiteral("no answer in time");
    throw CredentialStoreError(QStringLiteral("%1 %2: %3").arg(QLatin1String(operation), key, reason));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs)
{ }

QString KeychainCredentialStore::defaultService()
{
    return QCoreApplication::organizationName() + QLatin1Char('/') + QCoreApplication::applicationName();
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto running = runJob(job, m_timeoutMs);
    const JobOutcome outcome = co_await std::move(running);
    // EntryNotFound is an answer from a working keyring, so it becomes none here, ahead of the
    // test below, which throws for every other error.
    if (outcome.answered && outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (!outcome.answered || outcome.error != QKeychain::NoError)
        fail("read", key, outcome);
    co_return outcome.text;
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    auto running = runJob(job, m_timeoutMs);
    const JobOutcome outcome = co_await std::move(running);
    if (!outcome.answered || outcome.error != QKeychain::NoError)
        fail("write", key, outcome);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    auto running = runJob(job, m_timeoutMs);
    const JobOutcome outcome = co_await std::move(running);
    if (outcome.answered && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        co_return;
    fail("remove", key, outcome);
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    if (!reachable)
        throw CredentialStoreError(QStringLiteral("read ") + key + QStringLiteral(": unreachable"));
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    if (!reachable)
        throw CredentialStoreError(QStringLiteral("write ") + key + QStringLiteral(": unreachable"));
    values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    if (!reachable)
        throw CredentialStoreError(QStringLiteral("remove ") + key + QStringLiteral(": unreachable"));
    values.remove(key);
    co_return;
}
