#pragma once

// The daily market-rate check: once a day per user, an owner or a manager is offered the dollar's
// market quote that the server relays, to adopt as the shop's own rate.

#include "state/prompts.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class ApiClient;
class Clock;
class DeviceSettings;
class SessionState;

class RateState : public QObject
{
    Q_OBJECT

public:
    // `online` tells whether the device is online now.
    RateState(ApiClient &api, const SessionState &session, const DeviceSettings &settings, const Clock &clock,
        std::function<bool()> online, QObject *parent = nullptr);

    bool ratePromptPending() const { return m_ratePromptPending; }
    const std::optional<MarketRatePrompt> &marketRatePrompt() const { return m_marketRatePrompt; }
    bool rateCheckRunning() const { return m_rateCheckRunning; }

    // Offers a manager the day's market rate once a day. Never throws.
    QCoro::Task<> maybeCheck();
    // The market-rate gate has taken the pending proposal.
    void consumePrompt();
    // Forgets the proposal (the session ended); a check on its way finds the session changed.
    void clear();

signals:
    void changed();

private:
    ApiClient &m_api;
    const SessionState &m_session;
    const DeviceSettings &m_settings;
    const Clock &m_clock;
    std::function<bool()> m_online;
    bool m_ratePromptPending = false;
    std::optional<MarketRatePrompt> m_marketRatePrompt;
    bool m_rateCheckRunning = false;
};
