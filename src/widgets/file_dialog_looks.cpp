#include "widgets/file_dialog_looks.h"

#include "format.h"
#include "widgets/ux/ux_style.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextOption>
#include <QTreeView>

namespace {

// The column of the time a file was last changed, in QFileSystemModel's order (name, size, type, date).
constexpr int kDateColumn = 3;

class ProgramDates final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel())) {
                const QString when = formatDate(files->lastModified(mapToSource(index)));
                return when.isEmpty() ? when : kit::uxLtr(when);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

constexpr int kIconGap = 6;
constexpr int kEndRoom = 10;

QStyleOptionComboBox folderOption(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    option.iconSize = box->iconSize();
    return option;
}

// Where the box draws its path: the whole box but its frame and a little room at each end, after the
// folder's icon. The style sheet's padding and the place of an arrow Qt 6.4 does not draw there took
// 60 px of a 148 px box, enough to cut a path that fitted.
QRect pathRoom(const QComboBox *box, const QStyleOptionComboBox &option)
{
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    QRect room(kEndRoom, field.top(), box->width() - 2 * kEndRoom, field.height());
    if (!box->itemIcon(box->currentIndex()).isNull())
        room.setLeft(room.left() + option.iconSize.width() + kIconGap);
    return room;
}

// Draws the folder box's path as shownFolderPath gives it, left to right. Qt's own box cuts the path
// for a wider room than the style sheet's padding leaves it, and under right to left moves its
// leading "/" to the far end.
class FolderPath final : public QObject
{
public:
    explicit FolderPath(QComboBox *box) : QObject(box), m_box(box) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_box || event->type() != QEvent::Paint)
            return false;
        QStylePainter painter(m_box);
        const QStyleOptionComboBox option = folderOption(m_box);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect room = pathRoom(m_box, option);
        const QIcon icon = m_box->itemIcon(m_box->currentIndex());
        if (!icon.isNull()) {
            const QSize size = option.iconSize;
            icon.paint(&painter,
                QRect(room.left() - kIconGap - size.width(), room.center().y() - size.height() / 2, size.width(),
                    size.height()));
        }
        painter.setFont(m_box->font());
        painter.setPen(m_box->palette().color(QPalette::Text));
        QTextOption text(Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
        text.setTextDirection(Qt::LeftToRight);
        text.setWrapMode(QTextOption::NoWrap);
        painter.drawText(QRectF(room), shownFolderPath(m_box), text);
        return true;
    }

private:
    QComboBox *m_box;
};

// Qt's row of the folder box holds six tool buttons too, each as large as the look makes a tool button:
// the box kept 81 px of a dialog 520 px wide, too few for a path, with none of the row left to give it.
// The buttons keep the top row, at its reading start, and the box takes a row of its own under them,
// as wide as the fields below it.
void giveFolderItsRow(QFileDialog *dialog, QComboBox *folder)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    if (!grid)
        return;
    struct Place {
        QLayoutItem *item;
        int row, column, rowSpan, columnSpan;
    };
    QList<Place> places;
    QBoxLayout *buttons = nullptr;
    for (int i = 0; i < grid->count(); ++i) {
        Place place { grid->itemAt(i), 0, 0, 0, 0 };
        grid->getItemPosition(i, &place.row, &place.column, &place.rowSpan, &place.columnSpan);
        if (auto *row = qobject_cast<QBoxLayout *>(place.item->layout()); row && row->indexOf(folder) >= 0)
            buttons = row;
        places.append(place);
    }
    if (!buttons)
        return;
    const int rows = grid->rowCount();
    const int columns = grid->columnCount();
    QList<int> stretches;
    for (int row = 0; row < rows; ++row)
        stretches.append(grid->rowStretch(row));
    while (grid->count() > 0)
        grid->takeAt(0);
    buttons->removeWidget(folder);
    buttons->addStretch();
    for (const Place &place : places) {
        if (place.item->layout() == buttons) {
            grid->addLayout(buttons, 0, 0, 1, columns);
            grid->addWidget(folder, place.row + 1, place.column, place.rowSpan, place.columnSpan);
        } else if (QLayout *inner = place.item->layout()) {
            // Taken out, a layout left its parent: added again as a layout, it has it back.
            grid->addLayout(inner, place.row + 1, place.column, place.rowSpan, place.columnSpan);
        } else {
            grid->addItem(place.item, place.row + 1, place.column, place.rowSpan, place.columnSpan);
        }
    }
    for (int row = 0; row < rows; ++row)
        grid->setRowStretch(row + 1, stretches[row]);
    grid->setRowStretch(0, 0);
}

// Adapts the dialog when it is first shown: only then is it known whether Qt's own widgets show it.
class FirstShow final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        dialog->removeEventFilter(this);
        deleteLater();
        // A desktop's own dialog has none of Qt's widgets.
        auto *folder = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo"));
        if (!folder)
            return false;
        folder->setLayoutDirection(Qt::LeftToRight);
        folder->installEventFilter(new FolderPath(folder));
        giveFolderItsRow(dialog, folder);
        dialog->setProxyModel(new ProgramDates(dialog));
        // A whole date in its column, Qt's columns being measured for its own shorter format: the date
        // takes the width of its text and the name whatever room is left.
        if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            QHeaderView *header = details->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
            header->setSectionResizeMode(kDateColumn, QHeaderView::ResizeToContents);
        }
        return false;
    }
};

} // namespace

QString shownFolderPath(const QComboBox *folder)
{
    // The path's end names the folder the dialog is in: a path too long for the box loses its start.
    const int room = pathRoom(folder, folderOption(folder)).width();
    return QFontMetrics(folder->font()).elidedText(folder->currentText(), Qt::ElideLeft, room);
}

void adaptFileDialog(QFileDialog *dialog)
{
    dialog->installEventFilter(new FirstShow(dialog));
}
