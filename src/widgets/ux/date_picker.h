#pragma once

#include <QCoroTask>
#include <QDate>

#include <optional>

class QWidget;

namespace kit {

// The one date picker: a calendar in a dialog over the current page, limited to [first, last]. It
// opens on `start`, moved into that range when it falls outside. "اختيار", Enter or a double click
// gives the day; "إلغاء", Esc or a click outside gives none.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate start, QDate first, QDate last);

} // namespace kit
