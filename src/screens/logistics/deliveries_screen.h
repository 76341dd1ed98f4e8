#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class AsyncViewBase;

namespace kit {
class UxFilterChipsBase;
} // namespace kit

// The managers' list of the company's deliveries: a strip of status chips ("الكل" asks for every
// status), one card per delivery (order number, status, time, address, driver, recipient's phone)
// that opens the delivery's page, and "توصيل جديد" that opens the form. Coming back from a delivery's
// page always reloads; coming back from the form reloads only after it created one.
class DeliveriesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DeliveriesScreen(AppState &state, QWidget *parent = nullptr);
    ~DeliveriesScreen() override;

    static QString title() { return QStringLiteral("التوصيلات"); }

    AsyncViewBase *view() const { return m_view; }
    kit::UxFilterChipsBase *chips() const { return m_chips; }
    std::optional<QString> statusFilter() const { return m_statusFilter; }
    // The cards shown now, in their order (built a page at a time as the list scrolls).
    QList<QWidget *> cards() const;

    // Pushes the delivery's page, or the new-delivery form; the list hears of their writes as of any.
    PageTask<> openDetail(QString deliveryId);
    PageTask<> openNewDelivery();

private:
    void setFilter(const std::optional<QString> &status);
    void reload();
    QString viewKey() const;

    AppState &m_state;
    std::optional<QString> m_statusFilter;
    int m_reloadKey = 0;
    AsyncViewBase *m_view = nullptr;
    kit::UxFilterChipsBase *m_chips = nullptr;
};
