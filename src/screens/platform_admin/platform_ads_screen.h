#pragma once

#include <QWidget>

class AppState;

// The page of section platformAds, in its frame; its content comes with its own area.
class PlatformAdsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformAdsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("إعلانات المشتركين"); }
};
