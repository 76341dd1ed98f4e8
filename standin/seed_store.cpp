// The seed of the wholesale store: the platform's categories and shared products (one of every
// purpose, an unpriced one, an inactive one, one priced in dollars, products with variants, with a
// minimum order, sold out), the delivery fee, the credit accounts and one store order of the
// grocery in every status.

#include "platform_store.h"
#include "seed_ids.h"
#include "seed_ids_store.h"
#include "store.h"
#include "util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace standin {

namespace {
// Builds finished records and writes them straight into the store, so figures that depend on each
// other have to agree by hand. seedPlatformStore drives one StoreSeeder: products are written with
// their pictures, then each order reads its products back from the store to copy names and SKUs.
// Products therefore have to be seeded before the orders that name them. An order in an early
// status also saves its product again with a higher reserved quantity, so later orders build on
// what earlier ones reserved. Shared records go in with an empty company, orders and credit
// accounts under the company that owns them.
constexpr quint32 rgb(int r, int g, int b)
{
    // Red ends up in bits 16 to 23: rgb(0xC8, 0x9B, 0x3C) gives 0xC89B3C. Nothing is masked, so
    // each part must be within 0 to 255 or it spills into its neighbour.
    return (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
}
// In milliseconds, 3,600,000, the unit in which order() subtracts ages from the store's clock.
constexpr qint64 kHour = 60LL * 60 * 1000;

} // namespace

// Writes an uncompressed 24-bit BMP by hand, a lighter disc on a plain ground, and returns its URL
// path. The path under the store's folder and the returned URL must keep the same "media/platform"
// tail. The URL is returned whether or not the file could be opened.
QString storePicture(Store &store, const QString &name, quint32 colour, int side)
{
    const QString dir = QDir(store.folder()).filePath(u"media/platform"_s);
    QDir().mkpath(dir);
    QByteArray bmp;
    // BMP rows must be a multiple of 4 bytes long and no padding is added here, so side has to be
    // a multiple of 4. With side 8 a row is 24 bytes, the pixels take 192 and the whole file 246.
    const int rowBytes = side * 3;
    const int pixels = rowBytes * side;
    // BMP numbers are little-endian; shifting byte by byte gives that order on every host.
    auto le32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto le16 = [&bmp](quint16 v) {
        bmp.append(char(v & 0xff));
        bmp.append(char(v >> 8));
    };
    // The 14-byte file header: signature, file size, reserved field, and the offset of the pixels,
    // 54 = 14 + 40.
    bmp.append("BM");
    le32(54 + pixels);
    le32(0);
    le32(54);
    // The 40-byte info header. Its fields are read by position, so neither their order nor their
    // widths may change.
    le32(40);
    le32(side);
    le32(side);
    le16(1);
    le16(24);
    le32(0);
    le32(pixels);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    // A positive height means the rows are stored bottom first. The disc is symmetric about its
    // centre row, so the loop can run upwards from 0 without turning the picture over.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            const bool disc = dx * dx + dy * dy < (side / 4) * (side / 4);
            // Inside the disc a channel moves two thirds of the way to white, in whole numbers:
            // 200 becomes 200 + 55 * 2 / 3 = 236. Outside it stays as it is.
            auto channel = [disc](int c) { return char(disc ? c + (255 - c) * 2 / 3 : c); };
            // BMP stores a pixel as blue, green, red, hence the lowest byte first.
            bmp.append(channel(int(colour & 0xff)));
            bmp.append(channel(int((colour >> 8) & 0xff)));
            bmp.append(channel(int((colour >> 16) & 0xff)));
        }
    }
    QFile file(QDir(dir).filePath(name + u".bmp"_s));
    if (file.open(QIODevice::WriteOnly))
        file.write(bmp);
    return u"/media/platform/"_s + name + u".bmp"_s;
}

namespace {

QString picture(Store &store, const QString &name, quint32 colour)
{
    return storePicture(store, name, colour);
}

QJsonObject named(const QString &name)
{
    return QJsonObject { { "name"_L1, name } };
}

// An empty sku is stored as null, and so is a price that is not given, which leaves the variant
// without one of its own. Of the shirts only the blue one has its own, 90,000 beside the product's
// 85,000. Colour and size are either an object from named() or null.
QJsonObject variant(const QString &id, const QString &sku, const QJsonValue &color, const QJsonValue &size,
    double stock, const QJsonValue &price = QJsonValue::Null)
{
    return QJsonObject { { "id"_L1, id }, { "sku"_L1, sku.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sku) },
        { "barcode"_L1, QJsonValue::Null }, { "color"_L1, color }, { "size"_L1, size }, { "wholesalePrice"_L1, price },
        { "stockQty"_L1, numberValue(stock) }, { "reservedQty"_L1, 0 } };
}

// Holds the store by reference, so it must not outlive it. The clock is read once, in the
// constructor, so the ages of all orders count back from the same moment.
class StoreSeeder
{
public:
    explicit StoreSeeder(Store &store) : m_store(store), m_now(store.now()) { }

    void category(const QString &id, const QString &name, int sortOrder)
    {
        m_store.insert(platform::categories(), QString(),
            QJsonObject { { "id"_L1, id }, { "name"_L1, name }, { "sortOrder"_L1, sortOrder } });
    }

    // Takes only the fields that differ from the defaults. The id and the images are always set
    // here and replace whatever p holds under those keys.
    void product(const char *id, QJsonObject p, quint32 colour)
    {
        const QString productId = QString::fromLatin1(id);
        p.insert("id"_L1, productId);
        // wholesalePrice is left out on purpose of this list: a product seeded without one, such
        // as the olive oil, has no such key at all rather than a null.
        const QJsonObject defaults { { "sku"_L1, QJsonValue::Null }, { "barcode"_L1, QJsonValue::Null },
            { "description"_L1, QJsonValue::Null }, { "categoryId"_L1, QJsonValue::Null },
            { "suggestedPrice"_L1, QJsonValue::Null }, { "suggestedCostPrice"_L1, QJsonValue::Null },
            { "purpose"_L1, "wholesale"_L1 }, { "wholesaleCurrency"_L1, "SYP"_L1 },
            { "minOrderQty"_L1, QJsonValue::Null }, { "unitOfMeasure"_L1, "piece"_L1 },
            { "defaultQuantity"_L1, QJsonValue::Null }, { "isActive"_L1, true }, { "variants"_L1, QJsonArray() },
            { "stockQty"_L1, 0 }, { "reservedQty"_L1, 0 }, { "productionDate"_L1, QJsonValue::Null },
            { "expiryDate"_L1, QJsonValue::Null } };
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            // Only missing keys are filled, so a value from the caller wins, even a false such as
            // isActive of the biscuits.
            if (!p.contains(it.key()))
                p.insert(it.key(), it.value());
        }
        p.insert("images"_L1,
            QJsonArray { QJsonObject { { "id"_L1, productId + u"-img"_s },
                { "url"_L1, picture(m_store, productId, colour) }, { "sortOrder"_L1, 0 } } });
        m_store.insert(platform::products(), QString(), p);
    }

    // A store order of the company as the checkout makes it, already moved to `status`; the stock of
    // an order not yet shipped stays reserved.
    void order(const QString &company, const QString &id, const QString &status, const QString &method,
        const QJsonArray &lines, double paid, qint64 ageHours)
    {
        QJsonArray items;
        double subtotal = 0;
        for (const QJsonValue &v : lines) {
            QJsonObject item = v.toObject();
            // The result is dereferenced at once, so the product must exist already. Reading it
            // anew for each line also picks up reservations saved by earlier lines and orders.
            QJsonObject product = *m_store.find(platform::products(), QString(), item.value("productId"_L1).toString());
            const QString variantId = item.value("variantId"_L1).toString();
            // The record that supplies the SKU: the chosen variant, or the product itself when the
            // line names no variant.
            QJsonObject node = product;
            for (const QJsonValue &pv : product.value("variants"_L1).toArray()) {
                if (pv["id"_L1].toString() == variantId)
                    node = pv.toObject();
            }
            const double quantity = item.value("quantity"_L1).toDouble();
            // The price comes from the line and is not compared with the product's, so the calls
            // in seedPlatformStore have to repeat the catalogue price.
            const double price = item.value("unitPrice"_L1).toDouble();
            item.insert("nameSnapshot"_L1, product.value("name"_L1));
            item.insert("variantLabel"_L1,
                variantId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sharedVariantLabel(node)));
            item.insert("sku"_L1, node.value("sku"_L1));
            item.insert("lineTotal"_L1, numberValue(price * quantity));
            if (!item.contains("variantId"_L1))
                item.insert("variantId"_L1, QJsonValue::Null);
            items.append(item);
            subtotal += price * quantity;
            // Only these two statuses come before shipping. The tea ends with 18 reserved: 12 from
            // the grocery's preparing order and 6 from the other company's confirmed one. stockQty
            // is never changed here.
            if (status == "confirmed"_L1 || status == "preparing"_L1)
                reserve(product, variantId, quantity);
        }
        // Must equal the deliveryFee written to the settings and kStoreDeliveryFee, since nothing
        // ties the three together.
        const double fee = 15000;
        // Runs parallel to times below: a status and its timestamp share an index, and the loop
        // over them counts to 5. A new step needs all three changed.
        const QStringList steps { u"confirmed"_s, u"preparing"_s, u"out_for_delivery"_s, u"delivered"_s,
            u"received"_s };
        const char *times[] = { "confirmedAt", "preparedAt", "shippedAt", "deliveredAt", "receivedAt" };
        // Later steps are stamped one hour apart from here, so ageHours must be at least the index
        // of the status reached, or a timestamp lies in the future.
        const qint64 placed = m_now - ageHours * kHour;
        QJsonObject o { { "id"_L1, id },
            { "orderNumber"_L1,
                u"PS-%1"_s.arg(m_store.nextCounter(u"platform_store_order"_s), 6, 10, QLatin1Char('0')) },
            { "status"_L1, status }, { "paymentMethod"_L1, method },
            { "paymentStatus"_L1, paid <= 0 ? u"unpaid"_s : (paid >= subtotal + fee ? u"paid"_s : u"partial"_s) },
            { "items"_L1, items }, { "subtotal"_L1, numberValue(subtotal) }, { "deliveryFee"_L1, fee },
            { "grandTotal"_L1, numberValue(subtotal + fee) }, { "paidTotal"_L1, numberValue(paid) },
            { "payments"_L1, QJsonArray() }, { "contactName"_L1, u"أبو محمد"_s },
            { "contactPhone"_L1, "+963944556677"_L1 }, { "deliveryAddress"_L1, u"دمشق — المزة، شارع الجلاء"_s },
            { "note"_L1, QJsonValue::Null }, { "cancelReason"_L1, QJsonValue::Null },
            { "canceledAt"_L1, QJsonValue::Null }, { "createdAt"_L1, isoTime(placed) } };
        // "canceled" is not among the steps and gives -1, so the loop below sets every step time
        // to null.
        const qsizetype reached = steps.indexOf(status);
        // A delivered order has index 3: confirmedAt is the time it was placed, deliveredAt three
        // hours later, and receivedAt stays null.
        for (int i = 0; i < 5; ++i)
            o.insert(
                QLatin1String(times[i]), i <= reached ? QJsonValue(isoTime(placed + i * kHour)) : QJsonValue::Null);
        // Has to follow the loop, which has just set confirmedAt to null. The order then reads as
        // confirmed when placed and cancelled an hour later.
        if (status == "canceled"_L1) {
            o.insert("confirmedAt"_L1, isoTime(placed));
            o.insert("canceledAt"_L1, isoTime(placed + kHour));
            o.insert("cancelReason"_L1, u"نفاد الكمية لدى المورّد"_s);
        }
        // Received counts as delivered too, having index 4. Both confirmed and preparing fall
        // through to pending.
        const char *delivery = reached >= 3 ? "delivered"
            : reached == 2                  ? "in_transit"
            : status == "canceled"_L1       ? "canceled"
                                            : "pending";
        o.insert("delivery"_L1, QJsonObject { { "status"_L1, QLatin1String(delivery) } });
        m_store.insert(platform::orders(), company, o);
    }

private:
    // Works on its own copy of the product and saves the whole record, so the caller's object
    // keeps the old quantity.
    void reserve(QJsonObject product, const QString &variantId, double quantity)
    {
        if (variantId.isEmpty()) {
            product.insert("reservedQty"_L1, numberValue(product.value("reservedQty"_L1).toDouble() + quantity));
        } else {
            QJsonArray variants = product.value("variants"_L1).toArray();
            for (qsizetype i = 0; i < variants.size(); ++i) {
                // toObject() yields a copy, so the change has to be put back into the array, and
                // the array back into the product, before saving.
                QJsonObject v = variants[i].toObject();
                if (v.value("id"_L1).toString() != variantId)
                    continue;
                v.insert("reservedQty"_L1, numberValue(v.value("reservedQty"_L1).toDouble() + quantity));
                variants[i] = v;
            }
            product.insert("variants"_L1, variants);
        }
        m_store.save(platform::products(), product);
    }

    Store &m_store;
    qint64 m_now;
};

// Without a variant the key is left out, and order() later adds it as null.
QJsonObject line(const char *productId, double quantity, double unitPrice, const char *variantId = nullptr)
{
    QJsonObject item { { "productId"_L1, QString::fromLatin1(productId) }, { "quantity"_L1, numberValue(quantity) },
        { "unitPrice"_L1, numberValue(unitPrice) } };
    if (variantId)
        item.insert("variantId"_L1, QString::fromLatin1(variantId));
    return item;
}
} // namespace

// Products come before orders because order() looks them up; the credit balance at the end repeats
// the total of one of those orders.
void seedPlatformStore(Store &store)
{
    namespace ids = seed;
    StoreSeeder s(store);
    s.category(u"pcat-food"_s, u"مواد غذائية"_s, 1);
    s.category(u"pcat-drinks"_s, u"مشروبات"_s, 2);
    s.category(u"pcat-cleaning"_s, u"منظفات"_s, 3);
    s.category(u"pcat-clothes"_s, u"ألبسة"_s, 4);

    s.product(ids::kStoreRiceProduct,
        { { "name"_L1, u"أرز بسمتي — كيس 25 كغ"_s }, { "sku"_L1, "PL-RICE-25"_L1 },
            { "barcode"_L1, "6290000100011"_L1 }, { "categoryId"_L1, "pcat-food"_L1 }, { "wholesalePrice"_L1, 450000 },
            { "minOrderQty"_L1, 2 }, { "suggestedPrice"_L1, 520000 }, { "stockQty"_L1, 40 } },
        rgb(0xC8, 0x9B, 0x3C));
    s.product(ids::kStoreTeaProduct,
        { { "name"_L1, u"شاي سيلاني 500 غ"_s }, { "sku"_L1, "PL-TEA-500"_L1 }, { "categoryId"_L1, "pcat-drinks"_L1 },
            { "purpose"_L1, "both"_L1 }, { "wholesalePrice"_L1, 38000 }, { "minOrderQty"_L1, 6 },
            { "suggestedPrice"_L1, 45000 }, { "stockQty"_L1, 300 } },
        rgb(0x2E, 0x7D, 0x32));
    // Stock sits on the variants, and the product's own stockQty stays at the default 0. The same
    // goes for the shirt and the juice.
    s.product(ids::kStoreDetergentProduct,
        { { "name"_L1, u"مسحوق غسيل أوتوماتيك"_s }, { "sku"_L1, "PL-DET"_L1 }, { "categoryId"_L1, "pcat-cleaning"_L1 },
            { "wholesalePrice"_L1, 65000 },
            { "variants"_L1,
                QJsonArray { variant(QString::fromLatin1(ids::kStoreDetergent3kg), u"PL-DET-3"_s, QJsonValue::Null,
                                 named(u"3 كغ"_s), 50, 65000),
                    variant(QString::fromLatin1(ids::kStoreDetergent6kg), u"PL-DET-6"_s, QJsonValue::Null,
                        named(u"6 كغ"_s), 0, 120000),
                    variant(u"ppv-det-10"_s, u"PL-DET-10"_s, QJsonValue::Null, named(u"10 كغ"_s), 12, 190000) } } },
        rgb(0x15, 0x65, 0xC0));
    s.product(ids::kStoreShirtProduct,
        { { "name"_L1, u"قميص قطني رجالي"_s }, { "categoryId"_L1, "pcat-clothes"_L1 }, { "purpose"_L1, "both"_L1 },
            { "wholesalePrice"_L1, 85000 },
            { "variants"_L1,
                QJsonArray { variant(u"ppv-shirt-red-m"_s, u"PL-SH-RM"_s, named(u"أحمر"_s), named(u"M"_s), 0),
                    variant(
                        QString::fromLatin1(ids::kStoreShirtRedL), u"PL-SH-RL"_s, named(u"أحمر"_s), named(u"L"_s), 20),
                    variant(u"ppv-shirt-blue"_s, u"PL-SH-B"_s, named(u"أزرق"_s), QJsonValue::Null, 15, 90000),
                    variant(u"ppv-shirt-plain"_s, QString(), QJsonValue::Null, QJsonValue::Null, 5) } } },
        rgb(0xAD, 0x14, 0x57));
    s.product(ids::kStoreCheeseProduct,
        { { "name"_L1, u"جبنة بلدية بالكيلو"_s }, { "sku"_L1, "PL-CHS-KG"_L1 }, { "categoryId"_L1, "pcat-food"_L1 },
            { "unitOfMeasure"_L1, "kg"_L1 }, { "wholesalePrice"_L1, 52000 }, { "minOrderQty"_L1, 2.5 },
            { "stockQty"_L1, 80 } },
        rgb(0xF9, 0xA8, 0x25));
    // Priced in dollars and used in no order here: order() adds up line prices without converting
    // currencies.
    s.product(ids::kStoreDollarProduct,
        { { "name"_L1, u"بن إسبريسو إيطالي 1 كغ"_s }, { "sku"_L1, "PL-ESP-1"_L1 },
            { "categoryId"_L1, "pcat-drinks"_L1 }, { "wholesalePrice"_L1, 12.5 }, { "wholesaleCurrency"_L1, "USD"_L1 },
            { "stockQty"_L1, 30 } },
        rgb(0x5D, 0x40, 0x37));
    s.product(ids::kStoreSoldOutProduct,
        { { "name"_L1, u"عصير برتقال طبيعي"_s }, { "categoryId"_L1, "pcat-drinks"_L1 }, { "wholesalePrice"_L1, 9000 },
            { "variants"_L1,
                QJsonArray { variant(u"ppv-juice-1l"_s, u"PL-JU-1"_s, QJsonValue::Null, named(u"1 ل"_s), 0),
                    variant(u"ppv-juice-2l"_s, u"PL-JU-2"_s, QJsonValue::Null, named(u"2 ل"_s), 0) } } },
        rgb(0xEF, 0x6C, 0x00));
    s.product(ids::kStoreUnpricedProduct,
        { { "name"_L1, u"زيت زيتون بكر"_s }, { "categoryId"_L1, "pcat-food"_L1 }, { "stockQty"_L1, 25 } },
        rgb(0x82, 0x9A, 0x2E));
    s.product(ids::kStoreInactiveProduct,
        { { "name"_L1, u"بسكويت بالتمر"_s }, { "categoryId"_L1, "pcat-food"_L1 }, { "wholesalePrice"_L1, 20000 },
            { "isActive"_L1, false }, { "stockQty"_L1, 60 } },
        rgb(0x8D, 0x6E, 0x63));
    s.product(ids::kStoreTemplateProduct,
        { { "name"_L1, u"صابون زيت الغار"_s }, { "categoryId"_L1, "pcat-cleaning"_L1 }, { "purpose"_L1, "template"_L1 },
            { "suggestedPrice"_L1, 12000 } },
        rgb(0x00, 0x89, 0x7B));

    store.insert(platform::settings(), QString(),
        QJsonObject { { "id"_L1, "store"_L1 }, { "deliveryFee"_L1, 15000 }, { "omitPayRedirect"_L1, false } });

    const QString grocery = QString::fromLatin1(ids::kGrocery);
    const QString other = QString::fromLatin1(ids::kOther);
    s.order(grocery, QString::fromLatin1(ids::kStoreConfirmedOrder), u"confirmed"_s, u"gateway"_s,
        QJsonArray { line(ids::kStoreRiceProduct, 2, 450000) }, 0, 2);
    s.order(grocery, QString::fromLatin1(ids::kStorePreparingOrder), u"preparing"_s, u"cash_on_delivery"_s,
        QJsonArray { line(ids::kStoreTeaProduct, 12, 38000),
            line(ids::kStoreDetergentProduct, 4, 65000, ids::kStoreDetergent3kg) },
        0, 6);
    s.order(grocery, u"pso-grocery-shipped"_s, u"out_for_delivery"_s, u"gateway"_s,
        QJsonArray { line(ids::kStoreCheeseProduct, 5, 52000) }, 275000, 20);
    // Comes to 450,000 + 15,000 = 465,000 with nothing paid, the balance of the grocery's credit
    // account below. Change the two together.
    s.order(grocery, QString::fromLatin1(ids::kStoreDeliveredOrder), u"delivered"_s, u"on_account"_s,
        QJsonArray { line(ids::kStoreRiceProduct, 1, 450000) }, 0, 30);
    // 6 * 38,000 + 15,000 = 243,000, so this order is fully paid.
    s.order(grocery, u"pso-grocery-received"_s, u"received"_s, u"gateway"_s,
        QJsonArray { line(ids::kStoreTeaProduct, 6, 38000) }, 243000, 72);
    s.order(grocery, QString::fromLatin1(ids::kStoreCanceledOrder), u"canceled"_s, u"cash_on_delivery"_s,
        QJsonArray { line(ids::kStoreShirtProduct, 3, 85000, ids::kStoreShirtRedL) }, 0, 96);
    s.order(other, QString::fromLatin1(ids::kOtherStoreOrder), u"confirmed"_s, u"cash_on_delivery"_s,
        QJsonArray { line(ids::kStoreTeaProduct, 6, 38000) }, 0, 3);

    // The grocery owes the platform for its delivered on-account order.
    store.insert(platform::credit(), grocery,
        QJsonObject {
            { "id"_L1, grocery }, { "isActive"_L1, true }, { "creditLimit"_L1, 2000000 }, { "balance"_L1, 465000 } });
    // An account's id is its company's id. This one is inactive and owes nothing, in keeping with
    // the company's only order being cash on delivery.
    store.insert(platform::credit(), other,
        QJsonObject {
            { "id"_L1, other }, { "isActive"_L1, false }, { "creditLimit"_L1, 1000000 }, { "balance"_L1, 0 } });
}

} // namespace standin
