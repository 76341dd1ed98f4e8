#pragma once

#include <QWidget>

class AppState;

// The page of section driverTasks, in its frame; its content comes with its own area.
class DriverTasksScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DriverTasksScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("مهامي"); }
};
