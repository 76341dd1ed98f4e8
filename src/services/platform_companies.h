#pragma once

// The operator's companies without widgets: how a status reads and the body of a company's update.

#include <QJsonObject>
#include <QString>

namespace platform_companies {

// "pending", "active", "suspended"; a missing status counts as "active".
QString statusOf(const QJsonObject &company);
// A missing type counts as "general".
QString typeOf(const QJsonObject &company);

// The update of the edit dialog: the name trimmed (even when that leaves it empty), the type sent
// back unchanged, the status, and each contact trimmed or JSON null when emptied.
QJsonObject updateBody(
    const QString &name, const QString &type, const QString &status, const QString &email, const QString &phone);

} // namespace platform_companies
