#pragma once

#include <QWidget>

class AppState;

// The page of section warehouses, in its frame; its content comes with its own area.
class WarehousesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WarehousesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المستودعات"); }
};
