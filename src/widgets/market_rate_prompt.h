#pragma once

#include "state/app_state.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

// Placed once above the page stack: when the state holds a pending market-rate proposal and no
// work-shift prompt is requested or open, shows the proposal's dialog on the root page stack; on
// "اعتماد" posts the quote as the shop's own rate. One dialog at a time.
class MarketRatePromptGate : public QWidget
{
    Q_OBJECT

public:
    MarketRatePromptGate(AppState &state, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // A proposal is scheduled or its dialog is open.
    bool showing() const { return m_showing; }

private:
    void follow();
    PageTask<> show();

    AppState &m_state;
    QWidget *m_child;
    bool m_showing = false;
};

// The day's quote with the rate now in force; "اعتماد" gives true, "لاحقاً" false, any other close
// none.
QCoro::Task<std::optional<bool>> showMarketRateDialog(QWidget *context, MarketRatePrompt prompt);
