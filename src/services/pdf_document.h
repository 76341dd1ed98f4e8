#pragma once

#include <QByteArray>
#include <QFont>
#include <QPageLayout>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;
class QPaintDevice;
class QPagedPaintDevice;

// A document drawn in points on any paged device: a PDF writer for the file, or the printer the
// print dialog hands back. Its content is fixed when it is made; only the text is measured on the
// device it goes to.
class PagedDocument
{
public:
    virtual ~PagedDocument() = default;

    virtual QString title() const = 0;
    // The first page's size and orientation (no margins: the document keeps its own), measured for
    // `device`.
    virtual QPageLayout pageLayout(QPaintDevice &device) const = 0;
    // Draws every page. The device is already set to pageLayout(); the painter is active on it.
    virtual void paint(QPainter &painter, QPagedPaintDevice &device) const = 0;

    // The document as a PDF file in memory.
    QByteArray toPdf() const;
};

namespace pdf {

constexpr double kPointsPerMm = 72.0 / 25.4;

// Makes the painter draw in points on `device` whatever its resolution.
void usePoints(QPainter &painter, const QPaintDevice &device);
// The font to give text drawn in points on `device` (Qt sizes fonts by the device's resolution,
// which usePoints has already applied to the painter).
QFont deviceFont(QFont pointFont, const QPaintDevice &device);

// One paragraph laid out in points for a device: wrapped to a width, cut after `maxLines` lines
// (0: no limit), aligned within the width.
class TextBlock
{
public:
    struct Options {
        Qt::Alignment alignment = Qt::AlignHCenter;
        // Follows the text's first strong character when unset.
        std::optional<Qt::LayoutDirection> direction;
        int maxLines = 0;
        QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    };

    TextBlock(const QPaintDevice &device, const QString &text, const QFont &pointFont, double width, Options options);
    TextBlock(const QPaintDevice &device, const QString &text, const QFont &pointFont, double width)
        : TextBlock(device, text, pointFont, width, Options {})
    { }

    double height() const { return m_height; }
    int lineCount() const { return m_lines; }
    // The width of the widest line (the text's own width when it fits on one).
    double naturalWidth() const { return m_naturalWidth; }
    // The text that is drawn (what the line limit keeps).
    QString shownText() const;
    void draw(QPainter &painter, QPointF topLeft) const;

private:
    std::shared_ptr<QTextLayout> m_layout;
    int m_lines = 0;
    double m_height = 0;
    double m_naturalWidth = 0;
};

// The single-line width of `text` in `pointFont` on `device`.
double textWidth(const QPaintDevice &device, const QString &text, const QFont &pointFont);

} // namespace pdf
