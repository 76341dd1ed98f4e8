#pragma once

#include "services/code128.h"
#include "services/pdf_document.h"

#include <QCoroTask>
#include <QRectF>

// A product label for a roll printer: Code 128 bars, the code under them in a fixed-width face, the
// product's name below; one page `widthMm` wide and as tall as its content.
class BarcodeLabel final : public PagedDocument
{
public:
    static constexpr double kMarginMm = 3;
    static constexpr double kBarsHeightMm = 18;

    // Encodes the code at once: a code that Code 128 cannot carry throws (see encodeCode128).
    BarcodeLabel(QString barcode, QString name, double widthMm);

    QString title() const override { return m_barcode; }
    QPageLayout pageLayout(QPaintDevice &device) const override;
    void paint(QPainter &painter, QPagedPaintDevice &device) const override;

    double widthPoints() const { return m_widthMm * pdf::kPointsPerMm; }
    // The page's height in points for `device`.
    double heightPoints(const QPaintDevice &device) const;
    // Where the bars are drawn, in points from the page's top-left corner.
    QRectF barsRect() const;
    // The name as it is printed (trimmed, at most two lines).
    QString printedName(const QPaintDevice &device) const;

private:
    struct Blocks;
    Blocks layout(const QPaintDevice &device) const;

    QString m_barcode;
    QString m_name;
    double m_widthMm;
    Code128Symbol m_symbol;
};

class BarcodeLabelPdf
{
public:
    // The label as a one-page PDF. Fails with an Arabic message for a code Code 128 cannot carry.
    static QCoro::Task<QByteArray> buildLabel(QString barcode, QString name, double widthMm);
};
