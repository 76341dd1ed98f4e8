// The pages of sales and their money (customers, orders, the cash drawer, expenses, deliveries and
// vehicles, the account statements, the wholesale store's cart) with the answer of their writes lost
// after the server made them: a 2xx whose body stops, and for the changes and deletes of a list a
// gateway's 503. None says "فشل" of either, each shows what the server holds, and none makes its write
// twice.
#include "page_writes_support.h"

#include "screens/accounting/cash_session_screen.h"
#include "screens/accounting/expenses_screen.h"
#include "screens/customers/customers_list_screen.h"
#include "screens/logistics/delivery_detail_screen.h"
#include "screens/logistics/new_delivery_screen.h"
#include "screens/logistics/vehicles_screen.h"
#include "screens/orders/order_detail_screen.h"
#include "screens/platform_store/cart_screen.h"
#include "seed_ids_store.h"
#include "widgets/parts/ledger_sheet.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/ux_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace section_screen_test {

namespace {

namespace seed = standin::seed;

// The rows work as closures over the fixture: open prepares the page, press makes the write, held
// counts on the server and listed counts on the page. Dialogs are mostly opened by calling the
// page's own method, and some records are made while the rows are being built, so a test must have
// signed in before it asks for the list rows.
class SalesWrites : public PageWritesTest
{
protected:
    SalesWrites() : PageWritesTest(u"page_writes_sales"_s) { }

    // ----- the stand-in's side -----

    QString created(const QString &path, const QJsonObject &body) const
    {
        // A refused setup is reported here, with the server's answer, and not later as a card that
        // cannot be found. EXPECT is used because ASSERT cannot leave a function that returns a
        // value; after a failure the id is normally empty and the row goes on.
        const StandinProcess::Reply reply = standin.call("POST", path, body, token());
        EXPECT_LT(reply.status, 300) << reply.body.toStdString();
        return reply.object().value("id"_L1).toString();
    }
    // A field the answer lacks reads as an empty string, 0 or an empty array, and the rows lean on
    // this: no open cash session, for example, shows as an empty id.
    QJsonObject record(const QString &path) const { return standin.call("GET", path, std::nullopt, token()).object(); }
    int countWhere(const QString &path, const QString &key, const QString &value) const
    {
        // Each match counts, so a customer saved twice under one name gives 2 and not 1.
        int found = 0;
        for (const QJsonValue &record : listOf(path))
            found += record[key].toString() == value ? 1 : 0;
        return found;
    }
    // A confirmed sale of one kilogram of rice, paid in cash.
    QString newOrder() const
    {
        // One unit at 5000 and a cash payment of 5000, so the order is paid in full. Each call
        // makes another order, which lets a row cancel or fulfil one that no other row uses.
        return created(u"/me/sales/orders"_s,
            QJsonObject { { u"warehouseId"_s, QString::fromLatin1(seed::kGroceryMainWarehouse) },
                { u"items"_s,
                    QJsonArray { QJsonObject { { u"variantId"_s, QString::fromLatin1(seed::kRiceVariant) },
                        { u"quantity"_s, 1 }, { u"unitPrice"_s, 5000 } } } },
                { u"payments"_s, QJsonArray { QJsonObject { { u"method"_s, u"cash"_s }, { u"amount"_s, 5000 } } } } });
    }
    int entriesOf(const QString &kind, const QString &id, const QString &type) const
    {
        // The path is built by adding an "s" to the kind, so "customer" reads the ledger under
        // "/me/accounting/customers/". It works for the two kinds used here, while a kind with an
        // irregular plural would need another way.
        int found = 0;
        const QJsonObject statement = record(u"/me/accounting/"_s + kind + u"s/"_s + id + u"/ledger"_s);
        for (const QJsonValue &entry : statement.value("entries"_L1).toArray())
            found += entry[u"type"_s].toString() == type ? 1 : 0;
        return found;
    }
    QJsonArray cartLines() const { return record(u"/me/platform-store/cart"_s).value("items"_L1).toArray(); }
    void addToCart(const char *product, double quantity) const
    {
        // Goes to the server past the page, so a cart page already open does not learn of the line
        // from this call. A refusal is reported but does not stop the test.
        const StandinProcess::Reply reply = standin.call("POST", u"/me/platform-store/cart/items"_s,
            QJsonObject { { u"productId"_s, QString::fromLatin1(product) }, { u"quantity"_s, quantity } }, token());
        EXPECT_LT(reply.status, 300) << reply.body.toStdString();
    }
    // Without a quantity it counts the lines of the product; with one, only the lines of exactly
    // that quantity. For a line of 2.5, linesOf(product) gives 1 and linesOf(product, 3.5) gives
    // 0. The exact comparison holds because 2.5 and 3.5 have exact binary forms.
    int linesOf(const char *product, std::optional<double> quantity = std::nullopt) const
    {
        int found = 0;
        for (const QJsonValue &line : cartLines()) {
            // The product's id is accepted from the line itself or from the product nested in it.
            // A line is passed over only when neither of them matches.
            if (line[u"productId"_s].toString() != QLatin1String(product)
                && line[u"product"_s][u"id"_s].toString() != QLatin1String(product))
                continue;
            // The conditional binds more loosely than the or, so this adds 1 when no quantity was
            // asked for or when the quantity agrees.
            found += !quantity || line[u"quantity"_s].toDouble() == *quantity ? 1 : 0;
        }
        return found;
    }

    // ----- the pages -----

    template<typename Screen> Screen *opened(Screen *page)
    {
        // The caller makes the page and gets the same pointer back with its own type, so no cast
        // is needed. The wait ends on an empty list as well as on content.
        shown(page);
        spinUntil([page] { return page->view()->phase() != AsyncViewBase::Phase::loading; });
        return page;
    }
    // The dialog `name` on top of the window, once it shows.
    QWidget *dialogOnTop(const char *name)
    {
        // The dialogs open from calls that were only started, so they may need a few turns of the
        // event loop to appear.
        spinUntil(
            [&] { return navigator->topOverlay() && navigator->topOverlay()->objectName() == QLatin1String(name); });
        // Looked at again after the wait, which may have ended without the dialog. The caller then
        // gets null and not some other overlay.
        QWidget *top = navigator->topOverlay();
        return top && top->objectName() == QLatin1String(name) ? top : nullptr;
    }
    // The button `button` of the dialog `name` while that dialog is on top; none once it has closed.
    QAbstractButton *inDialog(const char *name, const char *button) const
    {
        // Does not wait, unlike dialogOnTop. It is asked at each press, also after the dialog has
        // closed, and a closed dialog must simply give no button.
        QWidget *top = navigator->topOverlay();
        return top && top->objectName() == QLatin1String(name)
            ? top->findChild<QAbstractButton *>(QLatin1String(button))
            : nullptr;
    }
    // Types `amount` into the amount prompt and confirms it.
    bool answerPrompt(const QString &amount)
    {
        // Without a prompt nothing is typed and the answer is false, so the press that called it
        // reports that no write was made.
        QWidget *prompt = dialogOnTop("uxPromptDialog");
        if (!prompt)
            return false;
        testing_support::typeOver(find<QLineEdit>(prompt, u"promptField"_s), amount);
        click(find(prompt, u"promptConfirm"_s));
        return true;
    }
    static kit::UxButton *labelled(QWidget *page, const QString &label)
    {
        // Finds a button by the words on it, for one that is not looked up by an object name. The
        // label must match exactly, so a change of the wording on the page has to be made here
        // too. Hidden buttons are passed over.
        for (kit::UxButton *button : page->findChildren<kit::UxButton *>()) {
            if (button->label() == label && button->isVisibleTo(page))
                return button;
        }
        return nullptr;
    }
    static int namedIn(const CustomersListScreen *page, const QString &name)
    {
        // Three answers are kept apart: 0 when the list is known to be empty, -1 when it cannot be
        // read yet, and otherwise the number of customers of that name. The empty phase is tested
        // first, since the next check would turn it into -1.
        if (page->view()->phase() == AsyncViewBase::Phase::empty)
            return 0;
        if (page->view()->phase() != AsyncViewBase::Phase::content || !page->shown())
            return -1;
        int found = 0;
        for (const QJsonObject &customer : page->shown()->records())
            found += customer.value("name"_L1).toString() == name ? 1 : 0;
        return found;
    }
    static std::optional<QJsonObject> customerNamed(const CustomersListScreen *page, const QString &name)
    {
        // Gives nothing while no records are loaded, so it can be polled until the customer
        // appears. The record is returned as a copy and stays usable when the page replaces its
        // list.
        if (!page->shown())
            return std::nullopt;
        for (const QJsonObject &customer : page->shown()->records()) {
            if (customer.value("name"_L1).toString() == name)
                return customer;
        }
        return std::nullopt;
    }
    static QWidget *cartTile(QWidget *page, const QString &name)
    {
        // A tile is known by the product's name in its label. One that is hidden does not count,
        // so a line taken off the page reads as gone even if its widget still exists.
        for (QWidget *tile : page->findChildren<QWidget *>(u"cartTile"_s)) {
            auto *label = tile->findChild<QLabel *>(u"name"_s);
            if (label && label->text() == name && tile->isVisibleTo(page))
                return tile;
        }
        return nullptr;
    }
    QString productName(const char *product) const
    {
        // The tiles show names while the rows know products by id, so the name is asked from the
        // catalog and not written into the test.
        return record(u"/me/platform-store/catalog/"_s + QLatin1String(product)).value("name"_L1).toString();
    }

    // A confirmed order without an open delivery, from those the new delivery's form offers.
    QString orderWithoutDelivery(const NewDeliveryScreen *form) const
    {
        // An order is taken while it has a delivery in any state but delivered or canceled, so a
        // failed delivery still holds its order. The first order of the form that is not taken is
        // chosen, and an empty string is returned when there is none.
        QStringList taken;
        for (const QJsonValue &delivery : listOf(u"/me/logistics/deliveries"_s)) {
            const QString status = delivery[u"status"_s].toString();
            if (status != "delivered"_L1 && status != "canceled"_L1)
                taken << delivery[u"orderId"_s].toString();
        }
        for (const QJsonObject &order : form->orders()) {
            if (!taken.contains(order[u"id"_s].toString()))
                return order[u"id"_s].toString();
        }
        return {};
    }

    // ----- the rows -----

    // The changes and deletes of the lists, each on a record of its own made for the row.
    QList<PageWrite> listRows(int round)
    {
        // The round keeps the records of two calls apart. For the vehicles it is the last digit of
        // the plate: the three plates end in 71, 81 and 91 in round 1, and in 72, 82 and 92 in
        // round 2.
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        {
            // The first name finds the customer, the second is the one counted. Making the
            // customer in the open step leaves held at 0, since nobody bears the second name until
            // the write.
            const QString name = u"عميل للتعديل "_s + suffix;
            const QString renamed = u"عميل معدّل "_s + suffix;
            rows.append({ .name = "a customer renamed",
                .method = "PATCH",
                .path = u"/api/me/customers/{id}"_s,
                .open =
                    [this, name, renamed] {
                        created(u"/me/customers"_s, QJsonObject { { u"name"_s, name } });
                        auto *page = opened(new CustomersListScreen(*state));
                        // The end of loading alone does not prove that this customer is among the
                        // records, so the row waits for the name itself before it asks for the
                        // record to edit.
                        spinUntil([&] { return customerNamed(page, name).has_value(); });
                        if (const std::optional<QJsonObject> customer = customerNamed(page, name)) {
                            // Started and not awaited: the dialog has to be filled while the call
                            // that opened it is still under way. The same holds for the other
                            // dialogs opened with spawn.
                            spawn(page->addOrEdit(*customer), u"test: a customer's dialog"_s);
                            if (QWidget *dialog = dialogOnTop("customerDialog"))
                                testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), renamed);
                        }
                        return page;
                    },
                .press = [this](QWidget *) { return pressIfOffered(inDialog("customerDialog", "save")); },
                .held = [this, renamed] { return countWhere(u"/me/customers"_s, u"name"_s, renamed); },
                .listed
                = [renamed](QWidget *page) { return namedIn(static_cast<CustomersListScreen *>(page), renamed); } });
        }
        {
            // Made before the row counts what the server holds.
            const QString name = u"عميل للحذف "_s + suffix;
            created(u"/me/customers"_s, QJsonObject { { u"name"_s, name } });
            rows.append({ .name = "a customer deleted",
                .method = "DELETE",
                .path = u"/api/me/customers/{id}"_s,
                .open = [this] { return opened(new CustomersListScreen(*state)); },
                .press =
                    [this, name](QWidget *page) {
                        // Without loaded records there is no row to delete, and the press gives
                        // false. It also does so when the name is no longer listed, so a deleted
                        // customer does not lead to a second delete.
                        auto *list = static_cast<CustomersListScreen *>(page);
                        if (!list->shown())
                            return false;
                        const QList<QJsonObject> &records = list->shown()->records();
                        // The index is needed and not just the record, because the menu is asked
                        // for by row.
                        for (int row = 0; row < records.size(); ++row) {
                            if (records[row].value("name"_L1).toString() != name)
                                continue;
                            for (QAction *action : list->rowMenu(row)->actions()) {
                                // The action is told by its data and not by its text, so the
                                // wording of the menu can change without touching the test. The
                                // question that follows must be confirmed before the delete is
                                // sent.
                                if (action->data().toString() == "delete"_L1) {
                                    action->trigger();
                                    return answerYes();
                                }
                            }
                        }
                        return false;
                    },
                .held = [this, name] { return countWhere(u"/me/customers"_s, u"name"_s, name); },
                .moves = -1,
                .listed = [name](QWidget *page) { return namedIn(static_cast<CustomersListScreen *>(page), name); } });
        }
        // Shared by the rows of the changed and the deleted vehicle, which copy it, as this local
        // is gone when they run. An empty list is a definite 0, which matters when the deleted
        // vehicle was the last one; any other phase without content gives -1.
        const auto vehicleListed = [](QWidget *page, const QString &plate) {
            const AsyncViewBase *view = static_cast<VehiclesScreen *>(page)->view();
            if (view->phase() == AsyncViewBase::Phase::empty)
                return 0;
            if (view->phase() != AsyncViewBase::Phase::content)
                return -1;
            return cardWith(view, u"vehicleCard"_s, plate) ? 1 : 0;
        };
        {
            const QString plate = u"حماه 7"_s + suffix;
            const QString changed = u"حماه 8"_s + suffix;
            rows.append({ .name = "a vehicle changed",
                .method = "PATCH",
                .path = u"/api/me/logistics/vehicles/{id}"_s,
                .open =
                    [this, plate, changed] {
                        // The id leads to the whole record, as the server returns it, and the
                        // dialog is opened on that record and not on the two fields sent here.
                        const QString id = created(u"/me/logistics/vehicles"_s,
                            QJsonObject { { u"plate"_s, plate }, { u"type"_s, u"motorcycle"_s } });
                        auto *page = opened(new VehiclesScreen(*state));
                        spawn(
                            page->addOrEdit(record(u"/me/logistics/vehicles/"_s + id)), u"test: a vehicle's dialog"_s);
                        if (QWidget *dialog = dialogOnTop("vehicleDialog"))
                            testing_support::typeOver(find<QLineEdit>(dialog, u"plate"_s), changed);
                        return page;
                    },
                .press = [this](QWidget *) { return pressIfOffered(inDialog("vehicleDialog", "save")); },
                .held = [this, changed] { return countWhere(u"/me/logistics/vehicles"_s, u"plate"_s, changed); },
                .listed = [vehicleListed, changed](QWidget *page) { return vehicleListed(page, changed); } });
        }
        {
            const QString plate = u"حماه 9"_s + suffix;
            // Made while the rows are built, like the customer to delete, so held is 1 from the
            // start and 0 after the delete.
            created(u"/me/logistics/vehicles"_s, QJsonObject { { u"plate"_s, plate }, { u"type"_s, u"motorcycle"_s } });
            rows.append({ .name = "a vehicle deleted",
                .method = "DELETE",
                .path = u"/api/me/logistics/vehicles/{id}"_s,
                .open = [this] { return opened(new VehiclesScreen(*state)); },
                .press =
                    [this, plate](QWidget *page) {
                        QWidget *card = cardWith(static_cast<VehiclesScreen *>(page)->view(), u"vehicleCard"_s, plate);
                        return card && pressIfOffered(card->findChild<QAbstractButton *>(u"deleteVehicle"_s))
                            && answerYes();
                    },
                .held = [this, plate] { return countWhere(u"/me/logistics/vehicles"_s, u"plate"_s, plate); },
                .moves = -1,
                .listed = [vehicleListed, plate](QWidget *page) { return vehicleListed(page, plate); } });
        }
        // Both cart rows open their page this way. It is copied into their closures, and the page
        // is made anew at each call.
        const auto cartPage = [this] {
            auto *page = opened(new PlatformCartScreen(*state));
            return page;
        };
        {
            const char *product = seed::kStoreCheeseProduct;
            // held counts lines of exactly 3.5: 0 while the line is at 2.5, 1 after one step of
            // the plus button, and 0 again if a second step took it to 4.5. A write made once too
            // often therefore shows in the count.
            rows.append({ .name = "a cart line's quantity changed",
                .method = "PATCH",
                .path = u"/api/me/platform-store/cart/items/{id}"_s,
                .open =
                    [this, product, cartPage] {
                        addToCart(product, 2.5);
                        return cartPage();
                    },
                .press =
                    [this, product](QWidget *page) {
                        // Brought to 3.5: a line that shows 3.5 already asks for nothing more.
                        QWidget *tile = cartTile(page, productName(product));
                        // The label is compared as text, so this also rests on the page writing
                        // the quantity as "2.5". A missing tile stops the press before the label
                        // is read.
                        if (!tile || find<QLabel>(tile, u"quantity"_s)->text() != "2.5"_L1)
                            return false;
                        return pressIfOffered(find<QAbstractButton>(tile, u"plus"_s));
                    },
                .held = [this, product] { return linesOf(product, 3.5); },
                .listed =
                    [this, product](QWidget *page) {
                        // This row leaves its line in the cart, so an empty cart is not an
                        // expected end and gives -1 like any other phase without content.
                        if (static_cast<PlatformCartScreen *>(page)->view()->phase() != AsyncViewBase::Phase::content)
                            return -1;
                        QWidget *tile = cartTile(page, productName(product));
                        return tile && find<QLabel>(tile, u"quantity"_s)->text() == "3.5"_L1 ? 1 : 0;
                    } });
        }
        {
            const char *product = seed::kStoreDollarProduct;
            // Added while the rows are built, so this line is already in the cart when the row
            // before changes its own quantity. That is why the cart's counts go by product and not
            // by the number of lines.
            addToCart(product, 1);
            rows.append({ .name = "a cart line removed",
                .method = "DELETE",
                .path = u"/api/me/platform-store/cart/items/{id}"_s,
                .open = cartPage,
                .press =
                    [this, product](QWidget *page) {
                        // No answerYes here, unlike the deletes of customers and vehicles: the
                        // press ends with the tile's button. With the tile gone there is nothing
                        // to press.
                        QWidget *tile = cartTile(page, productName(product));
                        return tile && pressIfOffered(find<QAbstractButton>(tile, u"delete"_s));
                    },
                .held = [this, product] { return linesOf(product); },
                .moves = -1,
                .listed =
                    [this, product](QWidget *page) {
                        const AsyncViewBase *view = static_cast<PlatformCartScreen *>(page)->view();
                        // Removing the last line leaves the cart in its empty phase, and that must
                        // read as 0 lines and not as a page still unread.
                        if (view->phase() == AsyncViewBase::Phase::empty)
                            return 0;
                        if (view->phase() != AsyncViewBase::Phase::content)
                            return -1;
                        return cartTile(page, productName(product)) ? 1 : 0;
                    } });
        }
        return rows;
    }

    // The creates and the writes of the pages of one record, beside the lists' own.
    QList<PageWrite> otherRows()
    {
        QList<PageWrite> rows;
        {
            // No round in the name, as these rows are built for one test only. The count by name
            // starts at 0, goes to 1 with the create and would reach 2 if it were made twice.
            const QString name = u"عميل جديد للحفظ"_s;
            rows.append({ .name = "a customer created",
                .path = u"/api/me/customers"_s,
                .open =
                    [this, name] {
                        auto *page = opened(new CustomersListScreen(*state));
                        // Called without a record, the same method opens the dialog for a new
                        // customer; with one it edits, as in the row of the renamed customer.
                        spawn(page->addOrEdit(), u"test: a customer's dialog"_s);
                        if (QWidget *dialog = dialogOnTop("customerDialog"))
                            testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), name);
                        return page;
                    },
                .press = [this](QWidget *) { return pressIfOffered(inDialog("customerDialog", "save")); },
                .held = [this, name] { return countWhere(u"/me/customers"_s, u"name"_s, name); },
                .listed = [name](QWidget *page) { return namedIn(static_cast<CustomersListScreen *>(page), name); } });
        }
        {
            const QString plate = u"طرطوس 41"_s;
            rows.append({ .name = "a vehicle added",
                .path = u"/api/me/logistics/vehicles"_s,
                .open =
                    [this, plate] {
                        auto *page = opened(new VehiclesScreen(*state));
                        spawn(page->addOrEdit(), u"test: a vehicle's dialog"_s);
                        if (QWidget *dialog = dialogOnTop("vehicleDialog"))
                            testing_support::typeOver(find<QLineEdit>(dialog, u"plate"_s), plate);
                        return page;
                    },
                .press = [this](QWidget *) { return pressIfOffered(inDialog("vehicleDialog", "save")); },
                .held = [this, plate] { return countWhere(u"/me/logistics/vehicles"_s, u"plate"_s, plate); },
                .listed =
                    [plate](QWidget *page) {
                        const AsyncViewBase *view = static_cast<VehiclesScreen *>(page)->view();
                        // Only content is read here. An empty list gives -1 and not 0, unlike in
                        // vehicleListed, because after an add an empty list is not the state the
                        // row is looking for.
                        if (view->phase() != AsyncViewBase::Phase::content)
                            return -1;
                        return cardWith(view, u"vehicleCard"_s, plate) ? 1 : 0;
                    } });
        }
        {
            // The note identifies the expense on both sides: held looks for it in the server's
            // records and listed in the data the page has loaded. The amount plays no part in the
            // count.
            const QString note = u"فاتورة الكهرباء"_s;
            rows.append({ .name = "an expense recorded",
                .path = u"/api/me/accounting/expenses"_s,
                .open =
                    [this, note] {
                        auto *page = opened(new ExpensesScreen(*state));
                        click(page->addButton());
                        if (QWidget *dialog = dialogOnTop("expenseDialog")) {
                            testing_support::typeOver(find<QLineEdit>(dialog, u"amountField"_s), u"1250"_s);
                            testing_support::typeOver(find<QLineEdit>(dialog, u"noteField"_s), note);
                        }
                        return page;
                    },
                .press = [this](QWidget *) { return pressIfOffered(inDialog("expenseDialog", "saveButton")); },
                .held = [this, note] { return countWhere(u"/me/accounting/expenses"_s, u"note"_s, note); },
                .listed =
                    [note](QWidget *page) {
                        const auto *view = static_cast<ExpensesScreen *>(page)->view();
                        // The data is tested as well as the phase, since it is read through a
                        // pointer on the next lines.
                        if (view->phase() != AsyncViewBase::Phase::content || !view->data())
                            return -1;
                        int found = 0;
                        for (const QJsonObject &expense : view->data()->expenses)
                            found += expense.value("note"_L1).toString() == note ? 1 : 0;
                        return found;
                    } });
        }
        // Gives the open cash session, or a record without an id when none is open. The two rows
        // below use that id to bring the drawer into the state they need.
        const auto current = [this] { return record(u"/me/accounting/cash-sessions/current"_s); };
        {
            rows.append({ .name = "a cash session opened",
                .path = u"/api/me/accounting/cash-sessions/open"_s,
                .open =
                    [this, current] {
                        // The button that opens a session needs a drawer without one, so a session
                        // still open is closed first, directly on the server and before the page
                        // loads.
                        const QString open = current().value("id"_L1).toString();
                        if (!open.isEmpty())
                            standin.call("POST", u"/me/accounting/cash-sessions/"_s + open + u"/close"_s,
                                QJsonObject { { u"countedCash"_s, 0 } }, token());
                        return opened(new CashSessionScreen(*state));
                    },
                .press =
                    [this](QWidget *page) {
                        // The float of 7100 is what both counts look for. It differs from the 3000
                        // that the next row uses, so a session opened there would not be taken for
                        // this one.
                        return pressIfOffered(page->findChild<QAbstractButton *>(u"openSessionButton"_s))
                            && answerPrompt(u"7100"_s);
                    },
                .held = [current] { return current().value("openingFloat"_L1).toDouble() == 7100 ? 1 : 0; },
                .listed =
                    [](QWidget *page) {
                        const auto *view = static_cast<CashSessionScreen *>(page)->view();
                        if (view->phase() != AsyncViewBase::Phase::content || !view->data())
                            return -1;
                        // The page's session may be absent, so it is tested before its float is
                        // read. No session, or one with another float, gives 0.
                        const std::optional<QJsonObject> &open = view->data()->current;
                        return open && open->value("openingFloat"_L1).toDouble() == 7100 ? 1 : 0;
                    } });
        }
        {
            // Counts closed sessions and not all of them, so a session opened in the row's open
            // step leaves the count alone and only the closing adds one.
            const auto closed = [this] {
                int found = 0;
                for (const QJsonValue &session : listOf(u"/me/accounting/cash-sessions"_s))
                    found += session[u"status"_s].toString() == "closed"_L1 ? 1 : 0;
                return found;
            };
            rows.append({ .name = "a cash session closed",
                .path = u"/api/me/accounting/cash-sessions/{id}/close"_s,
                .open =
                    [this, current] {
                        // A session is made only if none is open. After the row before has opened
                        // its own, that one is closed here; the 3000 typed into the prompt is the
                        // counted cash and does not affect the count.
                        if (current().value("id"_L1).toString().isEmpty())
                            created(
                                u"/me/accounting/cash-sessions/open"_s, QJsonObject { { u"openingFloat"_s, 3000 } });
                        return opened(new CashSessionScreen(*state));
                    },
                .press =
                    [this](QWidget *page) {
                        return pressIfOffered(page->findChild<QAbstractButton *>(u"closeSessionButton"_s))
                            && answerPrompt(u"3000"_s);
                    },
                .held = closed,
                .listed =
                    [](QWidget *page) {
                        const auto *view = static_cast<CashSessionScreen *>(page)->view();
                        if (view->phase() != AsyncViewBase::Phase::content || !view->data())
                            return -1;
                        return int(cash_sessions::closedSessions(view->data()->sessions).size());
                    } });
        }
        // Compares the order's state on the server with the one wanted and gives 1 or 0. The id is
        // read through the pointer at each call, because it is filled only when the row opens.
        const auto orderStatus = [this](const std::shared_ptr<QString> &id, const QString &status) {
            return record(u"/me/sales/orders/"_s + *id).value("status"_L1).toString() == status ? 1 : 0;
        };
        for (const bool cancel : { true, false }) {
            // A new string in each turn of the loop, so the cancelled and the fulfilled order do
            // not share an id. The closures hold the same string, which the open step fills after
            // the row has been built.
            auto id = std::make_shared<QString>();
            rows.append({ .name = cancel ? "an order cancelled" : "an order fulfilled",
                .path = cancel ? u"/api/me/sales/orders/{id}/cancel"_s : u"/api/me/sales/orders/{id}/fulfill"_s,
                .open =
                    [this, id] {
                        *id = newOrder();
                        auto *page = opened(new OrderDetailScreen(*state, *id));
                        return page;
                    },
                .press =
                    [this, cancel](QWidget *page) {
                        // Fulfilling goes without a question, whereas cancelling asks first.
                        // Waiting for a question in both cases would make the press of the first
                        // one fail.
                        if (!cancel)
                            return pressIfOffered(page->findChild<QAbstractButton *>(u"barFulfil"_s));
                        return pressIfOffered(page->findChild<QAbstractButton *>(u"barCancel"_s)) && answerYes();
                    },
                .held = [orderStatus, id, cancel] { return orderStatus(id, cancel ? u"canceled"_s : u"fulfilled"_s); },
                .moves = 1 });
        }
        {
            // The delivery comes from the seeded data and is not made by the row. Once reopened it
            // is pending and no longer failed, so the row can go from 0 to 1 a single time on the
            // same server.
            const QString id = QString::fromLatin1(seed::kFailedDelivery);
            rows.append({ .name = "a delivery reopened",
                .path = u"/api/me/logistics/deliveries/{id}/reopen"_s,
                .open = [this, id] { return opened(new DeliveryDetailScreen(*state, id)); },
                .press = [](QWidget *page) { return pressIfOffered(labelled(page, u"إعادة الإسناد"_s)); },
                .held =
                    [this, id] {
                        return record(u"/me/logistics/deliveries/"_s + id).value("status"_L1).toString() == "pending"_L1
                            ? 1
                            : 0;
                    } });
        }
        {
            rows.append({ .name = "a delivery created",
                .path = u"/api/me/logistics/deliveries"_s,
                .open =
                    [this] {
                        // This form reports its own phase and is not awaited through a view, so
                        // opened does not fit it. Its orders must be loaded before one of them can
                        // be picked.
                        auto *form = static_cast<NewDeliveryScreen *>(shown(new NewDeliveryScreen(*state)));
                        spinUntil([form] { return form->phase() == NewDeliveryScreen::Phase::loaded; });
                        // An order that already has an open delivery is avoided, so what is tested
                        // is the lost answer and not a conflict over the order.
                        form->pickOrder(orderWithoutDelivery(form));
                        testing_support::typeOver(find<QLineEdit>(form, u"address"_s), u"حلب"_s);
                        return form;
                    },
                .press = [](QWidget *form) { return pressIfOffered(form->findChild<QAbstractButton *>(u"save"_s)); },
                .held = [this] { return int(listOf(u"/me/logistics/deliveries"_s).size()); } });
        }
        // Builds the customer's and the supplier's row from one body. They differ in the path, the
        // record and the type of the ledger entry: a collection for the customer, a payment for
        // the supplier.
        for (const bool supplier : { false, true }) {
            const QString kind = supplier ? u"supplier"_s : u"customer"_s;
            const QString id = QString::fromLatin1(supplier ? seed::kSupplier : seed::kCustomerNearLimit);
            const QString type = supplier ? u"payment"_s : u"collection"_s;
            rows.append({ .name = supplier ? "a supplier paid" : "a customer's collection",
                .path = supplier ? u"/api/me/accounting/suppliers/{id}/payment"_s
                                 : u"/api/me/accounting/customers/{id}/collection"_s,
                .open =
                    [this, kind, id] {
                        // The statement is a sheet over the window and no page is pushed for it.
                        // The row returns the sheet itself, so press and note search inside it.
                        spawn(showLedgerSheet(navigator.get(), id, kind, u"طرف"_s), u"test: a statement"_s);
                        QWidget *sheet = dialogOnTop("ledgerSheet");
                        if (!sheet)
                            return sheet;
                        // The amount waits until the statement has loaded. A property that is not
                        // set reads as false, so the wait depends on the sheet having set
                        // "loading" by the time it is on top.
                        spinUntil([sheet] { return !sheet->property("loading").toBool(); });
                        find<QLineEdit>(sheet, u"amount"_s)->setText(u"1000"_s);
                        return sheet;
                    },
                .press = [](QWidget *sheet) { return pressIfOffered(find<QAbstractButton>(sheet, u"submit"_s)); },
                .held = [this, kind, id, type] { return entriesOf(kind, id, type); },
                .note =
                    [](QWidget *sheet) {
                        // The error's text counts only while its label is shown; a hidden or
                        // missing label gives an empty string.
                        auto *error = sheet->findChild<QLabel *>(u"error"_s);
                        return error && error->isVisibleTo(sheet) ? error->text() : QString();
                    } });
        }
        return rows;
    }
};

TEST_F(SalesWrites, AWriteTheServerHoldsIsShownAsDoneAndNeverMadeTwice)
{
    // Must come before the rows are built: listRows creates a customer, a vehicle and a cart line
    // on the server at once, and those calls use the token of this sign-in.
    signInAs(seed::kOwnerPhone);
    // The list rows run to the end before the other rows are even built. otherRows touches the
    // server only from its closures, so nothing of it mixes with the counts of the lists.
    for (const PageWrite &write : listRows(1))
        checkHeld(write);
    for (const PageWrite &write : otherRows())
        checkHeld(write);
}

// The cart after a change the server holds: the line shows the new quantity, and the bar says the
// server took it.
TEST_F(SalesWrites, Pictures)
{
    signInAs(seed::kOwnerPhone);
    addToCart(seed::kStoreCheeseProduct, 2.5);
    auto *page = opened(new PlatformCartScreen(*state));
    QWidget *tile = cartTile(page, productName(seed::kStoreCheeseProduct));
    // ASSERT and not EXPECT, since the tile is used below and the test cannot go on without it.
    ASSERT_TRUE(tile);
    state->api().setTimeouts(15000, 600, 600);
    standin.injectFault({ .method = "PATCH",
        .path = u"/api/me/platform-store/cart/items/{id}"_s,
        .stallAfterBytes = 1,
        .stallMs = 4000 });
    // Old messages are removed first, so that the next one read belongs to this click.
    testing_support::clearSnackBars(*navigator);
    click(find(tile, u"plus"_s));
    EXPECT_EQ(testing_support::nextSnackBar(*navigator), unreadOutcomeText());
    ASSERT_TRUE(spinUntil([&] {
        // The tile is looked up again in each turn of the wait, because the page may build its
        // tiles anew after the change and the earlier pointer would then be out of date.
        QWidget *shown = cartTile(page, productName(seed::kStoreCheeseProduct));
        return shown && find<QLabel>(shown, u"quantity"_s)->text() == "3.5"_L1;
    }));
    // Taken only after the new quantity shows, so the picture does not catch the cart halfway
    // through its reload.
    shoot(page, u"cart_held"_s);
}

TEST_F(SalesWrites, AListsChangeOrDeleteAnsweredByA503AfterItsCommitShowsTheServersState)
{
    // Here too the sign-in comes first, as building the rows already writes to the server.
    signInAs(seed::kOwnerPhone);
    // Round 2 makes records of its own, so the changes and deletes of the first test cannot lend
    // this one a count or take away its customer or vehicle.
    for (const PageWrite &write : listRows(2))
        checkUnsure(write);
}

} // namespace

} // namespace section_screen_test
