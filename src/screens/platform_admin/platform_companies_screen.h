#pragma once

#include <QWidget>

class AppState;

// The page of section platformCompanies, in its frame; its content comes with its own area.
class PlatformCompaniesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCompaniesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("شركات المنصة"); }
};
