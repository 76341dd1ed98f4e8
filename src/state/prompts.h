#pragma once

// What the application state asks the user through its prompt gates.

#include <QString>

#include <optional>

// When a load of the work shift asks for the shift prompt.
enum class ShiftPromptPolicy {
    never, // do not ask
    oncePerDay, // at most once per user and local day
    always, // whenever no shift is open
};

// The day's market quote of the dollar, offered to a manager once a day.
struct MarketRatePrompt {
    double buyRate = 0;
    double sellRate = 0;
    QString providerName;
    QString fetchedAt; // empty when the quote has no time
    bool isOwn = false; // the rate in force is the company's own, not the platform's
    std::optional<double> currentBuyRate;
    std::optional<double> currentSellRate;
};
