#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Opens the account statement of one customer or supplier as a bottom sheet over the window of
// `context`: the balance now, the entries with the balance after each, and the form that records a
// collection from a customer or a payment to a supplier. Only the kind "supplier" reads and writes a
// supplier's account; any other kind is a customer's. The sheet stays open after recording money and
// reads the statement again. It completes when the sheet is closed; what it recorded reaches the lists
// that show balances as the news of every write does.
QCoro::Task<> showLedgerSheet(QWidget *context, QString id, QString kind, QString name);
