/*
 * Draws a document into a PDF held in memory, and lays out text in points on devices of any
 * resolution. A document's paint() can call usePoints() to scale the painter, then draw
 * TextBlocks, whose fonts deviceFont() shrinks by the opposite factor so that text is not scaled
 * twice. A TextBlock does its layout once, in the constructor; its size, shown text and drawing
 * all come from that stored layout.
 */
#include "services/pdf_document.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

QByteArray PagedDocument::toPdf() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and the writer while the buffer is still open, so the
        // PDF is complete before the bytes are returned. The resolution is set before pageLayout()
        // measures on the writer, and the layout before the painter starts the first page.
        QPdfWriter writer(&buffer);
        // One device unit per point: the layout is in points already.
        writer.setResolution(72);
        writer.setTitle(title());
        writer.setCreator(QStringLiteral("VELMAR"));
        writer.setPageLayout(pageLayout(writer));
        QPainter painter(&writer);
        paint(painter, writer);
        painter.end();
    }
    buffer.close();
    return bytes;
}

namespace pdf {

void usePoints(QPainter &painter, const QPaintDevice &device)
{
    // At 600 dpi the scale is 600 / 72, about 8.33 device units to a point.
    painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
}

QFont deviceFont(QFont pointFont, const QPaintDevice &device)
{
    // At 600 dpi the factor is 0.12: a 12 point font becomes 1.44 points, which Qt draws 12 units
    // high, and the painter's scale then makes it 12 real points. The font must be sized in
    // points, as pointSizeF() is -1 for one sized in pixels.
    const double factor = 72.0 / device.logicalDpiY();
    if (qFuzzyCompare(factor, 1.0))
        return pointFont;
    pointFont.setPointSizeF(pointFont.pointSizeF() * factor);
    // Percentage spacing follows the font's size by itself; absolute spacing has to be shrunk too.
    if (pointFont.letterSpacingType() == QFont::AbsoluteSpacing)
        pointFont.setLetterSpacing(QFont::AbsoluteSpacing, pointFont.letterSpacing() * factor);
    return pointFont;
}

TextBlock::TextBlock(
    const QPaintDevice &device, const QString &text, const QFont &pointFont, double width, Options options)
    : m_layout(std::make_shared<QTextLayout>(text, deviceFont(pointFont, device), const_cast<QPaintDevice *>(&device)))
{
    QTextOption option;
    option.setWrapMode(options.wrap);
    option.setTextDirection(options.direction.value_or(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight));
    // Physical edges: a right-to-left text's "left" would otherwise be mirrored.
    option.setAlignment(options.alignment | Qt::AlignAbsolute);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    double y = 0;
    while (options.maxLines <= 0 || m_lines < options.maxLines) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        // The width comes first: it decides which text the line takes, and so its height and
        // natural width. `y` adds up the heights and ends as the block's height.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_naturalWidth = std::max(m_naturalWidth, double(line.naturalTextWidth()));
        ++m_lines;
    }
    m_layout->endLayout();
    m_height = y;
}

QString TextBlock::shownText() const
{
    if (m_lines == 0)
        return {};
    // The last line's end in the source text is where the line limit cut it.
    const QTextLine last = m_layout->lineAt(m_lines - 1);
    return m_layout->text().left(last.textStart() + last.textLength());
}

void TextBlock::draw(QPainter &painter, QPointF topLeft) const
{
    if (m_lines == 0)
        return;
    // Each line already holds its own y within the block, so one offset places them all.
    for (int i = 0; i < m_lines; ++i)
        m_layout->lineAt(i).draw(&painter, topLeft);
}

double textWidth(const QPaintDevice &device, const QString &text, const QFont &pointFont)
{
    // One unwrapped line in a width far beyond real text, so that the natural width is the text's
    // own.
    TextBlock block(device, text, pointFont, 1e6, { Qt::AlignLeft, std::nullopt, 1, QTextOption::NoWrap });
    return block.naturalWidth();
}

} // namespace pdf
