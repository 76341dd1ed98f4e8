#pragma once

#include "widgets/page_task.h"
#include "widgets/parts/detail_page_parts.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;

namespace kit {
class UxButton;
} // namespace kit

// One order the company placed in the wholesale store: its steps, items, payment and delivery, and
// what the company may still do with it: cancel it while only confirmed, pay what remains on an
// outside payment page, confirm its receipt into a warehouse once delivered. One action runs at a
// time; each that succeeds loads the order again.
class PlatformOrderDetailScreen : public DetailPage
{
    Q_OBJECT

public:
    PlatformOrderDetailScreen(AppState &state, QString orderId, QWidget *parent = nullptr);

    const QString &orderId() const { return m_orderId; }
    std::optional<QJsonObject> order() const;
    void reload() override;

    PageTask<> cancel();
    PageTask<> pay();
    PageTask<> confirmReceipt();

protected:
    // The page's colours are set when its content is built: a new look builds it again.
    void changeEvent(QEvent *event) override;
    void setBusy(bool busy) override;

private:
    QWidget *content(const QJsonObject &order);
    QWidget *actionBar(const QJsonObject &order, QWidget *parent);

    AppState &m_state;
    QString m_orderId;
    QList<QPointer<kit::UxButton>> m_actions;
};
