// The WhatsApp pages against the real stand-in: the hub's status, the providers and their secrets, the
// compose page's requests, its repeat of a failed send under the same key, the log's filters and
// pager; screenshots of each page in both looks and widths.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/whatsapp/compose_screen.h"
#include "screens/whatsapp/logs_screen.h"
#include "screens/whatsapp/providers_screen.h"
#include "screens/whatsapp/templates_screen.h"
#include "screens/whatsapp/whatsapp_hub_screen.h"
#include "seed_ids.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/bidi_support.h"
#include "support/section_screen_test.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <gtest/gtest.h>

#include <chrono>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using namespace section_screen_test;

// The list has its answer, shown in its place (or loaded, from its empty view).
bool shownInPlace(const AsyncViewBase *view)
{
    // The content phase alone is not enough: with refreshing() still true a reload is running
    // behind rows already on the page. The tests pair this with loadCount(), so that the answer
    // they wait for is the one that came after their save.
    return view->phase() == AsyncViewBase::Phase::content && !view->refreshing();
}

// Ties the shared section fixture to the WhatsApp section and adds two views of the server's side:
// the send requests it received and the number of rows in its log. Tests compare both, since a
// request that arrives need not add rows.
class WhatsappScreensTest : public SectionScreenTest
{
protected:
    WhatsappScreensTest() : SectionScreenTest(u"whatsapp"_s) { }

    // The path serves as a prefix: the entries that come back end in the kind of send, such as
    // "text" or "bulk-text", so one call gathers every kind in the order of arrival.
    QJsonArray sends() const { return standin.requests(u"/api/me/whatsapp/send/"_s, "POST"); }
    // Asks the server directly, past the page and its filters. One row is enough to fetch, because
    // "total" counts the whole log and not the rows returned.
    int logTotal() const
    {
        return standin.call("GET", u"/me/whatsapp/logs?limit=1"_s, std::nullopt, token())
            .object()
            .value("total"_L1)
            .toInt();
    }
};

// ----- compose -----

// A page's coroutine as a task the test can await.
QCoro::Task<> ended(PageTask<> task)
{
    // The task is taken by value and so lives in this coroutine's own frame until it has ended; a
    // reference could outlive the temporary that screen->send() returns.
    co_await std::move(task);
}

// One row of the compose table: what is typed into the page and the request it must become. "mode"
// completes the name of the mode button and "kind" the last part of the request's path; they
// differ where the bulk switch is on, as "text" then goes out as "bulk-text".
struct ComposeCase {
    const char *name;
    const char *mode;
    bool bulk;
    QString numbers;
    QString message;
    QString link;
    QString fileName;
    bool chooseTemplate;
    const char *kind;
    QJsonObject body; // without "templateId", which the seed makes
};

// Runs each row of the table through a newly pushed page, so no field, result or key is left over
// from the row before, and compares the recorded request with the row's whole body.
TEST_F(WhatsappScreensTest, ComposeSendsTheKindAndBodyOfEachMode)
{
    show();
    signIn();
    // The rows also fix how input is cleaned. A plain text keeps its outer spaces, while a media
    // caption, link and file name lose theirs. The bulk numbers are split at the Arabic comma, the
    // semicolon and the line break; the word among them is dropped, and 963990000002 goes out
    // without a "+" being added. The bulk template is given a file name, "never.pdf", that must
    // not appear in its body.
    const ComposeCase cases[] = {
        { "text", "text", false, u"+963990000001"_s, u" مرحباً "_s, {}, {}, false, "text",
            obj(R"({"to": "+963990000001", "body": " مرحباً "})") },
        { "bulk text", "text", true, u"+963990000001، 963990000002; كلمة"_s, u"عرض"_s, {}, {}, false, "bulk-text",
            obj(R"({"recipients": ["+963990000001", "963990000002"], "body": "عرض"})") },
        { "media", "media", false, u"+963990000003"_s, u" صورة "_s, u" https://x.test/a.png "_s, u" a.png "_s, false,
            "media",
            obj(R"({"to": "+963990000003", "mediaUrl": "https://x.test/a.png", "body": "صورة", "fileName": "a.png"})") },
        { "template", "template", false, u"+963990000004"_s, {}, {}, u"bill.pdf"_s, true, "template",
            obj(R"({"to": "+963990000004", "vars": {"name": "سامر"}, "fileName": "bill.pdf"})") },
        { "bulk template", "template", true, u"+963990000004\n+963990000005"_s, {}, u"https://x.test/p.png"_s,
            u"never.pdf"_s, true, "bulk-template",
            obj(R"({"recipients": ["+963990000004", "+963990000005"], "vars": {"name": "سامر"}, "mediaUrl": "https://x.test/p.png"})") },
    };
    for (const ComposeCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto *screen = push<WhatsappComposeScreen>();
        ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
        click(find(screen, u"mode-"_s + QString::fromLatin1(c.mode)));
        if (c.bulk)
            click(find(screen, u"bulkSwitch"_s));
        // All four fields are filled whatever the mode, so a value the mode has no use for is
        // really there to be left out of the body.
        find<QPlainTextEdit>(screen, u"recipientsField"_s)->setPlainText(c.numbers);
        find<QPlainTextEdit>(screen, u"messageField"_s)->setPlainText(c.message);
        find<QLineEdit>(screen, u"mediaLinkField"_s)->setText(c.link);
        find<QLineEdit>(screen, u"fileNameField"_s)->setText(c.fileName);
        QString templateId;
        if (c.chooseTemplate) {
            auto *box = find<QComboBox>(screen, u"templateBox"_s);
            const int index = box->findText(u"welcome"_s);
            // findText gives -1 for a missing name, and row 0 is not accepted as a template
            // either, so only a real entry lets the case go on.
            ASSERT_GT(index, 0);
            box->setCurrentIndex(index);
            templateId = box->itemData(index).toString();
            // The field of a template's variable carries the variable's name, here "name", and is
            // looked up only once the template is chosen.
            typeInto(find<QLineEdit>(screen, u"var-name"_s), u"سامر"_s);
        }
        if (c.bulk) {
            EXPECT_TRUE(find<QLabel>(screen, u"countLine"_s)->isVisible());
        }
        // Empties the record so that the count of exactly one below speaks for this send alone.
        standin.clearRequests();
        await(ended(screen->send()));
        ASSERT_EQ(sends().size(), 1);
        const QJsonValue entry = sends().first();
        EXPECT_EQ(entry[u"path"_s].toString(), u"/api/me/whatsapp/send/"_s + QString::fromLatin1(c.kind));
        // The template's id is known only at run time, so it is read from the chosen entry and
        // added here. In the other cases nothing is added, and a stray "templateId" in the request
        // would fail the comparison.
        QJsonObject expected = c.body;
        if (!templateId.isEmpty())
            expected.insert("templateId"_L1, templateId);
        EXPECT_EQ(bodyOf(entry), expected);
        EXPECT_FALSE(keyOf(entry).isEmpty());
        EXPECT_TRUE(screen->errorText().isEmpty()) << screen->errorText().toStdString();
        EXPECT_FALSE(screen->results().isEmpty());
        if (QLatin1String(c.kind) == QLatin1String("bulk-template")) {
            // The page as a person sees it after a template send.
            shoot(screen, u"compose_template"_s);
        }
        navigator->pop();
        settle();
    }
}

// Tries both sides of the bulk limit: 501 numbers are refused on the page before any request
// leaves, 500 go out in one request. A short send then shows one outcome for each recipient, in
// the order typed.
TEST_F(WhatsappScreensTest, ComposeSendsFiveHundredRefusesMoreAndShowsEachOutcome)
{
    show();
    signIn();
    auto *screen = push<WhatsappComposeScreen>();
    // The hints' numbers read as written, "+" in front and the two in their order.
    auto *recipientsField = find<QPlainTextEdit>(screen, u"recipientsField"_s);
    EXPECT_TRUE(testing_support::readsLeftToRight(recipientsField->placeholderText(), u"+963990000000"_s));
    click(find(screen, u"bulkSwitch"_s));
    EXPECT_TRUE(
        testing_support::readsLeftToRight(recipientsField->placeholderText(), u"+963990000001, +963990000002"_s));
    QStringList numbers;
    // Gives +963920000001 to +963920000501. All 501 differ, so the counts do not depend on how
    // repeated numbers are treated.
    for (int i = 0; i < 501; ++i)
        numbers << u"+9639%1"_s.arg(20000001 + i);
    find<QPlainTextEdit>(screen, u"messageField"_s)->setPlainText(u"عرض"_s);
    find<QPlainTextEdit>(screen, u"recipientsField"_s)->setPlainText(numbers.join(u'\n'));
    EXPECT_EQ(find<QLabel>(screen, u"countLine"_s)->text(), u"صالح: 501 · غير صالح: 0"_s);
    await(ended(screen->send()));
    EXPECT_EQ(screen->errorText(), u"حدّ أقصى 500 رقم في الإرسال المجمَّع"_s);
    EXPECT_TRUE(sends().isEmpty());

    // Leaving out the first number makes exactly 500, the largest list that is let through. The
    // page takes it after the refusal without being opened again.
    find<QPlainTextEdit>(screen, u"recipientsField"_s)->setPlainText(numbers.mid(1).join(u'\n'));
    await(ended(screen->send()));
    ASSERT_EQ(sends().size(), 1);
    EXPECT_EQ(bodyOf(sends().first()).value("recipients"_L1).toArray().size(), 500);
    EXPECT_EQ(screen->results().size(), 500);

    // One success and one failure, each shown with the server's words.
    find<QPlainTextEdit>(screen, u"recipientsField"_s)->setPlainText(u"+963990000001 +963990000010"_s);
    // A single space parts the two numbers here, where the earlier lists used line breaks and
    // commas. The two outcomes replace the 500 of the send before.
    await(ended(screen->send()));
    const QStringList outcomes = screen->shownOutcomes();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_TRUE(outcomes[0].startsWith(u"نجح ("_s) && outcomes[0].contains(u"wa-"_s)) << outcomes[0].toStdString();
    EXPECT_EQ(outcomes[1], u"فشل: الرقم غير مسجَّل في واتساب"_s);
    const QStringList recipients = screen->shownRecipients();
    ASSERT_EQ(recipients.size(), 2);
    EXPECT_TRUE(testing_support::readsLeftToRight(recipients[0], u"+963990000001"_s));
    EXPECT_TRUE(testing_support::readsLeftToRight(recipients[1], u"+963990000010"_s));
    shoot(screen, u"compose_results"_s);
}

// Follows one key through a send whose answer comes too late, its repeat, and a changed message.
// The log's total shows what the server really did: 2 rows after the first send, still 2 after the
// repeat, 4 after the edited one.
TEST_F(WhatsappScreensTest, FailedSendIsRepeatedUnderItsKeyAndAChangeTakesANewOne)
{
    show();
    signIn();
    // Of the three limits only the 1000 lies below the fault's delay of 3000 ms, so it is the one
    // that ends the first send while the server still works on it.
    api->setTimeouts(15000, 30000, 1000);
    auto *screen = push<WhatsappComposeScreen>();
    click(find(screen, u"bulkSwitch"_s));
    find<QPlainTextEdit>(screen, u"recipientsField"_s)->setPlainText(u"+963990000001\n+963990000002"_s);
    find<QPlainTextEdit>(screen, u"messageField"_s)->setPlainText(u"تخفيضات"_s);
    const int before = logTotal();
    // The fault has to be spent on the first request: the repeat below goes to the same path and
    // must get its answer in time.
    standin.injectFault({ .method = "POST", .path = u"/api/me/whatsapp/send/bulk-text"_s, .delayMs = 3000 });
    await(ended(screen->send()), 20000);
    EXPECT_FALSE(screen->errorText().isEmpty());
    EXPECT_TRUE(screen->results().isEmpty());
    // The server took the send after all; its rows come once the delay is over.
    ASSERT_TRUE(spinUntil([&] { return logTotal() == before + 2; }));

    // Sent again: the same key, and the server answers with its first reply, said as such and not as
    // a new send; the page shows the send as done, not as a failure.
    await(ended(screen->send()));
    EXPECT_EQ(screen->doneNote(), replayedOutcomeText());
    EXPECT_TRUE(screen->errorText().isEmpty()) << screen->errorText().toStdString();
    EXPECT_TRUE(screen->results().isEmpty());
    ASSERT_EQ(sends().size(), 2);
    EXPECT_EQ(keyOf(sends()[0]), keyOf(sends()[1]));
    // The repeat reached the server, as the second recorded request shows, yet added no row: the
    // customers were not written to twice.
    EXPECT_EQ(logTotal(), before + 2);

    // The same text is not offered again; an edited text is a new send under a new key.
    EXPECT_FALSE(find(screen, u"sendButton"_s)->isEnabled());
    // Calls send() directly, past the disabled button, so the page itself must hold back the
    // finished send and not only its button.
    await(ended(screen->send()));
    EXPECT_EQ(sends().size(), 2);
    find<QPlainTextEdit>(screen, u"messageField"_s)->setPlainText(u"تخفيضات اليوم"_s);
    EXPECT_TRUE(find(screen, u"sendButton"_s)->isEnabled());
    await(ended(screen->send()));
    ASSERT_EQ(sends().size(), 3);
    EXPECT_NE(keyOf(sends()[2]), keyOf(sends()[1]));
    EXPECT_EQ(logTotal(), before + 4);
    EXPECT_TRUE(screen->doneNote().isEmpty());
}

// After a send, whatever it ended with, the keyboard is back in the message field, where a Return starts
// a new line: the send button, disabled while it sends, handed the focus to the back arrow, and the next
// Return left the page.
TEST_F(WhatsappScreensTest, AfterASendTheKeyboardIsBackInTheMessageField)
{
    show();
    signIn();
    const QString path = u"/api/me/whatsapp/send/text"_s;
    // A case without a fault is a plain success. With one, "malformed" tells an answer the page
    // cannot read from a refusal that carries a status and a message.
    struct Case {
        const char *name;
        std::optional<StandinProcess::Fault> fault;
    };
    const Case cases[] = {
        { "a success", std::nullopt },
        { "a refusal", StandinProcess::Fault { .method = "POST", .path = path, .status = 422, .message = u"مرفوض"_s } },
        { "a send the server holds", StandinProcess::Fault { .method = "POST", .path = path, .malformed = true } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *screen = push<WhatsappComposeScreen>();
        auto *message = find<QPlainTextEdit>(screen, u"messageField"_s);
        find<QPlainTextEdit>(screen, u"recipientsField"_s)->setPlainText(u"+963990000001"_s);
        // The case's name is part of the message, so no two cases send the same text.
        message->setPlainText(u"عرض "_s + QString::fromLatin1(c.name));
        if (c.fault)
            standin.injectFault(*c.fault);
        // The record is not emptied between cases, so each one counts from where the last one
        // stopped.
        const qsizetype before = sends().size();
        auto *send = find(screen, u"sendButton"_s);
        send->setFocus(Qt::TabFocusReason);
        QTest::keyClick(send, Qt::Key_Return);
        // Both conditions are needed: the request is recorded while the page may still be waiting
        // for its answer, and the focus matters only once sending() is over.
        ASSERT_TRUE(spinUntil([&] { return sends().size() == before + 1 && !screen->sending(); }));
        settle();
        // The three lines together name one outcome per case. A success has results and neither
        // text; the refusal has only the error text; the unreadable answer has only the done note,
        // since the server may already hold that send and an error would invite another.
        EXPECT_EQ(screen->results().isEmpty(), c.fault.has_value());
        EXPECT_EQ(screen->errorText().isEmpty(), !c.fault || c.fault->malformed);
        EXPECT_EQ(screen->doneNote().isEmpty(), !c.fault || !c.fault->malformed);
        QWidget *focus = QApplication::focusWidget();
        EXPECT_EQ(focus, message) << (focus ? focus->objectName().toStdString() : "no focus");
        // The next key press needs a widget to go to, so the test stops here if nothing has the
        // focus.
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, Qt::Key_Return);
        settle();
        EXPECT_EQ(navigator->topPage(), screen);
        navigator->pop();
        settle();
    }
}

// ----- providers -----

TEST_F(WhatsappScreensTest, ProviderEditKeepsTheTokenAndNoSecretStaysAnywhere)
{
    // Saves an existing provider and then a new one through the same dialog. The request record is
    // not cleared on the way, so the expected number of posts grows from 0 to 1 to 2 and also
    // proves that the refused saves sent nothing.
    show();
    signIn();
    auto *screen = push<WhatsappProvidersScreen>();
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    QList<UxCard *> cards = screen->findChildren<UxCard *>(u"configCard"_s);
    ASSERT_EQ(cards.size(), 2);
    // Edit the seeded default without typing a token.
    click(cards.first());
    QWidget *dialog = overlay("configDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(find<QLineEdit>(dialog, u"tokenField"_s)->text().isEmpty());
    EXPECT_EQ(find<QLineEdit>(dialog, u"tokenField"_s)->echoMode(), QLineEdit::Password);
    const QString webhook = find<QLabel>(dialog, u"webhookUrl"_s)->text();
    // The address is built from the server's base, the provider's kind and the configuration's id,
    // without the "/api" that the app's own requests carry.
    EXPECT_EQ(
        webhook, standin.baseUrl() + u"/webhooks/whatsapp/wasender/"_s + QString::fromLatin1(seed::kWhatsappConfig));
    click(find(dialog, u"copyWebhook"_s));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), webhook);
    EXPECT_TRUE(spinUntil([&] { return navigator->currentSnackBarText() == u"تم نسخ رابط الـ Webhook"_s; }));
    shoot(dialog, u"provider_dialog"_s);

    // An http base keeps the dialog open with its line; nothing is sent.
    find<QLineEdit>(dialog, u"baseUrlField"_s)->setText(u"http://wasender.test/api"_s);
    click(find(dialog, u"saveButton"_s));
    settle();
    EXPECT_EQ(navigator->topOverlay(), dialog);
    EXPECT_EQ(find<QLabel>(dialog, u"baseUrlError"_s)->text(), u"أدخل رابطاً يبدأ بـ https://"_s);
    // So does a limit that is not a whole number.
    find<QLineEdit>(dialog, u"baseUrlField"_s)->clear();
    // The bad limit mixes Arabic digits with letters, so accepting Arabic digits must not mean
    // reading just the leading 12. The base address was cleared first, which leaves the limit as
    // the only reason for the dialog to stay open.
    find<QLineEdit>(dialog, u"limitField"_s)->setText(u"١٢abc"_s);
    click(find(dialog, u"saveButton"_s));
    settle();
    EXPECT_EQ(navigator->topOverlay(), dialog);
    EXPECT_EQ(find<QLabel>(dialog, u"limitError"_s)->text(), u"حدّ رسائل جلسة البوت: أدخل عدداً صحيحاً"_s);
    EXPECT_TRUE(standin.requests(u"/api/me/whatsapp/configs"_s, "POST").isEmpty());

    // Arabic digits alone are a valid number: ٢٥ reaches the server as the number 25.
    find<QLineEdit>(dialog, u"limitField"_s)->setText(u"٢٥"_s);
    click(find(dialog, u"saveButton"_s));
    // The first load came with opening the page, so a count of 2 means the list was read again
    // after the save.
    ASSERT_TRUE(spinUntil([&] { return screen->view()->loadCount() == 2 && shownInPlace(screen->view()); }));
    QJsonArray posts = standin.awaitRequests(u"/api/me/whatsapp/configs"_s, "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    // The key must be missing altogether. An empty string would be a value of its own, while a
    // missing key tells the server that the token was not touched.
    EXPECT_FALSE(bodyOf(posts[0]).contains("token"_L1));
    EXPECT_EQ(bodyOf(posts[0]).value("botSessionMessageLimit"_L1).toInt(), 25);
    settle();
    // The cards are looked up again, because the list has been loaded anew since the dialog was
    // opened.
    EXPECT_TRUE(screen->findChildren<UxCard *>(u"configCard"_s)
                    .first()
                    ->findChild<QLabel *>(u"configSummary"_s)
                    ->text()
                    .contains(u"توكن محفوظ"_s));

    // A new configuration with a token and a secret: neither comes back nor stays on either side.
    const QString typedToken = u"tok-UNIQUE-93e1c"_s;
    // Both strings are distinctive enough that finding either one in a reply or a file can only
    // come from what was typed here.
    const QString typedSecret = u"sec-UNIQUE-27b4d"_s;
    click(screen->addButton());
    QWidget *fresh = overlay("configDialog");
    ASSERT_TRUE(fresh);
    find<QLineEdit>(fresh, u"nameField"_s)->setText(u"رقم جديد"_s);
    typeInto(find<QLineEdit>(fresh, u"tokenField"_s), typedToken);
    typeInto(find<QLineEdit>(fresh, u"secretField"_s), typedSecret);
    click(find(fresh, u"saveButton"_s));
    ASSERT_TRUE(spinUntil([&] { return screen->view()->loadCount() == 3 && shownInPlace(screen->view()); }));
    posts = standin.awaitRequests(u"/api/me/whatsapp/configs"_s, "POST", 2);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(bodyOf(posts[1]).value("token"_L1).toString(), typedToken);
    const StandinProcess::Reply list = standin.call("GET", u"/me/whatsapp/configs"_s, std::nullopt, token());
    EXPECT_FALSE(list.body.contains(typedToken.toUtf8()));
    EXPECT_FALSE(list.body.contains(typedSecret.toUtf8()));
    // QSettings may hold changes in memory for a while. Writing them out first keeps the search
    // below from missing a value that would reach the disk later.
    QSettings().sync();
    // Searches the server's data, the test's own folder and the folder of the settings file, each
    // with its subfolders, as raw bytes, so the format of a file does not matter.
    for (const QString &dir : { standin.dataDir(), folder.path(), QFileInfo(QSettings().fileName()).absolutePath() }) {
        QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            EXPECT_FALSE(content.contains(typedToken.toUtf8())) << file.fileName().toStdString();
            EXPECT_FALSE(content.contains(typedSecret.toUtf8())) << file.fileName().toStdString();
        }
    }
}

// A provider saved as its page is left: the server takes it, and the page, gone when the answer lands
// (closed and not yet deleted, or deleted), loads nothing again and says nothing.
TEST_F(WhatsappScreensTest, AProviderSavedAsItsPageIsLeftTouchesNothingOfThePage)
{
    // Holds back the server's answer and closes the page in the meantime, once with the page
    // object still alive when the answer lands and once with it deleted. In both orders the
    // waiting task must end with PageGone, while the provider itself is saved.
    show();
    signIn();
    for (const bool deletedFirst : { false, true }) {
        SCOPED_TRACE(deletedFirst ? "deleted before the answer" : "answered before the deletion");
        auto *screen = push<WhatsappProvidersScreen>();
        const QString name = deletedFirst ? u"رقم الفرع الثاني"_s : u"رقم الفرع الأول"_s;
        standin.injectFault({ .method = "POST", .path = u"/api/me/whatsapp/configs"_s, .delayMs = 800 });
        // Called directly instead of through the add button, so the test keeps the task and can
        // see how it ends. No value stands for a new provider.
        auto saving = screen->addOrEdit(std::nullopt);
        QWidget *dialog = overlay("configDialog");
        ASSERT_TRUE(dialog);
        find<QLineEdit>(dialog, u"nameField"_s)->setText(name);
        typeInto(find<QLineEdit>(dialog, u"tokenField"_s), u"tok-branch"_s);
        click(find(dialog, u"saveButton"_s));
        // The page may be left only after the request has reached the server; earlier, there would
        // be no save under way to test.
        ASSERT_EQ(standin.awaitRequests(u"/api/me/whatsapp/configs"_s, "POST", 1).size(), 1);
        const int loads = screen->view()->loadCount();
        // A QPointer turns null by itself when its object is deleted, so it can be asked about the
        // page at any time, where the plain pointer would dangle.
        const QPointer<WhatsappProvidersScreen> left(screen);
        navigator->pop();
        // A closed page waits for its deferred deletion. Sending those events now deletes it
        // before the answer, which the 800 ms delay still holds back.
        if (deletedFirst)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // An ordinary wait could run the deferred deletion and turn the first case into the
        // second, so this one leaves closed pages alive while it spins.
        ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return saving.isReady(); }));
        if (!deletedFirst) {
            ASSERT_TRUE(left);
            EXPECT_EQ(left->view()->loadCount(), loads);
        }
        EXPECT_THROW(testing_support::awaitValue(std::move(saving)), PageGone);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(left);
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        const StandinProcess::Reply list = standin.call("GET", u"/me/whatsapp/configs"_s, std::nullopt, token());
        EXPECT_TRUE(list.body.contains(name.toUtf8()));
        // The next round waits for one post again and must not be satisfied by this round's.
        standin.clearRequests();
    }
}

// Starts from an account without a provider, adds a default one by way of the providers page, and
// goes back to the hub, which must read its status again when it is shown rather than keep the old
// one.
TEST_F(WhatsappScreensTest, HubTurnsGreenWhenADefaultIsAdded)
{
    show();
    signIn(seed::kOtherOwnerPhone);
    auto *hub = new WhatsappHubScreen(*state);
    navigator->replace(hub);
    ASSERT_TRUE(spinUntil([hub] { return hub->view()->phase() == AsyncViewBase::Phase::content; }));
    settle();
    EXPECT_EQ(find<QLabel>(hub, u"statusText"_s)->text(),
        u"لا يوجد مزوّد افتراضي نشط — أضِف مزوّداً من «المزوّدون» لبدء الإرسال."_s);
    // The marker is checked only for being there: find throws when no widget has the name, so
    // reaching the end of the call is the whole check.
    EXPECT_NO_THROW(find(hub, u"statusMissing"_s));
    shoot(hub, u"hub_amber"_s);

    click(find(hub, u"hubProviders"_s));
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<WhatsappProvidersScreen *>(navigator->topPage()); }));
    auto *providers = qobject_cast<WhatsappProvidersScreen *>(navigator->topPage());
    // None yet: the list's empty view says so.
    ASSERT_TRUE(spinUntil([&] { return providers->view()->phase() == AsyncViewBase::Phase::empty; }));
    EXPECT_NO_THROW(find(providers, u"configsEmpty"_s));
    click(providers->addButton());
    QWidget *dialog = overlay("configDialog");
    ASSERT_TRUE(dialog);
    find<QLineEdit>(dialog, u"nameField"_s)->setText(u"الرقم الرئيسي"_s);
    typeInto(find<QLineEdit>(dialog, u"tokenField"_s), u"tok-1"_s);
    // Without this switch the provider would be saved but not as the default, and the hub's status
    // asks for an active default.
    click(find(dialog, u"defaultSwitch"_s));
    click(find(dialog, u"saveButton"_s));
    ASSERT_TRUE(spinUntil([&] { return providers->view()->loadCount() == 2 && shownInPlace(providers->view()); }));
    // Taken before the pop: the hub has been in its content phase since its first load, so only a
    // higher count proves that it was shown again.
    const int shownBefore = hub->view()->shownAgainCount();
    // The system's back gesture closes the page as its own button would.
    navigator->pop();
    ASSERT_TRUE(spinUntil([&] {
        return hub->view()->shownAgainCount() > shownBefore && hub->view()->phase() == AsyncViewBase::Phase::content;
    }));
    settle();
    EXPECT_EQ(find<QLabel>(hub, u"statusText"_s)->text(), u"قناة واتساب جاهزة — يوجد مزوّد افتراضي نشط."_s);
    EXPECT_NO_THROW(find(hub, u"statusReady"_s));
}

// ----- templates -----

TEST_F(WhatsappScreensTest, TemplateDialogPreviewsWhileTyping)
{
    // Checks that variables are found while the body is typed, that samples fill only the preview,
    // and that the saved request holds the body with its placeholders.
    show();
    signIn();
    auto *screen = push<WhatsappTemplatesScreen>();
    click(screen->addButton());
    QWidget *dialog = overlay("templateDialog");
    ASSERT_TRUE(dialog);
    find<QLineEdit>(dialog, u"nameField"_s)->setText(u"debt_note"_s);
    auto *body = find<QPlainTextEdit>(dialog, u"bodyField"_s);
    // The same variable is written once with inner spaces and once without. Both count as one, so
    // the line below lists customer.name and amount, each once, in the order they first appear.
    body->setPlainText(u"مرحباً {{ customer.name }}، المستحق {{amount}} ل.س — {{customer.name}}"_s);
    settle();
    EXPECT_EQ(find<QLabel>(dialog, u"varsLine"_s)->text(), u"المتغيّرات: {{customer.name}}، {{amount}}"_s);
    auto *sample = find<QLineEdit>(dialog, u"sample-customer.name"_s);
    typeInto(sample, u"سامر"_s);
    // One sample fills both places of customer.name. A variable without a sample, here amount,
    // stays visible as its placeholder.
    EXPECT_EQ(find<QLabel>(dialog, u"preview"_s)->text(), u"مرحباً سامر، المستحق {{amount}} ل.س — سامر"_s);
    // Typing on in the body keeps the same sample field and its text.
    body->moveCursor(QTextCursor::End);
    typeInto(body, u"!"_s);
    // Compares the widget itself and not just its text: a field built anew at each keystroke would
    // lose the cursor and focus of whoever is typing in it.
    EXPECT_EQ(find<QLineEdit>(dialog, u"sample-customer.name"_s), sample);
    EXPECT_EQ(find<QLabel>(dialog, u"preview"_s)->text(), u"مرحباً سامر، المستحق {{amount}} ل.س — سامر!"_s);
    shoot(dialog, u"template_dialog"_s);
    click(find(dialog, u"saveButton"_s));
    ASSERT_TRUE(spinUntil([&] { return screen->view()->loadCount() == 2 && shownInPlace(screen->view()); }));
    const QJsonArray posts = standin.awaitRequests(u"/api/me/whatsapp/templates"_s, "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    // The body goes out as typed, inner spaces included, and the sample text is not part of the
    // request.
    EXPECT_EQ(bodyOf(posts[0]),
        obj(R"({"name": "debt_note", "body": "مرحباً {{ customer.name }}، المستحق {{amount}} ل.س — {{customer.name}}!", "language": "ar"})"));
}

// ----- the log -----

TEST_F(WhatsappScreensTest, LogsPagerFiltersAndDeliveryReports)
{
    // Walks the log to its last page, narrows it by recipient and then by status. The filters add
    // up: the recipient stays in place while the status changes, which is why the single row sent
    // below can be followed throughout.
    show();
    signIn();
    auto *screen = push<WhatsappLogsScreen>();
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    // 120 rows at 50 to a page make three pages: 50, 50 and 20.
    EXPECT_EQ(find<QLabel>(screen, u"pagerText"_s)->text(), u"صفحة 1 من 3 · المجموع: 120"_s);
    shoot(screen, u"logs"_s);
    for (int i = 0; i < 2; ++i) {
        // The button is looked up again for each click, inside the content now shown, since a page
        // turn may rebuild it.
        click(find(screen->view()->content(), u"nextPage"_s));
        ASSERT_TRUE(spinUntil([&] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
        settle();
    }
    EXPECT_EQ(find<QLabel>(screen, u"pagerText"_s)->text(), u"صفحة 3 من 3 · المجموع: 120"_s);
    EXPECT_FALSE(find(screen->view()->content(), u"nextPage"_s)->isEnabled());
    EXPECT_EQ(screen->findChildren<UxCard *>(u"logCard"_s).size(), 20);
    const QJsonArray pageReads = standin.requests(u"/api/me/whatsapp/logs"_s, "GET");
    ASSERT_FALSE(pageReads.isEmpty());
    // The third page starts after 2 × 50 rows, hence offset=100. The raw query also shows that
    // filters left empty are not sent at all.
    EXPECT_EQ(pageReads.last()[u"rawQuery"_s].toString(), u"limit=50&offset=100"_s);

    // Two keystrokes 200 ms apart make one request, with its "+" intact and the first page again.
    ASSERT_EQ(api->accessToken.has_value(), true);
    // Adds the one row whose number begins with +963955, so the search has exactly one match.
    ASSERT_EQ(standin.call("POST", u"/me/whatsapp/send/text"_s, obj(R"({"to": "+963955123456", "body": "x"})"), token())
                  .status,
        200);
    standin.clearRequests();
    auto *search = find<QLineEdit>(screen, u"recipientFilter"_s);
    typeInto(search, u"+96395"_s);
    // The timers run on the test's own clock. The second keystroke at 200 ms starts the 350 ms
    // wait again: 349 ms later, 549 ms after the first keystroke, nothing has been sent yet, and
    // one more millisecond sends the request.
    timers.advance(200ms);
    typeInto(search, u"5"_s);
    timers.advance(349ms);
    EXPECT_TRUE(standin.requests(u"/api/me/whatsapp/logs"_s).isEmpty());
    timers.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    settle();
    const QJsonArray searched = standin.awaitRequests(u"/api/me/whatsapp/logs"_s, QByteArray(), 1);
    ASSERT_EQ(searched.size(), 1);
    // A bare "+" in a query is commonly read as a space, so the number arrives whole only if the
    // sign was encoded.
    EXPECT_EQ(searched[0][u"query"_s][u"recipient"_s].toString(), u"+963955"_s);
    // The pager stood at offset 100. Kept for the search, that offset would skip the only match
    // and show an empty page.
    EXPECT_EQ(searched[0][u"query"_s][u"offset"_s].toString(), u"0"_s);
    EXPECT_EQ(screen->findChildren<UxCard *>(u"logCard"_s).size(), 1);
    EXPECT_EQ(find<UxBadge>(screen, u"logStatus"_s)->label(), u"مُرسَل"_s);
    // The search field's hint leads with a word: its number reads as written after it.
    const QString hint = search->placeholderText();
    EXPECT_TRUE(testing_support::readsLeftToRight(hint, u"+963…"_s, testing_support::ownDirection(hint)));

    // The provider's reports move the row on the server's clock.
    standin.advanceClock(40s);
    auto *statusBox = find<QComboBox>(screen, u"statusFilter"_s);
    // Chosen by the value stored with the entry and not by its label, so the shown wording can
    // change without breaking the choice.
    statusBox->setCurrentIndex(statusBox->findData(u"read"_s));
    ASSERT_TRUE(spinUntil([&] { return screen->view()->phase() == AsyncViewBase::Phase::content; }));
    settle();
    EXPECT_EQ(screen->findChildren<UxCard *>(u"logCard"_s).size(), 1);
    EXPECT_EQ(find<UxBadge>(screen, u"logStatus"_s)->label(), u"مَقروء"_s);

    // Nothing matches: the empty view, and the filters stay to clear.
    statusBox->setCurrentIndex(statusBox->findData(u"pending"_s));
    ASSERT_TRUE(spinUntil([&] { return screen->view()->phase() == AsyncViewBase::Phase::empty; }));
    // The filters must lie outside the part that the empty view replaces; otherwise a choice
    // without matches could not be taken back.
    EXPECT_TRUE(statusBox->isVisible());
}

} // namespace
