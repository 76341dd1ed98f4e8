#pragma once

#include "services/sale_order.h"

#include <QWidget>

class QLabel;
class QLayout;
class QLineEdit;
class QToolButton;

namespace kit {
class UxCard;
} // namespace kit

// One line of the sale form on a card: name and variant, delete, minus / quantity / plus (a weighed
// quantity opens the weight editor), the unit price field and the line total. The card only reports
// what the cashier does; the form changes the line and hands it back with setLine. From the keyboard
// the line is removed with the Delete key while the focus is on one of its controls (the card is
// outlined then); its delete button is for the pointer only.
class NewOrderLineCard : public QWidget
{
    Q_OBJECT

public:
    explicit NewOrderLineCard(const sale_order::Line &line, QWidget *parent = nullptr);
    ~NewOrderLineCard() override;

    QString variantId() const { return m_variantId; }
    // Shows the line. The price field is rewritten only when it does not already read as the line's
    // price, so typing in it is never disturbed.
    void setLine(const sale_order::Line &line);
    // The price field holds text that is not a price (the line keeps its last valid price).
    void setPriceError(bool error);
    bool priceError() const { return m_priceError; }

    QLineEdit *priceField() const { return m_price; }
    QToolButton *minusButton() const { return m_minus; }
    QToolButton *plusButton() const { return m_plus; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *weightButton() const { return m_weight; }
    // The controls Tab visits, in order (hidden ones are passed over).
    QList<QWidget *> focusStops() const;
    QString quantityText() const;
    QString totalText() const;

signals:
    void removeRequested();
    void stepRequested(int delta);
    void weightRequested();
    void priceEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLayout *buildNameRow(QWidget *content);
    QLayout *buildQuantityRow(QWidget *content);
    QLayout *buildTotalRow(QWidget *content);

    QString m_variantId;
    bool m_focusWithin = false;
    QMetaObject::Connection m_focusWatch;
    kit::UxCard *m_card;
    bool m_priceError = false;
    QLabel *m_name;
    QLabel *m_variant;
    QToolButton *m_delete;
    QToolButton *m_minus;
    QToolButton *m_plus;
    QLabel *m_quantity;
    QToolButton *m_weight;
    QLabel *m_priceLabel;
    QLineEdit *m_price;
    QLabel *m_total;
};

// "سعر الوحدة", or "سعر / " and the Arabic unit for weighed goods.
QString newOrderPriceLabel(const QString &unit);
