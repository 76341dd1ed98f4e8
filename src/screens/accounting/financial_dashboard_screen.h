#pragma once

#include <QWidget>

class AppState;

// The page of section accounting, in its frame; its content comes with its own area.
class FinancialDashboardScreen : public QWidget
{
    Q_OBJECT

public:
    explicit FinancialDashboardScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("اللوحة المالية"); }
};
