/*
 * Lays out a pushed page as a column of app bar and body, with an optional button floating above
 * them, and makes the form fields and error lines the pages use. The button is in no layout, so
 * the frame positions it by hand whenever the frame or its body changes size, or the body moves.
 */
#include "screens/whatsapp/whatsapp_parts.h"

#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_form_page.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

using namespace kit;

namespace whatsapp_parts {

PageFrame::PageFrame(
    const QString &title, QWidget *body, QList<QWidget *> actions, QWidget *floatingButton, QWidget *parent)
    : QWidget(parent), m_body(body), m_fab(floatingButton)
{
    auto *outer = bareColumn(this, 0);

    const UxBackBar top = uxBackBar(
        this, [this] { RootNavigator::close(this); }, UxBackBarStyle::page);
    QFrame *bar = top.bar;
    QHBoxLayout *barRow = top.row;
    auto *titleLabel = new QLabel(title, bar);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    barRow->addWidget(titleLabel, 1);
    for (QWidget *action : actions)
        barRow->addWidget(action);
    outer->addWidget(bar);
    outer->addWidget(body, 1);

    if (m_fab) {
        // Being a child of the frame gives the button an owner and the frame's coordinates;
        // raising it keeps the body from covering it.
        m_fab->setParent(this);
        m_fab->raise();
        body->installEventFilter(this);
    }
}

void PageFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

bool PageFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and goes on to the base class, so the body still handles its own
    // resize and move.
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFloatingButton();
    return QWidget::eventFilter(watched, event);
}

// In a frame of 400 by 600, a button of 120 by 48 lands at x 264 (400 - 120 - 16) and y 536 (600 -
// 48 - 16); right to left, x is 16.
void PageFrame::placeFloatingButton()
{
    if (!m_fab)
        return;
    const QSize size = m_fab->sizeHint();
    const int margin = 16;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? margin : width() - size.width() - margin;
    m_fab->setGeometry(x, height() - size.height() - margin, size.width(), size.height());
    m_fab->raise();
}

QLineEdit *addField(
    QVBoxLayout *column, const QString &objectName, const QString &label, const QString &placeholder, bool leftToRight)
{
    // The column must already belong to a widget, which becomes the parent of both the label and
    // the field.
    QWidget *parent = column->parentWidget();
    column->addWidget(kit::fieldLabel(label, parent));
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setPlaceholderText(placeholder);
    if (leftToRight)
        field->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(field);
    return field;
}

void maskField(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    // 8226 is the code point of the bullet. This replaces any style sheet set on the field itself
    // before.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

QLabel *errorLine(const QString &objectName, QWidget *parent)
{
    QLabel *line = kit::plainLabel(QString(), 11, QFont::Normal, parent, { .role = "error", .wrap = true });
    line->setObjectName(objectName);
    // The room of a line of the page's text.
    line->setMinimumHeight(QFontMetrics(parent->font()).height() + 4);
    return line;
}

} // namespace whatsapp_parts
