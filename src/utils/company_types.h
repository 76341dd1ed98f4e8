#pragma once

#include <QList>
#include <QString>

#include <optional>

struct CompanyType {
    QString code; // exchanged with the server
    QString label; // Arabic
};

// The eleven store types in their fixed order.
const QList<CompanyType> &kCompanyTypes();

// The label of a store type; a code outside the list, or none, gives the label of "general".
QString companyTypeLabel(const std::optional<QString> &code);
