#pragma once

#include "data/api_client.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace parts {

// A list the server gives a page at a time, read as the user comes near its end. The first page comes
// with the list's own load; the next one is asked for when the list is scrolled within a screenful of
// its end, one read at a time. There is no next page once the server's count is reached, after a page
// shorter than asked or one that brings nothing new, and never when the server sent the whole list at
// once (it does not page).
class PageFeed : public QObject
{
    Q_OBJECT

public:
    // Reads `limit` items from `offset`.
    using Read = std::function<QCoro::Task<ListPage>(int limit, qint64 offset)>;

    static constexpr int kPageSize = 50;

    // `first` is the page the list was built from, read with `first(read)`.
    PageFeed(Read read, const ListPage &first, QObject *parent);

    // The first page, for the list's load.
    static QCoro::Task<ListPage> first(const Read &read) { return read(kPageSize, 0); }

    bool hasMore() const { return m_more; }
    bool reading() const { return m_reading; }
    // How many items match in all, when the server says so.
    std::optional<qint64> total() const { return m_total; }

    // Asks for the next page now, unless there is none or one is on its way.
    void readMore();
    // Asks for the next page whenever `list` shows the last screenful of its rows.
    void follow(QAbstractScrollArea *list);

signals:
    // The new items of the page that came, in order.
    void arrived(const QList<QJsonObject> &items);

private:
    // Takes in the next page read at `offset`, or says why it failed.
    void land(qint64 offset, std::optional<ListPage> page, std::exception_ptr error);
    // The items not seen before on this feed, in order.
    QList<QJsonObject> fresh(const QList<QJsonObject> &items);
    // Takes in a page asked for at `offset`.
    void take(const ListPage &page, qint64 offset);
    void checkNearEnd();

    Read m_read;
    qint64 m_next = 0;
    std::optional<qint64> m_total;
    bool m_more = false;
    bool m_reading = false;
    QSet<QString> m_seen;
    QPointer<QAbstractScrollArea> m_list;
};

} // namespace parts
