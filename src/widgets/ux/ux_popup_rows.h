#pragma once

class QApplication;

namespace kit {

// Popup lists open with their rows whole, for every combo box and completer of every page, installed
// once on the application with the kit's input rules:
// - A combo box opens its list below it with a scroll bar, as the kit's drop-down does, rather than as a
//   menu over it: the menu's scroll arrows cover a part of a row, and it shows every entry at once.
// - A combo box's list is as tall as its rows, up to the box's most visible items, or holds as many
//   whole rows as the screen has room for.
// - A completer's list is as tall as its rows, up to the completer's most visible items, or holds as
//   many whole rows as there is room for on the side of its field Qt opened it on: it never covers the
//   field being typed in.
// Qt sizes these lists before the look's style sheet has reached their rows, adds a few pixels of its
// own to a completer's, and cuts a list to the room it finds: part of a row showed at the end.
void installWholePopupRows(QApplication &app);

} // namespace kit
