#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;

// The orders the company placed in the wholesale store, newest first, filtered by status; a tap
// opens one, and the list loads again when it is closed.
class PlatformOrdersScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformOrdersScreen(AppState &state, QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("طلباتي من المنصة"); }

    AsyncViewBase *view() const { return m_view; }
    std::optional<QString> status() const { return m_status; }
    void setStatus(std::optional<QString> status);
    // Opens the order's page and loads the list again once it is closed.
    void open(QString orderId);

protected:
    // The page's colours are set when its content is built: a new look builds it again.
    void changeEvent(QEvent *event) override;

private:
    void reload();

    AppState &m_state;
    std::optional<QString> m_status;
    int m_reloadKey = 0;
    AsyncViewBase *m_view = nullptr;
    QPointer<QWidget> m_chips;
};
