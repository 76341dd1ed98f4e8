/*
 * Paints a label's text itself, shortened anew at each paint to the width it has then, from a full
 * copy that stays intact.
 */
#include "widgets/ux/elided_line.h"

#include "widgets/ux/ux_style.h"

#include <QPainter>

namespace kit {

ElidedLine::ElidedLine(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(uxFont(12));
    setMinimumWidth(0);
    // Ignoring the text's width lets a layout make the line narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(uxMutedText());
    painter.setLayoutDirection(m_full.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute stops the painter, whose direction follows the text, from mirroring the chosen
    // side.
    painter.drawText(rect(), int(start | Qt::AlignAbsolute | Qt::AlignVCenter),
        fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
}

} // namespace kit
