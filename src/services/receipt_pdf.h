#pragma once

#include "services/document_output.h"
#include "services/pdf_document.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

// The Arabic receipt of one order: A6 pages, right to left, in Noto Naskh Arabic. A receipt longer
// than a page goes on over further pages; no row is split between two.
class ReceiptDocument final : public PagedDocument
{
public:
    ReceiptDocument(const std::optional<QJsonObject> &company, const QJsonObject &order);
    ~ReceiptDocument() override;

    QString title() const override { return m_title; }
    QPageLayout pageLayout(QPaintDevice &device) const override;
    void paint(QPainter &painter, QPagedPaintDevice &device) const override;

    // How many pages the receipt takes on `device`.
    int pageCount(const QPaintDevice &device) const;

    struct Row;

private:
    QString m_title;
    QList<Row> m_rows;
};

// A receipt handed to the desktop: the file it was saved to, and whether the system's viewer opened it
// (a machine without a PDF viewer opens nothing; the receipt is saved all the same).
struct SharedReceipt {
    QString path;
    bool opened = false;
};

class ReceiptPdf
{
public:
    // The receipt as a PDF file in memory. Missing keys of the order never fail it.
    static QCoro::Task<QByteArray> build(std::optional<QJsonObject> company, QJsonObject order);
    // "receipt-" + the order number ("order" without one) + ".pdf".
    static QString fileName(const QJsonObject &order);
    // Builds the receipt, saves it where the user chooses and opens it with the system's viewer. None
    // when the user cancels the choice; a file that cannot be written is an error.
    static QCoro::Task<std::optional<SharedReceipt>> share(std::optional<QJsonObject> company, QJsonObject order);
    static QCoro::Task<std::optional<SharedReceipt>> share(
        std::optional<QJsonObject> company, QJsonObject order, DocumentOutput output);

    // The quantity column of an item row: the quantity (in its unit's words for weighed goods),
    // followed by " × " and the unit price when it is not exactly 1.
    static QString quantityText(const QJsonObject &item);
};
