/*
 * Supplies the product-specific parts of the virtual grid: tiles are made blank here and filled
 * through the binder the owner passed in, so the grid itself holds no product data.
 */
#include "screens/pos/pos_product_grid.h"

#include "screens/pos/product_tile.h"

using namespace kit;

PosProductGrid::PosProductGrid(ApiClient &api, Binder binder, QWidget *parent)
    : VirtualGrid({ .aspect = 0.85, .spacing = 8, .sidePadding = 12, .topPadding = 8, .bottomPadding = 8 }, parent)
    , m_api(api)
    , m_binder(std::move(binder))
{
    walkCardsWithKeys();
}

int PosProductGrid::columnsForWidth(int windowWidth)
{
    // Each bound is exclusive: 599 gives two columns, 600 gives three.
    if (windowWidth < 600)
        return 2;
    if (windowWidth < 840)
        return 3;
    if (windowWidth < 1200)
        return 4;
    return 5;
}

QList<ProductTile *> PosProductGrid::visibleTiles() const
{
    return boundCardsAs<ProductTile>();
}

ProductTile *PosProductGrid::tileFor(int index) const
{
    // The unchecked cast holds because makeCard creates nothing but ProductTile.
    return static_cast<ProductTile *>(cardAt(index));
}

QWidget *PosProductGrid::makeCard()
{
    return new ProductTile(m_api, viewport());
}

void PosProductGrid::bindCard(QWidget *card, int index)
{
    m_binder(static_cast<ProductTile *>(card), index);
}

void PosProductGrid::activateCard(QWidget *card, int)
{
    static_cast<ProductTile *>(card)->activate();
}

int PosProductGrid::columnsFor(int) const
{
    // The inner width passed in is ignored, so a 1000-wide window gets four columns however narrow
    // the grid is.
    return columnsForWidth(window()->width());
}
