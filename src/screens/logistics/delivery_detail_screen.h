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
class QScrollArea;

// One delivery for a manager: a dark header with the order number, the status and the address over a
// map-like grid, the recipient, the fee, the notes and the failure reason, the driver and the vehicle,
// a four-step timeline, and the actions its status allows. A status change goes through the outbox
// (also offline); assigning and reopening are direct calls. Every action that is saved or queued
// loads the delivery again; while one runs, every action button is disabled.
class DeliveryDetailScreen : public DetailPage
{
    Q_OBJECT

public:
    DeliveryDetailScreen(AppState &state, QString deliveryId, QWidget *parent = nullptr);
    ~DeliveryDetailScreen() override;

    const QString &deliveryId() const { return m_deliveryId; }
    // The delivery as last loaded; none while loading or after a failure.
    std::optional<QJsonObject> delivery() const;
    void reload() override;

    // The actions, as the bar's buttons run them.
    PageTask<> changeStatus(QString status, std::optional<QString> reason = std::nullopt);
    PageTask<> failOrCancel(QString status);
    PageTask<> assign();
    PageTask<> reopen();

protected:
    void setBusy(bool busy) override;

private:
    QWidget *buildContent(const QJsonObject &delivery);
    QWidget *buildActionBar(const QString &status, QWidget *parent);
    void followScroll(int offset);

    AppState &m_state;
    QString m_deliveryId;
    QPointer<QWidget> m_header;
    QPointer<QScrollArea> m_scroll;
};
