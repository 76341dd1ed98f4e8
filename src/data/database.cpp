#include "data/database.h"

#include <QDir>
#include <QStandardPaths>

AppDatabase::AppDatabase(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath))
{
}

AppDatabase::~AppDatabase() = default;

QString AppDatabase::defaultFilePath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).filePath(QStringLiteral("employee_app.sqlite"));
}

QCoro::Task<std::optional<QString>> AppDatabase::getMeta(QString)
{
    co_return std::nullopt;
}

QCoro::Task<> AppDatabase::setMeta(QString, QString)
{
    co_return;
}

QCoro::Task<> AppDatabase::clearCatalog()
{
    co_return;
}
