/*
 * Loads expenses with their categories, derives the texts and total shown for them, and turns the
 * dialog's fields into a request body. Both lists come from one load, and categoryName joins them
 * by looking up an expense's category id in the category list. readExpense works the other way: it
 * checks the amount first and builds the JSON only once that has passed.
 */
#include "services/expenses.h"

#include "data/api_client.h"
#include "format.h"
#include "utils/await_all_replies.h"
#include "utils/json_text.h"

#include <QLocale>

#include <cmath>
#include <tuple>

namespace expenses {

QCoro::Task<ExpData> loadExpenseData(ApiClient *api)
{
    // Both requests are on their way before the first is awaited.
    auto expensesRequest = api->listExpenses();
    auto categoriesRequest = api->listExpenseCategories();
    auto replies = awaitAllReplies(std::move(expensesRequest), std::move(categoriesRequest));
    ExpData data;
    // The tie order must follow the request order above; both targets have the same type, so the
    // compiler would not notice a swap.
    std::tie(data.expenses, data.categories) = co_await std::move(replies);
    co_return data;
}

QStringList methodCodes()
{
    return { QStringLiteral("cash"), QStringLiteral("bank_transfer"), QStringLiteral("wallet"),
        QStringLiteral("card") };
}

QString methodLabel(const QString &code)
{
    if (code == QLatin1String("cash"))
        return QStringLiteral("نقداً");
    if (code == QLatin1String("bank_transfer"))
        return QStringLiteral("تحويل بنكي");
    if (code == QLatin1String("wallet"))
        return QStringLiteral("محفظة إلكترونية");
    if (code == QLatin1String("card"))
        return QStringLiteral("بطاقة");
    return code;
}

double totalOf(const QList<QJsonObject> &expenses)
{
    double total = 0;
    for (const QJsonObject &expense : expenses)
        total += readNumber(expense.value(QStringLiteral("amount"))).value_or(0);
    return total;
}

QString categoryName(const QList<QJsonObject> &categories, const QJsonValue &categoryId)
{
    // Without this check a missing id would equal the missing "id" of a malformed category, since
    // two undefined JSON values compare equal, and that category's name would be shown.
    if (!categoryId.isString())
        return QStringLiteral("—");
    for (const QJsonObject &category : categories) {
        if (category.value(QStringLiteral("id")) == categoryId) {
            const QJsonValue name = category.value(QStringLiteral("name"));
            if (name.isString() || name.isDouble())
                return json_text::textOf(name);
            return QStringLiteral("—");
        }
    }
    return QStringLiteral("—");
}

ExpenseReading readExpense(
    const QString &categoryId, const QString &amountText, const QString &method, const QString &noteText)
{
    const std::optional<double> amount = readTypedNumber(amountText.trimmed());
    if (!amount)
        return { std::nullopt, QStringLiteral("أدخِل المبلغ رقماً صالحاً") };
    if (*amount <= 0)
        return { std::nullopt, QStringLiteral("المبلغ يجب أن يكون أكبر من صفر") };
    QJsonObject body { { QStringLiteral("categoryId"), categoryId }, { QStringLiteral("paymentMethod"), method } };
    // A whole amount goes as a whole JSON number (1500, never 1500.0 read back as a decimal).
    const double whole = std::trunc(*amount);
    // Below 9e15 a double still holds every whole number exactly (the limit is 2^53, about
    // 9.007e15), so the conversion loses nothing. 12.5 truncates to 12, differs, and is sent as a
    // decimal.
    if (whole == *amount && std::abs(whole) < 9e15)
        body.insert(QStringLiteral("amount"), qint64(whole));
    else
        body.insert(QStringLiteral("amount"), *amount);
    const QString note = noteText.trimmed();
    if (!note.isEmpty())
        body.insert(QStringLiteral("note"), note);
    return { body, {} };
}

} // namespace expenses
