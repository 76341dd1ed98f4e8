#include "services/page_cursor.h"

#include "utils/json_text.h"

std::optional<qint64> PageCursor::begin()
{
    if (!m_more || m_reading)
        return std::nullopt;
    m_reading = true;
    return m_offset;
}

QList<qsizetype> PageCursor::take(
    qsizetype rows, const std::function<QString(qsizetype row)> &idAt, std::optional<qint64> total, bool last)
{
    m_reading = false;
    m_offset += rows;
    if (total)
        m_total = total;
    const bool ends = last || rows < m_pageSize || (m_total && m_offset >= *m_total);
    QList<qsizetype> fresh;
    fresh.reserve(rows);
    // The first page of a list that ends with it has nothing to be told apart from: its ids are not
    // read (a server that ignores the limit may send a whole catalog).
    if (ends && m_seen.isEmpty()) {
        for (qsizetype row = 0; row < rows; ++row)
            fresh.append(row);
        m_more = false;
        return fresh;
    }
    for (qsizetype row = 0; row < rows; ++row) {
        const QString id = idAt(row);
        // A row added before the read position between two pages pushes the rows already taken in
        // into the next page, where they come again and are left out. A row removed there pulls the
        // next page's first row into the page already read: that row is not shown.
        if (!id.isEmpty()) {
            if (m_seen.contains(id))
                continue;
            if (!ends)
                m_seen.insert(id);
        }
        fresh.append(row);
    }
    m_more = !ends && !fresh.isEmpty();
    return fresh;
}

void PageCursor::retake(
    qint64 offset, int asked, const QStringList &ids, std::optional<qint64> total, bool whole, bool tail)
{
    if (total)
        m_total = total;
    for (const QString &id : ids) {
        if (!id.isEmpty())
            m_seen.insert(id);
    }
    if (!tail)
        return;
    m_offset = offset + ids.size();
    m_more = !whole && ids.size() >= asked && !(m_total && m_offset >= *m_total);
}

QList<QJsonObject> PageCursor::take(const ListPage &page)
{
    const QList<qsizetype> fresh = take(
        page.items.size(),
        [&page](qsizetype row) { return json_text::textOf(page.items.at(row).value(QStringLiteral("id"))); },
        page.total, page.whole);
    if (fresh.size() == page.items.size())
        return page.items;
    QList<QJsonObject> items;
    items.reserve(fresh.size());
    for (const qsizetype at : fresh)
        items.append(page.items.at(at));
    return items;
}
