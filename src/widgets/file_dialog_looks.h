#pragma once

#include <QString>

class QComboBox;
class QFileDialog;

// Qt's own file dialog (shown where the desktop has no dialog of its own, and under tests) as the
// program writes: its dates in the program's format with Western digits, read in order, where Qt
// would write them in the machine's locale (English months under C, their parts reordered by the
// right-to-left column), and its folder path left to right. A desktop's own dialog is left as it is.
// Called once on each dialog before it is shown.
void adaptFileDialog(QFileDialog *dialog);

// The path in the folder box of such a dialog (its "lookInCombo"), as the box draws it: whole while it
// fits, else its end after "…".
QString shownFolderPath(const QComboBox *folder);
