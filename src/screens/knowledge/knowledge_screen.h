#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;

// The shop's knowledge base: the policies and frequent questions the assistant answers from while an
// article is active. Listed, added and edited in a dialog, deleted after a question; kept on the server.
class KnowledgeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit KnowledgeScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("قاعدة المعرفة"); }
    AsyncViewBase *view() const;

    // Opens the article dialog (none: a new article) and writes its result.
    PageTask<> addOrEdit(std::optional<QJsonObject> article);
    // Asks, then deletes.
    PageTask<> remove(QJsonObject article);

signals:
    // A write or its question ended, however it went.
    void writeEnded();

private:
    QWidget *card(const QJsonObject &article);

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
};
