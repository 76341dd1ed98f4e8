// The loading wrapper: its four faces, the expired session, reloading and keys, and that only the newest
// load is ever shown.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/test_support.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_list_rows.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>
#include <gtest/gtest.h>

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

// A view that follows a kind of record loads again after a write to it has ended: once, not for a
// write to another kind, nor for one its own page began while it showed, not when it has loaded since
// the write ended, and, while hidden, as soon as it shows again unless its page loads it first.
TEST_F(AsyncViewFixture, AViewLoadsAgainAfterAWriteToTheRecordsItFollows)
{
    auto view = make(QStringLiteral("customers-0"));
    view->follow(RecordKind::customers);
    loads.answer(0, { QStringLiteral("a") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    const auto wrote = [this](const char *path) {
        emit state.api().wroteTo("POST", QString::fromLatin1(path), 0);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    struct Case {
        const char *name;
        std::function<void()> act;
        int loads;
    };
    const Case cases[] = {
        { "a write to its kind", [&] { wrote("/me/customers/c1"); }, 1 },
        { "two writes in one turn",
            [&] {
                emit state.api().wroteTo("PATCH", QStringLiteral("/me/customers/c1"), 0);
                wrote("/me/accounting/customers/c1/collection");
            },
            1 },
        { "a write to another kind", [&] { wrote("/me/logistics/vehicles"); }, 0 },
        { "a write begun while the view showed, made from its page",
            [&] {
                emit state.api().wroteTo("POST", QStringLiteral("/me/customers"), state.api().writesBegun() + 1);
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
            },
            0 },
        { "a write the view loaded after",
            [&] {
                emit state.api().wroteTo("POST", QStringLiteral("/me/customers"), 0);
                view->reload();
                wrote("/me/ai/conversations");
            },
            1 },
        { "a write while hidden",
            [&] {
                view->hide();
                wrote("/me/customers");
                EXPECT_EQ(loads.calls.size(), 4);
                view->show();
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
            },
            1 },
        { "a write while hidden, the page loading it itself as it shows",
            [&] {
                view->hide();
                wrote("/me/customers");
                view->show();
                // A form's result reaches its page a turn later.
                QMetaObject::invokeMethod(
                    view.get(), [&] { view->reload(); }, Qt::QueuedConnection);
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
            },
            1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = loads.calls.size();
        c.act();
        EXPECT_EQ(loads.calls.size(), before + c.loads);
        if (loads.calls.size() > before) {
            loads.answer(int(loads.calls.size() - 1), { QStringLiteral("b") });
            ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
        }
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

TEST(EmptyState, WithoutAnIconShowsTheInbox)
{
    EmptyState empty(QStringLiteral("لا توجد نتائج <i>مطابقة</i>"));
    EXPECT_EQ(empty.icon(), UxIcon::Inbox);
    auto *text = empty.findChild<QLabel *>(QStringLiteral("emptyStateText"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

} // namespace
