#pragma once

#include <QWidget>

class AppState;

// The page of section expenses, in its frame; its content comes with its own area.
class ExpensesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ExpensesScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("المصروفات"); }
};
