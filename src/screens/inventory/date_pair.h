#pragma once

// The production and expiry days of a stock sheet, side by side.

#include <QString>

#include <functional>

class QHBoxLayout;
class QWidget;

namespace kit {
class UxDateField;
} // namespace kit

namespace date_pair {

struct DatePair {
    QHBoxLayout *row;
    kit::UxDateField *production;
    kit::UxDateField *expiry;
};

// The two fields, named "productionDate" and "expiryDate", labelled as given, the expiry first (at the
// reading start, and first for the keyboard) when `expiryFirst`. A tap on one runs `pick` with whether
// it is the expiry.
DatePair make(const QString &productionLabel, const QString &expiryLabel, bool expiryFirst,
    const std::function<void(bool expiry)> &pick, QWidget *parent);

} // namespace date_pair
