#pragma once

// What the delivery pages read from a delivery record and offer for it, without widgets: the status
// with its fallback, the driver's and the vehicle's lines, the four steps of the timeline, the
// actions a manager and a driver have for each status, the reason asked for a failure or a
// cancellation, the driver's counters and the body of an assignment.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace delivery_view {

// A record's "status"; a missing or empty one is `fallback` ("pending" on the manager's pages,
// "assigned" on the driver's cards).
QString statusOf(const QJsonObject &delivery, const QString &fallback);
// A value as text: text as it is, a number written shortest, anything else empty.
QString textOf(const QJsonValue &value);
// "order"."orderNumber", "—" when missing.
QString orderNumber(const QJsonObject &delivery);
// The driver's name, "لم يُسند" when there is none.
QString driverLabel(const QJsonObject &delivery);
// The vehicle's plate and model joined with " · ", "لم تُحدّد" when neither is there.
QString vehicleLabel(const QJsonObject &delivery);

struct TimelineStep {
    QString label;
    QString time;
    bool done = false;
    bool current = false;
    bool last = false;
};
QList<TimelineStep> timeline(const QJsonObject &delivery);

enum class Action { assign, start, deliver, fail, cancel, reopen };
enum class ActionStyle { outline, cta, success, danger };

struct ActionSpec {
    Action action;
    QString label;
    ActionStyle style;
    // The status the action asks for; none for the direct calls (assign, reopen).
    std::optional<QString> target;
};
// The manager's buttons for a status, in their order; none for delivered, canceled and unknown codes.
QList<ActionSpec> managerActions(const QString &status);
// The driver's buttons on a task card.
QList<ActionSpec> driverActions(const QString &status);

// The title of the reason dialog for "failed" or "canceled".
QString reasonTitle(const QString &status);
// The dialog's (trimmed) answer as a reason: empty is none.
std::optional<QString> reasonFrom(const QString &answer);

// The driver's three counters over all of their deliveries.
struct Summary {
    int active = 0; // assigned or in transit
    int delivered = 0;
    int failed = 0;
};
Summary summarize(const QList<QJsonObject> &deliveries);

// The assign sheet's entries and its answer.
QString driverOptionLabel(const QJsonObject &driver);
QString vehicleOptionLabel(const QJsonObject &vehicle);
std::optional<QJsonObject> assignBody(const std::optional<QString> &driverId, const std::optional<QString> &vehicleId);

} // namespace delivery_view
