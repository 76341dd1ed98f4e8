#pragma once

#include "widgets/page_task.h"

#include <QJsonObject>
#include <QWidget>

#include <optional>

class ApiClient;
class AppState;
class AsyncViewBase;

namespace kit {
class UxFilterChipsBase;
} // namespace kit

// The purchase orders section: the orders by status, one order's sheet with its lines and total, and
// the actions its status allows (confirm and send, receive into stock, cancel).
class PurchaseOrdersScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PurchaseOrdersScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("أوامر الشراء"); }

    AsyncViewBase *view() const { return m_view; }
    kit::UxFilterChipsBase *chips() const { return m_chips; }
    QString filter() const { return m_filter; }
    // Shows the order's sheet; ends when it closes.
    PageTask<> openDetail(QJsonObject order);
    // Asks over the order's `sheet` (over the page when none), then sends `action` ("confirm",
    // "receive", "cancel") of the order `id`.
    PageTask<> act(QString id, QString action, QWidget *sheet);

signals:
    // An action of the sheet has ended (sent or not).
    void actionEnded();
    // The order as the server holds it, read again after an action whose answer was lost: its open
    // sheet shows it.
    void orderReadAgain(const QJsonObject &order);
    // An action on the order `id` went through: its open sheet closes.
    void orderActedOn(const QString &id);

private:
    QWidget *detailSheet(const QJsonObject &order);
    void setFilter(const QString &status);
    void reload();

    AppState &m_state;
    AsyncViewBase *m_view = nullptr;
    kit::UxFilterChipsBase *m_chips = nullptr;
    QString m_filter;
    int m_reload = 0;
};
