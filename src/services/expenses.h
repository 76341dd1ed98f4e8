#pragma once

// The expenses page without its widgets: one load of the expenses and their categories, the total of
// what is listed, the labels of a card, and the reading of the new-expense dialog.

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ApiClient;

namespace expenses {

// Everything the page shows, from one load.
struct ExpData {
    QList<QJsonObject> expenses; // in the server's order
    QList<QJsonObject> categories; // in the server's order
};

// The expenses and the categories, both requests sent at once. Any failure fails the whole load.
QCoro::Task<ExpData> loadExpenseData(ApiClient *api);

// The payment method codes in the order the dialog offers them.
QStringList methodCodes();
// "cash" → "نقداً", "bank_transfer" → "تحويل بنكي", "wallet" → "محفظة إلكترونية", "card" → "بطاقة"; any
// other code as it is.
QString methodLabel(const QString &code);

// The sum of the listed amounts; an amount that is no number adds 0.
double totalOf(const QList<QJsonObject> &expenses);
// The name of the category whose "id" is `categoryId`, as text; "—" when there is none.
QString categoryName(const QList<QJsonObject> &categories, const QJsonValue &categoryId);

// The dialog's fields when "حفظ" is pressed: the body of the new expense, or the message that keeps
// the dialog open.
struct ExpenseReading {
    std::optional<QJsonObject> body;
    QString error;
};
// The amount must be a number above 0 (typed numbers are read whole: "12,5" or "nan" is no number);
// a whole amount is sent whole. The note goes only when its trimmed text is not empty.
ExpenseReading readExpense(
    const QString &categoryId, const QString &amountText, const QString &method, const QString &noteText);

} // namespace expenses
