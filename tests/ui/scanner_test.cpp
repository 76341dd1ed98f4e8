// The camera scanner fed real Code 128 pictures (drawn by zint) through the real decoder, on a fake
// camera and a fake clock: the confirmation rule, the repeat guard, the banner and the running list,
// the steppers, the quick sale, the camera choice, and a device without a camera.
#include "services/code128.h"
#include "support/fake_camera.h"
#include "support/test_support.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/scanner/barcode_detector.h"
#include "widgets/scanner/barcode_scanner.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The fixture opens scanner pages on a phone-sized navigator and hands them their camera, clock
// and camera store through setup(). A test spawns scanBarcode or scanContinuous, then feeds
// pictures with show(), which returns once the detector has reported. Time moves when a test sets
// the clock, so the repeat guard can be checked to the millisecond. The camera log is shared with
// the camera and outlives it, so starts and stops can be read after the page has closed.
struct ScannerFixture : ::testing::Test {
    RootNavigator navigator { [] { return new QWidget(); } };
    FakeClock clock;
    std::shared_ptr<FakeCamera::Log> log = std::make_shared<FakeCamera::Log>();
    // Set when a page asks for its camera, which the page's side then owns. The pointer is good
    // for the page that is open now; a test opening a second page gets a new camera here.
    FakeCamera *camera = nullptr;
    QStringList stored;
    bool cameraPresent = true;

    ScannerFixture()
    {
        navigator.resize(420, 800);
        navigator.show();
        // Shortcuts (Esc) reach only the active window.
        QApplication::setActiveWindow(&navigator);
    }

    // The facing is passed as the text the app stores, back or front, so a test can feed the last
    // stored choice straight into the next page.
    ScannerSetup setup(const QString &facing = QStringLiteral("back"))
    {
        ScannerSetup setup;
        setup.camera = facing;
        setup.clock = &clock;
        setup.storeCamera = [this](const QString &choice) { stored.append(choice); };
        // Called when a page opens, so cameraPresent must be set before the scan is spawned. The
        // raw pointer is taken before the unique_ptr leaves this function.
        setup.makeCamera = [this]() -> std::unique_ptr<CameraFrameSource> {
            auto fake = std::make_unique<FakeCamera>(log, cameraPresent);
            camera = fake.get();
            return fake;
        };
        return setup;
    }

    // Null when the page on top is not a scanner. Tests use this both to check that a page opened
    // and to wait until it is gone.
    BarcodeScannerScreen *page() const { return qobject_cast<BarcodeScannerScreen *>(navigator.topPage()); }

    // Shows one frame and waits until the page has read it.
    void show(const QString &code)
    {
        ASSERT_NE(page(), nullptr);
        // The spy has to exist before the frame goes out, and its wait accepts a signal that
        // arrives while it is waiting. An empty picture is waited for in the same way, so the
        // detector must report for that too, with no codes.
        QSignalSpy read(page()->detector(), &BarcodeDetector::detected);
        camera->show(frameOf(code));
        ASSERT_TRUE(read.wait(5000)) << "frame not read";
        // Lets the work that the detection queued on the event loop run, so the caller can check
        // the page's state on its next line.
        QCoreApplication::processEvents();
    }

    QPushButton *button(const QString &startsWith) const
    {
        // Matching the beginning of the name lets one search text find the finish button both
        // before and after its count is added, as with the (3) checked further down. No match
        // gives null.
        for (QPushButton *candidate : page()->findChildren<QPushButton *>()) {
            if (candidate->accessibleName().startsWith(startsWith))
                return candidate;
        }
        return nullptr;
    }
};

TEST(ScannerDecoder, ReadsTheCodeOfARealPicture)
{
    EXPECT_EQ(BarcodeDetector::decode(frameOf("6291041500213")), QStringList { "6291041500213" });
    EXPECT_EQ(BarcodeDetector::decode(frameOf("SKU-00042")), QStringList { "SKU-00042" });
    EXPECT_TRUE(BarcodeDetector::decode(frameOf(QString())).isEmpty());
}

TEST_F(ScannerFixture, SingleCodeNeedsTwoDetectionsInARow)
{
    // Two layers: the outer optional stays empty while the scan is running, the inner one is empty
    // when the user left without a code.
    std::optional<std::optional<QString>> result;
    auto run = [&]() -> QCoro::Task<> {
        auto scanning = scanBarcode(QString(), setup());
        result = co_await std::move(scanning);
    };
    spawn(run(), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    testing_support::savePng(&navigator, QStringLiteral("scanner-single"));
    EXPECT_EQ(page()->findChildren<QLabel *>().first()->parentWidget()->objectName(), "appBar");

    // A, B, A: no code is seen twice in a row; an empty frame leaves the run as it was.
    show("CODE-A");
    show("CODE-B");
    show("CODE-A");
    // The detections so far are A, B, A. The third one starts a new run of one, although A has
    // been seen twice in all.
    EXPECT_FALSE(result.has_value());
    show(QString());
    // The trailing space is part of the picture. The code still counts as the second A after the
    // empty frame, and the result comes back without the space.
    show("CODE-A ");
    ASSERT_TRUE(testing_support::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::optional<QString>("CODE-A"));
    // Back to the home page alone: the scanner took itself off the navigator when it had its code.
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_GE(log->stops, 1);
}

TEST_F(ScannerFixture, LeavingSingleCodeGivesNone)
{
    std::optional<std::optional<QString>> result;
    auto run = [&]() -> QCoro::Task<> {
        auto scanning = scanBarcode(QStringLiteral("مسح باركود المنتج"), setup());
        result = co_await std::move(scanning);
    };
    spawn(run(), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    // Escape ends the scan with a result whose inner optional is empty, which is how a caller
    // tells leaving from scanning.
    QTest::keyClick(page(), Qt::Key_Escape);
    ASSERT_TRUE(testing_support::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
}

struct Cart {
    QStringList added;
    QStringList removed;
    QMap<QString, ScanFeedback> answers; // by code; unknown codes are refused
    std::optional<QString> quickSaleAnswer;
    int quickSales = 0;
};

BarcodeScannerScreen::OnScan adder(Cart &cart)
{
    // The cart is captured by reference, so it has to live as long as the page that holds this
    // handler. The call is noted before the answer is looked up, so refused codes appear in added
    // too.
    return [&cart](QString code) -> QCoro::Task<ScanFeedback> {
        cart.added.append(code);
        co_return cart.answers.value(code, ScanFeedback { false, QStringLiteral("الباركود غير معروف"), std::nullopt });
    };
}

TEST_F(ScannerFixture, HeldCodeIsAddedOnceUntilAwayLongEnough)
{
    Cart cart;
    cart.answers["CODE-A"] = { true, QStringLiteral("أُضيف: شاي"), QStringLiteral("شاي") };
    cart.answers["CODE-B"] = { true, QStringLiteral("أُضيف: سكر"), QStringLiteral("سكر") };
    spawn(scanContinuous(adder(cart), {}, {}, setup()), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);

    // A, A, B, A: the second A acts, B starts a new run, the last A is alone.
    show("CODE-A");
    EXPECT_TRUE(cart.added.isEmpty());
    show("CODE-A");
    EXPECT_EQ(cart.added, QStringList { "CODE-A" });
    show("CODE-B");
    show("CODE-A");
    EXPECT_EQ(cart.added, QStringList { "CODE-A" });

    // Held steadily for three seconds: every detection renews its time, nothing more is added.
    for (int i = 0; i < 10; ++i) {
        clock.set(clock.now().addMSecs(300));
        show("CODE-A");
    }
    EXPECT_EQ(cart.added, QStringList { "CODE-A" });
    // Taken away for 1.0 s: not added again.
    clock.set(clock.now().addMSecs(1000));
    show("CODE-A");
    EXPECT_EQ(cart.added.size(), 1);
    // Taken away for 1.3 s: added again at its first detection.
    clock.set(clock.now().addMSecs(1300));
    show("CODE-A");
    // One detection is enough here: the ones before it were CODE-A as well, so the two in a row
    // are already met and only the time away was holding it back. The two waits put the limit
    // above 1000 ms and at or below 1300 ms.
    EXPECT_EQ(cart.added, (QStringList { "CODE-A", "CODE-A" }));
    EXPECT_EQ(page()->accepted(), 2);
    EXPECT_EQ(page()->runningList(), (QList<std::pair<QString, int>> { { "شاي", 2 } }));
}

TEST_F(ScannerFixture, BannerRunningListAndQuickSale)
{
    Cart cart;
    cart.answers["CODE-A"] = { true, QStringLiteral("أُضيف: شاي أخضر"), QStringLiteral("شاي أخضر") };
    cart.answers["CODE-B"] = { true, QStringLiteral("أُضيف: خدمة"), std::nullopt };
    cart.answers["CODE-C"] = { true, QStringLiteral("أُضيف: سكر"), QStringLiteral("سكر") };
    bool closed = false;
    auto onQuickSale = [&cart]() -> QCoro::Task<std::optional<QString>> {
        ++cart.quickSales;
        co_return cart.quickSaleAnswer;
    };
    auto run = [&]() -> QCoro::Task<> {
        auto scanning = scanContinuous(adder(cart), onQuickSale, {}, setup());
        co_await std::move(scanning);
        closed = true;
    };
    spawn(run(), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    QPushButton *quickSale = button("بيع سريع");
    ASSERT_NE(quickSale, nullptr);
    // Quick sale needs something accepted first. It stays disabled through the refused code and is
    // enabled once the count is above zero.
    EXPECT_FALSE(quickSale->isEnabled());
    EXPECT_NE(button("تم"), nullptr);
    testing_support::savePng(&navigator, QStringLiteral("scanner-continuous-empty"));

    // Refused: red banner, nothing counted.
    show("CODE-X");
    show("CODE-X");
    EXPECT_EQ(page()->feedback(), std::optional<QString>("الباركود غير معروف"));
    EXPECT_FALSE(page()->feedbackOk());
    EXPECT_EQ(page()->accepted(), 0);
    EXPECT_FALSE(quickSale->isEnabled());

    // Accepted with a label: green banner, a row; without a label: counted, no row.
    show("CODE-A");
    show("CODE-A");
    EXPECT_EQ(page()->feedback(), std::optional<QString>("أُضيف: شاي أخضر"));
    EXPECT_TRUE(page()->feedbackOk());
    show("CODE-B");
    show("CODE-B");
    show("CODE-C");
    show("CODE-C");
    EXPECT_EQ(page()->accepted(), 3);
    // The newest row comes first: CODE-C was scanned after CODE-A. CODE-B was accepted without a
    // label, so it makes the count 3 while the list has two rows.
    EXPECT_EQ(page()->runningList(), (QList<std::pair<QString, int>> { { "سكر", 1 }, { "شاي أخضر", 1 } }));
    EXPECT_NE(button("تم (3)"), nullptr);
    EXPECT_TRUE(quickSale->isEnabled());
    testing_support::savePng(&navigator, QStringLiteral("scanner-continuous-list"));

    // The banner goes after a moment.
    EXPECT_TRUE(testing_support::spinUntil([&] { return !page()->feedback().has_value(); }));

    // A refused quick sale keeps the page open with the reason.
    cart.quickSaleAnswer = QStringLiteral("لا يوجد مستودع");
    testing_support::click(quickSale);
    // Both conditions are needed: the handler counts its call before its answer has come back to
    // the page and become a banner.
    ASSERT_TRUE(testing_support::spinUntil([&] { return cart.quickSales == 1 && page()->feedback().has_value(); }));
    EXPECT_EQ(page()->feedback(), std::optional<QString>("لا يوجد مستودع"));
    EXPECT_FALSE(page()->feedbackOk());
    EXPECT_FALSE(closed);

    // A quick sale that goes through closes the page.
    cart.quickSaleAnswer.reset();
    testing_support::click(quickSale);
    ASSERT_TRUE(testing_support::spinUntil([&] { return closed; }));
    EXPECT_EQ(cart.quickSales, 2);
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(ScannerFixture, CodesAreIgnoredWhileTheQuickSaleSaves)
{
    Cart cart;
    cart.answers["CODE-A"] = { true, QStringLiteral("أُضيف: شاي"), QStringLiteral("شاي") };
    // Left uncompleted, this keeps the quick sale waiting in the middle of its save for as long as
    // the test needs.
    Completer<std::optional<QString>> saved;
    auto onQuickSale = [&saved]() -> QCoro::Task<std::optional<QString>> {
        auto future = saved.future();
        co_return co_await future;
    };
    spawn(scanContinuous(adder(cart), onQuickSale, {}, setup()), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    show("CODE-A");
    show("CODE-A");
    ASSERT_EQ(cart.added.size(), 1);

    testing_support::click(button("بيع سريع"));
    // Five seconds is well past the repeat guard, so the two detections would add CODE-A again if
    // the pending sale did not hold them back.
    clock.set(clock.now().addMSecs(5000));
    show("CODE-A");
    show("CODE-A");
    // The cart being sold did not change under the sale.
    EXPECT_EQ(cart.added.size(), 1);

    // Refused: scanning goes on.
    saved.complete(QStringLiteral("لا يوجد مستودع"));
    ASSERT_TRUE(
        testing_support::spinUntil([&] { return page()->feedback() == std::optional<QString>("لا يوجد مستودع"); }));
    // The clock moves on again because the detections made during the sale may have renewed the
    // code's time.
    clock.set(clock.now().addMSecs(5000));
    show("CODE-A");
    show("CODE-A");
    EXPECT_EQ(cart.added.size(), 2);
}

TEST_F(ScannerFixture, StepperMinusRemovesTheRowAndNeverCountsBelowZero)
{
    Cart cart;
    cart.answers["CODE-A"] = { true, QStringLiteral("أُضيف: شاي"), QStringLiteral("شاي") };
    auto onDecrement = [&cart](QString code) -> QCoro::Task<ScanFeedback> {
        cart.removed.append(code);
        co_return ScanFeedback { true, QStringLiteral("نُقص: شاي"), QStringLiteral("شاي") };
    };
    spawn(scanContinuous(adder(cart), {}, onDecrement, setup()), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    show("CODE-A");
    show("CODE-A");
    // The count goes 1 after the scan, 2 after the plus, then 1 and 0 after the two minuses. At 0
    // the row is gone, and the third minus finds nothing to reduce, so removed holds two entries,
    // not three.
    testing_support::awaitValue(page()->adjustQuantity(QStringLiteral("CODE-A"), +1));
    EXPECT_EQ(page()->accepted(), 2);
    EXPECT_EQ(page()->runningList(), (QList<std::pair<QString, int>> { { "شاي", 2 } }));
    testing_support::awaitValue(page()->adjustQuantity(QStringLiteral("CODE-A"), -1));
    testing_support::awaitValue(page()->adjustQuantity(QStringLiteral("CODE-A"), -1));
    EXPECT_EQ(page()->accepted(), 0);
    EXPECT_TRUE(page()->runningList().isEmpty());
    // No row left: a further minus does nothing and reaches nobody.
    testing_support::awaitValue(page()->adjustQuantity(QStringLiteral("CODE-A"), -1));
    EXPECT_EQ(cart.removed.size(), 2);
    EXPECT_EQ(page()->accepted(), 0);
}

TEST_F(ScannerFixture, AnswerAfterThePageClosedIsDropped)
{
    // Holds back the answer to the scan, so the page can be closed while its handler is still
    // waiting.
    Completer<ScanFeedback> answer;
    int asked = 0;
    auto onScan = [&](QString) -> QCoro::Task<ScanFeedback> {
        ++asked;
        co_return co_await answer.future();
    };
    bool closed = false;
    auto run = [&]() -> QCoro::Task<> {
        auto scanning = scanContinuous(onScan, {}, {}, setup());
        co_await std::move(scanning);
        closed = true;
    };
    spawn(run(), QStringLiteral("scan"));
    show("CODE-A");
    show("CODE-A");
    EXPECT_EQ(asked, 1);
    testing_support::click(button("تم"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return closed; }));
    answer.complete(ScanFeedback { true, QStringLiteral("أُضيف"), QStringLiteral("شاي") });
    // Runs the resumed handler after its page has been closed. The late answer must not reach the
    // old page or put anything on the navigator.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(ScannerFixture, SwitchedCameraIsStoredForTheNextPage)
{
    spawn(scanBarcode(QString(), setup(QStringLiteral("back"))), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    // The camera notes the facing of each start, and the log is shared by both pages opened here,
    // so the second page's start is read with last().
    EXPECT_EQ(log->started, QList<CameraFacing> { CameraFacing::Back });
    QToolButton *switchButton = nullptr;
    for (QToolButton *candidate : page()->findChildren<QToolButton *>()) {
        if (candidate->toolTip() == QStringLiteral("تبديل الكاميرا"))
            switchButton = candidate;
    }
    ASSERT_NE(switchButton, nullptr);
    ASSERT_TRUE(switchButton->isVisible());
    testing_support::click(switchButton);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !stored.isEmpty(); }));
    EXPECT_EQ(stored, QStringList { "front" });
    EXPECT_EQ(log->switches, 1);
    EXPECT_EQ(page()->facing(), CameraFacing::Front);
    QTest::keyClick(page(), Qt::Key_Escape);
    // The first page must be gone before the second scan is spawned, or page() could still return
    // the old one.
    ASSERT_TRUE(testing_support::spinUntil([&] { return navigator.depth() == 1; }));

    spawn(scanBarcode(QString(), setup(stored.last())), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(log->started.last(), CameraFacing::Front);
    EXPECT_EQ(page()->facing(), CameraFacing::Front);
}

TEST_F(ScannerFixture, DeviceWithoutACameraSaysSo)
{
    cameraPresent = false;
    spawn(scanBarcode(QString(), setup()), QStringLiteral("scan"));
    ASSERT_NE(page(), nullptr);
    bool told = false;
    // Searches by the visible text, since a label may exist but be hidden when there is a camera.
    for (QLabel *label : page()->findChildren<QLabel *>())
        told = told || (label->isVisible() && label->text() == QStringLiteral("لا توجد كاميرا متاحة على هذا الجهاز"));
    EXPECT_TRUE(told);
    for (QToolButton *candidate : page()->findChildren<QToolButton *>()) {
        if (candidate->toolTip() == QStringLiteral("تبديل الكاميرا")
            || candidate->toolTip() == QStringLiteral("الفلاش")) {
            EXPECT_FALSE(candidate->isVisible());
        }
    }
    testing_support::savePng(&navigator, QStringLiteral("scanner-no-camera"));
}

// The system's cameras come from the devices library loaded on first use; this machine has none.
TEST_F(ScannerFixture, SystemCameraSaysWhyItCannotStart)
{
    testing_support::TempFolder empty;
    struct Case {
        QString devicesDir;
        QString shown;
    };
    const Case cases[] = {
        { QString(), QStringLiteral("لا توجد كاميرا متاحة على هذا الجهاز") },
        { empty.path(), QStringLiteral("تعذّر تشغيل الكاميرا: مكتبة الكاميرا والطباعة غير مثبّتة مع البرنامج") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.devicesDir.isEmpty() ? "library found" : "library missing");
        // An empty folder name stands for the variable not being set at all. The second case
        // points it at an empty folder, where no library can be found, and the page has to show a
        // different reason.
        if (c.devicesDir.isEmpty())
            qunsetenv("VELMAR_DEVICES_DIR");
        else
            qputenv("VELMAR_DEVICES_DIR", c.devicesDir.toUtf8());
        ScannerSetup real = setup();
        // Without a factory the page falls back to the system's camera source, which is the one
        // under test here.
        real.makeCamera = nullptr;
        spawn(scanBarcode(QString(), real), QStringLiteral("scan"));
        ASSERT_NE(page(), nullptr);
        bool told = false;
        for (QLabel *label : page()->findChildren<QLabel *>())
            told = told || (label->isVisible() && label->text() == c.shown);
        EXPECT_TRUE(told);
        RootNavigator::close(page(), QVariant());
        // Waits for the page to go, so the next case does not read the labels of this one.
        ASSERT_TRUE(testing_support::spinUntil([&] { return page() == nullptr; }));
    }
    // The variable belongs to the whole process, so it is cleared for the tests that run after
    // this one.
    qunsetenv("VELMAR_DEVICES_DIR");
}

TEST(ScannerWindow, FollowsTheBodyWidth)
{
    // The expected windows are centred: for 300 by 600, left is (300 - 270) / 2 = 15 and top is
    // (600 - 120) / 2 = 240. The width stops at 520 on wide bodies and at 220 on narrow ones, so a
    // 200 wide body gives (200 - 220) / 2 = -10. At 520 wide the height is 218.4, and on the
    // smaller windows it stays at 120.
    const std::pair<QSizeF, QRectF> cases[] = {
        { QSizeF(300, 600), QRectF(15, 240, 270, 120) },
        { QSizeF(1920, 1000), QRectF(700, 390.8, 520, 218.4) },
        { QSizeF(200, 400), QRectF(-10, 140, 220, 120) },
        { QSizeF(600, 800), QRectF(40, 290.8, 520, 218.4) },
    };
    for (const auto &[size, expected] : cases) {
        const QRectF window = BarcodeScannerScreen::scanWindow(size);
        EXPECT_NEAR(window.left(), expected.left(), 1e-9) << size.width();
        EXPECT_NEAR(window.top(), expected.top(), 1e-9) << size.width();
        EXPECT_NEAR(window.width(), expected.width(), 1e-9) << size.width();
        EXPECT_NEAR(window.height(), expected.height(), 1e-9) << size.width();
    }
}

} // namespace
