#pragma once

// One write made through its real page while its answer is lost after the server made it, and what the
// page then says and offers; the tables of every page that creates, changes or deletes are built of
// these rows, one table for each area's test program.
//
// Two ways of losing the answer are checked:
// - held: the 2xx status came and the body stopped. The server holds the write: the page says so,
//   never "فشل", shows it as done, and whatever it still offers, pressed again, makes nothing more.
// - unsure: a gateway answers 503 after the server made the write. The page says that the server may
//   have recorded it, never "فشل", and the list shows what the server holds.
// Either way, a form whose record may be gone (its delete) ends as after a save.

#include "support/section_screen_test.h"
#include "utils/app_error.h"
#include "widgets/async_view.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QPointer>

#include <functional>
#include <optional>

namespace section_screen_test {

struct PageWrite {
    const char *name;
    // Who makes the write.
    const char *phone = standin::seed::kOwnerPhone;
    QByteArray method = "POST";
    // The write's route ("/api/me/catalog/categories/{id}"), for the fault and the request log.
    QString path;
    // Opens the page, ready for its write (its fields filled in).
    std::function<QWidget *()> open;
    // Presses the write as a person would, answering its question; false when nothing could be pressed
    // (the write is not offered).
    std::function<bool(QWidget *page)> press;
    // How many records the write moves on the server: one more after a create, one fewer after a
    // delete, one after a change that sets what was not (a record holding the changed value).
    std::function<int()> held;
    int moves = 1;
    // What the page shows of the same count, for a list page; none for a form.
    std::function<int(QWidget *page)> listed;
    // Whether the page ends once its write has ended held or unsure, as after a save: a form whose
    // record may be gone has nothing left to save.
    bool ends = false;
    // Where a page that stays open after its write says how it went, when not on the window's bar.
    std::function<QString(QWidget *page)> note;
    // Names the screenshots of the window once the page has said how its held write went; none takes none.
    const char *shot = nullptr;
    // What the page says after the held sentence when part of the intent could not follow the write
    // (the pictures of a create the server holds without having named it).
    QString heldTail;
};

// A write's button as a person presses it: a hidden or disabled one does nothing.
inline bool pressIfOffered(QAbstractButton *button)
{
    if (!button || !button->isVisibleTo(button->window()) || !button->isEnabled())
        return false;
    button->click();
    return true;
}

class PageWritesTest : public SectionScreenTest
{
protected:
    explicit PageWritesTest(QString pngPrefix) : SectionScreenTest(std::move(pngPrefix)) { }

    void SetUp() override
    {
        SectionScreenTest::SetUp();
        show();
    }

    // The stand-in's list at `path` ("/me/catalog/categories"), read as the signed-in user.
    QJsonArray listOf(const QString &path) const;
    // Pushes `page` on the window's stack.
    QWidget *shown(QWidget *page);
    // Pushes `page` and waits until its view has loaded (or failed).
    template<typename Page> Page *loaded(Page *page)
    {
        shown(page);
        spinUntil([page] { return page->view()->phase() != AsyncViewBase::Phase::loading; });
        return page;
    }
    // Answers yes to the question on top of the window.
    bool answerYes();
    // How many `cardName` cards the view's list shows: 0 for its empty face, -1 while it loads or failed.
    static int cardsShown(const AsyncViewBase *view, const QString &cardName);
    // The `cardName` card of the view's list read out as `text`, or holding a label of that text.
    static QWidget *cardWith(const AsyncViewBase *view, const QString &cardName, const QString &text);

    void signInAs(const char *phone)
    {
        if (m_signedIn == phone)
            return;
        if (m_signedIn)
            testing_support::await(state->logout());
        signIn(phone);
        m_signedIn = phone;
    }

    // The page's own words of its write: its note, else the next message of the bar.
    QString said(const PageWrite &write, QWidget *page)
    {
        if (write.note && page && routeStands(page)) {
            QString note;
            spinUntil([&] { return !(note = write.note(page)).isEmpty(); }, 20000);
            return note;
        }
        return testing_support::nextSnackBar(*navigator);
    }

    // How many requests of the write's method have gone to its route's fixed start.
    qsizetype requestsOf(const PageWrite &write) const
    {
        return standin.requests(write.path.section(u'{', 0, 0), write.method).size();
    }

    // Presses the write with the fault in place; waits until the request has gone out and the page has
    // said how it went.
    QString pressUnder(const PageWrite &write, QWidget *page)
    {
        const qsizetype sent = requestsOf(write);
        testing_support::clearSnackBars(*navigator);
        EXPECT_TRUE(write.press(page)) << "the write is not offered";
        EXPECT_TRUE(spinUntil([&] { return requestsOf(write) > sent; }, 20000));
        return said(write, page);
    }

    // The 2xx came and its body stopped: the page says the server holds the write, shows it as done,
    // and a second press of whatever it still offers makes nothing more.
    void checkHeld(const PageWrite &write)
    {
        SCOPED_TRACE(std::string(write.name) + ", its 2xx cut");
        signInAs(write.phone);
        QPointer<QWidget> page = write.open();
        ASSERT_TRUE(page);
        settle();
        // After the page is open: opening it may make the record its write changes or deletes.
        const int before = write.held();
        state->api().setTimeouts(15000, 600, 600);
        standin.injectFault({ .method = write.method, .path = write.path, .stallAfterBytes = 1, .stallMs = 4000 });
        const QString words = pressUnder(write, page);
        state->api().setTimeouts(15000, 30000, 120000);
        EXPECT_EQ(words.toStdString(), (unreadOutcomeText() + write.heldTail).toStdString());
        expectEnded(write, page);
        if (write.shot)
            shoot(navigator->topPage(), QString::fromLatin1(write.shot));
        expectDoneOnce(write, page, before);
    }

    // The server made the write and answered too late (no status came): the page says it may hold it.
    // Pressed again, the same write goes under the same key and the server answers with its first
    // reply: the page says so, shows the write as done, and whatever it still offers makes nothing more.
    void checkReplayed(const PageWrite &write)
    {
        SCOPED_TRACE(std::string(write.name) + ", its answer lost before any status, then replayed");
        signInAs(write.phone);
        QPointer<QWidget> page = write.open();
        ASSERT_TRUE(page);
        settle();
        // Counted once the page is open: opening it may make the record its write is about.
        const int before = write.held();
        state->api().setTimeouts(15000, 600, 600);
        standin.injectFault({ .method = write.method, .path = write.path, .replyDelayMs = 1500 });
        const QString first = pressUnder(write, page);
        state->api().setTimeouts(15000, 30000, 120000);
        EXPECT_TRUE(first.endsWith(unsureOutcomeText())) << first.toStdString();
        EXPECT_FALSE(first.contains(u"فشل"_s)) << first.toStdString();
        EXPECT_EQ(write.held(), before + write.moves);
        ASSERT_TRUE(page && routeStands(page));
        settle();
        const QString second = pressUnder(write, page);
        EXPECT_EQ(second, replayedOutcomeText() + write.heldTail);
        expectEnded(write, page);
        expectDoneOnce(write, page, before);
    }

    // A write the server holds: counted once, listed as held, and whatever the page still offers,
    // pressed again, makes nothing more once the server has answered it.
    void expectDoneOnce(const PageWrite &write, QPointer<QWidget> page, int before)
    {
        EXPECT_EQ(write.held(), before + write.moves);
        if (write.listed && page && routeStands(page)) {
            EXPECT_TRUE(spinUntil([&] { return write.listed(page) == before + write.moves; }, 20000))
                << "listed " << write.listed(page) << ", held " << before + write.moves;
        }
        settle();
        testing_support::clearSnackBars(*navigator);
        const qsizetype sent = requestsOf(write);
        if (page && routeStands(page) && write.press(page)) {
            spinUntil([&] { return requestsOf(write) > sent; }, 5000);
            spinUntil([&] { return !navigator->currentSnackBarText().isEmpty(); }, 5000);
        }
        settle();
        EXPECT_EQ(write.held(), before + write.moves) << "the same write was made again";
        leave(page);
    }

    // A gateway answers 503 after the server made the write: the page says it may have been recorded,
    // without "فشل", and shows what the server holds.
    void checkUnsure(const PageWrite &write)
    {
        SCOPED_TRACE(std::string(write.name) + ", 503 after the commit");
        signInAs(write.phone);
        QPointer<QWidget> page = write.open();
        ASSERT_TRUE(page);
        settle();
        // After the page is open: opening it may make the record its write changes or deletes.
        const int before = write.held();
        standin.injectFault({ .method = write.method,
            .path = write.path,
            .status = 503,
            .message = u"الخادم مشغول"_s,
            .afterHandler = true });
        const QString words = pressUnder(write, page);
        EXPECT_TRUE(words.endsWith(unsureOutcomeText())) << words.toStdString();
        EXPECT_FALSE(words.contains(u"فشل"_s)) << words.toStdString();
        EXPECT_EQ(write.held(), before + write.moves);
        expectEnded(write, page);
        if (write.listed) {
            ASSERT_TRUE(page && routeStands(page));
            EXPECT_TRUE(spinUntil([&] { return write.listed(page) == before + write.moves; }, 20000))
                << "listed " << write.listed(page) << ", held " << before + write.moves;
        }
        leave(page);
    }

    // A page that ends after its write has closed once it has said how the write went.
    void expectEnded(const PageWrite &write, const QPointer<QWidget> &page)
    {
        if (write.ends) {
            EXPECT_TRUE(spinUntil([&] { return !page || !routeStands(page); })) << "the page stays on its write";
        }
    }

private:
    void leave(QWidget *page)
    {
        testing_support::clearSnackBars(*navigator);
        navigator->closeAllOverlays();
        if (page && routeStands(page))
            RootNavigator::close(page);
        settle();
    }

    const char *m_signedIn = nullptr;
};

} // namespace section_screen_test
