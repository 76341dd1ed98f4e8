#pragma once

// The sale form's sheets and dialogs, each opened through one awaitable function.

#include "data/database_rows.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ApiClient;
class QWidget;

// The prescription of a restricted medicine: doctor, number, patient and day. Gives the prescription
// ("patientName", "doctorName", "prescriptionNumber", "issueDate", each only when filled), or none
// when the sheet is dismissed. `today` bounds the date picker.
QCoro::Task<std::optional<QJsonObject>> showPrescriptionSheet(QWidget *context, QDate today);

// The serial numbers to sell of one variant: one tick box per available number. Numbers already on
// the line stay ticked even when they are no longer in stock. Gives the ticked numbers in the order
// they were ticked, or none when dismissed.
QCoro::Task<std::optional<QStringList>> showSerialPicker(
    QWidget *context, QString productName, QList<CachedSerial> available, QStringList preselected);

// The company's customers, read from the server when it opens, searched by name or phone as the user
// types. Gives the tapped customer's record, or none.
QCoro::Task<std::optional<QJsonObject>> pickCustomer(QWidget *context, ApiClient &api);
// The same over another list of customer records (read again on Enter).
using CustomerSource = std::function<QCoro::Task<QList<QJsonObject>>()>;
QCoro::Task<std::optional<QJsonObject>> pickCustomer(QWidget *context, CustomerSource source);

// Owners and managers: may the sale go over the customer's credit limit? True only for "تجاوز الحدّ".
QCoro::Task<bool> confirmCreditOverride(QWidget *context, double projected, double limit);
// Other roles: the sale goes over the limit and needs a manager; completes when closed.
QCoro::Task<> showCreditRefusal(QWidget *context, double projected, double limit);
