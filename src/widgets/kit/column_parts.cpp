/*
 * Builds a page's scrolling column, turns a mouse drag from its top into a reload, and makes
 * coloured and elided labels. The caller fills the column first and then creates PullToRefresh,
 * which watches the widgets it finds at that moment; widgets added later need watch(). ElidedLabel
 * keeps its full text apart from the shown text, so each resize cuts afresh.
 */
#include "widgets/kit/column_parts.h"

#include "utils/app_error.h"
#include "widgets/kit/controls.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace accounting_parts {

namespace {
constexpr int kPullDistance = 64;
}

// The returned area has no parent yet, and `column` must not be null. The box is centred once it
// reaches its maximum: 1000 px of page leave 120 px on each side of a 760 px box.
QScrollArea *pageColumn(QVBoxLayout **column, int maxWidth, int bottomPadding)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("accountingPage"));
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, bottomPadding);
    auto *box = new QWidget(page);
    box->setMaximumWidth(maxWidth);
    centre->addWidget(box, 1);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    scroll->setWidget(page);
    *column = layout;
    return scroll;
}

PullToRefresh::PullToRefresh(QScrollArea *scroll, std::function<void()> reload)
    : QObject(scroll), m_scroll(scroll), m_reload(std::move(reload))
{
    scroll->viewport()->installEventFilter(this);
    if (scroll->widget())
        watch(scroll->widget());
}

// Covers descendants at any depth. Watching a widget twice is harmless, since Qt keeps one entry
// per filter object.
void PullToRefresh::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// m_from holds the global y of a press made at the list's top, so press and release compare even
// when different widgets report them. A press at 200 released at 264 reloads; at 263 the release
// passes on as usual.
bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_scroll->verticalScrollBar()->value() == 0)
            m_from = int(mouse->globalPosition().y());
    } else if (event->type() == QEvent::MouseButtonRelease && m_from) {
        const int distance = int(static_cast<QMouseEvent *>(event)->globalPosition().y()) - *m_from;
        m_from.reset();
        if (distance >= kPullDistance) {
            // Not from inside the event: the reload replaces the widgets that receive it.
            QMetaObject::invokeMethod(
                this, [reload = m_reload] { reload(); }, Qt::QueuedConnection);
            // Swallowing the release keeps the widget under the mouse from taking the pull as a
            // click.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QLabel *colouredLabel(const QString &text, QColor colour, int pixelSize, int weight, QWidget *parent)
{
    QLabel *label = settings_parts::plainLabel(text, pixelSize, weight, parent);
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

// Measured from the full text, so a label that was cut asks for its whole width again.
QSize ElidedLabel::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height() };
}

// A zero width lets the layout squeeze the label below its text.
QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

// Setting the text only when it differs avoids a needless new layout pass from inside a resize.
void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
    if (shown != text())
        setText(shown);
}

} // namespace accounting_parts
