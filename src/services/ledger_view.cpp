/*
 * Translates between the server's JSON for a running account and the texts and form of the account
 * sheet. On the way in, readStatement turns each entry into display text through entryTypeLabel
 * and signedAmountText. On the way out, readSubmission checks the typed amount and builds the
 * payment body, or gives an error message instead. Nothing is kept between calls except the
 * constant table of payment methods.
 */
#include "services/ledger_view.h"

#include "format.h"
#include "utils/json_text.h"

#include <QJsonArray>

#include <cmath>

namespace ledger_view {

namespace {

using json_text::textOf;

} // namespace

Party partyOf(const QString &kind)
{
    return kind == QLatin1String("supplier") ? Party::supplier : Party::customer;
}

QString balanceCaption(Party party)
{
    return party == Party::supplier ? QStringLiteral("المستحق للمورّد") : QStringLiteral("دَين العميل");
}

QString amountLabel(Party party)
{
    return party == Party::supplier ? QStringLiteral("مبلغ الدفعة") : QStringLiteral("مبلغ التحصيل");
}

QString submitLabel(Party party)
{
    return party == Party::supplier ? QStringLiteral("تسجيل دفعة") : QStringLiteral("تسجيل تحصيل");
}

const QList<PaymentMethod> &paymentMethods()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const QList<PaymentMethod> methods {
        { QStringLiteral("cash"), QStringLiteral("نقداً") },
        { QStringLiteral("bank_transfer"), QStringLiteral("تحويل بنكي") },
        { QStringLiteral("wallet"), QStringLiteral("محفظة إلكترونية") },
        { QStringLiteral("card"), QStringLiteral("بطاقة") },
    };
    return methods;
}

QString entryTypeLabel(const QString &code)
{
    if (code == QLatin1String("opening"))
        return QStringLiteral("رصيد افتتاحي");
    if (code == QLatin1String("purchase_invoice"))
        return QStringLiteral("فاتورة شراء");
    if (code == QLatin1String("payment"))
        return QStringLiteral("دفعة");
    if (code == QLatin1String("sale_invoice"))
        return QStringLiteral("فاتورة بيع");
    if (code == QLatin1String("collection"))
        return QStringLiteral("تحصيل");
    if (code == QLatin1String("adjustment"))
        return QStringLiteral("تسوية");
    return code;
}

QString signedAmountText(double amount)
{
    // The sign is written here and formatSyp gets only the size: -5000 is passed on as 5000, so
    // the text never carries two signs.
    if (amount < 0)
        return QStringLiteral("\u2212 ") + formatSyp(-amount);
    return QStringLiteral("+ ") + formatSyp(amount);
}

Statement readStatement(const QJsonObject &reply)
{
    Statement statement;
    statement.balance = readNumber(reply.value(QStringLiteral("balance"))).value_or(0.0);
    const QJsonArray entries = reply.value(QStringLiteral("entries")).toArray();
    statement.entries.reserve(entries.size());
    for (const QJsonValue &value : entries) {
        // An element that is no object reads as an empty one, so its row is still added, with
        // amount 0, rather than dropped.
        const QJsonObject entry = value.toObject();
        Entry shown;
        shown.label = entryTypeLabel(textOf(entry.value(QStringLiteral("type"))));
        shown.time = formatDate(entry.value(QStringLiteral("createdAt")));
        shown.amount = readNumber(entry.value(QStringLiteral("amount"))).value_or(0.0);
        // Taken from the same number as amountText, so flag and sign agree; an unreadable amount
        // became 0 and does not lower.
        shown.lowers = shown.amount < 0;
        shown.amountText = signedAmountText(shown.amount);
        shown.balanceAfter = formatSyp(entry.value(QStringLiteral("balanceAfter")));
        statement.entries.append(shown);
    }
    return statement;
}

Submission readSubmission(const QString &amountText, const QString &method, const QString &noteText)
{
    const std::optional<double> amount = readTypedNumber(amountText.trimmed());
    // Text that does not parse, zero and negatives share one message. A result has either a body
    // or an error, never both.
    if (!amount || *amount <= 0)
        return { std::nullopt, positiveAmountMessage() };
    // 2^53: beyond it a double no longer holds every whole number.
    const bool whole = std::floor(*amount) == *amount && *amount < 9007199254740992.0;
    // 5000.0 is sent as the integer 5000, while 12.5 stays a double. The upper bound checked above
    // also keeps the cast within qint64's range.
    QJsonObject body { { QStringLiteral("amount"), whole ? QJsonValue(qint64(*amount)) : QJsonValue(*amount) },
        { QStringLiteral("paymentMethod"), method } };
    const QString note = noteText.trimmed();
    if (!note.isEmpty())
        body.insert(QStringLiteral("note"), note);
    return { body, QString() };
}

} // namespace ledger_view
