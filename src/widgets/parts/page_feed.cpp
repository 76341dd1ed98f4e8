#include "widgets/parts/page_feed.h"

#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_list_rows.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QSet>

#include <QScrollBar>
#include <algorithm>

namespace parts {

namespace {

QString idOf(const QJsonObject &item)
{
    return json_text::textOf(item.value(QStringLiteral("id")));
}

// Shows the feed's list again when its view is told its rows may have changed.
class FeedRowsAgain final : public RowsShownAgain
{
public:
    FeedRowsAgain(PageFeed *feed, QObject *parent) : RowsShownAgain(parent), m_feed(feed)
    {
        connect(feed, &PageFeed::shownAgain, this, &RowsShownAgain::shown);
    }
    void showAgain() override
    {
        if (m_feed)
            m_feed->readShownAgain();
    }

private:
    QPointer<PageFeed> m_feed;
};

} // namespace

PageFeed::PageFeed(Read read, const ListPage &first, QWidget *holder, int pageSize)
    : QObject(holder), m_holder(holder), m_read(std::move(read)), m_cursor(pageSize)
{
    m_cursor.take(first);
    note(first.items, 0, 0);
}

void PageFeed::restart(Read read, const ListPage &first)
{
    ++m_generation;
    ++m_againGeneration;
    m_read = std::move(read);
    m_cursor = PageCursor(m_cursor.pageSize());
    m_cursor.take(first);
    m_rowIds.clear();
    note(first.items, 0, 0);
}

void PageFeed::note(const QList<QJsonObject> &items, qsizetype at, qsizetype replacing)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const QJsonObject &item : items)
        ids.append(idOf(item));
    m_rowIds.remove(at, std::min(replacing, m_rowIds.size() - at));
    for (qsizetype i = 0; i < ids.size(); ++i)
        m_rowIds.insert(at + i, ids[i]);
}

void PageFeed::showAgainIn(QAbstractItemView *list, Replace replace)
{
    m_shownList = list;
    m_replace = std::move(replace);
    new FeedRowsAgain(this, list);
}

void PageFeed::readShownAgain()
{
    if (!m_shownList || !m_replace)
        return;
    const int rows = int(m_rowIds.size());
    const int size = m_cursor.pageSize();
    const std::optional<std::pair<int, int>> onScreen = kit::uxRowsOnScreen(m_shownList);
    if (rows == 0 || !onScreen)
        return;
    // The pages that hold the rows on screen, whole: the server's pages begin at multiples of its size.
    const int from = (std::clamp(onScreen->first, 0, rows - 1) / size) * size;
    const int last = std::clamp(onScreen->second, from, rows - 1);
    const int asked = (last / size + 1) * size - from;
    const int count = std::min(asked, rows - from);
    spawn(
        readAgain(m_holder, this, from, count, asked, ++m_againGeneration), QStringLiteral("list: pages shown again"));
}

PageTask<> PageFeed::readAgain(QWidget *holder, PageFeed *feed, int from, int count, int asked, quint64 generation)
{
    Q_UNUSED(holder)
    std::optional<ListPage> page;
    try {
        auto reading = feed->m_read(asked, from);
        page = co_await std::move(reading);
    } catch (...) {
        // The rows shown stay as they were.
        co_return;
    }
    if (generation == feed->m_againGeneration)
        feed->landAgain(from, count, asked, *page);
}

void PageFeed::landAgain(int from, int count, int asked, const ListPage &page)
{
    if (!m_shownList || from + count > m_rowIds.size())
        return;
    // A row that moved into these pages from one shown elsewhere stays where it shows.
    QSet<QString> elsewhere;
    for (qsizetype row = 0; row < m_rowIds.size(); ++row) {
        if ((row < from || row >= from + count) && !m_rowIds[row].isEmpty())
            elsewhere.insert(m_rowIds[row]);
    }
    QList<QJsonObject> rows;
    QStringList ids;
    for (const QJsonObject &item : page.items) {
        const QString id = idOf(item);
        if (!id.isEmpty() && elsewhere.contains(id))
            continue;
        rows.append(item);
        ids.append(id);
    }
    const bool tail = from + count == m_rowIds.size() && !m_cursor.reading();
    m_cursor.retake(from, asked, ids, page.total, page.whole, tail);
    const kit::ListPlace place = kit::uxListPlace(m_shownList);
    m_replace(from, count, rows);
    note(rows, from, count);
    kit::uxRestoreListPlace(m_shownList, place);
    emit shownAgain();
}

void PageFeed::readMore()
{
    const std::optional<qint64> offset = m_cursor.begin();
    if (!offset)
        return;
    spawn(readPage(m_holder, this, *offset, m_generation), QStringLiteral("list: next page"));
}

PageTask<> PageFeed::readPage(QWidget *holder, PageFeed *feed, qint64 offset, quint64 generation)
{
    Q_UNUSED(holder)
    std::optional<ListPage> page;
    std::exception_ptr error;
    try {
        auto reading = feed->m_read(feed->m_cursor.pageSize(), offset);
        page = co_await std::move(reading);
    } catch (...) {
        error = std::current_exception();
    }
    feed->land(generation, std::move(page), error);
}

void PageFeed::land(quint64 generation, std::optional<ListPage> page, std::exception_ptr error)
{
    if (generation != m_generation)
        return;
    if (error) {
        // The rows shown stay; scrolling again asks again.
        m_cursor.failed();
        if (RootNavigator *navigator = RootNavigator::of(m_holder))
            navigator->showSnackBar(failureText(error));
        return;
    }
    // A page of rows all shown before ends the list. The list measures the new rows when it next lays
    // out, and then looks again whether it is near its end: looking now would see the old end.
    const QList<QJsonObject> items = m_cursor.take(*page);
    if (items.isEmpty())
        return;
    note(items, m_rowIds.size(), 0);
    emit arrived(items);
}

void PageFeed::follow(QAbstractScrollArea *list)
{
    QScrollBar *bar = list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, list] { checkNearEnd(list); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, list] { checkNearEnd(list); });
}

void PageFeed::checkNearEnd(const QAbstractScrollArea *list)
{
    if (!m_cursor.hasMore() || m_cursor.reading())
        return;
    const QScrollBar *bar = list->verticalScrollBar();
    // Before its first layout a list has no range at all; its rows are not known to fit yet.
    if (bar->maximum() <= 0)
        return;
    // A page step is a screenful in the bar's own units: pixels, or rows for a list scrolled a row at a
    // time.
    if (bar->maximum() - bar->value() <= bar->pageStep())
        readMore();
}

} // namespace parts
