#include "widgets/parts/page_feed.h"

#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace parts {

PageFeed::PageFeed(Read read, const ListPage &first, QObject *parent) : QObject(parent), m_read(std::move(read))
{
    fresh(first.items);
    take(first, 0);
}

QList<QJsonObject> PageFeed::fresh(const QList<QJsonObject> &items)
{
    QList<QJsonObject> out;
    out.reserve(items.size());
    for (const QJsonObject &item : items) {
        const QString id = item.value(QStringLiteral("id")).toString();
        // A row added or removed before the next page shifts it by as much: the rows already shown come
        // again at its start, and are left out.
        if (!id.isEmpty() && m_seen.contains(id))
            continue;
        if (!id.isEmpty())
            m_seen.insert(id);
        out.append(item);
    }
    return out;
}

void PageFeed::take(const ListPage &page, qint64 offset)
{
    m_next = offset + page.items.size();
    if (page.total)
        m_total = page.total;
    m_more = !page.whole && page.items.size() >= kPageSize && (!m_total || m_next < *m_total);
}

namespace {

using Landed = std::function<void(std::optional<ListPage> page, std::exception_ptr error)>;

// Reads one page and hands it, or why it failed, to `landed` while `owner` stands.
QCoro::Task<> readPage(QPointer<QObject> owner, PageFeed::Read read, qint64 offset, Landed landed)
{
    std::optional<ListPage> page;
    std::exception_ptr error;
    try {
        auto reading = read(PageFeed::kPageSize, offset);
        page = co_await std::move(reading);
    } catch (...) {
        error = std::current_exception();
    }
    if (owner)
        landed(std::move(page), error);
}

} // namespace

void PageFeed::readMore()
{
    if (!m_more || m_reading)
        return;
    m_reading = true;
    const qint64 offset = m_next;
    spawn(readPage(this, m_read, offset,
              [this, offset](
                  std::optional<ListPage> page, std::exception_ptr error) { land(offset, std::move(page), error); }),
        QStringLiteral("list: next page"));
}

void PageFeed::land(qint64 offset, std::optional<ListPage> page, std::exception_ptr error)
{
    m_reading = false;
    if (error) {
        // The rows shown stay; scrolling again asks again.
        if (RootNavigator *navigator = m_list ? RootNavigator::of(m_list) : nullptr)
            navigator->showSnackBar(failureText(error));
        return;
    }
    const QList<QJsonObject> items = fresh(page->items);
    take(*page, offset);
    // A page of rows all shown before: the server gave the same page again, and would go on doing so.
    // The list measures the new rows when it next lays out, and then looks again whether it is near its
    // end: looking now would see the old end.
    if (items.isEmpty())
        m_more = false;
    else
        emit arrived(items);
}

void PageFeed::follow(QAbstractScrollArea *list)
{
    m_list = list;
    QScrollBar *bar = list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { checkNearEnd(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { checkNearEnd(); });
}

void PageFeed::checkNearEnd()
{
    if (!m_list || !m_more || m_reading)
        return;
    const QScrollBar *bar = m_list->verticalScrollBar();
    // Before its first layout a list has no range at all; its rows are not known to fit yet.
    if (bar->maximum() <= 0)
        return;
    // A page step is a screenful in the bar's own units: pixels, or rows for a list scrolled a row at a
    // time.
    if (bar->maximum() - bar->value() <= bar->pageStep())
        readMore();
}

} // namespace parts
