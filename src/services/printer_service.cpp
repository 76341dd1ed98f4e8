/*
 * Builds a barcode label as a PDF and passes it to the print dialog of a DocumentOutput, by
 * default the current one.
 */
#include "services/printer_service.h"

#include "data/api_exception.h"
#include "services/barcode_label_pdf.h"

PrinterService &PrinterService::instance()
{
    // Created on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static PrinterService *service = new PrinterService();
    return *service;
}

QCoro::Task<> PrinterService::printBarcodeLabel(QString barcode, QString name)
{
    auto task = printBarcodeLabel(std::move(barcode), std::move(name), DocumentOutput::current());
    co_await std::move(task);
}

QCoro::Task<> PrinterService::printBarcodeLabel(QString barcode, QString name, DocumentOutput output)
{
    auto label = std::make_shared<const BarcodeLabel>(barcode, name, kLabelWidthMm);
    // The job shares ownership of the label, which therefore outlives this local pointer.
    PrintJob job { label->title(), label->toPdf(), label };
    if (!output.printDialog)
        throw StateError(QStringLiteral("الطباعة غير متاحة على هذا الجهاز"));
    auto print = output.printDialog->print(std::move(job));
    co_await std::move(print);
}

QCoro::Task<> maybePrintNewOrderReceipt(QJsonObject order)
{
    Q_UNUSED(order);
    PrinterService::instance();
    co_return;
}
