/*
 * Keeps the running balance of customers and suppliers together with the entries that explain it.
 * Both public add functions go through addEntry and differ only in the collections and keys they
 * pass: it changes the party's balance, saves the party, then stores an entry with the balance
 * reached. statement reads those entries back for one party, while openCashSessionId finds the
 * session that money taken now belongs to.
 */
#include "ledger.h"

#include "api.h"
#include "store.h"
#include "util.h"

#include <QJsonArray>

#include <algorithm>

namespace standin {

namespace {
QJsonObject addEntry(Context &ctx, const QString &partyCollection, const QString &ledgerCollection,
    const QString &balanceKey, const QString &partyKey, QJsonObject &party, const QString &type, double amount,
    const QString &note, const QJsonObject &extra)
{
    // A party without a readable balance starts from 0. A balance of 120 with an amount of -20
    // gives 100, which goes both into the party and into balanceAfter.
    const double after = readNumber(party.value(balanceKey)).value_or(0) + amount;
    party.insert(balanceKey, numberValue(after));
    // The caller's document is replaced by the saved one, so a second entry made with the same
    // object continues from the new balance. createOrder relies on this when it adds an invoice
    // and then a payment.
    party = ctx.store().save(partyCollection, party);
    QJsonObject entry { { partyKey, party.value(QStringLiteral("id")) }, { QStringLiteral("type"), type },
        { QStringLiteral("amount"), numberValue(amount) }, { QStringLiteral("balanceAfter"), numberValue(after) },
        { QStringLiteral("note"), note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(note) },
        { QStringLiteral("userId"), ctx.userId() } };
    // These go in last, so a key in `extra` replaces a standard one of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        entry.insert(it.key(), it.value());
    return ctx.store().insert(ledgerCollection, ctx.companyId(), entry);
}
} // namespace

QJsonObject addCustomerEntry(Context &ctx, QJsonObject &customer, const QString &type, double amount,
    const QString &note, const QJsonObject &extra)
{
    return addEntry(ctx, QStringLiteral("customers"), QStringLiteral("customer_ledger"), QStringLiteral("outstanding"),
        QStringLiteral("customerId"), customer, type, amount, note, extra);
}

QJsonObject addSupplierEntry(Context &ctx, QJsonObject &supplier, const QString &type, double amount,
    const QString &note, const QJsonObject &extra)
{
    return addEntry(ctx, QStringLiteral("suppliers"), QStringLiteral("supplier_ledger"), QStringLiteral("balance"),
        QStringLiteral("supplierId"), supplier, type, amount, note, extra);
}

QJsonValue openCashSessionId(Store &store, const QString &companyId)
{
    // With several open sessions the first in the store's order is taken.
    for (const QJsonObject &session : store.all(QStringLiteral("cash_sessions"), companyId)) {
        if (text(session, QStringLiteral("status")) == QLatin1String("open"))
            return session.value(QStringLiteral("id"));
    }
    return QJsonValue::Null;
}

// Writes the entry only; the party's own balance must be set to the same amount by the caller.
// balanceAfter equals the amount because nothing comes before it.
void addOpeningBalance(Store &store, const QString &companyId, const QString &collection, const QString &partyKey,
    const QString &partyId, double amount)
{
    store.insert(collection, companyId,
        QJsonObject { { partyKey, partyId }, { QStringLiteral("type"), QStringLiteral("opening") },
            { QStringLiteral("amount"), numberValue(amount) }, { QStringLiteral("balanceAfter"), numberValue(amount) },
            { QStringLiteral("note"), QStringLiteral("رصيد افتتاحي") } });
}

QJsonObject statement(Store &store, const QString &companyId, const QString &collection, const QString &partyKey,
    const QString &partyId, double balance)
{
    std::vector<QJsonObject> entries = store.all(collection, companyId);
    // The whole ledger of the company is loaded and then cut down to this party.
    std::erase_if(entries, [&](const QJsonObject &e) { return text(e, partyKey) != partyId; });
    QJsonArray out;
    // Walking the store's order backwards puts the last entry first. The balance shown is the one
    // passed in, not a sum of these entries.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        QJsonObject entry = *it;
        entry.remove(QStringLiteral("deletedAt"));
        out.append(entry);
    }
    return QJsonObject { { partyKey, partyId }, { QStringLiteral("balance"), numberValue(balance) },
        { QStringLiteral("entries"), out } };
}

} // namespace standin
