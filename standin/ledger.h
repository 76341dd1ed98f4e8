#pragma once

// The running accounts of customers (what they owe the shop, "outstanding") and of suppliers
// (what the shop owes them, "balance"). Every change of a balance is an entry with its signed
// amount and the balance after it, so a statement always adds up to the balance.
//
// Entry types: "opening", "sale_invoice", "payment" (paid on an order), "collection" (paid on the
// account), "adjustment" (a cancelled sale), "purchase_invoice" (received goods).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace standin {

class Context;
class Store;

// Adds `amount` (negative lowers the balance) to the party's balance, saves the party and
// records the entry; the party document is updated in place. Returns the entry.
QJsonObject addCustomerEntry(Context &ctx, QJsonObject &customer, const QString &type, double amount,
    const QString &note, const QJsonObject &extra = {});
QJsonObject addSupplierEntry(Context &ctx, QJsonObject &supplier, const QString &type, double amount,
    const QString &note, const QJsonObject &extra = {});

// The shop's open cash session, which money taken or paid in cash belongs to (its "cashSessionId");
// null when the drawer is closed.
QJsonValue openCashSessionId(Store &store, const QString &companyId);

// The seed's opening balance, written without a signed-in caller.
void addOpeningBalance(Store &store, const QString &companyId, const QString &collection, const QString &partyKey,
    const QString &partyId, double amount);

// {"balance", "entries": [...]}: newest entry first.
QJsonObject statement(Store &store, const QString &companyId, const QString &collection, const QString &partyKey,
    const QString &partyId, double balance);

} // namespace standin
