// The assistant's chat and the knowledge base against the real stand-in: a conversation opened at once
// and listed after closing, a send that shows both messages and keeps the text on failure under the
// same key, markup shown as typed with no live link, the articles' length rules and the assistant
// quoting only an active article; screenshots.
#include "data/api_client.h"
#include "data/database.h"
#include "screens/assistant/assistant_screen.h"
#include "screens/knowledge/knowledge_screen.h"
#include "seed_ids.h"
#include "services/link_opener.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/section_screen_test.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/timers.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>

using namespace kit;

using testing_support::await;
namespace seed = standin::seed;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using namespace section_screen_test;

class AssistantScreensTest : public SectionScreenTest
{
protected:
    AssistantScreensTest() : SectionScreenTest(u"assistant"_s) { }
};

// Waits until a screen is neither loading nor refreshing. That may also be an error phase, so a
// caller that needs content must check for it. A timeout ends only this helper, not the test.
template<typename Screen> void waitContent(Screen *screen)
{
    ASSERT_TRUE(spinUntil(
        [&] { return screen->view()->phase() != AsyncViewBase::Phase::loading && !screen->view()->refreshing(); }));
    settle();
}

// Collects the texts of all labels with this name at any depth, in the order of the widget tree.
// Tests that read bubbles by position rely on that order.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

QString keyOf(const QJsonValue &request)
{
    return request[u"headers"_s][u"idempotency-key"_s].toString();
}

// The pattern form, for injecting a fault into any conversation. Logged requests carry the real id
// and are looked up with messagesPath().
const QString kMessagesPath = u"/api/me/ai/conversations/{id}/messages"_s;

class AssistantChatTest : public AssistantScreensTest
{
protected:
    // The chat page on top of the navigator, once its first load ended.
    QWidget *chat()
    {
        QWidget *page = nullptr;
        // The page's name is tested before its spinner is looked up, because another page on top
        // has no such child and the lookup would return null. If the wait fails, whatever page is
        // on top is returned.
        EXPECT_TRUE(spinUntil([&] {
            page = navigator->topPage();
            return page && page->objectName() == "chatScreen"_L1
                && !page->findChild<QWidget *>(u"chatSpinner"_s)->isVisible();
        }));
        settle();
        return page;
    }

    QStringList bubbles(QWidget *page) { return texts(page, u"bubbleText"_s); }

    QString messagesPath(const QString &id) const { return u"/api/me/ai/conversations/"_s + id + u"/messages"_s; }
};

TEST_F(AssistantChatTest, ANewConversationOpensAtOnceAndIsListedAfterClosing)
{
    show();
    signIn();
    auto *screen = push<AssistantScreen>();
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(texts(screen, u"conversationTitle"_s), QStringList { u"كيف أكتب عرضاً مميّزاً؟"_s });
    shoot(screen, u"conversations"_s);

    click(find(screen, u"newConversation"_s));
    QWidget *page = chat();
    ASSERT_TRUE(page);
    // The list stays busy for as long as the chat it opened is on top, which also blocks the
    // button from starting a second conversation.
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(find(screen, u"newConversation"_s)->isEnabled());
    // Only the system prompt so far: the start text, the default title and the provider's line.
    EXPECT_TRUE(find(page, u"chatStart"_s)->isVisible());
    EXPECT_EQ(find<QLabel>(page, u"chatTitle"_s)->text(), u"محادثة"_s);
    EXPECT_EQ(find<QLabel>(page, u"chatProvider"_s)->text(), u"المزوّد: مساعد تجريبي"_s);
    // One press makes one conversation on the server, already before a message is written.
    ASSERT_EQ(standin.awaitRequests(u"/api/me/ai/conversations"_s, "POST", 1).size(), 1);

    click(find(page, u"back"_s));
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    // Closing the chat makes the list load again, and the cards are only worth counting after
    // that: the seeded conversation and the new one make 2.
    waitContent(screen);
    EXPECT_EQ(screen->findChildren<UxCard *>(u"conversationCard"_s).size(), 2);
    // An untitled conversation is worded differently in the two places: the list says it has no
    // title, while the chat's header showed the plain word for a conversation.
    EXPECT_TRUE(texts(screen, u"conversationTitle"_s).contains(u"محادثة بدون عنوان"_s));
    EXPECT_TRUE(find(screen, u"newConversation"_s)->isEnabled());
}

TEST_F(AssistantChatTest, ASendShowsTheNewMessagesOnlyAndTheMarkupStaysText)
{
    FakeLinkOpener opener;
    show();
    signIn();
    auto *screen = push<AssistantScreen>();
    // openChat() is started and left running instead of being awaited, so that the test can work
    // in the chat while it is open.
    spawn(screen->openChat(QString::fromLatin1(seed::kAiConversation)), u"test open"_s);
    QWidget *page = chat();
    ASSERT_TRUE(page);
    // The system prompt is hidden; the reply's tags, stars and link are shown as they were written.
    const QStringList seeded = bubbles(page);
    ASSERT_EQ(seeded.size(), 2);
    EXPECT_EQ(seeded[1], u"اكتب <b>عريضاً</b> أو **بنجمتين**، وانظر [دليل العروض](https://example.com/offers)."_s);
    // Plain text alone keeps tags from being rendered. The other two checks make sure that a label
    // neither opens links by itself nor lets the mouse follow them.
    for (const QLabel *label : page->findChildren<QLabel *>(u"bubbleText"_s)) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
        EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    }
    QLabel *reply = page->findChildren<QLabel *>(u"bubbleText"_s).at(1);
    // A click and a double click in the middle of the bubble that holds the link must leave the
    // opener with nothing.
    click(reply);
    QTest::mouseDClick(reply, Qt::LeftButton, {}, reply->rect().center());
    settle();
    EXPECT_TRUE(opener.opened.isEmpty());
    shoot(page, u"chat"_s);

    // The input takes no more than 4000 characters, however they arrive.
    auto *input = find<QPlainTextEdit>(page, u"chatInput"_s);
    // Setting the text in one go bypasses the keyboard, so the limit has to be kept on the
    // contents and not on key presses: 4001 characters go in and 4000 remain.
    input->setPlainText(QString(4001, u'س'));
    EXPECT_EQ(input->toPlainText().size(), 4000);

    // A blank input sends nothing, by the key or by the button.
    input->setPlainText(u"   \n  "_s);
    QTest::keyClick(input, Qt::Key_Return);
    click(find(page, u"chatSend"_s));
    settle();
    // Only POSTs are counted, since opening the chat reads messages from the same path.
    EXPECT_TRUE(standin.requests(messagesPath(QString::fromLatin1(seed::kAiConversation)), "POST").isEmpty());

    // Shift+Enter breaks the line; Enter sends the trimmed text.
    input->clear();
    typeInto(input, u"هل عندكم"_s);
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    typeInto(input, u"أرز مصري 1 كغ؟ "_s);
    // The trailing space is still in the input here and is missing from the body sent below, while
    // the line break inside the text is kept. So the trimming happens on sending and only at the
    // ends.
    EXPECT_EQ(input->toPlainText(), u"هل عندكم\nأرز مصري 1 كغ؟ "_s);
    // Keeps the widgets themselves and not their texts, to compare them by address after the send.
    const QList<QLabel *> before = page->findChildren<QLabel *>(u"bubbleText"_s);
    QTest::keyClick(input, Qt::Key_Return);
    auto *list = find<AssistantMessageList>(page, u"chatMessages"_s);
    // Two seeded bubbles and two new ones make 4. The typing sign must be gone too, or the answer
    // might still be on its way.
    ASSERT_TRUE(spinUntil([&] { return list->bubbleCount() == 4 && !find(page, u"chatTyping"_s)->isVisible(); }));
    settle();
    const QJsonArray posts = standin.awaitRequests(messagesPath(QString::fromLatin1(seed::kAiConversation)), "POST", 1);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(bodyOf(posts[0]), obj(R"({"content": "هل عندكم\nأرز مصري 1 كغ؟"})"));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    // The user's message and the answer, the tool message hidden, the tool's name under the answer.
    const QStringList now = bubbles(page);
    EXPECT_EQ(now[2], u"هل عندكم\nأرز مصري 1 كغ؟"_s);
    EXPECT_TRUE(now[3].contains(u"أرز مصري 1 كغ"_s)) << now[3].toStdString();
    // The list is read from the whole page, so it also shows that no other bubble carries a tools
    // line.
    EXPECT_EQ(texts(page, u"bubbleTools"_s), QStringList { u"استدعى: search_products"_s });
    // The bubbles shown before are the same widgets: only what is new was added.
    const QList<QLabel *> after = page->findChildren<QLabel *>(u"bubbleText"_s);
    EXPECT_EQ(after.mid(0, 2), before);
    // Waited for and not checked at once, because the list may reach its end a little after the
    // bubbles are added.
    EXPECT_TRUE(spinUntil([&] { return list->atBottom(); }));
    EXPECT_EQ(find<QLabel>(page, u"chatTitle"_s)->text(), u"كيف أكتب عرضاً مميّزاً؟"_s);
}

TEST_F(AssistantChatTest, AFailedSendKeepsTheTextAndResendsItUnderTheSameKey)
{
    show();
    signIn();
    auto *screen = push<AssistantScreen>();
    click(find(screen, u"newConversation"_s));
    QWidget *page = chat();
    ASSERT_TRUE(page);
    QString id;
    // The chat page doesn't give its conversation's id, so it is read from the server: the one
    // that isn't the seeded conversation.
    for (const QJsonValue &c : standin.call("GET", u"/me/ai/conversations"_s, std::nullopt, token()).array())
        if (c[u"id"_s].toString() != QLatin1String(seed::kAiConversation))
            id = c[u"id"_s].toString();
    ASSERT_FALSE(id.isEmpty());
    standin.clearRequests();

    // The fault is spent on the first send, so pressing the button again reaches the normal answer
    // without clearing anything.
    standin.injectFault({ .method = "POST", .path = kMessagesPath, .status = 503, .message = u"الخدمة مشغولة"_s });
    auto *input = find<QPlainTextEdit>(page, u"chatInput"_s);
    input->setPlainText(u"ما شروط الاسترجاع؟"_s);
    click(find(page, u"chatSend"_s));
    ASSERT_TRUE(spinUntil([&] { return find(page, u"chatError"_s)->isVisible(); }));
    settle();
    EXPECT_TRUE(find<QLabel>(page, u"chatError"_s)->text().contains(u"الخدمة مشغولة"_s));
    // After a failure the user can retry at once: the text is still there, the button works, and
    // the start text shows that no bubble was left behind.
    EXPECT_EQ(input->toPlainText(), u"ما شروط الاسترجاع؟"_s);
    EXPECT_TRUE(find(page, u"chatSend"_s)->isEnabled());
    EXPECT_TRUE(find(page, u"chatStart"_s)->isVisible());

    // The same text again: the same key; it goes through, and the next text takes a new key.
    auto *list = find<AssistantMessageList>(page, u"chatMessages"_s);
    click(find(page, u"chatSend"_s));
    // Exactly 2 bubbles, the question and its answer: the failed attempt did not add the question
    // a second time.
    ASSERT_TRUE(spinUntil([&] { return list->bubbleCount() == 2 && !find(page, u"chatTyping"_s)->isVisible(); }));
    EXPECT_FALSE(find(page, u"chatError"_s)->isVisible());
    input->setPlainText(u"شكراً"_s);
    click(find(page, u"chatSend"_s));
    ASSERT_TRUE(spinUntil([&] { return list->bubbleCount() == 4 && !find(page, u"chatTyping"_s)->isVisible(); }));
    // The three are the failed send, its repeat and the next text, in the order they were sent.
    const QJsonArray posts = standin.awaitRequests(messagesPath(id), "POST", 3);
    ASSERT_EQ(posts.size(), 3);
    // Shows that the key is a real UUID. Without this the equality below would also hold for two
    // requests with no key at all.
    EXPECT_FALSE(QUuid::fromString(keyOf(posts[0])).isNull());
    // Under one key the server can tell a repeat from a new message, which matters when a send was
    // carried out but its answer got lost.
    EXPECT_EQ(keyOf(posts[1]), keyOf(posts[0]));
    EXPECT_NE(keyOf(posts[2]), keyOf(posts[1]));
    // The active article answers the question about returns.
    EXPECT_TRUE(bubbles(page).at(1).contains(u"سياسة الاسترجاع"_s));
}

// A conversation started as its page is left: the server makes it, and the page, gone when the answer
// lands (closed and not yet deleted, or deleted), opens no chat, loads nothing again and says nothing.
TEST_F(AssistantChatTest, AConversationStartedAsItsPageIsLeftTouchesNothingOfThePage)
{
    show();
    signIn();
    // The running total on the server, raised by one in each round to show that the conversation
    // is made although its page has gone.
    int conversations = int(standin.call("GET", u"/me/ai/conversations"_s, std::nullopt, token()).array().size());
    for (const bool deletedFirst : { false, true }) {
        SCOPED_TRACE(deletedFirst ? "deleted before the answer" : "answered before the deletion");
        auto *screen = push<AssistantScreen>();
        // The 800 ms delay leaves time to pop the page while the answer is still outstanding.
        standin.injectFault({ .method = "POST", .path = u"/api/me/ai/conversations"_s, .delayMs = 800 });
        auto creating = screen->create();
        // The page may be left only after the request has arrived. Popped earlier, it could stop
        // the request from going out, and the test would cover a different case.
        ASSERT_EQ(standin.awaitRequests(u"/api/me/ai/conversations"_s, "POST", 1).size(), 1);
        const int loads = screen->view()->loadCount();
        // A QPointer turns null when the screen is deleted, so the test can ask whether it still
        // exists without touching freed memory.
        const QPointer<AssistantScreen> left(screen);
        navigator->pop();
        QWidget *root = navigator->topPage();
        // pop() only schedules the deletion. Sending the deferred deletes here destroys the page
        // before the answer; in the other round it stays, closed but alive, while the answer
        // lands.
        if (deletedFirst)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A plain wait could run the pending deletion and turn the first round into the second.
        // This one lets the answer in while closed pages are kept.
        ASSERT_TRUE(testing_support::spinKeepingClosedPages([&] { return creating.isReady(); }));
        if (!deletedFirst) {
            ASSERT_TRUE(left);
            // The closed page is still alive, so a reload started by the late answer would show in
            // its load count.
            EXPECT_EQ(left->view()->loadCount(), loads);
        }
        // The work ends with PageGone and not with a value, so whatever was to follow the answer
        // is cut off in both rounds.
        EXPECT_THROW(testing_support::awaitValue(std::move(creating)), PageGone);
        // Deletes the page in the round that kept it. In the other round it is already gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(left);
        EXPECT_EQ(navigator->topPage(), root);
        EXPECT_EQ(navigator->depth(), 1);
        EXPECT_EQ(navigator->queuedSnackBars(), 0);
        EXPECT_TRUE(navigator->currentSnackBarText().isEmpty()) << navigator->currentSnackBarText().toStdString();
        EXPECT_EQ(
            standin.call("GET", u"/me/ai/conversations"_s, std::nullopt, token()).array().size(), ++conversations);
        // The next round waits for one POST to the same path, and this round's request would
        // satisfy it too early.
        standin.clearRequests();
    }
}

class KnowledgeTest : public AssistantScreensTest
{
protected:
    QWidget *dialog() { return overlay("articleDialog"); }

    // The delete question's answer ("no" or "yes"), once the question is on top.
    QAbstractButton *answer(const char *which)
    {
        // An overlay on top isn't enough, since the question may not be the one showing yet. The
        // wait ends when the top overlay has the wanted button.
        EXPECT_TRUE(spinUntil([&] {
            return navigator->topOverlay()
                && navigator->topOverlay()->findChild<QAbstractButton *>(QLatin1String(which));
        }));
        settle();
        QWidget *question = navigator->topOverlay();
        // Compares the opening words only, up to the quote mark before the article's name. The 8
        // characters include the vowel sign, which counts as one.
        EXPECT_EQ(find<QLabel>(question, u"questionText"_s)->text().left(8), u"سيُحذف «"_s);
        return question->findChild<QAbstractButton *>(QLatin1String(which));
    }

    // Updates and deletes carry the article's id behind this path and are found as well, so each
    // method's writes can be counted separately.
    QJsonArray writes(const QByteArray &method) const { return standin.requests(u"/api/me/ai/knowledge"_s, method); }
};

TEST_F(KnowledgeTest, CreateEditAndDeleteFollowTheRules)
{
    show();
    signIn();
    // Raised by writeEnded, which also comes when the delete question is cancelled. It must be
    // lowered before each action, or the next wait would end at once on the earlier signal.
    bool ended = false;
    auto *screen = push<KnowledgeScreen>();
    QObject::connect(screen, &KnowledgeScreen::writeEnded, [&] { ended = true; });
    ASSERT_EQ(screen->view()->phase(), AsyncViewBase::Phase::content);
    QStringList states;
    for (const UxBadge *badge : screen->findChildren<UxBadge *>(u"articleState"_s))
        states << badge->label();
    // Sorted so that the check doesn't depend on the order of the cards.
    states.sort();
    EXPECT_EQ(states, (QStringList { u"متوقف"_s, u"نشط"_s }));
    shoot(screen, u"knowledge"_s);

    // A new article: the switch on; a one-letter title is refused silently; two letters are enough.
    click(find(screen, u"newArticle"_s));
    QWidget *form = dialog();
    ASSERT_TRUE(form);
    EXPECT_EQ(find<QLabel>(form, u"dialogTitle"_s)->text(), u"مقال جديد"_s);
    EXPECT_TRUE(find<QAbstractButton>(form, u"isActive"_s)->isChecked());
    auto *body = find<QPlainTextEdit>(form, u"body"_s);
    body->setPlainText(QString(20001, u'ن'));
    EXPECT_EQ(body->toPlainText().size(), 20000);
    EXPECT_EQ(find<QLabel>(form, u"bodyCounter"_s)->text(), u"20000 / 20000"_s);
    shoot(form, u"article_dialog"_s);
    // Three characters with the spaces, but one letter once trimmed: the minimum of two applies to
    // the trimmed title. The refusal leaves the same dialog open and sends no request.
    find<QLineEdit>(form, u"title"_s)->setText(u" ع "_s);
    body->setPlainText(u" نص "_s);
    click(find(form, u"save"_s));
    settle();
    EXPECT_EQ(navigator->topOverlay(), form);
    EXPECT_TRUE(writes("POST").isEmpty());
    find<QLineEdit>(form, u"title"_s)->setText(u" عن "_s);
    click(find(form, u"save"_s));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    waitContent(screen);
    ASSERT_EQ(writes("POST").size(), 1);
    // The title and the body are sent trimmed. The whole object is compared, so a tags field sent
    // for an article without tags would fail here.
    EXPECT_EQ(bodyOf(writes("POST")[0]), obj(R"({"title": "عن", "body": "نص", "isActive": true})"));
    // Two seeded articles and the new one.
    EXPECT_EQ(screen->findChildren<UxCard *>(u"articleCard"_s).size(), 3);

    // Editing the active article: its fields filled in; emptied tags are left out of the update.
    QWidget *returns = nullptr;
    // The card is found by its title, as its place in the list may have changed with the new
    // article.
    for (auto *card : screen->findChildren<UxCard *>(u"articleCard"_s))
        if (find<QLabel>(card, u"articleTitle"_s)->text().startsWith(u"سياسة الاسترجاع"_s))
            returns = card;
    ASSERT_TRUE(returns);
    EXPECT_TRUE(find<QLabel>(returns, u"articleMeta"_s)->text().startsWith(u"استرجاع, فاتورة · "_s));
    ended = false;
    click(returns);
    form = dialog();
    ASSERT_TRUE(form);
    EXPECT_EQ(find<QLabel>(form, u"dialogTitle"_s)->text(), u"تعديل المقال"_s);
    EXPECT_EQ(find<QLineEdit>(form, u"tags"_s)->text(), u"استرجاع, فاتورة"_s);
    // Blanks count as no tags. The update below is compared as a whole, so a tags field in it,
    // even an empty one, would fail the test.
    find<QLineEdit>(form, u"tags"_s)->setText(u"  "_s);
    click(find(form, u"save"_s));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    waitContent(screen);
    const QJsonArray patches = writes("PATCH");
    ASSERT_EQ(patches.size(), 1);
    // The path ends with the seeded article's id, which shows that the update went to the card
    // that was clicked.
    EXPECT_TRUE(patches[0][u"path"_s].toString().endsWith(QLatin1String(seed::kActiveArticle)));
    EXPECT_EQ(bodyOf(patches[0]),
        obj(R"({"title": "سياسة الاسترجاع", "body": "يُقبل استرجاع البضاعة خلال سبعة أيام مع الفاتورة.", "isActive": true})"));

    // The delete question: cancelling deletes nothing; "حذف" deletes.
    for (const char *choice : { "no", "yes" }) {
        ended = false;
        // The buttons are looked up again in each round, since the list may have been rebuilt
        // after the previous answer.
        click(screen->findChildren<QWidget *>(u"deleteArticle"_s).first());
        QAbstractButton *button = answer(choice);
        ASSERT_TRUE(button) << choice;
        click(button);
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        waitContent(screen);
    }
    // One delete for two answers, so "no" sent nothing. The three cards are down to 2.
    EXPECT_EQ(writes("DELETE").size(), 1);
    EXPECT_EQ(screen->findChildren<UxCard *>(u"articleCard"_s).size(), 2);
}

TEST_F(KnowledgeTest, TheAssistantQuotesAnActiveArticleButNotASwitchedOffOne)
{
    show();
    signIn();
    bool ended = false;
    auto *screen = push<KnowledgeScreen>();
    QObject::connect(screen, &KnowledgeScreen::writeEnded, [&] { ended = true; });
    // Asks the server directly and starts a conversation for each question, so no earlier answer
    // can colour the next. The reply's last message is the assistant's answer.
    const auto ask = [&](const QString &question) {
        const QString id
            = standin.call("POST", u"/me/ai/conversations"_s, obj(R"({"channel": "company_dashboard"})"), token())
                  .object()[u"id"_s]
                  .toString();
        const QJsonArray messages = standin
                                        .call("POST", u"/me/ai/conversations/"_s + id + u"/messages"_s,
                                            QJsonObject { { u"content"_s, question } }, token())
                                        .object()[u"messages"_s]
                                        .toArray();
        return messages.last()[u"content"_s].toString();
    };
    EXPECT_TRUE(ask(u"ما شروط الاسترجاع؟"_s).contains(u"سياسة الاسترجاع"_s));
    // The question is about the subject of the switched-off article, so its title is missing from
    // the answer because of its state and not for want of a match.
    EXPECT_FALSE(ask(u"ما هو الدوام؟"_s).contains(u"ساعات الدوام القديمة"_s));

    // Switch the returns article off in its dialog: the assistant stops quoting it.
    for (auto *card : screen->findChildren<UxCard *>(u"articleCard"_s)) {
        if (!find<QLabel>(card, u"articleTitle"_s)->text().startsWith(u"سياسة الاسترجاع"_s))
            continue;
        click(card);
        QWidget *form = dialog();
        ASSERT_TRUE(form);
        click(find(form, u"isActive"_s));
        EXPECT_FALSE(find<QAbstractButton>(form, u"isActive"_s)->isChecked());
        click(find(form, u"save"_s));
        // Saving makes the screen load again, which may replace the cards this loop runs over, so
        // it stops at the first match.
        break;
    }
    // If no card had matched, nothing would have been saved and this wait would fail, so a missing
    // article can't go unnoticed.
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    waitContent(screen);
    QStringList states;
    for (const UxBadge *badge : screen->findChildren<UxBadge *>(u"articleState"_s))
        states << badge->label();
    // Both articles are off now. The same question that was answered from the returns article at
    // the start must no longer mention it.
    EXPECT_EQ(states, (QStringList { u"متوقف"_s, u"متوقف"_s }));
    EXPECT_FALSE(ask(u"ما شروط الاسترجاع؟"_s).contains(u"سياسة الاسترجاع"_s));
}

} // namespace
