#pragma once

#include "data/api_client.h"
#include "services/page_cursor.h"
#include "utils/async.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QAbstractItemView;
class QAbstractScrollArea;
class QWidget;

namespace parts {

// The widget side of a list the server gives a page at a time, whatever its pages hold: it asks its
// PageCursor what the rows on screen need (the next page near the end of the rows read, the page
// before them once rows read before the list was last shown again come on screen), reads it, and has
// the list's model lay its rows out as the cursor says, keeping the list where it stood (its top row,
// the keyboard's row, the selection). Told that its rows may have changed (RowsShownAgain), it reads
// again the pages that hold the rows on screen, in one read, never the pages above them; a read again
// that fails leaves the rows as they were and says so (RowsShownAgain::failed). One read at a time:
// reading again takes the place of a read on its way.
class PagedList : public QObject
{
    Q_OBJECT

public:
    const PageCursor &cursor() const { return m_cursor; }
    bool hasMore() const { return m_cursor.hasMore(); }
    bool reading() const { return m_cursor.reading(); }
    // How many rows match in all, when the server says so.
    std::optional<qint64> total() const { return m_cursor.total(); }

    // Reads what `list`'s rows on screen need as it scrolls, and shows them again in place when the
    // view the list is in is told that they may have changed. `scroller` is what scrolls the rows: the
    // list itself, unless it lies whole in a page that scrolls. The next page is read once the screen is
    // within `ahead` rows of the last row read (a screenful when 0).
    void showIn(QAbstractItemView *list, QAbstractScrollArea *scroller = nullptr, int ahead = 0);
    // Reads what the rows on screen need now.
    void look();
    // Reads the pages on screen again now.
    void showAgain();

signals:
    // The pages on screen were read again and put in place.
    void shownAgain();
    // The pages on screen could not be read again: the rows stay as they were.
    void failedAgain();

protected:
    PagedList(PageCursor cursor, QWidget *holder);

    // Reads `read`, then calls landed() or failedRead() with it.
    virtual void start(const PageCursor::Read &read) = 0;
    // The answer of `read` came: `show` puts its rows in the list's model as a landing says.
    void landed(const PageCursor::Read &read, const PageCursor::Answer &answer,
        const std::function<void(const PageCursor::Landing &)> &show);
    void failedRead(const PageCursor::Read &read, std::exception_ptr error);
    // Starts again from `cursor` (another search): an answer still on its way is dropped when it comes.
    void reset(PageCursor cursor);

    QWidget *m_holder;
    PageCursor m_cursor;

private:
    void lookSoon();
    std::optional<std::pair<qsizetype, qsizetype>> rowsOnScreen() const;

    QPointer<QAbstractItemView> m_list;
    QPointer<QAbstractScrollArea> m_scroller;
    int m_ahead = 0;
    bool m_lookQueued = false;
    bool m_laying = false;
    // Shown again, the list reads nothing more until other rows come on screen.
    std::optional<std::pair<qsizetype, qsizetype>> m_quietOn;
};

// A paged list whose pages are `Page`s: `fetch` reads one, `answer` says what rows it holds, and `show`
// puts them in the list's model as a landing lays them out (the kind of the read tells a read again,
// which may bring more than rows).
template<typename Page> class PagedRows : public PagedList
{
public:
    using Fetch = std::function<QCoro::Task<Page>(PageCursor::Read read)>;
    using Answer = std::function<PageCursor::Answer(const Page &page)>;
    using Show = std::function<void(const PageCursor::Landing &landing, const Page &page, PageCursor::Read::Kind kind)>;

    // `cursor` has taken in the list's first page. The list belongs to `holder`, a widget of the page it
    // is on, and its reads stop with that widget.
    PagedRows(Fetch fetch, Answer answer, Show show, PageCursor cursor, QWidget *holder)
        : PagedList(std::move(cursor), holder)
        , m_fetch(std::move(fetch))
        , m_answer(std::move(answer))
        , m_show(std::move(show))
    { }

protected:
    void start(const PageCursor::Read &read) override
    {
        spawn(run(m_holder, this, read), QStringLiteral("list: page"));
    }
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

private:
    static PageTask<> run(QWidget *holder, PagedRows *list, PageCursor::Read read)
    {
        Q_UNUSED(holder)
        std::optional<Page> page;
        std::exception_ptr error;
        try {
            auto reading = list->m_fetch(read);
            page = co_await std::move(reading);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            list->failedRead(read, error);
            co_return;
        }
        list->landed(read, list->m_answer(*page), [list, &page, kind = read.kind](const PageCursor::Landing &landing) {
            list->m_show(landing, *page, kind);
        });
    }

    Fetch m_fetch;
    Answer m_answer;
    Show m_show;
};

// A list of the server's records read a page at a time. The first page comes with the list's own load;
// the next one is asked for when a list it follows is scrolled within a screenful of its end, one read
// at a time. No page follows the server's count, a page shorter than asked, one that brings nothing new,
// or a whole list a server sent at once (it does not page); a page that failed is asked for again.
class PageFeed : public PagedRows<ListPage>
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

    // Asks for the next page now, unless there is none or one is on its way.
    void readMore();
    // Asks for the next page whenever `list` shows the last screenful of its rows.
    void follow(QAbstractScrollArea *list);
    // Starts again from `first`, the first page of `read` (another search): a page of the earlier read
    // still on its way is dropped when it comes.
    void restart(Read read, const ListPage &first);

    // Lays the list's model out as `landing` says, the rows read being `read`'s.
    using Lay = std::function<void(const PageCursor::Landing &landing, const QList<QJsonObject> &read)>;
    // Makes the feed follow `list` (see PagedList::showIn): rows read after the others come through
    // arrived(); any other landing (rows read before them, rows that gave way, the pages on screen read
    // again) through `lay`.
    void showAgainIn(QAbstractItemView *list, Lay lay, QAbstractScrollArea *scroller = nullptr);

signals:
    // The new items of the page that came, after the others, in order.
    void arrived(const QList<QJsonObject> &items);

private:
    static Fetch fetchOf(Read read);
    void show(const PageCursor::Landing &landing, const ListPage &page);
    void checkNearEnd(const QAbstractScrollArea *list);

    Lay m_lay;
};

} // namespace parts
