#pragma once

#include <QWidget>

class AppState;

// The page of section categories, in its frame; its content comes with its own area.
class CategoriesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CategoriesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الفئات"); }
};
