#pragma once

#include "data/api_client.h"
#include "services/page_cursor.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class QAbstractItemView;
class QAbstractScrollArea;
class QWidget;

namespace parts {

// A list the server gives a page at a time, read as the user comes near its end. The first page comes
// with the list's own load; the next one is asked for when a list it follows is scrolled within a
// screenful of its end, one read at a time. Where the list stands (the next offset, the server's count,
// whether a page follows, the rows shown) is its PageCursor's: no page follows the server's count, a
// page shorter than asked, one that brings nothing new, or a whole list a server sent at once (it does
// not page); a page that failed is asked for again.
class PageFeed : public QObject
{
    Q_OBJECT

public:
    // Reads `limit` items from `offset`.
    using Read = std::function<QCoro::Task<ListPage>(int limit, qint64 offset)>;

    static constexpr int kPageSize = 50;

    // `first` is the page the list was built from, read with `first(read, pageSize)`. The feed belongs
    // to `holder`, a widget of the page the list is on, and its reads stop with that page.
    PageFeed(Read read, const ListPage &first, QWidget *holder, int pageSize = kPageSize);

    // The first page, for the list's load.
    static QCoro::Task<ListPage> first(const Read &read, int pageSize = kPageSize) { return read(pageSize, 0); }

    bool hasMore() const { return m_cursor.hasMore(); }
    bool reading() const { return m_cursor.reading(); }
    // How many items match in all, when the server says so.
    std::optional<qint64> total() const { return m_cursor.total(); }

    // Asks for the next page now, unless there is none or one is on its way.
    void readMore();
    // Asks for the next page whenever `list` shows the last screenful of its rows.
    void follow(QAbstractScrollArea *list);
    // Starts again from `first`, the first page of `read` (another search): a page of the earlier read
    // still on its way is dropped when it comes.
    void restart(Read read, const ListPage &first);

    // Gives way, in the list's model, to the `count` rows from `from`: `rows` take their place.
    using Replace = std::function<void(int from, int count, const QList<QJsonObject> &rows)>;
    // Makes the feed show `list`'s rows again in place when the view it is in is told that they may have
    // changed (RowsShownAgain): it reads again, in one request, the pages that hold the rows on screen
    // (never the pages above them), has `replace` put them in place of what they were, and keeps the
    // list where it stood (its top row, the keyboard's row, the selection). The other pages stay as read.
    void showAgainIn(QAbstractItemView *list, Replace replace);
    // Reads the pages on screen again now (see showAgainIn).
    void readShownAgain();

signals:
    // The new items of the page that came, in order.
    void arrived(const QList<QJsonObject> &items);
    // The pages on screen were read again and put in place.
    void shownAgain();

private:
    static PageTask<> readPage(QWidget *holder, PageFeed *feed, qint64 offset, quint64 generation);
    static PageTask<> readAgain(QWidget *holder, PageFeed *feed, int from, int count, int asked, quint64 generation);
    // Takes in the next page read for `generation`, or says why it failed.
    void land(quint64 generation, std::optional<ListPage> page, std::exception_ptr error);
    // Puts the pages read again in place of the `count` rows from `from`.
    void landAgain(int from, int count, int asked, const ListPage &page);
    void checkNearEnd(const QAbstractScrollArea *list);
    void note(const QList<QJsonObject> &items, qsizetype at, qsizetype replacing);

    QWidget *m_holder;
    Read m_read;
    PageCursor m_cursor;
    // Counts the restarts: a page read before the last one is not this list's.
    quint64 m_generation = 0;
    // The id of each row shown, in order.
    QStringList m_rowIds;
    QPointer<QAbstractItemView> m_shownList;
    Replace m_replace;
    // Counts the reads again: only the latest is put in place.
    quint64 m_againGeneration = 0;
};

} // namespace parts
