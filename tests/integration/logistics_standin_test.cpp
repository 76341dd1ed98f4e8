// The deliveries' status machine on the real stand-in: one table of (status, change, road, caller)
// with the times each move sets, assigning and reopening, the lists the pages read (drivers,
// available vehicles, the driver's own tasks), the position report's ranges, and a change sent again
// under its Idempotency-Key after a later move, which gets its first reply and changes nothing; new
// deliveries and their refusals, the list's filter, and the vehicles with their rules.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
namespace seed = standin::seed;

using testing_support::s;

namespace {
// Keeps the order of the list and puts an empty text where an entry has no id. Tests that care
// about the order compare the result directly; the others make a set of it first.
QStringList idsOf(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v[u"id"_s].toString();
    return out;
}
} // namespace

class LogisticsStandinTest : public SharedStandinTest
{
protected:
    // Sends one request as the user with this phone. Paths are given without "/api". With no body
    // argument none is passed on, which is not the same as passing an empty object.
    static StandinProcess::Reply call(const QByteArray &method, const QString &path, const char *phone,
        const std::optional<QJsonValue> &body = std::nullopt,
        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        return standin().call(method, path, body, token(s(phone)), headers);
    }
    // Reads one delivery as the grocery's owner, whoever made the change under test. It uses
    // EXPECT because GoogleTest's ASSERT macros work only in functions that return void, so after
    // a failed read the test goes on with whatever object the reply held.
    static QJsonObject delivery(const QString &id)
    {
        const auto reply = call("GET", u"/me/logistics/deliveries/"_s + id, seed::kOwnerPhone);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.object();
    }
    // A seeded delivery still waiting for a driver.
    static QString pendingDelivery()
    {
        // Looked up on each call, so call it after resetData and keep the id: once the delivery
        // has moved on, a second call would return another one or nothing. The check before
        // first() matters, since an empty array has no first element.
        const QJsonArray list = call("GET", u"/me/logistics/deliveries?status=pending"_s, seed::kOwnerPhone).array();
        EXPECT_FALSE(list.isEmpty());
        return list.isEmpty() ? QString() : list.first()[u"id"_s].toString();
    }
};

TEST_F(LogisticsStandinTest, TheDetailCarriesWhatItsPageReads)
{
    resetData();
    const QJsonObject transit = delivery(s(seed::kTransitDelivery));
    EXPECT_EQ(transit[u"status"_s].toString(), u"in_transit"_s);
    EXPECT_FALSE(transit[u"order"_s][u"orderNumber"_s].toString().isEmpty());
    EXPECT_EQ(transit[u"driver"_s][u"name"_s].toString(), s("خالد العلي"));
    EXPECT_EQ(transit[u"vehicle"_s][u"plate"_s].toString(), s("دمشق 77120"));
    for (const char *key :
        { "createdAt", "assignedAt", "pickedUpAt", "deliveryAddress", "recipientName", "recipientPhone", "fee" })
        EXPECT_FALSE(transit[QLatin1String(key)].isNull()) << key;
    // isNull holds for a key that is present with null, not for one left out, so this also asks
    // that the detail carries the key before the delivery has arrived.
    EXPECT_TRUE(transit[u"deliveredAt"_s].isNull());

    const QJsonObject waiting = delivery(pendingDelivery());
    EXPECT_TRUE(waiting[u"driver"_s].isNull());
    EXPECT_TRUE(waiting[u"vehicle"_s].isNull());
    EXPECT_TRUE(delivery(s(seed::kTransitWithoutPickupDelivery))[u"pickedUpAt"_s].isNull());
    EXPECT_FALSE(delivery(s(seed::kFailedDelivery))[u"failureReason"_s].toString().isEmpty());

    // Gathers the status of each delivery in the unfiltered list. The comparison as a set asks
    // that the seed data has at least one delivery in each of the six states and that no seventh
    // state turns up.
    QSet<QString> statuses;
    for (const QJsonValue &d : call("GET", u"/me/logistics/deliveries"_s, seed::kEmployeePhone).array())
        statuses.insert(d[u"status"_s].toString());
    EXPECT_EQ(statuses,
        (QSet<QString> { u"pending"_s, u"assigned"_s, u"in_transit"_s, u"delivered"_s, u"failed"_s, u"canceled"_s }));
    // Another company's delivery does not exist for it.
    EXPECT_EQ(
        call("GET", u"/me/logistics/deliveries/"_s + s(seed::kTransitDelivery), seed::kOtherOwnerPhone).status, 404);
}

TEST_F(LogisticsStandinTest, StatusChangesFollowOneMachineOnBothRoads)
{
    // The two paths by which a status can be changed: managers and employees use the one under
    // logistics, drivers the one under their own tasks.
    enum Road { manager, driver };
    // One attempted change. Rows do not build on each other, so a new one can be put anywhere in
    // the table.
    struct Row {
        const char *name;
        const char *delivery; // none: a pending one
        const char *target;
        Road road;
        const char *caller;
        int status;
        // For a refused change this is the status the delivery already had, which turns on the
        // comparison of the whole record at the end of the loop.
        const char *after; // the status read afterwards
        // Must be null before the change and filled after it. Besides times it can be
        // "failureReason", which the move to "failed" fills.
        const char *timeSet; // the key that the move fills, or none
    };
    // The refusals differ by cause: 403 for a role that may not use that road, 404 for a delivery
    // that is not the caller's or not their company's, 409 for a move the present status does not
    // allow. Asking for the status a delivery already has is answered with 200, as in "cancel
    // canceled again".
    const Row rows[] = {
        { "start as manager", seed::kAssignedDelivery, "in_transit", manager, seed::kManagerPhone, 200, "in_transit",
            "pickedUpAt" },
        { "start as the driver", seed::kAssignedDelivery, "in_transit", driver, seed::kDriverPhone, 200, "in_transit",
            "pickedUpAt" },
        { "start someone else's", seed::kAssignedDelivery, "in_transit", driver, seed::kSecondDriverPhone, 404,
            "assigned", nullptr },
        { "deliver as employee", seed::kTransitDelivery, "delivered", manager, seed::kEmployeePhone, 200, "delivered",
            "deliveredAt" },
        { "fail as the driver", seed::kTransitDelivery, "failed", driver, seed::kDriverPhone, 200, "failed",
            "failureReason" },
        { "cancel in transit", seed::kTransitDelivery, "canceled", manager, seed::kOwnerPhone, 409, "in_transit",
            nullptr },
        { "cancel pending", nullptr, "canceled", manager, seed::kManagerPhone, 200, "canceled", nullptr },
        { "cancel assigned", seed::kAssignedDelivery, "canceled", manager, seed::kManagerPhone, 200, "canceled",
            nullptr },
        { "driver cancels", seed::kAssignedDelivery, "canceled", driver, seed::kDriverPhone, 409, "assigned", nullptr },
        { "restart delivered", seed::kDeliveredDelivery, "in_transit", manager, seed::kManagerPhone, 409, "delivered",
            nullptr },
        { "start pending", nullptr, "in_transit", manager, seed::kManagerPhone, 409, "pending", nullptr },
        { "deliver failed", seed::kFailedDelivery, "delivered", driver, seed::kDriverPhone, 409, "failed", nullptr },
        { "deliver assigned", seed::kAssignedDelivery, "delivered", manager, seed::kManagerPhone, 409, "assigned",
            nullptr },
        { "cancel canceled again", seed::kCanceledDelivery, "canceled", manager, seed::kManagerPhone, 200, "canceled",
            nullptr },
        { "start in transit again", seed::kTransitDelivery, "in_transit", driver, seed::kDriverPhone, 200, "in_transit",
            nullptr },
        { "a driver on the manager's road", seed::kAssignedDelivery, "in_transit", manager, seed::kDriverPhone, 403,
            "assigned", nullptr },
        { "an employee on the driver's road", seed::kAssignedDelivery, "in_transit", driver, seed::kEmployeePhone, 403,
            "assigned", nullptr },
        { "another company", seed::kAssignedDelivery, "in_transit", manager, seed::kOtherOwnerPhone, 404, "assigned",
            nullptr },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Several rows start from the same seeded delivery, so each needs the seed state back. The
        // pending delivery is looked up only afterwards, in the data the row will really use.
        resetData();
        const QString id = row.delivery ? s(row.delivery) : pendingDelivery();
        // Kept whole, because the checks below need the old status, the old times and, for a
        // refusal, the entire record.
        const QJsonObject before = delivery(id);
        const QString path
            = (row.road == manager ? u"/me/logistics/deliveries/"_s : u"/me/driver/deliveries/"_s) + id + u"/status"_s;
        QJsonObject body { { u"status"_s, s(row.target) } };
        // Only a failure carries a reason. The blanks around it are there on purpose, for the
        // check further down that they are removed.
        if (QLatin1String(row.target) == "failed"_L1)
            body.insert(u"reason"_s, s("  المحل مغلق "));
        const auto reply = call("POST", path, row.caller, body);
        EXPECT_EQ(reply.status, row.status) << reply.body.toStdString();
        // A refusal has to bring a text that can be shown to the user, whatever its status code.
        if (reply.status >= 400) {
            EXPECT_FALSE(reply.message().isEmpty());
        }
        const QJsonObject after = delivery(id);
        EXPECT_EQ(after[u"status"_s].toString(), s(row.after));
        if (row.timeSet) {
            // The null check beforehand proves that this move filled the key. Without it a value
            // already in the seed data would pass as well.
            EXPECT_TRUE(before[QLatin1String(row.timeSet)].isNull());
            EXPECT_FALSE(after[QLatin1String(row.timeSet)].isNull());
        }
        if (QLatin1String(row.target) == "failed"_L1 && row.status == 200) {
            // Sent as "  المحل مغلق " and stored without the blanks at either end.
            EXPECT_EQ(after[u"failureReason"_s].toString(), s("المحل مغلق"));
        }
        // A refusal or a change to the same status leaves the record as it was.
        if (QLatin1String(row.after) == before[u"status"_s].toString()) {
            // Compares all fields and not just the status. For "cancel in transit" both records
            // are in_transit, and a time or reason written by the refused request would still show
            // up here.
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(LogisticsStandinTest, AssigningAndReopening)
{
    // One call to assign or reopen. The body holds only what was chosen, so a missing key means
    // that the driver or vehicle was not picked.
    struct Row {
        const char *name;
        const char *delivery; // none: a pending one
        const char *path; // "assign" or "reopen"
        QJsonObject body;
        int status;
        const char *after;
    };
    // The status depends on the driver, not the vehicle: a vehicle alone leaves the delivery
    // pending, while changing the vehicle of an assigned one keeps it assigned. A stopped vehicle
    // or a person who is no driver gives 422, another company's vehicle 404, and a delivery
    // already on its way 409.
    const Row rows[] = {
        { "driver and vehicle", nullptr, "assign",
            { { u"driverId"_s, s(seed::kSecondDriverId) }, { u"vehicleId"_s, s(seed::kFreeVehicle) } }, 200,
            "assigned" },
        { "a vehicle alone waits for a driver", nullptr, "assign", { { u"vehicleId"_s, s(seed::kFreeVehicle) } }, 200,
            "pending" },
        { "a platform vehicle", seed::kAssignedDelivery, "assign", { { u"vehicleId"_s, s(seed::kPlatformVehicle) } },
            200, "assigned" },
        { "nothing chosen", nullptr, "assign", {}, 422, "pending" },
        { "not a driver", nullptr, "assign", { { u"driverId"_s, s(seed::kEmployeeId) } }, 422, "pending" },
        { "a stopped vehicle", nullptr, "assign", { { u"vehicleId"_s, s(seed::kStoppedVehicle) } }, 422, "pending" },
        { "another company's vehicle", nullptr, "assign", { { u"vehicleId"_s, u"veh-other-car"_s } }, 404, "pending" },
        { "in transit", seed::kTransitDelivery, "assign", { { u"driverId"_s, s(seed::kDriverId) } }, 409,
            "in_transit" },
        { "reopen failed", seed::kFailedDelivery, "reopen", {}, 200, "pending" },
        { "reopen delivered", seed::kDeliveredDelivery, "reopen", {}, 409, "delivered" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetData();
        const QString id = row.delivery ? s(row.delivery) : pendingDelivery();
        // Sent as an employee, so the rows also show that this role may assign and reopen.
        const auto reply
            = call("POST", u"/me/logistics/deliveries/"_s + id + u'/' + s(row.path), seed::kEmployeePhone, row.body);
        EXPECT_EQ(reply.status, row.status) << reply.body.toStdString();
        const QJsonObject after = delivery(id);
        EXPECT_EQ(after[u"status"_s].toString(), s(row.after));
        // Only where the delivery ends up assigned. The row with a vehicle alone also answers 200
        // but stays pending, so it is left out.
        if (row.status == 200 && QLatin1String(row.after) == "assigned"_L1) {
            EXPECT_FALSE(after[u"assignedAt"_s].isNull());
        }
        // Back among the pending ones, the delivery must not carry the reason of its earlier
        // failure.
        if (QLatin1String(row.path) == "reopen"_L1 && row.status == 200) {
            EXPECT_TRUE(after[u"failureReason"_s].isNull());
        }
    }
    // The last row reset the data and touched another delivery, so this one is still failed and
    // could be reopened. The 403 therefore comes from the caller's role and not from the status.
    EXPECT_EQ(call("POST", u"/me/logistics/deliveries/"_s + s(seed::kFailedDelivery) + u"/reopen"_s, seed::kDriverPhone,
                  QJsonObject())
                  .status,
        403);
}

TEST_F(LogisticsStandinTest, ListsOfDriversVehiclesAndTheDriversOwnTasks)
{
    resetData();
    // Compared as a list, so the order of the two drivers is part of the check.
    EXPECT_EQ(idsOf(call("GET", u"/me/logistics/deliveries/drivers"_s, seed::kEmployeePhone).array()),
        (QStringList { s(seed::kDriverId), s(seed::kSecondDriverId) }));

    const QJsonArray vehicles = call("GET", u"/me/logistics/vehicles/available"_s, seed::kManagerPhone).array();
    // Holds the company's free vehicle and the platform's. The vehicle of the delivery in transit
    // and the stopped one are missing.
    EXPECT_EQ(idsOf(vehicles), (QStringList { s(seed::kFreeVehicle), s(seed::kPlatformVehicle) }));
    // The second entry is the platform's vehicle, which has no company key at all instead of a
    // null one.
    EXPECT_FALSE(vehicles.at(1).toObject().contains(u"companyId"_s));

    // Without a parameter the driver gets only the open tasks; "all=true" below adds the delivered
    // and the failed one. Both are compared as sets, so their order is not checked.
    const QStringList active = idsOf(call("GET", u"/me/driver/deliveries"_s, seed::kDriverPhone).array());
    EXPECT_EQ(QSet<QString>(active.begin(), active.end()),
        (QSet<QString> { s(seed::kAssignedDelivery), s(seed::kTransitDelivery) }));
    const QStringList all = idsOf(call("GET", u"/me/driver/deliveries?all=true"_s, seed::kDriverPhone).array());
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()),
        (QSet<QString> { s(seed::kAssignedDelivery), s(seed::kTransitDelivery), s(seed::kDeliveredDelivery),
            s(seed::kFailedDelivery) }));
    EXPECT_EQ(call("GET", u"/me/driver/deliveries"_s, seed::kManagerPhone).status, 403);

    // Once the bike's delivery has arrived, the bike is free again.
    ASSERT_EQ(call("POST", u"/me/driver/deliveries/"_s + s(seed::kTransitDelivery) + u"/status"_s, seed::kDriverPhone,
                  QJsonObject { { u"status"_s, u"delivered"_s } })
                  .status,
        200);
    // The same list did not hold this vehicle before, so its presence now is due to the delivery's
    // arrival.
    EXPECT_TRUE(idsOf(call("GET", u"/me/logistics/vehicles/available"_s, seed::kManagerPhone).array())
                    .contains(s(seed::kBusyVehicle)));
}

TEST_F(LogisticsStandinTest, APositionOutOfRangeIsRefusedAndTheLastOneKept)
{
    resetData();
    struct Row {
        QJsonObject body;
        int status;
    };
    // The limits themselves are allowed and anything beyond is not: latitude -90 and longitude 180
    // pass, -90.5 and 180.01 do not. A number sent as text or a missing longitude is refused as
    // well. The order matters, because the last row must be an accepted one that the read below
    // can find.
    const Row rows[] = {
        { { { u"lat"_s, 91 }, { u"lng"_s, 36 } }, 422 },
        { { { u"lat"_s, -90.5 }, { u"lng"_s, 36 } }, 422 },
        { { { u"lat"_s, 33.5 }, { u"lng"_s, 180.01 } }, 422 },
        { { { u"lat"_s, 33.5 }, { u"lng"_s, u"36.2"_s } }, 422 },
        { { { u"lat"_s, 33.5 } }, 422 },
        { { { u"lat"_s, 33.51 }, { u"lng"_s, 36.29 } }, 200 },
        { { { u"lat"_s, -90 }, { u"lng"_s, 180 } }, 200 },
        { { { u"lat"_s, 33.52 }, { u"lng"_s, 36.3 } }, 200 },
    };
    // No reset between the rows: they are reports of one driver, each accepted one replacing the
    // one before.
    for (const Row &row : rows) {
        const auto reply = call("POST", u"/me/driver/location"_s, seed::kDriverPhone, row.body);
        EXPECT_EQ(reply.status, row.status) << QJsonDocument(row.body).toJson().toStdString();
    }
    // Expects the final row, 33.52 and 36.3, and not the -90 and 180 accepted just before it.
    const QJsonObject last = call("GET", u"/me/driver/location"_s, seed::kDriverPhone).object();
    EXPECT_DOUBLE_EQ(last[u"lat"_s].toDouble(), 33.52);
    EXPECT_DOUBLE_EQ(last[u"lng"_s].toDouble(), 36.3);
    // Row 5 is a body that was accepted from the driver, so only the manager's role can be the
    // cause of the 403. The index has to move along if a row is put in before it.
    EXPECT_EQ(call("POST", u"/me/driver/location"_s, seed::kManagerPhone, rows[5].body).status, 403);
}

TEST_F(LogisticsStandinTest, AChangeSentAgainAfterALaterOneGetsItsFirstReply)
{
    resetData();
    const QString path = u"/me/logistics/deliveries/"_s + s(seed::kAssignedDelivery) + u"/status"_s;
    // Kept in a variable because the repeat must carry exactly this key. The change in between has
    // a key of its own, so it counts as a new request.
    const QList<std::pair<QByteArray, QByteArray>> first { { "Idempotency-Key", "dlv-first" } };
    const auto started
        = call("POST", path, seed::kManagerPhone, QJsonObject { { u"status"_s, u"in_transit"_s } }, first);
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    ASSERT_EQ(call("POST", path, seed::kManagerPhone, QJsonObject { { u"status"_s, u"delivered"_s } },
                  { { "Idempotency-Key", "dlv-second" } })
                  .status,
        200);

    // Same key, same path and same body as the first call. Sent without a key, a move from
    // delivered back to in_transit would be refused with 409, as the row "restart delivered"
    // shows, so the 200 can only be the stored reply.
    const auto again = call("POST", path, seed::kManagerPhone, QJsonObject { { u"status"_s, u"in_transit"_s } }, first);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.object(), started.object());
    // The header tells a caller that it got a repeated reply and not a fresh change.
    EXPECT_EQ(again.headers.value("idempotent-replayed"), "true");
    // The body of the repeat describes the older state, so the delivery is read again to show that
    // the later move still stands.
    EXPECT_EQ(delivery(s(seed::kAssignedDelivery))[u"status"_s].toString(), u"delivered"_s);
}

namespace {
// A confirmed order of the grocery that no open delivery holds yet.
QString freeConfirmedOrder(const std::function<StandinProcess::Reply(const QString &)> &get)
{
    // The orders that are taken. Only delivered and canceled deliveries release their order: a
    // failed one still holds it, just like a pending, assigned or in-transit one.
    QSet<QString> held;
    for (const QJsonValue &d : get(u"/me/logistics/deliveries"_s).array()) {
        const QString status = d[u"status"_s].toString();
        if (status != "delivered"_L1 && status != "canceled"_L1)
            held.insert(d[u"orderId"_s].toString());
    }
    for (const QJsonValue &o : get(u"/me/sales/orders?status=confirmed"_s).array()) {
        if (!held.contains(o[u"id"_s].toString()))
            return o[u"id"_s].toString();
    }
    // An empty id when each confirmed order is taken. The caller checks for it before sending
    // anything.
    return {};
}

// Finds a seeded order by its client reference and returns its id, the first match if there are
// several. With no match the result is empty, which the caller has to check.
QString orderByRef(const QJsonArray &orders, const char *ref)
{
    for (const QJsonValue &o : orders) {
        if (o[u"clientRef"_s].toString() == QLatin1String(ref))
            return o[u"id"_s].toString();
    }
    return {};
}
} // namespace

TEST_F(LogisticsStandinTest, ANewDeliveryIsRefusedWhereItWouldSendADriverWrong)
{
    // Names the sort of order a row needs, not its id: the ids are looked up in the loop, after
    // the data was reset.
    enum OrderKind { freeOrder, otherCompany, canceled, fulfilled, alreadyOut };
    struct Row {
        const char *name;
        OrderKind order;
        QJsonObject fields; // beside "orderId"
        const char *caller;
        int status;
        // Null marks a row that must be refused, and the loop chooses its checks by that.
        const char *after; // the new delivery's status on success
    };
    // The least a new delivery needs besides its order. The rows about orders and roles send just
    // this, so nothing in the fields can be the cause of their refusal.
    const QJsonObject address { { u"deliveryAddress"_s, s("دمشق — المزة") } };
    // Returns a copy of the address with more keys added, so each row differs from a valid body
    // only in what it names.
    const auto with = [&address](std::initializer_list<std::pair<QString, QJsonValue>> more) {
        QJsonObject body = address;
        for (const auto &[key, value] : more)
            body.insert(key, value);
        return body;
    };
    // The row about the address brings its own body, since " د " counts as one letter once the
    // blanks are removed. The phone rows show that only the form with "+" and no blanks is taken:
    // "+963944000111" passes, "0944123456" and "+963 944 123456" do not.
    const Row rows[] = {
        { "pending without a driver", freeOrder,
            with({ { u"fee"_s, 2500 }, { u"recipientPhone"_s, u"+963944000111"_s } }), seed::kManagerPhone, 201,
            "pending" },
        { "assigned with a driver", freeOrder,
            with({ { u"driverId"_s, s(seed::kSecondDriverId) }, { u"vehicleId"_s, s(seed::kFreeVehicle) } }),
            seed::kOwnerPhone, 201, "assigned" },
        { "a platform vehicle", freeOrder, with({ { u"vehicleId"_s, s(seed::kPlatformVehicle) } }), seed::kOwnerPhone,
            201, "pending" },
        { "another company's order", otherCompany, address, seed::kOwnerPhone, 404, nullptr },
        { "a canceled order", canceled, address, seed::kOwnerPhone, 409, nullptr },
        { "a fulfilled order", fulfilled, address, seed::kOwnerPhone, 409, nullptr },
        { "an order already out", alreadyOut, address, seed::kOwnerPhone, 409, nullptr },
        { "an address of one letter", freeOrder, { { u"deliveryAddress"_s, u" د "_s } }, seed::kOwnerPhone, 422,
            nullptr },
        { "a phone with a leading 0", freeOrder, with({ { u"recipientPhone"_s, u"0944123456"_s } }), seed::kOwnerPhone,
            422, nullptr },
        { "a phone with blanks", freeOrder, with({ { u"recipientPhone"_s, u"+963 944 123456"_s } }), seed::kOwnerPhone,
            422, nullptr },
        { "a negative fee", freeOrder, with({ { u"fee"_s, -1 } }), seed::kOwnerPhone, 422, nullptr },
        { "a fee as text", freeOrder, with({ { u"fee"_s, u"1000"_s } }), seed::kOwnerPhone, 422, nullptr },
        { "a driver who is no driver", freeOrder, with({ { u"driverId"_s, s(seed::kEmployeeId) } }), seed::kOwnerPhone,
            422, nullptr },
        { "a stopped vehicle", freeOrder, with({ { u"vehicleId"_s, s(seed::kStoppedVehicle) } }), seed::kOwnerPhone,
            422, nullptr },
        { "another company's vehicle", freeOrder, with({ { u"vehicleId"_s, u"veh-other-car"_s } }), seed::kOwnerPhone,
            404, nullptr },
        { "an employee", freeOrder, address, seed::kEmployeePhone, 403, nullptr },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetData();
        // Bound to the owner, because a row's caller may lack the right to read what the checks
        // need. It captures nothing, as call is static.
        const auto get = [](const QString &path) { return call("GET", path, seed::kOwnerPhone); };
        const QJsonArray orders = get(u"/me/sales/orders"_s).array();
        QString orderId;
        switch (row.order) {
        case freeOrder:
            orderId = freeConfirmedOrder(get);
            break;
        case otherCompany:
            // Taken from the pharmacy's own list, so the order does exist and the expected 404 is
            // about the company.
            orderId = call("GET", u"/me/sales/orders"_s, seed::kPharmacyOwnerPhone).array().first()[u"id"_s].toString();
            break;
        case canceled:
            orderId = orderByRef(orders, seed::kCanceledOrderRef);
            break;
        case fulfilled:
            orderId = orderByRef(orders, seed::kFulfilledOrderRef);
            break;
        case alreadyOut:
            orderId = orderByRef(orders, seed::kDeliveryOrderRef);
            break;
        }
        // A missing seed order would send an empty id, and a row could then be refused for the
        // wrong reason and still pass.
        ASSERT_FALSE(orderId.isEmpty());
        const int before = get(u"/me/logistics/deliveries"_s).array().size();
        QJsonObject body = row.fields;
        body.insert(u"orderId"_s, orderId);
        const auto reply = call("POST", u"/me/logistics/deliveries"_s, row.caller, body);
        EXPECT_EQ(reply.status, row.status) << reply.body.toStdString();
        const QJsonArray after = get(u"/me/logistics/deliveries"_s).array();
        // A refusal must explain itself and leave the number of deliveries as it was. The
        // remaining checks need a new delivery, so the row ends here.
        if (!row.after) {
            EXPECT_FALSE(reply.message().isEmpty());
            EXPECT_EQ(after.size(), before);
            continue;
        }
        // Must stop on a mismatch: the lines below take the head of the list to be the delivery
        // just made.
        ASSERT_EQ(after.size(), before + 1);
        // Newest first: the new one heads the list, as the list page shows it.
        const QJsonObject made = after.first().toObject();
        EXPECT_EQ(made[u"id"_s], reply.object()[u"id"_s]);
        EXPECT_EQ(made[u"status"_s].toString(), s(row.after));
        // Compares two truth values: the time of assignment is null exactly when the new delivery
        // is pending, and set when it started out assigned.
        EXPECT_EQ(made[u"assignedAt"_s].isNull(), QLatin1String(row.after) == "pending"_L1);
        EXPECT_FALSE(made[u"order"_s][u"orderNumber"_s].toString().isEmpty());
        // A second delivery for the same order is refused while the first is open.
        EXPECT_EQ(call("POST", u"/me/logistics/deliveries"_s, row.caller, body).status, 409);
    }
}

TEST_F(LogisticsStandinTest, TheListFiltersByStatusAndNamesOrderDriverAndPhone)
{
    resetData();
    const QJsonArray all = call("GET", u"/me/logistics/deliveries"_s, seed::kManagerPhone).array();
    // Makes sure that there are enough entries for the check of the order to mean something.
    ASSERT_GE(all.size(), 8);
    // Starts at 1 because each entry is compared with the one before it. The times are compared as
    // text, which follows time as long as they share one format, and equal times are allowed.
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_GE(all.at(i - 1)[u"createdAt"_s].toString(), all.at(i)[u"createdAt"_s].toString());
    for (const char *status : { "pending", "in_transit", "failed" }) {
        const QJsonArray some
            = call("GET", u"/me/logistics/deliveries?status="_s + s(status), seed::kManagerPhone).array();
        // Needed because the loop after it would check nothing on an empty list and so pass.
        EXPECT_FALSE(some.isEmpty()) << status;
        for (const QJsonValue &d : some)
            EXPECT_EQ(d[u"status"_s].toString(), s(status));
    }
    const QJsonArray transit
        = call("GET", u"/me/logistics/deliveries?status=in_transit"_s, seed::kManagerPhone).array();
    const QJsonObject first = transit.first().toObject();
    // Reading a key of something that is not an object gives an undefined value in Qt and then an
    // empty text, so a list entry without its driver fails here instead of crashing.
    EXPECT_FALSE(first[u"driver"_s][u"name"_s].toString().isEmpty());
    EXPECT_FALSE(first[u"recipientPhone"_s].toString().isEmpty());
}

TEST_F(LogisticsStandinTest, OrdersInListsCarryTheirCustomersAddress)
{
    resetData();
    // Changes the customer after the seeded orders were made. The orders below must show the new
    // text, so the address follows the customer and is not frozen when an order is created.
    ASSERT_EQ(call("PATCH", u"/me/customers/cus-grocery-mohammad"_s, seed::kOwnerPhone,
                  QJsonObject { { u"address"_s, s("دمشق — كفرسوسة، بناء 7") } })
                  .status,
        200);
    // Turns true once an order of this customer was met. Without it the test would pass even if
    // the list held none.
    bool seen = false;
    for (const QJsonValue &o : call("GET", u"/me/sales/orders"_s, seed::kManagerPhone).array()) {
        // The key is required on each order, with or without a customer, so a reader can tell "no
        // address" from a list that does not carry it.
        ASSERT_TRUE(o.toObject().contains(u"customerAddress"_s));
        if (o[u"storeCustomerId"_s].toString() == "cus-grocery-mohammad"_L1) {
            EXPECT_EQ(o[u"customerAddress"_s].toString(), s("دمشق — كفرسوسة، بناء 7"));
            seen = true;
        } else if (o[u"storeCustomerId"_s].toString().isEmpty()) {
            // An order without a customer has the key with null. For orders of other customers
            // only the presence of the key is checked.
            EXPECT_TRUE(o[u"customerAddress"_s].isNull());
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(LogisticsStandinTest, VehiclesAreKeptByManagersAndReadByEveryRole)
{
    // One request on vehicles. A null vehicle addresses the whole collection, as creating one
    // does, and otherwise the id is added to the path.
    struct Row {
        const char *name;
        QByteArray method;
        const char *vehicle; // none: the collection
        QJsonObject body;
        const char *caller;
        int status;
    };
    // The platform's truck and another company's car both answer 404 to the owner, while a driver
    // or an employee who tries to change something gets 403. Deleting is refused with 409 both for
    // the bike on its way and for the van of a delivery that is only assigned.
    const Row rows[] = {
        { "a new van", "POST", nullptr,
            { { u"plate"_s, u" حماة 123 "_s }, { u"type"_s, u"van"_s }, { u"capacityKg"_s, 12.5 } },
            seed::kManagerPhone, 201 },
        { "a capacity of null", "POST", nullptr,
            { { u"plate"_s, u"حماة 124"_s }, { u"type"_s, u"car"_s }, { u"capacityKg"_s, QJsonValue::Null } },
            seed::kOwnerPhone, 201 },
        { "no plate", "POST", nullptr, { { u"plate"_s, u"  "_s }, { u"type"_s, u"car"_s } }, seed::kOwnerPhone, 422 },
        { "a fifth type", "POST", nullptr, { { u"plate"_s, u"حماة 125"_s }, { u"type"_s, u"bus"_s } },
            seed::kOwnerPhone, 422 },
        { "a capacity as text", "POST", nullptr,
            { { u"plate"_s, u"حماة 126"_s }, { u"type"_s, u"car"_s }, { u"capacityKg"_s, u"abc"_s } },
            seed::kOwnerPhone, 422 },
        { "an employee adds", "POST", nullptr, { { u"plate"_s, u"حماة 127"_s }, { u"type"_s, u"car"_s } },
            seed::kEmployeePhone, 403 },
        { "start the stopped car again", "PATCH", seed::kStoppedVehicle, { { u"isActive"_s, true } },
            seed::kManagerPhone, 200 },
        { "a driver edits", "PATCH", seed::kFreeVehicle, { { u"isActive"_s, false } }, seed::kDriverPhone, 403 },
        { "the platform's truck", "PATCH", seed::kPlatformVehicle, { { u"note"_s, u"x"_s } }, seed::kOwnerPhone, 404 },
        { "delete the free-standing car", "DELETE", seed::kStoppedVehicle, {}, seed::kOwnerPhone, 200 },
        { "delete the bike in transit", "DELETE", seed::kBusyVehicle, {}, seed::kOwnerPhone, 409 },
        { "delete the van of an assigned delivery", "DELETE", seed::kFreeVehicle, {}, seed::kOwnerPhone, 409 },
        { "another company's car", "DELETE", "veh-other-car", {}, seed::kOwnerPhone, 404 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetData();
        const QString path = u"/me/logistics/vehicles"_s + (row.vehicle ? u"/"_s + s(row.vehicle) : QString());
        const auto before = call("GET", u"/me/logistics/vehicles"_s, seed::kOwnerPhone).array();
        // A DELETE goes out without any body; the empty object in those rows only fills the
        // column.
        const auto reply = row.method == "DELETE" ? call(row.method, path, row.caller)
                                                  : call(row.method, path, row.caller, row.body);
        EXPECT_EQ(reply.status, row.status) << reply.body.toStdString();
        const auto after = call("GET", u"/me/logistics/vehicles"_s, seed::kOwnerPhone).array();
        // A refusal must leave the entire list equal, fields included. For accepted requests only
        // the length is compared: one more after POST, one less after DELETE. An accepted PATCH is
        // judged by its status alone here and in detail at the end of the test.
        if (reply.status >= 400) {
            EXPECT_EQ(after, before);
        } else if (row.method == "POST") {
            EXPECT_EQ(after.size(), before.size() + 1);
        } else if (row.method == "DELETE") {
            EXPECT_EQ(after.size(), before.size() - 1);
        }
    }

    // Puts the seeded vehicles back, so the lists below do not depend on what the last row did.
    resetData();
    // Every role of the company reads the list; the platform's vehicles are not in it.
    for (const char *phone : { seed::kOwnerPhone, seed::kEmployeePhone, seed::kDriverPhone }) {
        const QStringList ids = idsOf(call("GET", u"/me/logistics/vehicles"_s, phone).array());
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()),
            (QSet<QString> { s(seed::kFreeVehicle), s(seed::kBusyVehicle), s(seed::kStoppedVehicle) }))
            << phone;
    }
    // A key left out of a change keeps its value; the text fields are kept trimmed.
    const auto made = call("POST", u"/me/logistics/vehicles"_s, seed::kOwnerPhone,
        QJsonObject { { u"plate"_s, u" حماة 9 "_s }, { u"type"_s, u"truck"_s }, { u"model"_s, u"فولفو"_s },
            { u"capacityKg"_s, 8000 }, { u"note"_s, u"للجملة"_s } });
    // The id of the new vehicle is needed for the change, so the test cannot go on without it.
    ASSERT_EQ(made.status, 201);
    // Sent as " حماة 9 " and kept without the outer blanks.
    EXPECT_EQ(made.object()[u"plate"_s].toString(), s("حماة 9"));
    // The request did not mention the key, so a new vehicle is in use unless told otherwise.
    EXPECT_TRUE(made.object()[u"isActive"_s].toBool());
    const QString id = made.object()[u"id"_s].toString();
    // Sends plate, type and isActive only. Model, capacity and note are left out on purpose and
    // must still have their first values below.
    const auto changed = call("PATCH", u"/me/logistics/vehicles/"_s + id, seed::kManagerPhone,
        QJsonObject { { u"plate"_s, u"حماة 10"_s }, { u"type"_s, u"van"_s }, { u"isActive"_s, false } });
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    const QJsonObject kept = changed.object();
    EXPECT_EQ(kept[u"model"_s].toString(), s("فولفو"));
    EXPECT_EQ(kept[u"capacityKg"_s].toDouble(), 8000);
    EXPECT_EQ(kept[u"note"_s].toString(), s("للجملة"));
    EXPECT_EQ(kept[u"type"_s].toString(), u"van"_s);
    // An explicit false counts as a value that was sent, unlike a key left out, so it replaces the
    // true from the creation.
    EXPECT_FALSE(kept[u"isActive"_s].toBool());
}
