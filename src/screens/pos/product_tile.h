#pragma once

#include <QColor>
#include <QPair>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class QAbstractButton;
class ProductImage;
class QLabel;
class QVariantAnimation;
class TileButton;

// What one tile of the point-of-sale grid shows.
struct ProductTileData {
    // The product the tile stands for; a new quantity of the same product animates its controls.
    QString productId;
    QString name;
    // The price as the caller formatted it.
    QString priceText;
    // "ل.س", or "ل.س / " and an Arabic unit.
    QString unitLabel;
    // The dollar price; shown only when not empty.
    std::optional<QString> usdText;
    // The product's unit of measure ("piece", "kg", "g", "l", "ml", ...).
    QString unit = QStringLiteral("piece");
    // Over all warehouses; none = unknown (no stock row).
    std::optional<qint64> stock;
    std::optional<QString> imageUrl;
    QPair<QColor, QColor> gradient;
    // In the cart, in the product's own unit; 0 = not in the cart.
    double quantity = 0;
    std::optional<QString> customActionLabel;
    // Set while the item cannot be sold (a dollar price without a usable rate): shown in place of the
    // price, and the controls can then only lower the quantity.
    std::optional<QString> blockedText;

    bool operator==(const ProductTileData &) const = default;
};

// One card of the point-of-sale grid: picture, name, lira price, stock and cart quantity, and the
// controls that ask the page for a new quantity, a weighing or a variant choice. It owns no cart and
// does nothing when the card itself is clicked; the grid reuses tiles for other products as it scrolls,
// so the keyboard reaches a tile through the grid, never its controls.
class ProductTile : public QWidget
{
    Q_OBJECT

public:
    ProductTile(ApiClient &api, QWidget *parent = nullptr);
    ~ProductTile() override;

    void setData(const ProductTileData &data);
    const ProductTileData &data() const { return m_data; }

    // Asked with the wanted quantity, already kept between 0 and the known stock (9999 when unknown).
    void setOnQuantityChanged(std::function<void(double)> callback) { m_onQuantityChanged = std::move(callback); }
    void setOnWeighed(std::function<void()> callback) { m_onWeighed = std::move(callback); }
    // Shown only while a custom-action label is set as well.
    void setOnCustomAction(std::function<void()> callback);
    // Enter on the tile: what its add button does (a weighing or a variant choice included), or one
    // more while it shows the stepper; nothing while that button is off.
    void activate();

    // The controls shown: "pick" or "edit-" and the quantity with three decimals (weighed), "custom-action",
    // "stepper" or "add".
    QString actionKey() const;
    bool isWeighted() const;
    // The highest quantity the count buttons ask for.
    double maxQuantity() const;

    // The controls, for tests: the add / weigh / custom button, and the stepper's two buttons.
    QAbstractButton *mainButton() const;
    QAbstractButton *minusButton() const;
    QAbstractButton *plusButton() const;
    QString quantityBadgeText() const;
    bool showsOutOfStockBadge() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void requestQuantity(double wanted);
    void refreshControls(bool animate);
    void placeChildren();
    QRect pictureRect() const;
    int textBlockHeight() const;

    ApiClient &m_api;
    ProductTileData m_data;
    std::function<void(double)> m_onQuantityChanged;
    std::function<void()> m_onWeighed;
    std::function<void()> m_onCustomAction;
    QString m_shownKey;

    ProductImage *m_image;
    QWidget *m_badges;
    QWidget *m_actions;
    TileButton *m_main;
    TileButton *m_minus;
    TileButton *m_plus;
    QLabel *m_count;
    QVariantAnimation *m_switch;
};
