/*
 * Declares the home page widget, whose constructor builds the section frame and the expiry alert
 * bar that the accessors then hand out.
 */
#pragma once

#include <QWidget>

class AdaptiveScaffold;
class AppState;
class ExpiryAlertBar;

// The signed-in home page, in the section frame.
class DashboardScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("الرئيسية"); }
    AdaptiveScaffold *frame() const { return m_frame; }
    ExpiryAlertBar *expiryBar() const { return m_expiryBar; }

private:
    AdaptiveScaffold *m_frame;
    ExpiryAlertBar *m_expiryBar;
};
