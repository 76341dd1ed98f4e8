#pragma once

// The prescriptions register without widgets: the list's filters, a prescription card's lines and
// the body of a new prescription read from the sheet's fields.

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace prescriptions_register {

// A filter field's text as it goes into the query: trimmed, none when blank.
std::optional<QString> filterValue(const QString &typed);

// A card's lines.
QString patientName(const QJsonObject &prescription); // "مريض غير مسمّى" when absent or empty
QString doctorLine(const QJsonObject &prescription); // "الطبيب: … · رقم الوصفة: …"
// "التاريخ: " and the issue day (the day its text names), else "createdAt" in local time, else "—".
QString dateLine(const QJsonObject &prescription);
// "ملاحظة: " and the notes; empty when there are none.
QString notesLine(const QJsonObject &prescription);
// Whether the prescription belongs to a sale order ("orderId" not null).
bool linkedToOrder(const QJsonObject &prescription);

// The first day the issue date may take: 1 January two years before `today`'s year.
QDate firstIssueDay(const QDate &today);

struct Draft {
    QString patientName;
    QString doctorName;
    QString prescriptionNumber;
    std::optional<QDate> issueDate;
    QString notes;
};
struct Checked {
    std::optional<QJsonObject> body;
    QString error;
};
// The new prescription: the trimmed texts that are not blank and the issue day; refused without a
// doctor and without a number.
Checked createBody(const Draft &draft);

} // namespace prescriptions_register
