#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;
class ContactListView;
class QMenu;

// The suppliers section: the company's suppliers with their phone and the channel they are told
// things on. A tap opens the edit dialog; the row menu opens the supplier's account statement, the
// edit dialog or the delete question. Online only.
class SuppliersListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SuppliersListScreen(AppState &state, QWidget *parent = nullptr);
    ~SuppliersListScreen() override;

    static QString title() { return QStringLiteral("الموردون"); }

    AsyncViewBase *view() const;
    // The loaded list, when it shows.
    ContactListView *shown() const;
    // The menu of the row at `row` ("ledger", "edit" and "delete" in their actions' data).
    QMenu *rowMenu(int row);
    void tapRow(int row);

    // Opens the dialog for a new supplier (none) or the given one, then creates or updates it.
    QCoro::Task<> addOrEdit(std::optional<QJsonObject> supplier = std::nullopt);
    // Asks, then deletes.
    QCoro::Task<> remove(QJsonObject supplier);

signals:
    // An add, edit or delete has ended, whatever its outcome.
    void actionEnded();

private:
    void reload();
    void snack(const QString &text);

    AppState &m_state;
    int m_reloadCounter = 0;
    AsyncViewBase *m_view;
    QPointer<ContactListView> m_shown;
    QPointer<QMenu> m_menu;
};
