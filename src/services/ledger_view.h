#pragma once

// What the account statement sheet shows of a customer's or a supplier's running account, and what it
// sends to record money on it, without widgets: the party kind and its texts, the balance, the entries
// with the balance after each, the four payment methods and the reading of the typed amount.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ledger_view {

// Only "supplier" selects a supplier's account; any other kind is a customer's.
enum class Party { customer, supplier };
Party partyOf(const QString &kind);

// "المستحق للمورّد" / "دَين العميل".
QString balanceCaption(Party party);
// "مبلغ الدفعة" / "مبلغ التحصيل".
QString amountLabel(Party party);
// "تسجيل دفعة" / "تسجيل تحصيل".
QString submitLabel(Party party);

struct PaymentMethod {
    QString code;
    QString label;
};
// The sheet's own four methods, in the order offered; "cash" first, the default.
const QList<PaymentMethod> &paymentMethods();

// "opening" → "رصيد افتتاحي" and the rest of the table; a code outside it is shown as it came.
QString entryTypeLabel(const QString &code);

struct Entry {
    QString label;
    QString time; // formatDate of "createdAt"
    double amount = 0;
    // A negative amount lowers the balance: "− " (U+2212) and the size; otherwise "+ " and the amount.
    bool lowers = false;
    QString amountText;
    QString balanceAfter; // formatSyp of "balanceAfter"
};
// "− 5,000 ل.س" for -5000, "+ 5,000 ل.س" for 5000 and for 0.
QString signedAmountText(double amount);

struct Statement {
    double balance = 0; // absent or unreadable: 0
    QList<Entry> entries; // in the reply's order; absent: none
};
Statement readStatement(const QJsonObject &reply);

inline QString positiveAmountMessage()
{
    return QStringLiteral("المبلغ يجب أن يكون رقماً موجباً");
}

struct Submission {
    std::optional<QJsonObject> body; // "amount", "paymentMethod", "note" when not blank
    QString error;
};
// Reads the form: the amount must parse whole as a number above 0 (a whole amount goes as a JSON
// integer); the note is trimmed and left out when blank.
Submission readSubmission(const QString &amountText, const QString &method, const QString &noteText);

} // namespace ledger_view
