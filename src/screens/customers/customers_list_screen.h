#pragma once

#include "widgets/page_task.h"
#include "widgets/parts/record_list_page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;

namespace kit {
class ContactListView;
} // namespace kit
class QLineEdit;
class QMenu;
class QToolButton;

// The customers section: the shop's customers with what each owes, searched by name or phone when
// the search is submitted. A tap opens the customer's page, and the list loads again when that page
// closes; the row menu opens the account statement, the edit dialog or the delete question. Online
// only: every read and write goes to the server.
class CustomersListScreen : public parts::RecordListPage
{
    Q_OBJECT

public:
    explicit CustomersListScreen(AppState &state, QWidget *parent = nullptr);
    ~CustomersListScreen() override;

    static QString title() { return QStringLiteral("العملاء"); }

    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *clearSearchButton() const { return m_clear; }
    // The applied search: it changes only when the search is submitted or cleared.
    const QString &search() const { return m_search; }
    // The loaded list, when it shows.
    kit::ContactListView *shown() const;
    // The menu of the row at `row` ("ledger", "edit" and "delete" in their actions' data).
    QMenu *rowMenu(int row);
    void tapRow(int row);

    // Opens the dialog for a new customer (none) or the given one, then creates or updates it.
    PageTask<> addOrEdit(std::optional<QJsonObject> customer = std::nullopt);
    // Asks, then deletes.
    PageTask<> remove(QJsonObject customer);

private:
    void submitSearch();
    void clearSearch();
    QString viewKey() const override;
    // Opens the customer's page, and loads the list again when it closes.
    PageTask<> openCustomer(QString customerId);

    QString m_search;
    QLineEdit *m_searchField;
    QToolButton *m_clear;
    QPointer<QMenu> m_menu;
};
