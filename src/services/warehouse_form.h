#pragma once

// The warehouse dialog without widgets: the fields a record opens with, the body it sends and the
// label of its map point.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace warehouse_form {

struct Fields {
    QString name;
    QString address;
    std::optional<QString> branchId;
    bool isDefault = false;
    bool isActive = true;
    std::optional<double> latitude;
    std::optional<double> longitude;
};
// A new warehouse's fields, or an existing one's.
Fields fieldsOf(const std::optional<QJsonObject> &record);
// "isActive": only false stops a warehouse (absent counts as active).
bool isActive(const QJsonObject &record);

// The body to send, or none while the trimmed name is shorter than two letters: "name"; "address"
// only when not blank; "branchId" always (null for none); "isDefault" always; "isActive" only when
// editing; "latitude" and "longitude" both, only when both are set.
std::optional<QJsonObject> body(const Fields &fields, bool editing);

// "تحديد على الخريطة" without a point, otherwise "33.5138, 36.2765".
QString pointLabel(const std::optional<double> &latitude, const std::optional<double> &longitude);

// The delete question: سيتم حذف "name". متابعة؟
QString deleteQuestion(const QJsonObject &record);

} // namespace warehouse_form
