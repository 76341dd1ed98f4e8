/*
 * Shows cards in a scrolling column that reloads when pulled down from its top, and paints a muted
 * line that is cut to its width. The list filters the mouse events of its viewport, page, column
 * and cards, and queues the reload when a long enough pull is released. The line keeps its text
 * whole and cuts it while painting, so a resize needs no handling of its own.
 */
#include "widgets/kit/elided_line.h"

#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kContentWidth = 720;
constexpr int kPullDistance = 64;
// Room under the last card, so the floating button never covers it.
constexpr int kFooter = 88;

} // namespace

StaffCardList::StaffCardList(std::function<void()> reload, QWidget *parent)
    : QScrollArea(parent), m_reload(std::move(reload))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 12, 16, kFooter);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(kContentWidth);
    centre->addWidget(m_column, 1);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    // The closing stretch takes the spare height, so a few cards stay at the top.
    m_layout->addStretch(1);
    setWidget(page);
    viewport()->installEventFilter(this);
    page->installEventFilter(this);
    m_column->installEventFilter(this);
}

// Inserts above the closing stretch: with two cards count() is 3, so the third goes in at index 2.
// The filter on the card also sees presses that its children ignored.
void StaffCardList::addCard(QWidget *card)
{
    card->setParent(m_column);
    m_layout->insertWidget(m_layout->count() - 1, card);
    m_cards.append(card);
    card->installEventFilter(this);
}

bool StaffCardList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && verticalScrollBar()->value() == 0) {
        m_pullFrom = int(static_cast<QMouseEvent *>(event)->globalPosition().y());
    } else if (event->type() == QEvent::MouseButtonRelease && m_pullFrom) {
        const int distance = int(static_cast<QMouseEvent *>(event)->globalPosition().y()) - *m_pullFrom;
        m_pullFrom.reset();
        if (distance >= kPullDistance && m_reload) {
            // Queued, so a reload that replaces the cards runs after the event has left them.
            QMetaObject::invokeMethod(this, m_reload, Qt::QueuedConnection);
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

ElidedLine::ElidedLine(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(uxFont(12));
    setMinimumWidth(0);
    // The text's width has no say in the layout; the line takes what it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(uxMutedText());
    // The text's own direction orders its words, while the label's direction picks the side it
    // starts on. AlignAbsolute stops Qt from swapping that side for right-to-left text, so an
    // Arabic name in a left-to-right label still starts at the left.
    painter.setLayoutDirection(m_full.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(rect(), int(start | Qt::AlignAbsolute | Qt::AlignVCenter),
        fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
}
