/*
 * Turns passwords and PINs into stored digests, issues and looks up tokens, and serves the routes
 * for login, renewal, PIN switching and the user's own account. Login and PIN switch open a
 * session under a new id, while renewal adds a fresh token pair under the old one. Every token row
 * carries that session id, so one update can end a whole session, and revoked rows stay in the
 * table so that a second use of a refresh token can be recognised. The checks on user and company
 * are made again when a token is looked up or renewed, not only at login.
 */
#include "auth.h"

#include "store.h"
#include "util.h"

#include <QRegularExpression>

#include <SQLiteCpp/Statement.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace standin {

namespace {
// Written into each new hash and read back from there by verifySecret, so changing it affects only
// secrets hashed afterwards; those already stored still verify with their own count.
constexpr int kIterations = 20000;

// Derives 32 bytes with HMAC-SHA256. The same secret, salt and count give the same bytes, which is
// what lets verifySecret repeat the work and compare.
QByteArray pbkdf2(const QByteArray &secret, const QByteArray &salt, int iterations)
{
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
            reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations, EVP_sha256(),
            int(out.size()), reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

QString users()
{
    return QStringLiteral("users");
}
} // namespace

// Draws a fresh salt on each call, so hashing one password twice gives two different strings.
// Stored hashes must therefore be checked with verifySecret, never by comparing them with a new
// hash.
QString hashSecret(const QString &secret)
{
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        throw std::runtime_error("no random bytes for a salt");
    const QByteArray digest = pbkdf2(secret.toUtf8(), salt, kIterations);
    // Four parts split by '$': scheme, count, salt as 32 hex digits and digest as 64. Neither
    // numbers nor hex can contain '$', so verifySecret can split on it; a change to this layout
    // has to be made there too.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(digest.toHex()));
}

// Repeats the derivation with the salt and count kept in the stored string. A string with another
// number of parts or another scheme name counts as a mismatch, not as an error.
bool verifySecret(const QString &secret, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    const QByteArray digest = pbkdf2(secret.toUtf8(), salt, parts[1].toInt());
    // The sizes are compared first because CRYPTO_memcmp reads digest.size() bytes from both
    // buffers. Its running time does not depend on where the bytes differ, unlike an ordinary
    // comparison.
    return digest.size() == expected.size()
        && CRYPTO_memcmp(digest.constData(), expected.constData(), digest.size()) == 0;
}

bool passwordAcceptable(const QString &password)
{
    // The two lookaheads demand a letter and a digit without consuming anything, then the class
    // limits what may appear at all: "abc123" passes, "abcdef" lacks a digit and "abc12!" holds a
    // symbol.
    static const QRegularExpression re(QStringLiteral("^(?=.*[A-Za-z])(?=.*\\d)[A-Za-z\\d]{6,}$"));
    return re.match(password).hasMatch();
}

bool phoneAcceptable(const QString &phone)
{
    // One leading digit plus 6 to 14 more: "1234567" passes, "0123456" does not. Spaces are not
    // accepted, so callers trim the number first.
    static const QRegularExpression re(QStringLiteral("^\\+?[1-9][0-9]{6,14}$"));
    return re.match(phone).hasMatch();
}

// One shared instance, handed out by reference so that it can be changed at run time. New
// lifetimes apply to tokens issued afterwards, since each token row stores its own expiry time;
// the PIN limits are read at each wrong attempt.
TokenSettings &tokenSettings()
{
    static TokenSettings settings;
    return settings;
}

void addCredentials(Store &store, const QString &userId, const QString &phone, const QString &password,
    const std::optional<QString> &pin)
{
    SQLite::Statement st(
        store.db(), "INSERT INTO credentials(user_id, phone, password_hash, pin_hash) VALUES(?, ?, ?, ?)");
    st.bind(1, userId.toStdString());
    st.bind(2, phone.toStdString());
    st.bind(3, hashSecret(password).toStdString());
    // Without a PIN the column is set to NULL by the bind that takes no value, and PIN switching
    // then answers 422 for this user.
    if (pin)
        st.bind(4, hashSecret(*pin).toStdString());
    else
        st.bind(4);
    st.exec();
}

// Compares the number as given, so the caller has to trim it beforehand. No match is an ordinary
// result here, not an error.
std::optional<QString> userIdByPhone(Store &store, const QString &phone)
{
    SQLite::Statement st(store.db(), "SELECT user_id FROM credentials WHERE phone = ?");
    st.bind(1, phone.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    return QString::fromStdString(st.getColumn(0).getString());
}

namespace {
// Only the digest of the token is written. tokenRow must hash a token in exactly the same way, or
// no row would ever be found.
void insertToken(Store &store, const QString &token, const char *kind, const QJsonObject &user,
    const QString &sessionId, qint64 expiresAt)
{
    SQLite::Statement st(store.db(),
        "INSERT INTO tokens(hash, kind, user_id, company_id, session_id, expires_at) "
        "VALUES(?, ?, ?, ?, ?, ?)");
    st.bind(1, sha256Hex(token.toLatin1()).toStdString());
    st.bind(2, kind);
    st.bind(3, text(user, QStringLiteral("id")).toStdString());
    st.bind(4, text(user, QStringLiteral("companyId")).toStdString());
    st.bind(5, sessionId.toStdString());
    st.bind(6, static_cast<int64_t>(expiresAt));
    st.exec();
}

// The returned pair is the only place where the plain tokens exist, so it has to reach the client.
// Both lifetimes count from the same moment: with now at 1,000,000 and the default settings, the
// access token ends at 1,900,000 and the refresh token at 2,593,000,000.
TokenPair issueInSession(Store &store, const QJsonObject &user, const QString &sessionId)
{
    TokenPair pair { randomToken(), randomToken() };
    const qint64 now = store.now();
    insertToken(store, pair.accessToken, "access", user, sessionId, now + tokenSettings().accessTtlMs);
    insertToken(store, pair.refreshToken, "refresh", user, sessionId, now + tokenSettings().refreshTtlMs);
    return pair;
}

// A token's row as found, which may be expired or revoked. The callers judge that themselves,
// because renewal has to tell a used token from an unknown one.
struct TokenRow {
    QString userId;
    QString sessionId;
    qint64 expiresAt = 0;
    bool revoked = false;
};

// The kind is part of the lookup, so a refresh token presented as an access token, or the reverse,
// finds nothing.
std::optional<TokenRow> tokenRow(Store &store, const QString &token, const char *kind)
{
    SQLite::Statement st(
        store.db(), "SELECT user_id, session_id, expires_at, revoked_at FROM tokens WHERE hash = ? AND kind = ?");
    st.bind(1, sha256Hex(token.toLatin1()).toStdString());
    st.bind(2, kind);
    if (!st.executeStep())
        return std::nullopt;
    // Any value in revoked_at marks the token as revoked; the time itself is not looked at.
    return TokenRow { QString::fromStdString(st.getColumn(0).getString()),
        QString::fromStdString(st.getColumn(1).getString()), st.getColumn(2).getInt64(), !st.getColumn(3).isNull() };
}

// Only an explicit false in "isActive" shuts a user out. A document without the field counts as
// active, because a missing value is not equal to false.
std::optional<QJsonObject> activeUser(Store &store, const QString &userId)
{
    auto user = store.findAnywhere(users(), userId);
    if (!user || user->value(QStringLiteral("isActive")) == QJsonValue(false))
        return std::nullopt;
    return user;
}

QJsonObject sessionReply(const QJsonObject &user, const TokenPair &pair)
{
    return QJsonObject { { QStringLiteral("user"), publicUser(user) },
        { QStringLiteral("accessToken"), pair.accessToken }, { QStringLiteral("refreshToken"), pair.refreshToken } };
}

// Refuses a missing, non-string or empty value with 400 and the caller's message. Spaces count as
// text and are returned as they are: login trims the phone afterwards but leaves the password
// untouched.
QString requiredText(const QJsonObject &body, const QString &key, const QString &message)
{
    const QJsonValue v = body.value(key);
    if (!v.isString() || v.toString().isEmpty())
        throw HttpError(400, message);
    return v.toString();
}

// Whether the user's company lets its staff in. The platform's operator is attached to a company
// in the seed but works above them all: no company's status may shut the operator out.
bool companyLetsIn(Store &store, const QJsonObject &user)
{
    if (text(user, QStringLiteral("role")) == QLatin1String("platform_admin"))
        return true;
    const QString companyId = text(user, QStringLiteral("companyId"));
    // A user without a company has no status to check and is let in, whereas a company id that
    // leads to no document is refused below.
    if (companyId.isEmpty())
        return true;
    auto company = store.findAnywhere(QStringLiteral("companies"), companyId);
    return company && text(*company, QStringLiteral("status")) == QLatin1String("active");
}

// The throwing form, for login and renewal, where the client is told the reason with a 403.
// sessionForAccessToken uses companyLetsIn directly and just reports no session.
void checkCompanyActive(Store &store, const QJsonObject &user)
{
    if (!companyLetsIn(store, user))
        throw HttpError(403, QStringLiteral("حساب المتجر موقوف، تواصل مع إدارة المنصّة"));
}
} // namespace

// The new id keeps this session apart from the user's others, so ending one device's session
// leaves the rest signed in.
TokenPair issueSession(Store &store, const QJsonObject &user)
{
    return issueInSession(store, user, newId());
}

// Loads the user document at each call instead of trusting what was true at login, so a
// deactivated user or a changed role takes effect at the next lookup.
std::optional<Session> sessionForAccessToken(Store &store, const QString &token)
{
    auto row = tokenRow(store, token, "access");
    // The expiry moment itself is already too late: a token with expiresAt equal to now is
    // refused.
    if (!row || row->revoked || row->expiresAt <= store.now())
        return std::nullopt;
    auto user = activeUser(store, row->userId);
    // A suspended company's tokens stop at once, without waiting for them to expire.
    if (!user || !companyLetsIn(store, *user))
        return std::nullopt;
    // A role code that roleFromCode does not know gives no session, so a Session always carries a
    // valid role.
    auto role = roleFromCode(text(*user, QStringLiteral("role")));
    if (!role)
        return std::nullopt;
    return Session { row->userId, text(*user, QStringLiteral("companyId")), *role, row->sessionId, *user };
}

// Ends access and refresh tokens alike. Rows already revoked are skipped, so they keep their first
// revocation time and a repeated call changes nothing.
void revokeSession(Store &store, const QString &sessionId)
{
    SQLite::Statement st(store.db(), "UPDATE tokens SET revoked_at = ? WHERE session_id = ? AND revoked_at IS NULL");
    st.bind(1, static_cast<int64_t>(store.now()));
    st.bind(2, sessionId.toStdString());
    st.exec();
}

// Works across all sessions of the user, including the one that is making the current request.
void revokeUserSessions(Store &store, const QString &userId)
{
    SQLite::Statement st(store.db(), "UPDATE tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL");
    st.bind(1, static_cast<int64_t>(store.now()));
    st.bind(2, userId.toStdString());
    st.exec();
}

// Removes one field and passes on the rest, so anything newly added to the user document becomes
// visible to clients unless it is removed here too.
QJsonObject publicUser(const QJsonObject &user)
{
    QJsonObject out = user;
    out.remove(QStringLiteral("deletedAt"));
    return out;
}

// Handlers refuse by throwing HttpError. Where a refusal has to leave a database change behind,
// they return an error reply with commitOnError set instead.
void registerSessionRoutes(Api &api)
{
    api.post(QStringLiteral("/auth/login"), Access::anyone(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString phone
            = requiredText(body, QStringLiteral("phone"), QStringLiteral("أدخل رقم الهاتف وكلمة المرور")).trimmed();
        const QString password
            = requiredText(body, QStringLiteral("password"), QStringLiteral("أدخل رقم الهاتف وكلمة المرور"));
        Store &store = ctx.store();
        // An unknown phone, a wrong password and a missing user document share this text and the
        // 401 status, so the reply does not tell which of them it was.
        const QString wrong = QStringLiteral("رقم الهاتف أو كلمة المرور غير صحيحة");
        SQLite::Statement st(store.db(), "SELECT user_id, password_hash FROM credentials WHERE phone = ?");
        st.bind(1, phone.toStdString());
        if (!st.executeStep())
            throw HttpError(401, wrong);
        const QString userId = QString::fromStdString(st.getColumn(0).getString());
        const QString hash = QString::fromStdString(st.getColumn(1).getString());
        // Both columns have been copied out by now; the reset ends the read before the token rows
        // are written.
        st.reset();
        if (!verifySecret(password, hash))
            throw HttpError(401, wrong);
        auto user = store.findAnywhere(users(), userId);
        if (!user)
            throw HttpError(401, wrong);
        // Checked only after the password, so the suspension is revealed to someone who knows it
        // and not to anyone who merely tries a phone number.
        if (user->value(QStringLiteral("isActive")) == QJsonValue(false))
            throw HttpError(403, QStringLiteral("هذا الحساب موقوف، راجع إدارة المتجر"));
        checkCompanyActive(store, *user);
        return Reply::json(sessionReply(*user, issueSession(store, *user)));
    });

    api.post(QStringLiteral("/auth/refresh"), Access::anyone(), [](Context &ctx) {
        const QString token
            = requiredText(ctx.body(), QStringLiteral("refreshToken"), QStringLiteral("رمز التجديد مطلوب"));
        Store &store = ctx.store();
        auto row = tokenRow(store, token, "refresh");
        // Expiry is judged before reuse: a used token that has also expired gets a plain 401 and
        // does not end the session.
        if (!row || row->expiresAt <= store.now())
            throw HttpError(401, msg::unauthorized());
        if (row->revoked) {
            // A refresh token is good for one renewal. Seeing a used one again means it leaked
            // or was copied: end the whole session. The refusal itself must stay written.
            revokeSession(store, row->sessionId);
            Reply refused = Reply::error(401, msg::unauthorized());
            refused.commitOnError = true;
            return refused;
        }
        auto user = activeUser(store, row->userId);
        if (!user)
            throw HttpError(401, msg::unauthorized());
        checkCompanyActive(store, *user);
        // Marks just this refresh token as used, and only after the user and company checks, so a
        // refusal there does not spend it. The new pair keeps the session id, which is why a later
        // replay of the old token also ends the tokens issued here.
        SQLite::Statement used(store.db(), "UPDATE tokens SET revoked_at = ? WHERE hash = ?");
        used.bind(1, static_cast<int64_t>(store.now()));
        used.bind(2, sha256Hex(token.toLatin1()).toStdString());
        used.exec();
        return Reply::json(sessionReply(*user, issueInSession(store, *user, row->sessionId)));
    });

    api.post(QStringLiteral("/auth/pin-switch"), Access::signedIn(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QString userId = requiredText(body, QStringLiteral("userId"), QStringLiteral("اختر المستخدم"));
        const QJsonValue pinValue = body.value(QStringLiteral("pin"));
        if (!pinValue.isString() || pinValue.toString().isEmpty())
            throw HttpError(400, QStringLiteral("أدخل الرمز"));
        Store &store = ctx.store();
        // Another company's user is as unknown as a user that does not exist.
        const QJsonObject target = store.require(users(), ctx.companyId(), userId);
        if (target.value(QStringLiteral("isActive")) == QJsonValue(false))
            throw HttpError(403, QStringLiteral("هذا الحساب موقوف، راجع إدارة المتجر"));

        SQLite::Statement st(
            store.db(), "SELECT pin_hash, pin_failures, pin_locked_until FROM credentials WHERE user_id = ?");
        st.bind(1, userId.toStdString());
        // A user with no credentials row and one whose PIN was never set get the same answer.
        if (!st.executeStep() || st.getColumn(0).isNull())
            throw HttpError(422, QStringLiteral("لا يوجد رمز تبديل لهذا المستخدم"));
        const QString pinHash = QString::fromStdString(st.getColumn(0).getString());
        const int failures = st.getColumn(1).getInt();
        const qint64 lockedUntil = st.getColumn(2).isNull() ? 0 : st.getColumn(2).getInt64();
        st.reset();

        const qint64 now = store.now();
        // Tested before the PIN is verified, so even the right PIN is refused while the lock
        // lasts.
        if (lockedUntil > now)
            throw HttpError(429, QStringLiteral("أُوقف التبديل بالرمز مؤقتاً بعد محاولات خاطئة متكررة، حاول بعد قليل"));
        if (!verifySecret(pinValue.toString(), pinHash)) {
            const TokenSettings &settings = tokenSettings();
            const int count = failures + 1;
            SQLite::Statement upd(
                store.db(), "UPDATE credentials SET pin_failures = ?, pin_locked_until = ? WHERE user_id = ?");
            // Reaching the limit trades the count for a lock. With pinAttempts at 5 and 4 failures
            // stored, this failure makes 5, so 0 is stored along with a lock until now +
            // pinLockMs, and five new tries are open once it ends. Below the limit the count is
            // stored and the lock stays NULL.
            upd.bind(1, count >= settings.pinAttempts ? 0 : count);
            if (count >= settings.pinAttempts)
                upd.bind(2, static_cast<int64_t>(now + settings.pinLockMs));
            else
                upd.bind(2);
            upd.bind(3, userId.toStdString());
            upd.exec();
            // A wrong PIN is a refused input, not an expired session: never 401.
            Reply refused = Reply::error(422, QStringLiteral("الرمز غير صحيح"));
            // Keeps the count or lock written just above although the reply is an error. If it
            // were undone, wrong PINs would never add up to a lock.
            refused.commitOnError = true;
            return refused;
        }
        // A right PIN clears earlier failures, so only wrong tries in a row lead to a lock.
        SQLite::Statement ok(
            store.db(), "UPDATE credentials SET pin_failures = 0, pin_locked_until = NULL WHERE user_id = ?");
        ok.bind(1, userId.toStdString());
        ok.exec();
        // The device changes hands: the previous user's tokens stop working.
        revokeSession(store, ctx.session().sessionId);
        return Reply::json(sessionReply(target, issueSession(store, target)));
    });

    api.get(QStringLiteral("/auth/me"), Access::signedIn(),
        [](Context &ctx) { return Reply::json(publicUser(ctx.session().user)); });

    // Changes only the fields present in the body, on a copy of the session's user. Other keys,
    // such as a role, are ignored, so users cannot raise their own rights here.
    api.patch(QStringLiteral("/auth/me"), Access::signedIn(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        Store &store = ctx.store();
        QJsonObject user = ctx.session().user;
        if (body.contains(QStringLiteral("name"))) {
            // A value that is not a string becomes empty text and is refused like a blank name.
            const QString name = body.value(QStringLiteral("name")).toString().trimmed();
            if (name.isEmpty())
                throw HttpError(422, QStringLiteral("الاسم مطلوب"));
            user.insert(QStringLiteral("name"), name);
        }
        if (body.contains(QStringLiteral("phone"))) {
            const QString phone = body.value(QStringLiteral("phone")).toString().trimmed();
            if (!phoneAcceptable(phone))
                throw HttpError(422, QStringLiteral("صيغة رقم الهاتف غير صحيحة"));
            auto owner = userIdByPhone(store, phone);
            // Sending one's own current number again is allowed; only another user's number is a
            // conflict.
            if (owner && *owner != ctx.userId())
                throw HttpError(409, QStringLiteral("رقم الهاتف مستخدم لحساب آخر"));
            // The phone is kept twice: login searches the credentials row, clients see the user
            // document. Both have to change together, or the user would see a number that cannot
            // sign in.
            SQLite::Statement st(store.db(), "UPDATE credentials SET phone = ? WHERE user_id = ?");
            st.bind(1, phone.toStdString());
            st.bind(2, ctx.userId().toStdString());
            st.exec();
            user.insert(QStringLiteral("phone"), phone);
        }
        if (body.contains(QStringLiteral("email"))) {
            const QJsonValue email = body.value(QStringLiteral("email"));
            if (!email.isString() && !email.isNull())
                throw HttpError(422, QStringLiteral("البريد الإلكتروني غير صالح"));
            const QString e = email.toString().trimmed();
            if (!e.isEmpty() && !e.contains(QLatin1Char('@')))
                throw HttpError(422, QStringLiteral("البريد الإلكتروني غير صالح"));
            // Null, empty text and spaces alone all clear the address, and the cleared value is
            // stored as null. Leaving the key out keeps the old one.
            user.insert(QStringLiteral("email"), e.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(e));
        }
        return Reply::json(publicUser(store.save(users(), user)));
    });

    api.post(QStringLiteral("/auth/change-password"), Access::signedIn(), [](Context &ctx) {
        const QJsonObject body = ctx.body();
        const QJsonValue current = body.value(QStringLiteral("currentPassword"));
        const QJsonValue next = body.value(QStringLiteral("newPassword"));
        if (!current.isString() || !next.isString())
            throw HttpError(400, QStringLiteral("أدخل كلمة المرور الحالية والجديدة"));
        Store &store = ctx.store();
        SQLite::Statement st(store.db(), "SELECT password_hash FROM credentials WHERE user_id = ?");
        st.bind(1, ctx.userId().toStdString());
        if (!st.executeStep())
            throw HttpError(404, msg::notFound());
        const QString hash = QString::fromStdString(st.getColumn(0).getString());
        st.reset();
        // A wrong current password is a refused input (422), never 401, which means "renew".
        if (!verifySecret(current.toString(), hash))
            throw HttpError(422, QStringLiteral("كلمة المرور الحالية غير صحيحة"));
        // passwordAcceptable would refuse a short password too; testing the length first gives the
        // more exact message. "abc1" is told about the length, "abcdef" about letters and digits.
        if (next.toString().size() < 6)
            throw HttpError(422, QStringLiteral("كلمة المرور 6 خانات على الأقل"));
        if (!passwordAcceptable(next.toString()))
            throw HttpError(422, QStringLiteral("كلمة المرور يجب أن تحوي أحرفاً وأرقاماً (بلا رموز)"));
        SQLite::Statement upd(store.db(), "UPDATE credentials SET password_hash = ? WHERE user_id = ?");
        upd.bind(1, hashSecret(next.toString()).toStdString());
        upd.bind(2, ctx.userId().toStdString());
        upd.exec();
        // Every device signed in with the old password signs in again.
        revokeUserSessions(store, ctx.userId());
        // The caller's own tokens were revoked as well and no new pair is sent, so the client has
        // to go through login again.
        return Reply::json(QJsonObject { { QStringLiteral("message"), QStringLiteral("تم تغيير كلمة المرور") } });
    });

    api.get(QStringLiteral("/me/staff/pin-users"), Access::signedIn(), [](Context &ctx) {
        QJsonArray out;
        for (const QJsonObject &user : ctx.store().all(users(), ctx.companyId())) {
            if (user.value(QStringLiteral("isActive")) == QJsonValue(false))
                continue;
            // Built field by field, unlike publicUser, so colleagues' phone numbers and other
            // details stay out of the list. "hasPin" comes from the user document while the switch
            // itself reads pin_hash, so code that sets or removes a PIN has to keep the two in
            // step.
            out.append(QJsonObject { { QStringLiteral("id"), user.value(QStringLiteral("id")) },
                { QStringLiteral("name"), user.value(QStringLiteral("name")) },
                { QStringLiteral("role"), user.value(QStringLiteral("role")) },
                { QStringLiteral("hasPin"), user.value(QStringLiteral("hasPin")).toBool() } });
        }
        return Reply::json(out);
    });
}

} // namespace standin
