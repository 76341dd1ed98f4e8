// The catalog pull and the batch push of the point of sale's cache.

#include "orders.h"
#include "rates.h"
#include "routes.h"
#include "store.h"
#include "util.h"

#include <QJsonDocument>

#include <iterator>
#include <memory>

namespace standin {

namespace {
// A full pull carries the company's recent orders, not its whole history.
constexpr int kFullPullOrders = 500;
// Rows read under one hold of the store's lock, and the size of a piece handed to the connection.
constexpr int kPageRows = 500;
constexpr qsizetype kPieceBytes = 256 * 1024;

struct Section {
    const char *name;
    const char *collection;
    // Deleted documents go as {"id", "deletedAt"} where the client reads deletion markers, and are
    // left out where it does not.
    bool tombstones;
};
constexpr Section kSections[] = {
    { "products", "products", true },
    { "categories", "categories", true },
    { "variants", "variants", true },
    { "warehouses", "warehouses", false },
    { "stockLevels", "stock_levels", false },
    { "orders", "orders", false },
    { "serials", "serials", true },
};
constexpr int kOrdersSection = 5;

// The pull's body, written section by section as the rows are read. Everything it sends was
// stamped no later than its server time, which is taken first: a change is either in this reply or
// after its time, however long the reply takes to send.
class PullStream
{
public:
    PullStream(Store &store, QString companyId, std::optional<qint64> since)
        : m_company(std::move(companyId)), m_since(since), m_mark(store.readMark())
    {
        if (!since) {
            m_cursors[kOrdersSection] = store.cursorBeforeLatest(
                QString::fromLatin1(kSections[kOrdersSection].collection), m_company, m_mark, kFullPullOrders);
        }
    }

    bool next(Store &store, QByteArray &out)
    {
        if (m_section == 0 && !m_open)
            out += '{';
        while (m_section < int(std::size(kSections)) && out.size() < kPieceBytes) {
            const Section &section = kSections[m_section];
            if (!m_open) {
                out += '"';
                out += section.name;
                out += "\":[";
                m_open = true;
                m_first = true;
            }
            const std::vector<Store::Change> page = store.changesPage(
                QString::fromLatin1(section.collection), m_company, m_since, m_mark, m_cursors[m_section], kPageRows);
            for (const Store::Change &c : page) {
                if (c.deletedAt && !section.tombstones)
                    continue;
                if (!m_first)
                    out += ',';
                m_first = false;
                if (c.deletedAt)
                    out += QJsonDocument(QJsonObject { { QStringLiteral("id"), c.id },
                                             { QStringLiteral("deletedAt"), isoTime(*c.deletedAt) } })
                               .toJson(QJsonDocument::Compact);
                else
                    out += c.body;
            }
            if (!page.empty())
                m_cursors[m_section] = page.back().at;
            if (int(page.size()) < kPageRows) {
                out += "],";
                ++m_section;
                m_open = false;
            }
        }
        if (m_section < int(std::size(kSections)))
            return true;
        appendTail(store, out);
        return false;
    }

private:
    // Read last, so nothing delays the first bytes: the rate in force, the prescription list (which
    // looks at every product) and the server time.
    void appendTail(Store &store, QByteArray &out) const
    {
        if (auto rate = currentRate(store, m_company).entry) {
            out += "\"exchangeRate\":";
            out += QJsonDocument(QJsonObject { { QStringLiteral("sellRate"), rate->value(QStringLiteral("sellRate")) },
                                     { QStringLiteral("buyRate"), rate->value(QStringLiteral("buyRate")) } })
                       .toJson(QJsonDocument::Compact);
            out += ',';
        }
        out += "\"prescriptionProductIds\":";
        out += QJsonDocument(prescriptionProductIds(store, m_company)).toJson(QJsonDocument::Compact);
        out += ",\"serverTime\":\"" + isoTime(m_mark).toLatin1() + "\"}";
    }

    QString m_company;
    std::optional<qint64> m_since;
    qint64 m_mark;
    std::optional<Store::Cursor> m_cursors[std::size(kSections)];
    int m_section = 0;
    bool m_open = false;
    bool m_first = true;
};
} // namespace

void registerSyncRoutes(Api &api)
{
    // Everything changed since the given server time. The reply is sent as it is read, so its first
    // bytes leave at once whatever the size of the catalog, and a client that goes away stops it.
    // It writes: its server time is kept in the file, so no later write is ever stamped at or below it.
    api.get(QStringLiteral("/me/sync/pull"), Access::signedIn(),
           [](Context &ctx) {
               std::optional<qint64> since;
               if (auto text = ctx.query(QStringLiteral("since")); text && !text->isEmpty()) {
                   since = parseIsoTime(*text);
                   if (!since)
                       throw HttpError(400, QStringLiteral("قيمة since غير صالحة"));
               }
               auto pull = std::make_shared<PullStream>(ctx.store(), ctx.companyId(), since);
               return Reply::streamed([pull](Store &store, QByteArray &out) { return pull->next(store, out); });
           })
        .readsOnly
        = false;

    // Orders made at the point of sale, answered one by one by client reference: "created",
    // "duplicate" (made before, never twice) or "error" with the reason. One refused order does
    // not undo the others.
    api.post(QStringLiteral("/me/sync/push"), Access::staff(), [](Context &ctx) {
        const QJsonValue orders = ctx.body().value(QStringLiteral("orders"));
        if (!orders.isArray())
            throw HttpError(400, QStringLiteral("\"orders\" يجب أن تكون قائمة"));
        QJsonArray results;
        for (const QJsonValue &value : orders.toArray()) {
            const QJsonObject order = value.toObject();
            const QJsonValue ref = order.value(QStringLiteral("clientRef"));
            QJsonObject result { { QStringLiteral("clientRef"), ref.isString() ? ref : QJsonValue(QJsonValue::Null) } };
            if (!value.isObject() || !ref.isString() || ref.toString().isEmpty()) {
                result.insert(QStringLiteral("status"), QStringLiteral("error"));
                result.insert(QStringLiteral("message"), QStringLiteral("طلب بلا مرجع عميل"));
                results.append(result);
                continue;
            }
            Store::Savepoint savepoint(ctx.store());
            try {
                const OrderOutcome outcome = createOrder(ctx, order);
                savepoint.release();
                result.insert(QStringLiteral("status"),
                    outcome.created ? QStringLiteral("created") : QStringLiteral("duplicate"));
                result.insert(QStringLiteral("orderNumber"), outcome.order.value(QStringLiteral("orderNumber")));
                result.insert(QStringLiteral("orderId"), outcome.order.value(QStringLiteral("id")));
            } catch (const HttpError &e) {
                result.insert(QStringLiteral("status"), QStringLiteral("error"));
                result.insert(QStringLiteral("message"), e.message);
            }
            results.append(result);
        }
        return Reply::json(QJsonObject { { QStringLiteral("results"), results } });
    });
}

} // namespace standin
