#pragma once

#include <QWidget>

class AppState;

// The page of section platformCatalog, in its frame; its content comes with its own area.
class PlatformCatalogScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCatalogScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("كتالوج المنصة"); }
};
