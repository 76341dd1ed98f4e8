/*
 * Turns a prescription's JSON object into the Arabic text lines of its card, and turns typed
 * fields into a filter text or a request body. The card functions each read the object they are
 * given and keep no state, so they can be called in any order. In the other direction, createBody
 * yields either a JSON body or an error message, never both.
 */
#include "services/prescriptions_register.h"

#include "format.h"
#include "services/calendar_day.h"
#include "services/customer_view.h"

#include <QJsonValue>

namespace prescriptions_register {

using customer_view::textOf;

namespace {
// Only null or an absent key gives the dash; an empty string goes on to textOf.
QString orDash(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("—");
    return textOf(value);
}
} // namespace

std::optional<QString> filterValue(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString patientName(const QJsonObject &prescription)
{
    const QString name = textOf(prescription.value(QStringLiteral("patientName")));
    return name.isEmpty() ? QStringLiteral("مريض غير مسمّى") : name;
}

QString doctorLine(const QJsonObject &prescription)
{
    return QStringLiteral("الطبيب: ") + calendar_day::isolate(orDash(prescription.value(QStringLiteral("doctorName"))))
        + QStringLiteral(" · رقم الوصفة: ")
        + calendar_day::isolate(orDash(prescription.value(QStringLiteral("prescriptionNumber"))));
}

QString dateLine(const QJsonObject &prescription)
{
    const QJsonValue issued = prescription.value(QStringLiteral("issueDate"));
    const QJsonValue created = prescription.value(QStringLiteral("createdAt"));
    QString shown;
    // The choice depends on presence alone: createdAt is consulted only when issueDate is null or
    // absent, not when its text is unreadable.
    if (!issued.isNull() && !issued.isUndefined())
        shown = calendar_day::formatDay(issued);
    else if (!created.isNull() && !created.isUndefined())
        shown = formatDate(created);
    else
        shown = QStringLiteral("—");
    return QStringLiteral("التاريخ: ") + calendar_day::ltr(shown);
}

QString notesLine(const QJsonObject &prescription)
{
    const QString notes = textOf(prescription.value(QStringLiteral("notes")));
    return notes.isEmpty() ? QString() : QStringLiteral("ملاحظة: ") + notes;
}

bool linkedToOrder(const QJsonObject &prescription)
{
    const QJsonValue order = prescription.value(QStringLiteral("orderId"));
    return !order.isNull() && !order.isUndefined();
}

QDate firstIssueDay(const QDate &today)
{
    // With today in 2026 this is 1 January 2024, whatever the month.
    return QDate(today.year() - 2, 1, 1);
}

Checked createBody(const Draft &draft)
{
    // Trimming comes before the check, so a field holding only spaces counts as blank.
    const QString doctor = draft.doctorName.trimmed();
    const QString number = draft.prescriptionNumber.trimmed();
    if (doctor.isEmpty() && number.isEmpty())
        return { std::nullopt, QStringLiteral("أدخل اسم الطبيب أو رقم الوصفة على الأقل.") };
    QJsonObject body;
    // A blank text adds no key at all, so the body never carries an empty string.
    const auto put = [&body](const char *key, const QString &text) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            body.insert(QLatin1String(key), trimmed);
    };
    put("patientName", draft.patientName);
    put("doctorName", doctor);
    put("prescriptionNumber", number);
    if (draft.issueDate)
        body.insert(QStringLiteral("issueDate"), isoDay(*draft.issueDate));
    put("notes", draft.notes);
    return { body, QString() };
}

} // namespace prescriptions_register
