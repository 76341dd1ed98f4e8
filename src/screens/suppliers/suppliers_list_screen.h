#pragma once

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
class QMenu;

// The suppliers section: the company's suppliers with their phone and the channel they are told
// things on. A tap opens the edit dialog; the row menu opens the supplier's account statement, the
// edit dialog or the delete question. Online only.
class SuppliersListScreen : public parts::RecordListPage
{
    Q_OBJECT

public:
    explicit SuppliersListScreen(AppState &state, QWidget *parent = nullptr);
    ~SuppliersListScreen() override;

    static QString title() { return QStringLiteral("الموردون"); }

    // The loaded list, when it shows.
    kit::ContactListView *shown() const;
    // The menu of the row at `row` ("ledger", "edit" and "delete" in their actions' data).
    QMenu *rowMenu(int row);
    void tapRow(int row);

    // Opens the dialog for a new supplier (none) or the given one, then creates or updates it.
    PageTask<> addOrEdit(std::optional<QJsonObject> supplier = std::nullopt);
    // Asks, then deletes.
    PageTask<> remove(QJsonObject supplier);

private:
    QPointer<QMenu> m_menu;
};
