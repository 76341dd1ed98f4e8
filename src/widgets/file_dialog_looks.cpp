#include "widgets/file_dialog_looks.h"

#include "format.h"
#include "widgets/ux/ux_style.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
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

// Draws the folder box's path whole where it fits, cut in the middle where it does not, and left to
// right. Qt's own box cuts the path for a wider room than the style sheet's padding leaves it, and
// under right to left moves its leading "/" to the far end.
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
        QStyleOptionComboBox option;
        option.initFrom(m_box);
        option.editable = false;
        option.frame = true;
        option.subControls = QStyle::SC_All;
        option.iconSize = m_box->iconSize();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        QRect room = m_box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, m_box);
        const QIcon icon = m_box->itemIcon(m_box->currentIndex());
        if (!icon.isNull()) {
            const QSize size = option.iconSize;
            icon.paint(
                &painter, QRect(room.left(), room.center().y() - size.height() / 2, size.width(), size.height()));
            room.setLeft(room.left() + size.width() + kIconGap);
        }
        painter.setPen(m_box->palette().color(QPalette::Text));
        QTextOption text(Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
        text.setTextDirection(Qt::LeftToRight);
        text.setWrapMode(QTextOption::NoWrap);
        painter.drawText(
            QRectF(room), m_box->fontMetrics().elidedText(m_box->currentText(), Qt::ElideMiddle, room.width()), text);
        return true;
    }

private:
    static constexpr int kIconGap = 6;
    QComboBox *m_box;
};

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

void adaptFileDialog(QFileDialog *dialog)
{
    dialog->installEventFilter(new FirstShow(dialog));
}
