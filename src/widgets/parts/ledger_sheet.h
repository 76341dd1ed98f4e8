#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// Opens the account statement of one customer or supplier as a bottom sheet over the window of
// `context`: the balance now, the entries with the balance after each, and the form that records a
// collection from a customer or a payment to a supplier. Only the kind "supplier" reads and writes a
// supplier's account; any other kind is a customer's. The sheet stays open after recording money and
// reads the statement again. It completes when the sheet is closed (and a write sent just before has
// been answered): true when money was recorded there, or may have been (its answer was lost), so that
// what opened it shows the balance again.
QCoro::Task<bool> showLedgerSheet(QWidget *context, QString id, QString kind, QString name);
