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
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kit {
class UxBadge;
class UxCard;
} // namespace kit

// One customer's page, pushed from the customers list: who the customer is, what they bought and
// still owe, the credit left under their limit, and their orders, each opening the order's page (all
// three reads are made again when that page closes). Owners and managers can send a customer who owes
// something a debt reminder by WhatsApp and SMS; the server sends it. Online only.
class CustomerDetailScreen : public QWidget
{
    Q_OBJECT

public:
    CustomerDetailScreen(AppState &state, QString customerId, QWidget *parent = nullptr);
    ~CustomerDetailScreen() override;

    const QString &customerId() const { return m_customerId; }
    AsyncViewBase *view() const;
    bool busy() const { return m_busy; }
    // Loads the customer, the balance and the orders again.
    void reload();

    // The reminder, as its button runs it: asks first, then sends. A press while its question is open
    // or while it is sent does nothing. A reminder whose answer was lost goes again, from this page or
    // another, under the key the client kept for it, so the customer is not messaged twice; after a
    // success the next reminder is a new one.
    PageTask<> sendDebtReminder(QJsonObject customer);
    // A tap on the order at `row` of the orders shown.
    void openOrder(int row);

    // What the page's one load gives: the customer, the balance and the orders.
    struct Loaded;

signals:
    // A reminder has ended, whatever its outcome.
    void reminderEnded();

private:
    // The navy header: the bar with the back button, and under it the avatar, the name and the phone.
    QWidget *buildHeader();
    QWidget *buildContent(const Loaded &data);
    // The reminder, for owners and managers, when something is owed.
    void addReminder(QVBoxLayout *sections, const QJsonObject &customer, bool owes);
    // The orders' heading over their cards, or a card that says there are none.
    void addOrders(QVBoxLayout *sections, const QList<QJsonObject> &orders);
    void showHeader(const std::optional<QJsonObject> &customer);
    void followScroll(int offset);
    void setBusy(bool busy);
    void snack(const QString &text);
    // Opens the order's page, and loads the customer again when it closes.
    void pushOrder(QString orderId);

    AppState &m_state;
    QString m_customerId;
    int m_reloadCounter = 0;
    bool m_busy = false;
    bool m_asking = false;
    QList<QString> m_orderIds;

    QWidget *m_headerExpanded;
    QLabel *m_barTitle;
    QWidget *m_avatar;
    QLabel *m_name;
    QLabel *m_phone;
    AsyncViewBase *m_view;
    QPointer<QScrollArea> m_scroll;
    QPointer<QAbstractButton> m_reminder;
};
