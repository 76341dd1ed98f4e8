// The cash drawer, the expenses and the financial dashboard without their widgets: the variance
// texts, the unsent sales and payments counted before a close, the total and labels of the expenses
// and the reading of a new expense, the month asked of the server and the figures of the dashboard;
// and the replies their loads send together and await in turn.
#include "data/database_rows.h"
#include "data/outbox.h"
#include "services/cash_sessions.h"
#include "services/expenses.h"
#include "services/financial_summary.h"
#include "support/test_support.h"
#include "utils/async.h"
#include "utils/await_all_replies.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>

using testing_support::LocalZone;

namespace {

// QJsonObject::value() gives an undefined value for a key that isn't there, so this stands for a
// field left out of a reply. It is not the same as JSON null, which the variance cases test
// separately.
QJsonValue absent()
{
    return QJsonValue(QJsonValue::Undefined);
}

// ----- cash sessions -----

TEST(CashSessionTexts, VarianceTextsFollowTheSign)
{
    struct Case {
        QJsonValue variance;
        const char *card;
        const char *bar;
    };
    // The sign picks the wording and the amount is then shown without it, with grouped thousands:
    // -2500 becomes a shortage of 2,500. Numeric text is read as a number, so "-1250.5" is a
    // shortage of 1,250.5, while an absent, null or unreadable variance counts as zero and reads
    // as a match.
    const Case cases[] = {
        { -2500, "عجز 2,500 ل.س", "أُغلقت الوردية — عجز 2,500 ل.س" },
        { 300, "فائض 300 ل.س", "أُغلقت الوردية — فائض 300 ل.س" },
        { 0, "مطابق", "أُغلقت الوردية — لا فرق." },
        { absent(), "مطابق", "أُغلقت الوردية — لا فرق." },
        { QJsonValue(QJsonValue::Null), "مطابق", "أُغلقت الوردية — لا فرق." },
        { QStringLiteral("-1250.5"), "عجز 1,250.5 ل.س", "أُغلقت الوردية — عجز 1,250.5 ل.س" },
        { QStringLiteral("abc"), "مطابق", "أُغلقت الوردية — لا فرق." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cash_sessions::varianceLabel(c.variance), QString::fromUtf8(c.card)) << c.card;
        EXPECT_EQ(cash_sessions::closeMessage(c.variance), QString::fromUtf8(c.bar)) << c.bar;
    }
    // There is no tolerance around zero: a hundredth either way is already a shortage or a
    // surplus.
    EXPECT_EQ(cash_sessions::varianceKind(-0.01), cash_sessions::VarianceKind::shortage);
    EXPECT_EQ(cash_sessions::varianceKind(0.01), cash_sessions::VarianceKind::surplus);
}

TEST(CashSessionTexts, OnlyClosedSessionsAreHistory)
{
    // Row "c" has no status and row "d" differs only in its capital letter. Both are left out, so
    // the status has to equal "closed" exactly.
    const QList<QJsonObject> sessions = {
        { { QStringLiteral("id"), QStringLiteral("a") }, { QStringLiteral("status"), QStringLiteral("closed") } },
        { { QStringLiteral("id"), QStringLiteral("b") }, { QStringLiteral("status"), QStringLiteral("open") } },
        { { QStringLiteral("id"), QStringLiteral("c") } },
        { { QStringLiteral("id"), QStringLiteral("d") }, { QStringLiteral("status"), QStringLiteral("Closed") } },
        { { QStringLiteral("id"), QStringLiteral("e") }, { QStringLiteral("status"), QStringLiteral("closed") } },
    };
    const QList<QJsonObject> closed = cash_sessions::closedSessions(sessions);
    // ASSERT ends the test here on a wrong size, because indexing a shorter list below would run
    // past its end. The two checks that follow also fix the order: the closed sessions stay as
    // they were given, "a" before "e".
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed[0].value(QStringLiteral("id")), QStringLiteral("a"));
    EXPECT_EQ(closed[1].value(QStringLiteral("id")), QStringLiteral("e"));
}

// Without a company the payload stays a bare "{}", which is how a row that recorded none looks;
// otherwise the company is stamped into it. The clientRef is just kind plus status, such as
// "orderpending", so rows of the same kind and status share it unless the caller replaces it.
OutboxOrder row(const char *kind, const char *status, std::optional<QString> company)
{
    OutboxOrder r;
    r.clientRef = QString::fromLatin1(kind) + QString::fromLatin1(status);
    r.kind = QString::fromLatin1(kind);
    r.status = QString::fromLatin1(status);
    r.payload = company ? stampOutboxCompany(QStringLiteral("{}"), *company) : QStringLiteral("{}");
    return r;
}

} // namespace

namespace cash_sessions {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// UnsentRows and not in the unnamed one, which is closed around it for that reason. With it a
// failed comparison prints the two counts by name.
void PrintTo(const UnsentRows &unsent, std::ostream *out)
{
    *out << "{ notSent " << unsent.notSent << ", answerLost " << unsent.answerLost << " }";
}
} // namespace cash_sessions

namespace {

// A row whose answer was lost is counted apart from one never sent: the server may count it already.
TEST(CashSessionTexts, UnsentSalesAndPaymentsOfTheCompanyAreCounted)
{
    const QString mine = QStringLiteral("c1");
    const QString other = QStringLiteral("c2");
    using cash_sessions::UnsentRows;
    struct Case {
        const char *name;
        OutboxOrder row;
        bool answerLost;
        UnsentRows counted;
    };
    // The expected pair is { notSent, answerLost }. A lost answer moves a row from the first count
    // to the second, so it is never in both. Failed sales count like pending ones, synced rows and
    // kinds other than order and payment count nowhere, and a row with no company is taken as
    // belonging to the current one.
    const Case cases[] = {
        { "pending sale", row("order", "pending", mine), false, { 1, 0 } },
        { "given-up sale", row("order", "failed", mine), false, { 1, 0 } },
        { "pending payment", row("payment", "pending", mine), false, { 1, 0 } },
        { "sale whose answer was lost", row("order", "pending", mine), true, { 0, 1 } },
        { "payment whose answer was lost", row("payment", "pending", mine), true, { 0, 1 } },
        { "synced sale", row("order", "synced", mine), false, { 0, 0 } },
        { "stock movement", row("stock_movement", "pending", mine), false, { 0, 0 } },
        { "stock movement whose answer was lost", row("stock_movement", "pending", mine), true, { 0, 0 } },
        { "delivery change", row("delivery_status", "pending", mine), false, { 0, 0 } },
        { "another company's sale", row("order", "pending", other), false, { 0, 0 } },
        { "sale from before rows recorded a company", row("order", "pending", std::nullopt), false, { 1, 0 } },
    };
    QList<OutboxOrder> all;
    QSet<QString> lost;
    for (const Case &c : cases) {
        OutboxOrder r = c.row;
        // Lost answers are looked up by clientRef, and several cases get the same "orderpending"
        // from row(). The case name makes each reference unique; otherwise one lost sale would
        // mark the other pending sales as lost too in the combined list.
        r.clientRef = QString::fromUtf8(c.name);
        const QSet<QString> itsLoss = c.answerLost ? QSet<QString> { r.clientRef } : QSet<QString> {};
        EXPECT_EQ(cash_sessions::unsentSalesAndPayments({ r }, itsLoss, mine), c.counted) << c.name;
        all.append(r);
        lost.unite(itsLoss);
    }
    // All rows together: the pending sale, the given-up sale, the pending payment and the sale
    // without a company make 4 not sent; the lost sale and the lost payment make 2. The lost stock
    // movement is in the set as well but adds nothing.
    EXPECT_EQ(cash_sessions::unsentSalesAndPayments(all, lost, mine), (UnsentRows { 4, 2 }));
}

// The question tells the rows never sent (not in the expected cash) from those whose answer was lost
// (perhaps in it already).
TEST(CashSessionTexts, TheQuestionSaysWhatEachKindOfUnsentRowMeansForTheExpectedCash)
{
    // A count of zero drops its sentence, and with both counts present the second sentence is
    // worded as a continuation of the first, so the joined text is not simply the two single texts
    // put together.
    const std::pair<cash_sessions::UnsentRows, const char *> cases[] = {
        { { 3, 0 }, "لم تُرسَل 3 من عمليات البيع والدفع إلى الخادم بعد، ولن تدخل في النقد المتوقَّع. إغلاق الوردية الآن؟" },
        { { 0, 1 },
            "أُرسلت 1 من عمليات البيع والدفع ولم يصل ردّ الخادم عليها، فربما دخلت في النقد المتوقَّع. إغلاق "
            "الوردية الآن؟" },
        { { 2, 1 },
            "لم تُرسَل 2 من عمليات البيع والدفع إلى الخادم بعد، ولن تدخل في النقد المتوقَّع. وأُرسلت 1 أخرى ولم "
            "يصل ردّ الخادم عليها، فربما دخلت فيه. إغلاق الوردية الآن؟" },
    };
    for (const auto &[unsent, question] : cases)
        EXPECT_EQ(cash_sessions::unsentQuestion(unsent), QString::fromUtf8(question));
}

// ----- expenses -----

TEST(ExpenseTexts, MethodLabelsKeepUnknownCodes)
{
    // A code with no label, here "cheque", comes back unchanged, so an expense with an unfamiliar
    // method still shows something. An empty code stays empty.
    const std::pair<const char *, const char *> cases[] = { { "cash", "نقداً" }, { "bank_transfer", "تحويل بنكي" },
        { "wallet", "محفظة إلكترونية" }, { "card", "بطاقة" }, { "cheque", "cheque" }, { "", "" } };
    for (const auto &[code, label] : cases)
        EXPECT_EQ(expenses::methodLabel(QString::fromUtf8(code)), QString::fromUtf8(label)) << code;
    // List equality compares positions too, so this fixes the order of the codes and not just
    // which ones there are.
    EXPECT_EQ(expenses::methodCodes(),
        (QStringList { QStringLiteral("cash"), QStringLiteral("bank_transfer"), QStringLiteral("wallet"),
            QStringLiteral("card") }));
}

TEST(ExpenseTexts, TheTotalSkipsAmountsThatAreNoNumber)
{
    auto expense = [](const QJsonValue &amount) { return QJsonObject { { QStringLiteral("amount"), amount } }; };
    // Only 1000 and "250.5" add up, giving 1250.5. The "nan" entry matters because Qt's
    // text-to-double conversion accepts it as a number, and a single NaN added in would turn the
    // whole total into NaN.
    const QList<QJsonObject> listed = { expense(1000), expense(QStringLiteral("250.5")), expense(QStringLiteral("abc")),
        expense(QStringLiteral("nan")), QJsonObject {} };
    EXPECT_DOUBLE_EQ(expenses::totalOf(listed), 1250.5);
    EXPECT_EQ(expenses::totalOf({}), 0);
}

TEST(ExpenseTexts, CategoryNamesComeFromTheLoadedCategories)
{
    const QList<QJsonObject> categories = {
        { { QStringLiteral("id"), QStringLiteral("rent") }, { QStringLiteral("name"), QStringLiteral("إيجار") } },
        { { QStringLiteral("id"), QStringLiteral("nameless") } },
    };
    // The dash stands in for three different gaps: an id not among the loaded categories, a
    // category without a name, and an expense without a category id.
    EXPECT_EQ(expenses::categoryName(categories, QStringLiteral("rent")), QStringLiteral("إيجار"));
    EXPECT_EQ(expenses::categoryName(categories, QStringLiteral("gone")), QStringLiteral("—"));
    EXPECT_EQ(expenses::categoryName(categories, QStringLiteral("nameless")), QStringLiteral("—"));
    EXPECT_EQ(expenses::categoryName(categories, absent()), QStringLiteral("—"));
}

TEST(ExpenseTexts, TheAmountMustBeANumberAboveZero)
{
    struct Case {
        const char *typed;
        std::optional<QJsonValue> sent; // none: refused with a message
    };
    // Surrounding spaces are dropped, and Arabic-Indic digits and the Arabic decimal separator are
    // read like their Latin forms, so "١٢٫٥" gives 12.5. "1,5" is refused rather than taken as 15
    // or 1.5. "nan" needs refusing explicitly, since it can pass as a parsed number.
    const Case cases[] = {
        { " 1500 ", QJsonValue(1500) },
        { "12.5", QJsonValue(12.5) },
        { "١٢٥٠", QJsonValue(1250) },
        { "١٢٫٥", QJsonValue(12.5) },
        { "0", std::nullopt },
        { "-5", std::nullopt },
        { "abc", std::nullopt },
        { "nan", std::nullopt },
        { "1,5", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases) {
        const expenses::ExpenseReading reading = expenses::readExpense(
            QStringLiteral("rent"), QString::fromUtf8(c.typed), QStringLiteral("cash"), QString());
        // A refused reading carries a message and no body, so the loop moves on before the body is
        // dereferenced.
        if (!c.sent) {
            EXPECT_FALSE(reading.body) << c.typed;
            EXPECT_FALSE(reading.error.isEmpty()) << c.typed;
            continue;
        }
        ASSERT_TRUE(reading.body) << c.typed;
        // The whole object is compared, so this also shows that an empty note adds no "note" key.
        EXPECT_EQ(*reading.body,
            (QJsonObject { { QStringLiteral("categoryId"), QStringLiteral("rent") },
                { QStringLiteral("amount"), *c.sent }, { QStringLiteral("paymentMethod"), QStringLiteral("cash") } }))
            << c.typed;
    }
    // A whole amount is written as a whole number.
    const QJsonObject whole
        = *expenses::readExpense(QStringLiteral("rent"), QStringLiteral("1500"), QStringLiteral("cash"), QString())
               .body;
    // The comma is part of the check: it rules out forms such as 1500.0. It is there because
    // QJsonObject writes its keys sorted, which puts "amount" before "categoryId".
    EXPECT_EQ(QJsonDocument(whole).toJson(QJsonDocument::Compact).contains("\"amount\":1500,"), true);
}

TEST(ExpenseTexts, OnlyANoteWithTextIsSent)
{
    // A note of spaces alone is trimmed to nothing, and its key is then left out instead of being
    // sent empty.
    const auto blank = expenses::readExpense(
        QStringLiteral("rent"), QStringLiteral("10"), QStringLiteral("wallet"), QStringLiteral("   "));
    ASSERT_TRUE(blank.body);
    EXPECT_FALSE(blank.body->contains(QStringLiteral("note")));
    const auto noted = expenses::readExpense(
        QStringLiteral("rent"), QStringLiteral("10"), QStringLiteral("wallet"), QStringLiteral("  فاتورة  "));
    ASSERT_TRUE(noted.body);
    EXPECT_EQ(noted.body->value(QStringLiteral("note")), QStringLiteral("فاتورة"));
    EXPECT_EQ(noted.body->value(QStringLiteral("paymentMethod")), QStringLiteral("wallet"));
}

// ----- the financial dashboard -----

TEST(FinancialPeriod, TheMonthRunsFromLocalMidnightToLocalMidnight)
{
    // The zone has to be set before the cases are built, because a QDateTime made from a date and
    // a time alone is in local time.
    LocalZone damascus("Asia/Damascus");
    struct Case {
        QDateTime now;
        const char *start;
        const char *end;
    };
    // Damascus is three hours ahead of UTC in 2024, so local midnight on 1 May is 21:00 UTC on 30
    // April. The end is the first midnight of the next month: December runs into the new year, and
    // February 2024, a leap month, ends at 21:00 UTC on the 29th.
    const Case cases[] = {
        { QDateTime(QDate(2024, 5, 17), QTime(15, 30)), "2024-04-30T21:00:00.000Z", "2024-05-31T21:00:00.000Z" },
        // The first minutes of a month belong to it, though in UTC it is still the month before.
        { QDateTime(QDate(2024, 5, 1), QTime(0, 5)), "2024-04-30T21:00:00.000Z", "2024-05-31T21:00:00.000Z" },
        { QDateTime(QDate(2024, 12, 31), QTime(23, 59)), "2024-11-30T21:00:00.000Z", "2024-12-31T21:00:00.000Z" },
        { QDateTime(QDate(2024, 2, 10), QTime(9, 0)), "2024-01-31T21:00:00.000Z", "2024-02-29T21:00:00.000Z" },
    };
    for (const Case &c : cases) {
        const financial_summary::Period period = financial_summary::monthOf(c.now);
        EXPECT_EQ(period.start, QString::fromLatin1(c.start)) << c.start;
        EXPECT_EQ(period.end, QString::fromLatin1(c.end)) << c.end;
    }
    // A time given in UTC is read in the local zone: 22:00 UTC on 31 May is already June here.
    const QDateTime utc(QDate(2024, 5, 31), QTime(22, 0), Qt::UTC);
    // In Damascus that moment is 01:00 on 1 June. Taking the month from the unconverted UTC date
    // would give May, with a start of 2024-04-30T21:00.
    EXPECT_EQ(financial_summary::monthOf(utc).start, QStringLiteral("2024-05-31T21:00:00.000Z"));
}

TEST(FinancialFigures, ValuesAreReadLenientlyAndDeductionsCarryTheMinus)
{
    struct Case {
        QJsonValue value;
        bool deduction;
        const char *shown;
    };
    // A deduction is marked by a true minus sign (U+2212) and a space put before the amount, even
    // when the amount is zero. A negative figure that is no deduction keeps the plain hyphen with
    // no space. Unreadable and absent values show as 0.
    const Case cases[] = {
        { 4000, true, "\u2212 4,000 ل.س" },
        { -1500, false, "-1,500 ل.س" },
        { 0, false, "0 ل.س" },
        { QStringLiteral("2500.75"), false, "2,500.75 ل.س" },
        { QStringLiteral("abc"), false, "0 ل.س" },
        { absent(), true, "\u2212 0 ل.س" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(financial_summary::pnlAmountText(c.value, c.deduction), QString::fromUtf8(c.shown)) << c.shown;
    EXPECT_EQ(financial_summary::figureOf(QStringLiteral("-1500")), -1500);
}

TEST(FinancialFigures, OnlyTheBooleanTrueIsAnOpenSession)
{
    // The text "true" and the number 1 are not converted: anything but a JSON true means no open
    // session.
    const std::pair<QJsonValue, bool> cases[]
        = { { true, true }, { false, false }, { absent(), false }, { QStringLiteral("true"), false }, { 1, false } };
    for (const auto &[value, open] : cases) {
        QJsonObject summary;
        // For the absent case the key is left out altogether, so the summary looks like a reply
        // without the field.
        if (!value.isUndefined())
            summary.insert(QStringLiteral("openSession"), value);
        EXPECT_EQ(financial_summary::hasOpenSession(summary), open);
    }
}

// ----- replies awaited together -----

// A reply that ends when the test resolves `future`; `ended`, when given, is set once it has, with a
// value or a failure.
QCoro::Task<int> reply(SharedFuture<int> future, bool *ended)
{
    // The failure is kept and thrown again only after `ended` is set, so the flag is already true
    // when the awaiting coroutine sees either the value or the exception.
    std::exception_ptr failure;
    int value = 0;
    try {
        value = co_await future;
    } catch (...) {
        failure = std::current_exception();
    }
    if (ended)
        *ended = true;
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

// What the awaited replies gave ("1,2") or the failure thrown, marked when it came before the second
// reply had ended.
QCoro::Task<QString> outcomeOf(QCoro::Task<std::tuple<int, int>> replies, const bool *secondEnded)
{
    QString outcome;
    try {
        // Only std::runtime_error, the type the test throws, is turned into text; another
        // exception would leave through the returned task.
        const auto [first, second] = co_await std::move(replies);
        outcome = QStringLiteral("%1,%2").arg(first).arg(second);
    } catch (const std::runtime_error &error) {
        outcome = QString::fromUtf8(error.what());
    }
    // The flag is read right after the awaited replies return or throw. If they threw at the first
    // failure without waiting, the text would become "first failed before the second reply ended"
    // and match no expected outcome.
    if (!*secondEnded)
        outcome += QStringLiteral(" before the second reply ended");
    co_return outcome;
}

TEST(RepliesAwaitedTogether, EveryReplyIsAwaitedAndTheFirstFailureInOrderIsThrown)
{
    struct Case {
        const char *firstFailure; // null: the first reply gives 1
        const char *secondFailure; // null: the second reply gives 2
        const char *outcome;
    };
    // When both fail, the failure of the first argument is the one thrown and the second is
    // dropped. A lone second failure is still thrown although the first reply gave a value.
    const Case cases[] = {
        { nullptr, nullptr, "1,2" },
        { "first failed", nullptr, "first failed" },
        { nullptr, "second failed", "second failed" },
        { "first failed", "second failed", "first failed" },
    };
    for (const Case &c : cases) {
        Completer<int> first;
        Completer<int> second;
        bool secondEnded = false;
        // QCoro tasks start running when called, so both replies are already suspended on their
        // futures, and the outcome on both replies, before either completer is used below.
        auto firstReply = reply(first.future(), nullptr);
        auto secondReply = reply(second.future(), &secondEnded);
        auto replies = awaitAllReplies(std::move(firstReply), std::move(secondReply));
        auto outcome = outcomeOf(std::move(replies), &secondEnded);
        // The first reply ends, then the second one later, from the event loop.
        if (c.firstFailure)
            first.completeWithError(std::make_exception_ptr(std::runtime_error(c.firstFailure)));
        else
            first.complete(1);
        // The queued call runs only once the event loop turns, inside the await below, which
        // leaves a stretch where the first reply has ended and the second has not. The lambda
        // refers to `second` and `c` by reference, so it must run before this iteration ends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&second, &c] {
                if (c.secondFailure)
                    second.completeWithError(std::make_exception_ptr(std::runtime_error(c.secondFailure)));
                else
                    second.complete(2);
            },
            Qt::QueuedConnection);
        EXPECT_EQ(testing_support::await(std::move(outcome)), QString::fromUtf8(c.outcome)) << c.outcome;
    }
}

} // namespace
