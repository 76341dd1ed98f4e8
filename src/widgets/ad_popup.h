#pragma once

#include "services/ads_service.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class Timer;

// What the popup reports and asks of whoever opened it.
struct AdPopupCallbacks {
    // Reports "view", "dismiss" or "click" (with the button's index); completes when the report is done.
    std::function<QCoro::Task<>(QString event, std::optional<int> buttonIndex)> onEvent;
    // Asked to open the wholesale store, after the popup has closed.
    std::function<void()> onOpenStore;
    // Called once, as the popup opens.
    std::function<void()> onShown;
    // Whether a store button can lead anywhere (the company's store switch).
    bool storeEnabled = true;
};

// Shows `ad` as a dialog over the window of `context`: Esc and the backdrop close it only when the ad
// is dismissible, and then send nothing. The view is reported without waiting for it. Completes once
// the dialog has closed, whatever closed it.
QCoro::Task<> showAdPopup(QWidget *context, AppState &state, PlatformAd ad, AdPopupCallbacks callbacks);

// The ad's text as shown: lines trimmed, empty lines dropped, "**bold**" pairs within a line reduced
// to their text; everything else stays as written.
QString stripSimpleFormatting(const QString &text);

// Draws nothing and takes no room. Once shown, it looks for an ad right after the first frame and
// then every 60 seconds while it lives, and keeps at most one popup open. The home page puts a new
// one in every build of its loaded content.
class AdPopupLauncher : public QWidget
{
    Q_OBJECT

public:
    explicit AdPopupLauncher(AppState &state, QWidget *parent = nullptr);
    ~AdPopupLauncher() override;

    static constexpr int kCheckSeconds = 60;
    bool isShowing() const { return m_showing; }
    // Checks whose answer has not come back yet.
    int checksInFlight() const { return m_inFlight; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    PageTask<> maybeShow();
    // What the popup's store button does: opens the wholesale store when it is enabled.
    std::function<void()> openStore(bool storeEnabled);

    AppState &m_state;
    bool m_started = false;
    bool m_showing = false;
    int m_inFlight = 0;
    std::unique_ptr<Timer> m_timer;
};
