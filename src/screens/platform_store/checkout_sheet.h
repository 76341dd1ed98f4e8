#pragma once

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

class AppState;
class QWidget;

// The checkout of the wholesale cart: delivery details, the payment method (on account only while the
// company's credit account is active, and only within its credit) and one checkout request. Gives the
// new order, or nothing when the sheet is dismissed.
QCoro::Task<std::optional<QJsonObject>> showPlatformCheckoutSheet(QWidget *context, AppState &state, double subtotal);
