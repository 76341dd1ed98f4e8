#pragma once

#include "data/database_rows.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class AppDatabase;

// A count read from the database now and again after every change of one table; valueChanged
// delivers each reading on the UI thread. Changes that arrive while a reading runs lead to one more
// reading after it.
class WatchedCount : public QObject
{
    Q_OBJECT

public:
    using Query = std::function<QCoro::Task<qint64>()>;
    WatchedCount(AppDatabase &db, DbTable table, Query query, QObject *parent = nullptr);

    // None until the first reading has arrived.
    std::optional<qint64> value() const { return m_value; }

signals:
    void valueChanged(qint64 value);

private:
    void refresh();
    QCoro::Task<> load();

    Query m_query;
    std::optional<qint64> m_value;
    bool m_loading = false;
    bool m_stale = false;
};
