#pragma once

#include <QWidget>

class AppState;

// The page of section purchaseOrders, in its frame; its content comes with its own area.
class PurchaseOrdersScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PurchaseOrdersScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("أوامر الشراء"); }
};
