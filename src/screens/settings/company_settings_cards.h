#pragma once

// The three cards with which owners and managers change the company's settings on the server. Each
// sends one PATCH of the company record with only its own keys and, once saved, runs the action the
// settings page gave it (which loads the record again and builds fresh cards from it).

#include "screens/settings/settings_screen.h"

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

using OnSaved = std::function<void()>;

// The three cards in their order: the shop's data and place ("locationCard"), the automatic reorder
// ("reorderCard") and the expiry alerts ("expiryCard"). Each reads `company` once, when it is made.
QList<QWidget *> companySettingsCards(
    AppState &state, const QJsonObject &company, const SettingsHooks &hooks, OnSaved onSaved);
