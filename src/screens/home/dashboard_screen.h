#pragma once

#include "services/dashboard_data.h"

#include <QWidget>

#include <functional>

class AdaptiveScaffold;
class AppState;
class ExpiryAlertBar;
class FrameAction;
template<typename T> class AsyncView;

// The signed-in home page, in the section frame: the shop's key figures with today's change against
// yesterday, the money totals, shortcuts, the stock's worth, the dollar rate, the week's sales, the
// recent activity, the best sellers and the shelves to reorder. It only reads; it loads once when
// opened and again only when pulled down or retried, never because the window or the state changed.
class DashboardScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardScreen(AppState &state, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    static QString title() { return QStringLiteral("الرئيسية"); }
    AdaptiveScaffold *frame() const { return m_frame; }
    ExpiryAlertBar *expiryBar() const { return m_expiryBar; }
    AsyncView<dashboard_data::DashboardData> *view() const { return m_view; }
    FrameAction *reportAction() const { return m_reportAction; }

private:
    void followUser();

    AppState &m_state;
    AdaptiveScaffold *m_frame;
    ExpiryAlertBar *m_expiryBar;
    AsyncView<dashboard_data::DashboardData> *m_view;
    FrameAction *m_reportAction;
};

// The page that the dashboard shows for one load: its cards laid out for the window it is shown in,
// and reflowed when that window changes size class. `reload` runs when the page is pulled down.
QWidget *buildDashboardContent(
    AppState &state, const dashboard_data::DashboardData &data, std::function<void()> reload);
