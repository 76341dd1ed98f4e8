#pragma once

#include "data/api_exception.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

// The system's protected store for secrets (the saved password and the session's tokens), behind a
// small interface so tests can use an in-memory one. Values never leave it in logs or errors.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // Every operation throws CredentialStoreError when the store cannot be reached.
    // The value under `key`, none when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a key that is not there succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The store could not be reached (no keyring service, access refused, no answer in time).
// `detail` names the key and the store's own words, never a value.
class CredentialStoreError : public AppError
{
public:
    explicit CredentialStoreError(QString detail)
        : AppError(QStringLiteral("تعذّر الوصول إلى مخزن بيانات الدخول")), detail(std::move(detail))
    { }
    QString detail;
};

// The real store through QtKeychain: the Windows Credential Manager, the Secret Service on Linux.
class KeychainCredentialStore final : public CredentialStore
{
public:
    // Entries are kept under `service`; a keyring that does not answer within `timeoutMs` (a
    // locked keyring waiting for a prompt nobody sees) counts as unreachable.
    explicit KeychainCredentialStore(QString service = defaultService(), int timeoutMs = 10000);

    // The organisation and application name, so tests never touch the program's own entries.
    static QString defaultService();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
    int m_timeoutMs;
};

// An in-memory store for tests; `reachable = false` makes every operation fail as an unreachable
// keyring does.
class MemoryCredentialStore final : public CredentialStore
{
public:
    QMap<QString, QString> values;
    bool reachable = true;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};
