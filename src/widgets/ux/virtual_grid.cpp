#include "widgets/ux/virtual_grid.h"

#include "widgets/ux/ux_style.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kPullDistance = 80;
} // namespace

VirtualGrid::VirtualGrid(Metrics metrics, QWidget *parent) : QAbstractScrollArea(parent), m_metrics(metrics)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

int VirtualGrid::columnsUpTo(int innerWidth, int maxCellWidth, int spacing)
{
    const int step = maxCellWidth + spacing;
    return std::max(1, (std::max(0, innerWidth) + spacing + step - 1) / step);
}

void VirtualGrid::setCount(int count, bool resetScroll)
{
    m_count = std::max(0, count);
    // The items behind the indexes may all have changed.
    std::fill(m_bound.begin(), m_bound.end(), -1);
    if (resetScroll)
        verticalScrollBar()->setValue(0);
    relayout();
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
    const int width = std::max(m_metrics.minCellWidth, inner / m_columns);
    return { width, int(width / m_metrics.aspect) };
}

void VirtualGrid::scrollToItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    verticalScrollBar()->setValue(
        m_metrics.topPadding + (index / m_columns) * (cellSize().height() + m_metrics.spacing));
    placeCards();
}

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
        if (item >= first && item < last && !covered[item - first])
            covered[item - first] = true;
        else
            freeCards.append(i);
    }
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
        const int x = rtl
            ? viewport()->width() - m_metrics.sidePadding - (column + 1) * cell.width() - column * m_metrics.spacing
            : m_metrics.sidePadding + column * (cell.width() + m_metrics.spacing);
        const int y = m_metrics.topPadding + (item / m_columns) * rowStep - scroll;
        m_pool[i]->setGeometry(x, y, cell.width(), cell.height());
        m_pool[i]->show();
    }
}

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

void VirtualGrid::scrollContentsBy(int, int)
{
    placeCards();
}

bool VirtualGrid::viewportEvent(QEvent *event)
{
    // Pull to refresh: a drag that starts while the grid is at its top and goes down far enough.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pulled = false;
        m_pullStartY = verticalScrollBar()->value() == 0 ? int(static_cast<QMouseEvent *>(event)->position().y()) : -1;
        break;
    case QEvent::MouseMove:
        if (m_pullStartY >= 0 && !m_pulled
            && static_cast<QMouseEvent *>(event)->position().y() - m_pullStartY > kPullDistance) {
            m_pulled = true;
            emit pullRefresh();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_pullStartY = -1;
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
