#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class AsyncViewBase;
class UxButton;

// One order the company placed in the wholesale store: its steps, items, payment and delivery, and
// what the company may still do with it: cancel it while only confirmed, pay what remains on an
// outside payment page, confirm its receipt into a warehouse once delivered. One action runs at a
// time; each that succeeds loads the order again.
class PlatformOrderDetailScreen : public QWidget
{
    Q_OBJECT

public:
    PlatformOrderDetailScreen(AppState &state, QString orderId, QWidget *parent = nullptr);

    const QString &orderId() const { return m_orderId; }
    AsyncViewBase *view() const { return m_view; }
    bool busy() const { return m_busy; }
    std::optional<QJsonObject> order() const;
    void reload();

    QCoro::Task<> cancel();
    QCoro::Task<> pay();
    QCoro::Task<> confirmReceipt();

signals:
    // An action has ended, whatever its outcome.
    void actionEnded();

protected:
    // The page's colours are set when its content is built: a new look builds it again.
    void changeEvent(QEvent *event) override;

private:
    QWidget *content(const QJsonObject &order);
    QWidget *actionBar(const QJsonObject &order, QWidget *parent);
    void setBusy(bool busy);
    void start(QCoro::Task<> task, const QString &what);
    // Runs one request with the busy flag: `success` in the bar and a reload, or the failure's text.
    static QCoro::Task<> run(
        QPointer<PlatformOrderDetailScreen> self, std::function<QCoro::Task<QJsonObject>()> action, QString success);

    AppState &m_state;
    QString m_orderId;
    int m_reloadKey = 0;
    bool m_busy = false;
    AsyncViewBase *m_view = nullptr;
    QList<QPointer<UxButton>> m_actions;
};
