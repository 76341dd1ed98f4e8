#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace kit {

// Asks for one line of text in a small dialog over the current page. Confirming ("تأكيد" or Enter)
// gives the text trimmed, possibly empty; "إلغاء", Esc or a click outside gives none.
QCoro::Task<std::optional<QString>> uxPromptText(QWidget *context, QString title, QString label);

// Asks for an amount (0 or more) in the same dialog in number mode. Text that is not wholly a finite
// number, or a negative number, is refused with a message and the dialog stays open. Arabic-Indic
// digits are read as digits.
QCoro::Task<std::optional<double>> uxPromptAmount(QWidget *context, QString title, QString label);

// How the number field reads its text: the number, or the Arabic message that refuses it.
struct UxAmountReading {
    std::optional<double> value;
    QString error;
};
UxAmountReading uxReadAmount(const QString &text);

} // namespace kit
