#pragma once

#include <QWidget>

class AppState;

// The page of section suppliers, in its frame; its content comes with its own area.
class SuppliersListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SuppliersListScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الموردون"); }
};
