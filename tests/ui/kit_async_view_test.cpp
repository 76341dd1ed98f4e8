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
#include "widgets/ux/ux_button.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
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
// write to another kind, not when it has loaded since the write ended, and, while hidden, as soon as
// it shows again.
TEST_F(AsyncViewFixture, AViewLoadsAgainAfterAWriteToTheRecordsItFollows)
{
    auto view = make(QStringLiteral("customers-0"));
    view->follow(RecordKind::customers);
    loads.answer(0, { QStringLiteral("a") });
    ASSERT_TRUE(settle(*view, AsyncViewBase::Phase::content));
    const auto wrote = [this](const char *path) {
        emit state.api().wroteTo("POST", QString::fromLatin1(path));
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
                emit state.api().wroteTo("PATCH", QStringLiteral("/me/customers/c1"));
                wrote("/me/accounting/customers/c1/collection");
            },
            1 },
        { "a write to another kind", [&] { wrote("/me/logistics/vehicles"); }, 0 },
        { "a write the view loaded after",
            [&] {
                emit state.api().wroteTo("POST", QStringLiteral("/me/customers"));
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

TEST(EmptyState, WithoutAnIconShowsTheInbox)
{
    EmptyState empty(QStringLiteral("لا توجد نتائج <i>مطابقة</i>"));
    EXPECT_EQ(empty.icon(), UxIcon::Inbox);
    auto *text = empty.findChild<QLabel *>(QStringLiteral("emptyStateText"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

} // namespace
