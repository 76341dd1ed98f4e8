// Every page that creates, changes or deletes, with the answer of its write lost after the server made
// it: a 2xx whose body stops (the server holds it) and a gateway's 503 (the server may hold it). The
// page never says "فشل" of either, shows what the server holds, and never makes the write twice. This
// file holds the lists of the catalog's categories and of the operator's ads; each area's rows are in
// page_writes_<area>_test.cpp beside it, and the runner in page_writes_support.
#include "page_writes_support.h"

#include "screens/catalog/categories_screen.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/catalog/products_list_screen.h"
#include "screens/logistics/deliveries_screen.h"
#include "screens/logistics/new_delivery_screen.h"
#include "screens/platform_admin/platform_ads_screen.h"

#include <QListView>

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace section_screen_test {

namespace {

// Turns the list pages' writes into a table: rows() builds plain data with lambdas, and the two
// tests below hand each row to checkHeld or checkUnsure. In a row, open makes the record and its
// page, press drives that page up to the write and returns false if it could not, held counts on
// the server and listed counts on the page. A new kind of write is added as one more row.
class ListWrites : public PageWritesTest
{
protected:
    ListWrites() : PageWritesTest(u"page_writes"_s) { }

    void SetUp() override
    {
        PageWritesTest::SetUp();
        // The seeded ads of the shops are not the operator's to count.
        standin.call("DELETE", u"/_control/ads"_s);
    }

    // A category of the stand-in's own, named for the row.
    QString newCategory(const QString &name)
    {
        return standin.call("POST", u"/me/catalog/categories"_s, QJsonObject { { "name", name } }, token())
            .object()
            .value("id"_L1)
            .toString();
    }
    // The status picks the steps and is not sent: "active" adds a publish after the create, while
    // another value, such as "draft", leaves the ad as the create made it.
    QString newAd(const QString &title, const QString &status)
    {
        const QString id = standin
                               .call("POST", u"/platform/ads"_s,
                                   QJsonObject { { "title", title }, { "contentType", "image" } }, token())
                               .object()
                               .value("id"_L1)
                               .toString();
        if (status == "active"_L1)
            standin.call("POST", u"/platform/ads/"_s + id + u"/publish"_s, QJsonObject {}, token());
        return id;
    }
    // Counts exact matches over the list as the server gives it at this moment. A record without
    // the key, or with a value that is no text, reads as the empty text and so does not match a
    // real name.
    int countWhere(const QString &path, const QString &key, const QString &value) const
    {
        int found = 0;
        for (const QJsonValue &record : listOf(path))
            found += record[key].toString() == value ? 1 : 0;
        return found;
    }

    // The rows: each makes its own record first, so a row never depends on another.
    QList<PageWrite> rows(int round)
    {
        // The round is part of the names, so the records of the two tests cannot be taken for one
        // another: round 1 looks for "فئة للحذف 1", round 2 for "فئة للحذف 2".
        const QString suffix = QString::number(round);
        QList<PageWrite> rows;
        {
            const QString name = u"فئة للحذف "_s + suffix;
            // A delete is counted over the whole list: held and listed both give the number of
            // records, and moves is -1 because one of them goes.
            rows.append({ .name = "a category deleted",
                .method = "DELETE",
                .path = u"/api/me/catalog/categories/{id}"_s,
                .open =
                    [this, name] {
                        // Runs when the row is opened, not while the table is built. The record
                        // has to exist before the page does, so that the page's first load brings
                        // its card.
                        newCategory(name);
                        return loaded(new CategoriesScreen(*state));
                    },
                .press =
                    [this, name](QWidget *page) {
                        QWidget *card
                            = cardWith(static_cast<CategoriesScreen *>(page)->view(), u"categoryCard"_s, name);
                        // Without its card the row ends here as not pressed, instead of looking
                        // for a button in a null widget.
                        if (!card)
                            return false;
                        // The button only asks; the write starts with the yes, so the result of
                        // answering is the result of the press.
                        click(card->findChild<QToolButton *>(u"deleteCategory"_s));
                        return answerYes();
                    },
                .held = [this] { return int(listOf(u"/me/catalog/categories"_s).size()); },
                .moves = -1,
                .listed =
                    [](QWidget *page) {
                        return cardsShown(static_cast<CategoriesScreen *>(page)->view(), u"categoryCard"_s);
                    } });
        }
        {
            const QString name = u"فئة للتعديل "_s + suffix;
            const QString renamed = u"فئة معدّلة "_s + suffix;
            // A rename leaves the number of categories as it was, so this row counts the new name
            // instead: 0 before the write and 1 after it, on the server and on the page.
            rows.append({ .name = "a category renamed",
                .method = "PATCH",
                .path = u"/api/me/catalog/categories/{id}"_s,
                .open =
                    [this, name] {
                        newCategory(name);
                        return loaded(new CategoriesScreen(*state));
                    },
                .press =
                    [this, name, renamed](QWidget *page) {
                        QWidget *card
                            = cardWith(static_cast<CategoriesScreen *>(page)->view(), u"categoryCard"_s, name);
                        if (!card)
                            return false;
                        click(card);
                        // The click on the card itself opens the dialog; the fields are looked up
                        // inside that overlay and not in the page behind it.
                        QWidget *dialog = overlay("categoryDialog");
                        if (!dialog)
                            return false;
                        testing_support::typeOver(find<QLineEdit>(dialog, u"name"_s), renamed);
                        click(find(dialog, u"save"_s));
                        return true;
                    },
                .held = [this, renamed] { return countWhere(u"/me/catalog/categories"_s, u"name"_s, renamed); },
                .listed =
                    [renamed](QWidget *page) {
                        return cardWith(static_cast<CategoriesScreen *>(page)->view(), u"categoryCard"_s, renamed) ? 1
                                                                                                                   : 0;
                    } });
        }
        // This lambda and the next are captured by copy in the rows below: the rows are used after
        // this function has returned, when a reference to these locals would dangle.
        const auto adsPage = [this] { return loaded(new PlatformAdsScreen(*state)); };
        // Looks the card up again at each call, so it also answers for cards the page has rebuilt
        // after the write. Gives null both when the card is missing and when it has no such
        // button, and its users must take that.
        const auto adButton = [this](QWidget *page, const QString &title, const char *button) {
            QWidget *card = cardWith(static_cast<PlatformAdsScreen *>(page)->view(), u"adCard"_s, title);
            return card ? card->findChild<QAbstractButton *>(QLatin1String(button)) : nullptr;
        };
        {
            const QString title = u"إعلان للحذف "_s + suffix;
            // The operator's rows name the phone to sign in with, and the category rows above
            // leave it at its default.
            rows.append({ .name = "an ad deleted",
                .phone = standin::seed::kOperatorPhone,
                .method = "DELETE",
                .path = u"/api/platform/ads/{id}"_s,
                .open =
                    [this, title, adsPage] {
                        newAd(title, u"draft"_s);
                        return adsPage();
                    },
                .press = [this, title, adButton](
                             QWidget *page) { return pressIfOffered(adButton(page, title, "delete")) && answerYes(); },
                .held = [this] { return int(listOf(u"/platform/ads"_s).size()); },
                .moves = -1,
                .listed =
                    [](QWidget *page) {
                        return cardsShown(static_cast<PlatformAdsScreen *>(page)->view(), u"adCard"_s);
                    } });
        }
        // Two rows of one shape. With pause false a draft is published and ends "active"; with
        // pause true a published ad is paused and ends "paused". The title differs too, so neither
        // row counts the other's ad.
        for (const bool pause : { false, true }) {
            const QString title = (pause ? u"إعلان للإيقاف "_s : u"إعلان للنشر "_s) + suffix;
            const QString status = pause ? u"paused"_s : u"active"_s;
            rows.append({ .name = pause ? "an ad paused" : "an ad published",
                .phone = standin::seed::kOperatorPhone,
                .path = pause ? u"/api/platform/ads/{id}/pause"_s : u"/api/platform/ads/{id}/publish"_s,
                .open =
                    [this, title, pause, adsPage] {
                        // The ad starts in the state opposite to the one the row brings about.
                        // Started in the final state, it would be counted as held before the
                        // press.
                        newAd(title, pause ? u"active"_s : u"draft"_s);
                        return adsPage();
                    },
                .press
                = [title, pause, adButton](
                      QWidget *page) { return pressIfOffered(adButton(page, title, pause ? "pause" : "publish")); },
                .held =
                    [this, title, status] {
                        int found = 0;
                        // Title and status must both match: the title alone is there from the
                        // start and would count 1 before the write was made.
                        for (const QJsonValue &ad : listOf(u"/platform/ads"_s))
                            found += ad[u"title"_s] == title && ad[u"status"_s] == status ? 1 : 0;
                        return found;
                    },
                .listed =
                    [title, pause, adButton](QWidget *page) {
                        // The card offers the other action once it shows the change.
                        return adButton(page, title, pause ? "publish" : "pause") ? 1 : 0;
                    } });
        }
        return rows;
    }
};

TEST_F(ListWrites, AListsChangeOrDeleteTheServerHoldsIsShownAsDone)
{
    // The table is built once for the loop; each row's record is made later, when its open runs.
    for (const PageWrite &write : rows(1))
        checkHeld(write);
}

TEST_F(ListWrites, AListsChangeOrDeleteAnsweredByA503AfterItsCommitShowsTheServersState)
{
    // The same rows under round 2, so the names are new and what the other test left cannot
    // satisfy the counts.
    for (const PageWrite &write : rows(2))
        checkUnsure(write);
}

// A form left while its create is on its way, then another section, then the form's list again before
// the create ends: once it ends, the list opened meanwhile shows what it made, as every page showing
// records of that kind does.
class WritesReachTheirLists : public PageWritesTest
{
protected:
    WritesReachTheirLists() : PageWritesTest(u"page_writes_reach"_s) { }

    // One form and its list, described so that the test below runs the same steps for both kinds.
    // The path serves to delay the create and to see it arrive. A list comes back as a plain
    // QWidget and shown casts it to its own screen, so a list may go only to the shown of the Form
    // that made it.
    struct Form {
        const char *name;
        QString path;
        // Pushes the form and fills it in; gives it.
        std::function<QWidget *()> open;
        // Opens the form's list as its section.
        std::function<QWidget *()> list;
        // What the list shows of the records, -1 while it loads.
        std::function<int(QWidget *list)> shown;
        // How many records the server holds. The test compares it with shown, so the two must
        // count the same records.
        std::function<int()> held;
    };

    // A confirmed order the form offers that has no open delivery yet.
    QString orderWithoutDelivery(const NewDeliveryScreen *form) const
    {
        // The qualifier is needed: inside this member its own name hides the function of the
        // namespace, and the unqualified call would not compile.
        return section_screen_test::orderWithoutDelivery(listOf(u"/me/logistics/deliveries"_s), form->orders());
    }
};

TEST_F(WritesReachTheirLists, AListOpenedWhileACreateWasOnItsWayShowsItOnceItEnds)
{
    const Form forms[] = {
        { "a product", u"/api/me/catalog/products"_s,
            [this]() -> QWidget * {
                auto *form = static_cast<ProductFormScreen *>(shown(new ProductFormScreen(*state, std::nullopt)));
                // EXPECT and not ASSERT, as ASSERT returns without a value and this lambda has to
                // give a widget. The form has to end its loading before the fields are typed into.
                EXPECT_TRUE(spinUntil([form] { return !form->loading(); }));
                testing_support::typeOver(find<QLineEdit>(form, u"name"_s), u"منتج أثناء الطريق"_s);
                testing_support::typeOver(find<QLineEdit>(form, u"basePrice"_s), u"5000"_s);
                return form;
            },
            [this]() -> QWidget * {
                // Does not wait for the load; the test waits until shown stops giving -1.
                auto *list = new ProductsListScreen(*state);
                navigator->replace(list);
                return list;
            },
            [](QWidget *list) {
                auto *products = static_cast<ProductsListScreen *>(list);
                // A phase other than content gives -1, a list without records included, so the
                // test's waits need at least one seeded record of the kind.
                if (products->view()->phase() != AsyncViewBase::Phase::content || !products->listView())
                    return -1;
                return products->listView()->model()->rowCount();
            },
            [this] { return int(listOf(u"/me/catalog/products?limit=500"_s).size()); } },
        { "a delivery", u"/api/me/logistics/deliveries"_s,
            [this]() -> QWidget * {
                auto *form = static_cast<NewDeliveryScreen *>(shown(new NewDeliveryScreen(*state)));
                EXPECT_TRUE(spinUntil([form] { return form->phase() == NewDeliveryScreen::Phase::loaded; }));
                // The order is chosen from those the form has loaded, which is why the wait above
                // comes first.
                const QString order = orderWithoutDelivery(form);
                EXPECT_FALSE(order.isEmpty());
                form->pickOrder(order);
                testing_support::typeOver(find<QLineEdit>(form, u"address"_s), u"دمشق"_s);
                return form;
            },
            [this]() -> QWidget * {
                auto *list = new DeliveriesScreen(*state);
                navigator->replace(list);
                return list;
            },
            [](QWidget *list) {
                auto *deliveries = static_cast<DeliveriesScreen *>(list);
                return deliveries->view()->phase() == AsyncViewBase::Phase::content ? int(deliveries->cards().size())
                                                                                    : -1;
            },
            [this] { return int(listOf(u"/me/logistics/deliveries"_s).size()); } },
    };
    signInAs(standin::seed::kOwnerPhone);
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        QWidget *list = form.list();
        ASSERT_TRUE(spinUntil([&] { return form.shown(list) >= 0; }));
        const int before = form.shown(list);
        // The page and the server have to agree before the create. Otherwise before + 1 would not
        // tell a shown record from a list that was wrong from the start.
        ASSERT_EQ(before, form.held());
        QPointer<QWidget> page = form.open();
        // The server takes its time before it makes the record.
        standin.injectFault({ .method = "POST", .path = form.path, .delayMs = 2500 });
        click(find(page, u"save"_s));
        // The page is closed only after the request has reached the server; closed earlier, the
        // create might not have been sent at all.
        ASSERT_FALSE(standin.awaitRequest(form.path, "POST").isEmpty());
        RootNavigator::close(page);
        // Puts a different section in place of the first list, so the list opened next is a new
        // page and not the one that was there when the form was pushed.
        navigator->replace(new CategoriesScreen(*state));
        settle();
        list = form.list();
        ASSERT_TRUE(spinUntil([&] { return form.shown(list) >= 0; }));
        // Guards the test's own premise: closing, changing section and loading the list must all
        // fit in the 2500 ms of the delay. With 4 records before, a 5 here would mean that the
        // list had simply loaded the new record, which proves nothing about it being told.
        ASSERT_EQ(form.shown(list), before) << "the create ended before the list was opened again";
        // The server is waited for first and the list after it, so a slow create and a list that
        // was not told fail on different lines.
        ASSERT_TRUE(spinUntil([&] { return form.held() == before + 1; }, 20000));
        EXPECT_TRUE(spinUntil([&] { return form.shown(list) == before + 1; }, 20000))
            << "shown " << form.shown(list) << ", held " << before + 1;
        // Clears what the finished create may have announced before the next form takes its turn.
        testing_support::clearSnackBars(*navigator);
    }
}

} // namespace

} // namespace section_screen_test
