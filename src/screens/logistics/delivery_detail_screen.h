#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class AsyncViewBase;
class QScrollArea;
class UxButton;

// One delivery for a manager: a dark header with the order number, the status and the address over a
// map-like grid, the recipient, the fee, the notes and the failure reason, the driver and the vehicle,
// a four-step timeline, and the actions its status allows. A status change goes through the outbox
// (also offline); assigning and reopening are direct calls. Every action that is saved or queued
// loads the delivery again; while one runs, every action button is disabled.
class DeliveryDetailScreen : public QWidget
{
    Q_OBJECT

public:
    DeliveryDetailScreen(AppState &state, QString deliveryId, QWidget *parent = nullptr);
    ~DeliveryDetailScreen() override;

    const QString &deliveryId() const { return m_deliveryId; }
    bool busy() const { return m_busy; }
    AsyncViewBase *view() const;
    // The delivery as last loaded; none while loading or after a failure.
    std::optional<QJsonObject> delivery() const;
    void reloadView();

    // The actions, as the bar's buttons run them.
    QCoro::Task<> changeStatus(QString status, std::optional<QString> reason = std::nullopt);
    QCoro::Task<> failOrCancel(QString status);
    QCoro::Task<> assign();
    QCoro::Task<> reopen();

signals:
    // An action has ended, whatever its outcome (also when it was dismissed).
    void actionEnded();

private:
    QWidget *buildContent(const QJsonObject &delivery);
    QWidget *buildActionBar(const QString &status, QWidget *parent);
    void setBusy(bool busy);
    void snack(const QString &text);
    void followScroll(int offset);
    QCoro::Task<> run(std::function<QCoro::Task<QJsonObject>()> action, QString successMessage);

    struct ActionControl {
        QPointer<UxButton> button;
        std::function<void()> action;
    };

    AppState &m_state;
    QString m_deliveryId;
    int m_reloadKey = 0;
    bool m_busy = false;
    std::optional<QJsonObject> m_loaded;
    QList<ActionControl> m_actions;
    AsyncViewBase *m_view;
    QPointer<QWidget> m_header;
    QPointer<QScrollArea> m_scroll;
};
