/*
 * Lays a long list of items out as a scrolling grid over a small pool of card widgets, which are
 * bound to other items as the view moves. m_pool and m_bound run in parallel: a position in
 * m_bound holds the item that the card at the same position shows, or -1. A change of count,
 * padding or size goes through relayout, which settles the bar, the columns and the scroll range
 * before placeCards hands out cards; scrolling goes to placeCards directly. The keyboard's place
 * is kept as an item index, not a card, so placeRing looks the card up again after each placement.
 */
#include "widgets/ux/virtual_grid.h"

#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace kit {

namespace {
// How far the grid, at its top, is dragged down to ask for a refresh.
constexpr int kPullDistance = 80;

// The keyboard's ring over the current card: a layer above the cards that takes no clicks, drawn
// while the grid has the focus.
class CardRing final : public QWidget
{
public:
    CardRing(const QWidget *grid, QWidget *viewport, int radius) : QWidget(viewport), m_grid(grid), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        uxPaintFocusRing(painter, m_grid, QRectF(rect()), m_radius);
    }

private:
    const QWidget *m_grid;
    int m_radius;
};
} // namespace

VirtualGrid::VirtualGrid(Metrics metrics, QWidget *parent) : QAbstractScrollArea(parent), m_metrics(metrics)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    new PullToRefresh(this, [this] { emit pullRefresh(); }, { .distance = kPullDistance, .fires = PullFires::onMove });
}

// A row of n cells has n - 1 gaps, so one gap is added to the width and each column then costs a
// whole step, rounded up. For cells of at most 160 with gaps of 10, a width of 500 gives (510 +
// 169) / 170 = 3 columns and 501 gives 4. maxCellWidth + spacing must be above zero, as it is the
// divisor.
int VirtualGrid::columnsUpTo(int innerWidth, int maxCellWidth, int spacing)
{
    const int step = maxCellWidth + spacing;
    return std::max(1, (std::max(0, innerWidth) + spacing + step - 1) / step);
}

// Emptying m_bound first makes placeCards treat every card as free; a card left bound to an index
// still in range would be kept without a new bindCard and go on showing the old item.
void VirtualGrid::setCount(int count, bool resetScroll)
{
    m_count = std::max(0, count);
    // The items behind the indexes may all have changed.
    std::fill(m_bound.begin(), m_bound.end(), -1);
    if (resetScroll)
        verticalScrollBar()->setValue(0);
    // Another list starts the keyboard again from what is in view; the same list refreshed keeps its
    // place.
    if (resetScroll || m_current >= m_count)
        m_current = -1;
    relayout();
    // This waits for relayout because firstItemInView reads the new columns, cell size and scroll
    // value. The ring is then placed once more, since the placement inside relayout ran before
    // m_current was chosen.
    if (m_ring && hasFocus() && m_current < 0)
        m_current = firstItemInView();
    placeRing();
}

void VirtualGrid::rebind()
{
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] >= 0)
            bindCard(m_pool[i], m_bound[i]);
    }
}

void VirtualGrid::setBottomPadding(int padding)
{
    if (padding == m_metrics.bottomPadding)
        return;
    m_metrics.bottomPadding = padding;
    relayout();
}

QSize VirtualGrid::cellSize() const
{
    const int inner = viewport()->width() - 2 * m_metrics.sidePadding - (m_columns - 1) * m_metrics.spacing;
    // The division drops the remainder: 460 pixels over 3 columns give cells of 153 and leave one
    // pixel over. minCellWidth wins even when the row then becomes wider than the viewport.
    const int width = std::max(m_metrics.minCellWidth, inner / m_columns);
    return { width, int(width / m_metrics.aspect) };
}

// An index out of range clears the current item. Revealing comes first, as scrolling is what binds
// a card to an item far away; placeRing is still called because an item already in view causes no
// scroll.
void VirtualGrid::setCurrentItem(int index)
{
    m_current = index >= 0 && index < m_count ? index : -1;
    revealItem(m_current);
    placeRing();
}

void VirtualGrid::walkCardsWithKeys()
{
    // m_ring is also the switch that the focus and key handlers test, so a second call changes
    // nothing.
    if (m_ring)
        return;
    setFocusPolicy(Qt::TabFocus);
    m_ring = new CardRing(this, viewport(), m_metrics.cardRadius);
}

void VirtualGrid::activateCard(QWidget *, int)
{ }

void VirtualGrid::revealItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    const int cellHeight = cellSize().height();
    const int top = m_metrics.topPadding + (index / m_columns) * (cellHeight + m_metrics.spacing);
    QScrollBar *bar = verticalScrollBar();
    // One spacing is left beyond the card, and the bar clamps the value to its range. With cells
    // 100 high, spacing and top padding 10, and 3 columns, item 7 has its top at 230; in a view
    // 300 high at scroll 0 its bottom, 330, is outside, so the bar goes to 40.
    if (top < bar->value())
        bar->setValue(top - m_metrics.spacing);
    else if (top + cellHeight > bar->value() + viewport()->height())
        bar->setValue(top + cellHeight + m_metrics.spacing - viewport()->height());
}

// With rows 110 apart, cells 100 high and top padding 10, scroll 50 gives (40 + 109) / 110 = row
// 1, which spans 120 to 220. A view 300 high holds it; one 150 high ends at 200, so the answer
// falls back to row 0.
int VirtualGrid::firstItemInView() const
{
    if (m_count == 0)
        return -1;
    const int cellHeight = cellSize().height();
    const int rowStep = cellHeight + m_metrics.spacing;
    const int scroll = verticalScrollBar()->value();
    // The first row whose top is in view, unless its bottom is not: then the row the view starts in.
    int row = std::max(0, (scroll - m_metrics.topPadding + rowStep - 1) / rowStep);
    if (m_metrics.topPadding + row * rowStep + cellHeight > scroll + viewport()->height())
        row = std::max(0, (scroll - m_metrics.topPadding) / rowStep);
    return std::min(m_count - 1, row * m_columns);
}

void VirtualGrid::placeRing()
{
    if (!m_ring)
        return;
    QWidget *card = hasFocus() ? cardAt(m_current) : nullptr;
    if (!card || card->isHidden()) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(card->geometry());
    // Cards made since stand above it.
    if (viewport()->children().constLast() != m_ring)
        m_ring->raise();
    m_ring->show();
}

void VirtualGrid::scrollToItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    verticalScrollBar()->setValue(
        m_metrics.topPadding + (index / m_columns) * (cellSize().height() + m_metrics.spacing));
    // setValue brings about a placement only when the value changes, so this covers a bar that
    // already stood there.
    placeCards();
}

// Repeats the arithmetic of cellSize for any width, so that relayout can ask about a width the
// viewport does not have yet. The two must stay in step, or the scroll range no longer fits the
// placed rows.
int VirtualGrid::contentHeight(int viewportWidth) const
{
    const int columns = std::max(1, columnsFor(viewportWidth - 2 * m_metrics.sidePadding));
    const int rows = (m_count + columns - 1) / columns;
    if (rows == 0)
        return 0;
    const int inner = viewportWidth - 2 * m_metrics.sidePadding - (columns - 1) * m_metrics.spacing;
    const int cellHeight = int(std::max(m_metrics.minCellWidth, inner / columns) / m_metrics.aspect);
    return m_metrics.topPadding + rows * cellHeight + (rows - 1) * m_metrics.spacing + m_metrics.bottomPadding;
}

void VirtualGrid::relayout()
{
    // Cells are as tall as they are wide, so the bar's own width changes the content's height: a grid
    // that overflows only without the bar is decided once, by the whole width, and keeps its bar
    // (nothing is left out of reach) instead of hiding and showing it in turn.
    const int frame = 2 * frameWidth();
    uxSetVerticalBarShown(this, contentHeight(width() - frame) > height() - frame);
    // Measured after the bar is settled, because the bar takes its width from the viewport.
    // m_columns must be set before setRange below, which may clamp the value and so scroll and
    // place cards at once.
    m_columns = std::max(1, columnsFor(viewport()->width() - 2 * m_metrics.sidePadding));
    const int content = contentHeight(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    placeCards();
}

void VirtualGrid::placeCards()
{
    const QSize cell = cellSize();
    const int rowStep = cell.height() + m_metrics.spacing;
    const int scroll = verticalScrollBar()->value();
    // With rows 110 apart, top padding 10, 3 columns and a view 300 high at scroll 500, firstRow
    // is 4 - 1 = 3 and lastRow is 7 + 1 = 8, so items 9 up to but not including 27 get cards.
    const int firstRow = std::max(0, (scroll - m_metrics.topPadding) / rowStep - 1);
    const int lastRow = (scroll + viewport()->height() - m_metrics.topPadding) / rowStep + 1;
    const int first = std::min(m_count, firstRow * m_columns);
    const int last = std::min(m_count, (lastRow + 1) * m_columns); // exclusive
    const int needed = last - first;

    // Cards already showing an item in range keep it, so what they are doing (a picture on its way)
    // carries on; the others take the items left over.
    QList<int> freeCards;
    QList<bool> covered(std::max(0, needed), false);
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        // A second card on an item already covered is freed, so no item shows twice. Kept cards
        // are not bound again even when the cell size changed; setGeometry below resizes them.
        if (item >= first && item < last && !covered[item - first])
            covered[item - first] = true;
        else
            freeCards.append(i);
    }
    // Afterwards there is a free card for each uncovered item, so the indexing of freeCards below
    // stays in range. The pool only grows; surplus cards are hidden and kept for later.
    while (freeCards.size() < std::count(covered.cbegin(), covered.cend(), false)) {
        m_pool.append(makeCard());
        m_bound.append(-1);
        freeCards.append(int(m_pool.size()) - 1);
    }
    int nextFree = 0;
    for (int offset = 0; offset < needed; ++offset) {
        if (covered[offset])
            continue;
        const int cardIndex = freeCards[nextFree++];
        // The binding is recorded and the card resized before bindCard, which is promised a card
        // of the cell's size and may already ask itemOf or cardAt.
        m_bound[cardIndex] = first + offset;
        m_pool[cardIndex]->resize(cell);
        bindCard(m_pool[cardIndex], first + offset);
    }
    for (; nextFree < freeCards.size(); ++nextFree) {
        m_bound[freeCards[nextFree]] = -1;
        m_pool[freeCards[nextFree]]->hide();
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        if (item < 0)
            continue;
        const int column = item % m_columns;
        // Right to left counts from the right edge: with a viewport of 500, side padding 10, cells
        // of 153 and spacing 10, column 0 starts at 337 and column 1 at 174.
        const int x = rtl
            ? viewport()->width() - m_metrics.sidePadding - (column + 1) * cell.width() - column * m_metrics.spacing
            : m_metrics.sidePadding + column * (cell.width() + m_metrics.spacing);
        const int y = m_metrics.topPadding + (item / m_columns) * rowStep - scroll;
        m_pool[i]->setGeometry(x, y, cell.width(), cell.height());
        m_pool[i]->show();
    }
    placeRing();
}

// Reuse leaves the pool in no particular item order, hence the sort. The cards of the extra rows
// just outside the view are included.
QList<QWidget *> VirtualGrid::boundCards() const
{
    QList<std::pair<int, QWidget *>> bound;
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] >= 0)
            bound.append({ m_bound[i], m_pool[i] });
    }
    std::sort(bound.begin(), bound.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QWidget *> cards;
    for (const auto &entry : bound)
        cards.append(entry.second);
    return cards;
}

QWidget *VirtualGrid::cardAt(int index) const
{
    const qsizetype at = m_bound.indexOf(index);
    // The test of index matters because -1 would otherwise find an unused card.
    return index >= 0 && at >= 0 ? m_pool[at] : nullptr;
}

int VirtualGrid::itemOf(const QWidget *card) const
{
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_pool[i] == card)
            return m_bound[i];
    }
    return -1;
}

void VirtualGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The deltas are not needed: placeCards works out each position from the bar's value instead of
// shifting the cards.
void VirtualGrid::scrollContentsBy(int, int)
{
    placeCards();
}

void VirtualGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (!m_ring)
        return;
    if (m_current < 0 || m_current >= m_count)
        m_current = firstItemInView();
    revealItem(m_current);
    placeRing();
}

// Only the ring goes; m_current stays, so the keyboard resumes there when the focus returns.
void VirtualGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    placeRing();
}

void VirtualGrid::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is let through so that the keypad's arrows work too; other modifiers
    // leave the key to the base class.
    if (!m_ring || m_count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int current = std::clamp(m_current, 0, m_count - 1);
    // The items run from the reading start: under right to left the left arrow goes on to the next.
    const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    const int rowsInView = std::max(1, viewport()->height() / (cellSize().height() + m_metrics.spacing));
    std::optional<int> next;
    bool clamped = false;
    switch (event->key()) {
    case Qt::Key_Left:
        next = current - forward;
        break;
    case Qt::Key_Right:
        next = current + forward;
        break;
    case Qt::Key_Up:
        next = current - m_columns;
        break;
    case Qt::Key_Down:
        next = current + m_columns;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = m_count - 1;
        break;
    case Qt::Key_PageUp:
        next = current - rowsInView * m_columns;
        clamped = true;
        break;
    case Qt::Key_PageDown:
        next = current + rowsInView * m_columns;
        clamped = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Brings the item into view first, so that it has a card for cardAt to find.
        setCurrentItem(current);
        if (QWidget *card = cardAt(current))
            activateCard(card, current);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // An arrow at an edge stays where it is; the page keys stop at the ends.
    if (clamped)
        next = std::clamp(*next, 0, m_count - 1);
    // Down into a short last row also stays put: with 8 items in 3 columns, item 5 would go to 8,
    // which does not exist.
    if (*next >= 0 && *next < m_count)
        setCurrentItem(*next);
}

} // namespace kit
