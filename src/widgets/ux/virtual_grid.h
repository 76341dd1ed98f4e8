#pragma once

#include <QAbstractScrollArea>
#include <QList>

namespace kit {

// A grid of equal cells over many items, virtualised: only the cards on screen (and a row either side)
// exist, and they are bound to other items as the view scrolls, so thousands of items cost a few dozen
// widgets. A subclass makes a card, binds one to an item and picks the columns; the grid places the
// cards (from the right in a right-to-left layout) and says when it was pulled down from its top.
//
// The grid itself is no stop of the keyboard, unless its subclass has the keys walk its cards (see
// walkCardsWithKeys): a card the grid makes and forgets as it scrolls cannot hold the focus.
class VirtualGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    struct Metrics {
        double aspect; // a cell's width over its height
        int spacing; // between cells, both ways
        int sidePadding;
        int topPadding;
        int bottomPadding;
        int minCellWidth = 40;
        // The rounding of a card's corners, which the keyboard's ring follows.
        int cardRadius = 12;
    };

    // Another list of items: every card on screen binds again; the view goes back to the top when
    // `resetScroll`.
    void setCount(int count, bool resetScroll = true);
    int count() const { return m_count; }
    // Binds the cards on screen again: what they show changed, the items did not move.
    void rebind();
    void setBottomPadding(int padding);
    int columns() const { return m_columns; }
    QSize cellSize() const;
    // Cards made so far (the pool never holds one per item).
    int poolSize() const { return int(m_pool.size()); }
    void scrollToItem(int index);
    // The item the keyboard is on, ringed while the grid has the focus; -1 for none.
    int currentItem() const { return m_current; }
    void setCurrentItem(int index);

    // As few columns as keep each cell at most `maxCellWidth` wide.
    static int columnsUpTo(int innerWidth, int maxCellWidth, int spacing);

signals:
    // The grid was pulled down from its top far enough.
    void pullRefresh();

protected:
    VirtualGrid(Metrics metrics, QWidget *parent);

    // A new card, a child of the viewport.
    virtual QWidget *makeCard() = 0;
    // Shows item `index` on `card`, which already has the cell's size.
    virtual void bindCard(QWidget *card, int index) = 0;
    // Columns for the width inside the side paddings.
    virtual int columnsFor(int innerWidth) const = 0;

    // The cards bound now, in item order; the card of an item when it is bound; the item of a card.
    QList<QWidget *> boundCards() const;
    QWidget *cardAt(int index) const;
    int itemOf(const QWidget *card) const;
    // Makes the grid one Tab stop that the keyboard walks: the arrows, Home, End and the page keys move
    // the kit's focus ring from card to card (the view follows it), and Enter or Space hands the ringed
    // card to activateCard.
    void walkCardsWithKeys();
    // What Enter or Space does to the card of item `index`; nothing unless a subclass says.
    virtual void activateCard(QWidget *card, int index);

    template<class Card> QList<Card *> boundCardsAs() const
    {
        QList<Card *> cards;
        for (QWidget *card : boundCards())
            cards.append(static_cast<Card *>(card));
        return cards;
    }

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void relayout();
    void placeCards();
    // Scrolls as little as brings the whole card of `index` into view.
    void revealItem(int index);
    // The first item whose card is wholly in view, else the first one partly in view.
    int firstItemInView() const;
    void placeRing();
    // The height of every row of cards in a viewport `viewportWidth` wide.
    int contentHeight(int viewportWidth) const;

    Metrics m_metrics;
    int m_count = 0;
    int m_columns = 1;
    QList<QWidget *> m_pool;
    QList<int> m_bound; // item per pool card, -1 when unused
    int m_current = -1;
    QWidget *m_ring = nullptr; // over the current card, made by walkCardsWithKeys
};

} // namespace kit
