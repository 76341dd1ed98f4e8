/*
 * Turns a code and a name into a one-page label: bars, then the code, then the name, stacked from
 * the top margin. The constructor encodes the bars once; the two text blocks are laid out afresh
 * for each device asked about, because their wrapped heights depend on it. pageLayout takes the
 * page's height from that layout, and paint walks down the same blocks, so the page fits what is
 * drawn only while both use the same device and the same gaps.
 */
#include "services/barcode_label_pdf.h"

#include "services/pdf_fonts.h"

#include <QPagedPaintDevice>
#include <QPainter>

namespace {
constexpr double kGap = 4; // points, between the bars, the code and the name
constexpr double kTextPoints = 11;
constexpr double kCodeLetterSpacing = 1.2;
} // namespace

struct BarcodeLabel::Blocks {
    pdf::TextBlock code;
    pdf::TextBlock name;
};

// Encodes m_barcode, not the parameter, which has been moved from by then; this relies on
// m_barcode being declared before m_symbol.
BarcodeLabel::BarcodeLabel(QString barcode, QString name, double widthMm)
    : m_barcode(std::move(barcode)), m_name(name.trimmed()), m_widthMm(widthMm), m_symbol(encodeCode128(m_barcode))
{ }

BarcodeLabel::Blocks BarcodeLabel::layout(const QPaintDevice &device) const
{
    const double width = widthPoints() - 2 * kMarginMm * pdf::kPointsPerMm;
    QFont mono = PdfFonts::font(PdfFonts::mono(), kTextPoints);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, kCodeLetterSpacing);
    // A code is read left to right whatever the page's direction; a long one wraps rather than
    // running off the roll.
    pdf::TextBlock code(
        device, m_barcode, mono, width, { Qt::AlignHCenter, Qt::LeftToRight, 0, QTextOption::WrapAnywhere });
    pdf::TextBlock name(device, m_name, PdfFonts::font(PdfFonts::cairo(), kTextPoints, QFont::DemiBold), width,
        { Qt::AlignHCenter, std::nullopt, 2, QTextOption::WrapAtWordBoundaryOrAnywhere });
    return { std::move(code), std::move(name) };
}

double BarcodeLabel::heightPoints(const QPaintDevice &device) const
{
    const Blocks blocks = layout(device);
    const double margin = kMarginMm * pdf::kPointsPerMm;
    return margin + kBarsHeightMm * pdf::kPointsPerMm + kGap + blocks.code.height() + kGap + blocks.name.height()
        + margin;
}

QRectF BarcodeLabel::barsRect() const
{
    // 4 mm stay blank on each side, more than the 3 mm margin of the text: a 50 mm label gets 42
    // mm of bars starting at 4 mm.
    const double barsWidth = (m_widthMm - 8) * pdf::kPointsPerMm;
    return QRectF(
        (widthPoints() - barsWidth) / 2, kMarginMm * pdf::kPointsPerMm, barsWidth, kBarsHeightMm * pdf::kPointsPerMm);
}

QString BarcodeLabel::printedName(const QPaintDevice &device) const
{
    return layout(device).name.shownText();
}

QPageLayout BarcodeLabel::pageLayout(QPaintDevice &device) const
{
    const QPageSize size(
        QSizeF(widthPoints(), heightPoints(device)), QPageSize::Point, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

void BarcodeLabel::paint(QPainter &painter, QPagedPaintDevice &device) const
{
    const Blocks blocks = layout(device);
    painter.save();
    pdf::usePoints(painter, device);
    painter.setRenderHint(QPainter::Antialiasing, false);

    const QRectF bars = barsRect();
    // The bars' total width is fixed, so a code with more modules gets thinner ones.
    const double module = bars.width() / m_symbol.modules;
    for (const Code128Symbol::Bar &bar : m_symbol.bars)
        painter.fillRect(
            QRectF(bars.left() + bar.start * module, bars.top(), bar.width * module, bars.height()), Qt::black);

    const double margin = kMarginMm * pdf::kPointsPerMm;
    painter.setPen(Qt::black);
    // These steps repeat the sum in heightPoints; changing one without the other cuts the name off
    // or leaves blank roll.
    double y = bars.bottom() + kGap;
    blocks.code.draw(painter, QPointF(margin, y));
    y += blocks.code.height() + kGap;
    blocks.name.draw(painter, QPointF(margin, y));
    painter.restore();
}

QCoro::Task<QByteArray> BarcodeLabelPdf::buildLabel(QString barcode, QString name, double widthMm)
{
    const BarcodeLabel label(std::move(barcode), std::move(name), widthMm);
    co_return label.toPdf();
}
