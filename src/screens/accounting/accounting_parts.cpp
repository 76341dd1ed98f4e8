/*
 * Small widgets for the accounting screens: a label in a colour of its own, a muted one-line label
 * that shortens its text to the width it gets, and a yes/no dialog that hands its answer to the
 * navigator as a bool.
 */
#include "screens/accounting/accounting_parts.h"

#include "utils/app_error.h"
#include "widgets/kit/settings_parts.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>

namespace accounting_parts {

// The colour goes into the sheet as #rrggbb, so an alpha value is dropped: half-transparent red
// comes out as plain #ff0000.
QLabel *colouredLabel(const QString &text, QColor colour, int pixelSize, int weight, QWidget *parent)
{
    QLabel *label = settings_parts::plainLabel(text, pixelSize, weight, parent);
    // The look's style sheet colours every label; a sheet of the label's own wins over it.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

ElidedLabel::ElidedLabel(const QString &text, int pixelSize, QWidget *parent) : QLabel(parent), m_full(text)
{
    // Plain text keeps a "<" or "&" in the text as typed, and matches what the elision measures.
    setTextFormat(Qt::PlainText);
    setFont(uxFont(pixelSize));
    setProperty("role", "muted");
    setText(text);
}

// Measured from the full text, not the shortened one on show; otherwise a label once cut would
// never ask for its room back. The 2 pixels are slack over the measured advance.
QSize ElidedLabel::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height() };
}

// A minimum width of zero lets a layout squeeze the label below its text, which is what makes the
// shortening happen.
QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

// Cuts from m_full each time, so a wider label regains its words. Text that is already right is
// not set again, since setText asks for a new layout, which could resize the label and come back
// here.
void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
    if (shown != text())
        setText(shown);
}

// Cancel closes the dialog with false and the confirm button with true; whoever opened it acts on
// that value.
ConfirmDialog::ConfirmDialog(const QString &title, const QString &question, const QString &confirmLabel)
{
    setObjectName(QStringLiteral("confirmDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    QLabel *heading = settings_parts::plainLabel(title, 17, QFont::ExtraBold, this);
    heading->setWordWrap(true);
    column->addWidget(heading);
    QLabel *text = settings_parts::plainLabel(question, 14, QFont::Normal, this);
    text->setObjectName(QStringLiteral("confirmQuestion"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new UxButton(
        QStringLiteral("إلغاء"), [this] { RootNavigator::close(this, false); }, UxButtonVariant::ghost,
        UxButtonSize::md, UxIcon::None, false, false, this);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto *confirm = new UxButton(
        confirmLabel, [this] { RootNavigator::close(this, true); }, UxButtonVariant::danger, UxButtonSize::md,
        UxIcon::None, false, false, this);
    confirm->setObjectName(QStringLiteral("confirmAccept"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
}

} // namespace accounting_parts
