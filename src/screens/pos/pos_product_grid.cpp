#include "screens/pos/pos_product_grid.h"

#include "screens/pos/product_tile.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kSpacing = 8;
constexpr int kSidePadding = 12;
constexpr int kTopPadding = 8;
constexpr double kAspect = 0.85; // width / height
constexpr int kPullDistance = 80;
} // namespace

PosProductGrid::PosProductGrid(ApiClient &api, Binder binder, QWidget *parent)
    : QAbstractScrollArea(parent), m_api(api), m_binder(std::move(binder))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

int PosProductGrid::columnsForWidth(int windowWidth)
{
    if (windowWidth < 600)
        return 2;
    if (windowWidth < 840)
        return 3;
    if (windowWidth < 1200)
        return 4;
    return 5;
}

void PosProductGrid::setCount(int count, bool resetScroll)
{
    m_count = std::max(0, count);
    if (resetScroll)
        verticalScrollBar()->setValue(0);
    relayout();
}

void PosProductGrid::setBottomPadding(int padding)
{
    if (padding == m_bottomPadding)
        return;
    m_bottomPadding = padding;
    relayout();
}

void PosProductGrid::rebind()
{
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] >= 0)
            m_binder(m_pool[i], m_bound[i]);
    }
}

int PosProductGrid::tileWidth() const
{
    const int inner = viewport()->width() - 2 * kSidePadding - (m_columns - 1) * kSpacing;
    return std::max(40, inner / m_columns);
}

int PosProductGrid::tileHeight() const
{
    return int(tileWidth() / kAspect);
}

void PosProductGrid::relayout()
{
    m_columns = columnsForWidth(window()->width());
    const int rows = (m_count + m_columns - 1) / m_columns;
    const int content = rows == 0 ? 0 : kTopPadding + rows * tileHeight() + (rows - 1) * kSpacing + m_bottomPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    placeTiles();
}

void PosProductGrid::placeTiles()
{
    const int w = tileWidth();
    const int h = tileHeight();
    const int rowStep = h + kSpacing;
    const int scroll = verticalScrollBar()->value();
    const int firstRow = std::max(0, (scroll - kTopPadding) / rowStep - 1);
    const int lastRow = (scroll + viewport()->height() - kTopPadding) / rowStep + 1;
    const int first = std::min(m_count, firstRow * m_columns);
    const int last = std::min(m_count, (lastRow + 1) * m_columns); // exclusive
    const int needed = last - first;

    // Tiles already showing an item in range keep it, so their state (a picture being fetched, an
    // animation) carries on; the others take the items left over.
    QList<int> freeTiles;
    QList<bool> covered(needed, false);
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        if (item >= first && item < last && !covered[item - first])
            covered[item - first] = true;
        else
            freeTiles.append(i);
    }
    while (freeTiles.size() < std::count(covered.cbegin(), covered.cend(), false)) {
        auto *tile = new ProductTile(m_api, viewport());
        m_pool.append(tile);
        m_bound.append(-1);
        freeTiles.append(int(m_pool.size()) - 1);
    }
    int nextFree = 0;
    for (int offset = 0; offset < needed; ++offset) {
        if (covered[offset])
            continue;
        const int tileIndex = freeTiles[nextFree++];
        m_bound[tileIndex] = first + offset;
        m_binder(m_pool[tileIndex], first + offset);
    }
    for (; nextFree < freeTiles.size(); ++nextFree) {
        const int tileIndex = freeTiles[nextFree];
        m_bound[tileIndex] = -1;
        m_pool[tileIndex]->hide();
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        if (item < 0)
            continue;
        const int row = item / m_columns;
        const int column = item % m_columns;
        const int x = rtl ? viewport()->width() - kSidePadding - (column + 1) * w - column * kSpacing
                          : kSidePadding + column * (w + kSpacing);
        const int y = kTopPadding + row * rowStep - scroll;
        m_pool[i]->setGeometry(x, y, w, h);
        m_pool[i]->show();
    }
}

QList<ProductTile *> PosProductGrid::visibleTiles() const
{
    QList<std::pair<int, ProductTile *>> bound;
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] >= 0)
            bound.append({ m_bound[i], m_pool[i] });
    }
    std::sort(bound.begin(), bound.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ProductTile *> tiles;
    for (const auto &entry : bound)
        tiles.append(entry.second);
    return tiles;
}

ProductTile *PosProductGrid::tileFor(int index) const
{
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] == index)
            return m_pool[i];
    }
    return nullptr;
}

void PosProductGrid::scrollToItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    verticalScrollBar()->setValue(kTopPadding + (index / m_columns) * (tileHeight() + kSpacing));
    placeTiles();
}

void PosProductGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PosProductGrid::scrollContentsBy(int, int)
{
    placeTiles();
}

bool PosProductGrid::viewportEvent(QEvent *event)
{
    return eventFilter(viewport(), event) || QAbstractScrollArea::viewportEvent(event);
}

bool PosProductGrid::eventFilter(QObject *, QEvent *event)
{
    // Pull to refresh: a drag that starts while the list is at its top and goes down far enough.
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_pulled = false;
        m_pullStartY = verticalScrollBar()->value() == 0 ? int(mouse->position().y()) : -1;
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pullStartY >= 0 && !m_pulled && mouse->position().y() - m_pullStartY > kPullDistance) {
            m_pulled = true;
            emit pullRefresh();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pullStartY = -1;
        return false;
    default:
        return false;
    }
}
