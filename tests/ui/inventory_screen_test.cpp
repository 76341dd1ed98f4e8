// The inventory page against the real stand-in: the levels' query by warehouse and low-only filter,
// the tiles, the bootstrap view by role and platform-store switch, the two reorder dialogs with their
// bodies and checks, the movement sheet (variant by picker and scanner, prefilled and changed dates,
// the quantity's checks) and pictures of the page.
#include "data/database.h"
#include "format.h"
#include "inventory_support.h"
#include "screens/inventory/inventory_screen.h"
#include "services/stock_levels.h"
#include "services/stock_movement.h"
#include "support/fake_camera.h"
#include "support/focus_support.h"
#include "support/left_page_support.h"
#include "support/snack_bar_support.h"
#include "theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/scanner/barcode_detector.h"
#include "widgets/ux/ux_date_field.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolButton>

using namespace kit;

using namespace inventory_test;

namespace {

// Drives the inventory page as a user would: a fixture helper signs in against the local test
// server, opens the page in a window, and clicks, types and drags on real widgets. Results are
// judged from both ends, by what the widgets show and by the requests and stock levels the server
// holds. A test signs in first, then opens the page, which returns once its first load is over.
// Dialog operations are coroutines that report their end with operationEnded, so run() starts one,
// fills the dialog and waits for that signal. Two tests skip the page and check the pure functions
// that turn a JSON record into display text.
class InventoryScreenTest : public InventoryFixture
{
protected:
    // Returns once the warehouses are in and the levels have left their loading phase, so a test
    // can use the filter and the list at once. It checks with EXPECT because ASSERT needs a
    // function returning void; after a failure the returned pointer may be null.
    InventoryScreen *open(InventoryHooks hooks = {}, int width = 420, int height = 860)
    {
        openWindow([this, hooks] { return new InventoryScreen(state(), hooks); }, width, height);
        auto *screen = qobject_cast<InventoryScreen *>(navigator->topPage());
        EXPECT_TRUE(screen);
        EXPECT_TRUE(waitFor([&] { return screen->warehousesLoaded() && settled(screen); }));
        return screen;
    }

    // Settled means no longer loading, whatever the outcome: content and the empty view both
    // count. A test that needs a certain outcome checks the phase itself.
    static bool settled(InventoryScreen *screen)
    {
        return screen->levelsView()->phase() != AsyncViewBase::Phase::loading;
    }
    // Call this after an action has started its reload. Before that the old phase still stands and
    // the wait ends at once. A failure here leaves only this helper, and the calling test goes on.
    void waitSettled(InventoryScreen *screen)
    {
        ASSERT_TRUE(waitFor([&] { return settled(screen); }));
    }

    // The level of a variant in a warehouse as the server gives it to the page.
    QJsonObject level(const QString &variantId, const QString &warehouseId)
    {
        // Read straight from the server under the signed-in user's token, past whatever the page
        // holds, so it can confirm a write. An empty list gives an empty object, since
        // QJsonArray::first() is at(0), and later value() calls then read as undefined.
        const StandinProcess::Reply reply = standin.call("GET",
            QStringLiteral("/me/inventory/stock/levels?variantId=%1&warehouseId=%2").arg(variantId, warehouseId),
            std::nullopt, token());
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.array().first().toObject();
    }

    // Creates a warehouse and puts no stock in it, which is how the tests bring the levels list to
    // its empty phase. Needs a signed-in user whose role may create warehouses; the answer must be
    // 201.
    QString emptyWarehouse()
    {
        const StandinProcess::Reply reply = standin.call("POST", QStringLiteral("/me/inventory/warehouses"),
            QJsonObject { { QStringLiteral("name"), QStringLiteral("مستودع فارغ") } }, token());
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.object().value(QStringLiteral("id")).toString();
    }

    // Runs an operation of the page and waits for it to end.
    void run(InventoryScreen *screen, PageTask<> task, const std::function<void()> &whileOpen)
    {
        // The spy is set up before the task starts, so an end signalled early is still counted.
        // `whileOpen` then works the dialog and must close it, by saving or cancelling, or the
        // wait below runs out. An ASSERT failing inside `whileOpen` leaves just that lambda.
        QSignalSpy ended(screen, &InventoryScreen::operationEnded);
        spawn(std::move(task), QStringLiteral("inventory test"));
        whileOpen();
        ASSERT_TRUE(waitFor([&] { return ended.count() > 0; }));
    }

    // Gives the recorded level requests, oldest first, as text that can be compared in one go.
    // QJsonObject keeps its keys sorted, so the order is alphabetical however the page built the
    // query: limit, lowOnly, offset, warehouseId.
    QStringList levelQueries()
    {
        QStringList out;
        for (const QJsonValue &entry : standin.requests(QStringLiteral("/api/me/inventory/stock/levels"), "GET")) {
            const QJsonObject query = entry[QStringLiteral("query")].toObject();
            QStringList parts;
            for (auto it = query.begin(); it != query.end(); ++it)
                parts << it.key() + QLatin1Char('=') + it.value().toString();
            out << parts.join(QLatin1Char('&'));
        }
        return out;
    }

    // Picks `variantId` from the cache when the sheet's product card is tapped.
    InventoryHooks pickingVariant(const QString &variantId)
    {
        InventoryHooks hooks;
        AppDatabase *db = &state().db();
        // The hook stands in for the product picker and answers without opening a page. It holds a
        // bare pointer to the database, so the state must outlive it. The captures belong to the
        // lambda and not to the coroutine's frame, so the hook must also stay alive until the
        // coroutine ends.
        hooks.pickVariant = [db, variantId](QWidget *) -> QCoro::Task<std::optional<CachedVariant>> {
            auto grouped = db->variantsByProduct();
            const QHash<QString, QList<CachedVariant>> all = co_await std::move(grouped);
            for (const QList<CachedVariant> &variants : all) {
                for (const CachedVariant &variant : variants) {
                    if (variant.id == variantId)
                        co_return variant;
                }
            }
            // An id that is not in the cache ends like a picker closed without a choice.
            co_return std::nullopt;
        };
        return hooks;
    }

    // Opens the sheet through the page's own button, which starts the movement operation. That
    // operation stays open until the sheet is saved or closed, so a test that wants its end must
    // set up its spy before doing either.
    QWidget *openSheet(InventoryScreen *screen)
    {
        click(screen->newMovementButton());
        EXPECT_TRUE(waitForRoute("movementSheet"));
        return top();
    }

    void chooseVariant(QWidget *sheet)
    {
        // The choice arrives asynchronously, so the label losing its placeholder is the sign that
        // it was taken. This works for the first choice in a sheet; with a variant already shown
        // the condition is true from the start.
        auto *label = in<QLabel>(sheet, "variantText");
        click(in(sheet, "variant"));
        ASSERT_TRUE(waitFor([&] { return label->text() != QStringLiteral("اختر منتجاً…"); }));
    }

    QString errorText(QWidget *sheet) { return in<QLabel>(sheet, "error")->text(); }
};

TEST_F(InventoryScreenTest, LevelsAreAskedForByWarehouseAndLowOnly)
{
    signIn(seed::kOwnerPhone);
    // Cleared before the page opens, so the first recorded query is the one the page sends by
    // itself.
    standin.clearRequests();
    InventoryScreen *screen = open();
    auto *filter = in<QComboBox>(screen, "warehouseFilter");
    ASSERT_EQ(filter->count(), 3);
    EXPECT_EQ(filter->itemText(0), QStringLiteral("كل المستودعات"));
    EXPECT_EQ(filter->currentIndex(), 0);
    // The entry is found by the warehouse id stored as its data, so the test doesn't depend on the
    // order of the warehouses. Index 0 is the entry for all warehouses, hence the check for more
    // than 0.
    const int branch = filter->findData(s(seed::kGroceryBranchWarehouse));
    ASSERT_GT(branch, 0);

    // The steps build on each other, so each expected query carries what the earlier ones left.
    // Choosing the branch adds warehouseId, the low-only click keeps it and adds lowOnly=true,
    // entry 0 drops warehouseId, and the second click drops lowOnly. A filter that is off is left
    // out of the query, not sent as false or empty.
    const struct {
        std::function<void()> act;
        QString query;
    } steps[] = {
        { [] {}, QStringLiteral("limit=50&offset=0") },
        { [&] { emit filter->activated(branch); }, QStringLiteral("limit=50&offset=0&warehouseId=wh-grocery-branch") },
        { [&] { click(in(screen, "lowOnly")); },
            QStringLiteral("limit=50&lowOnly=true&offset=0&warehouseId=wh-grocery-branch") },
        { [&] { emit filter->activated(0); }, QStringLiteral("limit=50&lowOnly=true&offset=0") },
        { [&] { click(in(screen, "lowOnly")); }, QStringLiteral("limit=50&offset=0") },
    };
    int counter = screen->reloadCounter();
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const qsizetype before = levelQueries().size();
        steps[i].act();
        // Step 0 does nothing: its query was sent while the page opened. Each later step must
        // raise the counter by exactly one, so one action can't cause two reloads.
        if (i > 0) {
            EXPECT_EQ(screen->reloadCounter(), ++counter);
            // Wait for the new request before waiting for the page to settle. Until the reload
            // begins, the previous phase would pass as settled and the last query would still be
            // the old one.
            ASSERT_TRUE(waitFor([&] { return levelQueries().size() > before; }));
        }
        waitSettled(screen);
        EXPECT_EQ(levelQueries().last(), steps[i].query);
    }
    // The warehouses are read once.
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/inventory/warehouses"), "GET", 1).size(), 1);
}

TEST_F(InventoryScreenTest, TilesReadQuantitiesStatesAndDetails)
{
    const QJsonObject warehouse { { QStringLiteral("name"), QStringLiteral("المستودع الرئيسي") } };
    const QJsonObject juice { { QStringLiteral("product"),
                                  QJsonObject { { QStringLiteral("name"), QStringLiteral("عصير") } } },
        { QStringLiteral("size"), QJsonObject { { QStringLiteral("name"), QStringLiteral("1 ل") } } },
        { QStringLiteral("color"), QJsonObject { { QStringLiteral("name"), QStringLiteral("أحمر") } } } };
    const QJsonObject rice { { QStringLiteral("product"),
        QJsonObject { { QStringLiteral("name"), QStringLiteral("أرز") } } } };
    // The rows fix the order of the checks. Zero or less is out of stock whatever the point is, so
    // -2 with a point of 3 is not low. Otherwise a quantity up to and including the point is low
    // (3 at 3, 2.5 at 5), and above it normal (4 at 3). Numbers may come as text: "7.0" reads as
    // 7. Unreadable text counts as 0 for the quantity and as no limit for the point.
    const struct {
        const char *name;
        QJsonValue quantity;
        QJsonValue point;
        QJsonValue variant;
        stock_levels::LevelState state;
        QString figure;
        QString title;
        QString subtitle;
    } cases[] = {
        { "nothing without a point", 0, QJsonValue(), rice, stock_levels::LevelState::outOfStock, "0", "أرز",
            "المستودع الرئيسي" },
        { "at the point", 3, 3, rice, stock_levels::LevelState::low, "3", "أرز", "المستودع الرئيسي · حد: 3" },
        { "above the point", 4, 3, rice, stock_levels::LevelState::normal, "4", "أرز", "المستودع الرئيسي · حد: 3" },
        { "whole number as text", "7.0", QJsonValue::Null, juice, stock_levels::LevelState::normal, "7", "عصير",
            "أحمر / 1 ل · المستودع الرئيسي" },
        { "fraction", 2.5, "5.0", juice, stock_levels::LevelState::low, "2.5", "عصير",
            "أحمر / 1 ل · المستودع الرئيسي · حد: 5" },
        { "unreadable", "abc", "x", QStringLiteral("not an object"), stock_levels::LevelState::outOfStock, "0", "—",
            "المستودع الرئيسي" },
        { "negative", -2, 3, rice, stock_levels::LevelState::outOfStock, "-2", "أرز", "المستودع الرئيسي · حد: 3" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject record { { QStringLiteral("quantity"), c.quantity }, { QStringLiteral("variant"), c.variant },
            { QStringLiteral("warehouse"), warehouse } };
        if (!c.point.isUndefined())
            record.insert(QStringLiteral("reorderPoint"), c.point);
        // The subtitle joins the parts that exist with a middle dot: colour and size, then the
        // warehouse, then the limit. Rice has neither colour nor size, so its subtitle starts with
        // the warehouse. A variant that isn't an object gives a dash as the title.
        const stock_levels::Tile tile = stock_levels::tileOf(record);
        EXPECT_EQ(tile.state, c.state);
        EXPECT_EQ(stock_levels::quantityText(tile.quantity), c.figure);
        EXPECT_EQ(tile.title, c.title);
        EXPECT_EQ(tile.subtitle, c.subtitle);
    }
}

TEST_F(InventoryScreenTest, MovementLinesShowTheirDirection)
{
    // A plus sign is put before increases only; a decrease carries the minus of its own number.
    // Zero has no sign and is not an increase, and a null change reads as zero.
    const struct {
        QJsonValue change;
        QString figure;
        bool increase;
    } cases[] = { { 5, "+5", true }, { -2, "-2", false }, { 0, "0", false }, { QJsonValue(), "0", false },
        { 2.5, "+2.5", true } };
    for (const auto &c : cases) {
        QJsonObject movement { { QStringLiteral("type"), QStringLiteral("return") } };
        if (!c.change.isUndefined())
            movement.insert(QStringLiteral("quantityChange"), c.change);
        const stock_levels::MovementLine line = stock_levels::movementLineOf(movement);
        EXPECT_EQ(line.figure, c.figure);
        EXPECT_EQ(line.increase, c.increase);
        EXPECT_EQ(line.typeLabel, QStringLiteral("إرجاع"));
        // The record has no variant at all, so the title falls back to the dash while the type
        // label is still translated.
        EXPECT_EQ(line.title, QStringLiteral("—"));
    }
}

TEST_F(InventoryScreenTest, BootstrapViewFollowsRoleAndPlatformStore)
{
    const QString store = QStringLiteral("لإضافة مخزون منتجات المنصة: اطلب المنتج من \"متجر المنصة\"، ثم من \"طلباتي "
                                         "من المنصة\" أكّد الاستلام.");
    const QString stopped
        = QStringLiteral("متجر المنصة موقوف حالياً. من \"طلباتي من المنصة\" يمكنك تأكيد استلام الطلبات القائمة.");
    // Two independent rules meet here. The store switch decides the explanation and the store
    // button, and the role decides the purchases button: the owner and the manager see it, the
    // employee doesn't in either state of the switch. The button to the platform orders stays in
    // all four cases, since deliveries already ordered must still be confirmed.
    const struct {
        const char *phone;
        bool storeOn;
        QString explanation;
        bool storeButton;
        bool purchasesButton;
    } cases[] = {
        { seed::kOwnerPhone, true, store, true, true },
        { seed::kEmployeePhone, true, store, true, false },
        { seed::kManagerPhone, false, stopped, false, true },
        { seed::kEmployeePhone, false, stopped, false, false },
    };
    const QString empty = emptyWarehouse();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phone);
        // The switch is set on the server and the features are loaded before the page is built, so
        // the view starts from the wanted state.
        standin.setFeature(s(seed::kGrocery), QStringLiteral("platformStoreEnabled"), c.storeOn);
        signIn(c.phone);
        await(state().loadFeatures());
        InventoryScreen *screen = open();
        screen->chooseWarehouse(empty);
        waitSettled(screen);
        // The bootstrap view belongs to the empty phase. Without this check a failed load would
        // show up later as a missing widget.
        ASSERT_EQ(screen->levelsView()->phase(), AsyncViewBase::Phase::empty);
        QWidget *view = in(screen, "stockBootstrap");
        EXPECT_EQ(in<QLabel>(view, "bootstrapExplanation")->text(), c.explanation);
        EXPECT_EQ(in(view, "openPlatformStore")->isVisible(), c.storeButton);
        EXPECT_TRUE(in(view, "openPlatformOrders")->isVisible());
        EXPECT_EQ(in(view, "openPurchaseOrders")->isVisible(), c.purchasesButton);
        // The same company switching its store back on changes the view in place.
        if (!c.storeOn) {
            standin.setFeature(s(seed::kGrocery), QStringLiteral("platformStoreEnabled"), true);
            // Only the features are loaded again; the levels are not. The checks below use the
            // `view` pointer taken earlier, so they prove that the existing view follows the
            // change without being rebuilt.
            await(state().loadFeatures());
            EXPECT_EQ(in<QLabel>(view, "bootstrapExplanation")->text(), store);
            EXPECT_TRUE(in(view, "openPlatformStore")->isVisible());
        }
        // With the low-only filter on, the plain empty view says the filter found nothing.
        screen->toggleLowOnly();
        waitSettled(screen);
        EXPECT_EQ(in<QLabel>(screen, "emptyStateText")->text(), QStringLiteral("لا توجد أرصدة بهذه التصفية."));
        // The order matters: the window with its page goes first, then a running sync is given
        // time to end, and the harness goes last. The next round then signs in with another role
        // on a fresh state.
        navigator.reset();
        waitFor([&] { return !state().syncing(); });
        harness.reset();
    }
}

TEST_F(InventoryScreenTest, BootstrapButtonsOpenTheirSections)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    screen->chooseWarehouse(emptyWarehouse());
    waitSettled(screen);
    click(in(screen, "openPlatformOrders"));
    ASSERT_TRUE(waitFor([&] { return navigator->topPage() != screen; }));
    // A depth of 1 with another page on top means the section took the place of the inventory page
    // and was not pushed over it.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(InventoryScreenTest, ReorderRuleBodiesKeepTheirNulls)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    // Read once before the loop and passed in every round. The fields are filled by the test each
    // time, so the values in this record don't reach the expected bodies.
    const QJsonObject rice = level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse));
    const QJsonObject key { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
        { QStringLiteral("variantId"), s(seed::kRiceVariant) } };
    // Builds an expected body from the two ids that are in every request plus the fields of the
    // case, so a field not listed must be missing from the request altogether.
    auto with = [&](std::initializer_list<std::pair<const char *, QJsonValue>> rest) {
        QJsonObject body = key;
        for (const auto &[name, value] : rest)
            body.insert(QLatin1String(name), value);
        return body;
    };
    // The two empty fields are treated differently: an empty point is left out of the body, while
    // an empty quantity is sent as null. A point of "0" is a real value and is sent as 0. Choice 0
    // sends null for autoReorderEnabled, which is not the same as false from choice 2. The last
    // row types Arabic digits with the Arabic decimal sign, and "٧٫٥" must arrive as the number
    // 7.5.
    const struct {
        int choice;
        QString point;
        QString quantity;
        QJsonObject body;
    } cases[] = {
        { 0, "", "", with({ { "autoReorderEnabled", QJsonValue::Null }, { "reorderQuantity", QJsonValue::Null } }) },
        { 1, "0", "12.5",
            with({ { "reorderPoint", 0 }, { "autoReorderEnabled", true }, { "reorderQuantity", 12.5 } }) },
        { 2, "٧٫٥", "",
            with({ { "reorderPoint", 7.5 }, { "autoReorderEnabled", false },
                { "reorderQuantity", QJsonValue::Null } }) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.value(QStringLiteral("autoReorderEnabled")).toVariant().toString().toStdString());
        standin.clearRequests();
        const int counter = screen->reloadCounter();
        run(screen, screen->setReorderRule(rice), [&] {
            ASSERT_TRUE(waitForRoute("reorderRuleDialog"));
            QWidget *dialog = top();
            in<QComboBox>(dialog, "choice")->setCurrentIndex(c.choice);
            type(in<QLineEdit>(dialog, "point"), c.point);
            type(in<QLineEdit>(dialog, "quantity"), c.quantity);
            click(in(dialog, "save"));
        });
        const QList<QJsonObject> sent = bodies(QStringLiteral("/api/me/inventory/stock/reorder-rule"));
        // The log was cleared at the start of the round, so exactly one entry means that one save
        // sends one request.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first(), c.body);
        EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("حُفظ تجاوز الطلب التلقائي")));
        // A successful save reloads the levels once, so that the list shows the new rule.
        EXPECT_EQ(screen->reloadCounter(), counter + 1);
    }
}

TEST_F(InventoryScreenTest, RuleSavedToFollowTheProductReopensSo)
{
    // The setting has three states. True and false are understood as booleans and as text; null
    // and unknown text such as "maybe" give the empty choice, which stands for following the
    // product.
    const struct {
        QJsonValue value;
        QString choice;
    } reads[] = { { true, "true" }, { "true", "true" }, { false, "false" }, { "false", "false" },
        { QJsonValue::Null, "" }, { QJsonValue(), "" }, { "maybe", "" } };
    for (const auto &r : reads) {
        QJsonObject record;
        if (!r.value.isUndefined())
            record.insert(QStringLiteral("autoReorderEnabled"), r.value);
        EXPECT_EQ(stock_levels::ruleChoiceOf(record), r.choice);
    }

    signIn(seed::kOwnerPhone);
    // The rule is switched on at the server first. The dialog then has to open on a set value, and
    // going back to the product's setting is a real change.
    const StandinProcess::Reply on = standin.call("POST", QStringLiteral("/me/inventory/stock/reorder-rule"),
        QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("variantId"), s(seed::kRiceVariant) }, { QStringLiteral("autoReorderEnabled"), true } },
        token());
    ASSERT_EQ(on.status, 200) << on.body.toStdString();
    InventoryScreen *screen = open();
    run(screen, screen->setReorderRule(level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse))), [&] {
        ASSERT_TRUE(waitForRoute("reorderRuleDialog"));
        auto *choice = in<QComboBox>(top(), "choice");
        EXPECT_EQ(choice->currentText(), QStringLiteral("مُفعّل"));
        // Index 0 is the entry for following the product's setting.
        choice->setCurrentIndex(0);
        click(in(top(), "save"));
    });
    // Read again from the server, so the second dialog is filled from what was really stored. The
    // value must be null: a stored false would reopen as switched off and not as following the
    // product.
    const QJsonObject saved = level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse));
    EXPECT_TRUE(saved.value(QStringLiteral("autoReorderEnabled")).isNull());
    run(screen, screen->setReorderRule(saved), [&] {
        ASSERT_TRUE(waitForRoute("reorderRuleDialog"));
        EXPECT_EQ(in<QComboBox>(top(), "choice")->currentText(), QStringLiteral("حسب إعداد المنتج (افتراضي)"));
        EXPECT_EQ(in<QLabel>(top(), "which")->text(), QStringLiteral("أرز مصري 1 كغ — المستودع الرئيسي"));
        // Cancelling ends the operation too, which is why run() can wait for the same signal here.
        click(in(top(), "cancel"));
    });
}

TEST_F(InventoryScreenTest, ReorderDialogsRefuseBadNumbersWithAMessage)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    // A level without a reorder point of its own.
    QJsonObject rice = level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse));
    // Without the field the dialog has to start from 0, as checked below.
    rice.remove(QStringLiteral("reorderPoint"));
    standin.clearRequests();

    run(screen, screen->setReorderPoint(rice), [&] {
        ASSERT_TRUE(waitForRoute("reorderPointDialog"));
        QWidget *dialog = top();
        auto *point = in<QLineEdit>(dialog, "point");
        EXPECT_EQ(point->text(), QStringLiteral("0"));
        // The reorder point dialog takes whole numbers from 0 up. So 2.5 is refused here, although
        // the rule dialog accepts a fraction for its own point. An empty field is refused as well
        // and is not read as 0.
        for (const QString &bad : { QStringLiteral("-1"), QStringLiteral("2.5"), QString(), QStringLiteral("nan") }) {
            type(point, bad);
            click(in(dialog, "save"));
            // The same dialog must still be on top with its message. The loop relies on this,
            // because it goes on typing into the same field.
            EXPECT_EQ(top(), dialog) << bad.toStdString();
            EXPECT_EQ(in<QLabel>(dialog, "error")->text(), QStringLiteral("الحدّ يجب أن يكون عدداً صحيحاً: 0 أو أكثر"));
        }
        type(point, QStringLiteral("7"));
        click(in(dialog, "save"));
    });
    // Comparing the whole list also proves that the four refused attempts sent nothing: the log
    // was cleared before the dialog opened, and the single body is the one with 7.
    EXPECT_EQ(bodies(QStringLiteral("/api/me/inventory/stock/reorder-point")),
        (QList<QJsonObject> { QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("variantId"), s(seed::kRiceVariant) }, { QStringLiteral("reorderPoint"), 7 } } }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("حُفظ حدّ إعادة الطلب")));

    standin.clearRequests();
    run(screen, screen->setReorderRule(rice), [&] {
        ASSERT_TRUE(waitForRoute("reorderRuleDialog"));
        QWidget *dialog = top();
        const struct {
            QString point;
            QString quantity;
            QString error;
        } bad[] = {
            { "", "0", "كمية الطلب يجب أن تكون رقماً أكبر من 0" },
            { "", "inf", "كمية الطلب يجب أن تكون رقماً أكبر من 0" },
            { "-1", "", "حدّ الطلب يجب أن يكون رقماً: 0 أو أكثر" },
            { "1,5", "", "حدّ الطلب يجب أن يكون رقماً: 0 أو أكثر" },
        };
        for (const auto &b : bad) {
            type(in<QLineEdit>(dialog, "point"), b.point);
            type(in<QLineEdit>(dialog, "quantity"), b.quantity);
            click(in(dialog, "save"));
            EXPECT_EQ(top(), dialog);
            EXPECT_EQ(in<QLabel>(dialog, "error")->text(), b.error);
        }
        click(in(dialog, "cancel"));
    });
    // Neither the refused saves nor the cancel reached the server.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/inventory/stock/reorder-rule")).isEmpty());
}

TEST_F(InventoryScreenTest, ReorderWriteRefusedShowsTheServerReasonAndKeepsTheList)
{
    // An employee may read the levels, which both the page and level() do here, but may not write
    // reorder settings. The dialog therefore opens and accepts the number, and the refusal comes
    // from the server.
    signIn(seed::kEmployeePhone);
    InventoryScreen *screen = open();
    const int counter = screen->reloadCounter();
    run(screen, screen->setReorderPoint(level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse))), [&] {
        ASSERT_TRUE(waitForRoute("reorderPointDialog"));
        type(in<QLineEdit>(top(), "point"), QStringLiteral("4"));
        click(in(top(), "save"));
    });
    // Reorder settings are a manager's: the server says so.
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("فشل: "), true));
    // A refused write changed nothing on the server, so the list is not reloaded.
    EXPECT_EQ(screen->reloadCounter(), counter);
}

TEST_F(InventoryScreenTest, SheetPrefillsDatesAndSendsOnlyWhatChanged)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open(pickingVariant(QStringLiteral("var-milk")));
    // Taken before the receipt, so the check below is on the difference and doesn't depend on the
    // starting stock.
    const double before = level(QStringLiteral("var-milk"), s(seed::kGroceryMainWarehouse))
                              .value(QStringLiteral("quantity"))
                              .toDouble();

    // Untouched dates: a receipt without a patch.
    standin.clearRequests();
    run(screen, screen->recordMovement(), [&] {
        ASSERT_TRUE(waitForRoute("movementSheet"));
        QWidget *sheet = top();
        // The sheet opens with a warehouse already chosen, and the test doesn't touch it.
        EXPECT_EQ(in<QComboBox>(sheet, "warehouse")->currentData().toString(), s(seed::kGroceryMainWarehouse));
        chooseVariant(sheet);
        EXPECT_EQ(in<QLabel>(sheet, "variantText")->text(), QStringLiteral("حليب طازج 1 ل — GR-MILK-1L"));
        const QDate today = QDate::currentDate();
        // Choosing the variant fills the dates from its product: made four days ago, expiring in
        // three days.
        EXPECT_EQ(in<UxDateField>(sheet, "productionDate")->value()->date(), today.addDays(-4));
        EXPECT_EQ(in<UxDateField>(sheet, "expiryDate")->value()->date(), today.addDays(3));
        type(in<QLineEdit>(sheet, "quantity"), QStringLiteral("6"));
        click(in(sheet, "save"));
    });
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, stock_movement::syncedMessage()));
    // The dates belong to the product in the catalog, not to the movement, so changing them takes
    // a PATCH of its own. Dates left as they were filled in must not cause one.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/catalog/products/"), "PATCH").isEmpty());
    EXPECT_EQ(
        level(QStringLiteral("var-milk"), s(seed::kGroceryMainWarehouse)).value(QStringLiteral("quantity")).toDouble(),
        before + 6);

    // The expiry picked anew: the patch holds only it.
    standin.clearRequests();
    const QDate picked = QDate::currentDate().addDays(40);
    // No quantity is typed this time: the field already holds one that the save accepts. The
    // expiry date is the sole change made by hand.
    run(screen, screen->recordMovement(), [&] {
        ASSERT_TRUE(waitForRoute("movementSheet"));
        QWidget *sheet = top();
        chooseVariant(sheet);
        click(in(sheet, "expiryDate"));
        ASSERT_TRUE(waitForRoute("datePicker"));
        in<QCalendarWidget>(top(), "calendar")->setSelectedDate(picked);
        click(in(top(), "choose"));
        // The picked date reaches the field after the picker closes. Saving before that would send
        // the old date, and no patch would follow.
        ASSERT_TRUE(waitFor([&] { return in<UxDateField>(sheet, "expiryDate")->value()->date() == picked; }));
        testing_support::savePng(navigator.get(), QStringLiteral("inventory-receipt-sheet-phone"));
        click(in(sheet, "save"));
    });
    // The production date was filled in as well but not changed, so it is left out of the patch.
    EXPECT_EQ(bodies(QStringLiteral("/api/me/catalog/products/"), "PATCH"),
        (QList<QJsonObject> { QJsonObject { { QStringLiteral("expiryDate"), isoDay(picked) } } }));
}

// The page left while a movement or a reorder point is on its way to the server, whichever of its
// deletion and the write's answer comes first: the write goes on to its end, and nothing of the page
// runs again: no message in the bar, no operation said to have ended.
TEST_F(InventoryScreenTest, APageLeftWhileItsWriteIsOnItsWayIsNotTouchedAgain)
{
    using testing_support::LeftPage;
    signIn(seed::kOwnerPhone);
    const auto quantity = [&] {
        return level(QStringLiteral("var-milk"), s(seed::kGroceryMainWarehouse))
            .value(QStringLiteral("quantity"))
            .toDouble();
    };
    // One operation of the page to be interrupted: the path of its write, a function that takes it
    // as far as the sent request, and a check that the server carried it out.
    struct Case {
        const char *what;
        const char *write;
        // Starts the operation and sends its write; `step` tells the runs apart.
        std::function<QCoro::Task<bool>(InventoryScreen *screen, int step)> start;
        std::function<void(int step)> check;
    };
    // Shared by the two receipt functions below. `start` takes the stock anew each time because
    // receipts add up: the second one starts from a level that already includes the first.
    double milk = quantity();
    const Case cases[] = {
        { "a receipt", "/api/me/inventory/stock/movements",
            [&](InventoryScreen *screen, int step) {
                milk = quantity();
                // The operation is started here and its task is handed back while still
                // unfinished, so that the caller can remove the page in the middle of it. Until
                // then the sheet is worked as usual.
                auto stopped = testing_support::stoppedWithPage(screen->recordMovement());
                EXPECT_TRUE(waitForRoute("movementSheet"));
                QWidget *sheet = top();
                chooseVariant(sheet);
                type(in<QLineEdit>(sheet, "quantity"), QString::number(step));
                click(in(sheet, "save"));
                return stopped;
            },
            [&](int step) { EXPECT_EQ(quantity(), milk + step); } },
        { "a reorder point", "/api/me/inventory/stock/reorder-point",
            [&](InventoryScreen *screen, int step) {
                auto stopped = testing_support::stoppedWithPage(
                    screen->setReorderPoint(level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse))));
                EXPECT_TRUE(waitForRoute("reorderPointDialog"));
                type(in<QLineEdit>(top(), "point"), QString::number(step));
                click(in(top(), "save"));
                return stopped;
            },
            [&](int step) {
                EXPECT_EQ(level(s(seed::kRiceVariant), s(seed::kGroceryMainWarehouse))
                              .value(QStringLiteral("reorderPoint"))
                              .toInt(),
                    step);
            } },
    };
    // Raised before each run, so the receipts use 11 and 13 and the reorder points 12 and 14. With
    // a different number each time, a check can't pass on what an earlier run left behind.
    int step = 10;
    for (const LeftPage order : { LeftPage::deletedFirst, LeftPage::answeredFirst }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + testing_support::nameOf(order));
            ++step;
            InventoryScreen *screen = open(pickingVariant(QStringLiteral("var-milk")));
            // Becomes null when the page is deleted, which is how the test sees whether the
            // deletion or the answer came first.
            QPointer<QWidget> page(screen);
            QSignalSpy ended(screen, &InventoryScreen::operationEnded);
            const QString write = QLatin1String(c.write);
            standin.clearRequests();
            // The answer is held back for 800 ms, which leaves time to remove the page while the
            // write is still open. The log is cleared just before, so the wait below sees this
            // run's request and not an earlier one.
            standin.injectFault({ .method = "POST", .path = write, .delayMs = 800 });
            QCoro::Task<bool> stopped = c.start(screen, step);
            // The request must have reached the server before the page is left; otherwise the test
            // would cover a write that was never sent.
            ASSERT_EQ(standin.awaitRequests(write, "POST", 1).size(), 1);
            // Takes the page out of the navigator. Its deletion is deferred to the event loop, so
            // it can still be alive for a while, and that is what makes the two orders possible.
            navigator->replace(new QWidget);
            EXPECT_TRUE(testing_support::awaitLeft(std::move(stopped), order));
            // The order was the one asked for.
            EXPECT_EQ(page.isNull(), order == LeftPage::deletedFirst);
            // When the answer came first the page is still waiting for its deferred deletion.
            // Running it now gives both orders the same end, so the checks below apply with the
            // page gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(page);
            EXPECT_EQ(ended.count(), 0);
            // The page is gone, but its write must have taken effect: the server is asked for the
            // new quantity or reorder point.
            c.check(step);
            // Both places are checked, because a message could be showing already or still be
            // waiting in the queue.
            EXPECT_EQ(navigator->queuedSnackBars(), 0);
            EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        }
    }
}

TEST_F(InventoryScreenTest, SheetChecksWhatItClosesWith)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open(pickingVariant(QStringLiteral("var-milk")));
    QWidget *sheet = openSheet(screen);
    // One movement at a time.
    EXPECT_FALSE(screen->newMovementButton()->isEnabled());
    // Nothing chosen yet.
    click(in(sheet, "save"));
    EXPECT_EQ(errorText(sheet), QStringLiteral("اختر منتجاً"));
    chooseVariant(sheet);
    // An empty field has its own message, and the other entries share the one for a whole number
    // from 0 up. "1,000" is refused rather than read as 1000 or as 1.
    const struct {
        QString quantity;
        QString error;
    } quantities[] = {
        { "", "أدخل الكمية" },
        { "1.5", "الكمية يجب أن تكون عدداً صحيحاً: 0 أو أكثر" },
        { "-1", "الكمية يجب أن تكون عدداً صحيحاً: 0 أو أكثر" },
        { "abc", "الكمية يجب أن تكون عدداً صحيحاً: 0 أو أكثر" },
        { "1,000", "الكمية يجب أن تكون عدداً صحيحاً: 0 أو أكثر" },
    };
    for (const auto &q : quantities) {
        type(in<QLineEdit>(sheet, "quantity"), q.quantity);
        click(in(sheet, "save"));
        // A refused save keeps the sheet open, so the next entry goes into the same field.
        EXPECT_EQ(top(), sheet) << q.quantity.toStdString();
        EXPECT_EQ(errorText(sheet), q.error);
    }
    // Dates in the wrong order are refused for a receipt only.
    type(in<QLineEdit>(sheet, "quantity"), QStringLiteral("٣"));
    click(in(sheet, "productionDate"));
    ASSERT_TRUE(waitForRoute("datePicker"));
    // The product expires in three days and is now said to be made in ten, so production falls
    // after expiry and the save is refused.
    const QDate late = QDate::currentDate().addDays(10);
    in<QCalendarWidget>(top(), "calendar")->setSelectedDate(late);
    click(in(top(), "choose"));
    ASSERT_TRUE(waitFor([&] { return in<UxDateField>(sheet, "productionDate")->value()->date() == late; }));
    click(in(sheet, "save"));
    EXPECT_EQ(errorText(sheet), QStringLiteral("تاريخ الانتهاء يجب أن يكون بعد تاريخ الإنتاج"));
    // A count asks for the final quantity and has no receipt part; the entries stay.
    click(in(sheet, "type-adjust"));
    EXPECT_EQ(in<QLineEdit>(sheet, "quantity")->accessibleName(), QStringLiteral("الكمية النهائية"));
    EXPECT_FALSE(in(sheet, "supplier")->isVisible());
    EXPECT_EQ(in<QLineEdit>(sheet, "quantity")->text(), QStringLiteral("٣"));
    click(in(sheet, "type-return"));
    EXPECT_EQ(in<QLineEdit>(sheet, "quantity")->accessibleName(), QStringLiteral("الكمية"));
    EXPECT_FALSE(in(sheet, "expiryDate")->isVisible());
    // Clearing a date takes it out.
    click(in(sheet, "type-receipt"));
    QToolButton *clear = in<UxDateField>(sheet, "productionDate")->clearButton();
    ASSERT_TRUE(clear->isVisible());
    click(clear);
    EXPECT_FALSE(in<UxDateField>(sheet, "productionDate")->value());
    standin.clearRequests();
    // The operation has been running since openSheet(), so the spy is set up just before the save
    // that ends it.
    QSignalSpy ended(screen, &InventoryScreen::operationEnded);
    click(in(sheet, "save"));
    ASSERT_TRUE(waitFor([&] { return ended.count() > 0; }));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, stock_movement::syncedMessage()));
    EXPECT_TRUE(screen->newMovementButton()->isEnabled());
    const QList<QJsonObject> sent = bodies(QStringLiteral("/api/me/inventory/stock/movements"));
    ASSERT_EQ(sent.size(), 1);
    // The "٣" typed before the type was changed back and forth is sent as the number 3.
    EXPECT_EQ(sent.first().value(QStringLiteral("quantityChange")), QJsonValue(3));
    // The production date was cleared, not changed: nothing to patch.
    EXPECT_TRUE(standin.requests(QStringLiteral("/api/me/catalog/products/"), "PATCH").isEmpty());
}

TEST_F(InventoryScreenTest, ScannedCodeChoosesTheVariantOrSaysNoneHasIt)
{
    signIn(seed::kOwnerPhone);
    // Filled in by the setup hook when the scanner opens its camera, so it is null until then.
    FakeCamera *camera = nullptr;
    FakeClock clock;
    InventoryHooks hooks;
    hooks.scannerSetup = fakeCameraSetup(camera, clock);
    InventoryScreen *screen = open(hooks);
    QWidget *sheet = openSheet(screen);
    // Runs one whole scan from the sheet's button until the sheet is on top again. What the code
    // leads to is left to the caller, since the lookup can still be under way then.
    auto scan = [&](const QString &code) {
        // The pointer still refers to the previous scan's camera. Setting it to null makes the
        // wait below hold until the new scanner has its own.
        camera = nullptr;
        click(in(sheet, "scan"));
        ASSERT_TRUE(waitFor([&] { return qobject_cast<BarcodeScannerScreen *>(navigator->topPage()) && camera; }));
        auto *scanner = qobject_cast<BarcodeScannerScreen *>(navigator->topPage());
        // The scanner takes a code read twice in a row.
        for (int i = 0; i < 2; ++i) {
            // A new spy and a wait for each frame make sure the first one has been read before the
            // next is shown, so the two count as separate reads.
            QSignalSpy read(scanner->detector(), &BarcodeDetector::detected);
            camera->show(frameOf(code));
            ASSERT_TRUE(read.wait(5000));
        }
        ASSERT_TRUE(waitForRoute("movementSheet"));
    };
    // A code that no variant has: the message names the code, and the sheet stays open with
    // nothing chosen.
    scan(QStringLiteral("8001234567000"));
    ASSERT_TRUE(waitFor(
        [&] { return navigator->currentSnackBarText() == QStringLiteral("لا يوجد متغيّر بالـ SKU: 8001234567000"); }));
    EXPECT_EQ(in<QLabel>(sheet, "variantText")->text(), QStringLiteral("اختر منتجاً…"));
    scan(QStringLiteral("6291000000028"));
    ASSERT_TRUE(waitFor(
        [&] { return in<QLabel>(sheet, "variantText")->text() == QStringLiteral("حليب طازج 1 ل — GR-MILK-1L"); }));
    // A scanned variant fills the dates from its product just as a picked one does.
    EXPECT_TRUE(in<UxDateField>(sheet, "expiryDate")->value());
    // Another variant whose product has no dates clears them.
    scan(QStringLiteral("6291000000011"));
    ASSERT_TRUE(waitFor(
        [&] { return in<QLabel>(sheet, "variantText")->text() == QStringLiteral("أرز مصري 1 كغ — GR-RICE-1"); }));
    EXPECT_FALSE(in<UxDateField>(sheet, "expiryDate")->value());
    EXPECT_FALSE(in<UxDateField>(sheet, "productionDate")->value());
}

// A warehouse renamed on another page: back on the stock page, its filter and its movement sheet offer
// it under its new name.
TEST_F(InventoryScreenTest, ARenamedWarehouseIsOfferedUnderItsNewName)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    const QString id = s(seed::kGroceryMainWarehouse);
    auto *filter = in<QComboBox>(screen, "warehouseFilter");
    // Index 0 is the entry for all warehouses, so a warehouse has to be at 1 or later; -1 would
    // mean that it isn't there.
    ASSERT_GE(filter->findData(id), 1);
    const QString renamed = QStringLiteral("مستودع السوق");
    // Makes sure the name really changes. If it were the same already, the wait further down would
    // pass without any update.
    ASSERT_NE(filter->itemText(filter->findData(id)), renamed);

    navigator->push(new QWidget);
    // The change goes through the app's own API client while another page covers this one, as it
    // would from a page where warehouses are edited.
    await(state().api().updateWarehouse(id, QJsonObject { { QStringLiteral("name"), renamed } }));
    navigator->pop();
    // The entry is looked up by id at each try, because its index may change when the filter is
    // filled again.
    ASSERT_TRUE(waitFor([&] { return filter->itemText(filter->findData(id)) == renamed; }));

    QWidget *sheet = openSheet(screen);
    ASSERT_TRUE(sheet);
    auto *warehouse = in<QComboBox>(sheet, "warehouse");
    EXPECT_EQ(warehouse->itemText(warehouse->findData(id)), renamed);
    // Closes the sheet without saving, and the wait makes sure the operation's route has gone
    // before the test ends.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return navigator->topRoute() != sheet; }));
}

TEST_F(InventoryScreenTest, TabsKeepTheirStateAndTheButtonBelongsToTheLevels)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    // Low-only is switched on first because it reloads the levels. The load count taken after it
    // is the baseline for the rest of the test.
    click(in(screen, "lowOnly"));
    waitSettled(screen);
    const int loads = screen->levelsView()->loadCount();
    // The movements load on the first visit to their tab. Their count is taken once they are
    // there, and later visits must not raise it.
    screen->tabBar()->setCurrentIndex(1);
    ASSERT_TRUE(waitFor([&] { return screen->movementsView()->phase() == AsyncViewBase::Phase::content; }));
    EXPECT_FALSE(screen->newMovementButton()->isVisible());
    const int movementLoads = screen->movementsView()->loadCount();
    screen->tabBar()->setCurrentIndex(0);
    EXPECT_TRUE(screen->newMovementButton()->isVisible());
    // The filter survives the trip to the other tab and back.
    EXPECT_TRUE(screen->lowOnly());
    screen->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(screen->levelsView()->loadCount(), loads);
    EXPECT_EQ(screen->movementsView()->loadCount(), movementLoads);

    // Dragging a list sideways shows the tab beside it: the pages lie right to left, so a drag to the
    // right brings in the movements and one to the left goes back; a drag too short changes nothing.
    const auto drag = [](QListView *list, int dx) {
        QWidget *viewport = list->viewport();
        const QPoint from = viewport->rect().center();
        const QPoint to = from + QPoint(dx, 6);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // Built by hand so that it carries the left button as held down during the move, which is
        // what makes it a drag.
        QMouseEvent move(
            QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    };
    // The signs of the distances below hold for a right-to-left layout; in the other direction
    // they would be reversed.
    ASSERT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    ASSERT_TRUE(screen->movementsList());
    // 40 pixels is too short to count and the movements stay. The next drag of 150 pixels the same
    // way does switch to the levels, so the limit lies somewhere between.
    drag(screen->movementsList(), -40);
    EXPECT_EQ(screen->tabBar()->currentIndex(), 1);
    drag(screen->movementsList(), -150);
    EXPECT_EQ(screen->tabBar()->currentIndex(), 0);
    ASSERT_TRUE(screen->levelsList());
    drag(screen->levelsList(), 150);
    EXPECT_EQ(screen->tabBar()->currentIndex(), 1);
    // Changing tabs by dragging keeps the loaded lists, as changing them by the tab bar does.
    EXPECT_EQ(screen->levelsView()->loadCount(), loads);
    EXPECT_EQ(screen->movementsView()->loadCount(), movementLoads);
}

TEST_F(InventoryScreenTest, ActionsOnATileOpenTheirDialogs)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    QListView *list = screen->levelsList();
    ASSERT_TRUE(list);
    // The actions are tried on row 0, so there has to be one.
    ASSERT_GT(list->model()->rowCount(), 0);
    for (const auto &[action, dialog] :
        { std::pair { InventoryScreen::LevelAction::reorderPoint, "reorderPointDialog" },
            std::pair { InventoryScreen::LevelAction::reorderRule, "reorderRuleDialog" } }) {
        // The action boxes are painted parts of the row and not widgets, so the click needs their
        // rectangle, taken in the coordinates of the list's viewport.
        const QRect box = screen->levelActionRect(0, action);
        ASSERT_TRUE(box.isValid());
        // The row's action box, not the row itself.
        testing_support::clickAt(list->viewport(), box.center());
        ASSERT_TRUE(waitForRoute(dialog));
        click(in(top(), "cancel"));
        // The dialog has to be gone before the next round, or the click on the second action would
        // not reach the list.
        ASSERT_TRUE(waitFor([&] { return top() == screen; }));
    }
}

// The levels and the movements mark the row the keyboard is on, in both looks at a phone's and a
// desktop's width.
TEST_F(InventoryScreenTest, TheListsMarkTheRowTheKeyboardIsOn)
{
    signIn(seed::kOwnerPhone);
    InventoryScreen *screen = open();
    screen->chooseWarehouse(s(seed::kGroceryMainWarehouse));
    waitSettled(screen);
    // The helper returns what it found wrong as a list of texts, so an empty list is a pass and a
    // failure prints the texts.
    EXPECT_EQ(testing_support::shootKeyboardRow(
                  navigator.get(), screen->levelsList(), QStringLiteral("inventory-levels-keyboard-row")),
        QStringList());
    // The movements load on this first visit, so their rows have to be there before the keyboard
    // can be put on one.
    screen->tabBar()->setCurrentIndex(1);
    ASSERT_TRUE(waitFor([&] { return screen->movementsView()->phase() == AsyncViewBase::Phase::content; }));
    EXPECT_EQ(testing_support::shootKeyboardRow(
                  navigator.get(), screen->movementsList(), QStringLiteral("inventory-movements-keyboard-row")),
        QStringList());
}

TEST_F(InventoryScreenTest, PicturesOfTheLevelsMovementsAndDialogs)
{
    signIn(seed::kOwnerPhone);
    // Mixed states on the main shelf: one empty, two low, the rest normal.
    for (const auto &[variant, point] : { std::pair { "var-coffee", 45.0 }, std::pair { "var-tea", 30.0 } }) {
        const StandinProcess::Reply reply = standin.call("POST", QStringLiteral("/me/inventory/stock/reorder-point"),
            QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
                { QStringLiteral("variantId"), s(variant) }, { QStringLiteral("reorderPoint"), point } },
            token());
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    // A count sets the final quantity rather than adding to it, so 0 leaves this shelf empty.
    const StandinProcess::Reply counted = standin.call("POST", QStringLiteral("/me/inventory/stock/adjust"),
        QJsonObject { { QStringLiteral("warehouseId"), s(seed::kGroceryMainWarehouse) },
            { QStringLiteral("variantId"), s(seed::kJuiceSmallVariant) }, { QStringLiteral("quantity"), 0 } },
        token());
    ASSERT_EQ(counted.status, 201) << counted.body.toStdString();

    // Two looks by two window sizes give four rounds. The theme is applied to the whole
    // application before the page is built, so the page is created in the look it is pictured in.
    for (const bool dark : { false, true }) {
        AppTheme::apply(*qApp, dark);
        for (const auto &[width, height] : { std::pair { 420, 860 }, std::pair { 1280, 820 } }) {
            // Keeps the rounds from overwriting each other's files: a width under 600 counts as a
            // phone, so 420 in the dark look ends in "phone-dark" and 1280 in the light look in
            // "desktop-light".
            const QString suffix
                = QStringLiteral("%1-%2").arg(width < 600 ? QStringLiteral("phone") : QStringLiteral("desktop"),
                    dark ? QStringLiteral("dark") : QStringLiteral("light"));
            InventoryScreen *screen = open(pickingVariant(QStringLiteral("var-milk")), width, height);
            screen->chooseWarehouse(s(seed::kGroceryMainWarehouse));
            waitSettled(screen);
            // The empty and the low shelves are at the end of the list.
            screen->levelsList()->scrollToBottom();
            testing_support::savePng(navigator.get(), QStringLiteral("inventory-levels-") + suffix);
            screen->tabBar()->setCurrentIndex(1);
            ASSERT_TRUE(waitFor([&] { return screen->movementsView()->phase() == AsyncViewBase::Phase::content; }));
            testing_support::savePng(navigator.get(), QStringLiteral("inventory-movements-") + suffix);
            screen->tabBar()->setCurrentIndex(0);

            QWidget *sheet = openSheet(screen);
            chooseVariant(sheet);
            type(in<QLineEdit>(sheet, "note"), QStringLiteral("شحنة الصباح"));
            auto *supplier = in<QComboBox>(sheet, "supplier");
            // The suppliers arrive after the sheet has opened. More than one entry means a
            // supplier is there besides the first entry, so index 1 can be chosen.
            ASSERT_TRUE(waitFor([&] { return supplier->count() > 1; }));
            supplier->setCurrentIndex(1);
            testing_support::savePng(navigator.get(), QStringLiteral("inventory-sheet-") + suffix);
            // Closes the sheet without saving, so the stock stays the same for the pictures of the
            // later rounds.
            navigator->pop();

            // Started without run(), because the dialog is only pictured and then popped; its end
            // is not checked.
            spawn(screen->setReorderRule(level(s(seed::kJuiceSmallVariant), s(seed::kGroceryMainWarehouse))),
                QStringLiteral("rule"));
            ASSERT_TRUE(waitForRoute("reorderRuleDialog"));
            testing_support::savePng(navigator.get(), QStringLiteral("inventory-rule-dialog-") + suffix);
            navigator->pop();
            // Takes down this round's window and page, so that the next open() builds them anew in
            // the next size or look.
            navigator.reset();
        }
    }
    // The theme belongs to the application, which outlives this test, so the light look is put
    // back for the tests that follow.
    AppTheme::apply(*qApp, false);
}

} // namespace
