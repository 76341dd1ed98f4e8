#pragma once

// Where the keyboard is in a list. A list that Tab reaches, or whose rows a search field's arrows move,
// marks the row the keyboard is on (its current row, while the list or that field has the focus) with
// the kit's focus ring, painted over the row last by the list's delegate: gold, and a navy line inside
// it, which stands out from every row fill of both looks. A tint alone (a hover or a
// selection colour) is never that mark.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

class QAbstractItemView;
class QModelIndex;
class QPainter;
class QRectF;
class QStyleOptionViewItem;
class QWidget;

namespace kit {

// The row of `index` is the one the keyboard is on in the view being painted.
bool uxIsKeyboardRow(const QStyleOptionViewItem &option, const QModelIndex &index);

// Marks that row inside `box` (the row's card, or the row inset a little when it has none); paints
// nothing for any other row.
void uxPaintKeyboardRow(
    QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index, const QRectF &box, qreal radius);

// The keys of `field` move `view`'s current row while the typing stays in the field (a search over a
// list): the view marks its current row while the field has the focus too.
void uxMarkRowsFrom(QAbstractItemView *view, QWidget *field);

// Marks the current row of `view` after its own delegate has painted the row: a list whose rows Qt or
// the style draws in their own way (a drop-down's list, a completer's, a calendar's grid) keeps that
// look and gains the mark. In a popup (`popup`) the current row is always where the keys are, as the
// popup's keys come through the field that opened it; elsewhere the focus rule above holds. Once.
void uxRingCurrentRow(QAbstractItemView *view, bool popup);

// The role under which the model of such a list gives each row's record id (text), so that the keyboard
// finds its record again in the same list made anew from a fresh load. A list whose model gives none is
// matched by the rows' shown text, the nearest of equal ones.
inline constexpr int kRecordIdRole = Qt::UserRole + 1000;

// Where the keyboard is in a list about to be made anew: which list of the page, the record (its id, or
// what its row shows) and the row it was on, and whether the list had the focus.
struct KeyboardPlace {
    QString list;
    int listIndex = 0;
    QString record;
    int row = -1;
    bool focused = false;
    // Inside a card, the object name of the control that had the focus; empty for the card itself.
    QString control;
};

// The place of the keyboard in the list inside `content` (an item view, or a kit::CardList) that has
// the focus, else in its first item view with a current row; none when there is none.
std::optional<KeyboardPlace> uxKeyboardPlace(const QWidget *content);

// Puts the keyboard of the same list in `content`, made from a fresh load, on the record of `place` if it
// is still listed, else on the nearest row, and scrolls it into view; with `focus`, the list (or the same
// control of the card) takes the focus.
void uxRestoreKeyboardPlace(QWidget *content, const KeyboardPlace &place, bool focus);

// The first and the last row of `view` on screen (a grid of tiles may leave an edge of its viewport
// empty: each edge is looked along); none while it shows no row.
std::optional<std::pair<int, int>> uxRowsOnScreen(const QAbstractItemView *view);

// Where a list stands as the person sees it: the record at its top and how far that row is scrolled
// past, the keyboard's record and the records selected.
struct ListPlace {
    QString topRecord;
    int topRow = -1;
    // The top row's edge above the list's top, in pixels (0 or less).
    int topEdge = 0;
    QString currentRecord;
    int currentRow = -1;
    QStringList selected;
};

// Where `list` (an item view or a kit::CardList) stands.
ListPlace uxListPlace(const QWidget *list);
// Shows `list`, made or filled anew from a fresh load, as `place` says: its top row on the same record
// (when it is still listed) at the same height, the keyboard's row and the selection on the same
// records; none of it scrolls the list elsewhere.
void uxRestoreListPlace(QWidget *list, const ListPlace &place);

// Where a content made from a load stands as the person sees it: each of its lists, how far each other
// scrolling area of it is scrolled, and the keyboard's place.
struct ContentPlace {
    QList<std::pair<QString, ListPlace>> lists;
    QList<QPoint> scrolled;
    std::optional<KeyboardPlace> keyboard;
};
ContentPlace uxContentPlace(const QWidget *content);
// Shows `content`, made anew from a fresh load in place of the one `place` was taken from and laid out
// in the same room, as that one stood; with `focus`, the keyboard's list takes the focus back.
void uxRestoreContentPlace(QWidget *content, const ContentPlace &place, bool focus);

// The delegate of a list whose rows the style draws: the style's row with a little room around it,
// then the mark in that room.
class UxRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace kit
