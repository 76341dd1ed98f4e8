/*
 * Orders, payments and other records waiting to be sent are stored as rows of an outbox table, and
 * these tests drive a row through its states on a real SQLite file. A row starts as pending, and
 * from there is marked synced, refused with a growing wait until it counts as failed, or deferred
 * without losing an attempt. Time comes from a fake clock that each test moves by hand, so waits
 * of minutes are checked to the second without sleeping. Most tests write through the database
 * object, read the stored row back, and then check which references are due at that moment.
 */
#include "database_test_helpers.h"

#include "data/api_exception.h"
#include "data/database_watch.h"
#include "data/outbox.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dbtest;
using testing_support::TempFolder;

namespace {

// Gives each test its own folder, database file and clock, so no row or wait carries over from one
// test to another.
class DatabaseOutbox : public ::testing::Test
{
protected:
    // The members are already built when this body runs, so the fake clock is in place before a
    // test writes its first row.
    DatabaseOutbox() { db->setClock(clock); }

    // Reads the row anew on each call, so the result is a snapshot that later writes don't change;
    // several tests compare two of them. A missing row throws, which fails the test at the lookup
    // instead of comparing an empty order.
    OutboxOrder row(const QString &clientRef)
    {
        for (const OutboxOrder &r : await(db->allOutbox())) {
            if (r.clientRef == clientRef)
                return r;
        }
        throw std::runtime_error("no outbox row " + clientRef.toStdString());
    }
    // The references that would be sent now, whatever their company, in the order the database
    // gives them.
    QStringList due()
    {
        QStringList refs;
        for (const OutboxOrder &r : await(db->pendingOutbox()))
            refs << r.clientRef;
        return refs;
    }
    // Records a refusal. Despite the status passed, the row stays pending and waits until its
    // attempts are used up. The error text matters too: a network failure's text leaves the row
    // due at once.
    void fail(const QString &clientRef, const QString &error)
    {
        await(db->markOutbox(clientRef, QStringLiteral("failed"), error));
    }

    // The order of these members matters. They are destroyed in reverse, so the database closes
    // first, while its clock and the folder holding its file still exist.
    TempFolder folder;
    QString path = folder.file(QStringLiteral("employee_app.sqlite"));
    FakeClock clock;
    std::unique_ptr<AppDatabase> db = std::make_unique<AppDatabase>(path);
};

// A row whose answer was lost stays told apart from one never sent until the server answers for the
// row (it is synced, or refused) or the row goes; a wait the server asked for, a send that never went
// out and a retry leave it. A row already synced is never noted.
TEST_F(DatabaseOutbox, ALostAnswerIsKeptUntilTheServerAnswersForTheRow)
{
    // The action is a function because the ways of leaving the "answer lost" state are different
    // calls; each returns its task for the loop to await.
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(AppDatabase &, QString)> then;
        bool kept;
    };
    const Case cases[] = {
        { "synced", [](AppDatabase &d, QString ref) { return d.markOutbox(ref, QStringLiteral("synced")); }, false },
        { "refused",
            [](AppDatabase &d, QString ref) {
                return d.markOutbox(ref, QStringLiteral("failed"), QStringLiteral("لا"));
            },
            false },
        { "deleted", [](AppDatabase &d, QString ref) { return d.deleteOutbox(ref); }, false },
        { "not sent",
            [](AppDatabase &d, QString ref) { return d.deferOutbox(ref, NetworkException::unreachableText(), false); },
            true },
        { "answered later",
            [](AppDatabase &d, QString ref) { return d.deferOutbox(ref, QStringLiteral("مهلاً"), true); }, true },
        { "retried", [](AppDatabase &d, QString ref) { return d.retryOutbox(ref); }, true },
    };
    for (const Case &c : cases) {
        // All cases share one database, so each uses its own name as the reference and can't meet
        // the row of another.
        const QString ref = QString::fromUtf8(c.name);
        await(db->enqueueOrder(outboxRow(ref, clock.now())));
        await(db->noteOutboxAnswerLost(ref));
        // Checked before the action, since the cases that expect the note to be gone would
        // otherwise pass even if it had never been stored.
        ASSERT_TRUE(await(db->outboxLostAnswers()).contains(ref)) << c.name;
        await(c.then(*db, ref));
        EXPECT_EQ(await(db->outboxLostAnswers()).contains(ref), c.kept) << c.name;
    }

    // The other order of events: the answer arrives first and the loss is noted late, which must
    // not cast doubt on a row already settled.
    await(db->enqueueOrder(outboxRow(QStringLiteral("sent"), clock.now())));
    await(db->markOutbox(QStringLiteral("sent"), QStringLiteral("synced")));
    await(db->noteOutboxAnswerLost(QStringLiteral("sent")));
    EXPECT_FALSE(await(db->outboxLostAnswers()).contains(QStringLiteral("sent")));
}

TEST_F(DatabaseOutbox, InsertWithOnlyTheRequiredFieldsTakesTheDefaults)
{
    // The extra 250 ms are expected to be gone when the row is read back, because times are stored
    // in whole seconds.
    const QDateTime createdAt = clock.now().addMSecs(250);
    EXPECT_EQ(await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), createdAt))), OutboxSave::Inserted);

    const OutboxOrder r = row(QStringLiteral("r1"));
    EXPECT_EQ(r.kind, "order");
    EXPECT_EQ(r.status, "pending");
    EXPECT_EQ(r.attempts, 0);
    EXPECT_EQ(r.warehouseId, "w1");
    EXPECT_EQ(r.createdAt, clock.now());
    // No wait is set on a new row, and that is what makes it due straight away.
    EXPECT_EQ(r.nextRetryAt, std::nullopt);
    EXPECT_EQ(r.lastAttemptAt, std::nullopt);
    EXPECT_EQ(r.lastError, std::nullopt);
    EXPECT_EQ(r.customerName, std::nullopt);
    EXPECT_EQ(due(), QStringList { "r1" });
}

TEST_F(DatabaseOutbox, FailuresBackOffTwoFourEightSixteenMinutesThenFail)
{
    // A payment has no warehouse. It goes through the same waits as an order, so the back-off
    // doesn't depend on the kind.
    OutboxOrdersCompanion payment = outboxRow(QStringLiteral("pay-1"), clock.now());
    payment.kind = QStringLiteral("payment");
    payment.warehouseId = QString();
    await(db->enqueueOrder(payment));

    // Doubles with each failure: 2 to the power of the failure count, in minutes, so the third
    // failure waits 8. The fifth has no entry because it ends the row.
    const int waits[] = { 2, 4, 8, 16 };
    for (int failure = 1; failure <= 4; ++failure) {
        SCOPED_TRACE(failure);
        // Taken before the call, because the wait is measured from the moment of the failure.
        const QDateTime failedAt = clock.now();
        fail(QStringLiteral("pay-1"), QStringLiteral("الطلب غير موجود"));
        const OutboxOrder r = row(QStringLiteral("pay-1"));
        const int wait = waits[failure - 1];
        EXPECT_EQ(std::chrono::minutes(wait), outboxRetryDelay(failure));
        EXPECT_EQ(r.status, "pending");
        EXPECT_EQ(r.attempts, failure);
        EXPECT_EQ(r.lastAttemptAt, failedAt);
        EXPECT_EQ(r.nextRetryAt, failedAt.addSecs(60 * wait));
        EXPECT_EQ(r.lastError, QStringLiteral("الطلب غير موجود"));
        // Waiting rows are counted as pending but are not due until their time.
        EXPECT_EQ(await(db->pendingOutboxCount()), 1);
        // One second short of the wait the row is still held back, and at the exact second it is
        // due, so the limit is inclusive. After the first failure that is 119 and then 120
        // seconds.
        clock.advanceSecs(60 * wait - 1);
        EXPECT_TRUE(due().isEmpty());
        clock.advanceSecs(1);
        EXPECT_EQ(due(), QStringList { "pay-1" });
    }

    // The fifth failure uses up the attempts. The retry time is cleared, so no passing of time
    // makes the row due again, and it leaves the pending count.
    fail(QStringLiteral("pay-1"), QStringLiteral("رفض الخادم"));
    const OutboxOrder failed = row(QStringLiteral("pay-1"));
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(failed.attempts, 5);
    EXPECT_EQ(failed.nextRetryAt, std::nullopt);
    clock.advanceSecs(24 * 3600);
    EXPECT_TRUE(due().isEmpty());
    EXPECT_EQ(await(db->pendingOutboxCount()), 0);

    // A retry from the outbox screen makes it due at once, and the back-off starts over.
    await(db->retryOutbox(QStringLiteral("pay-1")));
    const OutboxOrder retried = row(QStringLiteral("pay-1"));
    EXPECT_EQ(retried.status, "pending");
    EXPECT_EQ(retried.attempts, 0);
    EXPECT_EQ(retried.lastError, std::nullopt);
    // The time of the last try survives a retry, while the count and the error are cleared.
    EXPECT_EQ(retried.lastAttemptAt, failed.lastAttemptAt);
    EXPECT_EQ(due(), QStringList { "pay-1" });
    fail(QStringLiteral("pay-1"), QStringLiteral("x"));
    // Back to 2 minutes, not 32: the wait follows the attempt count, which the retry set to 0.
    EXPECT_EQ(row(QStringLiteral("pay-1")).nextRetryAt, clock.now().addSecs(120));
}

// A server that answers with a failure of its own (neither taking nor refusing the row) is given
// time: twice the last wait each time, never more than 16 minutes, without using up attempts.
TEST_F(DatabaseOutbox, ServerFailuresWaitTwiceAsLongUpToSixteenMinutesWithoutUsingAttempts)
{
    await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), clock.now())));
    // The attempts stay at 0 throughout, so the growing wait can't come from them; it is built on
    // the previous wait. From the fifth round on, doubling 16 would give 32 and the cap holds it
    // at 16.
    for (const int wait : { 2, 4, 8, 16, 16, 16 }) {
        SCOPED_TRACE(wait);
        const QDateTime triedAt = clock.now();
        await(db->deferOutbox(QStringLiteral("r1"), QStringLiteral("خطأ داخلي في الخادم"), true));
        const OutboxOrder r = row(QStringLiteral("r1"));
        EXPECT_EQ(r.status, "pending");
        EXPECT_EQ(r.attempts, 0);
        EXPECT_EQ(r.lastAttemptAt, triedAt);
        EXPECT_EQ(r.nextRetryAt, triedAt.addSecs(60 * wait));
        EXPECT_EQ(r.lastError, QStringLiteral("خطأ داخلي في الخادم"));
        clock.advanceSecs(60 * wait - 1);
        EXPECT_TRUE(due().isEmpty());
        clock.advanceSecs(1);
        EXPECT_EQ(due(), QStringList { "r1" });
    }

    // A refusal counts and waits by its own count; a server failure after it waits twice that.
    fail(QStringLiteral("r1"), QStringLiteral("رفض"));
    EXPECT_EQ(row(QStringLiteral("r1")).attempts, 1);
    // The 16 minutes reached before don't carry over: this is the first counted refusal, so the
    // wait is 2 minutes.
    EXPECT_EQ(row(QStringLiteral("r1")).nextRetryAt, clock.now().addSecs(120));
    clock.advanceSecs(120);
    await(db->deferOutbox(QStringLiteral("r1"), QStringLiteral("عطل"), true));
    EXPECT_EQ(row(QStringLiteral("r1")).attempts, 1);
    // Twice the 120 seconds just waited, with the attempt count still at 1.
    EXPECT_EQ(row(QStringLiteral("r1")).nextRetryAt, clock.now().addSecs(240));
    // A retry from the outbox screen starts the waits over.
    await(db->retryOutbox(QStringLiteral("r1")));
    await(db->deferOutbox(QStringLiteral("r1"), QStringLiteral("عطل"), true));
    // The retry also cleared the earlier wait, so there is nothing to double and the first step of
    // 2 minutes applies.
    EXPECT_EQ(row(QStringLiteral("r1")).nextRetryAt, clock.now().addSecs(120));
}

// A send that never reached the server says nothing about the row or about when the server is back:
// the row is due at every sync, so it goes at the first one after the outage, and keeps its attempts.
// A row that an older build spaced out after a network failure is due as well.
TEST_F(DatabaseOutbox, UnreachedSendsStayDueAtEverySync)
{
    // Taken from the exception class, since the stored text is what later tells a network failure
    // from a refusal.
    const QString unreached = NetworkException::unreachableText();
    await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), clock.now())));
    // An hour of failed syncs, one a minute. The checks are fatal ones, so a fault stops at the
    // first minute it shows instead of repeating sixty times.
    for (int minute = 0; minute < 60; ++minute) {
        const QDateTime triedAt = clock.now();
        await(db->deferOutbox(QStringLiteral("r1"), unreached, false));
        const OutboxOrder r = row(QStringLiteral("r1"));
        ASSERT_EQ(r.status, "pending");
        ASSERT_EQ(r.attempts, 0);
        ASSERT_EQ(r.lastAttemptAt, triedAt);
        // With no retry time set, the row never has to wait for the clock.
        ASSERT_EQ(r.nextRetryAt, std::nullopt);
        ASSERT_EQ(r.lastError, unreached);
        ASSERT_EQ(due(), QStringList { "r1" }) << "minute " << minute;
        clock.advanceSecs(60);
    }

    // A row the server refused waits out its back-off; unreached after that, it is due again at once
    // with the attempts it had.
    await(db->enqueueOrder(outboxRow(QStringLiteral("refused"), clock.now())));
    // This error isn't a network failure, so the normal wait applies and only the other row is
    // due.
    fail(QStringLiteral("refused"), QStringLiteral("رفض"));
    EXPECT_EQ(due(), QStringList { "r1" });
    clock.advanceSecs(120);
    await(db->deferOutbox(QStringLiteral("refused"), unreached, false));
    EXPECT_EQ(row(QStringLiteral("refused")).attempts, 1);
    EXPECT_EQ(due(), (QStringList { "r1", "refused" }));

    // Spaced out by an older build after a network failure, or a timeout: due now all the same.
    for (const QString &error : { unreached, NetworkException::timedOutText() }) {
        // The length serves only to give the two rows different references; two texts of equal
        // length would share one row.
        const QString ref = QStringLiteral("older-") + QString::number(error.size());
        await(db->enqueueOrder(outboxRow(ref, clock.now())));
        fail(ref, error);
        // Makes sure the row really carries a retry time in the future, so that being due below
        // can only come from its error text.
        ASSERT_GT(*row(ref).nextRetryAt, clock.now());
        EXPECT_TRUE(due().contains(ref)) << error.toStdString();
    }
}

TEST_F(DatabaseOutbox, ADeferralLeavesRowsNoLongerPendingAsTheyAre)
{
    // The two states a deferral must not touch: one row finished, one out of attempts. Either
    // would be sent again if it were set back to pending.
    await(db->enqueueOrder(outboxRow(QStringLiteral("sent"), clock.now())));
    await(db->markOutbox(QStringLiteral("sent"), QStringLiteral("synced")));
    await(db->enqueueOrder(outboxRow(QStringLiteral("given-up"), clock.now())));
    for (int i = 0; i < kOutboxMaxAttempts; ++i)
        fail(QStringLiteral("given-up"), QStringLiteral("رفض"));
    const OutboxOrder sent = row(QStringLiteral("sent"));
    const OutboxOrder givenUp = row(QStringLiteral("given-up"));
    // Moves time on, so that a rewritten attempt time would differ from the snapshots and be
    // noticed.
    clock.advanceSecs(60);
    for (const bool serverAnswered : { true, false }) {
        await(db->deferOutbox(QStringLiteral("sent"), QStringLiteral("x"), serverAnswered));
        await(db->deferOutbox(QStringLiteral("given-up"), QStringLiteral("x"), serverAnswered));
        // Compares the whole row, so a change to any compared field fails the check, not only one
        // to the status.
        EXPECT_EQ(row(QStringLiteral("sent")), sent);
        EXPECT_EQ(row(QStringLiteral("given-up")), givenUp);
    }
}

// Rows an outage used up before network failures stopped counting: only those whose last try met
// the network failing go again; a row the server refused stays failed.
TEST_F(DatabaseOutbox, RowsGivenUpOnInAnOutageArePendingAgain)
{
    // Uses up all attempts with one error text. Marking counts every failure alike, even a network
    // one, which is how such rows come to be failed.
    const auto giveUp = [this](const QString &ref, const QString &error) {
        await(db->enqueueOrder(outboxRow(ref, clock.now())));
        for (int i = 0; i < kOutboxMaxAttempts; ++i)
            fail(ref, error);
        EXPECT_EQ(row(ref).status, "failed");
    };
    // The texts are written out here, not taken from the exception class, because rows already in
    // a database are recognised by exactly these words.
    giveUp(QStringLiteral("unreached"), QStringLiteral("تعذّر الاتصال بالخادم"));
    giveUp(QStringLiteral("timed-out"), QStringLiteral("انتهت مهلة الاتصال بالخادم"));
    giveUp(QStringLiteral("refused"), QStringLiteral("الصنف غير موجود"));
    // Failed once and still pending, so the requeue has to leave it alone and not count it.
    await(db->enqueueOrder(outboxRow(QStringLiteral("waiting"), clock.now())));
    fail(QStringLiteral("waiting"), QStringLiteral("تعذّر الاتصال بالخادم"));
    const OutboxOrder waiting = row(QStringLiteral("waiting"));
    const OutboxOrder refused = row(QStringLiteral("refused"));

    // Returns how many rows it changed: the two given up on through the network, neither the
    // refused nor the waiting one.
    EXPECT_EQ(await(db->requeueUnreachedOutbox()), 2);
    for (const char *ref : { "unreached", "timed-out" }) {
        const OutboxOrder r = row(QString::fromLatin1(ref));
        EXPECT_EQ(r.status, "pending") << ref;
        EXPECT_EQ(r.attempts, 0) << ref;
        EXPECT_EQ(r.nextRetryAt, std::nullopt) << ref;
    }
    // Requeueing keeps the error text, unlike a retry from the screen, which clears it.
    EXPECT_EQ(row(QStringLiteral("unreached")).lastError, QStringLiteral("تعذّر الاتصال بالخادم"));
    EXPECT_EQ(row(QStringLiteral("refused")), refused);
    EXPECT_EQ(row(QStringLiteral("waiting")), waiting);
    // The one still pending met the network failing at its last try, so it is due as well.
    EXPECT_EQ(due(), (QStringList { "unreached", "timed-out", "waiting" }));
    // A second run finds nothing to do, so calling it repeatedly is harmless.
    EXPECT_EQ(await(db->requeueUnreachedOutbox()), 0);
}

TEST_F(DatabaseOutbox, SyncedMarkClearsTheFailureAndTakesTheGivenOrderNumber)
{
    await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), clock.now())));
    await(db->enqueueOrder(outboxRow(QStringLiteral("r2"), clock.now())));
    // Gives the row an error and a retry time first, so that their removal by the synced mark can
    // be seen.
    fail(QStringLiteral("r1"), QStringLiteral("e"));
    await(db->markOutbox(QStringLiteral("r1"), QStringLiteral("synced"), std::nullopt, QStringLiteral("ORD-12")));
    OutboxOrder r1 = row(QStringLiteral("r1"));
    EXPECT_EQ(r1.status, "synced");
    EXPECT_EQ(r1.serverOrderNumber, QStringLiteral("ORD-12"));
    EXPECT_EQ(r1.lastError, std::nullopt);
    EXPECT_EQ(r1.nextRetryAt, std::nullopt);
    // The count stays as a record of the earlier failure; only the error and the wait are cleared.
    EXPECT_EQ(r1.attempts, 1);

    // "pending" and unknown statuses change nothing; unknown references are no error.
    const OutboxOrder r2Before = row(QStringLiteral("r2"));
    await(db->markOutbox(QStringLiteral("r2"), QStringLiteral("pending")));
    // Marking an unknown reference neither throws nor creates a row, as the count of 2 below
    // confirms.
    await(db->markOutbox(QStringLiteral("nope"), QStringLiteral("failed"), QStringLiteral("e")));
    EXPECT_EQ(row(QStringLiteral("r2")), r2Before);
    EXPECT_EQ(await(db->allOutbox()).size(), 2);
}

TEST_F(DatabaseOutbox, SyncedRowIsNeverChangedByALaterMark)
{
    await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), clock.now())));
    await(db->markOutbox(QStringLiteral("r1"), QStringLiteral("synced"), std::nullopt, QStringLiteral("ORD-1")));
    // The snapshot holds the order number, so a later mark that wiped it would show in the
    // comparison.
    const OutboxOrder synced = row(QStringLiteral("r1"));

    // A push that read the row as due before the live post marked it reports a network failure.
    fail(QStringLiteral("r1"), QStringLiteral("انتهت مهلة الاتصال بالخادم"));
    // This mark brings no order number, and ORD-1 must survive it.
    await(db->markOutbox(QStringLiteral("r1"), QStringLiteral("synced")));
    await(db->retryOutbox(QStringLiteral("r1")));
    EXPECT_EQ(row(QStringLiteral("r1")), synced);
    EXPECT_TRUE(due().isEmpty());
}

TEST_F(DatabaseOutbox, SavingAgainUnderTheSameReferenceUpdatesThePendingRow)
{
    OutboxOrdersCompanion first = outboxRow(QStringLiteral("r1"), clock.now(), QStringLiteral("{\"items\":[1]}"));
    EXPECT_EQ(await(db->enqueueOrder(first)), OutboxSave::Inserted);
    // One failure before the second save, to see whether saving again resets the count.
    fail(QStringLiteral("r1"), QStringLiteral("e"));

    OutboxOrdersCompanion again
        = outboxRow(QStringLiteral("r1"), clock.now().addSecs(30), QStringLiteral("{\"items\":[1,2]}"));
    again.customerName = QStringLiteral("هبة");
    EXPECT_EQ(await(db->enqueueOrder(again)), OutboxSave::Updated);
    const OutboxOrder r = row(QStringLiteral("r1"));
    EXPECT_EQ(r.payload, "{\"items\":[1,2]}");
    EXPECT_EQ(r.customerName, QStringLiteral("هبة"));
    EXPECT_EQ(r.createdAt, clock.now());
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(await(db->allOutbox()).size(), 1);

    // Once synced the row is the server's: a late save changes nothing and says so.
    await(db->markOutbox(QStringLiteral("r1"), QStringLiteral("synced")));
    OutboxOrdersCompanion late = outboxRow(QStringLiteral("r1"), clock.now(), QStringLiteral("{\"items\":[]}"));
    // The distinct result lets the caller know that its newer content wasn't stored.
    EXPECT_EQ(await(db->enqueueOrder(late)), OutboxSave::Duplicate);
    EXPECT_EQ(row(QStringLiteral("r1")).payload, "{\"items\":[1,2]}");
}

TEST_F(DatabaseOutbox, FailedWriteIsReportedAsAFailure)
{
    // An invalid time can't be stored as the creation time, so the save is refused before anything
    // is written.
    OutboxOrdersCompanion noTime = outboxRow(QStringLiteral("r1"), QDateTime());
    EXPECT_THROW(await(db->enqueueOrder(noTime)), StateError);
    // The company is stored inside the payload, which works only when the payload is a JSON
    // object; an array has no place for it.
    OutboxOrdersCompanion notAnObject = outboxRow(QStringLiteral("r2"), clock.now(), QStringLiteral("[1]"));
    notAnObject.companyId = QStringLiteral("co-1");
    EXPECT_THROW(await(db->enqueueOrder(notAnObject)), StateError);
    // The engine refusing the write (here a read-only file) reaches the writer too.
    await(db->run([](SQLite::Database &raw) { raw.exec("PRAGMA query_only = ON"); }));
    // The engine's own exception comes through unchanged, where the two checks above raise a
    // StateError.
    EXPECT_THROW(await(db->enqueueOrder(outboxRow(QStringLiteral("r3"), clock.now()))), SQLite::Exception);
    await(db->run([](SQLite::Database &raw) { raw.exec("PRAGMA query_only = OFF"); }));
    // None of the three refused saves left a row behind.
    EXPECT_TRUE(await(db->allOutbox()).isEmpty());
}

TEST_F(DatabaseOutbox, RowsRecordTheirCompanyAndWaitForIt)
{
    OutboxOrdersCompanion a
        = outboxRow(QStringLiteral("a"), clock.now(), QStringLiteral("{\"clientRef\":\"a\",\"items\":[]}"));
    a.companyId = QStringLiteral("co-1");
    OutboxOrdersCompanion b = outboxRow(QStringLiteral("b"), clock.now(), QStringLiteral("{\"clientRef\":\"b\"}"));
    b.companyId = QStringLiteral("co-2");
    // No company is set on this one, so it counts as belonging to whichever company is signed in.
    OutboxOrdersCompanion legacy = outboxRow(QStringLiteral("c"), clock.now(), QStringLiteral("{\"clientRef\":\"c\"}"));
    await(db->enqueueOrder(a));
    await(db->enqueueOrder(b));
    await(db->enqueueOrder(legacy));

    const OutboxOrder stored = row(QStringLiteral("a"));
    // The company is read back from the payload, where it sits under a private key beside the
    // order's own fields.
    EXPECT_EQ(outboxCompanyId(stored.payload), QStringLiteral("co-1"));
    const QJsonObject body = outboxSendBody(stored.payload);
    // The key is for local use only, so it is removed before sending and the server receives the
    // body as it was first written.
    EXPECT_FALSE(body.contains(QStringLiteral("_companyId")));
    EXPECT_EQ(body, QJsonDocument::fromJson("{\"clientRef\":\"a\",\"items\":[]}").object());
    EXPECT_THROW(outboxSendBody(QStringLiteral("not json")), StateError);

    // Passes the optional on even when it is empty, because an explicit "no company" filters the
    // rows.
    const auto dueFor = [this](std::optional<QString> company) {
        QStringList refs;
        for (const OutboxOrder &r : await(db->pendingOutbox(company)))
            refs << r.clientRef;
        return refs;
    };
    EXPECT_EQ(dueFor(QStringLiteral("co-1")), (QStringList { "a", "c" }));
    // A user of no company sends only what recorded none.
    EXPECT_EQ(dueFor(std::nullopt), (QStringList { "c" }));
    // Leaving the argument out means no filter at all, which isn't the same as passing an empty
    // company.
    EXPECT_EQ(await(db->pendingOutbox()).size(), 3);
    // Closes the database before the file is examined directly through its path.
    db->shutdown();
    EXPECT_EQ(fileVersion(path), 15);
}

TEST_F(DatabaseOutbox, ReopenedDatabaseHoldsEveryPendingRow)
{
    for (int i = 0; i < 3; ++i) {
        // Creation times one second apart give the rows a definite order.
        OutboxOrdersCompanion r = outboxRow(QStringLiteral("r%1").arg(i), clock.now().addSecs(i));
        r.actorUserId = QStringLiteral("u1");
        r.workShiftId = QStringLiteral("s1");
        await(db->enqueueOrder(r));
    }
    fail(QStringLiteral("r1"), QStringLiteral("e"));
    // Includes the failed row with its wait, so the comparison after reopening covers retry times
    // and errors as well.
    const QList<OutboxOrder> before = await(db->allOutbox());

    // The new object is built before the old one is released, so for a moment both have the same
    // file open.
    db = std::make_unique<AppDatabase>(path);
    // The clock belongs to the object and not to the file, so it has to be set again; otherwise
    // the waits would be judged by another time.
    db->setClock(clock);
    EXPECT_EQ(await(db->allOutbox()), before);
    // r1 is missing because its wait outlived the reopening.
    EXPECT_EQ(due(), (QStringList { "r0", "r2" }));
    EXPECT_EQ(before[0].clientRef, "r2"); // newest first
    EXPECT_EQ(before[0].actorUserId, QStringLiteral("u1"));
}

TEST_F(DatabaseOutbox, QuitFinishesTheQueuedWrites)
{
    // Started and never awaited, as a page closing at quit would leave them.
    std::vector<QCoro::Task<OutboxSave>> writes;
    // The tasks are kept in the vector so that they outlive the loop. None is awaited, so nothing
    // here makes sure a write has finished before the next line.
    for (int i = 0; i < 50; ++i)
        writes.push_back(db->enqueueOrder(outboxRow(QStringLiteral("q%1").arg(i), clock.now())));
    // Destroying the object has to run the queued writes to the end; dropping the queue would lose
    // orders the user had already saved.
    db.reset();

    // A separate object reads the file, so the 50 rows it counts are on disk and not just in the
    // first object's memory.
    AppDatabase reopened(path);
    EXPECT_EQ(await(reopened.allOutbox()).size(), 50);
}

TEST_F(DatabaseOutbox, DeleteRemovesOneRow)
{
    await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), clock.now())));
    await(db->enqueueOrder(outboxRow(QStringLiteral("r2"), clock.now())));
    await(db->deleteOutbox(QStringLiteral("r1")));
    // Deleting by reference leaves the other row in place and still due.
    EXPECT_EQ(due(), QStringList { "r2" });
}

TEST_F(DatabaseOutbox, WatchedPendingCountFollowsTheOutbox)
{
    WatchedCount *watch = db->watchPendingCount(nullptr);
    // The watch is created without a parent, so this pointer owns it. As a local it is destroyed
    // before the fixture's database.
    std::unique_ptr<WatchedCount> owner(watch);
    QSignalSpy values(watch, &WatchedCount::valueChanged);
    // The first value arrives through the event loop after the spy is attached, and not during the
    // call that creates the watch. Until then the value isn't known to be a real count.
    ASSERT_TRUE(values.wait(5000));
    EXPECT_EQ(watch->value(), 0);

    await(db->enqueueOrder(outboxRow(QStringLiteral("r1"), clock.now())));
    await(db->enqueueOrder(outboxRow(QStringLiteral("r2"), clock.now())));
    // The count is refreshed some time after the write is finished, so the test runs the event
    // loop until the number appears instead of reading it at once.
    EXPECT_TRUE(testing_support::spinUntil([&] { return watch->value() == 2; }));
    // The first four failures leave the row pending and counted; the fifth makes it failed, and
    // the count drops from 2 to 1.
    for (int i = 0; i < 5; ++i)
        fail(QStringLiteral("r2"), QStringLiteral("e"));
    EXPECT_TRUE(testing_support::spinUntil([&] { return watch->value() == 1; }));
    await(db->markOutbox(QStringLiteral("r1"), QStringLiteral("synced")));
    EXPECT_TRUE(testing_support::spinUntil([&] { return watch->value() == 0; }));
}

TEST(OutboxHelpers, ClientReferencesCarryTheirKindsPrefix)
{
    // An order's reference is checked by its length, while the other kinds are told apart by a
    // short prefix.
    EXPECT_EQ(newClientRef(QStringLiteral("order")).size(), 36);
    EXPECT_TRUE(newClientRef(QStringLiteral("payment")).startsWith(QStringLiteral("pay-")));
    EXPECT_TRUE(newClientRef(QStringLiteral("stock_movement")).startsWith(QStringLiteral("mov-")));
    EXPECT_TRUE(newClientRef(QStringLiteral("delivery_status")).startsWith(QStringLiteral("dlv-")));
    // Each call has to give a new reference: saving under one already in use updates that row, so
    // a repeat would overwrite another order.
    EXPECT_NE(newClientRef(QStringLiteral("order")), newClientRef(QStringLiteral("order")));
}

} // namespace
