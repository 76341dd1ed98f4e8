#include "services/page_cursor.h"

#include "utils/json_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Adds one row to `runs`, joining it to the last run when it follows it.
void addRow(QList<PageCursor::Run> &runs, bool read, qsizetype from)
{
    if (!runs.isEmpty()) {
        PageCursor::Run &last = runs.last();
        if (last.read == read && last.from + last.count == from) {
            ++last.count;
            return;
        }
    }
    runs.append(PageCursor::Run { read, from, 1 });
}

} // namespace

PageCursor::Answer PageCursor::answerOf(const ListPage &page)
{
    Answer answer;
    answer.rows = page.items.size();
    const QList<QJsonObject> items = page.items;
    answer.idAt = [items](qsizetype row) { return json_text::textOf(items.at(row).value(QStringLiteral("id"))); };
    answer.total = page.total;
    answer.last = page.whole;
    answer.whole = page.whole;
    return answer;
}

QList<qsizetype> PageCursor::Landing::readRows() const
{
    QList<qsizetype> rows;
    for (const Run &run : runs) {
        if (!run.read)
            continue;
        for (qsizetype row = run.from; row < run.from + run.count; ++row)
            rows.append(row);
    }
    return rows;
}

bool PageCursor::Landing::onlyAppends() const
{
    qsizetype kept = 0;
    bool reading = false;
    for (const Run &run : runs) {
        if (run.read) {
            reading = true;
        } else {
            if (reading || run.from != kept)
                return false;
            kept += run.count;
        }
    }
    return kept == before;
}

PageCursor::Read PageCursor::start(Read::Kind kind, qint64 offset, int limit)
{
    m_read = Read { kind, offset, limit, ++m_serial };
    m_reading = true;
    return m_read;
}

PageCursor::Read PageCursor::startAbove()
{
    const qint64 from = std::max<qint64>(0, m_top - m_pageSize);
    return start(Read::Kind::above, from, int(m_top - from));
}

std::optional<PageCursor::Read> PageCursor::beginNext()
{
    if (!m_more || m_reading)
        return std::nullopt;
    return start(Read::Kind::next, m_offset, m_pageSize);
}

std::optional<PageCursor::Read> PageCursor::wanted(
    std::optional<std::pair<qsizetype, qsizetype>> onScreen, qsizetype ahead)
{
    if (m_reading || m_unknown)
        return std::nullopt;
    const qsizetype rows = m_ids.size();
    if (rows == 0)
        return m_top > 0 ? startAbove() : beginNext();
    if (!onScreen)
        return std::nullopt;
    const qsizetype first = std::clamp<qsizetype>(onScreen->first, 0, rows - 1);
    const qsizetype last = std::clamp<qsizetype>(onScreen->second, first, rows - 1);
    // Rows far from the fresh ones are read again where they stand, not reached a page at a time.
    if (last < m_freshFrom - m_pageSize || first >= m_freshTo + m_pageSize)
        return againFor(first, last);
    const bool above = m_top > 0 && (first < m_freshFrom || first == 0);
    if (above && first < m_freshFrom)
        return startAbove();
    if (m_more && last + ahead >= m_freshTo)
        return beginNext();
    if (above)
        return startAbove();
    return std::nullopt;
}

PageCursor::Read PageCursor::again(std::optional<std::pair<qsizetype, qsizetype>> onScreen)
{
    const qsizetype rows = this->rows();
    if (rows == 0 || m_unknown) {
        m_span = { 0, rows };
        return start(Read::Kind::again, 0, m_pageSize);
    }
    const qsizetype at = std::clamp<qsizetype>(m_freshFrom, 0, rows - 1);
    const qsizetype first = onScreen ? std::clamp<qsizetype>(onScreen->first, 0, rows - 1) : at;
    const qsizetype last = onScreen ? std::clamp<qsizetype>(onScreen->second, first, rows - 1) : at;
    return againFor(first, last);
}

PageCursor::Read PageCursor::againFor(qsizetype first, qsizetype last)
{
    const qsizetype rows = m_ids.size();
    // The server's pages begin at multiples of its size.
    const qint64 size = m_pageSize;
    const qint64 firstAt = m_at[first];
    const qint64 lastAt = std::max(m_at[last], firstAt);
    const qint64 from = firstAt / size * size;
    const qint64 to = (lastAt / size + 1) * size;
    qsizetype begin = first;
    while (begin > 0 && m_at[begin - 1] >= from && m_at[begin - 1] < to)
        --begin;
    qsizetype end = last + 1;
    while (end < rows && m_at[end] >= from && m_at[end] < to)
        ++end;
    m_span = { begin, end };
    return start(Read::Kind::again, from, int(to - from));
}

bool PageCursor::doubts(qsizetype first, qsizetype last) const
{
    if (m_doubt.isEmpty() || m_unknown)
        return false;
    for (qsizetype row = std::max<qsizetype>(0, first); row <= last && row < m_ids.size(); ++row) {
        if (m_doubt.contains(m_ids[row]))
            return true;
    }
    return false;
}

void PageCursor::failed(const Read &read)
{
    if (read.serial == m_read.serial)
        m_reading = false;
}

std::optional<PageCursor::Landing> PageCursor::land(const Read &read, const Answer &answer)
{
    if (!m_reading || read.serial != m_read.serial)
        return std::nullopt;
    m_reading = false;
    if (answer.total)
        m_total = answer.total;
    Landing landing;
    landing.before = rows();
    const bool whole = answer.whole || answer.rows > read.limit;

    // A whole list takes the place of every row; its ids are not read.
    if (whole && (read.kind != Read::Kind::next || landing.before == 0)) {
        if (answer.rows > 0)
            landing.runs.append(Run { true, 0, answer.rows });
        m_ids.clear();
        m_at.clear();
        m_unknown = true;
        m_count = answer.rows;
        m_freshFrom = 0;
        m_freshTo = answer.rows;
        m_top = 0;
        m_offset = answer.rows;
        m_more = false;
        return landing;
    }
    // Before its rows are told apart from others, a list that came whole is read again whole.
    if (m_unknown) {
        m_unknown = false;
        m_ids = QStringList(m_count);
        m_at = QList<qint64>(m_count, 0);
    }
    const qsizetype before = m_ids.size();
    const bool again = read.kind == Read::Kind::again;

    // The rows read that show: none twice, none the fresh rows hold.
    QSet<QString> freshIds;
    if (!again) {
        for (qsizetype row = m_freshFrom; row < m_freshTo; ++row) {
            if (!m_ids[row].isEmpty())
                freshIds.insert(m_ids[row]);
        }
    }
    QSet<QString> readIds;
    QList<qsizetype> taken;
    QStringList takenIds;
    for (qsizetype row = 0; row < answer.rows; ++row) {
        const QString id = answer.idAt ? answer.idAt(row) : QString();
        if (!id.isEmpty()) {
            if (freshIds.contains(id) || readIds.contains(id))
                continue;
            readIds.insert(id);
        }
        taken.append(row);
        takenIds.append(id);
    }

    // Where the server's rows stand now, from its answer alone.
    const qint64 end = read.offset + answer.rows;
    const bool ends = answer.last || whole || answer.rows < read.limit || (m_total && end >= *m_total);
    switch (read.kind) {
    case Read::Kind::next:
        m_offset = end;
        // A page of rows all fresh before: a server that ignores the offset sends its first page again.
        m_more = !ends && !(answer.rows > 0 && taken.isEmpty());
        break;
    case Read::Kind::above:
        m_top = read.offset;
        break;
    case Read::Kind::again:
        m_top = read.offset;
        m_offset = end;
        m_more = !ends;
        // Read past the server's end: the rows above it are read from there.
        if (answer.rows == 0 && m_total && *m_total < read.offset)
            m_top = m_offset = *m_total;
        break;
    }

    // The rows shown before, in the places around the rows read.
    const qsizetype freshFrom = again ? m_span.first : m_freshFrom;
    const qsizetype freshTo = again ? m_span.second : m_freshTo;
    const bool above = read.kind == Read::Kind::above;
    const auto keeps = [&](qsizetype row) {
        if (!again && row >= freshFrom && row < freshTo)
            return true;
        const QString &id = m_ids[row];
        if (!id.isEmpty() && readIds.contains(id))
            return false;
        // A row whose place was in doubt and that the page read next to it does not hold is gone.
        if (!id.isEmpty() && m_doubt.contains(id)
            && ((above && row < freshFrom) || (!above && !again && row >= freshTo)))
            return false;
        // None above the server's first row, none past its end.
        if (row < freshFrom && m_top == 0)
            return false;
        if (row >= freshTo && !m_more)
            return false;
        return true;
    };

    // Read again, a row of the pages on screen that the server no longer lists there has moved out of
    // them or is gone. Rows removed above push the first rows of those pages above them, rows added
    // above push their last rows below them: by how much, the rows the server still lists there say.
    // Such a row stays, in doubt, until the page read next to it shows whether it is still there (a row
    // removed there looks the same); every other row of those pages that the server no longer lists
    // there is gone. When none is listed there any more, the rows stay on the side the rows read came
    // from.
    enum class Place { gone, above, below };
    QList<Place> places;
    QSet<QString> doubt;
    if (again) {
        QHash<QString, qsizetype> readPlace;
        for (const qsizetype row : std::as_const(taken)) {
            const QString id = answer.idAt ? answer.idAt(row) : QString();
            if (!id.isEmpty())
                readPlace.insert(id, row);
        }
        qsizetype firstListed = -1;
        qsizetype lastListed = -1;
        for (qsizetype row = freshFrom; row < freshTo; ++row) {
            if (!m_ids[row].isEmpty() && readPlace.contains(m_ids[row])) {
                if (firstListed < 0)
                    firstListed = row;
                lastListed = row;
            }
        }
        bool fromAbove = false;
        for (qsizetype row = 0; row < freshFrom && !fromAbove; ++row)
            fromAbove = !m_ids[row].isEmpty() && readIds.contains(m_ids[row]);
        const qint64 pushedUp
            = firstListed < 0 ? 0 : m_at[firstListed] - (read.offset + readPlace.value(m_ids[firstListed]));
        const qint64 pushedDown
            = lastListed < 0 ? 0 : read.offset + readPlace.value(m_ids[lastListed]) - m_at[lastListed];
        for (qsizetype row = freshFrom; row < freshTo; ++row) {
            const QString &id = m_ids[row];
            Place place = Place::gone;
            if (!id.isEmpty() && readIds.contains(id)) {
                place = Place::gone;
            } else if (firstListed < 0) {
                place = fromAbove ? Place::below : Place::above;
                if (place == Place::below && !m_more)
                    place = Place::gone;
                if (place == Place::above && m_top == 0)
                    place = Place::gone;
            } else if (row < firstListed && m_at[row] < read.offset + pushedUp && m_top > 0) {
                place = Place::above;
            } else if (row > lastListed && m_at[row] + pushedDown >= end && m_more) {
                place = Place::below;
            }
            if (place != Place::gone && firstListed >= 0) {
                if (id.isEmpty())
                    place = Place::gone;
                else
                    doubt.insert(id);
            }
            places.append(place);
        }
    }

    QStringList ids;
    QList<qint64> at;
    ids.reserve(before + taken.size());
    at.reserve(before + taken.size());
    qsizetype newFreshFrom = -1;
    const auto keepRow = [&](qsizetype row) {
        addRow(landing.runs, false, row);
        ids.append(m_ids[row]);
        at.append(m_at[row]);
    };
    const auto keepOld = [&](qsizetype row) {
        if (row == freshFrom && newFreshFrom < 0 && !again)
            newFreshFrom = ids.size();
        if (keeps(row))
            keepRow(row);
    };
    const qsizetype insertAt = above ? freshFrom : freshTo;
    for (qsizetype row = 0; row < (again ? freshFrom : insertAt); ++row)
        keepOld(row);
    for (qsizetype row = freshFrom; again && row < freshTo; ++row) {
        if (places[row - freshFrom] == Place::above)
            keepRow(row);
    }
    const qsizetype readAt = ids.size();
    for (qsizetype i = 0; i < taken.size(); ++i) {
        addRow(landing.runs, true, taken[i]);
        ids.append(takenIds[i]);
        at.append(read.offset + taken[i]);
    }
    for (qsizetype row = freshFrom; again && row < freshTo; ++row) {
        if (places[row - freshFrom] == Place::below)
            keepRow(row);
    }
    for (qsizetype row = insertAt; row < before; ++row)
        keepOld(row);

    switch (read.kind) {
    case Read::Kind::next:
        m_freshFrom = newFreshFrom < 0 ? readAt : newFreshFrom;
        m_freshTo = readAt + taken.size();
        break;
    case Read::Kind::above:
        m_freshTo = readAt + taken.size() + (m_freshTo - m_freshFrom);
        m_freshFrom = readAt;
        break;
    case Read::Kind::again:
        m_freshFrom = readAt;
        m_freshTo = readAt + taken.size();
        break;
    }
    m_ids = std::move(ids);
    m_at = std::move(at);
    // The rows in doubt: those kept so now, and those of before still shown and not read since.
    if (again) {
        m_doubt = std::move(doubt);
    } else if (!m_doubt.isEmpty()) {
        QSet<QString> stale;
        for (qsizetype row = 0; row < m_ids.size(); ++row) {
            if (row < m_freshFrom || row >= m_freshTo)
                stale.insert(m_ids[row]);
        }
        m_doubt.intersect(stale);
    }
    return landing;
}

QList<qsizetype> PageCursor::take(
    qsizetype rows, const std::function<QString(qsizetype row)> &idAt, std::optional<qint64> total, bool last)
{
    if (!m_reading)
        start(Read::Kind::next, m_offset, m_pageSize);
    Answer answer;
    answer.rows = rows;
    answer.idAt = idAt;
    answer.total = total;
    answer.last = last;
    const std::optional<Landing> landing = land(m_read, answer);
    return landing ? landing->readRows() : QList<qsizetype>();
}

QList<QJsonObject> PageCursor::take(const ListPage &page)
{
    if (!m_reading)
        start(Read::Kind::next, m_offset, m_pageSize);
    const std::optional<Landing> landing = land(m_read, answerOf(page));
    if (!landing)
        return {};
    const QList<qsizetype> fresh = landing->readRows();
    if (fresh.size() == page.items.size())
        return page.items;
    QList<QJsonObject> items;
    items.reserve(fresh.size());
    for (const qsizetype row : fresh)
        items.append(page.items.at(row));
    return items;
}
