#pragma once

#include <QAbstractScrollArea>
#include <QList>

#include <functional>

class ApiClient;
class ProductTile;

// The point-of-sale grid, virtualised: it holds only the tiles that are on screen (and a row either
// side) and binds them to other items as it scrolls, so a catalog of 100,000 products costs a few
// dozen widgets. Columns follow the window's size class; a tile is 0.85 as wide as it is tall.
class PosProductGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Fills `tile` for item `index`.
    using Binder = std::function<void(ProductTile *tile, int index)>;

    PosProductGrid(ApiClient &api, Binder binder, QWidget *parent = nullptr);

    // A new number of items; the view goes back to the top when `resetScroll`.
    void setCount(int count, bool resetScroll);
    int count() const { return m_count; }
    // Binds the tiles on screen again (the cart or the prices changed).
    void rebind();
    void setBottomPadding(int padding);

    // Columns for a window width: below 600 two, below 840 three, below 1200 four, else five.
    static int columnsForWidth(int windowWidth);
    int columns() const { return m_columns; }
    // The tiles bound now, by item index.
    QList<ProductTile *> visibleTiles() const;
    ProductTile *tileFor(int index) const;
    void scrollToItem(int index);

signals:
    // The list was pulled down from its top far enough.
    void pullRefresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void placeTiles();
    int tileWidth() const;
    int tileHeight() const;

    ApiClient &m_api;
    Binder m_binder;
    int m_count = 0;
    int m_columns = 2;
    int m_bottomPadding = 8;
    QList<ProductTile *> m_pool;
    QList<int> m_bound; // item index per pool tile, -1 when unused
    int m_pullStartY = -1;
    bool m_pulled = false;
};
