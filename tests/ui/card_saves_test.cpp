// The pages of cards saved one at a time (the settings page and the exchange-rate page) against the
// real stand-in: a card's save, whether the server answers or its answer is lost behind a 503, reads
// the page again in place. The saved card shows what the server holds, the parts that only show the
// record show it too, and the other cards keep what was typed in them, unsaved, with the page scrolled
// where it was.
#include "support/section_screen_test.h"

#include "format.h"
#include "screens/exchange_rate/exchange_rate_screen.h"
#include "screens/settings/settings_screen.h"
#include "utils/app_error.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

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

} // namespace

} // namespace section_screen_test
