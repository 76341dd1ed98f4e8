#pragma once

#include "widgets/ux/virtual_grid.h"

#include <functional>

class ApiClient;
class ProductTile;

// The point-of-sale grid of product tiles, virtualised (a catalog of 100,000 products costs a few dozen
// widgets). Columns follow the window's size class; a tile is 0.85 as wide as it is tall. From the
// keyboard it is one stop: the arrows ring a tile and Enter adds it, as its add button would.
class PosProductGrid : public kit::VirtualGrid
{
    Q_OBJECT

public:
    // Fills `tile` for item `index`.
    using Binder = std::function<void(ProductTile *tile, int index)>;

    PosProductGrid(ApiClient &api, Binder binder, QWidget *parent = nullptr);

    // Columns for a window width: below 600 two, below 840 three, below 1200 four, else five.
    static int columnsForWidth(int windowWidth);
    // The tiles bound now, by item index.
    QList<ProductTile *> visibleTiles() const;
    ProductTile *tileFor(int index) const;

protected:
    QWidget *makeCard() override;
    void bindCard(QWidget *card, int index) override;
    int columnsFor(int innerWidth) const override;
    void activateCard(QWidget *card, int index) override;

private:
    ApiClient &m_api;
    Binder m_binder;
};
