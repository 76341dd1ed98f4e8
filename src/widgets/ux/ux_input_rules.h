#pragma once

class QApplication;
class QWidget;

namespace kit {

// Input rules of the kit that hold for every window and every screen, installed once on the
// application beside the look (the window does it when it applies the look, as the tests' and the
// benchmarks' start does):
// - The mouse wheel over a drop-down, a number box or a slider that does not have the keyboard focus
//   scrolls the page under it and never changes the value: scrolling a settings page past a channel
//   or a number must not change what its card then saves. The wheel no longer gives these controls
//   the focus; once focused (clicked, or reached with Tab) the wheel steps them as usual.
// - Enter or Return presses the focused button, as Space does (a desktop habit): a push or tool
//   button, a rail or list entry. A switch, a check box or a chip keeps Enter for the dialog's main
//   button. A button or tappable card that is not wholly in view is not pressed by a key: the key
//   brings it into view.
// - The focus reached from the keyboard, or moved by the program, brings its control into view in
//   every scrolling area around it. A scrolling area of widgets is not a Tab stop itself.
// - A push or tool button keeps the focus border that a style sheet of its own, or of a widget around
//   it, would hide.
// - A text field of a right-to-left page whose text starts at the reading start (the default) starts
//   at the right edge whatever its text: Qt lays an empty field out left to right, which puts its
//   caret at the left. A text box of several lines starts its paragraphs at the right edge too.
// - A popup list (a drop-down's, a completer's) marks the row the keys are on with the kit's ring, over
//   its own look: its tint alone is too faint to find.
// - A popup list (a combo box's, a completer's) opens with its rows whole (ux_popup_rows.h).
// - The text cursor stops blinking, shown steady, ten seconds after the last key or click, and blinks
//   again at the next one: a program left at rest does no work.
void installUxInputRules(QApplication &app);

// Whether the wheel over `widget` may change its value now (the rule above).
bool uxWheelChangesValue(const QWidget *widget);

} // namespace kit
