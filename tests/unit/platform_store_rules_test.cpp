// The wholesale store's rules on the shop's side: the store's own labels, what may be done with an
// order, the credit as the checkout reads it, the checkout body, and the payment page addresses
// that may be opened.
#include "services/platform_store.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform_store;

namespace {
// Malformed text gives a null document, whose object() is empty, so a typo in a literal below
// reads as an object without keys instead of failing here.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
} // namespace

TEST(PlatformStoreRules, LabelsAreTheStoresOwn)
{
    // A known code is swapped for its Arabic label. A code without one comes back unchanged, as
    // "cheque" does here and "refunded" below, and an empty code stays empty.
    EXPECT_EQ(paymentMethodLabel(u"cash_on_delivery"_s), u"نقداً عند التسليم"_s);
    EXPECT_EQ(paymentMethodLabel(u"gateway"_s), u"بوابة إلكترونية"_s);
    EXPECT_EQ(paymentMethodLabel(u"on_account"_s), u"على الحساب (آجل)"_s);
    EXPECT_EQ(paymentMethodLabel(u"cheque"_s), u"cheque"_s);
    EXPECT_EQ(paymentMethodLabel(QString()), QString());
    EXPECT_EQ(paymentStatusLabel(u"unpaid"_s), u"غير مدفوع"_s);
    EXPECT_EQ(paymentStatusLabel(u"partial"_s), u"دفع جزئي"_s);
    EXPECT_EQ(paymentStatusLabel(u"paid"_s), u"مدفوع بالكامل"_s);
    EXPECT_EQ(paymentStatusLabel(u"refunded"_s), u"refunded"_s);
}

TEST(PlatformStoreRules, OrderActionsFollowStatusMethodAndRemaining)
{
    // What remains is grandTotal less paidTotal, so 100 - 40 leaves 60. Amounts may arrive as text
    // ("250") or null, and null counts as 0. The last row may not be paid because its null total
    // leaves nothing owing, while the row without a paymentMethod may still be paid. The canceled
    // row keeps its 100 remaining yet allows no action.
    const struct {
        const char *order;
        bool cancel, pay, receipt;
        double remaining;
    } cases[] = {
        { R"({"status":"confirmed","paymentMethod":"cash_on_delivery","grandTotal":100,"paidTotal":0})", true, false,
            false, 100 },
        { R"({"status":"confirmed","paymentMethod":"gateway","grandTotal":100,"paidTotal":0})", true, true, false,
            100 },
        { R"({"status":"delivered","paymentMethod":"on_account","grandTotal":100,"paidTotal":100})", false, false, true,
            0 },
        { R"({"status":"received","paymentMethod":"gateway","grandTotal":100,"paidTotal":40})", false, true, false,
            60 },
        { R"({"status":"canceled","paymentMethod":"gateway","grandTotal":100,"paidTotal":0})", false, false, false,
            100 },
        { R"({"status":"preparing","grandTotal":"250","paidTotal":null})", false, true, false, 250 },
        { R"({"status":"preparing","paymentMethod":"gateway","grandTotal":null})", false, false, false, 0 },
    };
    for (const auto &c : cases) {
        const OrderActions actions = orderActions(json(c.order));
        // The JSON is streamed into each failure because the rows carry no names of their own.
        EXPECT_EQ(actions.mayCancel, c.cancel) << c.order;
        EXPECT_EQ(actions.mayPay, c.pay) << c.order;
        EXPECT_EQ(actions.mayConfirmReceipt, c.receipt) << c.order;
        EXPECT_EQ(actions.remaining, c.remaining) << c.order;
    }
    // Positions count from 0, and a status outside the steps gives -1, which a caller has to check
    // before using it as an index.
    EXPECT_EQ(stepPosition(u"preparing"_s), 1);
    EXPECT_EQ(stepPosition(u"on_hold"_s), -1);
}

TEST(PlatformStoreRules, OnlyABooleanTrueAccountWithEnoughCreditAffordsTheSubtotal)
{
    // A missing, null or textual isActive leaves the account inactive, and then 500 available does
    // not cover even 100. For an active account the comparison includes equality: 500 covers 500
    // but 499.5 does not. A missing "available" acts as 0, so it fails for 1 and passes for 0.
    const struct {
        const char *reply;
        double subtotal;
        bool active, affordable;
    } cases[] = {
        { R"({"available":500})", 100, false, false },
        { R"({"account":{"isActive":false},"available":500})", 100, false, false },
        { R"({"account":{"isActive":null},"available":500})", 100, false, false },
        { R"({"account":{"isActive":"true"},"available":500})", 100, false, false },
        { R"({"account":{"isActive":true},"available":500})", 500, true, true },
        { R"({"account":{"isActive":true},"available":499.5})", 500, true, false },
        { R"({"account":{"isActive":true}})", 1, true, false },
        { R"({"account":{"isActive":true}})", 0, true, true },
    };
    for (const auto &c : cases) {
        const Credit credit = readCredit(json(c.reply));
        EXPECT_EQ(credit.accountActive, c.active) << c.reply;
        EXPECT_EQ(onAccountAffordable(credit, c.subtotal), c.affordable) << c.reply;
    }
}

TEST(PlatformStoreRules, CheckoutBodyLeavesBlankFieldsOut)
{
    // Values are trimmed before the blank test, so the contact name of three spaces is dropped,
    // not sent as an empty string.
    CheckoutFields fields;
    fields.paymentMethod = u"gateway"_s;
    fields.deliveryAddress = u"  دمشق — المزة  "_s;
    fields.contactName = u"   "_s;
    fields.contactPhone = u" 0944 "_s;
    const QJsonObject body = checkoutBody(fields);
    // QJsonObject returns its keys sorted, which is why the expected list is alphabetical and not
    // in the order the fields were set.
    EXPECT_EQ(body.keys(), (QStringList { u"contactPhone"_s, u"deliveryAddress"_s, u"paymentMethod"_s }));
    EXPECT_EQ(body[u"deliveryAddress"_s].toString(), u"دمشق — المزة"_s);
    EXPECT_EQ(body[u"contactPhone"_s].toString(), u"0944"_s);
}

TEST(PlatformStoreRules, PaymentPagesOpenOnlyFromHttpsOrLoopbackHttp)
{
    const struct {
        const char *address;
        bool allowed;
    } cases[] = {
        { "https://pay.shamcash.sy/session/1", true },
        { "http://127.0.0.1:8787/store-pay/abc", true },
        { "http://localhost/store-pay/abc", true },
        { "http://pay.example.com/x", false },
        { "/store-pay/abc", false },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPaymentPageAddress(QString::fromUtf8(c.address)), c.allowed) << c.address;
}

TEST(PlatformStoreRules, CartAndWarehouseReadings)
{
    // Colour and size are joined with " / ". An empty or missing name adds nothing, so no lone
    // separator is left behind.
    EXPECT_EQ(cartVariantText(json(R"({"color":{"name":"أحمر"},"size":{"name":"L"}})")), u"أحمر / L"_s);
    EXPECT_EQ(cartVariantText(json(R"({"color":{"name":""},"size":{}})")), QString());
    EXPECT_EQ(cartVariantText(QJsonValue()), QString());
    // The plain string "x" is passed over and the first element with a url wins. An empty array
    // gives no value at all.
    EXPECT_EQ(firstImageUrl(json(R"({"i":["x",{"url":"/media/a.png"}]})")[u"i"_s]), u"/media/a.png"_s);
    EXPECT_FALSE(firstImageUrl(json(R"({"i":[]})")[u"i"_s]));

    // The flagged warehouse wins although it stands second. A single warehouse is taken even when
    // its flag is false, and an empty list selects nothing.
    const QList<QJsonObject> warehouses { json(R"({"id":"a"})"), json(R"({"id":"b","isDefault":true})") };
    EXPECT_EQ(preselectedWarehouse(warehouses), u"b"_s);
    EXPECT_EQ(preselectedWarehouse({ json(R"({"id":"only","isDefault":false})") }), u"only"_s);
    EXPECT_FALSE(preselectedWarehouse({}));
}
