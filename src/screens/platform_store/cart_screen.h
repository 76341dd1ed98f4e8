#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class AppState;
class AsyncViewBase;

// The company's cart in the wholesale store, read from the server on every load: a quantity change or
// a removal is one request followed by a reload; the checkout sheet places the order, and this page
// then gives its place to the order's page.
class PlatformCartScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlatformCartScreen(AppState &state, QWidget *parent = nullptr);

    AsyncViewBase *view() const { return m_view; }
    std::optional<QJsonObject> cart() const;
    void reload();

    // A quantity of 0 or less removes the line.
    PageTask<> updateQuantity(QString lineId, double quantity);
    PageTask<> remove(QString lineId);
    PageTask<> checkout(double subtotal);

signals:
    // A change or a removal has ended, whatever its outcome.
    void changeEnded();

protected:
    // The page's colours are set when its content is built: a new look builds it again.
    void changeEvent(QEvent *event) override;

private:
    QWidget *content(const QJsonObject &cart);
    // Sends one change of the cart (`send`); reloads whenever the server may hold something new, and
    // says why it failed or that the server may hold it (kit::writeThenShow).
    PageTask<> change(std::function<QCoro::Task<QJsonObject>(ApiClient &api)> send);

    AppState &m_state;
    int m_reloadKey = 0;
    AsyncViewBase *m_view = nullptr;
};
