// WhatsApp for the shop's management: the sending-service configurations, the templates, the sends
// through the simulated provider and the message log. The provider's token and webhook secret are
// never kept: a configuration only records whether a token was given.

#include "collections.h"
#include "fields.h"
#include "routes.h"
#include "store.h"
#include "util.h"
#include "whatsapp.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <SQLiteCpp/Statement.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace standin {

namespace {
// How long after sent_at a sent message reads as delivered, in milliseconds; the next constant
// does the same for read. The step is worked out in each query and not written back, so
// statusExpression() and statusCondition() must both use these two values or a filter would
// disagree with the status shown.
constexpr qint64 kDeliveredAfterMs = 10'000;
constexpr qint64 kReadAfterMs = 30'000;
// Applies to the bulk kinds. The 500 in the error text of recipientsOf() is typed by hand and has
// to follow a change here.
constexpr int kMaxRecipients = 500;

// The demo seed writes configurations under this same collection name as a literal, so a rename
// has to reach both places.
const QString kConfigs = u"wa_configs"_s;
const QString kTemplates = u"wa_templates"_s;

// Group 1 is the bare variable name, with spaces inside the braces left out. Without the Unicode
// option \w covers only ASCII letters, digits and the underscore, so a name in Arabic letters is
// not a placeholder and stays in the message as plain text.
const QRegularExpression &placeholder()
{
    static const QRegularExpression re(uR"(\{\{\s*([\w.-]+)\s*\}\})"_s);
    return re;
}

// Accepts 7 to 15 digits, the first not zero, with an optional plus in front. Spaces and dashes
// fail it, which is why send() passes the trimmed number.
bool isPhone(const QString &text)
{
    static const QRegularExpression re(u"^\\+?[1-9][0-9]{6,14}$"_s);
    return re.match(text).hasMatch();
}

// Strict parsing refuses malformed text, and a scheme without a host is refused too. The
// provider's base address must be https; media links may also be http.
bool isWebAddress(const QString &text, bool httpsOnly)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool schemeOk = scheme == "https"_L1 || (!httpsOnly && scheme == "http"_L1);
    return url.isValid() && schemeOk && !url.host().isEmpty();
}

// A missing variable keeps its placeholder as it was written.
QString render(const QString &body, const QJsonObject &vars)
{
    // Copies the text between matches and fills each match in a single pass, so braces inside a
    // variable's value are not expanded again.
    QString out;
    qsizetype from = 0;
    auto it = placeholder().globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += body.mid(from, m.capturedStart() - from);
        // Strings and numbers are filled in; a boolean, null, array or object is treated like a
        // missing name. With name "Sam" and n 2.5, "Hi {{ name }}, {{n}} {{x}}" becomes "Hi Sam,
        // 2.5 {{x}}".
        const QJsonValue value = vars.value(m.captured(1));
        if (value.isString())
            out += value.toString();
        else if (value.isDouble())
            out += QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        else
            out += m.captured(0);
        from = m.capturedEnd();
    }
    out += body.mid(from);
    return out;
}

QString statusExpression()
{
    // The read test comes first because a row 35 seconds old passes both tests and CASE takes the
    // first that holds. A row without sent_at keeps its stored status for good.
    return u"CASE WHEN status = 'sent' AND sent_at IS NOT NULL AND :now >= sent_at + %1 THEN 'read' "
           "WHEN status = 'sent' AND sent_at IS NOT NULL AND :now >= sent_at + %2 THEN 'delivered' "
           "ELSE status END"_s.arg(kReadAfterMs)
               .arg(kDeliveredAfterMs);
}

// The rows whose status, as statusExpression() reads it, is `status`, in terms the status indexes
// serve: the stored statuses a derived one comes from are named first ("status IN"), so a count reads
// only their entries of wa_logs_by_sent, never the rows themselves.
QString statusCondition(const QString &status)
{
    // Shared opening of the derived cases; each one closes the parenthesis left open here.
    const QString sent = u"(status = 'sent' AND sent_at IS NOT NULL AND "_s;
    if (status == "read"_L1)
        return u"status IN ('read', 'sent') AND (status = 'read' OR "_s + sent
            + u"sent_at <= :now - %1))"_s.arg(kReadAfterMs);
    // The two bounds mirror the CASE order: 12 seconds after sending a row is delivered, at
    // exactly 30 seconds it belongs to read and no longer here.
    if (status == "delivered"_L1)
        return u"status IN ('delivered', 'sent') AND (status = 'delivered' OR "_s + sent
            + u"sent_at <= :now - %1 AND sent_at > :now - %2))"_s.arg(kDeliveredAfterMs).arg(kReadAfterMs);
    if (status == "sent"_L1)
        return u"(status = 'sent' AND (sent_at IS NULL OR sent_at > :now - %1))"_s.arg(kDeliveredAfterMs);
    // Any other status is compared as stored and needs :status instead of :now; readLogs() has to
    // bind the one that the chosen branch uses.
    return u"status = :status"_s;
}

// The configuration as the list shows it; the secrets never existed here to leave out.
QJsonObject presentConfig(Context &, const QJsonObject &doc)
{
    QJsonObject out = doc;
    out.remove(u"companyId"_s);
    return out;
}

QJsonObject activeDefault(Store &store, const QString &companyId)
{
    // A configuration without an isActive field counts as active, as it does in send(). An empty
    // object means there is none, so callers test isEmpty().
    for (const QJsonObject &c : store.all(kConfigs, companyId)) {
        if (c.value(u"isDefault"_s).toBool() && c.value(u"isActive"_s).toBool(true))
            return c;
    }
    return {};
}

// A missing value gives 30. Otherwise the number must be whole and from 0 to 100000, both ends
// included.
int boundedInt(const QJsonObject &body, const QString &key, const QString &label)
{
    const std::optional<double> v = optionalNumber(body, key, label);
    if (!v)
        return 30;
    // The round trip through an integer catches fractions: 2.5 comes back as 2 and is refused.
    if (*v != double(qint64(*v)) || *v < 0 || *v > 100000)
        throw HttpError(422, label + u" يجب أن يكون عدداً صحيحاً غير سالب"_s);
    return int(*v);
}

Reply saveConfig(Context &ctx)
{
    // Serves both create and update: an id in the body must belong to this company's
    // configurations or the answer is 404, and no id means a new one.
    const QJsonObject body = ctx.body();
    Store &store = ctx.store();
    std::optional<QJsonObject> before;
    if (const std::optional<QString> id = optionalText(body, u"id"_s, u"المعرّف"_s)) {
        before = store.find(kConfigs, ctx.companyId(), *id);
        if (!before)
            throw HttpError(404, msg::notFound());
    }
    // These starting values are for a new configuration only. An update begins from the stored
    // document, so fields the body cannot set survive it.
    QJsonObject doc = before.value_or(QJsonObject { { u"providerType"_s, u"wasenderapi"_s }, { u"hasToken"_s, false },
        { u"hasWebhookSecret"_s, false }, { u"baseUrl"_s, QJsonValue::Null } });

    const QString name = requiredText(body, u"name"_s, u"الاسم"_s).trimmed();
    if (name.size() < 2)
        throw HttpError(422, u"الاسم حرفان على الأقل"_s);
    doc.insert(u"name"_s, name);
    // This field and the four after it are replaced on every save: leaving one out of an update
    // resets it to its default rather than keeping the stored value. The secrets' flags and the
    // base address below behave the other way.
    doc.insert(u"isActive"_s, optionalBool(body, u"isActive"_s, u"نشط"_s).value_or(true));
    doc.insert(u"isDefault"_s, optionalBool(body, u"isDefault"_s, u"افتراضي"_s).value_or(false));
    doc.insert(u"botEnabled"_s, optionalBool(body, u"botEnabled"_s, u"البوت"_s).value_or(false));
    doc.insert(u"botSessionMessageLimit"_s, boundedInt(body, u"botSessionMessageLimit"_s, u"حدّ رسائل الجلسة"_s));
    doc.insert(u"botSessionIdleMinutes"_s, boundedInt(body, u"botSessionIdleMinutes"_s, u"فجوة الخمول"_s));
    // The text itself is dropped here; a non-blank one only raises the flag. Saving without a
    // token leaves the flag as it was, so editing the name does not lose it.
    if (optionalText(body, u"token"_s, u"التوكن"_s).value_or(QString()).trimmed().size() > 0)
        doc.insert(u"hasToken"_s, true);
    if (optionalText(body, u"webhookSecret"_s, u"سرّ الـ Webhook"_s).value_or(QString()).trimmed().size() > 0)
        doc.insert(u"hasWebhookSecret"_s, true);
    // A body without an address keeps the stored one, while one that trims to nothing is stored as
    // null.
    if (const auto baseUrl = optionalText(body, u"baseUrl"_s, u"Base URL"_s)) {
        const QString trimmed = baseUrl->trimmed();
        if (!trimmed.isEmpty() && !isWebAddress(trimmed, true))
            throw HttpError(422, u"أدخل رابطاً يبدأ بـ https://"_s);
        doc.insert(u"baseUrl"_s, trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed));
    }

    doc = before ? store.save(kConfigs, doc) : store.insert(kConfigs, ctx.companyId(), doc);
    // One default per company: the newest choice wins.
    if (doc.value(u"isDefault"_s).toBool()) {
        // Runs after the save because a new configuration's id is needed to tell it from the
        // others. Each earlier default is saved again with the flag off, so activeDefault() has
        // one candidate at most.
        for (QJsonObject other : store.all(kConfigs, ctx.companyId())) {
            if (other.value(u"id"_s) != doc.value(u"id"_s) && other.value(u"isDefault"_s).toBool()) {
                other.insert(u"isDefault"_s, false);
                store.save(kConfigs, other);
            }
        }
    }
    return Reply::json(presentConfig(ctx, doc), before ? 200 : 201);
}

Reply saveTemplate(Context &ctx)
{
    // Follows the same create-or-update path as saveConfig(). Placeholders in the text are stored
    // as written and filled only when send() renders it.
    const QJsonObject body = ctx.body();
    Store &store = ctx.store();
    std::optional<QJsonObject> before;
    if (const std::optional<QString> id = optionalText(body, u"id"_s, u"المعرّف"_s)) {
        before = store.find(kTemplates, ctx.companyId(), *id);
        if (!before)
            throw HttpError(404, msg::notFound());
    }
    QJsonObject doc = before.value_or(QJsonObject {});
    doc.insert(u"name"_s, requiredText(body, u"name"_s, u"الاسم"_s).trimmed());
    doc.insert(u"body"_s, requiredText(body, u"body"_s, u"النصّ"_s).trimmed());
    const QString language = optionalText(body, u"language"_s, u"اللغة"_s).value_or(QString()).trimmed();
    // An update that leaves the language out also goes back to Arabic, unlike the two media fields
    // below.
    doc.insert(u"language"_s, language.isEmpty() ? u"ar"_s : language);
    for (const QString &key : { u"defaultMediaUrl"_s, u"defaultFileName"_s }) {
        const auto value = optionalText(body, key, key);
        // A field that is not given keeps the stored value; a blank one becomes null.
        if (!value)
            continue;
        if (key == "defaultMediaUrl"_L1 && !value->trimmed().isEmpty() && !isWebAddress(value->trimmed(), false))
            throw HttpError(422, u"رابط الوسائط يجب أن يبدأ بـ http:// أو https://"_s);
        doc.insert(key, value->trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value->trimmed()));
    }
    doc = before ? store.save(kTemplates, doc) : store.insert(kTemplates, ctx.companyId(), doc);
    doc.remove(u"companyId"_s);
    return Reply::json(doc, before ? 200 : 201);
}

QStringList recipientsOf(const QJsonObject &body, bool bulk)
{
    // Numbers are returned as they were written, without trimming or removing duplicates, so a
    // number listed twice is sent to and logged twice.
    QStringList out;
    if (!bulk) {
        out << requiredText(body, u"to"_s, u"الرقم"_s);
        return out;
    }
    const QJsonValue list = body.value(u"recipients"_s);
    if (!list.isArray())
        throw HttpError(422, u"الحقل مطلوب: recipients"_s);
    // One entry that is not a string refuses the whole list; a string that is no phone number
    // passes here and becomes a failed result in send().
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isString())
            throw HttpError(422, u"كل رقم في recipients نصّ"_s);
        out << v.toString();
    }
    if (out.isEmpty())
        throw HttpError(422, u"أضِف رقماً واحداً على الأقل"_s);
    if (out.size() > kMaxRecipients)
        throw HttpError(422, u"حدّ أقصى 500 رقم في الإرسال المجمَّع"_s);
    return out;
}

QString mediaOf(const QJsonObject &body, bool required)
{
    // An empty return means no media was given, which is an error only when the kind of message
    // requires it.
    const QString media = optionalText(body, u"mediaUrl"_s, u"رابط الوسائط"_s).value_or(QString()).trimmed();
    if (media.isEmpty()) {
        if (required)
            throw HttpError(422, u"رابط الوسائط مطلوب"_s);
        return {};
    }
    // Only the address is checked: the simulated provider never fetches it.
    if (!isWebAddress(media, false))
        throw HttpError(422, u"رابط الوسائط يجب أن يبدأ بـ http:// أو https://"_s);
    return media;
}

Reply send(Context &ctx)
{
    // Every check of the request comes before the loop that logs, so a refused request leaves no
    // row behind. After that a bad number fails only its own entry, and the answer holds one
    // result per recipient in the order given.
    const QString kind = ctx.param(u"kind"_s);
    static const QStringList kinds { u"text"_s, u"bulk-text"_s, u"media"_s, u"template"_s, u"bulk-template"_s };
    if (!kinds.contains(kind))
        throw HttpError(404, msg::notFound());
    const QJsonObject body = ctx.body();
    Store &store = ctx.store();
    const bool bulk = kind.startsWith("bulk-"_L1);
    // "bulk-text" becomes "text" and "bulk-template" becomes "template", so the type logged is the
    // same for single and bulk sends.
    const QString type = bulk ? kind.mid(5) : kind;

    QJsonObject config;
    // Without an id the company's active default is used. A configuration chosen by id must exist
    // in this company and be active.
    const std::optional<QString> configId = linkedId(body, u"configId"_s);
    if (!configId) {
        config = activeDefault(store, ctx.companyId());
        if (config.isEmpty())
            throw HttpError(422, u"لا يوجد مزوّد افتراضي نشط"_s);
    } else {
        config = store.require(kConfigs, ctx.companyId(), *configId);
        if (!config.value(u"isActive"_s).toBool(true))
            throw HttpError(422, u"المزوّد المختار متوقف"_s);
    }

    const QStringList recipients = recipientsOf(body, bulk);
    QString message;
    if (type == "text"_L1) {
        message = optionalText(body, u"body"_s, u"النصّ"_s).value_or(QString());
        if (message.trimmed().isEmpty())
            throw HttpError(422, u"نصّ الرسالة فارغ"_s);
    } else if (type == "media"_L1) {
        // Called for its check; the address goes neither into the message nor into the log row.
        mediaOf(body, true);
        message = optionalText(body, u"body"_s, u"الكابشن"_s).value_or(QString());
    } else {
        const QJsonObject tpl = requiredRef(ctx, body, u"templateId"_s, kTemplates, u"القالب"_s, u"القالب غير موجود"_s);
        // Variables may be left out altogether; the object is then empty and the template goes out
        // with its placeholders in place.
        const QJsonValue vars = body.value(u"vars"_s);
        if (!isAbsent(vars) && !vars.isObject())
            throw HttpError(422, u"vars كائن"_s);
        mediaOf(body, false);
        message = render(text(tpl, u"body"_s), vars.toObject());
    }

    // Taken once, so all rows of a bulk send share one time and readLogs() needs a second key to
    // order them.
    const qint64 now = store.now();
    QJsonArray results;
    for (const QString &recipient : recipients) {
        whatsapp::LogRow row;
        row.recipient = recipient;
        row.messageType = type;
        row.messageBody = message;
        row.createdAt = now;
        QJsonObject result { { u"recipient"_s, recipient } };
        const QString trimmed = recipient.trimmed();
        // Deterministic outcomes: tests pick a failure by its number.
        if (!isPhone(trimmed) || trimmed.endsWith(u'0')) {
            row.status = u"failed"_s;
            // A well-formed number that ends in 0 is reported as not registered; one that
            // isPhone() refuses is reported as invalid.
            row.errorMessage = isPhone(trimmed) ? u"الرقم غير مسجَّل في واتساب"_s : u"رقم غير صالح"_s;
            result.insert(u"success"_s, false);
            result.insert(u"errorMessage"_s, row.errorMessage);
        } else {
            row.status = u"sent"_s;
            // Setting the time is what starts the steps to delivered and read; failed rows have
            // none and stay failed.
            row.sentAt = now;
            row.providerRef = u"wa-"_s + newId();
            result.insert(u"success"_s, true);
            result.insert(u"providerRef"_s, row.providerRef);
        }
        whatsapp::appendLog(store, ctx.companyId(), row);
        results.append(result);
    }
    return Reply::json(results);
}

int queryInt(Context &ctx, const QString &name, int fallback, int maximum)
{
    // A missing or empty parameter gives the fallback. Text, a negative number or one too large
    // for an int is a 400, while a number above the maximum is lowered to it: a limit of 500 gives
    // 200.
    const auto value = ctx.query(name);
    if (!value || value->isEmpty())
        return fallback;
    bool ok = false;
    const int n = value->toInt(&ok);
    if (!ok || n < 0)
        throw HttpError(400, u"قيمة غير صالحة للمعامل "_s + name);
    return std::min(n, maximum);
}
} // namespace

namespace whatsapp {

void appendLog(Store &store, const QString &companyId, const LogRow &row)
{
    // Only the columns that queries filter or sort on are stored separately; the rest goes into
    // one JSON body, where an empty error or reference is left out instead of stored blank.
    QJsonObject rest { { u"messageType"_s, row.messageType }, { u"messageBody"_s, row.messageBody } };
    if (!row.errorMessage.isEmpty())
        rest.insert(u"errorMessage"_s, row.errorMessage);
    if (!row.providerRef.isEmpty())
        rest.insert(u"providerRef"_s, row.providerRef);
    SQLite::Statement st(store.db(),
        "INSERT INTO wa_logs(id, company_id, created_at, sent_at, status, recipient, body) VALUES(?, ?, ?, ?, ?, ?, "
        "?)");
    st.bind(1, newId().toStdString());
    st.bind(2, companyId.toStdString());
    st.bind(3, static_cast<int64_t>(row.createdAt));
    // An empty time is bound as NULL, which keeps a row out of the derived statuses.
    if (row.sentAt)
        st.bind(4, static_cast<int64_t>(*row.sentAt));
    else
        st.bind(4);
    st.bind(5, row.status.toStdString());
    st.bind(6, row.recipient.toStdString());
    st.bind(7, QJsonDocument(rest).toJson(QJsonDocument::Compact).toStdString());
    st.exec();
}

LogPage readLogs(
    Store &store, const QString &companyId, const QString &status, const QString &recipient, int limit, int offset)
{
    // One condition serves both the count and the page, so the total matches what paging will walk
    // through.
    QString where = u"company_id = :company"_s;
    if (!status.isEmpty())
        where += u" AND "_s + statusCondition(status);
    if (!recipient.isEmpty())
        where += u" AND instr(recipient, :recipient) > 0"_s;
    // Binds just the parameters the condition contains, since binding a name the statement lacks
    // throws. The tests here must stay in step with the text built above.
    auto bindAll = [&](SQLite::Statement &st) {
        st.bind(":company", companyId.toStdString());
        if (!status.isEmpty()) {
            const bool derived = status == "read"_L1 || status == "delivered"_L1 || status == "sent"_L1;
            if (derived)
                st.bind(":now", static_cast<int64_t>(store.now()));
            else
                st.bind(":status", status.toStdString());
        }
        if (!recipient.isEmpty())
            st.bind(":recipient", recipient.toStdString());
    };

    LogPage page;
    SQLite::Statement count(store.db(), (u"SELECT COUNT(*) FROM wa_logs WHERE "_s + where).toStdString());
    bindAll(count);
    if (count.executeStep())
        page.total = count.getColumn(0).getInt();

    // The rowid settles the order of rows with equal times, such as those of one bulk send, so
    // that pages neither repeat nor skip them.
    SQLite::Statement rows(store.db(),
        (u"SELECT id, created_at, "_s + statusExpression() + u", recipient, body FROM wa_logs WHERE "_s + where
            + u" ORDER BY created_at DESC, rowid DESC LIMIT :limit OFFSET :offset"_s)
            .toStdString());
    bindAll(rows);
    // The status column needs :now even when no derived status is filtered; where bindAll() has
    // set it already, this sets the same parameter again.
    rows.bind(":now", static_cast<int64_t>(store.now()));
    rows.bind(":limit", limit);
    rows.bind(":offset", offset);
    while (rows.executeStep()) {
        QJsonObject item = QJsonDocument::fromJson(QByteArray(rows.getColumn(4).getText())).object();
        // The columns are written over the parsed body, so they win if a key appears in both.
        item.insert(u"id"_s, QString::fromStdString(rows.getColumn(0).getString()));
        item.insert(u"createdAt"_s, isoTime(rows.getColumn(1).getInt64()));
        item.insert(u"deliveryStatus"_s, QString::fromStdString(rows.getColumn(2).getString()));
        item.insert(u"recipient"_s, QString::fromStdString(rows.getColumn(3).getString()));
        page.items.append(item);
    }
    return page;
}

void seedTemplates(Store &store, const QString &companyId)
{
    const QList<std::pair<QString, QString>> defaults {
        { u"welcome"_s, u"أهلاً {{name}}! يسعدنا انضمامك إلى عملاء متجرنا."_s },
        { u"order_ready"_s, u"مرحباً {{name}}، طلبك رقم {{order}} جاهز للاستلام."_s },
        { u"debt_reminder"_s, u"مرحباً {{name}}، نذكّرك بأن المبلغ المستحق عليك {{amount}} ل.س. شكراً لتعاملك معنا."_s },
    };
    // Matching is by name, so running the seed again adds nothing and leaves a default template
    // whose text was edited alone.
    QStringList names;
    for (const QJsonObject &t : store.all(kTemplates, companyId))
        names << text(t, u"name"_s);
    for (const auto &[name, body] : defaults) {
        if (names.contains(name))
            continue;
        store.insert(kTemplates, companyId,
            QJsonObject { { u"name"_s, name }, { u"body"_s, body }, { u"language"_s, u"ar"_s },
                { u"defaultMediaUrl"_s, QJsonValue::Null }, { u"defaultFileName"_s, QJsonValue::Null } });
    }
}

} // namespace whatsapp

void registerWhatsappRoutes(Api &api)
{
    api.get(u"/me/whatsapp/status"_s, Access::management(), [](Context &ctx) {
        const QJsonObject config = activeDefault(ctx.store(), ctx.companyId());
        QJsonObject out { { u"enabled"_s, !config.isEmpty() } };
        if (!config.isEmpty())
            out.insert(u"defaultConfigId"_s, config.value(u"id"_s));
        return Reply::json(out);
    });

    CollectionSpec configs;
    configs.path = u"/me/whatsapp/configs"_s;
    configs.collection = kConfigs;
    configs.read = configs.write = Access::management();
    // Create and update go through the POST handler registered below on the same path, so the
    // collection's own versions are switched off.
    configs.create = configs.patch = configs.get = false;
    configs.present = presentConfig;
    addCollection(api, configs);
    api.post(configs.path, Access::management(), saveConfig);

    CollectionSpec templates;
    templates.path = u"/me/whatsapp/templates"_s;
    templates.collection = kTemplates;
    templates.read = templates.write = Access::management();
    templates.create = templates.patch = templates.get = false;
    templates.present = [](Context &, const QJsonObject &doc) {
        QJsonObject out = doc;
        out.remove(u"companyId"_s);
        return out;
    };
    addCollection(api, templates);
    api.post(templates.path, Access::management(), saveTemplate);
    api.post(u"/me/whatsapp/templates/seed"_s, Access::management(), [](Context &ctx) {
        whatsapp::seedTemplates(ctx.store(), ctx.companyId());
        return Reply::json(QJsonObject { { u"ok"_s, true } });
    });

    api.post(u"/me/whatsapp/send/{kind}"_s, Access::management(),
        { { u"configId"_s, kConfigs }, { u"templateId"_s, kTemplates } }, send);

    api.get(u"/me/whatsapp/logs"_s, Access::management(), [](Context &ctx) {
        const int limit = queryInt(ctx, u"limit"_s, 50, 200);
        // The offset has no cap of its own beyond the range of an int; a page past the end comes
        // back empty with the full total.
        const int offset = queryInt(ctx, u"offset"_s, 0, std::numeric_limits<int>::max());
        const whatsapp::LogPage page
            = whatsapp::readLogs(ctx.store(), ctx.companyId(), ctx.query(u"status"_s).value_or(QString()).trimmed(),
                ctx.query(u"recipient"_s).value_or(QString()).trimmed(), limit, offset);
        return Reply::json(QJsonObject { { u"items"_s, page.items }, { u"total"_s, page.total } });
    });
}

} // namespace standin
