/*
 * Builds the small parts that pages and bottom sheets are put together from: an error line, a
 * titled card, a muted note, a coloured pill and a scrolling frame. The free functions each return
 * a new widget and keep no state. SheetFrame does keep some: its constructor lays out the sheet,
 * the caller then adds rows to column(), and finish() closes the work for a plain body.
 */
#include "widgets/ux/sheet_parts.h"

#include "theme/icons.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace kit {

QLabel *errorLabel(QWidget *parent)
{
    QLabel *shown = kit::plainLabel(
        QString(), 12, QFont::Bold, parent, { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
    shown->setObjectName(QStringLiteral("error"));
    shown->hide();
    return shown;
}

// Hiding the label on empty text also takes it out of the layout, so a sheet without an error
// keeps no blank row.
void showError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

QWidget *sectionCard(const QString &title, const QString &iconName, QWidget *child, QWidget *parent)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new QLabel(body);
    // The closure holds its own copy of the icon name, since it can run again after this function
    // has returned.
    uxFollowTheme(icon, [icon, iconName] { icon->setPixmap(Icons::pixmap(iconName, uxOnSurface(), 18, 2.0)); });
    icon->setFixedSize(18, 18);
    head->addWidget(icon);
    head->addWidget(kit::plainLabel(title, 15, QFont::Bold, body), 1);
    column->addLayout(head);
    // Adding `child` to the column makes `body` its parent, so the card's content owns it from
    // here on.
    column->addWidget(child);
    return new UxCard(body, QMargins(14, 14, 14, 14), std::nullopt, std::nullopt, false, {}, parent);
}

QWidget *inlineEmpty(const QString &message, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inlineEmpty"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this box alone, so the label inside gets no fill or rounding of its own.
    // HexArgb keeps the alpha in the colour's text; the default form drops it and the 8 % tint
    // would turn solid.
    box->setStyleSheet(QStringLiteral("#inlineEmpty { background: %1; border-radius: 12px; }")
                           .arg(uxOpacity(uxMutedText(), 0.08).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    QLabel *text = kit::mutedLabel(message, 12, box);
    text->setWordWrap(true);
    column->addWidget(text);
    return box;
}

QLabel *pill(const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *shown = kit::plainLabel(text, 11, QFont::Bold, parent);
    shown->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 2px 10px; }")
                             .arg(colour.name(), uxOpacity(colour, 0.15).name(QColor::HexArgb)));
    // Fixed both ways, so a layout leaves the pill at its text's size instead of stretching it.
    shown->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return shown;
}

SheetFrame::SheetFrame(QWidget *sheet, Layout layout, const QString &title, int spacing) : m_layout(layout)
{
    const bool titled = layout == Layout::titledForm;
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    if (titled) {
        QLabel *heading = kit::plainLabel(title, 17, QFont::ExtraBold, sheet, { .wrap = true });
        heading->setObjectName(QStringLiteral("title"));
        outer->addWidget(heading);
    }
    m_scroll = new QScrollArea(sheet);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    if (titled)
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A plain body starts with no parent and gets one when finish() gives it to the scroll area; a
    // titled body is placed there a few lines below.
    m_body = new QWidget(titled ? m_scroll : nullptr);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(titled ? QMargins(2, 2, 2, 2) : QMargins(20, 8, 20, 20));
    m_column->setSpacing(spacing);
    if (titled)
        m_scroll->setWidget(m_body);
    // With stretch 1 the titled form's scroll area takes the spare height, which keeps the footer
    // at the foot of the sheet.
    outer->addWidget(m_scroll, titled ? 1 : 0);
    if (titled) {
        m_footer = new QVBoxLayout;
        m_footer->setSpacing(10);
        outer->addLayout(m_footer);
    }
}

// For a plain body, call this after the last row is added: until then the column is in no scroll
// area. For a titled form it does nothing.
void SheetFrame::finish()
{
    if (m_layout == Layout::plainBody)
        m_scroll->setWidget(m_body);
}

} // namespace kit
