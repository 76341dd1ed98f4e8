#pragma once

#include <QStringList>

class QAbstractItemView;
class QString;
class QWidget;

namespace testing_support {

// The control, which has the keyboard focus, looks different without it (its focus can be seen);
// it has the focus again afterwards.
bool drawsItsFocus(QWidget *control);

// The control, which has the keyboard focus, marks it so that it is seen: as its window draws it,
// focused and not, it differs by a mark of at least 3:1 against what the mark covers (the control's
// own fill, or the page where the mark stands outside it), as long as the control's longer side; a
// tint alone does not. It has the focus again afterwards.
bool ringsItsFocus(QWidget *control);

// The list marks the row the keyboard is on (its current row, the first when it has none) while
// `keys` has the focus (the list itself by default, or the field whose arrows move its rows): drawn
// as the keyboard's row and as another row, it differs by a ring or an edge of at least 3:1 against
// what it covers, as long as the row is wide; a tint alone does not. `keys` has the focus afterwards.
bool marksItsCurrentRow(QAbstractItemView *list, QWidget *keys = nullptr);

// The list with the keyboard on its second row (its only one when it has one), in `window` at a phone's
// and a desktop's width (420 and 1366) in both looks: each saved to <output>/<name>-<width>-<look>.png
// for a person to look at. Gives the renders ("420 light") where the row was not marked
// (marksItsCurrentRow); none when it was in all four. The light look is applied again afterwards.
QStringList shootKeyboardRow(QWidget *window, QAbstractItemView *list, const QString &name, QWidget *keys = nullptr);

} // namespace testing_support
