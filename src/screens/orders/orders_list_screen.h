#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;
class OnlineStatusBar;
class OrdersListView;
class QListView;
class QToolButton;

namespace kit {
template<typename T> class UxFilterChips;
} // namespace kit

// The orders section: the company's sales orders by status, newest or oldest first, with the sales
// of this device still waiting in the outbox. It reads through the offline repository, so the list
// shows from the cache without a network. A tap opens the order's page (a sale not yet sent only
// says so); the list loads again whenever that page closes.
class OrdersListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit OrdersListScreen(AppState &state, QWidget *parent = nullptr);
    ~OrdersListScreen() override;

    static QString title() { return QStringLiteral("الطلبات"); }

    // The chosen status ("confirmed", "fulfilled", "canceled"), none for every order.
    const std::optional<QString> &status() const { return m_status; }
    void chooseStatus(std::optional<QString> status);
    bool newestFirst() const { return m_newestFirst; }
    // The sort button: the list is sorted again from what is loaded.
    void flipSort();

    AsyncViewBase *view() const;
    // The orders shown, in the order shown (empty while loading or after a failure).
    QList<QJsonObject> shownOrders() const;
    QListView *list() const;
    QToolButton *sortButton() const { return m_sortButton; }
    // A tap on the row at `row` of what is shown.
    void tapRow(int row);

private:
    void reload();
    void onStateChanged();
    QString viewKey() const;
    PageTask<> openOrder(QString orderId);

    AppState &m_state;
    std::optional<QString> m_status;
    bool m_newestFirst = true;
    int m_reloadCounter = 0;
    OnlineStatusBar *m_statusBar;
    kit::UxFilterChips<std::optional<QString>> *m_chips;
    QToolButton *m_sortButton;
    AsyncViewBase *m_view;
    QPointer<OrdersListView> m_shown;
};
