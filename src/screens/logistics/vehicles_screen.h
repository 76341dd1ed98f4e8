#pragma once

#include <QWidget>

class AppState;

// The page of section vehicles, in its frame; its content comes with its own area.
class VehiclesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit VehiclesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المركبات"); }
};
