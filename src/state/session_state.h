#pragma once

// The user's session: who is signed in, the tokens, remember-me, the saved phone and password, the
// company's feature switches, and the steps that sign in, renew, switch user and end a session as
// far as they concern the session alone. What a session's start or end does to the rest of the
// program is AppState's.

#include "utils/async.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>

#include <optional>

class ApiClient;
class CredentialStore;
struct SessionUser;

class SessionState : public QObject
{
    Q_OBJECT

public:
    SessionState(ApiClient &api, CredentialStore &credentials, QObject *parent = nullptr);

    const std::optional<QString> &userName() const { return m_userName; }
    // "company_owner", "company_manager", "company_employee", "driver" or "platform_admin".
    const std::optional<QString> &role() const { return m_role; }
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &companyId() const { return m_companyId; }
    const std::optional<QString> &refreshToken() const { return m_refreshToken; }
    const std::optional<QString> &savedPhone() const { return m_savedPhone; }
    const std::optional<QString> &savedPassword() const { return m_savedPassword; }
    // The user asked to be remembered: the tokens are kept between runs.
    bool autoLogin() const { return m_autoLogin; }
    // The saved session is being restored.
    bool restoring() const { return m_restoring; }
    // The start-up renewal is running.
    bool silentRefreshing() const { return m_silentRefreshing; }
    bool platformStoreEnabled() const { return m_platformStoreEnabled; }
    // Bumped whenever a session ends or begins: work begun under one session is dropped under another.
    quint64 epoch() const { return m_epoch; }

    // True exactly when the client holds an access token.
    bool isAuthenticated() const;
    // Owner or manager.
    bool isManagement() const;
    bool isDriver() const;
    // The operator of the whole platform.
    bool isPlatformAuthor() const;
    // The user id, "|" and the given day: the once-a-day key of the daily prompts.
    QString dayKey(const QDate &today) const;

    // Signs in and keeps what remember-me asks for; any failure of the request or the reply is thrown
    // and changes nothing. True when the company differs from the one before (or there was none).
    QCoro::Task<bool> signIn(QString phone, QString password, bool remember);
    // Reads what the last run kept: the phone, remember-me, the feature switch, the saved password
    // and, for a remembered session, its refresh token, given back with the user it belongs to
    // restored. None when there is no session to renew.
    QCoro::Task<std::optional<QString>> restoreSaved();
    // The start-up renewal with a kept refresh token; false when it failed and the session is to end.
    QCoro::Task<bool> renewSilently(QString refreshToken);
    // A renewal when the client's token has expired; false when there is nothing to renew with or
    // the renewal failed.
    QCoro::Task<bool> renew();
    // Hands the device to another user of the company; failures are thrown and change nothing.
    QCoro::Task<> switchUser(QString userId, QString pin);
    // Forgets the session in memory, the client's token with it; remember-me goes off.
    void clear();
    // Clears the preferences, keeping only the saved phone, and removes the stored tokens; the saved
    // password stays stored when there is one, else it is removed. Never throws a store's failure.
    QCoro::Task<> wipeStored();
    // Removes the stored tokens; a store's failure is logged.
    QCoro::Task<> dropStoredTokens();
    // The same, started without waiting for the keyring (the start-up's purge, so the sign-in page
    // shows without it); a sign-in waits for it before it stores new tokens. While the keyring is held
    // (holdKeyring) the purge waits for releaseKeyring.
    void dropStoredTokensInBackground();
    // The program holds the start-up's purge until its first frame is shown: opening the keyring loads
    // a stack of libraries the first frame does not need.
    void holdKeyring() { m_keyringHeld.emplace(); }
    void releaseKeyring();
    void finishRestoring() { m_restoring = false; }
    // Forgets the saved password (after a password change it no longer signs in). Never throws.
    QCoro::Task<> forgetSavedPassword();
    // A name that is not blank replaces the user's; kept for the next run with remember-me.
    QCoro::Task<> setProfileName(std::optional<QString> name);
    // Reloads the company's feature switches. Never throws.
    QCoro::Task<> loadFeatures();

signals:
    void changed();

private:
    void applyUser(const SessionUser &user, bool keepExisting);
    void persistUser();
    QCoro::Task<> persistTokens(QString access, std::optional<QString> refresh);
    QCoro::Task<> persistSavedPassword(QString password);
    QCoro::Task<std::optional<QString>> readRefreshToken();
    QCoro::Task<std::optional<QString>> readSavedPassword();
    QCoro::Task<> purgeStoredTokens();
    QCoro::Task<> clearSavedPassword();
    // The credential store failed while keeping the session: carry on as without remember-me.
    QCoro::Task<> forgetRememberedSession(QString why);

    ApiClient &m_api;
    CredentialStore &m_credentials;
    std::optional<QString> m_userName;
    std::optional<QString> m_role;
    std::optional<QString> m_userId;
    std::optional<QString> m_companyId;
    std::optional<QString> m_refreshToken;
    std::optional<QString> m_savedPhone;
    std::optional<QString> m_savedPassword;
    bool m_autoLogin = false;
    bool m_restoring = true;
    SharedFuture<void> m_backgroundPurge;
    std::optional<Completer<void>> m_keyringHeld;
    bool m_silentRefreshing = false;
    bool m_platformStoreEnabled = true;
    quint64 m_epoch = 0;
};
