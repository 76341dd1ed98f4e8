#pragma once

// A list over many records that builds only the rows it paints: which records are listed (all of them,
// or the matches of a NameSearch) is a list of positions, and a row's texts are asked of the page only
// when the row is painted. Setting a new list costs the same for ten rows as for a hundred thousand.
// The product and customer pickers list through this.

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QWidget;

// What one row shows: a title, an optional second line (with its colour) and an optional trailing text
// at the far end (a price).
struct SearchListRow {
    QString title;
    QString subtitle;
    QColor subtitleColour;
    QString trailing;
    QColor trailingColour;
    // Shown left to right inside the row (a phone number).
    bool subtitleLeftToRight = false;
    // The record's id, given for Qt::UserRole (tests find rows by it).
    QString key;
};

class SearchListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using RowOf = std::function<SearchListRow(qsizetype record)>;

    explicit SearchListModel(RowOf rowOf, QObject *parent = nullptr);

    // How many records there are; all of them are listed while no matches are set.
    void setRecordCount(qsizetype count);
    // The records listed, in order; none: all of them.
    void setMatches(std::optional<QList<qsizetype>> matches);
    // The rows' texts changed (what they show was read again).
    void refreshRows();

    qsizetype recordAt(int row) const;
    SearchListRow rowAt(int row) const;
    // The records listed now, in order (for tests).
    QList<qsizetype> listedRecords() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    RowOf m_rowOf;
    qsizetype m_count = 0;
    std::optional<QList<qsizetype>> m_matches;
};

// A list view for the model: rows of one height painted by the model's rows, nothing built per row.
QListView *makeSearchListView(SearchListModel *model, QWidget *parent);

// Keyboard choosing for a search field over a list: the arrows move the list's current row while the
// typing stays in the field, and Enter (in the field or the list) chooses the current row, or the only
// row when one is listed, by sending the list's clicked() as a tap would. Without a field, Enter in the
// list alone.
void bindSearchKeys(QLineEdit *search, QListView *list);
