// The point of sale's kit pieces on their own: the product tile's controls, the weight picker and the
// product picker over a real database file, and the online bar; server and user words in their
// tooltips shown as plain text.
#include "data/api_client.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/database_search.h"
#include "screens/pos/new_order_sheets.h"
#include "screens/pos/product_picker_sheet.h"
#include "screens/pos/product_tile.h"
#include "screens/pos/weight_picker_sheet.h"
#include "support/test_support.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/search_list.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <memory>

using namespace kit;

using testing_support::await;

namespace {

using testing_support::typeInto;
using testing_support::waitFor;

// What the tooltip of `widget` shows when it appears, as its label renders it; saved as a picture
// when `png` names one.
QString shownToolTip(QWidget *widget, const QString &png = {})
{
    // The event is sent by hand, so no hovering or tooltip delay is involved. QHelpEvent takes the
    // same point twice, once in the widget's own coordinates and once in the screen's.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    QLabel *tip = nullptr;
    // Qt gives no public way to reach the tooltip's label, so it is looked up among the top-level
    // windows by the object name Qt sets on it. A label that is not visible is passed over, since
    // it would hold an earlier text.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            tip = qobject_cast<QLabel *>(top);
    }
    // The ASSERT macros can be used just in functions that return void, so this records a failure
    // and returns an empty string; the caller then goes on to its own comparison.
    if (!tip) {
        ADD_FAILURE() << "no tooltip appeared";
        return {};
    }
    // For a plain label the text is what the user sees. For a rich one it is markup, and is
    // replaced below by what that markup renders to.
    QString shown = tip->text();
    // A label set to AutoText guesses its format with mightBeRichText, so the same question is
    // asked here. Without it an escaped text would be compared with its entities still in it.
    const bool rich
        = tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text()));
    if (rich) {
        // Rendering undoes the escaping: "&lt;b&gt;" comes back as "<b>", while a "<b>" that was
        // not escaped vanishes as a tag. So the result equals the original words just when they
        // were escaped properly, with their spaces and line breaks kept.
        QTextDocument document;
        document.setHtml(tip->text());
        shown = document.toPlainText();
    }
    // The picture has to be taken while the label is still up, so before the tooltip is told to
    // hide.
    if (!png.isEmpty())
        testing_support::savePng(tip, png);
    QToolTip::hideText();
    return shown;
}

// Words from the server or a user that look like markup, and spacing that must survive.
const QStringList kMarkupLike { QStringLiteral("<b>سكر</b> & <i>ملح</i>"),
    QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">جبنة"),
    QStringLiteral("<a href='x'>رز</a>  بسمتي\n<br> 5 كغ"),
    QStringLiteral("<qt>فشلت المزامنة: <font color=red>500</font>") };

// ----- the online bar ---------------------------------------------------------------------------

TEST(OnlineStatusBarTest, TheServersMessageInTheTooltipIsPlainText)
{
    OnlineStatusBar bar(true, false);
    bar.resize(360, 28);
    bar.show();
    for (const QString &message : kMarkupLike) {
        // One bar goes through all the messages, so each tooltip must also have dropped the
        // message before it.
        bar.setState(true, false, message);
        // The raw message is the expected value: its tags, double spaces and newline must all come
        // back as typed. A picture is saved for the last message alone.
        EXPECT_EQ(shownToolTip(&bar, message == kMarkupLike.last() ? QStringLiteral("tooltip-online-bar") : QString()),
            message);
    }
    // Without a message the tooltip goes back to the bar's own words for being online, so an old
    // message does not stay behind.
    bar.setState(true, false, std::nullopt);
    EXPECT_EQ(shownToolTip(&bar), QStringLiteral("متصل · المزامنة فورية"));
}

// All rows run on the same bar, so each one also checks that the row before left nothing behind.
// The last row follows three failures and must turn green again even though its failed flag is
// still set.
TEST(OnlineStatusBarTest, SyncingWinsAndMessageReplacesOnlyTheText)
{
    struct Case {
        bool online;
        bool syncing;
        std::optional<QString> message;
        QRgb foreground;
        // The fill is the foreground colour at this opacity, so a row needs no second colour. Blue
        // and red rows use 0.12, green and amber ones 0.15.
        double fillOpacity;
        QString text;
        bool failed = false; // the message says a sync failed
    };
    // The rows fix the order of precedence. Syncing beats being offline, so the first row is blue
    // and not amber. A message that is not marked as failed changes the words and leaves the
    // colour to the state: the fifth row stays amber. A message marked as failed turns the bar red
    // even while syncing is true.
    const QList<Case> cases {
        { false, true, std::nullopt, UxColors::blue, 0.12, QStringLiteral("جارٍ المزامنة...") },
        { true, true, std::nullopt, UxColors::blue, 0.12, QStringLiteral("جارٍ المزامنة...") },
        { true, false, std::nullopt, UxColors::green, 0.15, QStringLiteral("متصل · المزامنة فورية") },
        { false, false, std::nullopt, UxColors::amber, 0.15, QStringLiteral("وضع غير متصل · سيتم المزامنة لاحقاً") },
        { false, false, QStringLiteral("فشل: انقطع الاتصال"), UxColors::amber, 0.15,
            QStringLiteral("فشل: انقطع الاتصال") },
        // Its colour follows its words: a failure is red, online or not, and while a quiet run goes.
        { true, false, QStringLiteral("فشلت المزامنة: انقطع الاتصال"), UxColors::red, 0.12,
            QStringLiteral("فشلت المزامنة: انقطع الاتصال"), true },
        { false, false, QStringLiteral("فشلت المزامنة: انقطع الاتصال"), UxColors::red, 0.12,
            QStringLiteral("فشلت المزامنة: انقطع الاتصال"), true },
        { true, true, QStringLiteral("فشلت المزامنة: انقطع الاتصال"), UxColors::red, 0.12,
            QStringLiteral("فشلت المزامنة: انقطع الاتصال"), true },
        // Without a message there are no words to follow.
        { true, false, std::nullopt, UxColors::green, 0.15, QStringLiteral("متصل · المزامنة فورية"), true },
    };
    OnlineStatusBar bar(true, false);
    bar.resize(360, 28);
    bar.show();
    for (const Case &c : cases) {
        bar.setState(c.online, c.syncing, c.message, c.failed);
        EXPECT_EQ(bar.text(), c.text);
        EXPECT_EQ(bar.palette().foreground, QColor::fromRgba(c.foreground));
        EXPECT_EQ(bar.palette().fill, uxOpacity(c.foreground, c.fillOpacity));
        // A spinner while syncing, else the pulsing dot.
        EXPECT_EQ(testing_support::childOf<Spinner>(&bar).isVisible(), c.syncing);
    }
}

// Something moves on the strip only while something is going on: a sync (the spinner) or no network
// (the pulsing dot). Online at rest, nothing runs, so the page repaints nothing.
TEST(OnlineStatusBarTest, MovesOnlyWhileSyncingOrOffline)
{
    struct Case {
        bool online;
        bool syncing;
        bool moving;
    };
    // The resting state, online and not syncing, comes back after the other states, so the
    // animation has to stop as well as start. A bar that went on moving after a sync would fail
    // the fourth or sixth row.
    const QList<Case> cases {
        { true, false, false },
        { false, false, true },
        { true, true, true },
        { true, false, false },
        { false, true, true },
        { true, false, false },
    };
    OnlineStatusBar bar(true, false);
    bar.resize(360, 28);
    EXPECT_FALSE(bar.animating()); // not shown yet
    bar.show();
    for (const Case &c : cases) {
        bar.setState(c.online, c.syncing, std::nullopt);
        EXPECT_EQ(bar.animating(), c.moving) << "online " << c.online << " syncing " << c.syncing;
    }
    // Offline is a state that moves, so the bar is surely animating before it is hidden. Hiding
    // must then stop it although the state still says offline.
    bar.setState(false, false, std::nullopt);
    ASSERT_TRUE(bar.animating());
    bar.hide();
    EXPECT_FALSE(bar.animating());
}

// ----- the tile ----------------------------------------------------------------------------------

struct TileFixture : ::testing::Test {
    // Declared before the tile because members are built in the order of their declaration and the
    // tile's constructor takes the client.
    ApiClient api { QStringLiteral("http://127.0.0.1:9/api") };
    ProductTile tile { api };
    // Holds each quantity the tile asked for, in order. Tests compare the whole list, so a second,
    // unwanted call fails them as much as a wrong number does.
    QList<double> asked;
    int weighed = 0;
    int custom = 0;

    void SetUp() override
    {
        tile.resize(180, 212);
        tile.setOnQuantityChanged([this](double q) { asked.append(q); });
        tile.setOnWeighed([this] { ++weighed; });
        tile.show();
    }
    // Lets a test name just the fields it is about. The product id is filled in when empty; the
    // name, price and unit label are overwritten whatever the caller gave.
    void show(ProductTileData data)
    {
        if (data.productId.isEmpty())
            data.productId = QStringLiteral("p1");
        data.name = QStringLiteral("أرز مصري");
        data.priceText = QStringLiteral("18000");
        data.unitLabel = QStringLiteral("ل.س");
        tile.setData(data);
    }
};

TEST_F(TileFixture, PlusStopsAtTheKnownStockAndMinusAsksOneLess)
{
    // With three in stock and three taken there is nothing left to add. A click on minus asks for
    // 3 - 1 = 2, but the badge still reads ×3 afterwards: the tile just reports the wish, and its
    // number changes when it is given new data.
    show({ .stock = 3, .quantity = 3 });
    EXPECT_EQ(tile.actionKey(), QStringLiteral("stepper"));
    EXPECT_FALSE(tile.plusButton()->isEnabled());
    testing_support::click(tile.minusButton());
    EXPECT_EQ(asked, QList<double> { 2 });
    EXPECT_EQ(tile.quantityBadgeText(), QStringLiteral("×3"));
}

TEST_F(TileFixture, LastPieceShowsDeleteAndAsksForZero)
{
    // Taking away the last piece goes through the same callback as any other step, with 1 - 1 = 0.
    // Whoever handles the quantity has to read zero as removal.
    show({ .stock = 10, .quantity = 1 });
    EXPECT_EQ(tile.actionKey(), QStringLiteral("stepper"));
    testing_support::click(tile.minusButton());
    EXPECT_EQ(asked, QList<double> { 0 });
}

TEST_F(TileFixture, CountIsClampedBetweenZeroAndStock)
{
    struct Case {
        std::optional<qint64> stock;
        double quantity;
        QString key;
        bool plusEnabled;
        QList<double> askedByMain;
    };
    // An unknown stock is still bounded: at 9998 plus asks for 9999, and at 9999 it is disabled.
    // The stepper rows leave the last field empty because it is read just for rows whose key is
    // not "stepper".
    const QList<Case> cases {
        { std::nullopt, 0, QStringLiteral("add"), true, { 1 } },
        { std::nullopt, 9998, QStringLiteral("stepper"), true, {} },
        { std::nullopt, 9999, QStringLiteral("stepper"), false, {} },
        { 0, 0, QStringLiteral("add"), true, { 0 } }, // the add button asks for 1, kept to 0: nothing to add
        { -4, 0, QStringLiteral("add"), true, { 0 } }, // a stock below zero allows nothing either
    };
    for (const Case &c : cases) {
        // The list is shared by all rows, so it is emptied before each one; otherwise the exact
        // comparison below would see the clicks of earlier rows.
        asked.clear();
        show({ .stock = c.stock, .quantity = c.quantity });
        EXPECT_EQ(tile.actionKey(), c.key);
        if (c.key == QLatin1String("stepper")) {
            EXPECT_EQ(tile.plusButton()->isEnabled(), c.plusEnabled);
            testing_support::click(tile.plusButton());
            // A click on a disabled plus must ask for nothing, hence the empty list; an enabled
            // one asks for exactly one more than the quantity shown.
            EXPECT_EQ(asked, c.plusEnabled ? QList<double> { c.quantity + 1 } : QList<double> {});
        } else {
            testing_support::click(tile.mainButton());
            EXPECT_EQ(asked, c.askedByMain);
        }
    }
    show({ .stock = 0 });
    EXPECT_TRUE(tile.showsOutOfStockBadge());
}

TEST_F(TileFixture, WeighedTileShowsTheWeightAndAsksToWeigh)
{
    // With a weighed unit and no quantity yet the key is "pick". Once there is a weight the key
    // becomes "edit-" and that weight to three decimals, so it differs from one weight to the
    // next.
    show({ .unit = QStringLiteral("kg") });
    EXPECT_EQ(tile.actionKey(), QStringLiteral("pick"));
    // The quantity of a kilogram product is in kilograms, so 0.25 must read as 250 grams on both
    // the button and the badge.
    show({ .unit = QStringLiteral("kg"), .quantity = 0.25, .customActionLabel = QStringLiteral("اختر متغيّر") });
    tile.setOnCustomAction([this] { ++custom; });
    // A weighed unit wins over the custom action.
    EXPECT_EQ(tile.actionKey(), QStringLiteral("edit-0.250"));
    EXPECT_EQ(tile.mainButton()->text(), QStringLiteral("250 غ"));
    EXPECT_EQ(tile.quantityBadgeText(), QStringLiteral("250 غ"));
    // The click reaches the weighing callback alone. No quantity is asked for, since the tile
    // cannot know the new weight until someone has picked it.
    testing_support::click(tile.mainButton());
    EXPECT_EQ(weighed, 1);
    EXPECT_EQ(custom, 0);
    EXPECT_TRUE(asked.isEmpty());
    // Grams stay grams on a per-gram product.
    show({ .unit = QStringLiteral("g"), .quantity = 500 });
    EXPECT_EQ(tile.quantityBadgeText(), QStringLiteral("500 غ"));
}

TEST_F(TileFixture, CustomActionNeedsLabelAndCallback)
{
    // A label without a callback would give a button that does nothing, so the tile keeps its
    // ordinary add button.
    show({ .customActionLabel = QStringLiteral("اختر متغيّر") });
    EXPECT_EQ(tile.actionKey(), QStringLiteral("add"));
    tile.setOnCustomAction([this] { ++custom; });
    // The data is given again once the callback is there, so the key read next comes from a tile
    // that has both.
    show({ .customActionLabel = QStringLiteral("اختر متغيّر") });
    EXPECT_EQ(tile.actionKey(), QStringLiteral("custom-action"));
    testing_support::click(tile.mainButton());
    EXPECT_EQ(custom, 1);
}

TEST_F(TileFixture, BlockedItemCanOnlyGoDown)
{
    // The stock is unknown here, so it is the blocked text that disables plus. Minus stays usable,
    // so pieces already taken can still be removed. With nothing taken the main button could just
    // add, and it is disabled too.
    show({ .quantity = 2, .blockedText = QStringLiteral("لا سعر صرف للدولار") });
    EXPECT_FALSE(tile.plusButton()->isEnabled());
    EXPECT_TRUE(tile.minusButton()->isEnabled());
    show({ .blockedText = QStringLiteral("لا سعر صرف للدولار") });
    EXPECT_FALSE(tile.mainButton()->isEnabled());
}

// ----- the weight picker -------------------------------------------------------------------------

struct SheetFixture : ::testing::Test {
    // The page under the sheets is an empty widget: the tests need no more than something to open
    // a sheet from.
    RootNavigator navigator { [] { return new QWidget; } };
    void SetUp() override
    {
        navigator.resize(420, 760);
        navigator.show();
    }
    // Looks in the topmost route alone and asks for it anew on each call, so a page covered by a
    // sheet is not searched. Gives null when there is no route or no child of that type and name.
    template<typename T> T *find(const char *name) const
    {
        QWidget *top = navigator.topRoute();
        return top ? top->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // Tells whether the named sheet is the topmost one. The tests poll it through waitFor, because
    // a spawned task need not have its sheet up by the time spawn returns.
    QWidget *topNamed(const QString &name) const
    {
        QWidget *top = navigator.topRoute();
        return top && top->objectName() == name ? top : nullptr;
    }
};

// Two fields, because an empty value alone is ambiguous: with done set it means the user
// cancelled, without it that the picker is still open.
struct WeightResult {
    bool done = false;
    std::optional<double> value;
};

// The name, unit and weight are taken by value because a coroutine outlives the call that starts
// it, and references to the caller's temporaries would dangle after the first suspension. The
// result is shared for the same reason: a test that returns early on a failed ASSERT leaves the
// coroutine something valid to write to.
QCoro::Task<> runPick(
    QWidget *context, QString name, QString unit, std::optional<double> initial, std::shared_ptr<WeightResult> out)
{
    auto task = pickWeight(context, name, unit, initial);
    out->value = co_await std::move(task);
    // Set last, so whoever sees it true can read the value.
    out->done = true;
}

TEST_F(SheetFixture, WeightPickerOpensInTheUnitThatFitsAndAnswersInTheLargeUnit)
{
    struct Case {
        QString unit;
        std::optional<double> initial;
        QString text;
        QString selectedUnit;
        double confirmed;
    };
    // Weights go in and come out in the large unit, whatever unit the product has: 0.25 on a "g"
    // product opens as 250 grams and is confirmed as 0.25. Below one the sheet opens in the small
    // unit, from one up in the large one. What is shown is rounded, and the rounded number is what
    // comes back: 0.1234 kg is 123.4 g, shown as 123 and confirmed as 0.123; 1.2504 kg is shown as
    // 1.25.
    const QList<Case> cases {
        { QStringLiteral("kg"), 0.75, QStringLiteral("750"), QStringLiteral("g"), 0.75 },
        { QStringLiteral("kg"), 0.1234, QStringLiteral("123"), QStringLiteral("g"), 0.123 },
        { QStringLiteral("kg"), 2, QStringLiteral("2"), QStringLiteral("kg"), 2 },
        { QStringLiteral("kg"), 1.2504, QStringLiteral("1.25"), QStringLiteral("kg"), 1.25 },
        { QStringLiteral("g"), 0.25, QStringLiteral("250"), QStringLiteral("g"), 0.25 },
        { QStringLiteral("ml"), 0.5, QStringLiteral("500"), QStringLiteral("ml"), 0.5 },
        { QStringLiteral("l"), 3, QStringLiteral("3"), QStringLiteral("l"), 3 },
    };
    for (const Case &c : cases) {
        auto out = std::make_shared<WeightResult>();
        spawn(runPick(navigator.topPage(), QStringLiteral("سكر"), c.unit, c.initial, out), QStringLiteral("pick"));
        ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("weightPicker")); }));
        EXPECT_EQ(find<QLineEdit>("amount")->text(), c.text) << c.unit.toStdString();
        // The name is built from the row, for example "unit-g". The temporary string lives until
        // the end of this statement, so the pointer from c_str() is valid for the whole lookup.
        auto *selected = find<QAbstractButton>(("unit-" + c.selectedUnit.toStdString()).c_str());
        ASSERT_TRUE(selected);
        EXPECT_TRUE(selected->isChecked());
        testing_support::click(find<QAbstractButton>("confirm"));
        // The answer comes through the event loop after the click. Waiting for it also keeps one
        // row's picker from running into the next.
        ASSERT_TRUE(waitFor([&] { return out->done; }));
        ASSERT_TRUE(out->value);
        EXPECT_DOUBLE_EQ(*out->value, c.confirmed);
    }
}

TEST_F(SheetFixture, WeightPickerReadsTypedAmountsWholeAndRefusesTheRest)
{
    auto out = std::make_shared<WeightResult>();
    spawn(runPick(navigator.topPage(), QStringLiteral("جبنة"), QStringLiteral("kg"), std::nullopt, out),
        QStringLiteral("pick"));
    ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("weightPicker")); }));
    auto *amount = find<QLineEdit>("amount");
    // With no initial weight the field is empty and does not show a zero.
    EXPECT_TRUE(amount->text().isEmpty());
    // Number parsers such as Qt's accept "nan" and "inf", so a plain check that the text parsed
    // would let them through. "1.5kg" must be refused as a whole and not read up to its first
    // letter. Zero and negative numbers parse well but are no weight to sell.
    for (const QString &bad : { QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral("nan"),
             QStringLiteral("inf"), QStringLiteral("1.5kg"), QStringLiteral("-2") }) {
        // setText puts the text in without asking a validator, so what is tested is the refusal on
        // confirm.
        amount->setText(bad);
        testing_support::click(find<QAbstractButton>("confirm"));
        // There is no event to wait for when nothing is supposed to happen. Running the pending
        // events gives a wrongly accepted amount the chance to show up in done.
        QApplication::processEvents();
        EXPECT_FALSE(out->done) << bad.toStdString();
        EXPECT_FALSE(find<QWidget>("error")->isHidden());
    }
    // The preset switches back to kilograms; typing in grams then means grams.
    testing_support::click(find<QAbstractButton>("unit-g"));
    testing_support::click(find<QAbstractButton>("preset-1"));
    EXPECT_EQ(amount->text(), QStringLiteral("0.5"));
    EXPECT_TRUE(find<QAbstractButton>("unit-kg")->isChecked());
    // The number is typed while kilograms are selected, and the unit is changed afterwards.
    // Changing the unit keeps the digits and changes their meaning: 250 becomes 250 grams, so the
    // answer is 0.25. Had the amount been converted, it would still be 250 kilograms.
    amount->clear();
    typeInto(amount, QStringLiteral("250"));
    testing_support::click(find<QAbstractButton>("unit-g"));
    testing_support::savePng(&navigator, QStringLiteral("pos-weight-picker"));
    testing_support::click(find<QAbstractButton>("confirm"));
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    EXPECT_DOUBLE_EQ(*out->value, 0.25);
}

TEST(WeightAmountTest, DecimalCommaAndArabicDigitsAreRead)
{
    // The flag says whether the text is in the small unit: with true, 250 is divided by 1000 and
    // gives 0.25, with false the number is kept. The Arabic decimal separator is accepted, while
    // the ASCII comma on the next line is refused. Exact comparison works because 1.5 and 0.25
    // have exact binary forms.
    EXPECT_EQ(readWeightAmount(QStringLiteral("١٫٥"), false), 1.5);
    EXPECT_EQ(readWeightAmount(QStringLiteral("1,5"), false), std::nullopt);
    EXPECT_EQ(readWeightAmount(QStringLiteral(" ٢٥٠ "), true), 0.25);
    // A second point makes the whole text invalid, and empty text gives no amount, which is not
    // the same as zero.
    EXPECT_EQ(readWeightAmount(QStringLiteral("1.2.3"), false), std::nullopt);
    EXPECT_EQ(readWeightAmount(QString(), false), std::nullopt);
    EXPECT_EQ(trimmedWeightText(2.0), QStringLiteral("2"));
    EXPECT_EQ(trimmedWeightText(1.5), QStringLiteral("1.5"));
}

TEST_F(SheetFixture, TheProductNameInTheTooltipIsPlainText)
{
    for (const QString &name : kMarkupLike) {
        auto out = std::make_shared<WeightResult>();
        spawn(runPick(navigator.topPage(), name, QStringLiteral("kg"), 1.0, out), QStringLiteral("pick"));
        ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("weightPicker")); }));
        // The label's tooltip must give the name back unchanged. The picture is taken for the
        // third name, the one with a double space and a line break in it.
        EXPECT_EQ(shownToolTip(find<QLabel>("itemName"),
                      name == kMarkupLike.at(2) ? QStringLiteral("tooltip-weight-picker") : QString()),
            name);
        // Each round closes its own sheet and waits for the end of its task, so the next round's
        // lookups find the new sheet and not this one.
        testing_support::click(find<QAbstractButton>("cancel"));
        ASSERT_TRUE(waitFor([&] { return out->done; }));
    }
}

TEST_F(SheetFixture, CancellingTheWeightPickerGivesNothing)
{
    auto out = std::make_shared<WeightResult>();
    // The picker opens with a weight of 1.0 already in it, so the test shows that cancelling gives
    // no value at all and does not fall back on the initial one.
    spawn(runPick(navigator.topPage(), QStringLiteral("زيت"), QStringLiteral("l"), 1.0, out), QStringLiteral("pick"));
    ASSERT_TRUE(waitFor([&] { return topNamed(QStringLiteral("weightPicker")); }));
    EXPECT_EQ(find<UxButton>("preset-2")->label(), QStringLiteral("١ لتر"));
    testing_support::click(find<QAbstractButton>("cancel"));
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    EXPECT_FALSE(out->value);
}

// ----- the customer picker -----------------------------------------------------------------------

struct CustomerResult {
    bool done = false;
    std::optional<QJsonObject> value;
};

// Stands in for the real source of customers and counts how often it is read. The counter is
// shared with the test, and the list is taken by value so that the coroutine has its own copy.
QCoro::Task<QList<QJsonObject>> customersOf(QList<QJsonObject> customers, std::shared_ptr<int> reads)
{
    ++*reads;
    co_return customers;
}

// Same pattern as runPick: the arguments are owned by the coroutine, and done is set after the
// value.
QCoro::Task<> runCustomerPick(QWidget *context, CustomerSource source, std::shared_ptr<CustomerResult> out)
{
    auto task = pickCustomer(context, std::move(source));
    out->value = co_await std::move(task);
    out->done = true;
}

// The customers are read once; every keystroke lists exactly those whose folded name or phone holds the
// text, in their order.
TEST_F(SheetFixture, CustomerPickerSearchesNamesAndPhonesAsTheUserTypes)
{
    QList<QJsonObject> customers;
    const QList<std::pair<QString, QString>> people { { QStringLiteral("فاطمة الأحمد"),
                                                          QStringLiteral("+963933111222") },
        { QStringLiteral("أحمد علي"), QStringLiteral("+963944555111") },
        { QStringLiteral("إيمان سَعيد"), QStringLiteral("0933222111") }, { QStringLiteral("Omar"), QString() },
        { QString(), QStringLiteral("+963911000111") } };
    // The ids follow the position in the list, so record 1 is "c1" and a record number can be
    // checked against an id. One customer has no phone and one has no name; neither may upset the
    // search.
    for (int i = 0; i < people.size(); ++i)
        customers.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("c%1").arg(i) },
            { QStringLiteral("name"), people[i].first }, { QStringLiteral("phone"), people[i].second } });
    auto reads = std::make_shared<int>(0);
    auto out = std::make_shared<CustomerResult>();
    spawn(runCustomerPick(
              navigator.topPage(), [customers, reads] { return customersOf(customers, reads); }, out),
        QStringLiteral("customer picker"));
    auto *list = static_cast<QListView *>(nullptr);
    // The sheet can be up before the customers have been read, so this waits until all of them are
    // listed. The view found on the last try is kept in list for the rest of the test.
    ASSERT_TRUE(waitFor([&] {
        list = find<QListView>("customers");
        return list && list->isVisible() && list->model()->rowCount() == customers.size();
    }));
    auto *model = static_cast<SearchListModel *>(list->model());
    // Works out the answer independently of the picker, by a plain walk over the people. Walking
    // in their order makes the order of the results part of the check, and empty text is contained
    // in everything, so it expects all records.
    const auto expected = [&](const QString &typed) {
        QList<qsizetype> records;
        const QString wanted = foldForSearch(typed.trimmed());
        for (int i = 0; i < people.size(); ++i) {
            if (foldForSearch(people[i].first).contains(wanted) || foldForSearch(people[i].second).contains(wanted))
                records.append(i);
        }
        return records;
    };
    // The texts cover spelling, phones and misses. "111" is in the phones of records 0, 1, 2 and 4
    // but not in Omar's empty one. "0933" matches record 2 alone, since the numbers with a country
    // code have no zero before 933. "ة ا" runs across the space between two words, and "zzz" finds
    // nobody.
    for (const QString &typed :
        { QStringLiteral("احمد"), QStringLiteral("أحمد"), QStringLiteral("ايمان سعيد"), QStringLiteral("111"),
            QStringLiteral("0933"), QStringLiteral("omar"), QStringLiteral("zzz"), QStringLiteral("ة ا"), QString() }) {
        find<QLineEdit>("customerSearch")->setText(typed);
        ASSERT_TRUE(waitFor([&] { return model->listedRecords() == expected(typed); })) << typed.toStdString();
    }
    // Nine texts have been searched by now, and the source has still been read just once: the
    // searching works on the list already in memory.
    EXPECT_EQ(*reads, 1);
    find<QLineEdit>("customerSearch")->setText(QStringLiteral("علي"));
    ASSERT_TRUE(waitFor([&] { return model->listedRecords() == QList<qsizetype> { 1 }; }));
    // Row 0 of the narrowed list is record 1 of the full one. A picker that took the row for a
    // record number would answer "c0" here.
    testing_support::clickItem(list, model->index(0, 0));
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->value(QStringLiteral("id")).toString(), QStringLiteral("c1"));
}

// ----- the product picker ------------------------------------------------------------------------

struct PickerFixture : SheetFixture {
    // Declared before the database, which needs its path. Members are destroyed in reverse order,
    // so the database is closed before the folder goes.
    testing_support::TempFolder folder;
    AppDatabase db { folder.file(QStringLiteral("employee_app.sqlite")) };

    void SetUp() override
    {
        // An override replaces the base version, so it has to be called by name; without it the
        // navigator would be neither sized nor shown.
        SheetFixture::SetUp();
        // Waits for the write to finish, so the catalogue is complete before a test opens the
        // picker.
        await(db.write(
            [](SQLite::Database &raw) {
                CatalogWriter writer(raw);
                auto product = [&](const char *id, const QString &name, const char *category) {
                    CachedProduct p;
                    p.id = QString::fromLatin1(id);
                    p.name = name;
                    p.categoryId = QString::fromLatin1(category);
                    p.basePrice = 1000;
                    writer.upsert(p);
                };
                // The three products lead to the three ways a choice can go: the rice has one
                // variant and is picked at once, the juice has two and needs a second list, and
                // the teapot has none and shows a hint.
                product("rice", QStringLiteral("أرز مصري"), "staples");
                product("juice", QStringLiteral("عصير برتقال"), "drinks");
                product("bare", QStringLiteral("إبريق شاي"), "staples");
                writer.upsert(CachedVariant {
                    QStringLiteral("v-rice"), QStringLiteral("rice"), std::nullopt, QStringLiteral("R1") });
                writer.upsert(
                    CachedVariant { QStringLiteral("v-j1"), QStringLiteral("juice"), QStringLiteral("250 مل") });
                // The tests expect this variant at row 1 of the juice's list, below "v-j1".
                writer.upsert(CachedVariant { QStringLiteral("v-j2"), QStringLiteral("juice"), std::nullopt,
                    QStringLiteral("J-1L"), std::nullopt, 3000.0 });
                // The rice has a stock of zero, and the tests still pick it: an empty stock does
                // not keep a product from being chosen.
                writer.upsert(CachedStockData { QStringLiteral("v-rice"), QStringLiteral("w"), 0 });
                writer.upsert(CachedCategory { QStringLiteral("staples"), QStringLiteral("أساسيات"), std::nullopt });
                writer.upsert(CachedCategory { QStringLiteral("drinks"), QStringLiteral("مشروبات"), std::nullopt });
            },
            { DbTable::CachedProducts }));
    }

    struct Picked {
        bool done = false;
        std::optional<CachedVariant> value;
    };
    // Static, so the coroutine depends on its arguments and not on the fixture object. It does
    // hold a pointer to the database, which therefore has to outlive it.
    static QCoro::Task<> run(QWidget *context, AppDatabase *db, PickProductOptions options, std::shared_ptr<Picked> out)
    {
        auto task = pickProduct(context, *db, std::move(options));
        out->value = co_await std::move(task);
        out->done = true;
    }
    // Starts a picker and returns as soon as products are listed, before anything is chosen, so
    // done is normally still false in the result. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value. At least one product must be on offer, or the wait
    // fails.
    std::shared_ptr<Picked> open(PickProductOptions options = {})
    {
        auto out = std::make_shared<Picked>();
        spawn(run(navigator.topPage(), &db, std::move(options), out), QStringLiteral("picker"));
        EXPECT_TRUE(waitFor([&] {
            auto *list = find<QListView>("products");
            return list && list->model()->rowCount() > 0;
        }));
        return out;
    }
    // The row counts within the list as it is narrowed at the moment, not within all products.
    void clickRow(const char *list, int row)
    {
        auto *view = find<QListView>(list);
        testing_support::clickItem(view, view->model()->index(row, 0));
    }
    int rows(const char *list) { return find<QListView>(list)->model()->rowCount(); }
};

TEST_F(PickerFixture, SingleVariantProductIsPickedOnTheFirstTap)
{
    auto out = open();
    EXPECT_EQ(rows("products"), 3);
    // Typed without the hamza that the stored name has, so the match depends on the folding.
    typeInto(find<QLineEdit>("search"), QStringLiteral("ارز"));
    ASSERT_TRUE(waitFor([&] { return rows("products") == 1; }));
    clickRow("products", 0);
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->id, QStringLiteral("v-rice"));
}

TEST_F(PickerFixture, ProductWithoutVariantsShowsTheHintAndBackKeepsTheSearch)
{
    auto out = open();
    typeInto(find<QLineEdit>("search"), QStringLiteral("ابريق"));
    ASSERT_TRUE(waitFor([&] { return rows("products") == 1; }));
    clickRow("products", 0);
    // The back button shows that the second step has been reached, and the hidden list that it has
    // no variants to offer. Waiting for the hidden list alone could succeed too early, while the
    // products are still on screen.
    ASSERT_TRUE(
        waitFor([&] { return find<QListView>("variants")->isHidden() && find<QToolButton>("back")->isVisible(); }));
    testing_support::savePng(&navigator, QStringLiteral("pos-product-picker-no-variants"));
    testing_support::click(find<QToolButton>("back"));
    EXPECT_EQ(find<QLineEdit>("search")->text(), QStringLiteral("ابريق"));
    EXPECT_EQ(rows("products"), 1);
    // Closing the sheet from outside without a choice counts as cancelling: the task ends with no
    // value.
    navigator.pop();
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    EXPECT_FALSE(out->value);
}

TEST_F(PickerFixture, SeveralVariantsAreListedAndGivenProductsAreTheOnlyOnesOffered)
{
    CachedProduct juice;
    juice.id = QStringLiteral("juice");
    juice.name = QStringLiteral("عصير برتقال");
    juice.categoryId = QStringLiteral("drinks");
    juice.basePrice = 1000;
    // The given list replaces the products of the database, while the variants are still found
    // there by the product's id: the given juice carries none, yet two are listed.
    auto out = open({ .products = QList<CachedProduct> { juice }, .rate = std::nullopt, .showPrice = true });
    EXPECT_EQ(rows("products"), 1);
    // Categories still come from the database.
    auto *chips = navigator.topRoute()->findChild<UxFilterChipsBase *>();
    ASSERT_TRUE(chips);
    // The database's two categories and one chip more, although the single product on offer
    // belongs to just one of the two.
    EXPECT_EQ(chips->chips().size(), 3);
    clickRow("products", 0);
    ASSERT_TRUE(waitFor([&] { return find<QListView>("variants")->isVisible() && rows("variants") == 2; }));
    testing_support::savePng(&navigator, QStringLiteral("pos-product-picker-variants"));
    clickRow("variants", 1);
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->id, QStringLiteral("v-j2"));
}

// A cashier without a mouse: Enter takes the only product listed, the arrows walk the list from the
// search field and Enter chooses there and among the variants; the chips stay out of the Tab order.
TEST_F(PickerFixture, ArrowsAndEnterChooseWithoutTheMouse)
{
    auto out = open();
    QLineEdit *search = find<QLineEdit>("search");
    for (QWidget *chip : navigator.topRoute()->findChild<UxFilterChipsBase *>()->findChildren<QWidget *>())
        EXPECT_EQ(chip->focusPolicy(), Qt::NoFocus);
    // Three listed and none chosen: Enter does nothing.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_FALSE(find<QListView>("variants")->isVisible());
    typeInto(search, QStringLiteral("عصير"));
    ASSERT_TRUE(waitFor([&] { return rows("products") == 1; }));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return find<QListView>("variants")->isVisible() && rows("variants") == 2; }));
    QListView *variants = find<QListView>("variants");
    // The first variant is already current when the list appears, so a single Down reaches row 1,
    // which is "v-j2".
    EXPECT_EQ(variants->currentIndex().row(), 0);
    QTest::keyClick(variants, Qt::Key_Down);
    QTest::keyClick(variants, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_EQ(out->value->id, QStringLiteral("v-j2"));

    // A second picker on the same navigator. Its widgets are new, so the search field has to be
    // looked up again.
    auto again = open();
    search = find<QLineEdit>("search");
    // From no current row, the first Down goes to row 0, the second to row 1, and Up returns to 0.
    // The keys are sent to the search field throughout, so it must pass them on to the list.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Up);
    EXPECT_EQ(find<QListView>("products")->currentIndex().row(), 0);
    // The first product listed is the rice, whose one variant is taken at once.
    QTest::keyClick(search, Qt::Key_Enter);
    ASSERT_TRUE(waitFor([&] { return again->done; }));
    ASSERT_TRUE(again->value);
    EXPECT_EQ(again->value->id, QStringLiteral("v-rice"));
}

// Every text typed (hamza forms, harakat, tatweel, Arabic-Indic digits, case, a clear) lists exactly the
// products whose folded names contain it, in the order they were given, and a category narrows it.
TEST_F(PickerFixture, ListsExactlyTheProductsWhoseFoldedNamesHoldTheTextInTheirOrder)
{
    // The names differ in exactly the ways folding should level out: with and without hamza, ه and
    // ة, Arabic-Indic and ASCII digits, vowel marks, a stretched word and Latin capitals.
    const QStringList names { QStringLiteral("أرز مصري ٥ كغ"), QStringLiteral("ارز بسمتي 5 كغ"),
        QStringLiteral("إبريق شاي"), QStringLiteral("شايٌ أخضر"), QStringLiteral("قهوة عربية"),
        QStringLiteral("قهوه تركية ١٠٠غ"), QStringLiteral("Coffee Beans"), QStringLiteral("حليب مُجفف"),
        QStringLiteral("مستشفى"), QStringLiteral("آلة قهـــوة") };
    QList<CachedProduct> products;
    // Odd positions go to drinks and even ones to staples, so a category cuts across the matches
    // of a search. None of these products is in the database; just the categories come from there.
    for (int i = 0; i < names.size(); ++i) {
        CachedProduct p;
        p.id = QStringLiteral("p%1").arg(i);
        p.name = names[i];
        p.categoryId = i % 2 ? QStringLiteral("drinks") : QStringLiteral("staples");
        p.basePrice = 1000;
        products.append(p);
    }
    auto out = open({ .products = products, .rate = std::nullopt, .showPrice = false });
    auto *list = find<QListView>("products");
    auto *model = static_cast<SearchListModel *>(list->model());
    const auto expected = [&](const QString &typed, std::optional<QString> category) {
        QList<qsizetype> records;
        for (int i = 0; i < products.size(); ++i) {
            // No category means no narrowing. The typed text is trimmed before it is folded, so "
            // قه " has to find the same products as "قه".
            if ((!category || products[i].categoryId == category)
                && foldForSearch(products[i].name).contains(foldForSearch(typed.trimmed())))
                records.append(i);
        }
        return records;
    };
    // "5" and "٥" must both list records 0 and 1, and "قهوه" and "قهوة" both list 4, 5 and 9, the
    // last of which is written stretched. "لا شيء" matches nothing. The empty text comes last so
    // that the list ends up whole again for the size check after the loop.
    const QStringList typing { QStringLiteral("ا"), QStringLiteral("ار"), QStringLiteral("ارز"), QStringLiteral("أرز"),
        QStringLiteral("ارز ب"), QStringLiteral("5"), QStringLiteral("٥"), QStringLiteral("شاي"),
        QStringLiteral("قهوه"), QStringLiteral("قهوة"), QStringLiteral("COFFEE"), QStringLiteral("مجفف"),
        QStringLiteral("مستشفي"), QStringLiteral("لا شيء"), QStringLiteral(" قه "), QString() };
    QLineEdit *search = find<QLineEdit>("search");
    for (const QString &typed : typing) {
        search->setText(typed);
        ASSERT_TRUE(waitFor([&] { return model->listedRecords() == expected(typed, std::nullopt); }))
            << typed.toStdString();
    }
    EXPECT_EQ(model->listedRecords().size(), products.size());
    // A category narrows the same search.
    auto *chips = navigator.topRoute()->findChild<UxFilterChipsBase *>();
    ASSERT_TRUE(chips);
    testing_support::click(chips->chips().at(2)); // "مشروبات"
    // The letter is in records 4, 5 and 9; of these, 5 and 9 are drinks, so just those two may
    // remain.
    search->setText(QStringLiteral("ق"));
    ASSERT_TRUE(
        waitFor([&] { return model->listedRecords() == expected(QStringLiteral("ق"), QStringLiteral("drinks")); }));
    // Clearing the text must leave the chosen category in force: records 1, 3, 5, 7 and 9, not all
    // ten.
    search->clear();
    ASSERT_TRUE(waitFor([&] { return model->listedRecords() == expected(QString(), QStringLiteral("drinks")); }));
    // Closes the picker and waits for its task to end, because the coroutine holds a pointer to
    // the fixture's database.
    navigator.pop();
    ASSERT_TRUE(waitFor([&] { return out->done; }));
}

} // namespace
