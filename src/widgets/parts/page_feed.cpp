#include "widgets/parts/page_feed.h"

#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace parts {

PageFeed::PageFeed(Read read, const ListPage &first, QWidget *holder, int pageSize)
    : QObject(holder), m_holder(holder), m_read(std::move(read)), m_cursor(pageSize)
{
    m_cursor.take(first);
}

void PageFeed::restart(Read read, const ListPage &first)
{
    ++m_generation;
    m_read = std::move(read);
    m_cursor = PageCursor(m_cursor.pageSize());
    m_cursor.take(first);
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
    if (!items.isEmpty())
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
