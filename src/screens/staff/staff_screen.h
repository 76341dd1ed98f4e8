#pragma once

#include <QWidget>

class AppState;

// The page of section staff, in its frame; its content comes with its own area.
class StaffScreen : public QWidget
{
    Q_OBJECT

public:
    explicit StaffScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الموظفون"); }
};
