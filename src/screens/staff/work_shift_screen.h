#pragma once

#include <QWidget>

class AppState;

// The page of section workShift, in its frame; its content comes with its own area.
class WorkShiftScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WorkShiftScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("دوامي"); }
};
