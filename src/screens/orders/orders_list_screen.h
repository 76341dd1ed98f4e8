#pragma once

#include <QWidget>

class AppState;

// The page of section orders, in its frame; its content comes with its own area.
class OrdersListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit OrdersListScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الطلبات"); }
};
