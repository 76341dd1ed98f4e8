// Messaging for the shop: notifications to one recipient through templates, campaigns to many
// customers, the assistant's conversations and its knowledge base. The providers are simulated and
// every outcome follows a fixed rule, so tests can pick a failure by the number they send to.

#include "collections.h"
#include "fields.h"
#include "messaging.h"
#include "routes.h"
#include "seed_ids.h"
#include "store.h"
#include "util.h"
#include "whatsapp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace standin {

namespace {
// The store keeps documents by collection name and company. Rows under this name are written by
// sendNotification, deliver and seedMessaging, and read back by listNotifications.
const QString kNotifications = u"notifications"_s;
const QString kConversations = u"ai_conversations"_s;
const QString kKnowledge = u"ai_knowledge"_s;
const QString kCustomers = u"customers"_s;

// A queued notification is settled this long after it was queued, on the server's clock.
constexpr qint64 kSettleAfterMs = 5'000;
// The limits count QString units (UTF-16), so a character outside the basic plane, such as an
// emoji, counts as two. The refusal texts below spell out 1000, 4000 and 20000, so a changed limit
// needs its text changed too.
constexpr int kMaxBroadcast = 1000;
constexpr int kMaxChat = 4000;
constexpr int kMaxArticle = 20000;

// Seven to fifteen digits with an optional leading plus, no spaces or dashes, and the first digit
// not zero. "+963944111222" passes with its twelve digits; the local form "0944111222" fails on
// its leading zero.
bool isPhone(const QString &text)
{
    static const QRegularExpression re(u"^\\+?[1-9][0-9]{6,14}$"_s);
    return re.match(text).hasMatch();
}

// The providers refuse a number that is not one, or (the simulated rule) one ending in 0.
QString refusalOf(const QString &recipient)
{
    // Checked before the last digit, so "12340", with only five digits, is reported as invalid and
    // not as unregistered.
    if (!isPhone(recipient))
        return u"رقم غير صالح"_s;
    if (recipient.endsWith(u'0'))
        return u"الرقم غير مسجَّل لدى المزوّد"_s;
    // An empty string means accepted; callers test isEmpty() and do not look for a success value.
    return {};
}

bool hasActiveWhatsapp(Store &store, const QString &companyId)
{
    for (const QJsonObject &c : store.all(u"wa_configs"_s, companyId)) {
        // The two flags default differently: a configuration without isDefault does not count as
        // the default, while one without isActive counts as active.
        if (c.value(u"isDefault"_s).toBool() && c.value(u"isActive"_s).toBool(true))
            return true;
    }
    return false;
}

// One entry of the template list. The names in variables are what clients are shown; the texts
// hold the same names as {{name}} placeholders, which render() fills. Nothing ties the two
// together, so edit them side by side.
struct Template {
    QString key;
    QString description;
    QStringList variables;
    QString ar;
    QString en;
};

const QList<Template> &templates()
{
    // One static list returned by reference: sendNotification calls templates() several times and
    // compares the iterators, which is valid only because they come from the same object. The
    // custom entry has no texts, since its body comes from the caller's params.
    static const QList<Template> list {
        { u"custom"_s, u"نصّ حرّ"_s, {}, {}, {} },
        { u"welcome"_s, u"ترحيب بعميل جديد"_s, { u"name"_s }, u"أهلاً {{name}}! يسعدنا انضمامك إلى عملاء متجرنا."_s,
            u"Welcome {{name}}! We are glad to have you."_s },
        { u"order_ready"_s, u"الطلب جاهز للاستلام"_s, { u"name"_s, u"order"_s },
            u"مرحباً {{name}}، طلبك رقم {{order}} جاهز للاستلام."_s,
            u"Hello {{name}}, your order {{order}} is ready."_s },
        { u"debt_reminder"_s, u"تذكير بدين"_s, { u"name"_s, u"amount"_s },
            u"مرحباً {{name}}، نذكّرك بأن المبلغ المستحق عليك {{amount}} ل.س."_s,
            u"Hello {{name}}, a reminder that you owe {{amount}} SYP."_s },
    };
    return list;
}

// A variable that was not given keeps its placeholder, as the provider would show it.
QString render(QString body, const QJsonObject &params)
{
    // Goes through the given params and not the template's variables, so an extra param with no
    // placeholder changes nothing. Strings go in as they are and numbers with up to 15 significant
    // digits, so 108000 reads "108000".
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString value
            = it.value().isString() ? it.value().toString() : QString::number(it.value().toDouble(), 'g', 15);
        body.replace(u"{{"_s + it.key() + u"}}"_s, value);
    }
    return body;
}

// Works out the state at reading time: a queued row whose dueAt has passed is shown as sent or
// failed, but the stored row stays queued. No background job is needed, and the function must be
// applied to each notification before its status is shown or filtered.
QJsonObject presentNotification(Store &store, QJsonObject doc)
{
    if (doc.value(u"status"_s) == "queued"_L1) {
        const qint64 due = qint64(doc.value(u"dueAt"_s).toDouble());
        // With a row queued at 1,000,000 ms, dueAt is 1,005,000: a read at 1,004,999 still shows
        // queued, one at 1,005,000 shows the outcome.
        if (store.now() >= due) {
            const QString error = text(doc, u"outcomeError"_s);
            doc.insert(u"status"_s, error.isEmpty() ? u"sent"_s : u"failed"_s);
            // The due time and not the time of reading, so repeated reads give the same sentAt.
            doc.insert(u"sentAt"_s, isoTime(due));
            if (error.isEmpty())
                doc.insert(u"providerRef"_s, u"ntf-"_s + doc.value(u"id"_s).toString());
            else
                doc.insert(u"errorMessage"_s, error);
        }
    }
    // dueAt and outcomeError would give away the outcome while the row is still queued, so they
    // are removed in that state as well.
    for (const QString &key : { u"companyId"_s, u"dueAt"_s, u"outcomeError"_s, u"updatedAt"_s })
        doc.remove(key);
    return doc;
}

Reply listNotifications(Context &ctx)
{
    // A missing filter and an empty one both mean no filtering. An unknown channel or status is
    // not refused; it just matches no row.
    const QString channel = ctx.query(u"channel"_s).value_or(QString());
    const QString status = ctx.query(u"status"_s).value_or(QString());
    std::vector<QJsonObject> rows;
    for (const QJsonObject &doc : ctx.store().all(kNotifications, ctx.companyId())) {
        if (!channel.isEmpty() && text(doc, u"channel"_s) != channel)
            continue;
        // The status filter has to follow this call, since the stored status of a settled row
        // still says queued. The channel never changes, so it is tested earlier, on the stored
        // row.
        QJsonObject shown = presentNotification(ctx.store(), doc);
        if (!status.isEmpty() && text(shown, u"status"_s) != status)
            continue;
        rows.push_back(std::move(shown));
    }
    // Newest first; rows of the same instant in reverse order of writing.
    std::reverse(rows.begin(), rows.end());
    // The sort must be stable to keep the reversed order among equal times. createdAt is compared
    // as text, which gives time order only while the values share one format that sorts that way.
    std::stable_sort(rows.begin(), rows.end(),
        [](const QJsonObject &a, const QJsonObject &b) { return text(a, u"createdAt"_s) > text(b, u"createdAt"_s); });
    QJsonArray out;
    for (const QJsonObject &row : rows)
        out.append(row);
    return Reply::json(out);
}

// Queues one notification and answers 201 with it still queued. The outcome is already fixed here
// by refusalOf, but it becomes visible only once presentNotification finds dueAt passed. Bad input
// throws a 422 before anything is stored.
Reply sendNotification(Context &ctx)
{
    const QJsonObject body = ctx.body();
    const QString channel
        = codeField(body, u"channel"_s, { u"sms"_s, u"whatsapp"_s, u"email"_s, u"app"_s }, u"القناة"_s);
    const QString recipient = requiredText(body, u"recipient"_s, u"المستلم"_s).trimmed();
    // Measured after trimming, so surrounding blanks do not help a short recipient through.
    if (recipient.size() < 3)
        throw HttpError(422, u"المستلم قصير جداً"_s);
    const QString key = optionalText(body, u"templateKey"_s, u"القالب"_s).value_or(u"custom"_s);
    const QString locale = codeField(body, u"locale"_s, { u"ar"_s, u"en"_s }, u"اللغة"_s, u"ar"_s);
    const QJsonValue params = body.value(u"params"_s);
    // Missing params are allowed and act as an empty object: a template then keeps its
    // placeholders, while custom is refused below for want of a body.
    if (!isAbsent(params) && !params.isObject())
        throw HttpError(422, u"params كائن"_s);
    const auto tpl
        = std::find_if(templates().begin(), templates().end(), [&](const Template &t) { return t.key == key; });
    if (tpl == templates().end())
        throw HttpError(422, u"القالب غير موجود"_s);
    QString message;
    if (key == "custom"_L1) {
        // The custom template has no text of its own, so the message is taken from params.body and
        // is not passed through render(); braces in it stay as typed.
        message = params.toObject().value(u"body"_s).toString().trimmed();
        if (message.isEmpty())
            throw HttpError(422, u"نصّ الرسالة فارغ"_s);
    } else {
        message = render(locale == "en"_L1 ? tpl->en : tpl->ar, params.toObject());
    }
    const qint64 now = ctx.store().now();
    QJsonObject doc { { u"channel"_s, channel }, { u"recipient"_s, recipient }, { u"body"_s, message },
        { u"templateKey"_s, key }, { u"locale"_s, locale }, { u"status"_s, u"queued"_s },
        { u"dueAt"_s, double(now + kSettleAfterMs) } };
    const QString refusal = refusalOf(recipient);
    // The refusal is stored and not thrown: the request succeeds and the failure shows up later,
    // as with a provider that reports back after accepting a message.
    if (!refusal.isEmpty())
        doc.insert(u"outcomeError"_s, refusal);
    doc = ctx.store().insert(kNotifications, ctx.companyId(), doc);
    return Reply::json(presentNotification(ctx.store(), doc), 201);
}

// Reads the campaign's channels in the order given and drops repeats, so a customer is not sent
// the same message twice on one channel: ["sms", "whatsapp", "sms"] gives sms, whatsapp. One
// unknown entry, or one that is not a string, refuses the whole request.
QStringList channelsOf(const QJsonObject &body)
{
    const QJsonValue list = body.value(u"channels"_s);
    if (!list.isArray() || list.toArray().isEmpty())
        throw HttpError(422, u"حدّد قناة إرسال واحدة على الأقل"_s);
    QStringList out;
    for (const QJsonValue &c : list.toArray()) {
        if (c != QJsonValue(u"whatsapp"_s) && c != QJsonValue(u"sms"_s))
            throw HttpError(422, u"قناة إرسال غير معروفة"_s);
        if (!out.contains(c.toString()))
            out << c.toString();
    }
    return out;
}

// One customer picked for a campaign, with the text already made for them: the same for all in a
// broadcast, personal in a debt reminder. withOutstanding only decides whether the result row
// shows the debt.
struct Target {
    QJsonObject customer;
    QString message;
    bool withOutstanding = false;
};

// Runs a campaign over its targets; a dry run only lists them.
QJsonObject runCampaign(Context &ctx, const std::vector<Target> &targets, const QStringList &channels, bool dryRun,
    const QString &templateKey)
{
    int sent = 0, failed = 0, skipped = 0;
    QJsonArray results;
    for (const Target &target : targets) {
        const QJsonObject &c = target.customer;
        // May differ from the customerPhone reported in the row, which is the stored value
        // untrimmed and unchecked, so a skipped customer's bad number can still be seen.
        const QString phone = messaging::usablePhone(c);
        QJsonObject row { { u"customerId"_s, c.value(u"id"_s) }, { u"customerName"_s, c.value(u"name"_s) },
            { u"customerPhone"_s, c.value(u"phone"_s) } };
        if (target.withOutstanding)
            row.insert(u"outstanding"_s, numberValue(readNumber(c.value(u"outstanding"_s)).value_or(0)));
        if (phone.isEmpty()) {
            // Counted in a dry run too. Take five targets on sms, one without a usable phone and
            // one whose number ends in 0: a real run gives 3 sent, 1 failed, 1 skipped; a dry run
            // gives 0, 0 and 1.
            ++skipped;
            row.insert(u"skipped"_s, true);
        } else if (!dryRun) {
            bool any = false;
            for (const QString &channel : channels) {
                const QJsonObject outcome = messaging::deliver(ctx, channel, phone, target.message, templateKey);
                // One successful channel makes the customer count as sent, even if another failed.
                // The channels are still tried in full, and each outcome is kept in the row under
                // its channel's name.
                any = any || outcome.value(u"success"_s).toBool();
                row.insert(channel, outcome);
            }
            any ? ++sent : ++failed;
        }
        results.append(row);
    }
    return QJsonObject { { u"dryRun"_s, dryRun }, { u"totalTargeted"_s, int(targets.size()) }, { u"totalSent"_s, sent },
        { u"totalFailed"_s, failed }, { u"totalSkipped"_s, skipped }, { u"results"_s, results } };
}

// A document without the flag counts as active. Customers and knowledge articles share this rule.
bool isActive(const QJsonObject &doc)
{
    return doc.value(u"isActive"_s).toBool(true);
}

// Sends one text to the chosen audience of active customers. The audience is settled first, then
// runCampaign does the sending or, in a dry run, only the listing.
Reply broadcast(Context &ctx)
{
    const QJsonObject body = ctx.body();
    const QStringList channels = channelsOf(body);
    const QString audience = codeField(
        body, u"audience"_s, { u"all_active"_s, u"with_debt"_s, u"custom"_s }, u"الجمهور"_s, u"all_active"_s);
    const QString message = requiredText(body, u"message"_s, u"الرسالة"_s).trimmed();
    if (message.size() < 2)
        throw HttpError(422, u"اكتب نصّ الرسالة"_s);
    if (message.size() > kMaxBroadcast)
        throw HttpError(422, u"الرسالة أطول من 1000 حرف"_s);
    // A request that leaves dryRun out sends nothing; a real campaign needs an explicit false. The
    // bulk debt reminders follow the same rule.
    const bool dryRun = optionalBool(body, u"dryRun"_s, u"محاكاة"_s).value_or(true);

    QStringList group;
    // The custom audience is the union of the company's campaign groups; the request has no way to
    // name one of them. Without groups the list stays empty, and so does the target list.
    if (audience == "custom"_L1) {
        for (const QJsonObject &g : ctx.store().all(QString::fromLatin1(messaging::kCampaignGroups), ctx.companyId())) {
            for (const QJsonValue &id : g.value(u"customerIds"_s).toArray())
                group << id.toString();
        }
    }
    std::vector<Target> targets;
    for (const QJsonObject &c : ctx.store().all(kCustomers, ctx.companyId())) {
        if (!isActive(c))
            continue;
        // A missing or unreadable debt counts as 0 and so leaves the customer out.
        if (audience == "with_debt"_L1 && readNumber(c.value(u"outstanding"_s)).value_or(0) <= 0)
            continue;
        if (audience == "custom"_L1 && !group.contains(text(c, u"id"_s)))
            continue;
        targets.push_back({ c, message, audience == "with_debt"_L1 });
    }
    return Reply::json(runCampaign(ctx, targets, channels, dryRun, u"broadcast"_s));
}

// Like broadcast, but each customer gets a text with their own name and debt, built by
// reminderText and not from the debt_reminder template, though the rows are stored under that key.
Reply debtRemindersBulk(Context &ctx)
{
    const QJsonObject body = ctx.body();
    const QStringList channels = channelsOf(body);
    const double minimum = optionalNumber(body, u"minOutstanding"_s, u"الحدّ الأدنى للدين"_s).value_or(0);
    // Converting to an integer and back changes a number with a fraction, so 2500.5 is refused and
    // 2500 passes.
    if (minimum < 0 || minimum != double(qint64(minimum)))
        throw HttpError(422, u"الحدّ الأدنى للدين عدد صحيح غير سالب"_s);
    const bool dryRun = optionalBool(body, u"dryRun"_s, u"محاكاة"_s).value_or(true);
    std::vector<Target> targets;
    for (const QJsonObject &c : ctx.store().all(kCustomers, ctx.companyId())) {
        const double outstanding = readNumber(c.value(u"outstanding"_s)).value_or(0);
        // The test for a debt above zero is needed apart from the minimum: with the default
        // minimum of 0, customers who owe nothing would otherwise be reminded. The minimum itself
        // is included, so with 5000 a debt of 5000 is reminded and one of 4999 is not.
        if (!isActive(c) || outstanding <= 0 || outstanding < minimum)
            continue;
        targets.push_back({ c, messaging::reminderText(text(c, u"name"_s), outstanding), true });
    }
    return Reply::json(runCampaign(ctx, targets, channels, dryRun, u"debt_reminder"_s));
}

// The conversation as the list shows it.
QJsonObject conversationHead(const QJsonObject &doc)
{
    // Leaves the messages out, so the list stays small however long the conversations grow.
    return QJsonObject { { u"id"_s, doc.value(u"id"_s) }, { u"title"_s, doc.value(u"title"_s) },
        { u"channel"_s, doc.value(u"channel"_s) }, { u"updatedAt"_s, doc.value(u"updatedAt"_s) } };
}

QJsonObject presentConversation(QJsonObject doc)
{
    doc.remove(u"companyId"_s);
    return doc;
}

// Builds one stored message. The toolCalls key is left out when there are none, so readers must
// not expect it on each message.
QJsonObject message(const QString &role, const QString &content, const QJsonArray &toolCalls = {})
{
    QJsonObject out { { u"role"_s, role }, { u"content"_s, content } };
    if (!toolCalls.isEmpty())
        out.insert(u"toolCalls"_s, toolCalls);
    return out;
}

// The fixed answer: a catalog product named in the message, else an active article whose title or a
// tag the message holds, else a plain reply. Every answer follows one tool message.
QJsonArray answer(Context &ctx, const QString &content)
{
    // Both sides of each comparison below must be folded alike: the message and articles by
    // foldForSearch, the product names by search_fold within SQL.
    const QString folded = foldForSearch(content);
    QJsonArray matches;
    QStringList names;
    // Every product of a large catalog is looked at: by SQL, which folds the names without building
    // the documents.
    SQLite::Statement named(ctx.store().db(),
        "SELECT id, name FROM (SELECT id, created_at, rowid AS row, json_extract(body, '$.name') AS name FROM docs "
        "WHERE collection = 'products' AND company_id = ? AND deleted_at IS NULL "
        "AND json_type(body, '$.name') = 'text') "
        "WHERE length(search_fold(name)) >= 2 AND instr(?, search_fold(name)) > 0 ORDER BY created_at, row");
    named.bind(1, ctx.companyId().toStdString());
    named.bind(2, folded.toStdString());
    while (named.executeStep()) {
        const QString name = QString::fromStdString(named.getColumn(1).getString());
        matches.append(
            QJsonObject { { u"id"_s, QString::fromStdString(named.getColumn(0).getString()) }, { u"name"_s, name } });
        names << name;
    }
    // One product match is enough to settle the answer: articles are then not looked at, and the
    // reply names each product found, oldest first. The tool message carries the same products as
    // compact JSON with their ids.
    if (!matches.isEmpty()) {
        const QJsonArray calls { QJsonObject { { u"name"_s, u"search_products"_s } } };
        return { message(u"tool"_s, QString::fromUtf8(QJsonDocument(matches).toJson(QJsonDocument::Compact))),
            message(u"assistant"_s, u"وجدت في الكتالوج: "_s + names.join(u"، "_s), calls) };
    }
    // The most specific article: the longest title or tag the message holds; of two as specific, the
    // one changed last (the top of the knowledge base's list).
    std::optional<QJsonObject> best;
    qsizetype bestLength = 0;
    for (const QJsonObject &a : ctx.store().all(kKnowledge, ctx.companyId())) {
        if (!isActive(a))
            continue;
        // The title and each comma-separated tag are tried as keys. An article's score is the
        // length of its longest folded key found in the message, so a 14-character title beats a
        // 7-character tag of another article.
        QStringList keys { foldForSearch(text(a, u"title"_s)) };
        for (const QString &tag : text(a, u"tags"_s).split(u',', Qt::SkipEmptyParts))
            keys << foldForSearch(tag.trimmed());
        qsizetype length = 0;
        for (const QString &key : keys) {
            // An empty key must be skipped, because contains() is true for an empty string.
            if (!key.isEmpty() && folded.contains(key))
                length = std::max(length, key.size());
        }
        // Dropping zero here also protects the comparison below: best is read only when length
        // equals bestLength, and as both are then above zero, best has been set.
        if (length == 0 || length < bestLength)
            continue;
        // At equal length and equal updatedAt the article met later in store order wins.
        if (length > bestLength || text(a, u"updatedAt"_s) >= text(*best, u"updatedAt"_s)) {
            best = a;
            bestLength = length;
        }
    }
    if (best) {
        const QJsonArray calls { QJsonObject { { u"name"_s, u"search_knowledge"_s } } };
        return { message(u"tool"_s, text(*best, u"id"_s)),
            message(u"assistant"_s, u"«"_s + text(*best, u"title"_s) + u"»: "_s + text(*best, u"body"_s), calls) };
    }
    // Keeps the shape of the other answers, a tool message and then the assistant's, with an empty
    // array for no results.
    return { message(u"tool"_s, u"[]"_s),
        message(u"assistant"_s, u"لم أجد ما يطابق سؤالك في الكتالوج ولا في قاعدة المعرفة."_s) };
}

// Adds three messages per call: the user's, then the tool and assistant messages from answer().
// They are saved together in one write, so an error on the way leaves the stored conversation as
// it was. The answer depends on this message alone; earlier ones are not looked at.
Reply sendAiMessage(Context &ctx)
{
    QJsonObject doc = ctx.store().require(kConversations, ctx.companyId(), ctx.param(u"id"_s));
    const QString content = requiredText(ctx.body(), u"content"_s, u"الرسالة"_s).trimmed();
    if (content.isEmpty())
        throw HttpError(422, u"الرسالة فارغة"_s);
    if (content.size() > kMaxChat)
        throw HttpError(422, u"الرسالة أطول من 4000 حرف"_s);
    QJsonArray messages = doc.value(u"messages"_s).toArray();
    messages.append(message(u"user"_s, content));
    for (const QJsonValue &m : answer(ctx, content))
        messages.append(m);
    doc.insert(u"messages"_s, messages);
    // The title comes from the first 40 units of the message that finds none set; later messages
    // leave it alone.
    if (isAbsent(doc.value(u"title"_s)))
        doc.insert(u"title"_s, content.left(40));
    doc = ctx.store().save(kConversations, doc);
    return Reply::json(presentConversation(doc));
}

// The check the knowledge collection applies to an article. It also changes the document: title
// and body are put back trimmed, so the lengths checked are the lengths stored.
void validateArticle(Context &, QJsonObject &doc, const QJsonObject *)
{
    const QString title = text(doc, u"title"_s).trimmed();
    const QString body = text(doc, u"body"_s).trimmed();
    if (title.size() < 2)
        throw HttpError(422, u"العنوان حرفان على الأقل"_s);
    if (body.size() < 2 || body.size() > kMaxArticle)
        throw HttpError(422, u"المحتوى بين حرفين و20000 حرف"_s);
    doc.insert(u"title"_s, title);
    doc.insert(u"body"_s, body);
    const QJsonValue active = doc.value(u"isActive"_s);
    if (!isAbsent(active) && !active.isBool())
        throw HttpError(422, u"isActive قيمة منطقية"_s);
}

// Stored as the first message of a new conversation. answer() does not read it, so changing it has
// no effect on the replies.
const QString kSystemPrompt = u"أنت مساعد المتجر: تبحث في الكتالوج وتجيب أسئلة العملاء."_s;
} // namespace

namespace messaging {

// Returns the trimmed number, or an empty string if it is missing or malformed. A number ending in
// 0 is still usable here: it is refused later in deliver, so a campaign counts it as failed and
// not as skipped.
QString usablePhone(const QJsonObject &customer)
{
    const QString phone = text(customer, u"phone"_s).trimmed();
    return isPhone(phone) ? phone : QString();
}

QString reminderText(const QString &name, double outstanding)
{
    // Both values go into a single arg() call, so a name that itself contains "%2" is not filled
    // in by mistake. The amount is rounded to a whole number: 1499.6 reads 1500.
    return u"عزيزنا %1، نذكّركم بمبلغ %2 ل.س مستحق لدى متجرنا. شكراً لكم."_s.arg(
        name, QString::number(outstanding, 'f', 0));
}

// Sends one message with an immediate outcome, unlike sendNotification's queue. The attempt is
// recorded as a notification either way, and on whatsapp in its log too. A failure is returned and
// not thrown, so a campaign carries on with its next channel or customer.
QJsonObject deliver(
    Context &ctx, const QString &channel, const QString &phone, const QString &body, const QString &templateKey)
{
    Store &store = ctx.store();
    // The first reason found is the one reported: no number, then the number rule, then, for
    // whatsapp only, the missing provider.
    QString error = phone.isEmpty() ? u"لا رقم جوال للعميل"_s : refusalOf(phone);
    if (error.isEmpty() && channel == "whatsapp"_L1 && !hasActiveWhatsapp(store, ctx.companyId()))
        error = u"لا يوجد مزوّد واتساب افتراضي نشط"_s;
    const qint64 now = store.now();
    // One reference for the notification, the whatsapp log and the returned messageId, so the
    // three can be matched. A failed attempt has none.
    const QString ref = error.isEmpty() ? (channel == "whatsapp"_L1 ? u"wa-"_s : u"sms-"_s) + newId() : QString();
    // The status is final when written, so presentNotification leaves it unchanged and no dueAt is
    // needed.
    QJsonObject row { { u"channel"_s, channel }, { u"recipient"_s, phone }, { u"body"_s, body },
        { u"templateKey"_s, templateKey }, { u"status"_s, error.isEmpty() ? u"sent"_s : u"failed"_s },
        { u"sentAt"_s, isoTime(now) } };
    if (error.isEmpty())
        row.insert(u"providerRef"_s, ref);
    else
        row.insert(u"errorMessage"_s, error);
    store.insert(kNotifications, ctx.companyId(), row);
    if (channel == "whatsapp"_L1) {
        whatsapp::LogRow log;
        log.recipient = phone;
        log.status = error.isEmpty() ? u"sent"_s : u"failed"_s;
        log.messageType = u"text"_s;
        log.messageBody = body;
        log.errorMessage = error;
        log.providerRef = ref;
        log.createdAt = now;
        if (error.isEmpty())
            log.sentAt = now;
        whatsapp::appendLog(store, ctx.companyId(), log);
    }
    if (!error.isEmpty())
        return QJsonObject { { u"success"_s, false }, { u"error"_s, error } };
    return QJsonObject { { u"success"_s, true }, { u"to"_s, phone }, { u"messageId"_s, ref } };
}

// Fills one company with sample data: notifications in sent, failed and queued states, a campaign
// group, a conversation, and one active and one inactive article. Ids that other code refers to
// come from seed_ids.h.
void seedMessaging(Store &store, const QString &co)
{
    const qint64 now = store.now();
    struct Row {
        const char *channel;
        const char *status;
        const char *recipient;
        QString body;
        const char *templateKey;
    };
    const QList<Row> rows {
        { "whatsapp", "sent", "+963944111222", u"مرحباً محمد الأحمد، طلبك رقم YAS-1042 جاهز للاستلام."_s,
            "order_ready" },
        { "sms", "failed", "+963944000000", u"عروض نهاية الأسبوع: خصم 10% على الخضار."_s, "custom" },
        { "email", "sent", "orders@alwarda.example", u"فاتورة طلبكم الأخير مرفقة."_s, nullptr },
        { "app", "queued", "u-manager", u"وصلت شحنة جديدة من مستودع الغذاء الذهبي."_s, nullptr },
        { "sms", "sent", "+963944333444", u"مرحباً فاطمة الزين، نذكّرك بأن المبلغ المستحق عليك 108000 ل.س."_s,
            "debt_reminder" },
        { "whatsapp", "queued", "+963944555666", u"أهلاً مطعم الوردة! يسعدنا انضمامك إلى عملاء متجرنا."_s, "welcome" },
    };
    int i = 0;
    for (const Row &r : rows) {
        // Spaces the six rows 45 minutes apart, the first 270 minutes ago and the last 45, so the
        // last is the newest. i is raised here, so the reference below counts from 1.
        const qint64 at = now - qint64(rows.size() - i++) * 45 * 60 * 1000;
        QJsonObject doc { { u"channel"_s, QString::fromLatin1(r.channel) },
            { u"recipient"_s, QString::fromLatin1(r.recipient) }, { u"body"_s, r.body },
            { u"status"_s, QString::fromLatin1(r.status) }, { u"createdAt"_s, isoTime(at) } };
        if (r.templateKey)
            doc.insert(u"templateKey"_s, QString::fromLatin1(r.templateKey));
        // Half the maximum becomes 2^62 as a double, which still fits when presentNotification
        // casts it back to qint64; the full maximum would round up to 2^63 and not fit. No real
        // clock gets there, so these rows stay queued.
        if (r.status == "queued"_L1)
            doc.insert(u"dueAt"_s, double(std::numeric_limits<qint64>::max() / 2)); // waits for the provider
        if (r.status == "sent"_L1) {
            doc.insert(u"sentAt"_s, isoTime(at + 4000));
            doc.insert(u"providerRef"_s, u"seed-%1"_s.arg(i));
        }
        if (r.status == "failed"_L1)
            doc.insert(u"errorMessage"_s, u"الرقم غير مسجَّل لدى المزوّد"_s);
        store.insert(kNotifications, co, doc);
    }

    // The customers reached by a broadcast with the custom audience.
    store.insert(QString::fromLatin1(kCampaignGroups), co,
        QJsonObject { { u"name"_s, u"عملاء مميّزون"_s },
            { u"customerIds"_s,
                QJsonArray { QString::fromLatin1(seed::kCampaignGroupFirst),
                    QString::fromLatin1(seed::kCampaignGroupSecond) } } });

    const QJsonArray messages { message(u"system"_s, kSystemPrompt), message(u"user"_s, u"كيف أكتب عرضاً مميّزاً؟"_s),
        message(
            u"assistant"_s, u"اكتب <b>عريضاً</b> أو **بنجمتين**، وانظر [دليل العروض](https://example.com/offers)."_s) };
    store.insert(kConversations, co,
        QJsonObject { { u"id"_s, QString::fromLatin1(seed::kAiConversation) }, { u"channel"_s, u"company_dashboard"_s },
            { u"title"_s, u"كيف أكتب عرضاً مميّزاً؟"_s }, { u"providerName"_s, u"مساعد تجريبي"_s },
            { u"messages"_s, messages } });

    store.insert(kKnowledge, co,
        QJsonObject { { u"id"_s, QString::fromLatin1(seed::kActiveArticle) }, { u"title"_s, u"سياسة الاسترجاع"_s },
            { u"body"_s, u"يُقبل استرجاع البضاعة خلال سبعة أيام مع الفاتورة."_s }, { u"tags"_s, u"استرجاع, فاتورة"_s },
            { u"isActive"_s, true } });
    // Left out by answer() because it is inactive, even when a message holds its title or its tag.
    store.insert(kKnowledge, co,
        QJsonObject { { u"id"_s, QString::fromLatin1(seed::kInactiveArticle) },
            { u"title"_s, u"ساعات الدوام القديمة"_s }, { u"body"_s, u"نفتح من الثامنة صباحاً حتى العاشرة ليلاً."_s },
            { u"tags"_s, u"دوام"_s }, { u"isActive"_s, false } });
}

} // namespace messaging

void registerMessagingRoutes(Api &api)
{
    api.get(u"/me/notifications"_s, Access::staffAndDrivers(), listNotifications);
    // Gives clients the key, description and variable names to build a form from; the texts
    // themselves are not sent.
    api.get(u"/me/notifications/templates"_s, Access::staffAndDrivers(), [](Context &) {
        QJsonArray out;
        for (const Template &t : templates())
            out.append(QJsonObject { { u"key"_s, t.key }, { u"description"_s, t.description },
                { u"variables"_s, QJsonArray::fromStringList(t.variables) } });
        return Reply::json(out);
    });
    api.post(u"/me/notifications/send"_s, Access::staffAndDrivers(), sendNotification);

    api.post(u"/me/campaigns/broadcast"_s, Access::management(), broadcast);
    api.post(u"/me/campaigns/debt-reminders/bulk"_s, Access::management(), debtRemindersBulk);

    const std::map<QString, QString> conversation { { u"id"_s, kConversations } };
    api.get(u"/me/ai/conversations"_s, Access::management(), [](Context &ctx) {
        std::vector<QJsonObject> docs = ctx.store().all(kConversations, ctx.companyId());
        // A stable sort, so conversations with the same updatedAt keep the store's order.
        std::stable_sort(docs.begin(), docs.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return text(a, u"updatedAt"_s) > text(b, u"updatedAt"_s);
        });
        QJsonArray out;
        for (const QJsonObject &d : docs)
            out.append(conversationHead(d));
        return Reply::json(out);
    });
    api.post(u"/me/ai/conversations"_s, Access::management(), [](Context &ctx) {
        const QString channel
            = optionalText(ctx.body(), u"channel"_s, u"القناة"_s).value_or(u"company_dashboard"_s).trimmed();
        // Starts with only the system prompt and a null title, which sendAiMessage fills in from
        // the user's text.
        const QJsonObject doc = ctx.store().insert(kConversations, ctx.companyId(),
            QJsonObject { { u"channel"_s, channel }, { u"title"_s, QJsonValue::Null },
                { u"providerName"_s, u"مساعد تجريبي"_s },
                { u"messages"_s, QJsonArray { message(u"system"_s, kSystemPrompt) } } });
        return Reply::json(presentConversation(doc), 201);
    });
    api.get(
        u"/me/ai/conversations/{id}"_s, Access::management(),
        [](Context &ctx) {
            return Reply::json(
                presentConversation(ctx.store().require(kConversations, ctx.companyId(), ctx.param(u"id"_s))));
        },
        conversation);
    api.post(u"/me/ai/conversations/{id}/messages"_s, Access::management(), sendAiMessage, conversation);

    CollectionSpec knowledge;
    knowledge.path = u"/me/ai/knowledge"_s;
    knowledge.collection = kKnowledge;
    knowledge.read = knowledge.write = Access::management();
    knowledge.defaults = QJsonObject { { u"isActive"_s, true } };
    // Newest change first. answer() breaks ties between articles by the same field, so a change to
    // this order should be matched there.
    knowledge.sortField = u"updatedAt"_s;
    knowledge.sortDescending = true;
    knowledge.validate = validateArticle;
    knowledge.present = [](Context &, const QJsonObject &doc) {
        QJsonObject out = doc;
        out.remove(u"companyId"_s);
        return out;
    };
    addCollection(api, knowledge);
}

} // namespace standin
