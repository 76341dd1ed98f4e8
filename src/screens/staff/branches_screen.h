#pragma once

#include <QWidget>

class AppState;

// The page of section branches, in its frame; its content comes with its own area.
class BranchesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit BranchesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الفروع"); }
};
