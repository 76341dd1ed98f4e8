#include "widgets/ux/column_parts.h"

#include "utils/app_error.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>

namespace kit {

QLabel *colouredLabel(const QString &text, QColor colour, int pixelSize, int weight, QWidget *parent)
{
    QLabel *label = kit::plainLabel(text, pixelSize, weight, parent);
    // The look's style sheet colours every label; a sheet of the label's own wins over it.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

ElidedLabel::ElidedLabel(const QString &text, int pixelSize, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setFont(uxFont(pixelSize));
    setProperty("role", "muted");
    setText(text);
}

QSize ElidedLabel::sizeHint() const
{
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
    if (shown != text())
        setText(shown);
}

} // namespace kit
