#include "collections.h"

#include "store.h"
#include "util.h"

#include <algorithm>

namespace standin {

namespace {
const QStringList &serverFields()
{
    static const QStringList fields { QStringLiteral("id"), QStringLiteral("companyId"), QStringLiteral("createdAt"),
        QStringLiteral("updatedAt"), QStringLiteral("deletedAt") };
    return fields;
}

QString fieldText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return {};
}

int compareValues(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    if (isAbsent(a) != isAbsent(b))
        return isAbsent(a) ? 1 : -1; // missing values last
    return QString::compare(fieldText(a), fieldText(b));
}

QJsonObject presented(Context &ctx, const CollectionSpec &spec, const QJsonObject &doc)
{
    QJsonObject out = spec.present ? spec.present(ctx, doc) : doc;
    out.remove(QStringLiteral("deletedAt"));
    return out;
}

void checkRequired(const CollectionSpec &spec, const QJsonObject &doc)
{
    for (const QString &field : spec.required) {
        const QJsonValue v = doc.value(field);
        if (isAbsent(v) || (v.isString() && v.toString().trimmed().isEmpty()))
            throw HttpError(422, QStringLiteral("الحقل مطلوب: ") + field);
    }
}

void writeFields(const CollectionSpec &spec, const QJsonObject &body, QJsonObject &doc)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (serverFields().contains(it.key()) || spec.readOnly.contains(it.key()))
            continue;
        doc.insert(it.key(), it.value());
    }
    // A form that sends an optional link empty means none.
    for (const BodyLink &link : spec.references) {
        if (doc.value(link.field) == QJsonValue(QString()))
            doc.insert(link.field, QJsonValue::Null);
    }
}

} // namespace

int queryCount(Context &ctx, const QString &name, int fallback)
{
    auto value = ctx.query(name);
    if (!value || value->isEmpty())
        return fallback;
    bool ok = false;
    const int n = value->toInt(&ok);
    if (!ok || n < 0)
        throw HttpError(400, QStringLiteral("قيمة غير صالحة للمعامل ") + name);
    return n;
}
bool matchesSearch(const QJsonObject &doc, const QStringList &fields, const QString &foldedNeedle)
{
    if (foldedNeedle.isEmpty())
        return true;
    for (const QString &field : fields) {
        if (foldForSearch(fieldText(doc.value(field))).contains(foldedNeedle))
            return true;
    }
    return false;
}

QJsonArray listDocuments(Context &ctx, const CollectionSpec &spec, Reply &reply)
{
    std::vector<QJsonObject> docs = ctx.store().all(spec.collection, ctx.companyId());

    for (const CollectionFilter &filter : spec.filters) {
        auto wanted = ctx.query(filter.param);
        if (!wanted || wanted->isEmpty())
            continue;
        const QString field = filter.field.isEmpty() ? filter.param : filter.field;
        if (filter.kind == CollectionFilter::Kind::Bool) {
            if (*wanted != QLatin1String("true") && *wanted != QLatin1String("false"))
                throw HttpError(400, QStringLiteral("قيمة غير صالحة للمعامل ") + filter.param);
            const bool flag = *wanted == QLatin1String("true");
            std::erase_if(docs, [&](const QJsonObject &d) { return d.value(field).toBool() != flag; });
        } else {
            std::erase_if(docs, [&](const QJsonObject &d) { return fieldText(d.value(field)) != *wanted; });
        }
    }

    if (auto search = ctx.query(QStringLiteral("search")); search && !spec.search.isEmpty()) {
        const QString needle = foldForSearch(search->trimmed());
        std::erase_if(docs, [&](const QJsonObject &d) {
            return !matchesSearch(d, spec.search, needle) && !(spec.searchMore && spec.searchMore(ctx, d, needle));
        });
    }
    if (spec.keep)
        std::erase_if(docs, [&](const QJsonObject &d) { return !spec.keep(ctx, d); });

    if (!spec.sortField.isEmpty()) {
        std::stable_sort(docs.begin(), docs.end(), [&](const QJsonObject &a, const QJsonObject &b) {
            const int c = compareValues(a.value(spec.sortField), b.value(spec.sortField));
            return spec.sortDescending ? c > 0 : c < 0;
        });
    }

    const int total = int(docs.size());
    const int offset = queryCount(ctx, QStringLiteral("offset"), 0);
    const int limit = queryCount(ctx, QStringLiteral("limit"), total);
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Total-Count", QByteArray::number(total)));

    QJsonArray out;
    for (int i = offset; i < total && i < qint64(offset) + limit; ++i)
        out.append(presented(ctx, spec, docs[size_t(i)]));
    return out;
}

void addCollection(Api &api, const CollectionSpec &spec)
{
    const QString item = spec.path + QStringLiteral("/{id}");
    const std::map<QString, QString> scope { { QStringLiteral("id"), spec.collection } };

    if (spec.list) {
        api.get(spec.path, spec.read, [spec](Context &ctx) {
            Reply reply;
            const QJsonArray items = listDocuments(ctx, spec, reply);
            Reply out = Reply::json(items);
            out.headers = reply.headers;
            return out;
        });
    }
    if (spec.get) {
        api.get(
            item, spec.read,
            [spec](Context &ctx) {
                return Reply::json(presented(
                    ctx, spec, ctx.store().require(spec.collection, ctx.companyId(), ctx.param(QStringLiteral("id")))));
            },
            scope);
    }
    if (spec.create) {
        api.post(spec.path, spec.write, spec.references, [spec](Context &ctx) {
            const QJsonObject body = ctx.body();
            QJsonObject doc = spec.defaults;
            writeFields(spec, body, doc);
            checkRequired(spec, doc);
            if (spec.validate)
                spec.validate(ctx, doc, nullptr);
            doc = ctx.store().insert(spec.collection, ctx.companyId(), doc);
            if (spec.afterWrite)
                spec.afterWrite(ctx, doc, nullptr);
            return Reply::json(presented(ctx, spec, doc), 201);
        });
    }
    if (spec.patch) {
        api.patch(
            item, spec.write, spec.references,
            [spec](Context &ctx) {
                const QJsonObject body = ctx.body();
                const QJsonObject before
                    = ctx.store().require(spec.collection, ctx.companyId(), ctx.param(QStringLiteral("id")));
                QJsonObject doc = before;
                writeFields(spec, body, doc);
                checkRequired(spec, doc);
                if (spec.validate)
                    spec.validate(ctx, doc, &before);
                doc = ctx.store().save(spec.collection, doc);
                if (spec.afterWrite)
                    spec.afterWrite(ctx, doc, &before);
                return Reply::json(presented(ctx, spec, doc));
            },
            scope);
    }
    if (spec.remove) {
        api.del(
            item, spec.write,
            [spec](Context &ctx) {
                const QString id = ctx.param(QStringLiteral("id"));
                const QJsonObject doc = ctx.store().require(spec.collection, ctx.companyId(), id);
                if (spec.beforeRemove)
                    spec.beforeRemove(ctx, doc);
                ctx.store().remove(spec.collection, id);
                return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
            },
            scope);
    }
}

} // namespace standin
