#pragma once

#include "widgets/page_task.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace kit {
class UxButton;
} // namespace kit

// The form in which a manager sends a confirmed order out: the order (its customer fills the
// recipient), the address, the recipient, optionally a driver and a vehicle, the fee and notes. It
// needs the network and queues nothing; it answers true once the server has created the delivery.
class NewDeliveryScreen : public QWidget
{
    Q_OBJECT

public:
    enum class Phase { loading, failed, loaded };

    explicit NewDeliveryScreen(AppState &state, QWidget *parent = nullptr);
    ~NewDeliveryScreen() override;

    Phase phase() const { return m_phase; }
    bool saving() const { return m_saving; }
    // The orders offered: those whose status is exactly "confirmed".
    const QList<QJsonObject> &orders() const { return m_orders; }
    const QList<QJsonObject> &drivers() const { return m_drivers; }
    const QList<QJsonObject> &vehicles() const { return m_vehicles; }
    std::optional<QString> orderId() const { return m_orderId; }
    std::optional<QString> driverId() const { return m_driverId; }
    std::optional<QString> vehicleId() const { return m_vehicleId; }
    // The chosen order; an empty object when its id is not among the orders, none when none is chosen.
    std::optional<QJsonObject> selectedOrder() const;

    // Chooses an order as the drop-down does, filling the recipient from it.
    void pickOrder(const QString &id);
    // A tap on a driver's tile: chooses that driver, or clears the choice when it was the chosen one.
    void tapDriver(const QString &id);

    // Loads the orders, the drivers and the available vehicles at once.
    PageTask<> load();
    // Checks the form and creates the delivery.
    PageTask<> save();

signals:
    void loadEnded();
    void saveEnded();

private:
    void setPhase(Phase phase);
    QWidget *buildForm();
    // The form's four cards, each under its heading.
    void buildOrderSection(QVBoxLayout *column, QWidget *content);
    void buildAddressSection(QVBoxLayout *column, QWidget *content);
    void buildAssignSection(QVBoxLayout *column, QWidget *content);
    void buildDetailsSection(QVBoxLayout *column, QWidget *content);
    // `edit` shows its message under it in `error`, from its first edit on.
    void watchCheck(QLineEdit *edit, QLabel *error, std::function<std::optional<QString>(const QString &)> check);
    // Runs every check and shows its message; true when all pass.
    bool validate();
    void showCheck(QLineEdit *field);
    void refreshDrivers();
    void snack(const QString &text);

    AppState &m_state;
    Phase m_phase = Phase::loading;
    bool m_saving = false;
    QList<QJsonObject> m_orders;
    QList<QJsonObject> m_drivers;
    QList<QJsonObject> m_vehicles;
    std::optional<QString> m_orderId;
    std::optional<QString> m_driverId;
    std::optional<QString> m_vehicleId;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_form = nullptr;
    QComboBox *m_orderBox = nullptr;
    QLabel *m_orderError = nullptr;
    QWidget *m_filledNote = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_recipientName = nullptr;
    QLineEdit *m_recipientPhone = nullptr;
    QLineEdit *m_fee = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QComboBox *m_vehicleBox = nullptr;
    QList<QAbstractButton *> m_driverOptions;
    // The text fields that check themselves, with the label of their message.
    struct Check {
        QLabel *error;
        std::function<std::optional<QString>(const QString &)> check;
    };
    QHash<QLineEdit *, Check> m_checks;
    kit::UxButton *m_saveButton = nullptr;
};
