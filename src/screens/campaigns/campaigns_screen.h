#pragma once

#include <QWidget>

class AppState;

// The page of section campaigns, in its frame; its content comes with its own area.
class CampaignsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CampaignsScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("حملات تواصل"); }
};
