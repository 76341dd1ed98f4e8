#pragma once

// What the wholesale store's pages share: a page with its navy bar and back button, the place of its
// lines, bordered cards, a small icon tile, and the message bar.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QAbstractButton;

// The store's lines stand at the reading start whatever their text: a line of digits or Latin letters
// would otherwise sit at the far side.
inline constexpr Qt::Alignment kStoreLine = Qt::AlignLeading | Qt::AlignVCenter;
// Lays `page` out as a pushed page: a navy bar with the back button ("back") and `title`, then `body`.
void storePageFrame(QWidget *page, const QString &title, QWidget *body, QWidget *barAction = nullptr);
// A bordered card with curved corners around `child`.
QWidget *storeCard(QWidget *child, QWidget *parent, int padding = 12);
// A thin line in the divider colour.
QWidget *storeDivider(QWidget *parent);
// A material icon drawn `size` wide.
QLabel *storeIcon(const QString &name, const QColor &colour, int size, QWidget *parent);
// A small tinted square button with a material icon.
QAbstractButton *storeStepButton(const QString &icon, const QString &tip, QWidget *parent);
// Shows `text` in the window's message bar.
void storeSnack(const QWidget *context, const QString &text);
// The gold of amounts: deep gold on light, light gold on dark.
QColor storeGold();
