#pragma once

#include "widgets/page_task.h"
#include "widgets/parts/detail_page_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;

namespace kit {
class BarIconButton;
class UxBadge;
} // namespace kit
class QLabel;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

// One sales order after the sale, where staff finish it: its customer, delivery, items, totals and
// payments; a payment recorded through the outbox (also offline), a pending payment confirmed, a
// customer given to a walk-in sale, the order fulfilled or cancelled (online only), the receipt
// shared. Read through the offline repository, so a cached order opens without a network. Every
// action that succeeds loads the order again; while one runs, every write control and the share
// button are disabled.
class OrderDetailScreen : public DetailPage
{
    Q_OBJECT

public:
    OrderDetailScreen(AppState &state, QString orderId, QWidget *parent = nullptr);
    ~OrderDetailScreen() override;

    const QString &orderId() const { return m_orderId; }
    // The order as last loaded; none while loading or after a failure.
    std::optional<QJsonObject> order() const;
    // Loads the order again.
    void reload() override;

    // The actions, as the page's controls run them.
    PageTask<> fulfil();
    PageTask<> cancel();
    PageTask<> confirmPayment(QString paymentId);
    PageTask<> recordPayment(double remaining);
    PageTask<> assignCustomer();
    PageTask<> printOrShare();
    void openInMaps(double latitude, double longitude);

protected:
    void setBusy(bool busy) override;

private:
    QWidget *buildContent(const QJsonObject &order);
    QWidget *customerCard(const QJsonObject &order, QWidget *parent);
    QWidget *deliveryCard(const QJsonObject &order, QWidget *parent);
    QWidget *itemsCard(const QJsonObject &order, QWidget *parent);
    QWidget *totalsCard(const QJsonObject &order, QWidget *parent);
    QWidget *paymentsSection(const QJsonObject &order, QWidget *parent);
    void rebuildActionBar();
    void refreshControls();
    void showHeader(const std::optional<QJsonObject> &order);
    void followScroll(int offset);
    // Whether this page still exists, asked by work that may outlive it: a payment written after the
    // page was deleted is left to the push instead of being sent live.
    std::function<bool()> alive();

    AppState &m_state;
    QString m_orderId;
    // The order the page shows now, for its bar and its receipt; dropped when it loads again.
    std::optional<QJsonObject> m_loaded;

    QWidget *m_header;
    HeaderStretch *m_headerExpanded;
    QLabel *m_title;
    kit::BarIconButton *m_share;
    QHBoxLayout *m_headerBadgeRow;
    kit::UxBadge *m_headerBadge = nullptr;
    QLabel *m_headerTotal;
    QPointer<QScrollArea> m_scroll;
    QPointer<QWidget> m_actionBar;
    QPointer<QVBoxLayout> m_actionBarHost;
};
