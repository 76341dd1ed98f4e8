// The loading wrapper: its four faces, the expired session, reloading and keys, and that only the newest
// load is ever shown.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/scripted_server.h"
#include "support/snack_bar_support.h"
#include "support/test_support.h"
#include "utils/work_owner.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/loaded_section_page.h"
#include "widgets/parts/record_list_page.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_list_rows.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolButton>
#include <gtest/gtest.h>

#include <string_view>

using namespace kit;

using testing_support::await;

namespace {

using Rows = QList<QString>;
using View = AsyncView<Rows>;

// A loader whose every call waits for the test to answer it.
struct ScriptedLoads {
    QList<Completer<Rows>> calls;

    View::Loader loader()
    {
        return [this]() -> QCoro::Task<Rows> {
            Completer<Rows> call;
            calls.append(call);
            co_return co_await call.future();
        };
    }
    void answer(int index, Rows rows) { calls[index].complete(std::move(rows)); }
    template<typename E> void fail(int index, E error)
    {
        calls[index].completeWithError(std::make_exception_ptr(std::move(error)));
    }
};

QWidget *rowsView(const Rows &rows, View::Reload)
{
    auto *label = new QLabel(rows.join(QLatin1Char(',')));
    label->setObjectName(QStringLiteral("rows"));
    return label;
}

QString shown(View &view)
{
    auto *label = qobject_cast<QLabel *>(view.content());
    return label ? label->text() : QString();
}

bool settle(View &view, AsyncViewBase::Phase phase)
{
    return testing_support::spinUntil([&] { return view.phase() == phase; });
}

struct AsyncViewFixture : ::testing::Test, AppHarness {
    ScriptedLoads loads;

    std::unique_ptr<View> make(QString key, bool withEmpty = true)
    {
        View::Options options { std::move(key), loads.loader(), rowsView };
        if (withEmpty) {
            options.empty = [] { return new EmptyState(QStringLiteral("لا توجد طلبات")); };
            options.isEmpty = [](const Rows &rows) { return rows.isEmpty(); };
        }
        auto view = std::make_unique<View>(state, options);
        view->resize(400, 500);
        view->show();
        return view;
    }
};

TEST_F(AsyncViewFixture, SpinnerThenContentBuiltFromTheResult)
{
    auto view = make(QStringLiteral("orders-0"));
    EXPECT_EQ(view->phase(), AsyncViewBase::Phase::loading);
    EXPECT_EQ(view->content(), nullptr);
    ASSERT_EQ(loads.calls.size(), 1);
    loads.answer(0, { QStringLiteral("A-1"), QStringLiteral("A-2") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    EXPECT_EQ(shown(*view), "A-1,A-2");
}

TEST_F(AsyncViewFixture, AServerErrorShowsItsMessageAsPlainTextAndRetryLoadsAgain)
{
    auto view = make(QStringLiteral("orders-0"));
    loads.fail(0, ApiException(QStringLiteral("<b>الخادم</b> مشغول"), 500));
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::error));
    auto *text = view->findChild<QLabel *>(QStringLiteral("asyncErrorText"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), QStringLiteral("<b>الخادم</b> مشغول"));
    EXPECT_FALSE(view->showsSessionExpired());
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("asyncSignIn")), nullptr);

    testing_support::click(view->findChild<QWidget *>(QStringLiteral("asyncRetry")));
    EXPECT_EQ(view->phase(), AsyncViewBase::Phase::loading);
    ASSERT_EQ(loads.calls.size(), 2);
    loads.answer(1, { QStringLiteral("B") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    EXPECT_EQ(shown(*view), "B");
}

TEST_F(AsyncViewFixture, ANetworkFailureShowsItsDescriptionWithRetry)
{
    auto view = make(QStringLiteral("orders-0"));
    loads.fail(0, NetworkException(QStringLiteral("Connection refused"), false));
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::error));
    EXPECT_EQ(view->errorMessage(), QStringLiteral("تعذّر الاتصال بالخادم"));
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("asyncRetry")), nullptr);
}

TEST_F(AsyncViewFixture, AnExpiredSessionOffersSignInInsteadOfRetry)
{
    for (const int status : { 401, 403 }) {
        api.accessToken = QStringLiteral("token");
        loads.calls.clear();
        auto view = make(QStringLiteral("orders-0"));
        loads.fail(0, ApiException(QStringLiteral("Forbidden"), status));
        ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::error));
        EXPECT_TRUE(view->showsSessionExpired()) << status;
        EXPECT_EQ(view->errorMessage(), QStringLiteral("انتهت الجَلسة. سَجِّل الدخول من جديد.")) << status;
        EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("asyncRetry")), nullptr);
        auto *signIn = view->findChild<UxButton *>(QStringLiteral("asyncSignIn"));
        ASSERT_NE(signIn, nullptr);
        EXPECT_EQ(signIn->label(), QStringLiteral("تسجيل الدخول من جديد"));
        testing_support::click(signIn);
        ASSERT_TRUE(testing_support::spinUntil([&] { return !state.isAuthenticated(); })) << status;
    }
}

TEST_F(AsyncViewFixture, AnEmptyResultShowsTheEmptyViewThatReloadsWhenPulledDown)
{
    auto view = make(QStringLiteral("orders-0"));
    loads.answer(0, {});
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::empty));
    auto *empty = view->findChild<EmptyState *>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->icon(), UxIcon::Inbox);
    // The empty view stands 80 pixels below the top of its list.
    auto *list = view->findChild<QScrollArea *>(QStringLiteral("asyncEmpty"));
    EXPECT_EQ(empty->mapTo(list->widget(), QPoint()).y(), 80);

    // A short drag does nothing; pulling it down far enough reloads.
    QWidget *viewport = list->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(viewport, QPoint(200, 120));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 120));
    QApplication::processEvents();
    EXPECT_EQ(loads.calls.size(), 1);
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(viewport, QPoint(200, 200));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(200, 200));
    ASSERT_TRUE(testing_support::spinUntil([&] { return loads.calls.size() == 2; }));
    EXPECT_EQ(view->phase(), AsyncViewBase::Phase::loading);
    loads.answer(1, { QStringLiteral("C") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    EXPECT_EQ(shown(*view), "C");
}

TEST_F(AsyncViewFixture, AnEmptyTestWithoutAnEmptyViewLeavesTheResultToTheBuilder)
{
    View view(state, { QStringLiteral("k"), loads.loader(), rowsView, {}, [](const Rows &r) { return r.isEmpty(); } });
    loads.answer(0, {});
    ASSERT_TRUE(settle(view, AsyncViewBase::Phase::content));
    EXPECT_EQ(shown(view), QString());
}

TEST_F(AsyncViewFixture, ANewKeyReloadsAndTheSupersededResultIsNeverShown)
{
    auto view = make(QStringLiteral("orders-0"));
    view->setKey(QStringLiteral("orders-0")); // the same key keeps the running load
    EXPECT_EQ(loads.calls.size(), 1);
    view->setKey(QStringLiteral("orders-1"));
    ASSERT_EQ(loads.calls.size(), 2);
    loads.answer(1, { QStringLiteral("new") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    // The older call answers late: nothing changes.
    loads.answer(0, { QStringLiteral("old") });
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown(*view), "new");

    // The same holds for an error arriving late, and for the reload action handed to the builder.
    view->reload();
    view->reload();
    ASSERT_EQ(loads.calls.size(), 4);
    loads.fail(2, ApiException(QStringLiteral("late"), 500));
    loads.answer(3, { QStringLiteral("latest") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    QApplication::processEvents();
    EXPECT_EQ(view->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(shown(*view), "latest");
    EXPECT_EQ(view->loadCount(), 4);
}

TEST_F(AsyncViewFixture, ALoadThatEndsAfterTheViewIsGoneIsDropped)
{
    auto view = make(QStringLiteral("orders-0"));
    view.reset();
    loads.answer(0, { QStringLiteral("late") });
    QApplication::processEvents();
    // The late answer reached no one: a new view shows only its own load.
    auto next = make(QStringLiteral("orders-1"));
    ASSERT_EQ(loads.calls.size(), 2);
    loads.answer(1, { QStringLiteral("own") });
    ASSERT_TRUE(settle(*next, AsyncViewBase::Phase::content));
    EXPECT_EQ(shown(*next), QStringLiteral("own"));
}

// A view that follows a kind of record, in a page of a window, with writes the test begins and ends
// itself: the server holds each request until the test answers it.
struct FollowFixture : ::testing::Test {
    ScriptedServer server { [](const ScriptedServer::Request &) { return ScriptedServer::Response::hold(); } };
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;
    ScriptedLoads loads;
    View *view = nullptr;
    QWidget *page = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        harness = std::make_unique<AppHarness>(server.baseUrl());
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->resize(400, 600);
        navigator->show();
        page = new QWidget;
        View::Options options { QStringLiteral("customers-0"), loads.loader(), rowsView };
        options.follows = RecordKind::customers;
        view = new View(harness->state, options, page);
        (new QVBoxLayout(page))->addWidget(view);
        navigator->push(page);
        loads.answer(0, { QStringLiteral("a") });
        ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    }

    // Begins a change of a customer (or, with `vehicle`, of a vehicle, a kind the view does not
    // follow) as the work of `owner`'s page: none (the test's own work, as the window's prompts and the
    // outbox's push are of no page), the view's page, a dialog or another page.
    QCoro::Task<QJsonObject> begin(const char *id, const QWidget *owner = nullptr, bool vehicle = false)
    {
        const work_owner::Scope as(pageOwning(owner));
        const QString record = QString::fromLatin1(id);
        return vehicle ? harness->api.updateVehicle(record, {}) : harness->api.updateCustomer(record, {});
    }
    // Answers the `count` oldest writes on their way once they have reached the server.
    void answer(int count, int status = 200)
    {
        ASSERT_TRUE(testing_support::spinUntil([&] { return server.heldCount() >= count; }));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(server.release(ScriptedServer::Response::json(status, "{}")));
    }
    // Answers the oldest write still on its way, and waits until its caller has its answer.
    void end(QCoro::Task<QJsonObject> &write, int status = 200)
    {
        answer(1, status);
        try {
            await(std::move(write));
        } catch (...) { }
    }
    // Lets what is queued run: the news of the writes that ended is told a turn later.
    static void turns()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // A dialog over the page: what it shows.
    QWidget *dialog()
    {
        auto *shown = new QWidget;
        navigator->showDialog(shown);
        return shown;
    }
};

// A page's coroutine that waits (as a service the page awaits reads the database or the server first)
// and then begins a change of a customer: the write is the page's, begun by its own work.
PageTask<QJsonObject> changeAfterWaiting(QWidget *page, ApiClient *api, SharedFuture<void> wait)
{
    Q_UNUSED(page)
    auto change = [](ApiClient *api, SharedFuture<void> wait) -> QCoro::Task<QJsonObject> {
        co_await wait;
        auto update = api->updateCustomer(QStringLiteral("c1"), {});
        co_return co_await std::move(update);
    };
    auto write = change(api, wait);
    co_return co_await std::move(write);
}

// The one way a view hears that its records may have changed: it shows them again once for the writes
// that ended after its last load, unless its own page's work began a write (whose owner is recorded as
// it begins, whatever stands on top of the window then); while it is not on top (a page over it) it
// waits, and shows them again as soon as it is. Each row counts the loads.
TEST_F(FollowFixture, AViewShowsItsRecordsAgainOnceForWritesItsPageDidNotMake)
{
    struct Case {
        const char *name;
        std::function<void()> act;
        int loads;
    };
    const Case cases[] = {
        { "a write of no page to its kind, begun while its page stands on top",
            [&] {
                auto write = begin("c1");
                end(write);
                turns();
            },
            1 },
        { "a write of no page to another kind",
            [&] {
                auto write = begin("v1", nullptr, true);
                end(write);
                turns();
            },
            0 },
        { "a write of no page refused",
            [&] {
                auto write = begin("c1");
                end(write, 422);
                turns();
            },
            0 },
        { "its page's own write",
            [&] {
                auto write = begin("c1", page);
                end(write);
                turns();
            },
            0 },
        { "its page's own write, begun after its coroutine waited",
            [&] {
                Completer<void> wait;
                auto write = changeAfterWaiting(page, &harness->api, wait.future());
                turns();
                wait.complete();
                answer(1);
                ASSERT_TRUE(testing_support::spinUntil([&] { return write.isReady(); }));
                turns();
            },
            0 },
        { "its page's own write, begun while a page stood over it",
            [&] {
                navigator->push(new QWidget);
                auto write = begin("c1", page);
                navigator->pop();
                end(write);
                turns();
            },
            0 },
        { "its page's own write told in the turn a push to another kind ends",
            [&] {
                auto push = std::make_unique<ApiClient::WriteRun>(harness->api);
                harness->api.nextWriteOfTheRun();
                auto pushed = begin("v1", page, true);
                end(pushed);
                auto own = begin("c1", page);
                end(own);
                // The push ends before the news of the page's write is told: one piece of news.
                push.reset();
                turns();
            },
            0 },
        { "the outbox's push, begun from its page's work",
            [&] {
                auto push = std::make_unique<ApiClient::WriteRun>(harness->api);
                harness->api.nextWriteOfTheRun();
                auto pushed = begin("c1", page);
                end(pushed);
                push.reset();
                turns();
            },
            1 },
        { "its page's own write begun on top and ended under a dialog",
            [&] {
                auto write = begin("c1", page);
                dialog();
                end(write);
                turns();
                navigator->pop();
                turns();
            },
            0 },
        { "a dialog's write: the view on screen under it shows again at once, and once",
            [&] {
                const qsizetype at = loads.calls.size();
                auto write = begin("c1", dialog());
                end(write);
                turns();
                EXPECT_EQ(loads.calls.size(), at + 1) << "loaded under the dialog";
                navigator->pop();
                turns();
            },
            1 },
        { "a dialog's write that ends after the dialog closed",
            [&] {
                auto write = begin("c1", dialog());
                navigator->pop();
                turns();
                end(write);
                turns();
            },
            1 },
        { "a write of a page pushed over it: shown as soon as that page closes",
            [&] {
                const qsizetype at = loads.calls.size();
                auto *over = new QWidget;
                navigator->push(over);
                auto write = begin("c1", over);
                end(write);
                turns();
                EXPECT_EQ(loads.calls.size(), at) << "nothing loads while hidden";
                navigator->pop();
                EXPECT_EQ(loads.calls.size(), at + 1) << "loaded as it showed, without waiting";
            },
            1 },
        { "a write it loaded after",
            [&] {
                auto write = begin("c1");
                end(write);
                view->reload();
                turns();
            },
            1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = loads.calls.size();
        QSignalSpy phases(view, &AsyncViewBase::phaseChanged);
        QWidget *content = view->content();
        c.act();
        EXPECT_EQ(loads.calls.size(), before + c.loads);
        for (qsizetype call = before; call < loads.calls.size(); ++call)
            loads.answer(int(call), { QStringLiteral("b") });
        turns();
        ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
        if (std::string_view(c.name) != "a write it loaded after") {
            // Shown again in place: the rows stayed on screen while it read.
            for (const QList<QVariant> &phase : phases)
                EXPECT_NE(phase.at(0).value<AsyncViewBase::Phase>(), AsyncViewBase::Phase::loading);
            if (c.loads == 0) {
                EXPECT_EQ(view->content(), content);
            }
        }
    }
}

// A view whose showing again failed keeps its rows and stays stale: it reads again when it is next
// shown (not before, however the window changes around it), until a read succeeds.
TEST_F(FollowFixture, AShowingAgainThatFailedIsTriedAgainWhenNextShown)
{
    const qsizetype before = loads.calls.size();
    auto write = begin("c1");
    end(write);
    turns();
    ASSERT_EQ(loads.calls.size(), before + 1);
    loads.fail(int(before), ApiException(QStringLiteral("غير متاح"), 503));
    turns();
    EXPECT_EQ(view->phase(), AsyncViewBase::Phase::content);
    EXPECT_EQ(shown(*view), QStringLiteral("a")) << "the rows stay as they were";

    // A dialog over it leaves it on screen: nothing is read for it.
    dialog();
    turns();
    navigator->pop();
    turns();
    EXPECT_EQ(loads.calls.size(), before + 1);

    // Shown again after another page: it reads again, and a failure again keeps it stale.
    for (const bool fails : { true, false }) {
        SCOPED_TRACE(fails);
        const qsizetype at = loads.calls.size();
        navigator->push(new QWidget);
        turns();
        navigator->pop();
        turns();
        ASSERT_EQ(loads.calls.size(), at + 1);
        if (fails)
            loads.fail(int(at), ApiException(QStringLiteral("غير متاح"), 503));
        else
            loads.answer(int(at), { QStringLiteral("b") });
        turns();
    }
    EXPECT_EQ(shown(*view), QStringLiteral("b"));
    // Read at last: it is no longer stale.
    const qsizetype read = loads.calls.size();
    navigator->push(new QWidget);
    navigator->pop();
    turns();
    EXPECT_EQ(loads.calls.size(), read);
}

// The outbox's push sends its rows one request each, and is one piece of news: a view on screen shows
// its records again once, when the push has ended; a push whose rows were all refused tells nothing.
TEST_F(FollowFixture, APushIsOnePieceOfNewsToldWhenItEnds)
{
    for (const int status : { 201, 422 }) {
        SCOPED_TRACE(status);
        const qsizetype before = loads.calls.size();
        {
            const ApiClient::WriteRun push(harness->api);
            for (const char *path : { "c1", "c2", "c3" }) {
                harness->api.nextWriteOfTheRun();
                auto write = harness->api.updateCustomer(QString::fromLatin1(path), {});
                end(write, status);
                turns();
            }
            EXPECT_EQ(loads.calls.size(), before) << "nothing is told while the push runs";
        }
        turns();
        EXPECT_EQ(loads.calls.size(), before + (status == 201 ? 1 : 0));
        for (qsizetype call = before; call < loads.calls.size(); ++call)
            loads.answer(int(call), { QStringLiteral("c") });
        ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    }
}

// ----- the keyboard's record across a reload -----

QString nameOf(const QString &id)
{
    return QStringLiteral("Customer ") + id;
}

// One kind of list a loaded page shows, made from the records of `ids`: where the keyboard is in it (the
// id of its record, empty for none) and how a person puts it on a row.
struct ListKind {
    const char *name;
    std::function<QWidget *(const Rows &ids, View::Reload reload)> make;
    std::function<QString(QWidget *content)> keyboardRecord;
    std::function<void(QWidget *content, int row)> putKeyboardOn;
    // An item view keeps its current row while the focus is elsewhere; a column of cards has none then.
    bool currentWithoutFocus;
};

QAbstractItemView *itemView(QWidget *content)
{
    auto *view = qobject_cast<QAbstractItemView *>(content);
    return view ? view : content->findChild<QAbstractItemView *>();
}

// The record of an item view's current row, read back from what the row shows.
QString itemViewRecord(QWidget *content)
{
    const QModelIndex current = itemView(content)->currentIndex();
    return current.isValid() ? current.data().toString().section(QLatin1Char(' '), 1) : QString();
}

// Down from the first row, as the keys move it.
void itemViewDown(QWidget *content, int row)
{
    QAbstractItemView *view = itemView(content);
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(view->model()->index(0, 0));
    for (int i = 0; i < row; ++i)
        QTest::keyClick(view, Qt::Key_Down);
}

// A column of cards, each focusable with an edit button inside; `withIds` gives the list the records' ids,
// otherwise it tells them by what they show.
QWidget *cardColumn(const Rows &ids, View::Reload reload, bool withIds)
{
    auto *list = new CardList(std::move(reload));
    list->setObjectName(QStringLiteral("cards"));
    for (const QString &id : ids) {
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("card"));
        card->setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(card);
        row->addWidget(new QLabel(nameOf(id), card));
        auto *edit = new QToolButton(card);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(edit);
        list->addCard(card, withIds ? id : QString());
    }
    return list;
}

QString cardRecord(QWidget *content)
{
    auto *list = qobject_cast<CardList *>(content);
    const int card = list->cardHolding(QApplication::focusWidget());
    return card < 0 ? QString() : list->cards()[card]->findChild<QLabel *>()->text().section(QLatin1Char(' '), 1);
}

const ListKind kListKinds[] = {
    { "contacts",
        [](const Rows &ids, View::Reload reload) -> QWidget * {
            QList<QJsonObject> records;
            for (const QString &id : ids)
                records.append({ { QStringLiteral("id"), id }, { QStringLiteral("name"), nameOf(id) } });
            return new ContactListView(
                records,
                [](const QJsonObject &record, int) {
                    return ContactRow { record.value(QStringLiteral("name")).toString() };
                },
                std::move(reload));
        },
        itemViewRecord, itemViewDown, true },
    { "rows a page's model shows, without ids",
        [](const Rows &ids, View::Reload) -> QWidget * {
            auto *view = new QListView;
            auto *model = new QStandardItemModel(view);
            for (const QString &id : ids)
                model->appendRow(new QStandardItem(nameOf(id)));
            view->setModel(model);
            view->setItemDelegate(new UxRowDelegate(view));
            return view;
        },
        itemViewRecord, itemViewDown, true },
    { "cards with their records' ids",
        [](const Rows &ids, View::Reload reload) { return cardColumn(ids, reload, true); }, cardRecord,
        [](QWidget *content, int row) {
            qobject_cast<CardList *>(content)->cards()[row]->setFocus(Qt::TabFocusReason);
        },
        false },
    { "cards told by their texts", [](const Rows &ids, View::Reload reload) { return cardColumn(ids, reload, false); },
        cardRecord,
        [](QWidget *content, int row) {
            qobject_cast<CardList *>(content)
                ->cards()[row]
                ->findChild<QWidget *>(QStringLiteral("edit"))
                ->setFocus(Qt::TabFocusReason);
        },
        false },
};

// A list loaded again (after a collection, an edit) keeps the keyboard on the record it was on, wherever
// the new load lists it, else on the nearest row; the list keeps the focus it had, and takes none it had
// not. Before, the new list put it on its first row.
TEST_F(AsyncViewFixture, AReloadedListKeepsTheKeyboardOnItsRecord)
{
    const Rows six { "r1", "r2", "r3", "r4", "r5", "r6" };
    struct Case {
        const char *name;
        int row; // of the six
        Rows after;
        QString expected; // the record the keyboard is on after the reload
        bool focusOutside = false; // the focus went to a field beside the list before the reload
    };
    const Case cases[] = {
        { "a record added before it", 3, { "r0", "r1", "r2", "r3", "r4", "r5", "r6" }, "r4" },
        { "the records after it gone", 3, { "r3", "r4" }, "r4" },
        { "its record gone", 3, { "r1", "r2", "r3", "r5", "r6" }, "r5" },
        { "fewer rows than its own", 5, { "r1", "r2" }, "r2" },
        { "the focus beside the list", 3, { "r0", "r1", "r2", "r3", "r4", "r5", "r6" }, "r4", true },
    };
    for (const ListKind &kind : kListKinds) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            loads.calls.clear();
            QWidget window;
            auto *column = new QVBoxLayout(&window);
            auto *outside = new QLineEdit(&window);
            outside->setObjectName(QStringLiteral("outside"));
            column->addWidget(outside);
            auto *view = new View(state, { QStringLiteral("k"), loads.loader(), kind.make }, &window);
            column->addWidget(view, 1);
            window.resize(420, 760);
            window.show();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            loads.answer(0, six);
            ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
            QApplication::processEvents();
            kind.putKeyboardOn(view->content(), c.row);
            ASSERT_EQ(kind.keyboardRecord(view->content()), six[c.row]);
            if (c.focusOutside)
                outside->setFocus(Qt::TabFocusReason);

            view->reload();
            loads.answer(1, c.after);
            ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
            QApplication::processEvents();
            QWidget *focus = QApplication::focusWidget();
            if (c.focusOutside) {
                EXPECT_EQ(focus, outside);
                if (kind.currentWithoutFocus) {
                    EXPECT_EQ(itemViewRecord(view->content()), c.expected);
                }
            } else {
                EXPECT_TRUE(focus && view->content()->isAncestorOf(focus))
                    << (focus ? focus->objectName().toStdString() : "no focus");
                EXPECT_EQ(kind.keyboardRecord(view->content()), c.expected);
            }
            if (QString(kind.name).startsWith(QLatin1String("cards told")) && !c.focusOutside) {
                EXPECT_EQ(focus ? focus->objectName() : QString(), QStringLiteral("edit"));
            }
        }
    }
}

// ----- a page's own write shows its records again in place -----

using Records = QList<QJsonObject>;

// A card the keyboard can stand on.
QWidget *vehicleCard(const QJsonObject &vehicle)
{
    auto *card = new QLabel(vehicle.value(QStringLiteral("name")).toString());
    card->setObjectName(QStringLiteral("vehicleCard"));
    card->setFocusPolicy(Qt::StrongFocus);
    card->setMinimumHeight(60);
    return card;
}

// A list page of vehicles that edits and deletes through its dialog and question.
class VehicleCards : public parts::CardListPage
{
public:
    explicit VehicleCards(AppState &state)
        : CardListPage(state, QStringLiteral("vehicles-"), RecordKind::vehicles, nullptr)
    {
        fillPage({ .section = AppSection::vehicles,
            .title = QStringLiteral("المركبات"),
            .load = list_page_parts::loadAll(&state.api(), &ApiClient::listVehicles),
            .builder = list_page_parts::cardListBuilder(this, QStringLiteral("vehicleCards"), vehicleCard),
            .emptyText = QStringLiteral("لا توجد مركبات."),
            .addLabel = QStringLiteral("مركبة جديدة"),
            .add = [] {} });
    }
    PageTask<> edit(QString id)
    {
        return saveFromDialog(new QWidget, id, &ApiClient::createVehicle, &ApiClient::updateVehicle);
    }
    PageTask<> remove(QString id)
    {
        auto yes = []() -> QCoro::Task<bool> { co_return true; };
        return deleteAfterAsking(yes(), id, &ApiClient::deleteVehicle);
    }
};

// A loaded page of vehicles that changes one and shows the list again as every page does after its own
// write.
class LoadedVehicles : public parts::LoadedSectionPage<Records>
{
public:
    explicit LoadedVehicles(AppState &state) : LoadedSectionPage(state, nullptr)
    {
        ApiClient *api = &state.api();
        Setup setup { QStringLiteral("loadedVehicles"), QStringLiteral("loadedVehiclesView"),
            QStringLiteral("loaded-vehicles-"), AppSection::vehicles, QStringLiteral("المركبات"),
            list_page_parts::loadAll(api, &ApiClient::listVehicles) };
        setup.follows = RecordKind::vehicles;
        setUp(std::move(setup));
    }
    PageTask<> change(QString id)
    {
        auto writing = writeThenShow(this, m_state.api().updateVehicle(id, {}), [this] { refresh(); });
        co_await std::move(writing);
    }

protected:
    QWidget *buildContent(const Records &vehicles) override
    {
        auto *list = new CardList([] {});
        list->setObjectName(QStringLiteral("vehicleCards"));
        for (const QJsonObject &vehicle : vehicles)
            list->addCard(vehicleCard(vehicle), vehicle.value(QStringLiteral("id")).toString());
        return list;
    }
};

// Forty vehicles from a scripted server; every write goes through, and with `readFails` every read
// after the first write answers 503.
struct OwnWriteFixture : ::testing::Test {
    bool readFails = false;
    bool wrote = false;
    int reads = 0;
    ScriptedServer server { [this](const ScriptedServer::Request &request) {
        if (request.method != "GET") {
            wrote = true;
            return ScriptedServer::Response::json(200, R"({"id": "v7"})");
        }
        ++reads;
        if (wrote && readFails)
            return ScriptedServer::Response::json(503, R"({"message": "غير متاح"})");
        QJsonArray vehicles;
        for (int i = 1; i <= 40; ++i)
            vehicles.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("v%1").arg(i) },
                { QStringLiteral("name"), QStringLiteral("مركبة %1").arg(i) } });
        return ScriptedServer::Response::json(200, QJsonDocument(vehicles).toJson(QJsonDocument::Compact));
    } };
    std::unique_ptr<AppHarness> harness;
    std::unique_ptr<RootNavigator> navigator;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        harness = std::make_unique<AppHarness>(server.baseUrl());
        harness->api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&harness->state);
        testing_support::holdSnackBars(*navigator);
        navigator->resize(420, 700);
        navigator->show();
        navigator->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }
};

// Whatever shared piece a page writes through (its list's dialog or question, a change it sends and
// shows, a sheet over it), the page shows its records again in place: the list keeps how far it is
// scrolled and the card the keyboard is on, and when the read again fails its cards stay as they were,
// never the error panel.
TEST_F(OwnWriteFixture, APagesOwnWriteKeepsItsListsPlace)
{
    struct Case {
        const char *name;
        std::function<QWidget *(AppState &state)> open;
        std::function<void(QWidget *page)> write;
    };
    const auto sheetOver = [this](QWidget *) {
        auto *sheet = new QWidget;
        navigator->showBottomSheet(sheet);
        spawn(parts::sendAndCloseSheet(
                  sheet, harness->api.updateVehicle(QStringLiteral("v7"), {}),
                  [](const QJsonObject &) { return QVariant(true); }, [](const QString &) {}),
            QStringLiteral("sheet write"));
    };
    const Case cases[] = {
        { "a record list page's dialog", [](AppState &state) { return new VehicleCards(state); },
            [this](QWidget *page) {
                spawn(static_cast<VehicleCards *>(page)->edit(QStringLiteral("v7")), QStringLiteral("edit"));
                ASSERT_TRUE(testing_support::spinUntil([&] { return navigator->overlayCount() == 1; }));
                RootNavigator::close(
                    navigator->topRoute(), QJsonObject { { QStringLiteral("name"), QStringLiteral("م") } });
            } },
        { "a record list page's delete", [](AppState &state) { return new VehicleCards(state); },
            [](QWidget *page) {
                spawn(static_cast<VehicleCards *>(page)->remove(QStringLiteral("v7")), QStringLiteral("delete"));
            } },
        { "a loaded page's change, shown through writeThenShow",
            [](AppState &state) { return new LoadedVehicles(state); },
            [](QWidget *page) {
                spawn(static_cast<LoadedVehicles *>(page)->change(QStringLiteral("v7")), QStringLiteral("change"));
            } },
        { "a sheet over a record list page", [](AppState &state) { return new VehicleCards(state); }, sheetOver },
    };
    // One case and one answer to the read after the write; a failed assertion ends this run only.
    const auto run = [&](const Case &c, bool fails) {
        readFails = fails;
        wrote = false;
        QWidget *page = c.open(harness->state);
        navigator->replace(page);
        auto *view = page->findChild<AsyncViewBase *>();
        ASSERT_TRUE(testing_support::spinUntil([&] { return view->phase() == AsyncViewBase::Phase::content; }));
        QApplication::processEvents();
        auto *list = page->findChild<CardList *>(QStringLiteral("vehicleCards"));
        ASSERT_EQ(list->cards().size(), 40);
        list->verticalScrollBar()->setValue(900);
        list->cards()[17]->setFocus(Qt::OtherFocusReason);
        const int scrolled = list->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        ASSERT_EQ(list->cardHolding(QApplication::focusWidget()), 17);
        const int readsBefore = reads;

        c.write(page);
        ASSERT_TRUE(testing_support::spinUntil([&] {
            return wrote && reads > readsBefore && navigator->overlayCount() == 0 && !view->refreshing()
                && view->phase() != AsyncViewBase::Phase::loading;
        }));
        QApplication::processEvents();
        testing_support::clearSnackBars(*navigator);
        EXPECT_EQ(view->phase(), AsyncViewBase::Phase::content);
        list = page->findChild<CardList *>(QStringLiteral("vehicleCards"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->cards().size(), 40);
        EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(list->cardHolding(QApplication::focusWidget()), 17);
    };
    for (const Case &c : cases) {
        for (const bool fails : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (fails ? ", its read again failing" : ""));
            run(c, fails);
        }
    }
}

TEST(EmptyState, WithoutAnIconShowsTheInbox)
{
    EmptyState empty(QStringLiteral("لا توجد نتائج <i>مطابقة</i>"));
    EXPECT_EQ(empty.icon(), UxIcon::Inbox);
    auto *text = empty.findChild<QLabel *>(QStringLiteral("emptyStateText"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

} // namespace
