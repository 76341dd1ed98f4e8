#pragma once

#include <QWidget>

class AppState;

// The page of section platformStoreOrders, in its frame; its content comes with its own area.
class PlatformOrdersScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformOrdersScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("طلباتي من المنصة"); }
};
