#pragma once

#include "widgets/ux/ux_badge.h"
#include "widgets/ux/virtual_grid.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class ProductImage;

// What one card of a store grid shows: the picture across its top with a badge at each top corner,
// then a name, a muted line and a price line in gold.
struct StoreCardData {
    std::optional<QString> imageUrl; // resolved; the placeholder without one
    QString startBadge;
    kit::UxTone startTone = kit::UxTone::neutral;
    QString endBadge; // none when empty
    kit::UxTone endTone = kit::UxTone::info;
    QString name;
    QString detail;
    QString price;
};

// One card of a store grid. It draws its texts itself; the picture and the badges are the kit's.
class StoreProductCard : public QWidget
{
    Q_OBJECT

public:
    StoreProductCard(ApiClient &api, QWidget *parent = nullptr);

    void setData(const StoreCardData &data);
    const StoreCardData &data() const { return m_data; }
    ProductImage *image() const { return m_image; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeChildren();
    int pictureHeight() const;

    StoreCardData m_data;
    ProductImage *m_image;
    kit::UxBadge *m_start;
    kit::UxBadge *m_end;
};

// A grid of small cards at most 220 wide, 10 apart both ways and 12 from the edges, at a given
// width-to-height ratio: the store's grid and the shared catalog's.
class SmallCardGrid : public kit::VirtualGrid
{
    Q_OBJECT

public:
    static constexpr int kMaxCellWidth = 220;
    static constexpr int kSpacing = 10;
    static constexpr int kPadding = 12;

protected:
    SmallCardGrid(double aspect, int minCellWidth, QWidget *parent)
        : kit::VirtualGrid({ aspect, kSpacing, kPadding, kPadding, kPadding, minCellWidth }, parent)
    { }
    // As few columns as keep each cell at most kMaxCellWidth wide.
    int columnsFor(int innerWidth) const override { return columnsUpTo(innerWidth, kMaxCellWidth, kSpacing); }
};

// The store's grid of product cards.
class StoreCardGrid : public SmallCardGrid
{
    Q_OBJECT

public:
    using Binder = std::function<StoreCardData(int index)>;

    StoreCardGrid(ApiClient &api, double aspect, Binder binder, QWidget *parent = nullptr);

    // The cards bound now, in item order, and the card of an item when it is bound.
    QList<StoreProductCard *> visibleCards() const { return boundCardsAs<StoreProductCard>(); }
    StoreProductCard *cardFor(int index) const { return static_cast<StoreProductCard *>(cardAt(index)); }

signals:
    void activated(int index);

protected:
    QWidget *makeCard() override;
    void bindCard(QWidget *card, int index) override;

private:
    ApiClient &m_api;
    Binder m_binder;
};
