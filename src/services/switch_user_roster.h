#pragma once

// What the switch-user page works out of the roster without widgets: who is listed, how a role and
// an avatar read, and which typed PIN is handed to the server.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace switch_user {

// The entries that can take the device: "hasPin" is the boolean true (not the text "true"), in the
// server's order.
QList<QJsonObject> rosterWithPin(const QList<QJsonObject> &entries);

// This page's own role names: "مدير" for a manager; other codes as they come, none as empty text.
QString roleLabel(const QJsonValue &role);

// The name's first user-perceived character; "؟" for a missing or blank name.
QString avatarLetter(const QJsonValue &name);

// The entry's name, empty when missing.
QString displayName(const QJsonObject &entry);

// The entry is the user signed in now.
bool isSignedInUser(const QJsonObject &entry, const std::optional<QString> &userId);

// The typed PIN, blanks around it removed, once it has 4 characters or more; digits are not required,
// the server judges it.
std::optional<QString> acceptedPin(const QString &typed);

inline constexpr int kPinMaxLength = 6;
inline constexpr int kPinMinLength = 4;

} // namespace switch_user
