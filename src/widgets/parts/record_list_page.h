#pragma once

#include "widgets/page_task.h"
#include "widgets/parts/list_page_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class AppState;
class AsyncViewBase;

namespace kit {
class CardList;
} // namespace kit

namespace parts {

// A section page listing the company's records of one kind from the server, adding and changing them
// through a dialog and deleting them after a question. Every add, edit or delete ends with
// actionEnded(), whatever its outcome; one the server took, or may have taken, first shows the list
// again in place.
class RecordListPage : public QWidget
{
    Q_OBJECT

public:
    AsyncViewBase *view() const { return m_view; }

    // Opens the account statement of the record `id` (`kind` "customer" or "supplier") over the page.
    void openLedger(QString id, QString kind, QString name);

signals:
    // An add, edit or delete has ended, whatever its outcome.
    void actionEnded();

protected:
    using Create = QCoro::Task<QJsonObject> (ApiClient::*)(QJsonObject body);
    using Update = QCoro::Task<QJsonObject> (ApiClient::*)(QString id, QJsonObject body);
    using Delete = QCoro::Task<> (ApiClient::*)(QString id);

    // The keys of the list's view are `keyPrefix` and the count of reloads; the list shows its records
    // again after a write to records of the kinds it `follows`.
    RecordListPage(AppState &state, QString keyPrefix, RecordKinds follows, QWidget *parent);

    // What a page shows: its list in the section's frame, with the "new" button floating over it.
    struct Section {
        AppSection section;
        QString title;
        list_page_parts::RecordView::Loader load;
        list_page_parts::RecordView::Builder builder;
        // What an empty list shows.
        QString emptyText;
        kit::UxIcon emptyIcon = kit::UxIcon::Inventory;
        // The view's object name; none leaves it unnamed.
        QString viewName;
        // What stands above the list (a search box), none for the list alone.
        QWidget *above = nullptr;
        // The "new" button: its label beside the Material icon, its object name, and what it runs.
        QString addLabel;
        QString addIcon = QStringLiteral("add");
        QString addName;
        std::function<void()> add;
    };
    // Makes the list's view and fills the page with the section's frame around it (and what stands
    // above it).
    void fillPage(Section section);

    virtual QString viewKey() const;
    int reloadCount() const { return m_reloads; }
    // A new key, so the list loads again behind the spinner (a new search).
    void reload();
    // Shows the list again in place (AsyncViewBase::refresh): after the page's own write.
    void refresh();

    // Shows `dialog` (it closes with the record's body, or with nothing) and sends the body: an update
    // of the record `id`, or a create when there is none.
    PageTask<> saveFromDialog(QWidget *dialog, std::optional<QString> id, Create create, Update update);
    // Awaits the delete `question`; on yes, deletes the record `id`.
    PageTask<> deleteAfterAsking(QCoro::Task<bool> question, QString id, Delete remove);

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;

private:
    void endAction(list_page_parts::Written written);

    QString m_keyPrefix;
    RecordKinds m_follows;
    int m_reloads = 0;
};

// A record list page whose loaded records show as cards, one a record.
class CardListPage : public RecordListPage
{
    Q_OBJECT

public:
    // The list of cards, when it shows.
    kit::CardList *shown() const;

protected:
    using RecordListPage::RecordListPage;
};

} // namespace parts
