#pragma once

// Where a list the server gives a page at a time stands: the rows it shows (their ids, and where on the
// server each was read), which of them were read since the list was last shown again (the fresh ones,
// one run of the server's rows from `top()` to `offset()`), the server's count, and the read on its way.
// It decides what to read (the next page, the page before the fresh rows, the pages on screen again) and
// how the rows read take their place among the rows shown.

#include "data/api_client.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class PageCursor
{
public:
    explicit PageCursor(int pageSize) : m_pageSize(pageSize) { }

    // A read of `limit` rows from `offset`: the page after the fresh rows (`next`), the page before them
    // (`above`), or the pages that hold the rows on screen (`again`), after which only the rows read
    // are fresh.
    struct Read {
        enum class Kind { next, above, again };
        Kind kind = Kind::next;
        qint64 offset = 0;
        int limit = 0;
        // Tells this read from an older one: only the newest read counts.
        quint64 serial = 0;
    };

    // What a read brought: its number of rows, the id of each (empty for a row without one), the
    // server's count when it gave one, whether its source says no page follows it, and whether the
    // server sent its whole list (it ignores the limit).
    struct Answer {
        qsizetype rows = 0;
        std::function<QString(qsizetype row)> idAt;
        std::optional<qint64> total;
        bool last = false;
        bool whole = false;
    };
    static Answer answerOf(const ListPage &page);

    // The rows the list shows after a read, in order: runs of the rows it showed (`read` false, by their
    // place before) and of the rows read (`read` true, by their place in the answer).
    struct Run {
        bool read = false;
        qsizetype from = 0;
        qsizetype count = 0;
        bool operator==(const Run &) const = default;
    };
    struct Landing {
        QList<Run> runs;
        // How many rows the list showed before.
        qsizetype before = 0;
        // The rows read that the list shows, by their place in the answer.
        QList<qsizetype> readRows() const;
        // Whether the list only gains rows read after the rows it showed.
        bool onlyAppends() const;
    };

    int pageSize() const { return m_pageSize; }
    // Where the next page starts on the server: after the fresh rows.
    qint64 offset() const { return m_offset; }
    // Where the fresh rows start on the server.
    qint64 top() const { return m_top; }
    // How many rows match in all, when the server has said so.
    std::optional<qint64> total() const { return m_total; }
    // Whether a page follows the fresh rows.
    bool hasMore() const { return m_more; }
    bool reading() const { return m_reading; }
    // Whether `read` is the read on its way (no other has taken its place).
    bool awaits(const Read &read) const { return m_reading && read.serial == m_read.serial; }
    // The rows the list shows.
    qsizetype rows() const { return m_unknown ? m_count : m_ids.size(); }
    // Whether a row from `first` to `last` was kept by a read again though the server no longer listed
    // it there (the page read next to it settles it).
    bool doubts(qsizetype first, qsizetype last) const;
    // The fresh rows' places in the list: [first, end).
    std::pair<qsizetype, qsizetype> fresh() const { return { m_freshFrom, m_freshTo }; }

    // Starts the read of the next page, or none when no page follows or a read is on its way already.
    std::optional<Read> beginNext();
    // The read the rows on screen (the first and the last shown, none while it shows none) need, begun,
    // or none: the next page once the screen is within `ahead` rows of the last fresh row; the page
    // before the fresh rows once a row above them (or the list's top, rows being above it on the server)
    // is on screen; the pages on screen again when the screen has moved a page away from the fresh rows.
    std::optional<Read> wanted(std::optional<std::pair<qsizetype, qsizetype>> onScreen, qsizetype ahead);
    // Begins the read of the pages that hold the rows on screen again, in one read: the pages the rows
    // were read from, whole (never the pages above them). It takes the place of a read on its way.
    Read again(std::optional<std::pair<qsizetype, qsizetype>> onScreen);

    // Takes in the answer of `read` (a read that another has taken the place of changes nothing and
    // gives no landing). The rows read that the fresh rows already hold are left out; a row shown
    // but not fresh with the id of a row read gives way to it; read again, the pages that held the rows
    // on screen give way to what the server holds there now. Where the fresh rows and the server's
    // offsets stand comes from the server's answer only: its rows, its count, and whether it ended. No
    // page follows a page shorter than asked, the server's count, a page of rows all fresh before (a
    // server that ignores the offset sends its first page again) or a whole list; then the rows below the
    // fresh ones, not on the server past them, go. The rows above them go once the fresh rows reach the
    // server's first row.
    std::optional<Landing> land(const Read &read, const Answer &answer);
    // The same for the page that beginNext() started (or, before any, the first page): the places of the
    // rows read that the list adds after its rows.
    QList<qsizetype> take(
        qsizetype rows, const std::function<QString(qsizetype row)> &idAt, std::optional<qint64> total, bool last);
    // The same for a page of the server's records: its rows that the list adds.
    QList<QJsonObject> take(const ListPage &page);

    // The read could not be made: nothing changes, and the same page is asked for again next time (a
    // read another has taken the place of changes nothing).
    void failed(const Read &read);

private:
    Read start(Read::Kind kind, qint64 offset, int limit);
    Read startAbove();
    Read againFor(qsizetype first, qsizetype last);

    int m_pageSize;
    // The id of each row shown and the offset it was read from, unless the list came whole at once
    // (`m_unknown`: a server that ignores the limit may send a whole catalog; its ids are not read).
    QStringList m_ids;
    QList<qint64> m_at;
    bool m_unknown = false;
    qsizetype m_count = 0;
    qsizetype m_freshFrom = 0;
    qsizetype m_freshTo = 0;
    qint64 m_top = 0;
    qint64 m_offset = 0;
    std::optional<qint64> m_total;
    // Before the first page, a first page is to be read.
    bool m_more = true;
    bool m_reading = false;
    Read m_read;
    quint64 m_serial = 0;
    // The rows a read again gives way to: [first, end).
    std::pair<qsizetype, qsizetype> m_span;
    // Rows kept by a read again though the server no longer listed them where they were: the page read
    // next to them says whether they are still there.
    QSet<QString> m_doubt;
};
