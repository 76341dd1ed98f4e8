// The pages of cards saved one at a time (the settings page and the exchange-rate page) against the
// real stand-in: a card's save, whether the server answers or its answer is lost behind a 503, reads
// the page again in place. The saved card shows what the server holds, the parts that only show the
// record show it too, and the other cards keep what was typed in them, unsaved, with the page scrolled
// where it was.
#include "support/section_screen_test.h"

#include "format.h"
#include "screens/catalog/product_form_screen.h"
#include "screens/exchange_rate/exchange_rate_screen.h"
#include "screens/settings/settings_screen.h"
#include "utils/app_error.h"
#include "widgets/ux/ux_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace section_screen_test {

namespace {

using testing_support::typeOver;

// A whole number in Arabic-Indic digits, as a keyboard set to Arabic types it.
QString arabicDigits(int value)
{
    QString text = QString::number(value);
    for (QChar &c : text)
        c = QChar(0x0660 + c.digitValue());
    return text;
}

enum class Page { settings, exchangeRate };

struct Typed {
    const char *field;
    QString text;
};

struct CardSave {
    const char *name;
    Page page;
    // The write, for the fault that loses its answer.
    QByteArray method;
    QString path;
    // The card whose save is pressed (a tile, for a write of no card), and its button.
    const char *card;
    const char *button;
    // Typed into the saved card before its save, and what it shows once the page has read it again:
    // what the server holds.
    QList<Typed> edits;
    QList<Typed> stored;
    // Typed into the other cards, never saved.
    QList<Typed> others;
    // A part of the page that only shows the record shows the write.
    std::function<bool(QWidget *page)> shownAgain;
    // Readies the server for the write.
    std::function<void()> prepare;
    // What the page is scrolled to, when not the saved card.
    const char *scrolledTo = nullptr;
};

class CardSavesTest : public SectionScreenTest
{
protected:
    CardSavesTest() : SectionScreenTest(u"card_saves"_s) { }

    void SetUp() override
    {
        SectionScreenTest::SetUp();
        show();
    }

    QWidget *open(Page page)
    {
        QWidget *screen = nullptr;
        if (page == Page::settings)
            screen = push<SettingsScreen>();
        else
            screen = push<ExchangeRateScreen>();
        // The store's cards come with the record and show on a later turn of the event loop.
        EXPECT_TRUE(testing_support::waitSettled(navigator.get()));
        return screen;
    }

    static QScrollArea *scrollOf(QWidget *page)
    {
        return find<QScrollArea>(
            page, page->inherits("SettingsScreen") ? u"settingsContent"_s : u"exchangeRateContent"_s);
    }

    // What a field of the page holds; a page made again meanwhile may have none for a while.
    static QString textOf(QWidget *page, const char *field)
    {
        auto *edit = page->findChild<QLineEdit *>(QLatin1String(field));
        return edit ? edit->text() : u"(no field)"_s;
    }

    // The rows, their texts told apart by `round`.
    QList<CardSave> rows(int round)
    {
        const QString shopName = u"بقالة الياسمين "_s + QString::number(round);
        const QString sell = QString::number(15100 + round);
        const QList<Typed> settingsOthers = { { "locationName", u"اسم لم يُحفظ"_s },
            { "locationPhone", u"+963 11 555 0101"_s }, { "reorderQty", u"45"_s }, { "expiryDays", u"40"_s } };
        const QList<Typed> exchangeOthers
            = { { "roundingField", u"750"_s }, { "sellField", u"15500"_s }, { "buyField", u"15400"_s } };
        // The others of a row: every typed field but those of its own card.
        const auto besides = [](const QList<Typed> &all, const QStringList &own) {
            QList<Typed> others;
            for (const Typed &typed : all) {
                if (!own.contains(QLatin1String(typed.field)))
                    others << typed;
            }
            return others;
        };
        QList<CardSave> rows;
        rows.append({ .name = "the shop's details",
            .page = Page::settings,
            .method = "PATCH",
            .path = u"/api/me/company"_s,
            .card = "locationCard",
            .button = "saveButton",
            .edits = { { "locationName", u"  "_s + shopName + u" "_s } },
            .stored = { { "locationName", shopName }, { "locationPhone", u"+963112223344"_s } },
            .others = besides(settingsOthers, { u"locationName"_s, u"locationPhone"_s }),
            .shownAgain
            = [shopName](QWidget *page) { return find<QLabel>(page, u"companyName"_s)->text() == shopName; } });
        rows.append({ .name = "the automatic reorder",
            .page = Page::settings,
            .method = "PATCH",
            .path = u"/api/me/company"_s,
            .card = "reorderCard",
            .button = "saveButton",
            .edits = { { "reorderThreshold", arabicDigits(10 + round) } },
            .stored = { { "reorderThreshold", QString::number(10 + round) }, { "reorderQty", u"20"_s } },
            .others = besides(settingsOthers, { u"reorderQty"_s }) });
        rows.append({ .name = "the expiry alerts",
            .page = Page::settings,
            .method = "PATCH",
            .path = u"/api/me/company"_s,
            .card = "expiryCard",
            .button = "saveButton",
            .edits = { { "expiryPercent", arabicDigits(10 + round) } },
            .stored = { { "expiryPercent", QString::number(10 + round) }, { "expiryDays", u"7"_s } },
            .others = besides(settingsOthers, { u"expiryDays"_s }) });
        rows.append({ .name = "the currency settings",
            .page = Page::exchangeRate,
            .method = "PATCH",
            .path = u"/api/me/company/currency-settings"_s,
            .card = "currencySettingsCard",
            .button = "saveSettingsButton",
            .edits = { { "roundingField", arabicDigits(100 * round + 50) } },
            .stored = { { "roundingField", QString::number(100 * round + 50) } },
            .others = besides(exchangeOthers, { u"roundingField"_s }) });
        rows.append({ .name = "a typed rate",
            .page = Page::exchangeRate,
            .path = u"/api/me/exchange-rate"_s,
            .card = "addRateCard",
            .button = "saveRateButton",
            .edits = { { "sellField", sell }, { "buyField", u"15000"_s } },
            .stored = { { "sellField", QString() }, { "buyField", QString() } },
            .others = besides(exchangeOthers, { u"sellField"_s, u"buyField"_s }),
            .shownAgain = [sell](QWidget *page) {
                return find(page, u"sellBox"_s)->findChild<QLabel *>(u"rateBoxAmount"_s)->text()
                    == formatMoney(sell.toDouble());
            } });
        rows.append({ .name = "a proposal approved",
            .page = Page::exchangeRate,
            .path = u"/api/me/exchange-rate/{id}/approve"_s,
            .card = "pendingTile",
            .button = "approveButton",
            .others = exchangeOthers,
            .shownAgain = [](QWidget *page) { return page->findChild<QWidget *>(u"pendingTile"_s) == nullptr; },
            // The tile goes with its proposal, and the page grows shorter under it: read further up.
            .prepare =
                [this] {
                    // One proposal waits, so its tile is the page's only one.
                    for (const QJsonValue &entry :
                        standin.call("GET", u"/me/exchange-rate/pending"_s, std::nullopt, token()).array()) {
                        standin.call("POST", u"/me/exchange-rate/"_s + entry[u"id"_s].toString() + u"/reject"_s,
                            std::nullopt, token());
                    }
                    standin.call("POST", u"/_control/rate-proposal"_s,
                        QJsonObject { { "companyId", QString::fromLatin1(standin::seed::kGrocery) },
                            { "sellRate", 15200 }, { "buyRate", 15100 } });
                },
            .scrolledTo = "addRateCard" });
        return rows;
    }

    // Puts `button` near the foot of `scroll`'s view, what follows it out of view, and presses it: with a
    // click, or, given `field`, with Enter once Tab has brought the focus from that field to the button.
    // Then waits for the write to `path` and for `idle`, and checks that the page is scrolled as before
    // the press and the button has the focus.
    void pressSave(QScrollArea *scroll, kit::UxButton *button, QLineEdit *field, const QString &path,
        const std::function<bool()> &idle)
    {
        scroll->verticalScrollBar()->setValue(
            button->mapTo(scroll->widget(), QPoint(0, button->height())).y() - scroll->viewport()->height() + 24);
        settle();
        if (field) {
            click(field);
            for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != button; ++tabs)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), button) << "Tab did not reach the button";
            settle();
        }
        const int scrolled = scroll->verticalScrollBar()->value();
        const qsizetype sent = standin.requests(path, "PATCH").size();
        if (field)
            QTest::keyClick(button, Qt::Key_Return);
        else
            click(button);
        ASSERT_EQ(standin.awaitRequests(path, "PATCH", sent + 1).size(), sent + 1);
        ASSERT_TRUE(spinUntil([&] { return !button->busy() && idle(); }));
        settle();
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, button) << (focus ? focus->objectName().toStdString() : "no focus");
    }

    // Types into the page, scrolls its card to the top, saves it, and waits for the page to show what
    // the server holds; then checks what stayed.
    void check(const CardSave &row, bool answered)
    {
        SCOPED_TRACE(std::string(row.name) + (answered ? ", answered" : ", its answer lost behind a 503"));
        if (row.prepare)
            row.prepare();
        QWidget *page = open(row.page);
        for (const Typed &typed : row.others)
            typeOver(find<QLineEdit>(page, QLatin1String(typed.field)), typed.text);
        for (const Typed &typed : row.edits)
            typeOver(find<QLineEdit>(page, QLatin1String(typed.field)), typed.text);

        const QPointer<QScrollArea> scroll = scrollOf(page);
        const QPointer<QWidget> card = find(page, QLatin1String(row.card));
        QWidget *top = row.scrolledTo ? find(page, QLatin1String(row.scrolledTo)) : card.data();
        scroll->verticalScrollBar()->setValue(top->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
        settle();
        const int scrolled = scroll->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        const QString shot = QString::fromLatin1(row.name).replace(u' ', u'-').remove(u'\'');
        if (answered)
            testing_support::savePng(navigator.get(), u"card-saves-"_s + shot + u"-typed"_s);

        if (!answered) {
            standin.injectFault({ .method = row.method,
                .path = row.path,
                .status = 503,
                .message = u"الخادم مشغول"_s,
                .afterHandler = true });
        }
        const qsizetype sent = standin.requests(row.path.section(u'{', 0, 0), row.method).size();
        click(find(card, QLatin1String(row.button)));
        ASSERT_TRUE(
            spinUntil([&] { return standin.requests(row.path.section(u'{', 0, 0), row.method).size() > sent; }));
        const auto shown = [&] {
            for (const Typed &typed : row.stored) {
                if (textOf(page, typed.field) != typed.text)
                    return false;
            }
            return !row.shownAgain || row.shownAgain(page);
        };
        ASSERT_TRUE(spinUntil(shown));
        settle();
        if (!answered) {
            // Said under the name of what was saved, never as a failure.
            const QString said = testing_support::nextSnackBar(*navigator);
            EXPECT_TRUE(said.endsWith(u"الخادم مشغول — "_s + unsureOutcomeText())) << said.toStdString();
            EXPECT_FALSE(said.contains(u"فشل"_s)) << said.toStdString();
        }

        for (const Typed &typed : row.others)
            EXPECT_EQ(textOf(page, typed.field).toStdString(), typed.text.toStdString()) << typed.field;
        QScrollArea *shownScroll = scrollOf(page);
        EXPECT_EQ(shownScroll, scroll.data()) << "the page was made again";
        EXPECT_EQ(shownScroll->verticalScrollBar()->value(), scrolled);
        // The saved card itself stays, showing the server's record.
        if (!row.stored.isEmpty()) {
            EXPECT_EQ(find(page, QLatin1String(row.card)), card.data());
        }
        if (answered)
            testing_support::savePng(navigator.get(), u"card-saves-"_s + shot + u"-saved"_s);

        RootNavigator::close(page);
        settle();
        testing_support::clearSnackBars(*navigator);
    }
};

TEST_F(CardSavesTest, ACardsSaveKeepsWhatIsTypedInTheOtherCardsAndThePlaceOfThePage)
{
    signIn();
    for (const bool answered : { true, false }) {
        for (const CardSave &row : rows(answered ? 1 : 2))
            check(row, answered);
    }
}

// The record read again after a save does not come: the page stays as it was, the saved card with
// what was sent and the others with what was typed, and no error takes the company's part.
TEST_F(CardSavesTest, ARecordThatCannotBeReadAfterASaveLeavesThePageAsItWas)
{
    signIn();
    auto *page = static_cast<SettingsScreen *>(open(Page::settings));
    typeOver(find<QLineEdit>(page, u"locationName"_s), u"اسم لم يُحفظ"_s);
    typeOver(find<QLineEdit>(page, u"reorderThreshold"_s), u"14"_s);
    const qsizetype reads = standin.requests(u"/api/me/company"_s, "GET").size();
    standin.injectFault({ .method = "GET", .path = u"/api/me/company"_s, .status = 500, .message = u"عطل مؤقت"_s });
    const QPointer<QWidget> card = find(page, u"reorderCard"_s);
    click(find(card, u"saveButton"_s));
    ASSERT_EQ(standin.awaitRequests(u"/api/me/company"_s, "GET", reads + 1).size(), reads + 1);
    ASSERT_TRUE(spinUntil([page] { return !page->view()->refreshing(); }));
    settle();
    EXPECT_EQ(page->view()->phase(), AsyncViewBase::Phase::content);
    ASSERT_EQ(page->findChild<QWidget *>(u"reorderCard"_s), card.data());
    EXPECT_TRUE(find(card, u"savedMark"_s)->isVisible());
    EXPECT_EQ(textOf(page, "reorderThreshold"), u"14"_s);
    EXPECT_EQ(textOf(page, "locationName"), u"اسم لم يُحفظ"_s);
}

// A second card saved while the page still reads after the first: both show what the server holds,
// and the third keeps what was typed.
TEST_F(CardSavesTest, TwoCardsSavedCloseTogetherBothShowWhatTheServerHolds)
{
    signIn();
    auto *page = static_cast<SettingsScreen *>(open(Page::settings));
    typeOver(find<QLineEdit>(page, u"expiryDays"_s), u"40"_s);
    typeOver(find<QLineEdit>(page, u"reorderThreshold"_s), arabicDigits(14));
    typeOver(find<QLineEdit>(page, u"locationName"_s), u"  بقالة الحي "_s);
    const qsizetype reads = standin.requests(u"/api/me/company"_s, "GET").size();
    standin.injectFault({ .method = "GET", .path = u"/api/me/company"_s, .delayMs = 1500 });
    click(find(find(page, u"reorderCard"_s), u"saveButton"_s));
    ASSERT_EQ(standin.awaitRequests(u"/api/me/company"_s, "GET", reads + 1).size(), reads + 1);
    click(find(find(page, u"locationCard"_s), u"saveButton"_s));
    ASSERT_TRUE(spinUntil([&] {
        return textOf(page, "reorderThreshold") == u"14"_s && textOf(page, "locationName") == u"بقالة الحي"_s;
    }));
    EXPECT_EQ(textOf(page, "expiryDays"), u"40"_s);
    // The slower read, older than the second save, changes nothing when it comes.
    ASSERT_TRUE(spinUntil([page] { return !page->view()->refreshing(); }));
    EXPECT_TRUE(testing_support::waitSettled(navigator.get()));
    EXPECT_EQ(find<QLabel>(page, u"companyName"_s)->text(), u"بقالة الحي"_s);
}

// Another's write to the company (here one of no page) is news to the settings page: the record's card
// and every field the user has not changed show the server's new values, and what was typed, unsaved,
// stays, as does the place of the page.
TEST_F(CardSavesTest, NewsOfAnotherWriteShowsInTheCardsWithoutDroppingWhatIsTyped)
{
    signIn();
    auto *page = static_cast<SettingsScreen *>(open(Page::settings));
    typeOver(find<QLineEdit>(page, u"locationName"_s), u"اسم لم يُحفظ"_s);
    typeOver(find<QLineEdit>(page, u"reorderThreshold"_s), u"14"_s);
    QScrollArea *scroll = scrollOf(page);
    const QPointer<QWidget> card = find(page, u"reorderCard"_s);
    scroll->verticalScrollBar()->setValue(card->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
    settle();
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    const qsizetype reads = standin.requests(u"/api/me/company"_s, "GET").size();
    ASSERT_TRUE(testing_support::await(
        state->api().updateCompany({ { "contactPhone", u"+963114445566"_s },
            { "procurementConfig", QJsonObject { { "defaultThreshold", 8 }, { "defaultOrderQty", 33 } } },
            { "expiryAlertConfig", QJsonObject { { "fallbackDays", 21 } } } }))
                    .contains(u"id"_s));
    ASSERT_EQ(standin.awaitRequests(u"/api/me/company"_s, "GET", reads + 1).size(), reads + 1);
    ASSERT_TRUE(spinUntil([&] { return textOf(page, "reorderQty") == u"33"_s && !page->view()->refreshing(); }));
    settle();
    EXPECT_EQ(textOf(page, "locationPhone"), u"+963114445566"_s);
    EXPECT_EQ(textOf(page, "expiryDays"), u"21"_s);
    EXPECT_EQ(textOf(page, "locationName"), u"اسم لم يُحفظ"_s);
    EXPECT_EQ(textOf(page, "reorderThreshold"), u"14"_s);
    EXPECT_EQ(find(page, u"reorderCard"_s), card.data()) << "the cards were made again";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    testing_support::savePng(navigator.get(), u"card-saves-news-kept-typed"_s);

    // A save of the card afterwards sends the new values it did not change with the one it did.
    const qsizetype sent = standin.requests(u"/api/me/company"_s, "PATCH").size();
    click(find(find(page, u"reorderCard"_s), u"saveButton"_s));
    const QJsonArray patches = standin.awaitRequests(u"/api/me/company"_s, "PATCH", sent + 1);
    ASSERT_EQ(patches.size(), sent + 1);
    const QJsonObject config = bodyOf(patches.last())[u"procurementConfig"_s].toObject();
    EXPECT_EQ(config[u"defaultThreshold"_s].toDouble(), 14);
    EXPECT_EQ(config[u"defaultOrderQty"_s].toDouble(), 33);
}

// A save pressed with the mouse, and one pressed with Enter once Tab has reached the button from a field
// of its card: the page stays scrolled where it was, and the focus comes back to the button once it can
// be pressed again, never handed on to another widget (which the page would scroll to).
TEST_F(CardSavesTest, ASaveLeavesTheFocusAndThePlaceOfThePage)
{
    signIn();
    struct Press {
        const char *name;
        Page page;
        const char *card;
        const char *button;
        // Where Tab starts from on its way to the button.
        const char *field;
        QString path;
    };
    const Press presses[] = {
        { "the shop's details", Page::settings, "locationCard", "saveButton", "locationAddress", u"/api/me/company"_s },
        { "the automatic reorder", Page::settings, "reorderCard", "saveButton", "reorderQty", u"/api/me/company"_s },
        { "the expiry alerts", Page::settings, "expiryCard", "saveButton", "expiryDays", u"/api/me/company"_s },
        { "the currency settings", Page::exchangeRate, "currencySettingsCard", "saveSettingsButton", "roundingField",
            u"/api/me/company/currency-settings"_s },
    };
    for (const Press &press : presses) {
        SCOPED_TRACE(press.name);
        QWidget *page = open(press.page);
        auto *view = page->findChild<AsyncViewBase *>();
        QWidget *card = find(page, QLatin1String(press.card));
        for (const bool keyboard : { false, true }) {
            SCOPED_TRACE(keyboard ? "Enter" : "a click");
            pressSave(scrollOf(page), find<kit::UxButton>(card, QLatin1String(press.button)),
                keyboard ? find<QLineEdit>(card, QLatin1String(press.field)) : nullptr, press.path,
                [view] { return !view->refreshing(); });
        }
        testing_support::savePng(navigator.get(), u"card-saves-focus-kept-"_s + QString::fromLatin1(press.card));
        RootNavigator::close(page);
        settle();
        testing_support::clearSnackBars(*navigator);
    }
}

// The product form's save, by a click and by Enter: the form stays on screen while it reads the product
// again, scrolled where it was, the focus back on its button.
TEST_F(CardSavesTest, TheProductFormsSaveLeavesTheFocusAndThePlaceOfTheForm)
{
    signIn();
    auto *form = new ProductFormScreen(*state, u"prd-coffee"_s);
    navigator->push(form);
    ASSERT_TRUE(spinUntil([form] { return !form->loading(); }));
    ASSERT_TRUE(testing_support::waitSettled(navigator.get()));
    auto *button = find<kit::UxButton>(form, u"save"_s);
    QScrollArea *scroll = nullptr;
    for (QWidget *up = button->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea *>(up);
    ASSERT_TRUE(scroll);
    for (const bool keyboard : { false, true }) {
        SCOPED_TRACE(keyboard ? "Enter" : "a click");
        const qsizetype reads = standin.requests(u"/api/me/catalog/products/prd-coffee"_s, "GET").size();
        pressSave(scroll, button, keyboard ? find<QLineEdit>(form, u"reorderQuantity"_s) : nullptr,
            u"/api/me/catalog/products/prd-coffee"_s, [&] {
                return !form->saving()
                    && standin.requests(u"/api/me/catalog/products/prd-coffee"_s, "GET").size() > reads;
            });
    }
    testing_support::savePng(navigator.get(), u"card-saves-product-form-saved"_s);
}

// One card's save reads the company record once: the page's own reading again, which shows what the
// server holds, serves everything the save needs to follow it.
TEST_F(CardSavesTest, ACardsSaveReadsTheRecordOnce)
{
    signIn();
    struct Save {
        Page page;
        const char *card;
        const char *button;
        QString path;
    };
    const Save saves[] = {
        { Page::settings, "locationCard", "saveButton", u"/api/me/company"_s },
        { Page::settings, "reorderCard", "saveButton", u"/api/me/company"_s },
        { Page::settings, "expiryCard", "saveButton", u"/api/me/company"_s },
        { Page::exchangeRate, "currencySettingsCard", "saveSettingsButton", u"/api/me/company/currency-settings"_s },
    };
    for (const Save &save : saves) {
        SCOPED_TRACE(save.card);
        QWidget *page = open(save.page);
        auto *view = page->findChild<AsyncViewBase *>();
        auto *button = find<kit::UxButton>(find(page, QLatin1String(save.card)), QLatin1String(save.button));
        const qsizetype reads = standin.requests(u"/api/me/company"_s, "GET").size();
        click(button);
        ASSERT_FALSE(standin.awaitRequests(save.path, "PATCH", 1).isEmpty());
        ASSERT_EQ(standin.awaitRequests(u"/api/me/company"_s, "GET", reads + 1).size(), reads + 1);
        ASSERT_TRUE(spinUntil([&] { return !button->busy() && !view->refreshing(); }));
        EXPECT_TRUE(testing_support::waitSettled(navigator.get()));
        EXPECT_EQ(standin.requests(u"/api/me/company"_s, "GET").size(), reads + 1);
        RootNavigator::close(page);
        settle();
        testing_support::clearSnackBars(*navigator);
    }
}

} // namespace

} // namespace section_screen_test
