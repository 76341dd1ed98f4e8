#pragma once

#include "widgets/parts/store_card_grid.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class ApiClient;
class ProductImage;
class QLabel;

namespace kit {
class UxBadge;
class UxButton;
} // namespace kit

// One product of the shared catalog: its picture with "✓ مضاف لمتجرك" at the start corner and
// "يُباع أيضاً" at the end corner, the name, the category and unit, the suggested price, and the one
// action: add it, or open the shop's own copy.
class SharedProductCard : public QWidget
{
    Q_OBJECT

public:
    SharedProductCard(ApiClient &api, QWidget *parent = nullptr);

    void setProduct(const QJsonObject &product);
    const QJsonObject &product() const { return m_product; }
    bool adopted() const;

    kit::UxButton *actionButton() const { return m_action; }
    kit::UxBadge *adoptedBadge() const { return m_adopted; }
    kit::UxBadge *alsoSoldBadge() const { return m_alsoSold; }

signals:
    void adoptRequested(const QJsonObject &product);
    void openRequested(const QJsonObject &product);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeBadges();
    void restyle();

    ApiClient &m_api;
    QJsonObject m_product;
    ProductImage *m_picture;
    kit::UxBadge *m_adopted;
    kit::UxBadge *m_alsoSold;
    QLabel *m_name;
    QLabel *m_meta;
    QLabel *m_price;
    kit::UxButton *m_action;
};

// The unit's label on a card: "piece" "قطعة", "kg" "كغ", "g" "غ", "l" "لتر", "ml" "مل"; another code as
// it comes; none is a piece.
QString sharedUnitLabel(const QJsonValue &unit);

// The grid of shared products: the small card grid, each cell 0.68 as wide as it is tall.
class SharedCatalogGrid : public SmallCardGrid
{
    Q_OBJECT

public:
    SharedCatalogGrid(ApiClient &api, QWidget *parent = nullptr);

    void setProducts(QList<QJsonObject> products);
    // The cards bound now, in the products' order.
    QList<SharedProductCard *> visibleCards() const { return boundCardsAs<SharedProductCard>(); }

signals:
    void adoptRequested(const QJsonObject &product);
    void openRequested(const QJsonObject &product);

protected:
    QWidget *makeCard() override;
    void bindCard(QWidget *card, int index) override;

private:
    ApiClient &m_api;
    QList<QJsonObject> m_products;
};
