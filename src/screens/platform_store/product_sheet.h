#pragma once

#include <QCoroTask>
#include <QJsonObject>

class AppState;
class QWidget;

// One wholesale-store product in full, loaded again on every opening: its variants (the first in
// stock chosen), the quantity (from the minimum order when above 1), the unit price and the stock, and
// the addition to the company's cart. Gives true after an addition, false when dismissed.
QCoro::Task<bool> showPlatformProductSheet(QWidget *context, AppState &state, QJsonObject product);
