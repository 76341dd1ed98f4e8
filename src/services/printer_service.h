#pragma once

#include "services/document_output.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>

// Prints product labels on an 80 mm roll through the system's print dialog. One process-wide
// object, made at first use; it keeps no state.
class PrinterService : public QObject
{
    Q_OBJECT

public:
    static constexpr double kLabelWidthMm = 80;

    static PrinterService &instance();

    // Builds the label once, before any dialog opens (a code Code 128 cannot carry fails here with
    // an Arabic message), then hands it to the print dialog; completes when the dialog is done.
    QCoro::Task<> printBarcodeLabel(QString barcode, QString name);
    QCoro::Task<> printBarcodeLabel(QString barcode, QString name, DocumentOutput output);

private:
    PrinterService() = default;
};

// The hook after a sale the server has created: makes sure the printer service exists and prints
// nothing.
QCoro::Task<> maybePrintNewOrderReceipt(QJsonObject order);
