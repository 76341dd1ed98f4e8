// Work shifts: each member of staff opens one when starting work and closes it when leaving.

#include "routes.h"
#include "store.h"
#include "util.h"

#include <algorithm>

namespace standin {

namespace {
// A shift document is created as "open" and turned to "closed" by the close route, with no way
// back. The open route keeps each user to one open shift at a time by asking openShiftOf first.
QString shifts()
{
    return QStringLiteral("work_shifts");
}

// Scans the company's shifts and returns the first open one of this user, or nothing. Finished
// shifts and those of colleagues don't count.
std::optional<QJsonObject> openShiftOf(Store &store, const QString &companyId, const QString &userId)
{
    for (const QJsonObject &s : store.all(shifts(), companyId)) {
        if (text(s, QStringLiteral("userId")) == userId && text(s, QStringLiteral("status")) == QLatin1String("open"))
            return s;
    }
    return std::nullopt;
}

// A missing note and one made of spaces both come back empty, and the callers store that as null.
// A value of another type, such as a number, is refused with 422.
QString optionalNote(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v))
        return {};
    if (!v.isString())
        throw HttpError(422, QStringLiteral("ملاحظة غير صالحة"));
    return v.toString().trimmed();
}
} // namespace

void registerShiftRoutes(Api &api)
{
    api.get(QStringLiteral("/me/shifts/current"), Access::signedIn(), [](Context &ctx) {
        auto open = openShiftOf(ctx.store(), ctx.companyId(), ctx.userId());
        // Having no open shift is a normal state, so the answer is a null body, not an error.
        return open ? Reply::json(*open) : Reply::null();
    });

    api.post(QStringLiteral("/me/shifts/open"), Access::signedIn(), [](Context &ctx) {
        const QString note = optionalNote(ctx.body(), QStringLiteral("openNote"));
        Store &store = ctx.store();
        // Stops a second shift for the same user only; others in the company can have theirs open
        // at the same time.
        if (openShiftOf(store, ctx.companyId(), ctx.userId()))
            throw HttpError(409, QStringLiteral("لديك وردية جارية بالفعل"));
        // The user's name is copied in, so the shift keeps the name held at its start even if the
        // account is renamed later.
        QJsonObject shift { { QStringLiteral("userId"), ctx.userId() },
            { QStringLiteral("userName"), ctx.session().user.value(QStringLiteral("name")) },
            { QStringLiteral("status"), QStringLiteral("open") }, { QStringLiteral("startedAt"), isoTime(store.now()) },
            { QStringLiteral("endedAt"), QJsonValue::Null },
            { QStringLiteral("openNote"), note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(note) } };
        return Reply::json(store.insert(shifts(), ctx.companyId(), shift), 201);
    });

    // The user closes their own shift; an owner or a manager may close anyone's, which marks it
    // as closed by the management.
    api.post(QStringLiteral("/me/shifts/{id}/close"), Access::signedIn(),
        [](Context &ctx) {
            const QString note = optionalNote(ctx.body(), QStringLiteral("closeNote"));
            Store &store = ctx.store();
            QJsonObject shift = store.require(shifts(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            const bool own = text(shift, QStringLiteral("userId")) == ctx.userId();
            // Permission is checked before the state, so a colleague without the right gets 403
            // whether the shift is open or finished.
            if (!own && !ctx.isManagement())
                throw HttpError(403, msg::forbidden());
            // Closing again would overwrite the end time, the duration and the one who closed it.
            if (text(shift, QStringLiteral("status")) != QLatin1String("open"))
                throw HttpError(409, QStringLiteral("هذه الوردية منتهية"));
            const qint64 now = store.now();
            // A start time that can't be read is taken as now, which gives a duration of 0.
            const qint64 started = parseIsoTime(text(shift, QStringLiteral("startedAt"))).value_or(now);
            shift.insert(QStringLiteral("status"), QStringLiteral("closed"));
            shift.insert(QStringLiteral("endedAt"), isoTime(now));
            // Whole minutes, rounded down: 8 h 5 min 59 s is 29,159,000 ms and gives 485. The
            // lower bound of 0 covers a clock that was set back during the shift.
            shift.insert(QStringLiteral("durationMinutes"), qint64(std::max<qint64>(0, now - started) / 60000));
            shift.insert(QStringLiteral("closeNote"), note.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(note));
            shift.insert(QStringLiteral("closedById"), ctx.userId());
            // Depends on whose shift it is, not on the caller's role: a manager closing their own
            // shift stores false.
            shift.insert(QStringLiteral("forcedClose"), !own);
            return Reply::json(store.save(shifts(), shift));
        },
        { { QStringLiteral("id"), shifts() } });

    // The caller's shifts, newest first; an owner or a manager may ask for another user's.
    api.get(QStringLiteral("/me/shifts"), Access::signedIn(), [](Context &ctx) {
        QString userId = ctx.userId();
        // An empty userId, or the caller's own, is treated as no request for another user and
        // needs no special right.
        if (auto asked = ctx.query(QStringLiteral("userId")); asked && !asked->isEmpty() && *asked != userId) {
            if (!ctx.isManagement())
                throw HttpError(403, msg::forbidden());
            // Called for its check alone: the id has to be a user of this company.
            ctx.store().require(QStringLiteral("users"), ctx.companyId(), *asked);
            userId = *asked;
        }
        const auto status = ctx.query(QStringLiteral("status"));
        std::vector<QJsonObject> list = ctx.store().all(shifts(), ctx.companyId());
        // Drops the shifts of other users and, when a status is asked for, those with a different
        // one. An unknown status gives an empty list, not an error.
        std::erase_if(list, [&](const QJsonObject &s) {
            return text(s, QStringLiteral("userId")) != userId
                || (status && !status->isEmpty() && text(s, QStringLiteral("status")) != *status);
        });
        // Nothing here sorts by start time: newest first comes from reversing the order in which
        // the store returns the shifts, so it relies on that order being oldest first.
        std::reverse(list.begin(), list.end());
        QJsonArray out;
        for (const QJsonObject &s : list)
            out.append(s);
        return Reply::json(out);
    });
}

} // namespace standin
