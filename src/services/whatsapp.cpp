/*
 * Turns what is typed on the WhatsApp pages into checked request bodies, and server records into
 * form fields and display lines. For a send, checkCompose splits the numbers with parseRecipients,
 * refuses what cannot go out, then builds a body whose shape depends on the mode and on bulk.
 * Configurations and templates make a round trip: a FieldsOf function opens the record, and the
 * matching read function validates the edited fields and builds the body. Refusals come back as
 * values with an error text or an empty optional, not as exceptions. The only lasting data are two
 * constant statics, the placeholder pattern and the status list.
 */
#include "services/whatsapp.h"

#include "format.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace whatsapp {

namespace {
// Without UseUnicodePropertiesOption, \w and \s stay ASCII: an Arabic name never makes a variable.
const QRegularExpression &placeholder()
{
    // Group 1 is the bare name, which both callers read with captured(1): "{{ order.id }}" gives
    // "order.id". A blank inside the name, as in "{{first name}}", prevents a match, so that text
    // is left alone.
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([\w.-]+)\s*\}\})"));
    return re;
}

bool isSeparator(QChar c)
{
    // isSpace() knows every Unicode blank (U+00A0, U+2007, U+202F, line separators) and line breaks.
    return c.isSpace() || c == u',' || c == u'\u060C' || c == u';';
}

QString textOf(const QJsonObject &object, const QString &key)
{
    return json_text::textOf(object.value(key));
}

bool isWebAddress(const QString &text, bool httpsOnly)
{
    // StrictMode makes malformed text invalid instead of repairing it. The host test is still
    // needed, because text such as "https:" has the right scheme but names no server.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool schemeOk = scheme == QLatin1String("https") || (!httpsOnly && scheme == QLatin1String("http"));
    return url.isValid() && schemeOk && !url.host().isEmpty();
}

// A limit of the bot: empty means the server's usual 30; anything typed must be a whole number.
std::optional<qint64> readLimit(const QString &typed, bool &refused)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return 30;
    const std::optional<qint64> value = readTypedWhole(trimmed);
    // The value must fit an int although it travels as qint64: 3000000000 is above 2147483647 and
    // is refused.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        // The flag is only ever raised here, never lowered, so the caller must start it at false
        // and test it after each call.
        refused = true;
        return std::nullopt;
    }
    return value;
}
} // namespace

QStringList detectTemplateVars(const QString &body)
{
    QStringList names;
    auto it = placeholder().globalMatch(body);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

QString renderTemplatePreview(const QString &body, const QMap<QString, QString> &values)
{
    QString out;
    // "from" is the end of the last placeholder handled. With n = "Ali", "Hi {{ n }}!" copies "Hi
    // ", adds "Ali", moves "from" to 10 and appends "!" after the loop. The matches run over the
    // original body, so a value that itself contains "{{x}}" is not expanded again.
    qsizetype from = 0;
    auto it = placeholder().globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(body).mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        const auto value = values.constFind(name);
        out += value != values.cend() ? *value : QStringLiteral("{{") + name + QStringLiteral("}}");
        from = m.capturedEnd();
    }
    out += QStringView(body).mid(from);
    return out;
}

bool isPhoneNumber(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'+')
        ++i;
    const qsizetype digits = text.size() - i;
    // The length test must come before text[i] is read: an empty text or a lone "+" has 0 digits
    // and returns without indexing past the end. "+1234567" passes with 7 digits; "01234567" fails
    // on its leading zero.
    if (digits < 7 || digits > 15 || text[i] < u'1' || text[i] > u'9')
        return false;
    for (; i < text.size(); ++i) {
        // Comparing with '0' and '9' directly keeps to ASCII; QChar::isDigit would also let
        // Arabic-Indic digits through.
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return true;
}

Recipients parseRecipients(QStringView text)
{
    Recipients out;
    // "start" is the index of the open piece, or -1 between pieces. In "1234567, 12" the comma
    // closes a valid piece at 7, the blank finds none open and does nothing, and "12" opens at 9
    // and ends up invalid. Runs of separators therefore never produce empty pieces.
    qsizetype start = -1;
    auto take = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView piece = text.mid(start, end - start);
        (isPhoneNumber(piece) ? out.valid : out.invalid) << piece.toString();
        start = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isSeparator(text[i]))
            take(i);
        else if (start < 0)
            start = i;
    }
    // The last piece has no separator after it, so it is closed here; without this call a single
    // typed number would be lost.
    take(text.size());
    return out;
}

QString recipientsCountLine(const Recipients &recipients)
{
    return QStringLiteral("صالح: ") + QString::number(recipients.valid.size()) + QStringLiteral(" · غير صالح: ")
        + QString::number(recipients.invalid.size());
}

ComposeCheck checkCompose(const ComposeForm &form)
{
    ComposeCheck check;
    const Recipients parsed = parseRecipients(form.recipients);
    // In bulk one valid number is enough, and the invalid pieces are simply left out of the body.
    // A single send needs exactly one valid piece and no invalid one. Repeated numbers are not
    // merged, so each repeat counts towards the bulk limit.
    if (form.bulk) {
        if (parsed.valid.isEmpty()) {
            check.error = QStringLiteral("أضِف رقماً واحداً صالحاً على الأقل");
            return check;
        }
        if (parsed.valid.size() > kMaxBulkRecipients) {
            check.error = QStringLiteral("حدّ أقصى 500 رقم في الإرسال المجمَّع");
            return check;
        }
    } else if (parsed.valid.size() != 1 || !parsed.invalid.isEmpty()) {
        check.error = QStringLiteral("أدخل رقماً واحداً صالحاً (E.164)");
        return check;
    }

    // Must stay below the number checks and above the two refusals that follow, because every
    // return hands back the flag as it stands at that point.
    check.clearsResults = true;
    const bool media = form.mode == QLatin1String("media");
    const bool tpl = form.mode == QLatin1String("template");
    if (media && form.bulk) {
        check.error = QStringLiteral("الوسائط المفردة فقط — استخدم القالب للمجمَّع");
        return check;
    }
    if (tpl && !form.templateId) {
        check.error = QStringLiteral("اختر قالباً");
        return check;
    }

    QJsonObject body;
    if (form.configId)
        body.insert(QStringLiteral("configId"), *form.configId);
    // Bulk sends an array under "recipients", a single send one text under "to". Taking first()
    // relies on the check above that exactly one valid number exists.
    if (form.bulk)
        body.insert(QStringLiteral("recipients"), QJsonArray::fromStringList(parsed.valid));
    else
        body.insert(QStringLiteral("to"), parsed.valid.first());
    const QString link = form.mediaLink.trimmed();
    const QString fileName = form.mediaFileName.trimmed();
    SendRequest request;
    if (media) {
        request.kind = QStringLiteral("media");
        body.insert(QStringLiteral("mediaUrl"), link);
        if (!form.message.trimmed().isEmpty())
            body.insert(QStringLiteral("body"), form.message.trimmed());
        if (!fileName.isEmpty())
            body.insert(QStringLiteral("fileName"), fileName);
    } else if (tpl) {
        request.kind = form.bulk ? QStringLiteral("bulk-template") : QStringLiteral("template");
        // The refusal above guarantees that templateId is set by now.
        body.insert(QStringLiteral("templateId"), *form.templateId);
        QJsonObject vars;
        // Every entry of the form is copied, including empty values; with no entries "vars" is
        // still sent, as an empty object.
        for (auto it = form.vars.cbegin(); it != form.vars.cend(); ++it)
            vars.insert(it.key(), it.value());
        body.insert(QStringLiteral("vars"), vars);
        if (!link.isEmpty())
            body.insert(QStringLiteral("mediaUrl"), link);
        // The file name goes with a single template send only; a bulk body never carries it.
        if (!form.bulk && !fileName.isEmpty())
            body.insert(QStringLiteral("fileName"), fileName);
    } else {
        request.kind = form.bulk ? QStringLiteral("bulk-text") : QStringLiteral("text");
        // Exactly as typed: the server judges an empty or blank text.
        body.insert(QStringLiteral("body"), form.message);
    }
    request.body = body;
    check.request = request;
    return check;
}

ConfigFields configFieldsOf(const std::optional<QJsonObject> &existing)
{
    ConfigFields fields;
    if (!existing)
        return fields;
    fields.name = textOf(*existing, QStringLiteral("name"));
    const QString limit = textOf(*existing, QStringLiteral("botSessionMessageLimit"));
    const QString idle = textOf(*existing, QStringLiteral("botSessionIdleMinutes"));
    // A limit the record lacks opens as "30", the same number readLimit uses for a field left
    // blank.
    fields.messageLimit = limit.isEmpty() ? QStringLiteral("30") : limit;
    fields.idleMinutes = idle.isEmpty() ? QStringLiteral("30") : idle;
    fields.isActive = isActiveConfig(*existing);
    fields.isDefault = existing->value(QStringLiteral("isDefault")).toBool(false);
    fields.botEnabled = existing->value(QStringLiteral("botEnabled")).toBool(false);
    // A set id marks the fields as an edit: readConfig copies it into the body, while a new
    // configuration has none and sends no "id".
    fields.id = textOf(*existing, QStringLiteral("id"));
    return fields;
}

ConfigReading readConfig(const ConfigFields &fields)
{
    // The checks run in order (name, base address, message limit, idle minutes) and stop at the
    // first refusal, so at most one error and one field are reported. The body is set only once
    // all have passed.
    ConfigReading reading;
    const QString name = fields.name.trimmed();
    if (name.size() < 2)
        return reading;
    const QString baseUrl = fields.baseUrl.trimmed();
    if (!baseUrl.isEmpty() && !isWebAddress(baseUrl, true)) {
        reading.error = QStringLiteral("أدخل رابطاً يبدأ بـ https://");
        reading.field = ConfigField::baseUrl;
        return reading;
    }
    bool refused = false;
    const std::optional<qint64> limit = readLimit(fields.messageLimit, refused);
    if (refused) {
        reading.error = QStringLiteral("حدّ رسائل جلسة البوت: أدخل عدداً صحيحاً");
        reading.field = ConfigField::messageLimit;
        return reading;
    }
    // The same flag can be reused because a refused message limit has already returned.
    const std::optional<qint64> idle = readLimit(fields.idleMinutes, refused);
    if (refused) {
        reading.error = QStringLiteral("فجوة الخمول (دقائق): أدخل عدداً صحيحاً");
        reading.field = ConfigField::idleMinutes;
        return reading;
    }

    // Both limits hold a value here, since readLimit returns none only together with the raised
    // flag. They were bounded to int, and a double holds every int exactly, so the conversion
    // loses nothing.
    QJsonObject body { { QStringLiteral("name"), name }, { QStringLiteral("isActive"), fields.isActive },
        { QStringLiteral("isDefault"), fields.isDefault }, { QStringLiteral("botEnabled"), fields.botEnabled },
        { QStringLiteral("botSessionMessageLimit"), double(*limit) },
        { QStringLiteral("botSessionIdleMinutes"), double(*idle) } };
    // Blank secrets are left out, so an edit never clears what the server keeps.
    if (!fields.token.trimmed().isEmpty())
        body.insert(QStringLiteral("token"), fields.token.trimmed());
    if (!baseUrl.isEmpty())
        body.insert(QStringLiteral("baseUrl"), baseUrl);
    if (!fields.webhookSecret.trimmed().isEmpty())
        body.insert(QStringLiteral("webhookSecret"), fields.webhookSecret.trimmed());
    if (fields.id)
        body.insert(QStringLiteral("id"), *fields.id);
    reading.body = body;
    return reading;
}

QString webhookUrl(const QString &apiBaseUrl, const QJsonValue &id)
{
    QString base = apiBaseUrl;
    // Removes every trailing slash, not just one: "/api//" becomes "/api", so the joined path has
    // no double slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString idText = json_text::textOf(id);
    // Percent-encoding also covers "/", so an id "a/b" becomes "a%2Fb" and cannot add a path
    // segment. The encoded result is pure ASCII, which makes fromLatin1 sufficient.
    return base + QStringLiteral("/webhooks/whatsapp/wasender/") + QString::fromLatin1(QUrl::toPercentEncoding(idText));
}

bool isActiveConfig(const QJsonObject &config)
{
    const QJsonValue v = config.value(QStringLiteral("isActive"));
    return !(v.isBool() && !v.toBool());
}

QString configSummary(const QJsonObject &config)
{
    QStringList parts;
    const QString type = textOf(config, QStringLiteral("providerType"));
    parts << (type.isEmpty() ? QStringLiteral("wasenderapi") : type);
    parts << (config.value(QStringLiteral("hasToken")).toBool(false) ? QStringLiteral("توكن محفوظ")
                                                                     : QStringLiteral("بلا توكن"));
    if (config.value(QStringLiteral("botEnabled")).toBool(false))
        parts << QStringLiteral("بوت مفعَّل");
    const QString updated = formatDate(config.value(QStringLiteral("updatedAt")));
    if (!updated.isEmpty())
        parts << updated;
    return parts.join(QStringLiteral(" · "));
}

TemplateFields templateFieldsOf(const std::optional<QJsonObject> &existing)
{
    TemplateFields fields;
    if (!existing)
        return fields;
    fields.name = textOf(*existing, QStringLiteral("name"));
    fields.body = textOf(*existing, QStringLiteral("body"));
    const QString language = textOf(*existing, QStringLiteral("language"));
    // Only a missing or null language falls back to "ar"; one stored as empty text opens empty,
    // and readTemplate replaces it with "ar" on saving.
    fields.language
        = existing->contains(QStringLiteral("language")) && !existing->value(QStringLiteral("language")).isNull()
        ? language
        : QStringLiteral("ar");
    fields.mediaUrl = textOf(*existing, QStringLiteral("defaultMediaUrl"));
    fields.fileName = textOf(*existing, QStringLiteral("defaultFileName"));
    fields.id = textOf(*existing, QStringLiteral("id"));
    return fields;
}

std::optional<QJsonObject> readTemplate(const TemplateFields &fields)
{
    const QString name = fields.name.trimmed();
    const QString body = fields.body.trimmed();
    if (name.isEmpty() || body.isEmpty())
        return std::nullopt;
    const QString language = fields.language.trimmed();
    QJsonObject out { { QStringLiteral("name"), name }, { QStringLiteral("body"), body },
        { QStringLiteral("language"), language.isEmpty() ? QStringLiteral("ar") : language } };
    if (!fields.mediaUrl.trimmed().isEmpty())
        out.insert(QStringLiteral("defaultMediaUrl"), fields.mediaUrl.trimmed());
    if (!fields.fileName.trimmed().isEmpty())
        out.insert(QStringLiteral("defaultFileName"), fields.fileName.trimmed());
    if (fields.id)
        out.insert(QStringLiteral("id"), *fields.id);
    return out;
}

QString templateSummary(const QJsonObject &tpl)
{
    const QString language = textOf(tpl, QStringLiteral("language"));
    QString line = language.isEmpty() ? QStringLiteral("ar") : language;
    const QJsonValue media = tpl.value(QStringLiteral("defaultMediaUrl"));
    // The mark tests presence only: any value other than null shows it.
    if (!media.isUndefined() && !media.isNull())
        line += QStringLiteral(" · وسائط افتراضية ✓");
    return line;
}

LogsPage readLogsPage(const QJsonObject &reply)
{
    LogsPage page;
    for (const QJsonValue &v : reply.value(QStringLiteral("items")).toArray()) {
        // Entries that are not objects are skipped, so a page can hold fewer items than the reply
        // listed.
        if (v.isObject())
            page.items << v.toObject();
    }
    const std::optional<double> total = readNumber(reply.value(QStringLiteral("total")));
    // Missing, non-finite, zero and negative totals become 0. The cap of 2.0e9 lies below the int
    // maximum, so the cast cannot overflow, and pagerText can still add 49 to the result.
    page.total = total && std::isfinite(*total) && *total > 0 ? int(std::min(*total, 2.0e9)) : 0;
    return page;
}

QString pagerText(int offset, int total)
{
    // Rounds up: a total of 101 gives 150 / 50 = 3 pages. A total of 0 gives 49 / 50 = 0, raised
    // to 1 so that an empty log reads as page 1 of 1.
    const int pages = std::max(1, (total + kLogsPageSize - 1) / kLogsPageSize);
    return QStringLiteral("صفحة ") + QString::number(offset / kLogsPageSize + 1) + QStringLiteral(" من ")
        + QString::number(pages) + QStringLiteral(" · المجموع: ") + QString::number(total);
}

bool canGoBack(int offset)
{
    return offset > 0;
}

bool canGoNext(int offset, int total)
{
    // The offset counts rows, not pages. With 100 rows, offset 0 has a next page (50 < 100), but
    // offset 50 has none (100 < 100 is false).
    return offset + kLogsPageSize < total;
}

const QStringList &logStatuses()
{
    static const QStringList codes { QStringLiteral("pending"), QStringLiteral("sent"), QStringLiteral("delivered"),
        QStringLiteral("read"), QStringLiteral("failed") };
    return codes;
}

LogTone logTone(const QString &status)
{
    if (status == QLatin1String("sent") || status == QLatin1String("delivered"))
        return LogTone::success;
    if (status == QLatin1String("read"))
        return LogTone::gold;
    if (status == QLatin1String("failed"))
        return LogTone::danger;
    // "pending" and any status not listed above end up here, so an unknown code still gets a tone.
    return LogTone::neutral;
}

QString logStatusOf(const QJsonObject &row)
{
    const QString status = textOf(row, QStringLiteral("deliveryStatus"));
    return status.isEmpty() ? QStringLiteral("pending") : status;
}

QString logMetaLine(const QJsonObject &row)
{
    QStringList parts;
    for (const QString &part : { textOf(row, QStringLiteral("messageType")), textOf(row, QStringLiteral("providerRef")),
             formatDate(row.value(QStringLiteral("createdAt"))) }) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace whatsapp
