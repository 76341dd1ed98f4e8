#pragma once

#include <QWidget>

class AppState;

// The signed-in home page.
class DashboardScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الرئيسية"); }

private:
    AppState &m_state;
};
