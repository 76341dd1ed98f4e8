/*
 * Reads an order's JSON into plain values and maps its status codes to labels, tones and buttons.
 * The functions share no state and can be called in any order; each result depends on the
 * arguments alone. Missing or unreadable fields become defaults or empty optionals, so callers
 * meet no parse errors. Sorting runs in three steps, times, then positions, then copies, so that
 * each date is parsed once and not at every comparison.
 */
#include "services/order_view.h"

#include "format.h"
#include "utils/json_text.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace order_view {

namespace {

using json_text::textOf;

// The fallback covers a missing key and an explicit null alike; an empty string counts as present
// and does not take it.
QString textOr(const QJsonObject &object, const QString &key, const QString &fallback)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    return textOf(value);
}

// The first user-perceived character: a letter keeps its marks, an emoji its joiners.
QString firstGrapheme(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    // The finder answers -1 when there is no further boundary, as for an empty word, and left(1)
    // then yields an empty string.
    return end > 0 ? word.left(end) : word.left(1);
}

QString decimal(double value)
{
    // The shortest digits that read back as the same double, without an exponent; the default of
    // six decimals would round a finer coordinate.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

double amountOf(const QJsonValue &value)
{
    // An unreadable paid total therefore leaves the whole grand total owed.
    return readNumber(value).value_or(0.0);
}

Totals totalsOf(const QJsonObject &order)
{
    Totals totals;
    totals.grand = amountOf(order.value(QStringLiteral("grandTotal")));
    totals.paid = amountOf(order.value(QStringLiteral("paidTotal")));
    const double difference = totals.grand - totals.paid;
    // 100 less 30 paid leaves 70; 100 less 120 paid leaves 0. The finite check also stops an
    // infinite difference, which would pass the comparison with 0.
    totals.remaining = std::isfinite(difference) && difference > 0 ? difference : 0;
    return totals;
}

QString statusOf(const QJsonObject &order)
{
    return textOr(order, QStringLiteral("status"), QStringLiteral("confirmed"));
}

QString paymentStatusOf(const QJsonObject &order)
{
    return textOr(order, QStringLiteral("paymentStatus"), QStringLiteral("unpaid"));
}

QString statusLabel(const QString &status, const QString &paymentStatus)
{
    // Tested before the status, so a canceled order that was paid reads as paid.
    if (paymentStatus == QLatin1String("paid"))
        return QStringLiteral("مدفوع بالكامل");
    if (status == QLatin1String("confirmed"))
        return QStringLiteral("مؤكَّد");
    if (status == QLatin1String("fulfilled"))
        return QStringLiteral("مُسلَّم");
    if (status == QLatin1String("canceled"))
        return QStringLiteral("مُلغى");
    // A code without a label here is shown as it came.
    return status;
}

QString statusToneKey(const QString &status, const QString &paymentStatus)
{
    return paymentStatus == QLatin1String("paid") ? QStringLiteral("paid") : status;
}

QString paymentStatusLabel(const QString &code)
{
    if (code == QLatin1String("unpaid"))
        return QStringLiteral("غير مدفوع");
    if (code == QLatin1String("partial"))
        return QStringLiteral("دفع جزئي");
    if (code == QLatin1String("paid"))
        return QStringLiteral("مدفوع بالكامل");
    return code;
}

QString initials(const QString &name)
{
    // Only U+0020 parts words: a tab inside the name stays within its word.
    const QStringList words = name.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("؟");
    QString letters = firstGrapheme(words.first());
    if (words.size() > 1)
        letters += firstGrapheme(words.at(1));
    return letters;
}

QString proposedAmountText(double remaining)
{
    if (!std::isfinite(remaining) || remaining <= 0)
        return QStringLiteral("0");
    // 2.5 gives 3 and 0.4 gives 0. Format 'f' keeps large amounts in plain digits, where the
    // default would write 1250000 as 1.25e+06.
    return QString::number(std::floor(remaining + 0.5), 'f', 0);
}

QList<BarButton> actionBar(const QString &status, bool somethingRemains, bool online, bool busy)
{
    const bool free = !busy;
    const bool networked = free && online;
    // Comes before any look at what remains: a canceled order offers no payment even with an
    // amount still owed.
    if (status == QLatin1String("canceled"))
        return { { QStringLiteral("مُلغى"), QStringLiteral("cancel"), BarStyle::outline, std::nullopt, false } };
    if (status == QLatin1String("fulfilled")) {
        if (somethingRemains)
            return { { QStringLiteral("اتمام الدفع"), QStringLiteral("payments"), BarStyle::cta,
                BarAction::recordPayment, free } };
        return { { QStringLiteral("تمّ الإتمام"), QStringLiteral("check_circle"), BarStyle::outline, std::nullopt,
            false } };
    }
    // Any other status, unknown ones included, gets the bar of an open order. With an amount owed,
    // offline and not busy, payment is enabled while fulfil and cancel are shown disabled.
    QList<BarButton> bar;
    if (somethingRemains)
        bar.append({ QStringLiteral("تسجيل دفعة"), QStringLiteral("payments"), BarStyle::cta, BarAction::recordPayment,
            free });
    bar.append({ QStringLiteral("إتمام"), QStringLiteral("check"), BarStyle::primary, BarAction::fulfil, networked });
    bar.append({ QString(), QStringLiteral("cancel"), BarStyle::dangerIcon, BarAction::cancel, networked });
    return bar;
}

std::optional<Delivery> deliveryOf(const QJsonObject &order)
{
    // A missing or null delivery fails this test too, while an empty object passes and gives a
    // Delivery with empty texts.
    const QJsonValue value = order.value(QStringLiteral("delivery"));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject delivery = value.toObject();
    Delivery out;
    out.address = textOf(delivery.value(QStringLiteral("deliveryAddress"))).trimmed();
    out.recipientName = textOf(delivery.value(QStringLiteral("recipientName"))).trimmed();
    out.recipientPhone = textOf(delivery.value(QStringLiteral("recipientPhone"))).trimmed();
    QStringList recipient;
    for (const QString &part : { out.recipientName, out.recipientPhone }) {
        if (!part.isEmpty())
            recipient << part;
    }
    out.recipientLine = recipient.join(QStringLiteral(" · "));
    // Left unset when unreadable, not turned into 0 as amounts are, because 0 is a real
    // coordinate.
    out.latitude = readNumber(delivery.value(QStringLiteral("deliveryLat")));
    out.longitude = readNumber(delivery.value(QStringLiteral("deliveryLng")));
    return out;
}

QUrl mapsSearchUrl(double latitude, double longitude, const QString &origin)
{
    // The path brings its own leading slash, so the origin must not end with one.
    QUrl url(origin + QStringLiteral("/maps/search/"));
    // Digits, a point, a minus and the comma need no encoding.
    url.setQuery(QStringLiteral("api=1&query=") + decimal(latitude) + QLatin1Char(',') + decimal(longitude));
    return url;
}

QList<std::optional<qint64>> creationTimes(const QList<QJsonObject> &orders)
{
    QList<std::optional<qint64>> times;
    times.reserve(orders.size());
    for (const QJsonObject &order : orders) {
        const QString text = textOf(order.value(QStringLiteral("createdAt")));
        QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!time.isValid())
            time = QDateTime::fromString(text, Qt::ISODate);
        // An unreadable time still takes its slot: entry i must stay the time of order i, since
        // sortedPositions returns these indexes. Text without a UTC offset is read as local time.
        times.append(time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt);
    }
    return times;
}

QList<int> sortedPositions(const QList<std::optional<qint64>> &times, bool newestFirst)
{
    QList<int> positions(times.size());
    std::iota(positions.begin(), positions.end(), 0);
    // Stable, so orders with equal times, or with none, keep the sequence they were given in.
    std::stable_sort(positions.begin(), positions.end(), [&times, newestFirst](int a, int b) {
        const std::optional<qint64> &ta = times.at(a);
        const std::optional<qint64> &tb = times.at(b);
        // Two missing times compare as equal, which the strict ordering needs. For times none, 5,
        // 9 the positions are 2, 1, 0 newest first and 1, 2, 0 oldest first.
        if (!ta || !tb)
            return ta.has_value() && !tb.has_value();
        return newestFirst ? *ta > *tb : *ta < *tb;
    });
    return positions;
}

QList<QJsonObject> sorted(const QList<QJsonObject> &orders, bool newestFirst)
{
    QList<QJsonObject> out;
    out.reserve(orders.size());
    // Positions index the list the times were read from, so both must come from the same orders.
    for (int position : sortedPositions(creationTimes(orders), newestFirst))
        out.append(orders.at(position));
    return out;
}

} // namespace order_view
