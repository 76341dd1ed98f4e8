#pragma once

// The three cards with which owners and managers change the company's settings on the server. Each
// sends one PATCH of the company record with only its own keys and, once the server may hold it, runs
// the action the settings page gave it with itself: the page reads the record again and fills that card
// from it, the other cards keeping what was typed in them.

#include "screens/settings/settings_screen.h"
#include "widgets/parts/card_refresh.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;

// The request bodies, built from what the cards hold.
struct LocationFields {
    QString name;
    QString email;
    QString phone;
    QString address;
    std::optional<double> latitude;
    std::optional<double> longitude;
};
QJsonObject locationBody(const LocationFields &fields);

// A number typed by the user: blank is none; text that is not wholly a finite number is refused.
struct NumberReading {
    bool ok = true;
    std::optional<double> value;
};
NumberReading readOptionalNumber(const QString &text);

struct ReorderFields {
    bool enabled = false;
    std::optional<double> threshold;
    std::optional<double> orderQty;
    QString channel;
};
QJsonObject reorderBody(const ReorderFields &fields);

// A whole number within [low, high] (Arabic-Indic digits accepted), or none.
std::optional<int> readWholeInRange(const QString &text, int low, int high);
QJsonObject expiryBody(bool enabled, int thresholdPercent, int fallbackDays);

// A card of the company's settings.
class CompanySettingsCard : public QWidget
{
public:
    // Shows what `company` holds through fields(): in place of what was typed, or, filled from news,
    // only where nothing was changed.
    virtual void fill(const QJsonObject &company) = 0;
    parts::CardFields &fields() { return m_fields; }

protected:
    parts::CardFields m_fields;
};

// The three cards in their order: the shop's data and place ("locationCard"), the automatic reorder
// ("reorderCard") and the expiry alerts ("expiryCard"), filled from `company`.
QList<CompanySettingsCard *> companySettingsCards(
    AppState &state, const QJsonObject &company, const SettingsHooks &hooks, parts::CardSaved onSaved);
