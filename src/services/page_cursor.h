#pragma once

// Where a list the server gives a page at a time stands: the offset of the next page, the server's
// count, whether a page follows, whether one is being read, and the rows already taken in.

#include "data/api_client.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PageCursor
{
public:
    explicit PageCursor(int pageSize) : m_pageSize(pageSize) { }

    int pageSize() const { return m_pageSize; }
    // Where the next page starts: every row the server has given so far, repeated ones included.
    qint64 offset() const { return m_offset; }
    // How many rows match in all, when the server has said so.
    std::optional<qint64> total() const { return m_total; }
    bool hasMore() const { return m_more; }
    bool reading() const { return m_reading; }

    // Starts the read of the next page: where it starts, or none when no page follows or one is on its
    // way already.
    std::optional<qint64> begin();

    // Takes in the page read from offset(): its number of rows, the id of each (read only where it
    // matters; empty for a row without one), the server's count when it gave one, and `last` when its
    // source says no page follows (a server that ignores the limit sends its whole list at once). Gives
    // the places of the rows not taken in before, in order. No page follows a page shorter than asked,
    // the server's count, or a page of rows all taken in before: a server that ignores the offset sends
    // its first page again.
    QList<qsizetype> take(
        qsizetype rows, const std::function<QString(qsizetype row)> &idAt, std::optional<qint64> total, bool last);
    // The same for a page of the server's records: its rows not taken in before.
    QList<QJsonObject> take(const ListPage &page);

    // The page could not be read: the same page is asked for again next time.
    void failed() { m_reading = false; }

    // Takes in rows read again from `offset` in place of rows already shown (`asked` were asked for):
    // the ids of its rows, the server's count when it gave one, and whether it was the whole list. When
    // they reach the end of what was read (`tail`), the next page is read after them.
    void retake(qint64 offset, int asked, const QStringList &ids, std::optional<qint64> total, bool whole, bool tail);

private:
    int m_pageSize;
    qint64 m_offset = 0;
    std::optional<qint64> m_total;
    // Before the first page, a first page is to be read.
    bool m_more = true;
    bool m_reading = false;
    QSet<QString> m_seen;
};
