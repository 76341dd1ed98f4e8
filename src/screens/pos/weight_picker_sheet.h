#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// Asks how much of a weighed product to sell: three presets, a free amount and a switch between the
// large and the small unit. Gives the amount in kilograms (units "kg" and "g") or litres (any other
// unit), above zero, or none when the sheet is cancelled or dismissed. Callers that keep quantities
// in grams or millilitres convert the answer (quantityInProductUnit).
QCoro::Task<std::optional<double>> pickWeight(
    QWidget *context, QString itemName, QString unit, std::optional<double> initialBase = std::nullopt);

// The amount typed in the sheet, in the large unit, read as every typed number is (readTypedNumber);
// text that is not wholly a number, and zero or less, give none.
std::optional<double> readWeightAmount(const QString &text, bool smallUnit);
// The field's text for an amount in the large unit: at most three decimals, trailing zeros and point
// dropped ("1.5", "2", "1.25").
QString trimmedWeightText(double amount);
