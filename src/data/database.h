#pragma once

#include <QObject>
#include <QString>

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

private:
    QString m_filePath;
};
