#pragma once

#include <QWidget>

class AppState;

// The page of section platformCatalogManage, in its frame; its content comes with its own area.
class PlatformCatalogManageScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCatalogManageScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("إدارة كتالوج المنصة"); }
};
