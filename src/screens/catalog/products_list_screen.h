#pragma once

#include <QWidget>

class AppState;

// The page of section products, in its frame; its content comes with its own area.
class ProductsListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ProductsListScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المنتجات"); }
};
