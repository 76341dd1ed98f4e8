#pragma once

#include "services/cash_sessions.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>

class AppState;
class UxButton;
template<typename T> class AsyncView;

// The shop's cash drawer: the open session with its opening float, or the button that opens one;
// the close with the counted cash, after the outbox has been pushed so the server counts every sale
// made on this device; and the history of closed sessions with their variances. Which session is
// open is the server's business: the page shows what its last load returned.
class CashSessionScreen : public QWidget
{
    Q_OBJECT

public:
    explicit CashSessionScreen(AppState &state, QWidget *parent = nullptr);
    ~CashSessionScreen() override;

    static QString title() { return QStringLiteral("صندوق النقدية"); }

    AsyncView<cash_sessions::CashData> *view() const { return m_view; }
    int reloadCounter() const { return m_reloadCounter; }
    // Loads the page again under a new key.
    void refresh();
    // An opening or a close is running (its button shows it, and neither can start again).
    bool busy() const { return m_busy; }

private:
    QWidget *buildContent(const cash_sessions::CashData &data);
    QWidget *currentCard(const std::optional<QJsonObject> &current);
    QWidget *closedTile(const QJsonObject &session);
    QWidget *kv(const QString &label, const QString &value);
    QCoro::Task<> open();
    QCoro::Task<> close(QString id);
    void setBusy(bool busy);
    void showBar(const QString &text);

    AppState &m_state;
    AsyncView<cash_sessions::CashData> *m_view = nullptr;
    int m_reloadCounter = 0;
    bool m_busy = false;
    QPointer<UxButton> m_action;
};
