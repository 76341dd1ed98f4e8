/*
 * Lists records as rows that a search can narrow, without holding the records: the model keeps a
 * count and an optional list of matching record numbers, and asks its `RowOf` function for a row
 * whenever one is painted or read. A delegate paints the rows straight from the model, and an
 * event filter lets the search field move among them and choose one while it keeps the focus. The
 * record count goes in first and the matches after it, because a new count drops the matches.
 */
#include "widgets/search_list.h"

#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace kit;

namespace {

constexpr int kRowHeight = 56;

// Paints a row: the title and its second line from the reading side, the trailing text at the far end,
// and a 1-pixel divider under it.
class SearchListDelegate final : public QStyledItemDelegate
{
public:
    SearchListDelegate(const SearchListModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) { }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return { 200, kRowHeight }; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Read from the model directly, as `data` gives out just the title and the key, not the
        // second line, trailing text or colours.
        const SearchListRow row = m_model->rowAt(index.row());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Mixed texts (an amount and its currency, a name and a time) are laid out in the view's direction.
        painter->setLayoutDirection(option.direction);
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
            painter->fillRect(option.rect, uxOpacity(UxColors::gold, 0.10));
        const bool rtl = option.direction == Qt::RightToLeft;
        const QRect box = option.rect.adjusted(12, 0, -12, 0);
        int trailingWidth = 0;
        if (!row.trailing.isEmpty()) {
            const QFont font = uxFont(13, QFont::ExtraBold);
            trailingWidth = uxTextWidth(font, row.trailing) + 8;
            painter->setFont(font);
            painter->setPen(row.trailingColour.isValid() ? row.trailingColour : uxOnSurface());
            const QRect trailingBox = rtl
                ? QRect(box.left(), box.top(), trailingWidth, box.height())
                : QRect(box.right() - trailingWidth + 1, box.top(), trailingWidth, box.height());
            painter->drawText(trailingBox, Qt::AlignCenter, row.trailing);
        }
        // In a row 400 wide, `box` is 376; a trailing text of 52 takes 60, leaving 376 - 60 - 8 =
        // 308 for the title, with 8 pixels between the two. The boxes are mirrored by hand because
        // the painter's direction turns the text alignment, not the rectangles.
        const int room = box.width() - trailingWidth - 8;
        const QRect textBox = rtl ? QRect(box.right() - room + 1, box.top(), room, box.height())
                                  : QRect(box.left(), box.top(), room, box.height());
        const auto leading = Qt::AlignLeading | Qt::TextSingleLine;
        painter->setFont(uxFont(14, QFont::Bold));
        painter->setPen(uxOnSurface());
        // With a second line the 56 pixels split as 7 + 22 + 20 + 7; without one the title is
        // centred in the full height.
        const int titleTop = row.subtitle.isEmpty() ? textBox.top() : textBox.top() + 7;
        const int titleHeight = row.subtitle.isEmpty() ? textBox.height() : 22;
        painter->drawText(QRect(textBox.left(), titleTop, room, titleHeight), int(leading | Qt::AlignVCenter),
            painter->fontMetrics().elidedText(row.title, Qt::ElideRight, room));
        if (!row.subtitle.isEmpty()) {
            painter->setFont(uxFont(12));
            painter->setPen(row.subtitleColour.isValid() ? row.subtitleColour : uxMutedText());
            const QString subtitle = painter->fontMetrics().elidedText(row.subtitle, Qt::ElideRight, room);
            painter->drawText(QRect(textBox.left(), titleTop + 22, room, 20), int(leading | Qt::AlignVCenter),
                row.subtitleLeftToRight ? uxLtr(subtitle) : subtitle);
        }
        painter->setPen(QPen(uxLine(), 1));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        uxPaintKeyboardRow(*painter, option, index, QRectF(option.rect).adjusted(2, 2, -2, -2), 10);
        painter->restore();
    }

private:
    const SearchListModel *m_model;
};

} // namespace

SearchListModel::SearchListModel(RowOf rowOf, QObject *parent) : QAbstractListModel(parent), m_rowOf(std::move(rowOf))
{ }

void SearchListModel::setRecordCount(qsizetype count)
{
    beginResetModel();
    m_count = count;
    // Match numbers refer to the former records, so they go too; every record is listed until
    // `setMatches` is called again.
    m_matches.reset();
    endResetModel();
}

void SearchListModel::setMatches(std::optional<QList<qsizetype>> matches)
{
    // The same records listed again (a search's index came in for the text already shown): the rows
    // stay, and so does the keyboard's place among them.
    if (matches == m_matches)
        return;
    beginResetModel();
    m_matches = std::move(matches);
    endResetModel();
}

// Has the view read its rows again without a reset, which would lose the current row. An empty
// model has no first or last index to announce.
void SearchListModel::refreshRows()
{
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

// With matches {4, 9, 2}, row 1 is record 9 and row 3 gives -1; with no matches set, row 1 is
// record 1.
qsizetype SearchListModel::recordAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_matches ? (*m_matches)[row] : qsizetype(row);
}

SearchListRow SearchListModel::rowAt(int row) const
{
    const qsizetype record = recordAt(row);
    return record < 0 ? SearchListRow {} : m_rowOf(record);
}

QList<qsizetype> SearchListModel::listedRecords() const
{
    QList<qsizetype> records;
    for (int row = 0; row < rowCount(); ++row)
        records.append(recordAt(row));
    return records;
}

int SearchListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // An empty match list means no rows, while an unset one means all records.
    return int(m_matches ? m_matches->size() : m_count);
}

QVariant SearchListModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return rowAt(index.row()).title;
    if (role == Qt::UserRole)
        return rowAt(index.row()).key;
    return {};
}

QListView *makeSearchListView(SearchListModel *model, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setModel(model);
    // The view owns neither: the delegate goes with its parent `list`, and the model must live as
    // long as the rows are painted.
    list->setItemDelegate(new SearchListDelegate(model, list));
    // One height for every row: the view lays out a hundred thousand rows without asking each.
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

namespace {

class SearchKeys final : public QObject
{
public:
    SearchKeys(QLineEdit *search, QListView *list) : QObject(list), m_search(search), m_list(list) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int rows = m_list->model() ? m_list->model()->rowCount() : 0;
        // Arrows are handled here just for the search field; on the list itself they pass on to
        // the view.
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && m_search && watched == m_search) {
            if (rows == 0)
                return true;
            const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
            // No current row counts as -1, so either key starts at row 0. The ends don't wrap:
            // from row 2 of three rows, Down gives min(3, 2) = 2.
            const int next = key == Qt::Key_Down ? std::min(current + 1, rows - 1) : std::max(current - 1, 0);
            const QModelIndex index = m_list->model()->index(next, 0);
            m_list->setCurrentIndex(index);
            m_list->scrollTo(index);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QModelIndex index = m_list->currentIndex();
            // A lone row can be chosen without moving to it first; with several rows and none
            // current, Enter chooses nothing.
            if (!index.isValid() && rows == 1)
                index = m_list->model()->index(0, 0);
            // Runs whatever is connected to a mouse click, so both ways of choosing share one
            // handler.
            if (index.isValid() && m_list->isVisible())
                emit m_list->clicked(index);
            // Swallowed even when nothing was chosen, so neither the field nor the view acts on
            // Enter as well.
            return true;
        }
        return false;
    }

private:
    QLineEdit *m_search;
    QListView *m_list;
};

} // namespace

// `search` may be null for a list without a field; Enter then still works from the list. The
// filter is a child of `list` and goes with it.
void bindSearchKeys(QLineEdit *search, QListView *list)
{
    auto *keys = new SearchKeys(search, list);
    if (search) {
        search->installEventFilter(keys);
        uxMarkRowsFrom(list, search);
    }
    list->installEventFilter(keys);
}
