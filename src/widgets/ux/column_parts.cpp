/*
 * Keeps the full text apart from the text on show and cuts it anew at each resize, so a label made
 * wider again gets its lost words back.
 */
#include "widgets/ux/column_parts.h"

#include "utils/app_error.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>

namespace kit {

ElidedLabel::ElidedLabel(const QString &text, int pixelSize, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setFont(uxFont(pixelSize));
    setProperty("role", "muted");
    setText(text);
}

QSize ElidedLabel::sizeHint() const
{
    // Measured on the full text: a hint taken from the cut text would keep the label narrow.
    return { fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height() };
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
    // Setting a text can cause a new layout and another resize; skipping an equal text ends that
    // round.
    if (shown != text())
        setText(shown);
}

} // namespace kit
