// The sale form's order and lines: totals and the stored order for discounts, tax, each way of
// paying, dollar and weighed items and a deferred walk-in sale; the lines from the cart, the scanner,
// the card, the price field, serial numbers and weighing; no usable dollar rate; the scanner's quick
// sale; and pictures of the form.
#include "new_order_support.h"

#include "format.h"
#include "screens/pos/pos_home_screen.h"
#include "screens/pos/scan_banner.h"
#include "services/code128.h"
#include "services/pos_cart.h"
#include "services/pos_catalog.h"
#include "services/sale_writer.h"
#include "support/fake_camera.h"
#include "support/focus_support.h"
#include "support/snack_bar_support.h"
#include "widgets/scanner/barcode_detector.h"
#include "widgets/scanner/barcode_scanner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_focus.h"

#include <QCheckBox>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace kit;

using namespace neworder;

namespace {

QJsonObject item(const char *variant, double quantity, double unitPrice)
{
    return QJsonObject { { QStringLiteral("variantId"), s(variant) }, { QStringLiteral("quantity"), quantity },
        { QStringLiteral("unitPrice"), unitPrice } };
}

QJsonArray pay(const char *method, double amount)
{
    return QJsonArray { QJsonObject { { QStringLiteral("method"), s(method) }, { QStringLiteral("amount"), amount } } };
}

// A Tab stop as a reader names it: a line's controls by their line's variant.
QString stopName(const QWidget *stop)
{
    for (const QWidget *w = stop; w; w = w->parentWidget()) {
        if (auto *card = qobject_cast<const NewOrderLineCard *>(w))
            return card->variantId() + QStringLiteral("/") + stop->objectName();
    }
    return stop->objectName();
}

class NewOrderScreenTest : public NewOrderFixture
{
protected:
    // The form's window takes keys (the focus is given to an active window only).
    void activate()
    {
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }
    // The product picker of the form, once it lists products; none when it does not.
    QWidget *openProductPicker(NewOrderScreen *screen)
    {
        click(screen, "addBySearch");
        QWidget *sheet = nullptr;
        const bool listed = waitFor([&] {
            sheet = topNamed("productPicker");
            auto *list = find<QListView>(sheet, "products");
            return list && list->model()->rowCount() > 0;
        });
        return listed ? sheet : nullptr;
    }
    // Searches `name` in the product picker, which lists one product then, and chooses it.
    void chooseInPicker(QWidget *sheet, const QString &name)
    {
        type(sheet, "search", name);
        auto *list = find<QListView>(sheet, "products");
        ASSERT_TRUE(waitFor([&] { return list->isVisible() && list->model()->rowCount() == 1; }));
        testing_support::clickItem(list, list->model()->index(0, 0));
        ASSERT_TRUE(waitFor([&] { return !topNamed("productPicker"); }));
    }
    QList<std::pair<QString, double>> quantities(const NewOrderScreen *screen) const
    {
        QList<std::pair<QString, double>> list;
        for (const NewOrderScreen::Line &line : screen->lines())
            list.append({ line.variantId, line.quantity });
        return list;
    }

    double coffeePrice()
    {
        for (const CachedProduct &product : await(harness->db.activeProducts())) {
            if (product.id == QLatin1String("prd-coffee"))
                return posSellPriceSyp(product, await(loadStoredRate(harness->db))).value();
        }
        ADD_FAILURE() << "no coffee";
        return 0;
    }
};

TEST_F(NewOrderScreenTest, StoredOrderFollowsTotalsPaymentAndCustomer)
{
    harness->connectivity.goOffline();
    const double coffee = coffeePrice();
    struct Case {
        const char *name;
        PosCart cart;
        QString discount;
        QString tax;
        QString payment;
        QString partial;
        bool quickCustomer;
        bool openShift;
        QString totalShown;
        std::optional<QString> debtShown;
        QJsonObject expected; // without clientRef, warehouseId and workShiftId
    };
    const QList<Case> cases {
        // Nothing is left to pay: no payment line (the server refuses a payment of 0).
        { "discount above the subtotal", cartOf({ { "var-rice", 1 } }), QStringLiteral("20000"), QStringLiteral("0"),
            QStringLiteral("cash"), {}, false, false, QStringLiteral("0 ل.س"), std::nullopt,
            QJsonObject { { QStringLiteral("items"), QJsonArray { item("var-rice", 1, 18000) } },
                { QStringLiteral("discountTotal"), 20000 } } },
        { "tax, empty discount", cartOf({ { "var-rice", 2 } }), QString(), QStringLiteral("1500"),
            QStringLiteral("wallet"), {}, false, false, QStringLiteral("37,500 ل.س"), std::nullopt,
            QJsonObject { { QStringLiteral("items"), QJsonArray { item("var-rice", 2, 18000) } },
                { QStringLiteral("taxTotal"), 1500 }, { QStringLiteral("payments"), pay("wallet", 37500) } } },
        { "partial payment, quick customer", cartOf({ { "var-rice", 2 } }), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("partial"), QStringLiteral("10000"), true, false, QStringLiteral("36,000 ل.س"),
            QStringLiteral("26,000"),
            QJsonObject { { QStringLiteral("customerName"), QStringLiteral("سامر الحلبي") },
                { QStringLiteral("customerPhone"), QStringLiteral("+963911222333") },
                { QStringLiteral("items"), QJsonArray { item("var-rice", 2, 18000) } },
                { QStringLiteral("payments"), pay("cash", 10000) } } },
        { "dollar item at the stored rate", cartOf({ { "var-coffee", 2 } }), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("bank_transfer"), {}, false, false, formatMoney(2 * coffee) + QStringLiteral(" ل.س"),
            formatMoney(2 * coffee),
            QJsonObject { { QStringLiteral("items"), QJsonArray { item("var-coffee", 2, coffee) } },
                { QStringLiteral("payments"), pay("bank_transfer", 2 * coffee) } } },
        { "grams and kilograms", cartOf({ { "var-cheese", 250 }, { "var-sugar", 1.5 } }), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("cash_on_delivery"), {}, false, false, QStringLiteral("41,250 ل.س"),
            QStringLiteral("41,250"),
            QJsonObject {
                { QStringLiteral("items"), QJsonArray { item("var-cheese", 250, 90), item("var-sugar", 1.5, 12500) } },
                { QStringLiteral("payments"), pay("cash_on_delivery", 41250) } } },
        { "deferred walk-in", cartOf({ { "var-rice", 1 } }), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("deferred"), {}, false, false, QStringLiteral("18,000 ل.س"), QStringLiteral("18,000"),
            QJsonObject { { QStringLiteral("items"), QJsonArray { item("var-rice", 1, 18000) } } } },
        { "deferred walk-in with an open shift", cartOf({ { "var-rice", 1 } }), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("deferred"), {}, false, true, QStringLiteral("18,000 ل.س"),
            QStringLiteral("18,000"),
            QJsonObject { { QStringLiteral("items"), QJsonArray { item("var-rice", 1, 18000) } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.openShift) {
            harness->connectivity.goOnline();
            await(harness->state.startWorkShift());
            ASSERT_TRUE(harness->state.workShiftId());
            ASSERT_TRUE(waitFor([&] { return !harness->state.syncing(); }));
            harness->connectivity.goOffline();
        }
        const QList<OutboxOrder> before = outbox();
        QPointer<NewOrderScreen> screen = open(c.cart);
        if (c.quickCustomer) {
            click(screen, "mode-quickNew");
            type(screen, "quickName", QStringLiteral("  سامر الحلبي "));
            type(screen, "quickPhone", QStringLiteral("+963911222333"));
        }
        type(screen, "discount", c.discount);
        type(screen, "tax", c.tax);
        click(screen, ("payment-" + c.payment.toStdString()).c_str());
        if (!c.partial.isEmpty())
            type(screen, "partial", c.partial);
        const QStringList bar = screen->bottomBarTexts();
        EXPECT_TRUE(bar.contains(QStringLiteral("الإجمالي: ") + c.totalShown))
            << bar.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(
            bar.contains(QStringLiteral("سيُصبح ديناً: ") + c.debtShown.value_or(QString())), c.debtShown.has_value());
        // The warning of a debt nobody owes shows for a walk-in's deferred or partial sale only.
        const bool warned = bar.contains(QStringLiteral("بيع بالدين بدون عميل مرتبط — لن تتمكن من تتبّع المستحقّ"));
        EXPECT_EQ(warned, c.payment == QLatin1String("deferred"));

        pressSave(screen);
        EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::offlineMessage()));
        EXPECT_FALSE(pageOpen(screen));
        const QList<OutboxOrder> rows = newRows(before);
        ASSERT_EQ(rows.size(), 1);
        const OutboxOrder row = rows.first();
        EXPECT_EQ(row.status, QStringLiteral("pending"));
        QJsonObject expected = c.expected;
        expected.insert(QStringLiteral("clientRef"), row.clientRef);
        expected.insert(QStringLiteral("warehouseId"), QStringLiteral("wh-grocery-main"));
        if (c.openShift)
            expected.insert(QStringLiteral("workShiftId"), *harness->state.workShiftId());
        EXPECT_EQ(sentOrder(row), expected) << QJsonDocument(sentOrder(row)).toJson().toStdString();
        EXPECT_EQ(row.customerName,
            expected.value(QStringLiteral("customerName")).isString()
                ? std::optional<QString>(expected.value(QStringLiteral("customerName")).toString())
                : std::nullopt);
    }
}

TEST_F(NewOrderScreenTest, CartEntriesBecomeLinesAndUnknownVariantsAreLeftOut)
{
    QPointer<NewOrderScreen> screen
        = open(cartOf({ { "var-rice", 2 }, { "no-such-variant", 1 }, { "var-cheese", 250 } }));
    ASSERT_EQ(screen->lines().size(), 2);
    EXPECT_EQ(screen->lines()[0].variantId, QStringLiteral("var-rice"));
    const NewOrderScreen::Line cheese = screen->lines()[1];
    EXPECT_EQ(cheese.variantId, QStringLiteral("var-cheese"));
    EXPECT_EQ(cheese.unit, QStringLiteral("g"));
    EXPECT_DOUBLE_EQ(cheese.quantity, 250);
    EXPECT_DOUBLE_EQ(cheese.unitPrice, 90);
    NewOrderLineCard *card = screen->cardOf(QStringLiteral("var-cheese"));
    EXPECT_EQ(card->quantityText(), QStringLiteral("250 غ"));
    const QList<QLabel *> labels = card->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(
        labels.cbegin(), labels.cend(), [](QLabel *label) { return label->text() == QStringLiteral("سعر / غ"); }));
    EXPECT_EQ(card->priceField()->text(), QStringLiteral("90.00"));
    EXPECT_EQ(card->totalText(), QStringLiteral("22,500 ل.س"));
    EXPECT_EQ(screen->bottomBarTexts().first(), QStringLiteral("الإجمالي: 58,500 ل.س"));
}

// Products enough that one whole read of the catalog stands out from the rows a form shows: "صنف إضافي
// <i>" priced 1000 + i lira, each with one variant "xv-<i>" whose SKU is "XSKU-<i>".
constexpr int kExtraProducts = 1500;

void addExtraProducts(AppDatabase &db)
{
    await(db.write(
        [](SQLite::Database &raw) {
            CatalogWriter writer(raw);
            for (int i = 0; i < kExtraProducts; ++i) {
                CachedProduct product;
                product.id = QStringLiteral("xp-%1").arg(i);
                product.name = QStringLiteral("صنف إضافي %1").arg(i);
                product.basePrice = 1000 + i;
                writer.upsert(product);
                writer.upsert(CachedVariant {
                    QStringLiteral("xv-%1").arg(i), product.id, std::nullopt, QStringLiteral("XSKU-%1").arg(i) });
            }
        },
        { DbTable::CachedProducts, DbTable::CachedVariants }));
}

// From the till's cart, the form takes the till's catalog: the cart's lines, the product picker (its
// list, its search, the product chosen) and a scanned code read none of it again.
TEST_F(NewOrderScreenTest, FromTheTillTheFormReadsNoneOfTheCatalogAgain)
{
    addExtraProducts(harness->db);
    navigator = std::make_unique<RootNavigator>([this] { return new PosHomeScreen(harness->state, {}); });
    navigator->setAppState(&harness->state);
    testing_support::holdSnackBars(*navigator);
    navigator->resize(420, 900);
    navigator->show();
    auto *till = qobject_cast<PosHomeScreen *>(navigator->topPage());
    ASSERT_TRUE(till);
    const PosCatalogStore &store = harness->state.posCatalog();
    ASSERT_TRUE(waitFor([&] { return till->catalogComplete() && store.hasCatalog() && !store.settling(); }));
    const qsizetype active = store.catalog().size();
    ASSERT_GT(active, kExtraProducts);
    till->addVariantQuantity(QStringLiteral("var-rice"), 1);
    till->addVariantQuantity(QStringLiteral("xv-1200"), 2);
    till->addVariantQuantity(QStringLiteral("var-cheese"), 250);

    const CatalogRowCount count(harness->db);
    testing_support::click(till->findChild<QAbstractButton *>(QStringLiteral("showOrder")));
    NewOrderScreen *form = nullptr;
    ASSERT_TRUE(waitFor([&] {
        form = qobject_cast<NewOrderScreen *>(navigator->topPage());
        return form && !form->loading();
    }));
    EXPECT_EQ(quantities(form),
        (QList<std::pair<QString, double>> { { QStringLiteral("var-rice"), 1 }, { QStringLiteral("xv-1200"), 2 },
            { QStringLiteral("var-cheese"), 250 } }));
    EXPECT_EQ(form->lines()[1].productName, QStringLiteral("صنف إضافي 1200"));
    EXPECT_DOUBLE_EQ(form->lines()[1].unitPrice, 2200);
    EXPECT_TRUE(find<UxButton>(form, "save")->isEnabled());

    QWidget *sheet = openProductPicker(form);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(find<QListView>(sheet, "products")->model()->rowCount(), active);
    chooseInPicker(sheet, QStringLiteral("صنف إضافي 1499"));
    ASSERT_TRUE(waitFor([&] { return form->lines().size() == 4; }));
    EXPECT_EQ(form->lines().last().variantId, QStringLiteral("xv-1499"));
    EXPECT_DOUBLE_EQ(form->lines().last().unitPrice, 2499);

    const ScanFeedback scanned = awaitValue(form->applyBarcodeDelta(QStringLiteral("XSKU-7"), 1));
    EXPECT_EQ(scanned.message, QStringLiteral("أُضيف: صنف إضافي 7"));
    // The scanned code's own rows alone.
    EXPECT_LE(count.rows(), 5) << count.reads();
}

// While the store holds no catalog (the till opened moments ago), the form reads only the rows it
// shows: the cart's products, the picker's page of matches, the product chosen, the code scanned; it
// works all the same, and the store is not made to read. Once the store holds the catalog, the open
// picker lists all of it.
TEST_F(NewOrderScreenTest, WithoutTheTillsCatalogTheFormReadsOnlyTheRowsItShows)
{
    addExtraProducts(harness->db);
    const qsizetype active = await(harness->db.activeProducts()).size();
    PosCatalogStore &store = harness->state.posCatalog();
    ASSERT_FALSE(store.hasCatalog());

    std::optional<CatalogRowCount> count;
    count.emplace(harness->db);
    QPointer<NewOrderScreen> form
        = open(cartOf({ { "var-rice", 1 }, { "xv-1200", 2 }, { "no-such-variant", 1 }, { "var-cheese", 250 } }));
    EXPECT_EQ(quantities(form),
        (QList<std::pair<QString, double>> { { QStringLiteral("var-rice"), 1 }, { QStringLiteral("xv-1200"), 2 },
            { QStringLiteral("var-cheese"), 250 } }));
    EXPECT_EQ(form->lines()[1].productName, QStringLiteral("صنف إضافي 1200"));
    EXPECT_DOUBLE_EQ(form->lines()[1].unitPrice, 2200);
    EXPECT_DOUBLE_EQ(form->lines()[2].unitPrice, 90);
    EXPECT_TRUE(find<UxButton>(form, "save")->isEnabled());

    const ScanFeedback scanned = awaitValue(form->applyBarcodeDelta(QStringLiteral("XSKU-7"), 1));
    EXPECT_TRUE(scanned.ok);
    EXPECT_EQ(scanned.message, QStringLiteral("أُضيف: صنف إضافي 7"));
    EXPECT_DOUBLE_EQ(form->lines().last().unitPrice, 1007);

    QWidget *sheet = openProductPicker(form);
    ASSERT_TRUE(sheet);
    const int firstPage = find<QListView>(sheet, "products")->model()->rowCount();
    EXPECT_GT(firstPage, 0);
    EXPECT_LT(firstPage, active);
    chooseInPicker(sheet, QStringLiteral("صنف إضافي 1499"));
    ASSERT_TRUE(waitFor([&] { return form->lines().size() == 5; }));
    EXPECT_EQ(form->lines().last().variantId, QStringLiteral("xv-1499"));
    EXPECT_EQ(form->lines().last().productName, QStringLiteral("صنف إضافي 1499"));
    EXPECT_DOUBLE_EQ(form->lines().last().unitPrice, 2499);
    EXPECT_LT(count->rows(), active) << "as many rows as a whole read of the products:\n" << count->reads();
    count.reset();
    EXPECT_FALSE(store.hasCatalog());
    EXPECT_FALSE(store.settling());

    // The till takes the store's catalog: the open picker lists the whole of it, and searches it.
    sheet = openProductPicker(form);
    ASSERT_TRUE(sheet);
    auto *list = find<QListView>(sheet, "products");
    const PosCatalogStore::Use till = store.use();
    ASSERT_TRUE(waitFor([&] { return store.hasCatalog() && list->model()->rowCount() == active; }));
    type(sheet, "search", QStringLiteral("صنف إضافي 149"));
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 11; }));
}

TEST_F(NewOrderScreenTest, CardStepsPriceFieldAndDelete)
{
    QPointer<NewOrderScreen> screen = open(cartOf({ { "var-rice", 1 }, { "loc-nuts-v", 500 }, { "var-cheese", 250 } }));
    // Grams without a default step by a quarter kilogram; with one, by the default; pieces by 1.
    testing_support::click(screen->cardOf(QStringLiteral("loc-nuts-v"))->plusButton());
    testing_support::click(screen->cardOf(QStringLiteral("var-cheese"))->minusButton());
    testing_support::click(screen->cardOf(QStringLiteral("var-rice"))->plusButton());
    ASSERT_EQ(screen->lines().size(), 2);
    EXPECT_DOUBLE_EQ(screen->lines()[0].quantity, 2);
    EXPECT_DOUBLE_EQ(screen->lines()[1].quantity, 750);
    EXPECT_EQ(screen->cardOf(QStringLiteral("loc-nuts-v"))->quantityText(), QStringLiteral("750 غ"));

    // A typed price replaces the unit price; text that is not a price keeps the last valid one and
    // marks the field, which keeps the text.
    NewOrderLineCard *rice = screen->cardOf(QStringLiteral("var-rice"));
    type(rice->priceField(), QStringLiteral("15000"));
    EXPECT_DOUBLE_EQ(screen->lines()[0].unitPrice, 15000);
    EXPECT_EQ(rice->totalText(), QStringLiteral("30,000 ل.س"));
    type(rice->priceField(), QStringLiteral("15x"));
    EXPECT_DOUBLE_EQ(screen->lines()[0].unitPrice, 15000);
    EXPECT_EQ(rice->priceField()->text(), QStringLiteral("15x"));
    EXPECT_TRUE(rice->priceError());
    EXPECT_DOUBLE_EQ(screen->totals().subtotal, 30000 + 750 * 60);
    type(rice->priceField(), QStringLiteral("nan"));
    EXPECT_DOUBLE_EQ(screen->lines()[0].unitPrice, 15000);

    testing_support::click(screen->cardOf(QStringLiteral("loc-nuts-v"))->deleteButton());
    testing_support::click(screen->cardOf(QStringLiteral("var-rice"))->minusButton());
    testing_support::click(screen->cardOf(QStringLiteral("var-rice"))->minusButton());
    EXPECT_TRUE(screen->lines().isEmpty());
    EXPECT_TRUE(find<QLabel>(screen, "noLines")->isVisible());
}

TEST_F(NewOrderScreenTest, ScannedCodesFollowTheFormRules)
{
    QPointer<NewOrderScreen> screen = open();
    struct Case {
        QString code;
        int delta;
        bool ok;
        QString message;
    };
    const QList<Case> cases {
        { QStringLiteral("2000000000015"), 1, true, QStringLiteral("أُضيف: سكر فرط") },
        { QStringLiteral("2000000000015"), 1, true, QStringLiteral("أُضيف: سكر فرط") },
        { QStringLiteral("LOC-NUTS"), 1, true, QStringLiteral("أُضيف: مكسرات مشكلة") },
        { QStringLiteral("GR-JUICE"), 1, false, QStringLiteral("اختر المتغيّر يدوياً لهذا المنتج") },
        { QStringLiteral("6291000000011"), -1, false, QStringLiteral("العنصر غير موجود في السلة") },
        { QStringLiteral("nothing-here"), 1, false, QStringLiteral("غير موجود: nothing-here") },
        { QStringLiteral("LOC-PHONE"), 1, true, QStringLiteral("أُضيف: هاتف تجريبي") },
        { QStringLiteral("6291000000042"), 1, true, QStringLiteral("أُضيف: عصير برتقال طبيعي") },
        { QStringLiteral("6291000000042"), -1, true, QStringLiteral("نُقص: عصير برتقال طبيعي") },
    };
    for (const Case &c : cases) {
        const ScanFeedback feedback = awaitValue(screen->applyBarcodeDelta(c.code, c.delta));
        EXPECT_EQ(feedback.ok, c.ok) << c.code.toStdString();
        EXPECT_EQ(feedback.message, c.message);
    }
    // Sugar by its default kilogram each time; the nuts (no default) by one gram; the phone without
    // serial numbers, so the save asks for them.
    ASSERT_EQ(screen->lines().size(), 3);
    EXPECT_DOUBLE_EQ(screen->lines()[0].quantity, 2);
    EXPECT_DOUBLE_EQ(screen->lines()[1].quantity, 1);
    EXPECT_EQ(screen->lines()[2].trackingMode, QStringLiteral("serial"));
    EXPECT_TRUE(screen->lines()[2].serialNumbers.isEmpty());
}

TEST_F(NewOrderScreenTest, SerialNumbersComeFromTheSheetAndReplaceTheLine)
{
    harness->connectivity.goOffline();
    QPointer<NewOrderScreen> screen = open(cartOf({ { "loc-phone-v", 1 }, { "var-rice", 1 } }));
    ASSERT_EQ(screen->lines().first().variantId, QStringLiteral("loc-phone-v"));
    EXPECT_TRUE(screen->lines().first().serialNumbers.isEmpty());

    click(screen, "addBySearch");
    ASSERT_TRUE(waitFor([&] {
        auto *list = find<QListView>(topNamed("productPicker"), "products");
        return list && list->model()->rowCount() > 0;
    }));
    type(topNamed("productPicker"), "search", QStringLiteral("هاتف"));
    auto *list = find<QListView>(topNamed("productPicker"), "products");
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 1; }));
    testing_support::clickItem(list, list->model()->index(0, 0));
    ASSERT_TRUE(waitFor([&] { return topNamed("serialPicker"); }));
    QWidget *sheet = topNamed("serialPicker");
    auto *add = find<UxButton>(sheet, "addSerials");
    EXPECT_EQ(add->label(), QStringLiteral("إضافة (0)"));
    EXPECT_FALSE(add->isEnabled());
    find<QCheckBox>(sheet, "serial-356938035643803")->click();
    find<QCheckBox>(sheet, "serial-356938035643801")->click();
    EXPECT_EQ(add->label(), QStringLiteral("إضافة (2)"));
    testing_support::click(add);
    ASSERT_TRUE(waitFor([&] { return screen->lines().last().variantId == QLatin1String("loc-phone-v"); }));
    const NewOrderScreen::Line phone = screen->lines().last();
    EXPECT_DOUBLE_EQ(phone.quantity, 2);
    EXPECT_EQ(
        phone.serialNumbers, (QStringList { QStringLiteral("356938035643803"), QStringLiteral("356938035643801") }));
    EXPECT_EQ(screen->lines().size(), 2);

    pressSave(screen);
    ASSERT_EQ(outbox().size(), 1);
    const QJsonArray items = sentOrder(outbox().first()).value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_FALSE(items[0].toObject().contains(QStringLiteral("serialNumbers")));
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("serialNumbers")).toArray(),
        (QJsonArray { QStringLiteral("356938035643803"), QStringLiteral("356938035643801") }));
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("quantity")).toDouble(), 2);
}

// True when the banner is drawn on top of what lies under it: a spot of its fill beside its icon shows
// in the window's picture.
bool bannerOnTop(QWidget *window, ScanBanner *banner)
{
    const QPoint spot = banner->mapTo(window, QPoint(banner->width() - 6, banner->height() / 2));
    return window->grab().toImage().pixelColor(spot) == banner->colour();
}

// A keyboard scanner typing into the product picker's search adds each code to the form as the camera
// scanner does (a weighed product by its default quantity, a serial item without its numbers, a
// product of several variants refused); the sheet stays open for the next code, with the answer shown
// and the field emptied. A text that is no code is searched by name.
TEST_F(NewOrderScreenTest, AKeyboardScannerAddsCodesThroughTheProductPicker)
{
    QPointer<NewOrderScreen> screen = open();
    QWidget *sheet = openProductPicker(screen);
    ASSERT_NE(sheet, nullptr);
    auto *field = find<QLineEdit>(sheet, "search");
    auto *banner = find<ScanBanner>(sheet, "scanBanner");
    EXPECT_FALSE(banner) << "no answer before a code";
    struct Case {
        QString code;
        bool ok;
        QString answer;
        QList<std::pair<QString, double>> lines;
    };
    const std::pair<QString, double> phone { QStringLiteral("loc-phone-v"), 1 };
    const std::pair<QString, double> cheese { QStringLiteral("var-cheese"), 250 };
    const QList<Case> cases {
        { QStringLiteral("LOC-PHONE"), true, QStringLiteral("أُضيف: هاتف تجريبي"), { phone } },
        { QStringLiteral("2000000000022"), true, QStringLiteral("أُضيف: جبنة بلدية"), { phone, cheese } },
        { QStringLiteral("GR-JUICE"), false, QStringLiteral("اختر المتغيّر يدوياً لهذا المنتج"), { phone, cheese } },
        { QStringLiteral("6291000000011"), true, QStringLiteral("أُضيف: أرز مصري 1 كغ"),
            { phone, cheese, { QStringLiteral("var-rice"), 1 } } },
        { QStringLiteral("GR-CHEESE-G"), true, QStringLiteral("أُضيف: جبنة بلدية"),
            { phone, { QStringLiteral("var-cheese"), 500 }, { QStringLiteral("var-rice"), 1 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        field->setFocus();
        QTest::keyClicks(field, c.code);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] {
            banner = find<ScanBanner>(sheet, "scanBanner");
            return field->text().isEmpty() && banner && banner->isVisible() && banner->text() == c.answer
                && quantities(screen) == c.lines && find<QListView>(sheet, "products")->isVisible();
        }));
        EXPECT_EQ(banner->ok(), c.ok);
        EXPECT_TRUE(bannerOnTop(navigator.get(), banner));
        EXPECT_EQ(topNamed("productPicker"), sheet);
        if (c.code == QLatin1String("GR-JUICE"))
            testing_support::savePng(navigator.get(), QStringLiteral("product-picker-keyboard-scan-refused"));
    }
    // The phone came without its serial numbers: the save asks for them through "إضافة بحث".
    EXPECT_EQ(screen->lines().first().trackingMode, QStringLiteral("serial"));
    EXPECT_TRUE(screen->lines().first().serialNumbers.isEmpty());
    testing_support::savePng(navigator.get(), QStringLiteral("product-picker-keyboard-scan-added"));

    // Part of a code is no code: the names are searched, nothing is added and the sheet stays.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("6291000"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !find<QListView>(sheet, "products")->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("6291000"));
    EXPECT_EQ(screen->lines().size(), 3);
    EXPECT_EQ(topNamed("productPicker"), sheet);
}

// In the product picker too, a text that matches nothing is said and stays selected, so the scanner's
// next code replaces it and is added.
TEST_F(NewOrderScreenTest, AnEnteredTextThatMatchesNothingInThePickerIsSaidAndTheNextScanReplacesIt)
{
    QPointer<NewOrderScreen> screen = open();
    QWidget *sheet = openProductPicker(screen);
    ASSERT_NE(sheet, nullptr);
    auto *field = find<QLineEdit>(sheet, "search");
    const QStringList entered { QStringLiteral("6291000000999"), QStringLiteral("جبنة قمر الدين") };
    double yogurts = 0;
    for (const QString &text : entered) {
        SCOPED_TRACE(text.toStdString());
        testing_support::typeInto(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        ScanBanner *banner = nullptr;
        ASSERT_TRUE(waitFor([&] {
            banner = find<ScanBanner>(sheet, "scanBanner");
            return banner && banner->isVisible() && banner->text() == QStringLiteral("غير موجود: ") + text;
        }));
        EXPECT_FALSE(banner->ok());
        EXPECT_EQ(field->text(), text);
        EXPECT_EQ(field->selectedText(), text);
        EXPECT_EQ(topNamed("productPicker"), sheet);
        if (text == entered.first())
            testing_support::savePng(navigator.get(), QStringLiteral("product-picker-keyboard-scan-unknown"));

        QTest::keyClicks(field, QStringLiteral("6291000000035"));
        QTest::keyClick(field, Qt::Key_Return);
        ++yogurts;
        ASSERT_TRUE(waitFor([&] {
            return field->text().isEmpty() && banner->text() == QStringLiteral("أُضيف: لبن رائب 1 كغ")
                && quantities(screen)
                == QList<std::pair<QString, double>> { { QStringLiteral("var-yogurt"), yogurts } };
        }));
        EXPECT_EQ(topNamed("productPicker"), sheet);
    }
}

TEST_F(NewOrderScreenTest, WeighedLinesKeepTheProductsOwnUnit)
{
    QPointer<NewOrderScreen> screen = open();
    // Nuts in grams without a default: the picker's 0.75 kg is stored as 750 g.
    CachedVariant nuts { QStringLiteral("loc-nuts-v"), QStringLiteral("loc-nuts") };
    spawn(screen->addVariant(nuts), QStringLiteral("add"));
    ASSERT_TRUE(waitFor([&] { return topNamed("weightPicker"); }));
    type(topNamed("weightPicker"), "amount", QStringLiteral("0.75"));
    click(topNamed("weightPicker"), "confirm");
    ASSERT_TRUE(waitFor([&] { return screen->lines().size() == 1; }));
    EXPECT_DOUBLE_EQ(screen->lines()[0].quantity, 750);
    EXPECT_EQ(screen->cardOf(QStringLiteral("loc-nuts-v"))->totalText(), QStringLiteral("45,000 ل.س"));
    // Cheese in grams with its default: in at once, again by the default.
    CachedVariant cheese { QStringLiteral("var-cheese"), QStringLiteral("prd-cheese") };
    awaitValue(screen->addVariant(cheese));
    awaitValue(screen->addVariant(cheese));
    EXPECT_DOUBLE_EQ(screen->lines()[1].quantity, 500);
    // The card's weight editor opens at the line's weight in the picker's units and stores grams.
    testing_support::click(screen->cardOf(QStringLiteral("var-cheese"))->weightButton());
    ASSERT_TRUE(waitFor([&] { return topNamed("weightPicker"); }));
    EXPECT_EQ(find<QLineEdit>(topNamed("weightPicker"), "amount")->text(), QStringLiteral("500"));
    EXPECT_TRUE(find<QAbstractButton>(topNamed("weightPicker"), "unit-g")->isChecked());
    click(topNamed("weightPicker"), "preset-2");
    click(topNamed("weightPicker"), "confirm");
    ASSERT_TRUE(waitFor([&] { return screen->lines()[1].quantity == 1000; }));
    EXPECT_EQ(screen->cardOf(QStringLiteral("var-cheese"))->quantityText(), QStringLiteral("1000 غ"));
    EXPECT_DOUBLE_EQ(screen->totals().subtotal, 750 * 60 + 1000 * 90);
}

TEST_F(NewOrderScreenTest, DollarItemsAreRefusedWithoutAUsableRate)
{
    await(harness->db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("0")));
    QPointer<NewOrderScreen> screen = open(cartOf({ { "var-coffee", 1 }, { "var-rice", 1 } }));
    ASSERT_EQ(screen->lines().size(), 1);
    EXPECT_EQ(screen->lines()[0].variantId, QStringLiteral("var-rice"));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, noUsableRateMessage()));
    const ScanFeedback feedback = awaitValue(screen->applyBarcodeDelta(QStringLiteral("8001234567895"), 1));
    EXPECT_FALSE(feedback.ok);
    EXPECT_EQ(feedback.message, noUsableRateMessage());
    awaitValue(screen->addVariant(CachedVariant { QStringLiteral("var-coffee"), QStringLiteral("prd-coffee") }));
    EXPECT_EQ(screen->lines().size(), 1);
    // The pinned dollar product keeps its own lira price.
    awaitValue(screen->addVariant(CachedVariant { QStringLiteral("var-tea"), QStringLiteral("prd-tea") }));
    ASSERT_EQ(screen->lines().size(), 2);
    EXPECT_DOUBLE_EQ(screen->lines()[1].unitPrice, 70000);
    // Without a rate there is no dollar figure under the total.
    EXPECT_FALSE(screen->bottomBarTexts().join(QLatin1Char('|')).contains(QStringLiteral("≈")));
}

// The product picker names why an item has no price: a dollar price without a rate, or a lira price
// no one could pay (read from the server as it is).
TEST_F(NewOrderScreenTest, ThePickerNamesWhyAnItemHasNoPrice)
{
    const StandinProcess::Reply patched = standin.call("PATCH", QStringLiteral("/me/catalog/products/prd-yogurt"),
        QJsonObject { { QStringLiteral("basePrice"), 1.5e306 } }, standin.accessToken(s("+963900000001")));
    ASSERT_EQ(patched.status, 200) << patched.body.toStdString();
    await(harness->state.runSync(true));
    await(harness->db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("0")));
    for (const int width : { 420, 1366 }) {
        QPointer<NewOrderScreen> screen = open(std::nullopt, width, 860);
        click(screen, "addBySearch");
        ASSERT_TRUE(waitFor([&] {
            auto *list = find<QListView>(topNamed("productPicker"), "products");
            return list && list->model()->rowCount() > 0;
        }));
        QApplication::processEvents();
        testing_support::savePng(navigator.get(), QStringLiteral("product-picker-unpriced-%1").arg(width));
    }
}

TEST_F(NewOrderScreenTest, ScannerQuickSaleSavesThroughTheForm)
{
    harness->connectivity.goOffline();
    FakeCamera *camera = nullptr;
    FakeClock clock;
    NewOrderHooks hooks;
    hooks.scannerSetup = fakeCameraSetup(camera, clock);
    QPointer<NewOrderScreen> screen = open(std::nullopt, 420, 900, hooks);
    click(screen, "addByScan");
    ASSERT_TRUE(waitFor([&] { return qobject_cast<BarcodeScannerScreen *>(navigator->topPage()) && camera; }));
    auto *scanner = qobject_cast<BarcodeScannerScreen *>(navigator->topPage());
    for (int i = 0; i < 2; ++i) {
        QSignalSpy read(scanner->detector(), &BarcodeDetector::detected);
        camera->show(frameOf(QStringLiteral("6291000000011")));
        ASSERT_TRUE(read.wait(5000));
    }
    ASSERT_TRUE(waitFor([&] { return screen->lines().size() == 1; }));
    testing_support::awaitValue(scanner->runQuickSale());
    ASSERT_TRUE(waitFor([&] { return navigator->depth() == 1; }));
    ASSERT_EQ(outbox().size(), 1);
    EXPECT_EQ(sentOrder(outbox().first()).value(QStringLiteral("items")).toArray(),
        (QJsonArray { item("var-rice", 1, 18000) }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::offlineMessage()));
}

// From the keyboard the form reads as it looks: Tab goes from the warehouse through the customer, the
// add buttons, each line's controls, the discount and tax and the payment to "حفظ البيع", and every
// stop is brought into view and drawn focused, in both looks; nothing is pressed on the way.
TEST_F(NewOrderScreenTest, TabReadsTheFormInOrderToTheSaveAndEveryStopShowsItsFocus)
{
    const QStringList expected { "warehouse", "mode-walkIn", "addBySearch", "addByScan", "var-rice/minus",
        "var-rice/plus", "var-rice/price", "var-cheese/minus", "var-cheese/weight", "var-cheese/plus",
        "var-cheese/price", "discount", "tax", "payment-cash", "save" };
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 640 }, std::pair { 1366, 768 } }) {
            NewOrderScreen *screen = open(cartOf({ { "var-rice", 2 }, { "var-cheese", 250 } }), width, height);
            activate();
            const auto before = quantities(screen);
            find(screen, "warehouse")->setFocus(Qt::TabFocusReason);
            QStringList visited;
            for (int i = 0; i < 40 && visited.size() < expected.size(); ++i) {
                QWidget *stop = QApplication::focusWidget();
                ASSERT_TRUE(stop);
                visited << stopName(stop);
                EXPECT_TRUE(uxFocusVisible(stop)) << visited.last().toStdString();
                EXPECT_TRUE(testing_support::drawsItsFocus(stop)) << visited.last().toStdString();
                if (visited.last() == QLatin1String("var-cheese/minus"))
                    testing_support::savePng(navigator.get(),
                        QStringLiteral("new-order-focus-line-%1-%2").arg(width).arg(dark ? "dark" : "light"));
                if (visited.last() != QLatin1String("save"))
                    QTest::keyClick(stop, Qt::Key_Tab);
            }
            EXPECT_EQ(visited, expected);
            EXPECT_EQ(quantities(screen), before);
            testing_support::savePng(
                navigator.get(), QStringLiteral("new-order-focus-save-%1-%2").arg(width).arg(dark ? "dark" : "light"));
        }
    }
    AppTheme::apply(*qApp, false);
}

// Enter and Space never press a line's control scrolled out of view: they bring it back. From the
// keyboard a line goes with the Delete key on one of its controls, seen; the focus then moves to the
// line that takes its place. The line's delete button is left to the pointer.
TEST_F(NewOrderScreenTest, KeysNeverPressAnUnseenControlAndDeleteRemovesTheFocusedLine)
{
    NewOrderScreen *screen = open(cartOf({ { "var-rice", 2 }, { "var-cheese", 250 }, { "var-coffee", 1 } }), 420, 640);
    activate();
    using Quantities = QList<std::pair<QString, double>>;
    const Quantities three { { "var-rice", 2 }, { "var-cheese", 250 }, { "var-coffee", 1 } };
    auto *bar = find<QScrollArea>(screen, "form")->verticalScrollBar();
    NewOrderLineCard *rice = screen->cardOf(QStringLiteral("var-rice"));
    EXPECT_EQ(rice->deleteButton()->focusPolicy(), Qt::NoFocus);
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space }) {
        rice->minusButton()->setFocus(Qt::TabFocusReason);
        bar->setValue(bar->maximum());
        ASSERT_FALSE(uxWhollyInView(rice->minusButton()));
        QTest::keyClick(rice->minusButton(), key);
        EXPECT_EQ(quantities(screen), three) << key;
        EXPECT_TRUE(uxFocusVisible(rice->minusButton())) << key;
    }
    // Seen, the same key presses it.
    QTest::keyClick(rice->minusButton(), Qt::Key_Return);
    EXPECT_EQ(quantities(screen), (Quantities { { "var-rice", 1 }, { "var-cheese", 250 }, { "var-coffee", 1 } }));

    // Delete in the price field edits the price; on a control of the line, seen, it removes the line.
    rice->priceField()->setFocus(Qt::TabFocusReason);
    rice->priceField()->setCursorPosition(0);
    QTest::keyClick(rice->priceField(), Qt::Key_Delete);
    EXPECT_EQ(screen->lines().size(), 3);
    rice->plusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rice->plusButton(), Qt::Key_Delete);
    EXPECT_EQ(quantities(screen), (Quantities { { "var-cheese", 250 }, { "var-coffee", 1 } }));
    EXPECT_EQ(QApplication::focusWidget(), screen->cardOf(QStringLiteral("var-cheese"))->minusButton());
    EXPECT_TRUE(uxFocusVisible(QApplication::focusWidget()));

    // Scrolled out of view, Delete removes nothing.
    NewOrderLineCard *coffee = screen->cardOf(QStringLiteral("var-coffee"));
    coffee->plusButton()->setFocus(Qt::TabFocusReason);
    bar->setValue(0);
    ASSERT_FALSE(uxWhollyInView(coffee->plusButton()));
    QTest::keyClick(coffee->plusButton(), Qt::Key_Delete);
    EXPECT_EQ(screen->lines().size(), 2);

    // The last line gone from the keyboard, the focus goes back to the add button.
    screen->cardOf(QStringLiteral("var-cheese"))->minusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    coffee->plusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(coffee->plusButton(), Qt::Key_Delete);
    EXPECT_TRUE(screen->lines().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), find(screen, "addBySearch"));
}

// The form's pickers mark the row the keyboard is on, not by a tint alone: the product picker's row
// that the search's arrows move, and the customer picker's list reached by Tab and moved by its arrows.
TEST_F(NewOrderScreenTest, ThePickersMarkTheRowTheKeyboardIsOn)
{
    QPointer<NewOrderScreen> screen = open();
    click(screen, "addBySearch");
    QListView *products = nullptr;
    ASSERT_TRUE(waitFor([&] {
        products = find<QListView>(topNamed("productPicker"), "products");
        return products && products->model()->rowCount() > 1;
    }));
    auto *search = find<QLineEdit>(topNamed("productPicker"), "search");
    EXPECT_EQ(testing_support::shootKeyboardRow(
                  navigator.get(), products, QStringLiteral("product-picker-keyboard-row"), search),
        QStringList());
    navigator->pop();

    click(screen, "mode-existing");
    QListView *customers = nullptr;
    ASSERT_TRUE(waitFor([&] {
        customers = find<QListView>(topNamed("customerPicker"), "customers");
        return customers && customers->isVisible() && customers->model()->rowCount() > 2;
    }));
    activate();
    customers->setFocus(Qt::TabFocusReason);
    QTest::keyClick(customers, Qt::Key_Down);
    QTest::keyClick(customers, Qt::Key_Down);
    EXPECT_TRUE(testing_support::marksItsCurrentRow(customers));
    EXPECT_EQ(
        testing_support::shootKeyboardRow(navigator.get(), customers, QStringLiteral("customer-picker-keyboard-row")),
        QStringList());
}

TEST_F(NewOrderScreenTest, PicturesOfTheFormAtPhoneAndWideWidths)
{
    for (const auto &[width, height] : { std::pair { 420, 900 }, std::pair { 1280, 860 } }) {
        NewOrderScreen *screen
            = open(cartOf({ { "var-rice", 2 }, { "var-cheese", 250 }, { "var-coffee", 1 } }), width, height);
        // A serial line.
        spawn(screen->addVariant(CachedVariant {
                  QStringLiteral("loc-phone-v"), QStringLiteral("loc-phone"), QStringLiteral("أسود 128GB") }),
            QStringLiteral("add"));
        ASSERT_TRUE(waitFor([&] { return topNamed("serialPicker"); }));
        find<QCheckBox>(topNamed("serialPicker"), "serial-356938035643802")->click();
        testing_support::savePng(navigator.get(), QStringLiteral("new-order-serial-sheet-%1").arg(width));
        click(topNamed("serialPicker"), "addSerials");
        ASSERT_TRUE(waitFor([&] { return screen->lines().size() == 4; }));
        // A customer from the server.
        click(screen, "mode-existing");
        const QString fatima = QStringLiteral("cus-grocery-fatima");
        ASSERT_TRUE(waitFor([&] { return listRow(topNamed("customerPicker"), "customers", fatima) >= 0; }));
        testing_support::savePng(navigator.get(), QStringLiteral("new-order-customer-picker-%1").arg(width));
        clickListRow(topNamed("customerPicker"), "customers", fatima);
        ASSERT_TRUE(waitFor([&] { return screen->customer().has_value(); }));
        type(screen, "discount", QStringLiteral("1000"));
        type(screen, "tax", QStringLiteral("500"));
        click(screen, "payment-partial");
        type(screen, "partial", QStringLiteral("50000"));
        QApplication::processEvents();
        testing_support::savePng(navigator.get(), QStringLiteral("new-order-top-%1").arg(width));
        auto *scroll = find<QScrollArea>(screen, "form");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        testing_support::savePng(navigator.get(), QStringLiteral("new-order-middle-%1").arg(width));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        testing_support::savePng(navigator.get(), QStringLiteral("new-order-bottom-%1").arg(width));
        EXPECT_TRUE(
            screen->bottomBarTexts().contains(QStringLiteral("سيُصبح ديناً: ") + formatMoney(screen->debtShown())));
        testing_support::savePng(
            find<QWidget>(screen, "bottomBar"), QStringLiteral("new-order-bottom-bar-%1").arg(width));
    }
}

} // namespace
