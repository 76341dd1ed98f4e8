#include "data/sync_pull_reader.h"

#include "data/api_exception.h"
#include "data/database_catalog.h"
#include "format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <SQLiteCpp/Database.h>
#include <simdjson.h>

#include <cmath>

using namespace simdjson;
using ondemand::json_type;

namespace {

// A reply whose shape the mapping cannot read: the pull fails and writes nothing.
[[noreturn]] void wrongShape(const char *what)
{
    throw TypeException(QString::fromLatin1(what));
}

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// ---- value conversions ------------------------------------------------------------------------

std::optional<double> numberFromText(std::string_view text)
{
    return readTypedNumber(qtext(text));
}

// A JSON number as itself; text holding a number as that number; anything else, an unreadable text or
// a number out of range gives 0.
double toDouble(ondemand::value value)
{
    const json_type type = value.type();
    if (type == json_type::number) {
        double number = 0;
        if (value.get_double().get(number) != SUCCESS || !std::isfinite(number))
            return 0;
        return number;
    }
    if (type == json_type::string)
        return numberFromText(value.get_string().value()).value_or(0);
    return 0;
}

qint64 roundHalfAway(double number)
{
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return qint64(std::round(number));
}

// toDouble rounded to the nearest whole number, halves away from zero; whole numbers stay as they are.
qint64 toInt(ondemand::value value)
{
    if (value.type() == json_type::number) {
        const ondemand::number_type kind = value.get_number_type();
        int64_t whole = 0;
        if (kind == ondemand::number_type::signed_integer && value.get_int64().get(whole) == SUCCESS)
            return whole;
    }
    return roundHalfAway(toDouble(value));
}

bool isNull(ondemand::value value)
{
    return value.type() == json_type::null;
}

// Null is none; any other value goes through the number conversion.
std::optional<double> nullableNumber(ondemand::value value)
{
    if (isNull(value))
        return std::nullopt;
    return toDouble(value);
}

std::optional<QString> optionalText(ondemand::value value)
{
    if (value.type() != json_type::string)
        return std::nullopt;
    return qtext(value.get_string().value());
}

std::optional<QDateTime> optionalTime(ondemand::value value)
{
    if (value.type() != json_type::string)
        return std::nullopt;
    return parsePulledTime(value.get_string().value());
}

std::optional<bool> optionalBool(ondemand::value value)
{
    if (value.type() != json_type::boolean)
        return std::nullopt;
    return value.get_bool().value();
}

// "name" of a colour or size object; none when it has none or it is not a text. Null counts as
// missing; any other value that is not an object cannot be read by name.
std::optional<QString> attributeName(ondemand::value value, bool &unreadable)
{
    const json_type type = value.type();
    if (type == json_type::null)
        return std::nullopt;
    if (type != json_type::object) {
        unreadable = true;
        return std::nullopt;
    }
    std::optional<QString> name;
    for (auto field : value.get_object()) {
        if (field.key().value() == "name")
            name = optionalText(field.value());
    }
    return name;
}

// The address of the image with the lowest "sortOrder" (missing counts as 0; the earlier one wins a
// tie); none without images or with an empty address.
std::optional<QString> firstImageUrl(ondemand::value images)
{
    if (images.type() != json_type::array)
        return std::nullopt;
    bool found = false;
    double bestOrder = 0;
    std::optional<QString> bestUrl;
    for (auto element : images.get_array()) {
        ondemand::value image = element.value();
        if (image.type() != json_type::object)
            continue;
        double order = 0;
        std::optional<QString> url;
        for (auto field : image.get_object()) {
            const ondemand::raw_json_string key = field.key().value();
            if (key == "sortOrder") {
                ondemand::value v = field.value();
                if (v.type() == json_type::number)
                    order = toDouble(v);
            } else if (key == "url") {
                url = optionalText(field.value());
            }
        }
        if (!found || order < bestOrder) {
            found = true;
            bestOrder = order;
            bestUrl = url;
        }
    }
    if (!bestUrl || bestUrl->isEmpty())
        return std::nullopt;
    return bestUrl;
}

// ---- the reply, row by row ----------------------------------------------------------------------

// A walk over the reply's raw text that knows strings, nesting and scalars, and nothing else: it
// finds where each value ends so that simdjson can be given one piece at a time.
struct Cursor {
    const char *p;
    const char *end;

    bool atEnd() const { return p >= end; }

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool startsWith(std::string_view word) const
    {
        return size_t(end - p) >= word.size() && std::string_view(p, word.size()) == word;
    }

    void expect(char c)
    {
        if (atEnd())
            throw FormatException(QStringLiteral("the pull reply is cut short"));
        if (*p != c)
            throw FormatException(QStringLiteral("malformed pull reply"));
        ++p;
    }

    // From an opening quote to just past the closing one.
    void skipString()
    {
        ++p;
        while (p < end) {
            const char c = *p++;
            if (c == '\\')
                ++p;
            else if (c == '"')
                return;
        }
        throw FormatException(QStringLiteral("the pull reply is cut short"));
    }

    // A member name as written (names with escapes are not the mapping's and match nothing).
    std::string_view key()
    {
        if (atEnd() || *p != '"')
            throw FormatException(QStringLiteral("malformed pull reply"));
        const char *begin = p + 1;
        skipString();
        return std::string_view(begin, size_t(p - 1 - begin));
    }

    // Past one value: a string, an object or list with everything in it, or a scalar.
    void skipValue()
    {
        if (atEnd())
            throw FormatException(QStringLiteral("the pull reply is cut short"));
        if (*p == '"') {
            skipString();
            return;
        }
        if (*p == '{' || *p == '[') {
            int depth = 0;
            while (p < end) {
                const char c = *p;
                if (c == '"') {
                    skipString();
                    continue;
                }
                ++p;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0)
                        return;
                }
            }
            throw FormatException(QStringLiteral("the pull reply is cut short"));
        }
        const char *begin = p;
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
            ++p;
        if (p == begin)
            throw FormatException(QStringLiteral("malformed pull reply"));
    }
};

// Elements are gathered into pieces of about this size before simdjson reads them.
constexpr size_t kChunkBytes = 1 << 20;

class PullReader
{
public:
    PullReader(SQLite::Database &db, bool fullPull) : m_db(db), m_writer(db), m_fullPull(fullPull) { }

    // The reply's top level is walked here and each member's value handed to simdjson in pieces of
    // about kChunkBytes: the elements of the long lists are gathered into one small buffer that a
    // single parser reads again and again. Indexing the whole reply at once would cost four bytes per
    // token of a 200 MB reply, all of it touched for the first time.
    PullCounts read(const char *data, size_t size)
    {
        Cursor cursor { data, data + size };
        cursor.skipSpace();
        if (cursor.atEnd())
            throw FormatException(QStringLiteral("an empty pull reply"));
        if (*cursor.p == '[')
            wrongShape("the pull reply is not an object");
        cursor.expect('{');
        cursor.skipSpace();
        if (!cursor.atEnd() && *cursor.p == '}') {
            ++cursor.p;
        } else {
            for (;;) {
                cursor.skipSpace();
                const std::string_view key = cursor.key();
                cursor.skipSpace();
                cursor.expect(':');
                cursor.skipSpace();
                member(key, cursor);
                cursor.skipSpace();
                if (cursor.atEnd())
                    throw FormatException(QStringLiteral("the pull reply is cut short"));
                if (*cursor.p == ',') {
                    ++cursor.p;
                    continue;
                }
                cursor.expect('}');
                break;
            }
        }
        cursor.skipSpace();
        if (!cursor.atEnd())
            throw FormatException(QStringLiteral("content after the pull reply"));

        // Deletions after every write, so a row both written and deleted ends deleted.
        m_writer.deleteSerials(m_deletedSerials);
        m_writer.deleteProducts(m_deletedProducts);
        m_writer.deleteVariants(m_deletedVariants);
        m_counts.deletions = m_deletedSerials.size() + m_deletedProducts.size() + m_deletedVariants.size();

        if (m_sellRate && *m_sellRate > 0)
            writeMeta(m_db, QStringLiteral("usd_sell_rate"), rateText(*m_sellRate));
        if (m_buyRate && *m_buyRate > 0)
            writeMeta(m_db, QStringLiteral("usd_buy_rate"), rateText(*m_buyRate));
        // A reply without the list keeps the list in force.
        if (m_prescriptionIds)
            writeMeta(m_db, QStringLiteral("prescription_product_ids"),
                QString::fromUtf8(QJsonDocument(*m_prescriptionIds).toJson(QJsonDocument::Compact)));
        if (m_serverTime)
            writeMeta(m_db, QStringLiteral("last_pull_at"), *m_serverTime);
        if (m_fullPull)
            writeMeta(m_db, QStringLiteral("pull_schema"), QString::fromLatin1(kPullSchema));
        return m_counts;
    }

private:
    void member(std::string_view key, Cursor &cursor)
    {
        if (key == "products")
            eachObject(cursor, [this](ondemand::object o) { product(o); });
        else if (key == "categories")
            eachObject(cursor, [this](ondemand::object o) { category(o); });
        else if (key == "variants")
            eachObject(cursor, [this](ondemand::object o) { variant(o); });
        else if (key == "warehouses")
            eachObject(cursor, [this](ondemand::object o) { warehouse(o); });
        else if (key == "stockLevels")
            eachObject(cursor, [this](ondemand::object o) { stock(o); });
        else if (key == "orders")
            eachObject(cursor, [this](ondemand::object o) { order(o); });
        else if (key == "serials")
            eachObject(cursor, [this](ondemand::object o) { serial(o); });
        else if (key == "exchangeRate")
            withValue(cursor, [this](ondemand::value v) { exchangeRate(v); });
        else if (key == "prescriptionProductIds")
            withValue(cursor, [this](ondemand::value v) { prescriptionIds(v); });
        else if (key == "serverTime")
            withValue(cursor, [this](ondemand::value v) { m_serverTime = optionalText(v); });
        else
            cursor.skipValue();
    }

    // One member's value read on its own.
    template<typename F> void withValue(Cursor &cursor, F &&handle)
    {
        const char *begin = cursor.p;
        cursor.skipValue();
        m_chunk.assign(1, '[');
        m_chunk.append(begin, size_t(cursor.p - begin));
        m_chunk += ']';
        parseChunk([&handle](ondemand::value value) { handle(value); });
    }

    // A list member: null is an empty list; every element must be an object. The elements go to
    // the parser a chunk at a time.
    template<typename F> void eachObject(Cursor &cursor, F &&handle)
    {
        if (cursor.startsWith("null")) {
            cursor.skipValue();
            return;
        }
        if (cursor.atEnd() || *cursor.p != '[')
            wrongShape("a list of the pull reply is not a list");
        ++cursor.p;
        const auto each = [&handle](ondemand::value item) {
            if (item.type() != json_type::object)
                wrongShape("an element of a pull list is not an object");
            handle(item.get_object().value());
        };
        m_chunk.assign(1, '[');
        cursor.skipSpace();
        if (!cursor.atEnd() && *cursor.p == ']') {
            ++cursor.p;
            return;
        }
        for (;;) {
            cursor.skipSpace();
            const char *begin = cursor.p;
            cursor.skipValue();
            if (m_chunk.size() > 1)
                m_chunk += ',';
            m_chunk.append(begin, size_t(cursor.p - begin));
            cursor.skipSpace();
            if (cursor.atEnd())
                throw FormatException(QStringLiteral("the pull reply is cut short"));
            const bool last = *cursor.p == ']';
            if (!last)
                cursor.expect(',');
            if (last || m_chunk.size() >= kChunkBytes) {
                m_chunk += ']';
                parseChunk(each);
                m_chunk.assign(1, '[');
            }
            if (last) {
                ++cursor.p;
                return;
            }
        }
    }

    // Parses the chunk, a JSON list, and hands each element on.
    template<typename F> void parseChunk(F &&handle)
    {
        const size_t length = m_chunk.size();
        m_chunk.resize(length + SIMDJSON_PADDING);
        ondemand::document doc = m_parser.iterate(padded_string_view(m_chunk.data(), length, m_chunk.size()));
        for (auto element : doc.get_array())
            handle(element.value());
        const char *rest = nullptr;
        if (doc.current_location().get(rest) == SUCCESS)
            throw FormatException(QStringLiteral("malformed content in the pull reply"));
        m_chunk.resize(length);
    }

    void product(ondemand::object object)
    {
        CachedProduct row;
        bool hasId = false;
        bool nameIsText = false;
        bool deleted = false;
        for (auto field : object) {
            const ondemand::raw_json_string key = field.key().value();
            ondemand::value v = field.value();
            if (key == "id") {
                if (v.type() == json_type::string) {
                    row.id = qtext(v.get_string().value());
                    hasId = true;
                }
            } else if (key == "name") {
                if (v.type() == json_type::string) {
                    row.name = qtext(v.get_string().value());
                    nameIsText = true;
                }
            } else if (key == "deletedAt") {
                deleted = !isNull(v);
            } else if (key == "sku") {
                row.sku = optionalText(v);
            } else if (key == "barcode") {
                row.barcode = optionalText(v);
            } else if (key == "categoryId") {
                row.categoryId = optionalText(v);
            } else if (key == "basePrice") {
                row.basePrice = toDouble(v);
            } else if (key == "costPrice") {
                row.costPrice = nullableNumber(v);
            } else if (key == "pricingCurrency") {
                if (auto text = optionalText(v))
                    row.pricingCurrency = *text;
            } else if (key == "pricePinned") {
                row.pricePinned = optionalBool(v).value_or(false);
            } else if (key == "pinnedSellPriceSyp") {
                row.pinnedSellPriceSyp = nullableNumber(v);
            } else if (key == "pinnedCostPriceSyp") {
                row.pinnedCostPriceSyp = nullableNumber(v);
            } else if (key == "unitOfMeasure") {
                if (auto text = optionalText(v))
                    row.unitOfMeasure = *text;
            } else if (key == "defaultQuantity") {
                row.defaultQuantity = nullableNumber(v);
            } else if (key == "images") {
                row.imageUrl = firstImageUrl(v);
            } else if (key == "productionDate") {
                row.productionDate = optionalTime(v);
            } else if (key == "expiryDate") {
                row.expiryDate = optionalTime(v);
            } else if (key == "trackingMode") {
                if (auto text = optionalText(v))
                    row.trackingMode = *text;
            } else if (key == "warrantyMonths") {
                row.warrantyMonths = isNull(v) ? std::nullopt : std::optional<qint64>(toInt(v));
            } else if (key == "isActive") {
                row.isActive = optionalBool(v).value_or(true);
            } else if (key == "updatedAt") {
                row.updatedAt = optionalTime(v);
            }
        }
        if (!hasId)
            wrongShape("a product without a text id");
        if (deleted) {
            m_deletedProducts.append(row.id);
            return;
        }
        if (!nameIsText)
            wrongShape("a product without a text name");
        m_writer.upsert(row);
        ++m_counts.products;
    }

    void variant(ondemand::object object)
    {
        CachedVariant row;
        bool hasId = false;
        bool hasProduct = false;
        bool deleted = false;
        bool unreadableAttribute = false;
        std::optional<QString> colour;
        std::optional<QString> size;
        for (auto field : object) {
            const ondemand::raw_json_string key = field.key().value();
            ondemand::value v = field.value();
            if (key == "id") {
                if (v.type() == json_type::string) {
                    row.id = qtext(v.get_string().value());
                    hasId = true;
                }
            } else if (key == "productId") {
                if (v.type() == json_type::string) {
                    row.productId = qtext(v.get_string().value());
                    hasProduct = true;
                }
            } else if (key == "deletedAt") {
                deleted = !isNull(v);
            } else if (key == "color") {
                colour = attributeName(v, unreadableAttribute);
            } else if (key == "size") {
                size = attributeName(v, unreadableAttribute);
            } else if (key == "sku") {
                row.sku = optionalText(v);
            } else if (key == "barcode") {
                row.barcode = optionalText(v);
            } else if (key == "priceOverride") {
                row.priceOverride = nullableNumber(v);
            } else if (key == "updatedAt") {
                row.updatedAt = optionalTime(v);
            }
        }
        if (!hasId)
            wrongShape("a variant without a text id");
        if (deleted) {
            m_deletedVariants.append(row.id);
            return;
        }
        if (!hasProduct)
            wrongShape("a variant without a text product id");
        if (unreadableAttribute)
            wrongShape("a variant colour or size that is not an object");
        QStringList parts;
        if (colour)
            parts.append(*colour);
        if (size)
            parts.append(*size);
        row.label = parts.isEmpty() ? row.sku : std::optional<QString>(parts.join(QStringLiteral(" / ")));
        m_writer.upsert(row);
        ++m_counts.variants;
    }

    void category(ondemand::object object)
    {
        CachedCategory row;
        std::optional<QString> id;
        std::optional<QString> name;
        bool deleted = false;
        for (auto field : object) {
            const ondemand::raw_json_string key = field.key().value();
            ondemand::value v = field.value();
            if (key == "id")
                id = optionalText(v);
            else if (key == "name")
                name = optionalText(v);
            else if (key == "imageUrl")
                row.imageUrl = optionalText(v);
            else if (key == "deletedAt")
                deleted = !isNull(v);
        }
        // A deleted category stays cached: products may still name it.
        if (deleted)
            return;
        if (!id || !name)
            wrongShape("a category without a text id or name");
        row.id = *id;
        row.name = *name;
        m_writer.upsert(row);
        ++m_counts.categories;
    }

    void warehouse(ondemand::object object)
    {
        CachedWarehouse row;
        std::optional<QString> id;
        std::optional<QString> name;
        for (auto field : object) {
            const ondemand::raw_json_string key = field.key().value();
            ondemand::value v = field.value();
            if (key == "id")
                id = optionalText(v);
            else if (key == "name")
                name = optionalText(v);
            else if (key == "isDefault")
                row.isDefault = optionalBool(v).value_or(false);
        }
        if (!id || !name)
            wrongShape("a warehouse without a text id or name");
        row.id = *id;
        row.name = *name;
        m_writer.upsert(row);
        ++m_counts.warehouses;
    }

    void stock(ondemand::object object)
    {
        CachedStockData row;
        std::optional<QString> variantId;
        std::optional<QString> warehouseId;
        for (auto field : object) {
            const ondemand::raw_json_string key = field.key().value();
            ondemand::value v = field.value();
            if (key == "variantId")
                variantId = optionalText(v);
            else if (key == "warehouseId")
                warehouseId = optionalText(v);
            else if (key == "quantity")
                row.quantity = toInt(v);
        }
        if (!variantId || !warehouseId)
            wrongShape("a stock level without a text variant or warehouse id");
        row.variantId = *variantId;
        row.warehouseId = *warehouseId;
        m_writer.upsert(row);
        ++m_counts.stockLevels;
    }

    // Orders are few and their whole object is kept as the row's payload: read through QJson.
    void order(ondemand::object object)
    {
        const std::string_view raw = object.raw_json().value();
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray(raw.data(), qsizetype(raw.size())), &error);
        if (error.error != QJsonParseError::NoError || !parsed.isObject())
            throw FormatException(QStringLiteral("an order of the pull reply is not JSON"));
        const QJsonObject o = parsed.object();
        const auto valueText = [](const QJsonValue &v) -> std::optional<QString> {
            if (v.isString())
                return v.toString();
            if (v.isDouble())
                return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            if (v.isBool())
                return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            return std::nullopt;
        };
        const auto time = [](const QJsonValue &v) -> std::optional<QDateTime> {
            if (!v.isString())
                return std::nullopt;
            const QByteArray text = v.toString().toUtf8();
            return parsePulledTime(std::string_view(text.constData(), size_t(text.size())));
        };
        const QJsonValue id = o.value(QStringLiteral("id"));
        if (!id.isString())
            wrongShape("an order without a text id");
        CachedOrder row;
        row.id = id.toString();
        row.orderNumber = valueText(o.value(QStringLiteral("orderNumber"))).value_or(QStringLiteral("—"));
        row.status = valueText(o.value(QStringLiteral("status"))).value_or(QStringLiteral("confirmed"));
        row.paymentStatus = valueText(o.value(QStringLiteral("paymentStatus"))).value_or(QStringLiteral("unpaid"));
        row.customerName = valueText(o.value(QStringLiteral("customerName")));
        row.grandTotal = readNumber(o.value(QStringLiteral("grandTotal"))).value_or(0);
        row.paidTotal = readNumber(o.value(QStringLiteral("paidTotal"))).value_or(0);
        row.createdAt = time(o.value(QStringLiteral("createdAt")));
        row.updatedAt = time(o.value(QStringLiteral("updatedAt")));
        row.payload = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        m_writer.upsert(row);
        ++m_counts.orders;
    }

    void serial(ondemand::object object)
    {
        CachedSerial row;
        std::optional<QString> id;
        std::optional<QString> variantId;
        std::optional<QString> warehouseId;
        std::optional<QString> number;
        bool deleted = false;
        for (auto field : object) {
            const ondemand::raw_json_string key = field.key().value();
            ondemand::value v = field.value();
            if (key == "id")
                id = optionalText(v);
            else if (key == "variantId")
                variantId = optionalText(v);
            else if (key == "warehouseId")
                warehouseId = optionalText(v);
            else if (key == "serialNumber")
                number = optionalText(v);
            else if (key == "status")
                row.status = optionalText(v).value_or(QStringLiteral("in_stock"));
            else if (key == "warrantyEndAt")
                row.warrantyEndAt = optionalTime(v);
            else if (key == "updatedAt")
                row.updatedAt = optionalTime(v);
            else if (key == "deletedAt")
                deleted = !isNull(v);
        }
        if (!id)
            wrongShape("a serial number without a text id");
        if (deleted) {
            m_deletedSerials.append(*id);
            return;
        }
        if (!variantId || !warehouseId || !number)
            wrongShape("a serial number without its text fields");
        row.id = *id;
        row.variantId = *variantId;
        row.warehouseId = *warehouseId;
        row.serialNumber = *number;
        m_writer.upsert(row);
        ++m_counts.serials;
    }

    void exchangeRate(ondemand::value value)
    {
        if (value.type() != json_type::object)
            return;
        for (auto field : value.get_object()) {
            const ondemand::raw_json_string key = field.key().value();
            if (key == "sellRate")
                m_sellRate = toDouble(field.value());
            else if (key == "buyRate")
                m_buyRate = toDouble(field.value());
        }
    }

    void prescriptionIds(ondemand::value value)
    {
        const json_type type = value.type();
        if (type == json_type::null)
            return;
        if (type != json_type::array)
            wrongShape("the prescription list is not a list");
        QJsonArray ids;
        for (auto element : value.get_array()) {
            ondemand::value id = element.value();
            if (id.type() != json_type::string)
                wrongShape("a prescription product id is not a text");
            ids.append(qtext(id.get_string().value()));
        }
        m_prescriptionIds = ids;
    }

    static QString rateText(double rate) { return QString::number(rate, 'g', QLocale::FloatingPointShortest); }

    SQLite::Database &m_db;
    CatalogWriter m_writer;
    bool m_fullPull;
    ondemand::parser m_parser;
    std::string m_chunk;
    PullCounts m_counts;
    QStringList m_deletedProducts;
    QStringList m_deletedVariants;
    QStringList m_deletedSerials;
    std::optional<double> m_sellRate;
    std::optional<double> m_buyRate;
    std::optional<QJsonArray> m_prescriptionIds;
    std::optional<QString> m_serverTime;
};

// ---- dates ---------------------------------------------------------------------------------------

bool digits(std::string_view text, size_t at, size_t count, int &out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<QDateTime> parsePulledTime(std::string_view text)
{
    // The common forms are read here ("2025-03-07", "2025-03-07T10:15:30.123Z", "+03:00" offsets):
    // QDateTime::fromString costs microseconds a date, which a full pull pays hundreds of thousands
    // of times. Anything else goes to Qt's own reader.
    int year = 0, month = 0, day = 0;
    if (digits(text, 0, 4, year) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2, month) && text[7] == '-'
        && digits(text, 8, 2, day) && QDate::isValid(year, month, day)) {
        int hour = 0, minute = 0, second = 0, millis = 0;
        size_t at = 10;
        bool ok = true;
        if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
            ok = digits(text, at + 1, 2, hour) && at + 3 < text.size() && text[at + 3] == ':'
                && digits(text, at + 4, 2, minute);
            at += 6;
            if (ok && at < text.size() && text[at] == ':') {
                ok = digits(text, at + 1, 2, second);
                at += 3;
                if (ok && at < text.size() && (text[at] == '.' || text[at] == ',')) {
                    ++at;
                    int scale = 100;
                    size_t start = at;
                    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                        millis += (text[at] - '0') * scale;
                        scale /= 10;
                        ++at;
                    }
                    ok = at > start;
                }
            }
            ok = ok && hour < 24 && minute < 60 && second < 60;
        }
        if (ok) {
            std::optional<int> offsetSeconds;
            if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
                offsetSeconds = 0;
                at = text.size();
            } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                const int sign = text[at] == '-' ? -1 : 1;
                int oh = 0, om = 0;
                size_t next = at + 1;
                if (digits(text, next, 2, oh)) {
                    next += 2;
                    if (next < text.size() && text[next] == ':')
                        ++next;
                    if (next < text.size() && digits(text, next, 2, om))
                        next += 2;
                    if (next == text.size() && oh < 24 && om < 60) {
                        offsetSeconds = sign * (oh * 3600 + om * 60);
                        at = next;
                    }
                }
            }
            if (at == text.size()) {
                if (offsetSeconds) {
                    const qint64 seconds
                        = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - *offsetSeconds;
                    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis, QTimeZone::utc());
                }
                return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millis));
            }
        }
    }
    const QString qt = qtext(text);
    QDateTime parsed = QDateTime::fromString(qt, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(qt, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

PullCounts applyPullReply(SQLite::Database &db, const QByteArray &body, bool fullPull)
{
    try {
        PullReader reader(db, fullPull);
        return reader.read(body.constData(), size_t(body.size()));
    } catch (const simdjson_error &error) {
        throw FormatException(QString::fromUtf8(error.what()));
    }
}
