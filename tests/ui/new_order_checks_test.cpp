// The sale form's checks before a save, in their order, with what they say, and the amounts a sale
// cannot be made at (the quick sale's too); the prescription sheet; the credit-limit check for owners
// and employees, and when it cannot ask the server.
#include "new_order_support.h"

#include "services/sale_writer.h"
#include "support/snack_bar_support.h"

#include <QCalendarWidget>

#include <cmath>
#include <limits>

using namespace kit;

using namespace neworder;

namespace {

// Adds two helpers to the form's fixture: one takes a customer through the real dialog, so the
// credit tests run against the customer's debt on the server; the other counts balance reads, so a
// test can tell whether the check asked the server at all.
class NewOrderChecksTest : public NewOrderFixture
{
protected:
    // Picks a customer of the stand-in through the customer dialog.
    void pickCustomer(NewOrderScreen *screen, const char *id)
    {
        // Choosing this mode opens the customer dialog, whose list fills later, so the row is
        // awaited before it is clicked. The form has its customer only after another wait. A
        // failed ASSERT leaves this helper alone; the calling test runs on.
        click(screen, "mode-existing");
        const QString key = QString::fromLatin1(id);
        ASSERT_TRUE(waitFor([&] { return listRow(topNamed("customerPicker"), "customers", key) >= 0; }));
        clickListRow(topNamed("customerPicker"), "customers", key);
        ASSERT_TRUE(waitFor([&] { return screen->customer().has_value(); }));
        EXPECT_EQ(screen->customerMode(), NewOrderScreen::CustomerMode::existing);
    }

    // The count is cumulative within a test: a figure that stays the same across a second sale
    // means that this sale asked for no balance.
    qsizetype balanceRequests(const char *id)
    {
        return standin.requests(QStringLiteral("/api/me/customers/%1/balance").arg(s(id)), "GET").size();
    }
};

TEST(NewOrderForm, SerialNumbersMustMatchTheRoundedQuantity)
{
    struct Case {
        double quantity;
        int serials;
        QString trackingMode;
        bool refused;
    };
    // The quantity is rounded first and then compared with the number of serials: 2.5 becomes 3
    // and matches three, 2.4 becomes 2 and does not. A serial item with no numbers at all is
    // refused, while an item tracked as "none" needs none.
    const QList<Case> cases {
        { 2.5, 3, QStringLiteral("serial"), false }, // halves round away from zero
        { 2.4, 3, QStringLiteral("serial"), true },
        { 3, 3, QStringLiteral("serial"), false },
        { 1, 0, QStringLiteral("serial"), true },
        { 2, 0, QStringLiteral("none"), false },
    };
    for (const Case &c : cases) {
        sale_order::Line line;
        line.productName = QStringLiteral("هاتف");
        line.quantity = c.quantity;
        line.trackingMode = c.trackingMode;
        for (int i = 0; i < c.serials; ++i)
            line.serialNumbers << QString::number(i);
        EXPECT_EQ(sale_order::lineMissingSerials({ line }).has_value(), c.refused) << c.quantity << " " << c.serials;
    }
}

// Amounts a sale can reach without a typing slip: a price of 1e308 sold twice, two lines whose
// sum is past a number, a tax that takes the total there, a price below 0 cached before the pull
// refused such prices. The form's checks and the quick sale's refuse them all with a reason.
TEST(NewOrderForm, LinesAndTotalsThatAreNotFiniteNumbersAreRefused)
{
    // The variant id is just the name again, which keeps the lines of one case apart. Only the
    // price and the quantity matter to the outcome.
    const auto line = [](const char *name, double price, double quantity) {
        sale_order::Line out;
        out.productName = QString::fromUtf8(name);
        out.variantId = out.productName;
        out.unitPrice = price;
        out.quantity = quantity;
        return out;
    };
    // Both line messages name «زيت», so a case with two lines also checks which one is blamed. In
    // the case of the price below 0 the good line comes first, so the check has to go on past it.
    const QString lineTotal = QStringLiteral("إجمالي البند غير صالح لِـ «زيت»");
    const QString linePrice = QStringLiteral("سعر الوحدة غير صالح لِـ «زيت»");
    const QString total = QStringLiteral("إجمالي الطلب غير صالح");
    struct Case {
        const char *name;
        QList<sale_order::Line> lines;
        QString tax;
        QString refusal; // empty: the sale passes
    };
    // A double ends near 1.797e308. Twice 1e308 is past it within one line; 1.5e308 and 1e308 are
    // each finite but their sum is not, so the total is blamed; 1.7e308 passes as a line until the
    // tax of 1e308 is added. The last case comes to 3e307 + 3e307 + 1e307 = 7e307 and is accepted.
    // A price that is itself NaN, infinite or negative gets the price message, not the line
    // total's.
    const QList<Case> cases {
        { "a price of 1e308 sold twice", { line("زيت", 1e308, 2) }, {}, lineTotal },
        { "two lines whose sum is past a number", { line("زيت", 1e308, 1.5), line("سمن", 1e308, 1) }, {}, total },
        { "a tax that takes the total past a number", { line("زيت", 1.7e308, 1) }, QStringLiteral("1e308"), total },
        { "a price below 0", { line("سمن", 100, 1), line("زيت", -5, 1) }, {}, linePrice },
        { "a price that is not a number", { line("زيت", std::nan(""), 1) }, {}, linePrice },
        { "an infinite price", { line("زيت", std::numeric_limits<double>::infinity(), 1) }, {}, linePrice },
        { "the largest sale that is a number", { line("زيت", 1e307, 3), line("سمن", 1e307, 3) },
            QStringLiteral("1e307"), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The draft names a warehouse so that a missing one cannot be the reason for a refusal.
        // Each case gets a new draft, and nothing carries over from the one before.
        sale_order::SaleDraft draft;
        draft.warehouseId = QStringLiteral("wh");
        draft.lines = c.lines;
        draft.taxText = c.tax;
        EXPECT_EQ(sale_order::checkSale(draft).refusal, c.refusal);
    }

    // The quick sale prices its lines from the cache and refuses the same way; a cached price past what
    // the till shows is no price, with the reason of a price that cannot be read.
    struct Quick {
        const char *name;
        QList<std::pair<double, double>> lines; // price and quantity of one product each
        QString refusal;
    };
    // The prices here stay within what the till shows, save in the last two cases, so large
    // quantities do the overflowing: 9e15 × 1e300 fails as a line, while 1.35e308 + 9e307 fails
    // only as a sum. Two lines of 8.1e307 make 1.62e308, still a number. 1.5e306 is finite too,
    // yet it is refused as an unreadable price before its line total matters.
    const QList<Quick> quick {
        { "a cached price of 9e15 sold 1e300 times", { { 9e15, 1e300 } }, lineTotal },
        { "a cached price below 0", { { -5, 1 } }, linePrice },
        { "the largest cached price sold once", { { 9007199254740992.0, 1 } }, {} },
        { "two lines whose sum is past a number", { { 9e15, 1.5e292 }, { 9e15, 1e292 } }, total },
        { "the largest sale that is a number", { { 9e15, 9e291 }, { 9e15, 9e291 } }, {} },
        { "a cached price past what the till shows", { { 1.5e306, 1 } }, noReadablePriceMessage() },
        { "a cached price of 1e308", { { 1e308, 1 } }, noReadablePriceMessage() },
    };
    for (const Quick &q : quick) {
        SCOPED_TRACE(q.name);
        QList<CachedProduct> products;
        QHash<QString, CachedVariant> variants;
        PosCart cart;
        // Product, variant and cart entry are tied by id: the cart holds "v0", whose variant
        // points to product "p0". The first product has to be «زيت», because the expected line
        // messages name it.
        for (qsizetype i = 0; i < q.lines.size(); ++i) {
            CachedProduct product;
            product.id = QStringLiteral("p") + QString::number(i);
            product.name = i == 0 ? QStringLiteral("زيت") : QStringLiteral("سمن");
            product.basePrice = q.lines[i].first;
            products.append(product);
            const CachedVariant variant { QStringLiteral("v") + QString::number(i), product.id };
            variants.insert(variant.id, variant);
            cart.set(variant.id, q.lines[i].second);
        }
        const sale_order::QuickOrder order = sale_order::quickSaleLines(cart, products, variants, std::nullopt, {});
        EXPECT_EQ(order.refusal, q.refusal);
        // Lines and a refusal exclude each other: one bad line empties the whole quick sale, and
        // the good ones are not returned alone.
        EXPECT_EQ(order.lines.isEmpty(), !q.refusal.isEmpty());
    }
}

TEST_F(NewOrderChecksTest, ChecksRefuseInOrderAndWriteNothing)
{
    harness->connectivity.goOffline();
    struct Case {
        const char *name;
        PosCart cart;
        std::function<void(NewOrderScreen *)> fill;
        QString message;
    };
    // Builds the step that fills the form for one case. It presses the way of paying before it
    // types, since the partial amount belongs to the partial payment.
    auto fields
        = [this](std::initializer_list<std::pair<const char *, QString>> values, const char *payment = nullptr) {
              // The values are copied into a QList because the array behind an initializer_list is
              // gone once the case has been built, while this function runs later, in the loop.
              // The names are string literals, so their pointers stay valid.
              return [this, values = QList<std::pair<const char *, QString>>(values), payment](NewOrderScreen *screen) {
                  if (payment)
                      click(screen, payment);
                  for (const auto &[name, text] : values)
                      type(screen, name, text);
              };
          };
    // Cases with two mistakes fix the order: the missing line is reported before the bad discount,
    // and the missing serial numbers before the bad tax. For a partial payment, empty and 0 share
    // one message and unreadable text has another. It must also be strictly below the total with
    // tax: 18,000 + 2,000 = 20,000, so 20,000 is refused.
    const QList<Case> cases {
        { "no line, even with a bad discount", {}, fields({ { "discount", QStringLiteral("abc") } }),
            QStringLiteral("أضف بنداً واحداً على الأقل") },
        { "a phone without its serial numbers", cartOf({ { "var-rice", 1 }, { "loc-phone-v", 2 } }),
            fields({ { "tax", QStringLiteral("x") } }), QStringLiteral("اختر أرقام IMEI لِـ «هاتف تجريبي»") },
        { "a price that is not a number", cartOf({ { "var-rice", 1 } }),
            [this](NewOrderScreen *screen) {
                type(screen->cardOf(QStringLiteral("var-rice"))->priceField(), QStringLiteral("18,000"));
            },
            QStringLiteral("سعر الوحدة غير صالح لِـ «أرز مصري 1 كغ»") },
        { "a price whose line total is past a number", cartOf({ { "var-rice", 2 } }),
            [this](NewOrderScreen *screen) {
                // 1e308 can be read as a price, and only the quantity of 2 takes it past a double.
                // That is why the line total is refused here and not the unit price.
                type(screen->cardOf(QStringLiteral("var-rice"))->priceField(), QStringLiteral("1e308"));
            },
            QStringLiteral("إجمالي البند غير صالح لِـ «أرز مصري 1 كغ»") },
        { "discount text", cartOf({ { "var-rice", 1 } }), fields({ { "discount", QStringLiteral("abc") } }),
            QStringLiteral("الخصم غير صالح") },
        { "discount nan", cartOf({ { "var-rice", 1 } }), fields({ { "discount", QStringLiteral("nan") } }),
            QStringLiteral("الخصم غير صالح") },
        { "tax inf", cartOf({ { "var-rice", 1 } }), fields({ { "tax", QStringLiteral("inf") } }),
            QStringLiteral("الضريبة غير صالحة") },
        { "negative tax", cartOf({ { "var-rice", 1 } }), fields({ { "tax", QStringLiteral("-5") } }),
            QStringLiteral("الضريبة غير صالحة") },
        { "partial empty", cartOf({ { "var-rice", 1 } }), fields({ { "partial", QString() } }, "payment-partial"),
            QStringLiteral("أدخل مبلغ الدفعة الجزئية") },
        { "partial zero", cartOf({ { "var-rice", 1 } }),
            fields({ { "partial", QStringLiteral("0") } }, "payment-partial"),
            QStringLiteral("أدخل مبلغ الدفعة الجزئية") },
        { "partial text", cartOf({ { "var-rice", 1 } }),
            fields({ { "partial", QStringLiteral("1e3x") } }, "payment-partial"),
            QStringLiteral("مبلغ الدفعة الجزئية غير صالح") },
        { "partial equal to the total after tax", cartOf({ { "var-rice", 1 } }),
            fields({ { "tax", QStringLiteral("2000") }, { "partial", QStringLiteral("20000") } }, "payment-partial"),
            QStringLiteral("الدفعة الجزئية يجب أن تكون أقل من الإجمالي") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<NewOrderScreen> screen = open(c.cart);
        c.fill(screen);
        pressSave(screen);
        // After a refusal the form must be ready for another try: still open, no longer saving,
        // with the save button's usual label. The outbox is shared by all the cases, so a row
        // written by an earlier one would show here too.
        EXPECT_TRUE(testing_support::showsSnackBar(*navigator, c.message));
        EXPECT_TRUE(pageOpen(screen));
        EXPECT_FALSE(screen->saving());
        EXPECT_EQ(find<UxButton>(screen, "save")->label(), QStringLiteral("حفظ البيع"));
        EXPECT_TRUE(outbox().isEmpty());
    }

    // Without any cached warehouse nothing else is looked at.
    await(harness->db.write(
        [](SQLite::Database &raw) { raw.exec("DELETE FROM cached_warehouses"); }, { DbTable::CachedWarehouses }));
    QPointer<NewOrderScreen> screen = open();
    // This form has no lines either, yet the message is about the warehouse, which shows that the
    // warehouse is checked before the lines.
    pressSave(screen);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("اختر مستودعاً")));
    // Nor can serial numbers be picked.
    awaitValue(screen->addVariant(CachedVariant { QStringLiteral("loc-phone-v"), QStringLiteral("loc-phone") }));
    EXPECT_FALSE(topNamed("serialPicker"));
    EXPECT_TRUE(screen->lines().isEmpty());
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(NewOrderChecksTest, PrescriptionSheetDismissedWritesNothingFilledGoesWithTheOrder)
{
    harness->connectivity.goOffline();
    // The medicine is what brings up the prescription sheet; the rice beside it shows that one
    // such item in a mixed sale is enough.
    QPointer<NewOrderScreen> screen = open(cartOf({ { "loc-med-v", 1 }, { "var-rice", 1 } }));
    click(screen, "save");
    ASSERT_TRUE(waitFor([&] { return topNamed("prescriptionSheet"); }));
    testing_support::savePng(navigator.get(), QStringLiteral("new-order-prescription-sheet"));
    QTest::keyClick(find<QLineEdit>(topNamed("prescriptionSheet"), "doctor"), Qt::Key_Escape);
    // The counter goes up when a save attempt ends, whether or not it wrote an order: 1 after the
    // dismissed sheet, 2 after the filled one.
    ASSERT_TRUE(waitFor([&] { return *saves == 1; }));
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty());
    EXPECT_TRUE(pageOpen(screen));

    click(screen, "save");
    ASSERT_TRUE(waitFor([&] { return topNamed("prescriptionSheet"); }));
    QWidget *sheet = topNamed("prescriptionSheet");
    // A patient's name alone is not enough: the sheet wants the doctor's name or the
    // prescription's number, and stays open with its error until one is given. Typing the doctor
    // clears the error at once, before another confirm.
    type(sheet, "patient", QStringLiteral("ليلى"));
    click(sheet, "confirm");
    EXPECT_EQ(find<QLabel>(sheet, "error")->text(), QStringLiteral("أدخل اسم الطبيب أو رقم الوصفة"));
    EXPECT_TRUE(find<QLabel>(sheet, "error")->isVisible());
    EXPECT_EQ(topNamed("prescriptionSheet"), sheet);
    type(sheet, "doctor", QStringLiteral("  د. سليم الخوري "));
    EXPECT_FALSE(find<QLabel>(sheet, "error")->isVisible());
    click(sheet, "pickDate");
    ASSERT_TRUE(waitFor([&] { return topNamed("datePicker"); }));
    const QDate today = harness->clock.now().date();
    auto *calendar = find<QCalendarWidget>(topNamed("datePicker"), "calendar");
    // The limits follow the harness's clock: no date after today, and none before 1 January two
    // years back, so on any day of 2025 the earliest would be 2023-01-01.
    EXPECT_EQ(calendar->maximumDate(), today);
    EXPECT_EQ(calendar->minimumDate(), QDate(today.year() - 2, 1, 1));
    calendar->setSelectedDate(today.addDays(-3));
    click(topNamed("datePicker"), "choose");
    ASSERT_TRUE(
        waitFor([&] { return find<QLabel>(sheet, "dateText")->text().startsWith(QStringLiteral("التاريخ: ")); }));
    // U+202A and U+202C are invisible marks that keep the date left to right within Arabic text.
    // They are taken out so that the visible characters can be compared.
    EXPECT_EQ(find<QLabel>(sheet, "dateText")->text().remove(QChar(0x202A)).remove(QChar(0x202C)),
        QStringLiteral("التاريخ: ") + today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd")));
    testing_support::savePng(navigator.get(), QStringLiteral("new-order-prescription-filled"));
    click(sheet, "confirm");
    ASSERT_TRUE(waitFor([&] { return *saves == 2; }));
    ASSERT_EQ(outbox().size(), 1);
    // The whole object is compared, so an extra key would fail as well: the prescription number
    // left empty is not sent. The spaces typed around the doctor's name are gone.
    EXPECT_EQ(sentOrder(outbox().first()).value(QStringLiteral("prescription")).toObject(),
        (QJsonObject { { QStringLiteral("patientName"), QStringLiteral("ليلى") },
            { QStringLiteral("doctorName"), QStringLiteral("د. سليم الخوري") },
            { QStringLiteral("issueDate"), today.addDays(-3).toString(QStringLiteral("yyyy-MM-dd")) } }));
    EXPECT_FALSE(pageOpen(screen));
}

TEST_F(NewOrderChecksTest, OwnerMayOverrideTheCreditLimit)
{
    // Fatima owes 180,000 of her 200,000: two bags of rice on credit take her to 216,000.
    QPointer<NewOrderScreen> screen = open(cartOf({ { "var-rice", 2 } }));
    pickCustomer(screen, "cus-grocery-fatima");
    click(screen, "payment-deferred");
    click(screen, "save");
    ASSERT_TRUE(waitFor([&] { return topNamed("creditDialog"); }));
    testing_support::savePng(navigator.get(), QStringLiteral("new-order-credit-override"));
    EXPECT_EQ(find<QLabel>(topNamed("creditDialog"), "text")->text(),
        QStringLiteral("دين العميل سيُصبح 216000.00 وهو يتجاوز الحدّ 200000.00.\n"
                       "هل تريد تجاوز الحدّ يدوياً؟ سيُسَجَّل ذلك في ملاحظة الطلب."));
    // Cancelling ends the save attempt without writing anything and keeps the form, which the
    // second half of the test relies on.
    click(topNamed("creditDialog"), "cancel");
    ASSERT_TRUE(waitFor([&] { return *saves == 1; }));
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(pageOpen(screen));

    std::optional<QJsonObject> receipt;
    // The same page again, now overriding: the order carries the override and the server takes it.
    click(screen, "save");
    // The dialog comes up again on the second save: the earlier answer is not remembered.
    ASSERT_TRUE(waitFor([&] { return topNamed("creditDialog"); }));
    click(topNamed("creditDialog"), "override");
    ASSERT_TRUE(waitFor([&] { return *saves == 2; }));
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::postedMessage()));
    ASSERT_EQ(outbox().size(), 1);
    const OutboxOrder row = outbox().first();
    EXPECT_EQ(row.status, QStringLiteral("synced"));
    EXPECT_EQ(row.customerName, QStringLiteral("فاطمة الزين"));
    const QJsonObject order = sentOrder(row);
    // The override travels as a JSON true, and a sale wholly on credit carries no payments key.
    // The single row and the single POST show that the cancelled attempt sent nothing.
    EXPECT_EQ(order.value(QStringLiteral("overrideCreditLimit")), QJsonValue(true));
    EXPECT_EQ(order.value(QStringLiteral("storeCustomerId")).toString(), QStringLiteral("cus-grocery-fatima"));
    EXPECT_EQ(order.value(QStringLiteral("customerName")).toString(), QStringLiteral("فاطمة الزين"));
    EXPECT_EQ(order.value(QStringLiteral("customerPhone")).toString(), QStringLiteral("+963944333444"));
    EXPECT_FALSE(order.contains(QStringLiteral("payments")));
    EXPECT_EQ(standin.awaitRequests(QStringLiteral("/api/me/sales/orders"), "POST", 1).size(), 1);
}

TEST_F(NewOrderChecksTest, EmployeeIsRefusedOverTheCreditLimit)
{
    // The account is changed before the form is opened, so the form works for the employee from
    // the start.
    signIn("+963900000003");
    QPointer<NewOrderScreen> screen = open(cartOf({ { "var-rice", 2 } }));
    pickCustomer(screen, "cus-grocery-fatima");
    click(screen, "payment-partial");
    // Only the unpaid part adds to the debt: 36,000 − 10,000 = 26,000, and 180,000 + 26,000 =
    // 206,000, still over the limit of 200,000.
    type(screen, "partial", QStringLiteral("10000"));
    click(screen, "save");
    ASSERT_TRUE(waitFor([&] { return topNamed("creditDialog"); }));
    testing_support::savePng(navigator.get(), QStringLiteral("new-order-credit-refused"));
    EXPECT_EQ(find<QLabel>(topNamed("creditDialog"), "text")->text(),
        QStringLiteral("هذا الطلب يجعل دين العميل 206000.00 وهو يتجاوز الحدّ المسموح 200000.00. يتطلب مراجعة المدير."));
    // An employee's dialog has no override button, only an "ok" that ends the attempt with nothing
    // written and no snack bar on top.
    EXPECT_FALSE(find<QAbstractButton>(topNamed("creditDialog"), "override"));
    click(topNamed("creditDialog"), "ok");
    ASSERT_TRUE(waitFor([&] { return *saves == 1; }));
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(pageOpen(screen));
    EXPECT_TRUE(navigator->currentSnackBarText().isEmpty());
    // Paid in full, the customer stays under the limit.
    click(screen, "payment-cash");
    pressSave(screen);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::postedMessage()));
    ASSERT_EQ(outbox().size(), 1);
}

TEST_F(NewOrderChecksTest, CreditCheckGoesOnWhenItCannotAskTheServer)
{
    // The balance cannot be read: the sale goes on and the server's own refusal leaves it pending.
    QPointer<NewOrderScreen> screen = open(cartOf({ { "var-rice", 2 } }));
    pickCustomer(screen, "cus-grocery-fatima");
    click(screen, "payment-deferred");
    // The fault is set after the customer has been picked and covers the balance path alone, so
    // the order itself still reaches the server.
    standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/me/customers/{id}/balance"), .status = 500 });
    pressSave(screen);
    EXPECT_EQ(balanceRequests("cus-grocery-fatima"), 1);
    EXPECT_FALSE(pageOpen(screen));
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::postFailedMessage()));
    ASSERT_EQ(outbox().size(), 1);
    EXPECT_EQ(outbox().first().status, QStringLiteral("pending"));
    // Nobody was asked about the limit, so the order must not claim an override.
    EXPECT_FALSE(sentOrder(outbox().first()).contains(QStringLiteral("overrideCreditLimit")));

    // Offline: no balance asked for; the sale waits for the sync.
    const QList<OutboxOrder> before = outbox();
    screen = open(cartOf({ { "var-rice", 2 } }));
    pickCustomer(screen, "cus-grocery-fatima");
    click(screen, "payment-deferred");
    // The connection is cut only after the customer has been picked, because the customer list
    // needs the network.
    harness->connectivity.goOffline();
    pressSave(screen);
    // Still 1, the read from the first sale: the offline sale added none.
    EXPECT_EQ(balanceRequests("cus-grocery-fatima"), 1);
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, sale_writer::offlineMessage()));
    // The first sale's pending order is still in the outbox, so only rows added since the snapshot
    // are counted.
    EXPECT_EQ(newRows(before).size(), 1);
    // And the customer list needs the network.
    screen = open(cartOf({ { "var-rice", 1 } }));
    click(screen, "mode-existing");
    EXPECT_TRUE(testing_support::showsSnackBar(*navigator, QStringLiteral("قائمة العملاء تحتاج اتصالاً")));
    EXPECT_FALSE(topNamed("customerPicker"));
}

} // namespace
