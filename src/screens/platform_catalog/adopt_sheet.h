#pragma once

#include <QCoroTask>
#include <QJsonObject>

class AppState;
class QWidget;

// The sheet that adds a shared product to the shop: the shop's prices, the warehouse of the opening
// stock, the dates, the supplier and reorder rule, and the variants to take with their own quantity
// and price; one adoption request. True when the product was adopted; false when the sheet was
// closed otherwise.
QCoro::Task<bool> showAdoptSheet(QWidget *context, AppState &state, QJsonObject product);
