#pragma once

#include <QWidget>

class AppState;

// The page of section salesReport, in its frame; its content comes with its own area.
class SalesReportScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SalesReportScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("تقارير المبيعات"); }
};
