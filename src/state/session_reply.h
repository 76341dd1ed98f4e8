#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The user map of a sign-in, renewal or PIN-switch reply, read through its four keys. An absent
// key and a JSON null are alike.
struct SessionUser {
    std::optional<QString> name;
    std::optional<QString> role;
    std::optional<QString> id;
    std::optional<QString> companyId;
};

// A sign-in, renewal or PIN-switch reply, checked whole before any of it is applied.
struct SessionReply {
    QString accessToken;
    std::optional<QString> refreshToken; // none when absent, null or empty
    SessionUser user; // all none when the reply has no user
};

// Throws FormatException when the access token is not a non-empty text, the refresh token is
// neither text nor absent, the user is neither a map nor absent, or one of the user's four keys
// holds something other than text.
SessionReply parseSessionReply(const QJsonObject &reply);
