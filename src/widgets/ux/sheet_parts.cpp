#include "widgets/ux/sheet_parts.h"

#include "theme/icons.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace kit {

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *shown = new QLabel(text, parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    return shown;
}

QLabel *muted(const QString &text, int pixelSize, QWidget *parent)
{
    QLabel *shown = label(text, uxFont(pixelSize), parent);
    // The look's style sheet colours it (and again when the look changes); a sheet of its own per
    // label costs too much on long lists.
    shown->setProperty("role", "muted");
    return shown;
}

QLabel *errorLabel(QWidget *parent)
{
    QLabel *shown = label(QString(), uxFont(12, QFont::Bold), parent);
    shown->setObjectName(QStringLiteral("error"));
    shown->setWordWrap(true);
    shown->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(UxColors::red).name()));
    shown->hide();
    return shown;
}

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
    uxFollowTheme(icon, [icon, iconName] { icon->setPixmap(Icons::pixmap(iconName, uxOnSurface(), 18, 2.0)); });
    icon->setFixedSize(18, 18);
    head->addWidget(icon);
    head->addWidget(label(title, uxFont(15, QFont::Bold), body), 1);
    column->addLayout(head);
    column->addWidget(child);
    return new UxCard(body, QMargins(14, 14, 14, 14), std::nullopt, std::nullopt, false, {}, parent);
}

QWidget *inlineEmpty(const QString &message, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inlineEmpty"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#inlineEmpty { background: %1; border-radius: 12px; }")
                           .arg(uxOpacity(uxMutedText(), 0.08).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    QLabel *text = muted(message, 12, box);
    text->setWordWrap(true);
    column->addWidget(text);
    return box;
}

QLabel *pill(const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *shown = label(text, uxFont(11, QFont::Bold), parent);
    shown->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 2px 10px; }")
                             .arg(colour.name(), uxOpacity(colour, 0.15).name(QColor::HexArgb)));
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
        QLabel *heading = kit::label(title, uxFont(17, QFont::ExtraBold), sheet);
        heading->setObjectName(QStringLiteral("title"));
        heading->setWordWrap(true);
        outer->addWidget(heading);
    }
    m_scroll = new QScrollArea(sheet);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    if (titled)
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new QWidget(titled ? m_scroll : nullptr);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(titled ? QMargins(2, 2, 2, 2) : QMargins(20, 8, 20, 20));
    m_column->setSpacing(spacing);
    if (titled)
        m_scroll->setWidget(m_body);
    outer->addWidget(m_scroll, titled ? 1 : 0);
    if (titled) {
        m_footer = new QVBoxLayout;
        m_footer->setSpacing(10);
        outer->addLayout(m_footer);
    }
}

void SheetFrame::finish()
{
    if (m_layout == Layout::plainBody)
        m_scroll->setWidget(m_body);
}

} // namespace kit
