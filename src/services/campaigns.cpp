/*
 * Builds the two request bodies from what was typed and chosen, and turns the server's reply into
 * display text. Each request function checks its input in a fixed order, channels first, and
 * returns at the first problem with a message and no body; otherwise it returns a body and an
 * empty message. Dry and real runs pass the same checks and differ only in the dryRun flag.
 * readSummary does no arithmetic: totals and rows are read separately from the reply, so the
 * totals need not match the rows listed.
 */
#include "services/campaigns.h"

#include "format.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace campaigns {

namespace {
const QString kDash = QStringLiteral("—");

bool absent(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

// A value the server may send as a number or as text, in its text form.
std::optional<QString> textForm(const QJsonValue &value)
{
    // Null, a missing key, an object or an array has no text form, which lets each caller pick its
    // own fallback: 0 for a total, a dash for a name or phone.
    if (!value.isString() && !value.isDouble() && !value.isBool())
        return std::nullopt;
    return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
}

QString total(const QJsonObject &reply, const char *key)
{
    return textForm(reply.value(QLatin1String(key))).value_or(QStringLiteral("0"));
}

Outcome outcomeOf(const QJsonValue &value)
{
    if (!value.isObject())
        return Outcome::none;
    // An object whose success is missing or not a boolean counts as a failure; none is kept for a
    // channel with no object at all.
    return value.toObject().value(QLatin1String("success")).toBool() ? Outcome::success : Outcome::failure;
}

QString channelsError(const QStringList &channels)
{
    return channels.isEmpty() ? QStringLiteral("اختر قناة واحدة على الأقل") : QString();
}
} // namespace

const QStringList &channelCodes()
{
    static const QStringList codes { QStringLiteral("whatsapp"), QStringLiteral("sms") };
    return codes;
}

QString channelLabel(const QString &code)
{
    if (code == QLatin1String("whatsapp"))
        return QStringLiteral("واتساب");
    if (code == QLatin1String("sms"))
        return QStringLiteral("SMS");
    return code;
}

QStringList toggledChannel(const QStringList &selected, const QString &code, bool on)
{
    QStringList out = selected;
    // Switching on a code already chosen changes nothing, so a code is not added twice.
    if (on && !out.contains(code))
        out.append(code);
    if (!on)
        out.removeAll(code);
    return out;
}

const QList<Audience> &audiences()
{
    static const QList<Audience> list {
        { QStringLiteral("all_active"), QStringLiteral("كل العملاء النشطين") },
        { QStringLiteral("with_debt"), QStringLiteral("المدينون فقط") },
        { QStringLiteral("custom"), QStringLiteral("قائمة محدّدة") },
    };
    return list;
}

std::optional<qint64> readMinimumDebt(const QString &text)
{
    if (text.trimmed().isEmpty())
        return 0;
    const std::optional<double> value = readTypedNumber(text);
    // NaN fails the floor comparison, since it never equals itself. The upper bound keeps the cast
    // to qint64 in range and the later conversion back to double exact: 2500 passes, 2.5 and -1 do
    // not.
    if (!value || *value < 0 || *value != std::floor(*value) || *value > 1e15)
        return std::nullopt;
    return qint64(*value);
}

Request broadcastRequest(const QStringList &channels, const QString &audience, const QString &message, bool dryRun)
{
    if (QString error = channelsError(channels); !error.isEmpty())
        return { std::nullopt, error };
    const QString trimmed = message.trimmed();
    // Measured after trimming, so spaces alone do not count. An overlong message is not refused:
    // it is cut to kMaxMessage UTF-16 units below.
    if (trimmed.size() < 2)
        return { std::nullopt, QStringLiteral("اكتب نصّ الرسالة") };
    // A "custom" audience goes as its code alone: the server keeps the list it stands for.
    const QString code = audience.isEmpty() ? QStringLiteral("all_active") : audience;
    return { QJsonObject { { QStringLiteral("channels"), json_text::chosenSet(channels) },
                 { QStringLiteral("audience"), code }, { QStringLiteral("message"), trimmed.left(kMaxMessage) },
                 { QStringLiteral("dryRun"), dryRun } },
        {} };
}

Request debtRemindersRequest(const QStringList &channels, const QString &minimum, bool dryRun)
{
    if (QString error = channelsError(channels); !error.isEmpty())
        return { std::nullopt, error };
    const std::optional<qint64> least = readMinimumDebt(minimum);
    // Tests whether a number was read, not its value: a minimum of 0 passes.
    if (!least)
        return { std::nullopt, QStringLiteral("الحدّ الأدنى للدين غير صالح") };
    return { QJsonObject { { QStringLiteral("channels"), json_text::chosenSet(channels) },
                 { QStringLiteral("minOutstanding"), double(*least) }, { QStringLiteral("dryRun"), dryRun } },
        {} };
}

Summary readSummary(const QJsonObject &reply)
{
    Summary summary;
    summary.targeted = total(reply, "totalTargeted");
    summary.sent = total(reply, "totalSent");
    summary.failed = total(reply, "totalFailed");
    summary.skipped = total(reply, "totalSkipped");
    const QJsonArray results = reply.value(QLatin1String("results")).toArray();
    summary.rows.reserve(results.size());
    for (const QJsonValue &entry : results) {
        if (!entry.isObject())
            continue;
        const QJsonObject row = entry.toObject();
        SummaryRow shown;
        shown.name = textForm(row.value(QLatin1String("customerName"))).value_or(kDash);
        // The number isolated left to right, so its "+" stays in front inside the Arabic line.
        const std::optional<QString> phone = textForm(row.value(QLatin1String("customerPhone")));
        shown.detail = phone ? QChar(0x2066) + *phone + QChar(0x2069) : kDash;
        const QJsonValue outstanding = row.value(QLatin1String("outstanding"));
        // A debt of 0 is still shown; only null or a missing key leaves the amount out.
        if (!absent(outstanding))
            shown.detail += QStringLiteral(" · دَين: ") + formatMoney(outstanding);
        shown.whatsapp = outcomeOf(row.value(QLatin1String("whatsapp")));
        shown.sms = outcomeOf(row.value(QLatin1String("sms")));
        summary.rows.append(std::move(shown));
    }
    return summary;
}

} // namespace campaigns
