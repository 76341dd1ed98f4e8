/*
 * Turns the fields of a JSON request body into typed values, or throws an HttpError whose sentence
 * tells the user what is wrong. The scalar readers share one pattern: an absent or null field
 * gives no value, a wrong type is refused, and the required readers build on the optional ones.
 * The reference readers look an id up in the store under the caller's company. requireLinks makes
 * that same check for a declared list of links, so a handler can then take the ids as they are.
 * Bodies are only read, except by validateContact, which writes trimmed values back.
 */
#include "fields.h"

#include "auth.h"
#include "store.h"
#include "util.h"

namespace standin {

namespace {
QString invalid(const QString &label)
{
    return QStringLiteral("قيمة غير صالحة: ") + label;
}
} // namespace

std::optional<QString> optionalText(const QJsonObject &body, const QString &key, const QString &label)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        throw HttpError(422, invalid(label));
    // The text comes back untrimmed and may be empty; a caller that minds has to check for that
    // itself.
    return v.toString();
}

QString requiredText(const QJsonObject &body, const QString &key, const QString &label)
{
    // No value becomes an empty text here, so absent, null, empty and blank all meet the one
    // "required" refusal. A wrong type has already thrown inside optionalText with its own
    // sentence.
    const QString value = optionalText(body, key, label).value_or(QString()).trimmed();
    if (value.isEmpty())
        throw HttpError(422, label + QStringLiteral(" مطلوب"));
    return value;
}

std::optional<double> optionalNumber(const QJsonObject &body, const QString &key, const QString &label)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v))
        return std::nullopt;
    auto n = strictNumber(v);
    if (!n)
        throw HttpError(422, invalid(label));
    return n;
}

double requiredNumber(const QJsonObject &body, const QString &key, const QString &label, double minimum, bool positive)
{
    auto n = optionalNumber(body, key, label);
    if (!n)
        throw HttpError(422, label + QStringLiteral(" مطلوب"));
    // With `positive` set, `minimum` is not looked at. By default 0 passes and -1 is refused; with
    // `positive`, 0 is refused too.
    if (positive ? *n <= 0 : *n < minimum)
        throw HttpError(422, positive ? label + QStringLiteral(" يجب أن يكون أكبر من صفر") : invalid(label));
    return *n;
}

std::optional<bool> optionalBool(const QJsonObject &body, const QString &key, const QString &label)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v))
        return std::nullopt;
    // The numbers 0 and 1 and the text "true" are no booleans here and are refused.
    if (!v.isBool())
        throw HttpError(422, invalid(label));
    return v.toBool();
}

std::optional<QString> optionalDay(const QJsonObject &body, const QString &key, const QString &label)
{
    auto text = optionalText(body, key, label);
    // A blank date counts as none, where optionalText would hand the blank on, so a date field
    // left empty in a form is not refused as an invalid date.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    auto t = parseDayOrTime(text->trimmed());
    if (!t)
        throw HttpError(422, QStringLiteral("تاريخ غير صالح: ") + label);
    return isoTime(*t);
}

QJsonObject requiredRef(Context &ctx, const QJsonObject &body, const QString &key, const QString &collection,
    const QString &label, const QString &notFound)
{
    const QJsonValue v = body.value(key);
    // An empty id counts as a missing one, so it gets the "required" sentence and not a 404.
    if (isAbsent(v) || (v.isString() && v.toString().isEmpty()))
        throw HttpError(422, label + QStringLiteral(" مطلوب"));
    if (!v.isString())
        throw HttpError(422, invalid(label));
    auto doc = ctx.store().find(collection, ctx.companyId(), v.toString());
    if (!doc)
        throw HttpError(404, notFound);
    return *doc;
}

std::optional<QJsonObject> optionalRef(
    Context &ctx, const QJsonObject &body, const QString &key, const QString &collection, const QString &notFound)
{
    const QJsonValue v = body.value(key);
    if (isAbsent(v) || (v.isString() && v.toString().isEmpty()))
        return std::nullopt;
    // An id that is no text is a 404 here but a 422 in requiredRef; this reader has no label with
    // which to name the field.
    if (!v.isString())
        throw HttpError(404, notFound);
    auto doc = ctx.store().find(collection, ctx.companyId(), v.toString());
    if (!doc)
        throw HttpError(404, notFound);
    return doc;
}

std::optional<QString> linkedId(const QJsonObject &body, const QString &key)
{
    const QJsonValue v = body.value(key);
    // A value of the wrong type also gives none, without an error; refusing it is left to the
    // route's links.
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

namespace {
// True means that the link raises no objection. A value that names nothing passes, so a required
// id still needs its own check in the handler.
bool names(const Store &store, const QString &companyId, const BodyLink &link, const QJsonValue &value)
{
    if (isAbsent(value) || (value.isString() && value.toString().isEmpty()))
        return true;
    if (!value.isString())
        return false;
    // The company's own documents are tried first; only a link marked sharedToo gets the second
    // lookup, under an empty company id.
    return store.find(link.collection, companyId, value.toString())
        || (link.sharedToo && store.find(link.collection, QString(), value.toString()));
}
} // namespace

void requireLinks(Store &store, const QString &companyId, const QJsonObject &body, const std::vector<BodyLink> &links)
{
    for (const BodyLink &link : links) {
        QList<QJsonValue> values;
        // A plain field gives one value, a list path one for each object in the list. For
        // "items[].variantId" the split is at 5, so the list is "items" and the inner key starts
        // at 5 + 3, "variantId". Only the first "[]." is split, so lists within lists are not
        // followed.
        const qsizetype split = link.field.indexOf(QLatin1String("[]."));
        if (split < 0) {
            values.append(body.value(link.field));
        } else {
            // A list that is not one, or an element that is no object, is the handler's to refuse.
            const QString inner = link.field.mid(split + 3);
            for (const QJsonValue &element : body.value(link.field.left(split)).toArray()) {
                if (element.isObject())
                    values.append(element.toObject().value(inner));
            }
        }
        for (const QJsonValue &value : values) {
            if (!names(store, companyId, link, value))
                throw HttpError(404, link.notFound.isEmpty() ? msg::notFound() : link.notFound);
        }
    }
}

void requireLinks(Context &ctx, const std::vector<BodyLink> &links)
{
    // Returning here keeps routes without links from reading the body at all.
    if (links.empty())
        return;
    // A body that is no object is the handler's to refuse, with its own words.
    const QJsonValue body = ctx.bodyValue();
    if (body.isObject())
        requireLinks(ctx.store(), ctx.companyId(), body.toObject(), links);
}

QString codeField(const QJsonObject &body, const QString &key, const QStringList &allowed, const QString &label,
    const QString &fallback)
{
    const QJsonValue v = body.value(key);
    // The fallback is returned without a look at `allowed`. An empty text is not absent, so it is
    // refused unless the list holds it.
    if (isAbsent(v)) {
        if (fallback.isEmpty())
            throw HttpError(422, label + QStringLiteral(" مطلوب"));
        return fallback;
    }
    if (!v.isString() || !allowed.contains(v.toString()))
        throw HttpError(422, invalid(label));
    return v.toString();
}

const QStringList &paymentMethods()
{
    static const QStringList methods { QStringLiteral("cash"), QStringLiteral("bank_transfer"),
        QStringLiteral("wallet"), QStringLiteral("card") };
    return methods;
}

// Fields are checked and rewritten one after the other, so when a later one throws, `doc` may
// already hold trimmed earlier ones.
void validateContact(QJsonObject &doc)
{
    for (const char *key : { "phone", "whatsappPhone" }) {
        const QString k = QString::fromLatin1(key);
        const QJsonValue v = doc.value(k);
        if (isAbsent(v))
            continue;
        const QString phone = v.isString() ? v.toString().trimmed() : QString();
        if (!phoneAcceptable(phone))
            throw HttpError(422,
                k == QLatin1String("phone") ? QStringLiteral("رقم الجوال غير صالح")
                                            : QStringLiteral("رقم واتساب غير صالح"));
        doc.insert(k, phone);
    }
    const QJsonValue email = doc.value(QStringLiteral("email"));
    if (!isAbsent(email)) {
        const QString e = email.isString() ? email.toString().trimmed() : QString();
        // The "@" needs something on both sides: "a@b" passes, "a@" and "@b" do not. An empty text
        // has no "@" and is refused, so an email is left out by null or by absence.
        if (!e.contains(QLatin1Char('@')) || e.startsWith(QLatin1Char('@')) || e.endsWith(QLatin1Char('@')))
            throw HttpError(422, QStringLiteral("البريد الإلكتروني غير صالح"));
        doc.insert(QStringLiteral("email"), e);
    }
}

} // namespace standin
