#pragma once

// Credentials and tokens. Passwords and PINs are kept only as salted PBKDF2 digests; tokens only
// as SHA-256 digests, so the data file holds nothing that signs anyone in.

#include "api.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace standin {

class Store;

QString hashSecret(const QString &secret);
bool verifySecret(const QString &secret, const QString &stored);

// The login form's own rule: at least 6 Latin letters and digits, with at least one of each.
bool passwordAcceptable(const QString &password);
// 7 to 15 digits with an optional leading plus, the first digit not 0.
bool phoneAcceptable(const QString &phone);

struct TokenSettings {
    qint64 accessTtlMs = 15 * 60 * 1000;
    qint64 refreshTtlMs = 30LL * 24 * 60 * 60 * 1000;
    int pinAttempts = 5;
    qint64 pinLockMs = 15 * 60 * 1000;
};
TokenSettings &tokenSettings();

struct TokenPair {
    QString accessToken;
    QString refreshToken;
};

// Users and their secrets.
void addCredentials(Store &store, const QString &userId, const QString &phone, const QString &password,
    const std::optional<QString> &pin);
std::optional<QString> userIdByPhone(Store &store, const QString &phone);

// Issues an access and a refresh token for a new session of the user.
TokenPair issueSession(Store &store, const QJsonObject &user);
// The session of a bearer access token, or none when it is unknown, expired or revoked.
std::optional<Session> sessionForAccessToken(Store &store, const QString &token);
// Revokes every token of a session (a reused refresh token, a handed-over device).
void revokeSession(Store &store, const QString &sessionId);
void revokeUserSessions(Store &store, const QString &userId);

// The user document as the client sees it ("id", "name", "role", "companyId", ...).
QJsonObject publicUser(const QJsonObject &user);

void registerSessionRoutes(Api &api);

} // namespace standin
