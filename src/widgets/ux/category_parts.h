#pragma once

// What the shop's categories page and the platform's catalog page build their category cards and
// dialogs from.

#include <QString>
#include <Qt>

#include <functional>

class QComboBox;
class QLabel;
class QToolButton;
class QWidget;

namespace kit {

class UxCard;

class ToggleSwitch;

// The red delete button of a list card ("حذف").
QToolButton *deleteButton(const char *name, QWidget *parent);
// The chevron at the reading end of a list card.
QLabel *chevron(QWidget *parent);

// A category's card ("categoryCard"): `leading` (its picture or icon), its name ("categoryName") over
// `under` when there is one, the delete button ("deleteCategory") and the chevron; a tap on the card
// runs `onOpen`.
UxCard *categoryCard(QWidget *leading, const QString &name, QWidget *under, Qt::Alignment underAlignment,
    std::function<void()> onDelete, std::function<void()> onOpen, QWidget *parent);

// The drop-down of a category's parent ("parent"), "(بلا أم)" first.
QComboBox *parentChoice(QWidget *parent);
// The "فعّالة" line of a category dialog, its switch ("isActive") at the reading end.
ToggleSwitch *activeLine(bool on, QWidget *&line, QWidget *parent);

} // namespace kit
