#pragma once

#include <QWidget>

class AppState;

// The page of section inventory, in its frame; its content comes with its own area.
class InventoryScreen : public QWidget
{
    Q_OBJECT

public:
    explicit InventoryScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المخزون"); }
};
