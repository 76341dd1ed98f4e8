#pragma once

// Reading and binding the column forms of the local database: text as UTF-8 TEXT, date-times as
// whole seconds since the epoch read back as local date-times, booleans as 0 and 1. For jobs that run
// on the database worker.

#include "data/database_rows.h"

#include <QDateTime>
#include <QString>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>
#include <utility>

namespace dbsql {

// SQLiteCpp's bind(int, const char *, int) binds a BLOB; text always goes through std::string.
inline void bindText(SQLite::Statement &statement, int index, const QString &value)
{
    statement.bind(index, value.toStdString());
}

inline void bindText(SQLite::Statement &statement, int index, const std::optional<QString> &value)
{
    if (value)
        bindText(statement, index, *value);
    else
        statement.bind(index);
}

inline void bindReal(SQLite::Statement &statement, int index, std::optional<double> value)
{
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index);
}

inline void bindInt(SQLite::Statement &statement, int index, std::optional<qint64> value)
{
    if (value)
        statement.bind(index, static_cast<int64_t>(*value));
    else
        statement.bind(index);
}

inline void bindBool(SQLite::Statement &statement, int index, bool value)
{
    statement.bind(index, value ? 1 : 0);
}

// The fraction of a second is dropped.
inline qint64 toSeconds(const QDateTime &value)
{
    return value.toSecsSinceEpoch();
}

inline void bindTime(SQLite::Statement &statement, int index, const std::optional<QDateTime> &value)
{
    if (value && value->isValid())
        statement.bind(index, static_cast<int64_t>(toSeconds(*value)));
    else
        statement.bind(index);
}

// One value bound by its type, in the forms above; an empty optional binds NULL. Only these types
// bind: anything else (a const char *, which would turn into a boolean, or a number of another
// width) is refused when compiled.
inline void bindValue(SQLite::Statement &statement, int index, const QString &value)
{
    bindText(statement, index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, const std::optional<QString> &value)
{
    bindText(statement, index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, double value)
{
    statement.bind(index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, std::optional<double> value)
{
    bindReal(statement, index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, int value)
{
    statement.bind(index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, qint64 value)
{
    statement.bind(index, static_cast<int64_t>(value));
}

inline void bindValue(SQLite::Statement &statement, int index, std::optional<qint64> value)
{
    bindInt(statement, index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, bool value)
{
    bindBool(statement, index, value);
}

inline void bindValue(SQLite::Statement &statement, int index, const QDateTime &value)
{
    statement.bind(index, static_cast<int64_t>(toSeconds(value)));
}

inline void bindValue(SQLite::Statement &statement, int index, const std::optional<QDateTime> &value)
{
    bindTime(statement, index, value);
}

template<typename T> void bindValue(SQLite::Statement &statement, int index, const T &value) = delete;

// Binds the values to the parameters 1, 2, 3… in the order given.
template<typename... Values> void bindAll(SQLite::Statement &statement, const Values &...values)
{
    int index = 0;
    (bindValue(statement, ++index, values), ...);
}

inline QString text(const SQLite::Column &column)
{
    return QString::fromUtf8(column.getText(), column.getBytes());
}

inline std::optional<QString> optText(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    return text(column);
}

inline std::optional<double> optReal(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

inline std::optional<qint64> optInt(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getInt64();
}

inline QDateTime time(const SQLite::Column &column)
{
    return QDateTime::fromSecsSinceEpoch(column.getInt64());
}

inline std::optional<QDateTime> optTime(const SQLite::Column &column)
{
    if (column.isNull())
        return std::nullopt;
    return time(column);
}

// One column read into a field by the field's type, in the forms above; NULL gives an empty optional.
inline void readColumn(const SQLite::Column &column, QString &out)
{
    out = text(column);
}

inline void readColumn(const SQLite::Column &column, std::optional<QString> &out)
{
    out = optText(column);
}

inline void readColumn(const SQLite::Column &column, double &out)
{
    out = column.getDouble();
}

inline void readColumn(const SQLite::Column &column, std::optional<double> &out)
{
    out = optReal(column);
}

inline void readColumn(const SQLite::Column &column, qint64 &out)
{
    out = column.getInt64();
}

inline void readColumn(const SQLite::Column &column, std::optional<qint64> &out)
{
    out = optInt(column);
}

inline void readColumn(const SQLite::Column &column, bool &out)
{
    out = column.getInt64() != 0;
}

inline void readColumn(const SQLite::Column &column, QDateTime &out)
{
    out = time(column);
}

inline void readColumn(const SQLite::Column &column, std::optional<QDateTime> &out)
{
    out = optTime(column);
}

// Reads columns 0, 1, 2… into the fields in the order given. A field may also be anything with a
// readColumn of its own (a text that shares a common string, for instance).
template<typename... Fields> void readColumns(const SQLite::Statement &statement, Fields &&...fields)
{
    int index = 0;
    (readColumn(statement.getColumn(index++), std::forward<Fields>(fields)), ...);
}

// The SELECT lists, by column name: an upgraded file has its columns in another order than a new one.
extern const char *const kProductColumns;
extern const char *const kVariantColumns;
extern const char *const kCategoryColumns;
extern const char *const kWarehouseColumns;
extern const char *const kStockColumns;
extern const char *const kOrderColumns;
extern const char *const kSerialColumns;
extern const char *const kOutboxColumns;

// Row mappers for statements that select the lists above (from column 0).
CachedProduct readProduct(const SQLite::Statement &statement);
CachedVariant readVariant(const SQLite::Statement &statement);
CachedCategory readCategory(const SQLite::Statement &statement);
CachedWarehouse readWarehouse(const SQLite::Statement &statement);
CachedStockData readStock(const SQLite::Statement &statement);
CachedOrder readOrder(const SQLite::Statement &statement);
CachedSerial readSerial(const SQLite::Statement &statement);
OutboxOrder readOutbox(const SQLite::Statement &statement);

} // namespace dbsql
