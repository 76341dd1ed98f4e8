#pragma once

#include "services/dashboard_data.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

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
    // The page's frame; its content holds a card for each part of the page, each filled by its own read.
    AsyncView<dashboard_data::DashboardReads> *view() const { return m_view; }
    // Whether a read that the page sent is still on its way.
    bool reading() const;
    FrameAction *reportAction() const { return m_reportAction; }

private:
    void followUser();

    AppState &m_state;
    AdaptiveScaffold *m_frame;
    ExpiryAlertBar *m_expiryBar;
    // Every set of reads the page sent that had not settled when it sent the last.
    std::shared_ptr<std::vector<dashboard_data::DashboardReads>> m_sent;
    AsyncView<dashboard_data::DashboardReads> *m_view;
    FrameAction *m_reportAction;
};

// The page that the dashboard shows for one set of reads: its cards laid out for the window it is shown
// in, each filled as its read answers, and reflowed when that window changes size class. `reload` runs
// when the page is pulled down.
QWidget *buildDashboardContent(
    AppState &state, const dashboard_data::DashboardReads &reads, std::function<void()> reload);
