#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// The local SQLite cache and outbox. The connection lives on one worker thread and is opened at the
// first query over "employee_app.sqlite" in the user's documents folder.
class AppDatabase : public QObject
{
    Q_OBJECT

public:
    explicit AppDatabase(QString filePath = defaultFilePath(), QObject *parent = nullptr);
    ~AppDatabase() override;

    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    // The meta store: text keys with text values.
    QCoro::Task<std::optional<QString>> getMeta(QString key);
    QCoro::Task<> setMeta(QString key, QString value);
    // Empties the catalog cache and the meta store (a sign-in to another company).
    QCoro::Task<> clearCatalog();

private:
    QString m_filePath;
};
