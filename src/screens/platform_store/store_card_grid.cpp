/*
 * Draws a scrolling grid of product cards from a small pool of reused widgets. The grid turns its
 * width into columns and a cell size, and the item count into a scroll range. It then works out
 * which items are near the viewport, fills cards through the binder callback and positions them by
 * hand. Resizing, scrolling and a new count all end in the same placement step, which keeps the
 * card list and its parallel list of bound item indexes in step. A card paints its own frame and
 * texts, and its click comes back from the grid as an item index.
 */
#include "screens/platform_store/store_card_grid.h"

#include "screens/platform_store/store_widgets.h"
#include "widgets/ux/product_image.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kPadding = 12; // around the grid
constexpr int kRadius = 14;
constexpr int kInset = 10; // texts from the card's sides
constexpr int kNameHeight = 22;
constexpr int kLineHeight = 19;
// The height kept below the picture: 8 + 22 + 19 + 19 + 8 = 76. It must match the lines drawn in
// paintEvent, or the texts would run out of the card.
constexpr int kTextBlock = 8 + kNameHeight + kLineHeight + kLineHeight + 8;
constexpr int kPullDistance = 80;
} // namespace

StoreProductCard::StoreProductCard(ApiClient &api, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storeCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_image = new ProductImage(api, std::nullopt, ImageFit::cover, this);
    // The picture and badges cover much of the card, so they let the mouse through and a press on
    // them still counts as a press on the card.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setCornerRadius(kRadius);
    m_start = new UxBadge(QString(), UxTone::success, UxIcon::None, this);
    m_start->setObjectName(QStringLiteral("startBadge"));
    m_start->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_end = new UxBadge(QString(), UxTone::info, UxIcon::None, this);
    m_end->setObjectName(QStringLiteral("endBadge"));
    m_end->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_end->hide();
}

void StoreProductCard::setData(const StoreCardData &data)
{
    // Compared before m_data is replaced, so a rebind with the same address leaves the picture as
    // it is.
    if (data.imageUrl != m_data.imageUrl)
        m_image->setUrl(data.imageUrl);
    m_data = data;
    m_start->setLabel(data.startBadge);
    m_start->setTone(data.startTone);
    m_start->setVisible(!data.startBadge.isEmpty());
    m_end->setLabel(data.endBadge);
    m_end->setTone(data.endTone);
    m_end->setVisible(!data.endBadge.isEmpty());
    setAccessibleName(data.name);
    // Runs after the labels are set, because the badge sizes come from their size hints.
    placeChildren();
    update();
}

int StoreProductCard::pictureHeight() const
{
    return std::max(0, height() - kTextBlock);
}

void StoreProductCard::placeChildren()
{
    m_image->setGeometry(0, 0, width(), pictureHeight());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The start corner is the reading side's: the right one in Arabic.
    auto corner = [&](UxBadge *badge, bool start) {
        const QSize size = badge->sizeHint();
        // True for the start badge in right to left and for the end badge in left to right. On a
        // card 220 wide, a badge 50 wide then sits at x = 220 - 50 - 8 = 162, otherwise at x = 8.
        const bool right = start == rtl;
        badge->setGeometry(right ? width() - size.width() - 8 : 8, 8, size.width(), size.height());
        badge->raise();
    };
    corner(m_start, true);
    corner(m_end, false);
}

void StoreProductCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void StoreProductCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel outline falls on whole pixels and is not cut
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(uxLine(), 1));
    painter.setBrush(uxSurface());
    painter.drawRoundedRect(box, kRadius, kRadius);
    // AlignAbsolute stops Qt from mirroring left and right a second time, since the side is
    // already chosen here from the layout direction.
    const int align = Qt::AlignVCenter | Qt::AlignAbsolute
        | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const int textWidth = width() - 2 * kInset;
    int y = pictureHeight() + 8;
    // Each call moves y down by its own line height, so the order of the calls is the order on the
    // card. On a card 275 high the picture takes 199, and the lines start at 207, 229 and 248.
    auto line = [&](const QString &text, const QFont &font, const QColor &colour, int lineHeight) {
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRect(kInset, y, textWidth, lineHeight), align | Qt::TextSingleLine,
            QFontMetrics(font).elidedText(text, Qt::ElideRight, textWidth));
        y += lineHeight;
    };
    line(m_data.name, uxFont(14, QFont::Bold), uxOnSurface(), kNameHeight);
    line(m_data.detail, uxFont(12), uxMutedText(), kLineHeight);
    line(m_data.price, uxFont(13, QFont::ExtraBold), storeGold(), kLineHeight);
    if (hasFocus())
        uxPaintFocusRing(painter, this, box, kRadius);
}

void StoreProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the card cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void StoreProductCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Keys that don't activate the card go to the base class, which lets them travel on to the
    // parent.
    QWidget::keyPressEvent(event);
}

// ----- the grid -----

StoreCardGrid::StoreCardGrid(ApiClient &api, double aspect, Binder binder, QWidget *parent)
    : QAbstractScrollArea(parent), m_api(api), m_aspect(aspect), m_binder(std::move(binder))
{
    setObjectName(QStringLiteral("storeGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

int StoreCardGrid::columnsFor(int innerWidth)
{
    // Rounds (innerWidth + kSpacing) / (kMaxCellWidth + kSpacing) up; the extra spacing is there
    // because the last column has no gap after it. A width of 910 gives 1149 / 230 = 4 columns of
    // exactly 220, while 911 gives 1150 / 230 = 5.
    return std::max(1, (innerWidth + kSpacing + kMaxCellWidth + kSpacing - 1) / (kMaxCellWidth + kSpacing));
}

void StoreCardGrid::setCount(int count)
{
    // Set before the scroll bar moves, because a change of its value calls placeCards, which reads
    // the count.
    m_count = std::max(0, count);
    verticalScrollBar()->setValue(0);
    relayout();
}

QSize StoreCardGrid::cellSize() const
{
    // What is left after the padding and the gaps between columns. A viewport 934 wide with 4
    // columns leaves 934 - 24 - 30 = 880, so cells are 220 wide, and 275 high at an aspect of 0.8.
    // The aspect must be above zero.
    const int inner = viewport()->width() - 2 * kPadding - (m_columns - 1) * kSpacing;
    const int width = std::max(40, inner / m_columns);
    return { width, int(width / m_aspect) };
}

void StoreCardGrid::relayout()
{
    // The columns come first, since cellSize divides by them.
    m_columns = columnsFor(viewport()->width() - 2 * kPadding);
    const int rows = (m_count + m_columns - 1) / m_columns;
    const int cellHeight = cellSize().height();
    // With 22 items in 4 columns there are 6 rows; at a cell height of 275 the content is 24 +
    // 1650 + 50 = 1724, and a viewport 600 high scrolls up to 1124.
    const int content = rows == 0 ? 0 : 2 * kPadding + rows * cellHeight + (rows - 1) * kSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    // Called directly because the scroll bar reports nothing when its value stays the same, even
    // though the cells may have changed size.
    placeCards();
}

void StoreCardGrid::placeCards()
{
    const QSize cell = cellSize();
    const int rowStep = cell.height() + kSpacing;
    const int scroll = verticalScrollBar()->value();
    // The rows in view, widened by one on either side. With a row step of 285, a scroll of 1000, a
    // viewport 600 high and 4 columns, this gives rows 2 to 6, so items 8 to 27, cut to 8 to 21
    // when there are 22.
    const int firstRow = std::max(0, (scroll - kPadding) / rowStep - 1);
    const int lastRow = (scroll + viewport()->height() - kPadding) / rowStep + 1;
    const int first = std::min(m_count, firstRow * m_columns);
    const int last = std::min(m_count, (lastRow + 1) * m_columns); // exclusive
    const int needed = last - first;

    // Cards already showing an item in range keep it (their picture carries on loading); the others
    // take the items left over.
    QList<int> freeCards;
    QList<bool> covered(std::max(0, needed), false);
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        // The covered test lets one card at most keep an item; a second card bound to it would be
        // freed.
        if (item >= first && item < last && !covered[item - first])
            covered[item - first] = true;
        else
            freeCards.append(i);
    }
    // Grows the pool until there is a free card for every uncovered item, so the loop that hands
    // them out below can't run past the end of freeCards.
    while (freeCards.size() < std::count(covered.cbegin(), covered.cend(), false)) {
        auto *card = new StoreProductCard(m_api, viewport());
        const int poolIndex = int(m_pool.size());
        // Captures the pool position, not the item, because the card shows different items over
        // time. Cards are only ever appended, so the position stays valid, and the item is looked
        // up at the click.
        connect(card, &StoreProductCard::clicked, this, [this, poolIndex] {
            if (m_bound.value(poolIndex, -1) >= 0)
                emit activated(m_bound[poolIndex]);
        });
        m_pool.append(card);
        m_bound.append(-1);
        freeCards.append(poolIndex);
    }
    int nextFree = 0;
    for (int offset = 0; offset < needed; ++offset) {
        if (covered[offset])
            continue;
        const int cardIndex = freeCards[nextFree++];
        m_bound[cardIndex] = first + offset;
        m_pool[cardIndex]->setData(m_binder(first + offset));
    }
    // Spare cards are hidden but kept for later, and the -1 takes them out of placement, clicks
    // and visibleCards.
    for (; nextFree < freeCards.size(); ++nextFree) {
        m_bound[freeCards[nextFree]] = -1;
        m_pool[freeCards[nextFree]]->hide();
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int start = rtl ? viewport()->width() - kPadding : kPadding;
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        if (item < 0)
            continue;
        const int column = item % m_columns;
        // Right to left counts columns from the right edge. With a viewport 934 wide and cells of
        // 220, column 1 is at 922 - 440 - 10 = 472, against 12 + 230 = 242 in left to right.
        const int x = rtl ? start - (column + 1) * cell.width() - column * kSpacing
                          : start + column * (cell.width() + kSpacing);
        const int y = kPadding + (item / m_columns) * rowStep - scroll;
        m_pool[i]->setGeometry(x, y, cell.width(), cell.height());
        m_pool[i]->show();
    }
}

QList<StoreProductCard *> StoreCardGrid::visibleCards() const
{
    QList<std::pair<int, StoreProductCard *>> bound;
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] >= 0)
            bound.append({ m_bound[i], m_pool[i] });
    }
    // Reuse leaves the pool in no particular item order, so the cards are sorted by item. The rows
    // held just outside the viewport are included.
    std::sort(bound.begin(), bound.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<StoreProductCard *> cards;
    for (const auto &entry : bound)
        cards.append(entry.second);
    return cards;
}

StoreProductCard *StoreCardGrid::cardFor(int index) const
{
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] == index)
            return m_pool[i];
    }
    return nullptr;
}

void StoreCardGrid::scrollToItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    // Brings the item's row flush with the top of the viewport; the scroll bar limits the value
    // for rows near the end.
    verticalScrollBar()->setValue(kPadding + (index / m_columns) * (cellSize().height() + kSpacing));
    placeCards();
}

void StoreCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void StoreCardGrid::scrollContentsBy(int, int)
{
    // The deltas aren't needed, as each position is worked out from the scroll bar's current
    // value.
    placeCards();
}

bool StoreCardGrid::viewportEvent(QEvent *event)
{
    // Pull to refresh: a drag that starts while the list is at its top and goes down far enough.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pulled = false;
        // -1 means no pull can start from this press, because the list was already scrolled.
        m_pullStartY = verticalScrollBar()->value() == 0 ? int(static_cast<QMouseEvent *>(event)->position().y()) : -1;
        break;
    case QEvent::MouseMove:
        if (m_pullStartY >= 0 && !m_pulled
            && static_cast<QMouseEvent *>(event)->position().y() - m_pullStartY > kPullDistance) {
            // Limits the signal to one per press, however far the drag goes on.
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
