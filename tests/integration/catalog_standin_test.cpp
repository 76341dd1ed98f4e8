// The product form against the real stand-in, end to end: a new dollar product with a fetched barcode
// and opening stock reaches the till through the sync; a create whose answer is lost or garbled makes
// one product and one opening receipt, however often it is saved; and a stored product saved unchanged
// in any time zone sends back exactly what it loaded.
#include "data/currency.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/catalog/products_list_screen.h"
#include "services/pos_cart.h"
#include "support/snack_bar_support.h"
#include "sync_device_support.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace Qt::Literals::StringLiterals;

using namespace kit;

using namespace synctest;
using testing_support::awaitValue;
namespace seed = standin::seed;

namespace {

using testing_support::bodyOf;
using testing_support::waitFor;

class CatalogStandinTest : public StandinTest
{
protected:
    void SetUp() override
    {
        StandinTest::SetUp();
        device.start(standin.baseUrl());
        device.signIn(standin, seed::kOwnerPhone);
        token = standin.accessToken(s(seed::kOwnerPhone));
    }

    void TearDown() override
    {
        navigator.reset();
        device.stop();
        StandinTest::TearDown();
    }

    ProductFormScreen *open(std::optional<QString> productId = std::nullopt)
    {
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(device.state.get());
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 900);
        navigator->show();
        auto *form = new ProductFormScreen(*device.state, std::move(productId));
        result = navigator->push(form);
        saves = std::make_shared<int>(0);
        QObject::connect(form, &ProductFormScreen::saveEnded, [count = saves] { ++*count; });
        EXPECT_TRUE(waitFor([&] { return !form->loading(); }));
        return form;
    }

    template<typename T = QWidget> T *find(QWidget *root, const char *name)
    {
        return root->findChild<T *>(QLatin1String(name));
    }

    void type(QWidget *root, const char *name, const QString &text)
    {
        auto *field = find<QLineEdit>(root, name);
        ASSERT_TRUE(field) << name;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(field, &event);
    }

    void click(QWidget *root, const char *name)
    {
        auto *button = find<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name;
        testing_support::click(button);
    }

    // Presses "حفظ المنتج" and waits for that save to end.
    void pressSave(QWidget *form)
    {
        const int before = *saves;
        click(form, "save");
        ASSERT_TRUE(waitFor([&] { return *saves > before; }));
    }

    QJsonArray products(const QString &search)
    {
        return standin
            .call("GET",
                QStringLiteral("/me/catalog/products?search=") + QString::fromLatin1(QUrl::toPercentEncoding(search)),
                std::nullopt, token)
            .array();
    }

    // The receipts recorded for a variant.
    QJsonArray receipts(const QString &variantId)
    {
        return standin
            .call("GET", QStringLiteral("/me/inventory/stock/movements?type=receipt&variantId=") + variantId,
                std::nullopt, token)
            .array();
    }

    double level(const QString &variantId, const QString &warehouseId)
    {
        const QJsonArray levels = standin
                                      .call("GET",
                                          QStringLiteral("/me/inventory/stock/levels?warehouseId=") + warehouseId
                                              + QStringLiteral("&variantId=") + variantId,
                                          std::nullopt, token)
                                      .array();
        double total = 0;
        for (const QJsonValue &entry : levels)
            total += entry[QStringLiteral("quantity")].toDouble();
        return total;
    }

    // Fills a new dollar product of its own name: 6.5 dollars, pinned, 12 pieces into the branch.
    void fillDollarProduct(ProductFormScreen *form, const QString &name)
    {
        type(form, "name", name);
        click(form, "currency-USD");
        type(form, "basePrice", QStringLiteral("6.5"));
        type(form, "costPrice", QStringLiteral("4.25"));
        click(form, "pricePinned");
        type(form, "initialQuantity", QStringLiteral("12"));
        auto *warehouse = find<QComboBox>(form, "warehouse");
        ASSERT_TRUE(warehouse);
        ASSERT_TRUE(warehouse->isVisibleTo(form));
        const int branch = warehouse->findData(s(seed::kGroceryBranchWarehouse));
        ASSERT_GT(branch, 0);
        warehouse->setCurrentIndex(branch);
        emit warehouse->activated(branch);
    }

    Device device;
    QString token;
    std::unique_ptr<RootNavigator> navigator;
    SharedFuture<QVariant> result;
    std::shared_ptr<int> saves;
};

TEST_F(CatalogStandinTest, NewDollarProductWithFetchedBarcodeAndBranchStockIsSoldAtTheTillAfterASync)
{
    ProductFormScreen *form = open();
    fillDollarProduct(form, QStringLiteral("عسل جبلي 500 غ"));
    click(form, "generateBarcode");
    ASSERT_TRUE(waitFor([&] { return !form->generatingBarcode(); }));
    const QString barcode = find<QLineEdit>(form, "barcode")->text();
    ASSERT_FALSE(barcode.isEmpty());
    // 6.5 dollars at the platform's 14,750, rounded to the company's 100.
    EXPECT_EQ(form->previewText(), QStringLiteral("يُقابِل بِالليرة: 95,900 ل.س (سيُثبَّت)"));

    standin.clearRequests();
    pressSave(form);
    awaitValue(result);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("تم إنشاء المنتج")));

    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/me/catalog/products"), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject sent = bodyOf(posts[0]);
    EXPECT_EQ(sent.value(QStringLiteral("pricingCurrency")), QJsonValue(QStringLiteral("USD")));
    EXPECT_EQ(sent.value(QStringLiteral("pricePinned")), QJsonValue(true));
    EXPECT_EQ(sent.value(QStringLiteral("basePrice")), QJsonValue(6.5));
    EXPECT_EQ(sent.value(QStringLiteral("costPrice")), QJsonValue(4.25));
    EXPECT_EQ(sent.value(QStringLiteral("barcode")), QJsonValue(barcode));
    EXPECT_TRUE(sent.value(QStringLiteral("defaultQuantity")).isNull());
    EXPECT_TRUE(sent.contains(QStringLiteral("defaultQuantity")));
    EXPECT_EQ(sent.value(QStringLiteral("initialQuantity")), QJsonValue(12));
    EXPECT_EQ(sent.value(QStringLiteral("warehouseId")), QJsonValue(s(seed::kGroceryBranchWarehouse)));
    EXPECT_EQ(posts[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")].toString().size(), 36);

    const QJsonArray found = products(barcode);
    ASSERT_EQ(found.size(), 1);
    const QJsonArray variants = found[0][QStringLiteral("variants")].toArray();
    ASSERT_EQ(variants.size(), 1);
    const QString variantId = variants[0][QStringLiteral("id")].toString();
    EXPECT_EQ(level(variantId, s(seed::kGroceryBranchWarehouse)), 12);
    EXPECT_EQ(level(variantId, s(seed::kGroceryMainWarehouse)), 0);
    EXPECT_EQ(receipts(variantId).size(), 1);

    // The till sells it from the cache once the sync has pulled it: at the pinned lira price.
    await(device.state->runSync(true));
    const std::optional<CachedProduct> product = await(device.db->productByCode(barcode));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->pricingCurrency, QStringLiteral("USD"));
    EXPECT_EQ(posSellPriceSyp(*product, await(loadStoredRate(*device.db)), std::nullopt), std::optional<double>(95900));
    EXPECT_EQ(await(device.db->stockByProduct()).value(product->id), 12);
}

TEST_F(CatalogStandinTest, GarbledOrLostCreateRepliesMakeOneProductAndOneOpeningReceipt)
{
    // The server makes the product and its answer arrives cut: the page closes as after a save, saying
    // the server holds it.
    ProductFormScreen *form = open();
    fillDollarProduct(form, QStringLiteral("زعتر بلدي"));
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/catalog/products"), .malformed = true });
    pressSave(form);
    awaitValue(result);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, unreadOutcomeText()));
    QJsonArray found = products(QStringLiteral("زعتر بلدي"));
    ASSERT_EQ(found.size(), 1);
    QString variantId = found[0][QStringLiteral("variants")][0][QStringLiteral("id")].toString();
    EXPECT_EQ(receipts(variantId).size(), 1);
    EXPECT_EQ(level(variantId, s(seed::kGroceryBranchWarehouse)), 12);

    // The answer is lost altogether: the page says so, that the server may hold the product, and keeps
    // everything. The user leaves the form and makes the same product again from a new one: the same key
    // goes out, and the server answers it with the first create, which the form says as made before.
    device.api->setTimeouts(15000, 300, 120000);
    form = open();
    fillDollarProduct(form, QStringLiteral("سماق حلبي"));
    standin.clearRequests();
    standin.injectFault({ .method = "POST", .path = QStringLiteral("/api/me/catalog/products"), .replyDelayMs = 1500 });
    pressSave(form);
    const QString failure = testing_support::nextSnackBar(*navigator);
    EXPECT_FALSE(failure.contains(QStringLiteral("فشل"))) << failure.toStdString();
    EXPECT_TRUE(failure.endsWith(unsureOutcomeText()));
    EXPECT_TRUE(navigator->pages().contains(form));
    EXPECT_EQ(find<QLineEdit>(form, "name")->text(), QStringLiteral("سماق حلبي"));
    // Left, the form tells the list it came from that the list may have changed.
    click(form, "back");
    awaitValue(result);
    device.api->setTimeouts(15000, 30000, 120000);
    form = open();
    fillDollarProduct(form, QStringLiteral("سماق حلبي"));
    testing_support::clearSnackBars(*navigator);
    pressSave(form);
    EXPECT_EQ(testing_support::nextSnackBar(*navigator), replayedOutcomeText());
    // The server holds the product: the form closes as after a save and tells the list it came from.
    awaitValue(result);
    EXPECT_FALSE(navigator->pages().contains(form));
    const QJsonArray posts = standin.awaitRequests(QStringLiteral("/api/me/catalog/products"), "POST", 2);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0][QStringLiteral("headers")][QStringLiteral("idempotency-key")],
        posts[1][QStringLiteral("headers")][QStringLiteral("idempotency-key")]);
    EXPECT_EQ(products(QStringLiteral("سماق حلبي")).size(), 1);
    found = products(QStringLiteral("سماق حلبي"));
    variantId = found[0][QStringLiteral("variants")][0][QStringLiteral("id")].toString();
    EXPECT_EQ(receipts(variantId).size(), 1);
    EXPECT_EQ(level(variantId, s(seed::kGroceryBranchWarehouse)), 12);
}

// Sets the process's time zone for the local-time functions Qt uses.
void useTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

TEST_F(CatalogStandinTest, StoredMilkSavedUnchangedInAnyTimeZoneSendsWhatItLoaded)
{
    const QByteArray before = qgetenv("TZ");
    for (const char *zone : { "America/New_York", "Asia/Damascus" }) {
        SCOPED_TRACE(zone);
        useTimeZone(zone);
        // The zone took: a server's midnight in UTC falls on another local day in New York.
        if (QByteArray(zone) == "America/New_York") {
            ASSERT_EQ(QDateTime::fromString(QStringLiteral("2026-03-01T00:00:00.000Z"), Qt::ISODateWithMs)
                          .toLocalTime()
                          .date(),
                QDate(2026, 2, 28));
        }
        const QJsonObject loaded
            = standin.call("GET", QStringLiteral("/me/catalog/products/prd-milk"), std::nullopt, token).object();
        ProductFormScreen *form = open(QStringLiteral("prd-milk"));
        ASSERT_FALSE(form->loadFailed());
        standin.clearRequests();
        pressSave(form);
        EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("حُفظت التعديلات")));
        const QJsonArray patches
            = standin.awaitRequests(QStringLiteral("/api/me/catalog/products/prd-milk"), "PATCH", 1);
        ASSERT_EQ(patches.size(), 1);
        const QJsonObject sent = bodyOf(patches[0]);
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QJsonValue stored = loaded.value(it.key());
            if (it.key().endsWith(QLatin1String("Date")))
                EXPECT_EQ(it.value().toString().toStdString(), stored.toString().left(10).toStdString());
            else
                EXPECT_EQ(it.value(), stored);
        }
        // What was sent covers the product: nothing loaded was dropped or reset.
        for (const char *key :
            { "name", "sku", "barcode", "categoryId", "basePrice", "costPrice", "trackingMode", "productionDate",
                "expiryDate", "supplierId", "autoReorderEnabled", "reorderThreshold", "reorderQuantity" })
            EXPECT_TRUE(sent.contains(QLatin1String(key))) << key;
        const QJsonObject after
            = standin.call("GET", QStringLiteral("/me/catalog/products/prd-milk"), std::nullopt, token).object();
        for (const char *key : { "productionDate", "expiryDate" })
            EXPECT_EQ(after.value(QLatin1String(key)).toString().toStdString(),
                loaded.value(QLatin1String(key)).toString().toStdString())
                << key;
        testing_support::click(find<QAbstractButton>(form, "back"));
        awaitValue(result);
    }
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

// The products list scrolled down to its fourth page hears of an outbox push (a sale, a payment and a
// stock movement sent one by one) once, when the push has ended: it reads again the pages on screen,
// in one read, and keeps the row at its top there.
TEST_F(CatalogStandinTest, AShownListHearsOfAPushOnceAndKeepsItsPlace)
{
    navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
    navigator->setAppState(device.state.get());
    testing_support::holdSnackBars(*navigator);
    navigator->resize(420, 520);
    navigator->show();
    ProductsListHooks hooks;
    hooks.pageSize = 2;
    auto *list = new ProductsListScreen(*device.state, std::move(hooks));
    navigator->replace(list);
    ASSERT_TRUE(waitFor([&] { return list->view()->phase() == AsyncViewBase::Phase::content; }));
    QListView *view = list->listView();
    ASSERT_TRUE(view);
    for (int turn = 0; view->model()->rowCount() < 10 && turn < 20; ++turn) {
        const int before = view->model()->rowCount();
        view->scrollToBottom();
        ASSERT_TRUE(waitFor([&] { return view->model()->rowCount() > before; })) << before;
    }
    ASSERT_GE(view->model()->rowCount(), 10);
    // The first row of the fourth page at the top of the list.
    view->scrollTo(view->model()->index(6, 0), QAbstractItemView::PositionAtTop);
    testing_support::waitSettled(navigator.get());
    const auto topRow = [&] { return view->indexAt(QPoint(view->viewport()->width() / 2, 2)).row(); };
    ASSERT_EQ(topRow(), 6);
    const QString top = list->tileTexts(6).join(u'|');
    const int scrolled = view->verticalScrollBar()->value();

    QString orderId;
    for (const QJsonValue &order : standin.call("GET", u"/me/sales/orders"_s, std::nullopt, token).array()) {
        if (order[u"clientRef"_s].toString() == s(seed::kDeliveryOrderRef))
            orderId = order[u"id"_s].toString();
    }
    ASSERT_FALSE(orderId.isEmpty());
    device.writeSale({ item(seed::kRiceVariant, 1, 18000) }, cash(18000));
    const auto store = [&](QLatin1String kind, QJsonObject payload) {
        const WriteAheadEntry entry { QString(kind), {}, std::move(payload), QString(), std::nullopt };
        await(device.state->writer().store(device.state->writerSession(), entry));
    };
    store(kOutboxKindPayment, { { u"orderId"_s, orderId }, { u"method"_s, u"cash"_s }, { u"amount"_s, 1000 } });
    store(kOutboxKindStockMovement,
        { { u"warehouseId"_s, s(seed::kGroceryMainWarehouse) }, { u"variantId"_s, s(seed::kRiceVariant) },
            { u"type"_s, u"adjustment"_s }, { u"quantityChange"_s, -1 } });
    const int shownAgain = list->view()->shownAgainCount();
    const int reloads = list->reloadCount();
    standin.clearRequests();

    const PushReport pushed = await(device.state->sync().pushOutbox());
    EXPECT_EQ(pushed.pushed, 3);
    ASSERT_TRUE(waitFor([&] { return list->view()->shownAgainCount() > shownAgain; }));
    testing_support::waitSettled(navigator.get());
    QStringList reads;
    for (const QJsonValue &request : standin.requests(u"/api/me/catalog/products"_s, "GET")) {
        if (request[u"path"_s].toString() == u"/api/me/catalog/products"_s)
            reads << request[u"query"_s][u"offset"_s].toString();
    }
    EXPECT_EQ(reads, QStringList { u"6"_s });
    EXPECT_EQ(list->view()->shownAgainCount(), shownAgain + 1);
    EXPECT_EQ(list->reloadCount(), reloads);
    EXPECT_EQ(topRow(), 6);
    EXPECT_EQ(list->tileTexts(6).join(u'|'), top);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    testing_support::savePng(navigator.get(), u"products-list-shown-again"_s);
}

} // namespace
