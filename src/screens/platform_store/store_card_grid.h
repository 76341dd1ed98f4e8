#pragma once

#include "widgets/ux/ux_badge.h"

#include <QAbstractScrollArea>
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
    UxTone startTone = UxTone::neutral;
    QString endBadge; // none when empty
    UxTone endTone = UxTone::info;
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
    UxBadge *m_start;
    UxBadge *m_end;
};

// A grid of product cards, virtualised: it keeps only the cards on screen (and a row either side) and
// binds them to other items as it scrolls, so thousands of products cost a few dozen widgets. Cells are
// at most 220 wide, 10 apart both ways, at the given width-to-height ratio.
class StoreCardGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    using Binder = std::function<StoreCardData(int index)>;

    StoreCardGrid(ApiClient &api, double aspect, Binder binder, QWidget *parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    int columns() const { return m_columns; }
    QSize cellSize() const;
    // The cards bound now, in item order, and the card of an item when it is bound.
    QList<StoreProductCard *> visibleCards() const;
    StoreProductCard *cardFor(int index) const;
    // Widgets made so far (the pool never holds one per item).
    int poolSize() const { return int(m_pool.size()); }
    void scrollToItem(int index);

    static constexpr int kMaxCellWidth = 220;
    static constexpr int kSpacing = 10;
    // Columns for an inner width: as few as keep each cell at most kMaxCellWidth wide.
    static int columnsFor(int innerWidth);

signals:
    void activated(int index);
    // The list was pulled down from its top far enough.
    void pullRefresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    void placeCards();

    ApiClient &m_api;
    double m_aspect;
    Binder m_binder;
    int m_count = 0;
    int m_columns = 1;
    QList<StoreProductCard *> m_pool;
    QList<int> m_bound; // item per pool card, -1 when unused
    int m_pullStartY = -1;
    bool m_pulled = false;
};
