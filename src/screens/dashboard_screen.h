#pragma once

#include <QWidget>

class AdaptiveScaffold;
class AppState;

// The signed-in home page, in the section frame.
class DashboardScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الرئيسية"); }
    AdaptiveScaffold *frame() const { return m_frame; }

private:
    AdaptiveScaffold *m_frame;
};
