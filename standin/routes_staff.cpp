// Staff accounts and branches. Everyone who works for the shop reads them; owners and managers write
// them. An account's sign-in data (its phone and password digest) lives with the credentials, never in
// the document, so no reply can carry a secret.

#include "auth.h"
#include "collections.h"
#include "fields.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <SQLiteCpp/Statement.h>

#include <cmath>

namespace standin {

namespace {

// An account is kept in two places joined by the user id: this document, and a row in the
// credentials table with the phone and password hash. The phone is in both, so a change to it has
// to be written to both.
QString users()
{
    return QStringLiteral("users");
}

QString branches()
{
    return QStringLiteral("branches");
}

// The owner's role and the platform operator's are left out, so checkedRole can't hand them out.
const QStringList &givenRoles()
{
    static const QStringList roles { QStringLiteral("company_manager"), QStringLiteral("company_employee"),
        QStringLiteral("driver") };
    return roles;
}

// Only "active" lets the account work: setStatus stores isActive as false for the other two.
const QStringList &statuses()
{
    static const QStringList codes { QStringLiteral("active"), QStringLiteral("suspended"),
        QStringLiteral("disabled") };
    return codes;
}

bool isOwner(const QJsonObject &user)
{
    return text(user, QStringLiteral("role")) == QLatin1String("company_owner");
}

// The platform's operator may sit in a company's records, but is no member of its staff.
bool isStaffAccount(const QJsonObject &user)
{
    return text(user, QStringLiteral("role")) != QLatin1String("platform_admin");
}

// Gives each reply the same shape whatever the stored document lacks, without changing the
// document. The secret fields are removed here in addition to what publicUser does.
QJsonObject presentUser(const QJsonObject &user)
{
    QJsonObject out = publicUser(user);
    for (const char *secret : { "password", "passwordHash", "pin", "pinHash" })
        out.remove(QString::fromLatin1(secret));
    // A record without a text status gets one from isActive. Only an explicit false means
    // "disabled"; a missing flag counts as active.
    if (!out.value(QStringLiteral("status")).isString())
        out.insert(QStringLiteral("status"),
            out.value(QStringLiteral("isActive")) == QJsonValue(false) ? QStringLiteral("disabled")
                                                                       : QStringLiteral("active"));
    if (!out.value(QStringLiteral("isDefaultDriver")).isBool())
        out.insert(QStringLiteral("isDefaultDriver"), false);
    if (!out.contains(QStringLiteral("branchId")))
        out.insert(QStringLiteral("branchId"), QJsonValue::Null);
    return out;
}

// Used for accounts and for branches. A value that isn't text becomes empty and gets the same
// refusal as a name that is too short. The length is taken after trimming, and the trimmed name is
// what is stored.
QString checkedName(const QJsonValue &value)
{
    const QString name = value.isString() ? value.toString().trimmed() : QString();
    if (name.size() < 2)
        throw HttpError(422, QStringLiteral("الاسم مطلوب (حرفان على الأقل)"));
    return name;
}

// The userId is the one account allowed to hold the number already. An update passes its own id,
// so resending an unchanged phone is accepted; a new account passes an empty one, so any holder is
// a conflict.
QString checkedPhone(Store &store, const QJsonValue &value, const QString &userId)
{
    const QString phone = value.isString() ? value.toString().trimmed() : QString();
    if (phone.isEmpty())
        throw HttpError(422, QStringLiteral("رقم الجوال مطلوب"));
    if (!phoneAcceptable(phone))
        throw HttpError(422, QStringLiteral("صيغة رقم الجوال غير صحيحة"));
    // The lookup isn't given a company, so the number is not checked within this company alone.
    const std::optional<QString> holder = userIdByPhone(store, phone);
    if (holder && *holder != userId)
        throw HttpError(409, QStringLiteral("رقم الجوال مستخدم لحساب آخر"));
    return phone;
}

// Unlike the other texts, a password is not trimmed, so it is judged exactly as typed. The length
// check comes before the character rules so that a short one, such as the five characters of
// "abc12", gets the message about length.
QString checkedPassword(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        throw HttpError(422, QStringLiteral("كلمة المرور مطلوبة"));
    const QString password = value.toString();
    if (password.size() < 6)
        throw HttpError(422, QStringLiteral("كلمة المرور 6 خانات على الأقل"));
    if (!passwordAcceptable(password))
        throw HttpError(422, QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)"));
    return password;
}

// A missing, null or blank value gives null, which is how an update clears the address. The only
// test of its form is that it contains an @.
QJsonValue checkedEmail(const QJsonValue &value)
{
    if (isAbsent(value))
        return QJsonValue::Null;
    if (!value.isString())
        throw HttpError(422, QStringLiteral("البريد الإلكتروني غير صالح"));
    const QString email = value.toString().trimmed();
    if (email.isEmpty())
        return QJsonValue::Null;
    if (!email.contains(QLatin1Char('@')))
        throw HttpError(422, QStringLiteral("البريد الإلكتروني غير صالح"));
    return email;
}

// Only the three roles the staff dialog offers are ever given: ownership is not handed out here.
QString checkedRole(const QJsonValue &value)
{
    // A role that exists but isn't given here is answered with 403, and a code that no role has
    // with 422. A value that isn't text becomes empty and takes the same path.
    const QString role = value.isString() ? value.toString() : QString();
    if (givenRoles().contains(role))
        return role;
    if (roleFromCode(role))
        throw HttpError(403, QStringLiteral("لا يمكن منح هذا الدور من إدارة الموظفين"));
    throw HttpError(422, QStringLiteral("دور غير معروف"));
}

QString checkedStatus(const QJsonValue &value)
{
    const QString status = value.isString() ? value.toString() : QString();
    if (!statuses().contains(status))
        throw HttpError(422, QStringLiteral("حالة الحساب غير صالحة"));
    return status;
}

// The branch a body names (the route's links have found it the company's); none when left empty.
QJsonValue branchOf(const QJsonObject &body)
{
    const std::optional<QString> id = linkedId(body, QStringLiteral("branchId"));
    return id ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

// Strict on type: 1 or the text "true" is refused, and the message names the key.
bool checkedFlag(const QJsonValue &value, const QString &key)
{
    if (!value.isBool())
        throw HttpError(422, QStringLiteral("قيمة غير صالحة: ") + key);
    return value.toBool();
}

// The default driver gets the work that cannot go to the nearest one: there is at most one.
void settleDefaultDriver(Context &ctx, QJsonObject &user, std::optional<bool> wanted)
{
    // The role is read from the user passed in, so a role change has to be applied to it first.
    // This saves the other drivers but not the user itself, which the caller must save afterwards.
    const bool driver = text(user, QStringLiteral("role")) == QLatin1String("driver");
    // Only an explicit request for a non-driver is an error, and it is thrown before anything is
    // written.
    if (wanted && *wanted && !driver)
        throw HttpError(422, QStringLiteral("السائق الافتراضي يجب أن يكون بدور سائق"));
    // When the body doesn't mention the flag, the stored value is kept, but only for a driver. A
    // default driver who is made an employee therefore loses the mark without an error.
    const bool isDefault = driver && wanted.value_or(user.value(QStringLiteral("isDefaultDriver")).toBool());
    user.insert(QStringLiteral("isDefaultDriver"), isDefault);
    // Taking the mark away chooses no successor, so the company may have no default driver.
    if (!isDefault)
        return;
    const QString id = text(user, QStringLiteral("id"));
    for (QJsonObject other : ctx.store().all(users(), ctx.companyId())) {
        // The user's own stored record is skipped. On an update it may still hold the old mark,
        // and the caller is about to save it.
        if (text(other, QStringLiteral("id")) != id && other.value(QStringLiteral("isDefaultDriver")).toBool()) {
            other.insert(QStringLiteral("isDefaultDriver"), false);
            ctx.store().save(users(), other);
        }
    }
}

// Sets both fields together so that they can't disagree; change the status through here and not by
// inserting one of them alone.
void setStatus(QJsonObject &user, const QString &status)
{
    user.insert(QStringLiteral("status"), status);
    user.insert(QStringLiteral("isActive"), status == QLatin1String("active"));
}

// SQL can't take a column name as a bound parameter, so it is joined into the statement. Callers
// must pass a name fixed in the code, as the two calls in updateUser do, and never a value from a
// request. When no row has this user id, nothing is changed.
void updateCredentials(Store &store, const QString &userId, const char *column, const QString &value)
{
    SQLite::Statement st(store.db(), std::string("UPDATE credentials SET ") + column + " = ? WHERE user_id = ?");
    st.bind(1, value.toStdString());
    st.bind(2, userId.toStdString());
    st.exec();
}

// Each field is checked before the first write, and the first failure decides the answer. The
// order is then: other drivers lose their mark, the document is stored, and the credentials are
// added.
Reply createUser(Context &ctx)
{
    const QJsonObject body = ctx.body();
    Store &store = ctx.store();
    QJsonObject user;
    user.insert(QStringLiteral("name"), checkedName(body.value(QStringLiteral("name"))));
    const QJsonValue role = body.value(QStringLiteral("role"));
    // Without a role the account becomes an ordinary employee, the default for someone added
    // without further choice.
    user.insert(QStringLiteral("role"), isAbsent(role) ? QStringLiteral("company_employee") : checkedRole(role));
    const QString phone = checkedPhone(store, body.value(QStringLiteral("phone")), QString());
    user.insert(QStringLiteral("phone"), phone);
    // Kept in a local variable and never put on the user document; it goes only to addCredentials.
    const QString password = checkedPassword(body.value(QStringLiteral("password")));
    user.insert(QStringLiteral("email"), checkedEmail(body.value(QStringLiteral("email"))));
    user.insert(QStringLiteral("branchId"), branchOf(body));
    const QJsonValue status = body.value(QStringLiteral("status"));
    setStatus(user, isAbsent(status) ? QStringLiteral("active") : checkedStatus(status));
    user.insert(QStringLiteral("hasPin"), false);
    // The id is made here because settleDefaultDriver compares it with the other accounts before
    // the document is stored.
    user.insert(QStringLiteral("id"), newId());
    const QJsonValue flag = body.value(QStringLiteral("isDefaultDriver"));
    // Comes after all other checks because it may write to other accounts; a later refusal would
    // leave their marks already removed.
    settleDefaultDriver(ctx, user,
        isAbsent(flag) ? std::nullopt : std::optional<bool>(checkedFlag(flag, QStringLiteral("isDefaultDriver"))));
    user = store.insert(users(), ctx.companyId(), user);
    addCredentials(store, text(user, QStringLiteral("id")), phone, password, std::nullopt);
    return Reply::json(presentUser(user), 201);
}

Reply updateUser(Context &ctx)
{
    const QJsonObject body = ctx.body();
    Store &store = ctx.store();
    // Stays unchanged as the picture of the account before the update; the role and status
    // decisions below compare against it.
    const QJsonObject before = store.require(users(), ctx.companyId(), ctx.param(QStringLiteral("id")));
    // Answers as if the account didn't exist, the same as the route that reads one account.
    if (!isStaffAccount(before))
        throw HttpError(404, msg::notFound());
    const QString id = text(before, QStringLiteral("id"));
    const bool owner = isOwner(before);
    // A manager can't change anything on the owner's account, not even the name.
    if (owner && ctx.role() != kOwner)
        throw HttpError(403, QStringLiteral("حساب المالك لا يعدّله إلا المالك"));
    QJsonObject user = before;

    // Here and below, a key that is absent keeps the stored value, while one that is present is
    // checked even when null. A null name is therefore refused, but a null email clears the
    // address.
    if (body.contains(QStringLiteral("name")))
        user.insert(QStringLiteral("name"), checkedName(body.value(QStringLiteral("name"))));
    if (body.contains(QStringLiteral("role"))) {
        const QJsonValue role = body.value(QStringLiteral("role"));
        // Sending the role an account already has changes nothing, the owner's included.
        if (role.toString() != text(before, QStringLiteral("role"))) {
            if (owner)
                throw HttpError(403, QStringLiteral("لا يمكن تغيير دور مالك المتجر"));
            user.insert(QStringLiteral("role"), checkedRole(role));
        }
    }
    if (body.contains(QStringLiteral("status"))) {
        const QString status = checkedStatus(body.value(QStringLiteral("status")));
        // Sending "active" for the owner is accepted, so a form that submits all its fields still
        // works.
        if (owner && status != QLatin1String("active"))
            throw HttpError(403, QStringLiteral("لا يمكن إيقاف حساب مالك المتجر"));
        setStatus(user, status);
    }
    // The new phone and password are held back until all checks have passed and the document is
    // saved; only then are the credentials changed.
    std::optional<QString> phone;
    if (body.contains(QStringLiteral("phone"))) {
        phone = checkedPhone(store, body.value(QStringLiteral("phone")), id);
        user.insert(QStringLiteral("phone"), *phone);
    }
    std::optional<QString> password;
    if (body.contains(QStringLiteral("password")))
        password = checkedPassword(body.value(QStringLiteral("password")));
    if (body.contains(QStringLiteral("email")))
        user.insert(QStringLiteral("email"), checkedEmail(body.value(QStringLiteral("email"))));
    if (body.contains(QStringLiteral("branchId")))
        user.insert(QStringLiteral("branchId"), branchOf(body));
    const QJsonValue flag = body.value(QStringLiteral("isDefaultDriver"));
    // Runs on every update, even one without the flag, and after the role was set, so that a
    // driver given another role loses the default mark in the same request.
    settleDefaultDriver(ctx, user,
        isAbsent(flag) ? std::nullopt : std::optional<bool>(checkedFlag(flag, QStringLiteral("isDefaultDriver"))));

    user = store.save(users(), user);
    // The document shows the phone, but signing in relies on the credentials; without this line
    // the old number would go on working there.
    if (phone)
        updateCredentials(store, id, "phone", *phone);
    if (password)
        updateCredentials(store, id, "password_hash", hashSecret(*password));
    // A new password ends every session signed in with the old one; an account taken out of service
    // loses its sessions, so bringing it back later does not revive them.
    const bool stopped = user.value(QStringLiteral("isActive")) == QJsonValue(false)
        && before.value(QStringLiteral("isActive")) != QJsonValue(false);
    // Being stopped means going from active to inactive in this update. Active to suspended ends
    // the sessions; suspended to disabled doesn't count, since the account was already out of
    // service. A missing isActive counts as active before the change.
    if (password || stopped)
        revokeUserSessions(store, id);
    return Reply::json(presentUser(user));
}

} // namespace

void registerStaffRoutes(Api &api)
{
    // ----- accounts -----
    CollectionSpec accounts;
    accounts.path = QStringLiteral("/me/staff/users");
    accounts.collection = users();
    accounts.read = Access::staffAndDrivers();
    // Filters the list in the same way as the single-account route below, so the platform's
    // operator appears in neither.
    accounts.keep = [](Context &, const QJsonObject &user) { return isStaffAccount(user); };
    accounts.present = [](Context &, const QJsonObject &user) { return presentUser(user); };
    // Only the list comes from the generic collection. Creating and updating need the credentials
    // and sessions handled too, so they have functions of their own.
    accounts.get = accounts.create = accounts.patch = accounts.remove = false;
    addCollection(api, accounts);
    const std::map<QString, QString> scope { { QStringLiteral("id"), users() } };
    api.get(
        QStringLiteral("/me/staff/users/{id}"), Access::staffAndDrivers(),
        [](Context &ctx) {
            const QJsonObject user = ctx.store().require(users(), ctx.companyId(), ctx.param(QStringLiteral("id")));
            if (!isStaffAccount(user))
                throw HttpError(404, msg::notFound());
            return Reply::json(presentUser(user));
        },
        scope);
    // Makes the router check that the branchId in a body is a branch of the company. branchOf
    // relies on this and makes no lookup itself.
    const std::vector<BodyLink> branchLink { { QStringLiteral("branchId"), branches() } };
    api.post(QStringLiteral("/me/staff/users"), Access::management(), branchLink, createUser);
    api.patch(QStringLiteral("/me/staff/users/{id}"), Access::management(), branchLink, updateUser, scope);

    // ----- branches -----
    CollectionSpec branchSpec;
    branchSpec.path = QStringLiteral("/me/staff/branches");
    branchSpec.collection = branches();
    branchSpec.read = Access::staffAndDrivers();
    branchSpec.write = Access::management();
    // No delete route is offered for branches, whose ids are held by accounts as branchId.
    branchSpec.remove = false;
    // The validation insists on a boolean, so a new branch that doesn't mention the flag needs
    // this value to pass.
    branchSpec.defaults = { { QStringLiteral("isDefault"), false } };
    branchSpec.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        doc.insert(QStringLiteral("name"), checkedName(doc.value(QStringLiteral("name"))));
        // Called only for its refusal of values that aren't boolean; the result isn't needed.
        checkedFlag(doc.value(QStringLiteral("isDefault")), QStringLiteral("isDefault"));
        const QJsonValue address = doc.value(QStringLiteral("address"));
        if (!isAbsent(address) && !address.isString())
            throw HttpError(422, QStringLiteral("العنوان غير صالح"));
        const QJsonValue phone = doc.value(QStringLiteral("phone"));
        if (!isAbsent(phone)) {
            // A phone that isn't text is replaced by a dash so that it goes through the same
            // format check as a mistyped number. An empty text is accepted and means no phone.
            const QString number = phone.isString() ? phone.toString().trimmed() : QStringLiteral("-");
            if (!number.isEmpty() && !phoneAcceptable(number))
                throw HttpError(422, QStringLiteral("صيغة رقم الهاتف غير صحيحة"));
        }
        // A patch that leaves a coordinate out keeps the stored one, so the pair is checked as stored.
        const QJsonValue lat = doc.value(QStringLiteral("latitude"));
        const QJsonValue lng = doc.value(QStringLiteral("longitude"));
        // One coordinate alone is refused; having neither is fine and means the branch has no
        // location.
        if (isAbsent(lat) != isAbsent(lng))
            throw HttpError(422, QStringLiteral("الموقع يحتاج خط العرض وخط الطول معاً"));
        if (!isAbsent(lat)) {
            const std::optional<double> a = strictNumber(lat);
            const std::optional<double> b = strictNumber(lng);
            // The limits themselves are allowed: a latitude of 90 passes and 90.5 doesn't; the
            // same holds for a longitude of 180.
            if (!a || !b || std::fabs(*a) > 90 || std::fabs(*b) > 180)
                throw HttpError(422, QStringLiteral("الموقع غير صالح"));
        }
    };
    // One default branch: choosing another takes the mark from the old one.
    branchSpec.afterWrite = [](Context &ctx, const QJsonObject &doc, const QJsonObject *) {
        // Saving a branch without the mark leaves the others alone, so a company may have no
        // default branch.
        if (!doc.value(QStringLiteral("isDefault")).toBool())
            return;
        for (QJsonObject other : ctx.store().all(branches(), ctx.companyId())) {
            // The branch just written is skipped by its id; otherwise it would lose the mark it
            // was given. Only branches that carry the mark are saved again.
            if (text(other, QStringLiteral("id")) != text(doc, QStringLiteral("id"))
                && other.value(QStringLiteral("isDefault")).toBool()) {
                other.insert(QStringLiteral("isDefault"), false);
                ctx.store().save(branches(), other);
            }
        }
    };
    addCollection(api, branchSpec);
}

} // namespace standin
