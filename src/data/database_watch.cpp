/*
 * Runs the count query one reading at a time: m_loading holds back a second start, and m_stale
 * remembers that a change came in meanwhile.
 */
#include "data/database_watch.h"

#include "data/database.h"
#include "utils/async.h"

#include <QPointer>

WatchedCount::WatchedCount(AppDatabase &db, DbTable table, Query query, QObject *parent)
    : QObject(parent), m_query(std::move(query))
{
    connect(&db, &AppDatabase::tableChanged, this, [this, table](DbTable changed) {
        if (changed == table)
            refresh();
    });
    refresh();
}

void WatchedCount::refresh()
{
    if (m_loading) {
        m_stale = true;
        return;
    }
    spawn(load(), QStringLiteral("watched count"));
}

QCoro::Task<> WatchedCount::load()
{
    // The object may be destroyed while the query is awaited; without this guard the code after it
    // would write to freed memory.
    QPointer<WatchedCount> self(this);
    m_loading = true;
    m_stale = false;
    std::optional<qint64> value;
    try {
        auto task = m_query();
        value = co_await std::move(task);
    } catch (...) {
        if (self)
            m_loading = false;
        throw;
    }
    if (!self)
        co_return;
    m_loading = false;
    m_value = value;
    emit valueChanged(*value);
    if (m_stale)
        refresh();
}
