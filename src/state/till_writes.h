#pragma once

// Which of the program's own writes change what the till sells or its price: after those the
// application state runs a delta sync at once, so an open point of sale shows the change.

#include <QByteArrayView>
#include <QStringView>

// True for a write (method and path, as the client sent it) to products, variants and their pictures,
// categories, drug information (the prescription list), stock (movements, adjustments, batches and
// purchase or store orders received), an adoption from the shared catalog, the exchange rate or the
// currency settings, and a sale created or cancelled on the server. A sale's own outbox write is not
// one (the till already holds its cart); neither is the sync's batch push, whose run pulls right after.
bool changesWhatTheTillSells(QByteArrayView verb, QStringView path);
