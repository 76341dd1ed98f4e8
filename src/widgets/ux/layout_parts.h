#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace kit {

// The layouts most parts of a page are laid with: a column or a row without margins of its own, its
// items a fixed distance apart, the space around them left to what holds them.

// A column laid on `widget` (none: a column to nest in another layout), no margins, `spacing` px between
// its items.
QVBoxLayout *bareColumn(QWidget *widget, int spacing);
// The same, a row.
QHBoxLayout *bareRow(QWidget *widget, int spacing);

} // namespace kit
