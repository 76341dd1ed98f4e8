#include "widgets/ux/bar_strip.h"

#include "widgets/ux/ux_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kit {

namespace {
constexpr int kLabelHeight = 20;
constexpr int kLabelSize = 11;
} // namespace

BarStrip::BarStrip(QList<double> fractions, QStringList labels, int height, QWidget *parent)
    : QWidget(parent), m_fractions(std::move(fractions)), m_labels(std::move(labels))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BarStrip::sizeHint() const
{
    return { 240, height() };
}

QSize BarStrip::minimumSizeHint() const
{
    return { 0, height() };
}

qreal BarStrip::barSpace() const
{
    return hasLabels() ? height() - kLabelHeight : height();
}

QRectF BarStrip::slot(int index) const
{
    const int count = int(m_fractions.size());
    if (count == 0)
        return {};
    const qreal width = qreal(this->width()) / count;
    // Right to left puts the first entry at the right-hand edge.
    const int position = layoutDirection() == Qt::RightToLeft ? count - 1 - index : index;
    return { position * width, 0, width, qreal(height()) };
}

QRectF BarStrip::barRect(int index) const
{
    if (index < 0 || index >= m_fractions.size())
        return {};
    const QRectF cell = slot(index);
    const qreal space = barSpace();
    const qreal barHeight = space * std::clamp(m_fractions[index], 0.0, 1.0);
    // A gap on either side keeps neighbours apart; very narrow slots keep at least a hairline.
    const qreal gap = std::min(cell.width() * 0.2, 6.0);
    const qreal barWidth = std::max(cell.width() - 2 * gap, 1.0);
    return { cell.center().x() - barWidth / 2, space - barHeight, barWidth, barHeight };
}

void BarStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QColor fill = uxByTheme(UxColors::navy, UxColors::gold);
    painter.setBrush(fill);
    // A year of days makes bars a few pixels wide, where a rounded corner cannot be seen: those are
    // drawn together as plain rectangles, which costs a tenth of as many rounded shapes.
    QList<QRectF> narrow;
    for (int i = 0; i < m_fractions.size(); ++i) {
        const QRectF bar = barRect(i);
        const qreal radius = std::min(4.0, bar.width() / 2);
        if (radius < 2)
            narrow.append(bar);
        else
            painter.drawRoundedRect(bar, radius, radius);
    }
    if (!narrow.isEmpty())
        painter.drawRects(narrow.constData(), int(narrow.size()));
    if (!hasLabels())
        return;
    painter.setPen(uxMutedText());
    painter.setFont(uxFont(kLabelSize));
    for (int i = 0; i < m_fractions.size() && i < m_labels.size(); ++i) {
        const QRectF cell = slot(i);
        const QRectF box(cell.left(), barSpace(), cell.width(), kLabelHeight);
        painter.drawText(box, Qt::AlignCenter, m_labels[i]);
    }
}

} // namespace kit
