// What the orders list and the order page work out of an order without widgets: the action bar by
// status, remaining amount and network; totals and labels; initials by whole graphemes; the list's
// sort with undated orders last both ways; the delivery and its maps link; the payment sheet's
// reading of what was typed.
#include "services/order_view.h"
#include "services/payment_writer.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using testing_support::s;

namespace {

// Checks the rules behind the orders list, the order page and the payment sheet by feeding small
// JSON orders or typed text to plain functions and comparing the results. Most tests are tables
// whose rows print their input on failure, so a broken rule points at its case. Orders arrive as
// loosely typed JSON, and much of the coverage concerns numbers sent as text, missing keys and
// values that cannot be read. The helper here gives an empty object when the text is not a JSON
// object, so a typing slip in a row behaves like an order without keys.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

using order_view::BarAction;
using order_view::BarButton;
using order_view::BarStyle;

// The expected list is compared whole, so the order of the buttons, their icons, styles and
// enabled flags all count, not just which actions are present.
struct BarCase {
    const char *status;
    bool remains;
    bool online;
    bool busy;
    QList<BarButton> expected;
};

// The label varies because an open order offers to record a payment, while a fulfilled one with
// money left offers to complete it; the action is recordPayment in both cases.
BarButton pay(bool enabled, const char *label = "تسجيل دفعة")
{
    return { s(label), QStringLiteral("payments"), BarStyle::cta, BarAction::recordPayment, enabled };
}
BarButton fulfil(bool enabled)
{
    return { s("إتمام"), QStringLiteral("check"), BarStyle::primary, BarAction::fulfil, enabled };
}
// Has no text, only an icon, so the empty label is part of what is expected.
BarButton cancel(bool enabled)
{
    return { QString(), QStringLiteral("cancel"), BarStyle::dangerIcon, BarAction::cancel, enabled };
}

TEST(OrderActionBar, FollowsStatusRemainingAmountNetworkAndBusyFlag)
{
    // These two only show a state: they carry no action and stay disabled whatever the network
    // does.
    const BarButton canceled { s("مُلغى"), QStringLiteral("cancel"), BarStyle::outline, std::nullopt, false };
    const BarButton done { s("تمّ الإتمام"), QStringLiteral("check_circle"), BarStyle::outline, std::nullopt, false };
    // A canceled order ignores the remaining amount, so no payment is offered on it. For open and
    // fulfilled orders the payment button appears only while something remains, and the busy flag
    // disables buttons without removing them.
    const QList<BarCase> cases {
        { "canceled", true, true, false, { canceled } },
        { "canceled", false, false, false, { canceled } },
        { "fulfilled", true, true, false, { pay(true, "اتمام الدفع") } },
        { "fulfilled", true, false, false, { pay(true, "اتمام الدفع") } },
        { "fulfilled", true, true, true, { pay(false, "اتمام الدفع") } },
        { "fulfilled", false, true, false, { done } },
        { "confirmed", true, true, false, { pay(true), fulfil(true), cancel(true) } },
        // Offline a payment can still be taken; fulfil and cancel need the server.
        { "confirmed", true, false, false, { pay(true), fulfil(false), cancel(false) } },
        { "confirmed", true, true, true, { pay(false), fulfil(false), cancel(false) } },
        { "confirmed", false, true, false, { fulfil(true), cancel(true) } },
        { "confirmed", false, false, false, { fulfil(false), cancel(false) } },
        // Any other status is handled as an open order.
        { "pending", false, true, false, { fulfil(true), cancel(true) } },
    };
    for (const BarCase &c : cases) {
        EXPECT_EQ(order_view::actionBar(s(c.status), c.remains, c.online, c.busy), c.expected)
            << c.status << " remains=" << c.remains << " online=" << c.online << " busy=" << c.busy;
    }
}

TEST(OrderTotals, RemainingIsNeverNegativeAndTextIsRead)
{
    struct Case {
        const char *order;
        double grand, paid, remaining;
    };
    // An overpaid order is clamped: 1000 - 1500 would be -500 and becomes 0. Text that is not a
    // finite number counts as 0, so "nan" cannot spread into the remaining amount.
    const QList<Case> cases {
        { R"({"grandTotal": 1000, "paidTotal": 400})", 1000, 400, 600 },
        { R"({"grandTotal": 1000, "paidTotal": 1000})", 1000, 1000, 0 },
        { R"({"grandTotal": 1000, "paidTotal": 1500})", 1000, 1500, 0 },
        { R"({"grandTotal": "1234.5"})", 1234.5, 0, 1234.5 },
        { R"({"grandTotal": "abc", "paidTotal": null})", 0, 0, 0 },
        { R"({"grandTotal": "nan", "paidTotal": "inf"})", 0, 0, 0 },
        { R"({})", 0, 0, 0 },
    };
    for (const Case &c : cases) {
        const order_view::Totals totals = order_view::totalsOf(json(c.order));
        EXPECT_DOUBLE_EQ(totals.grand, c.grand) << c.order;
        EXPECT_DOUBLE_EQ(totals.paid, c.paid) << c.order;
        EXPECT_DOUBLE_EQ(totals.remaining, c.remaining) << c.order;
        // Ties the flag to the clamped amount: an overpaid order must not report that something
        // remains.
        EXPECT_EQ(totals.somethingRemains(), c.remaining > 0) << c.order;
    }
}

TEST(OrderLabels, PaidWinsOverTheStatusAndAbsentKeysTakeTheirDefaults)
{
    const QJsonObject bare;
    EXPECT_EQ(order_view::statusOf(bare), QStringLiteral("confirmed"));
    EXPECT_EQ(order_view::paymentStatusOf(bare), QStringLiteral("unpaid"));
    // Full payment decides both the label and the tone, even for a canceled order. A partial
    // payment leaves the status label alone, as the confirmed case below shows.
    EXPECT_EQ(order_view::statusLabel(QStringLiteral("canceled"), QStringLiteral("paid")), s("مدفوع بالكامل"));
    EXPECT_EQ(order_view::statusToneKey(QStringLiteral("canceled"), QStringLiteral("paid")), QStringLiteral("paid"));
    EXPECT_EQ(order_view::statusLabel(QStringLiteral("confirmed"), QStringLiteral("partial")), s("مؤكَّد"));
    EXPECT_EQ(order_view::statusLabel(QStringLiteral("fulfilled"), QStringLiteral("unpaid")), s("مُسلَّم"));
    EXPECT_EQ(order_view::statusLabel(QStringLiteral("canceled"), QStringLiteral("unpaid")), s("مُلغى"));
    // A status without a translation is shown as it came, so a new server value stays visible
    // instead of turning blank.
    EXPECT_EQ(order_view::statusLabel(QStringLiteral("on_hold"), QStringLiteral("unpaid")), QStringLiteral("on_hold"));
    EXPECT_EQ(order_view::paymentStatusLabel(QStringLiteral("partial")), s("دفع جزئي"));
    EXPECT_EQ(order_view::paymentStatusLabel(QStringLiteral("refund")), QStringLiteral("refund"));
}

TEST(OrderInitials, TakeWholeGraphemesOfTheFirstTwoWords)
{
    // Only the first two words count, so the third word of a three-word name adds nothing. A name
    // with no words gives a question mark rather than empty text.
    const QList<std::pair<QString, QString>> cases {
        { QString(), s("؟") },
        { QStringLiteral("   "), s("؟") },
        { s("أحمد"), s("أ") },
        { s("محمد علي حسن"), s("مع") },
        // A letter keeps its marks: "مُ" is two UTF-16 units and one character.
        { s("مُحمد عَلي"), s("مُعَ") },
        // A doubled space never fails and never gives an empty letter.
        { s("سامر  الخطيب"), s("سا") },
        { s("  ليلى "), s("ل") },
        // A flag is two code points, four UTF-16 units, one character.
        { s("\U0001F1F8\U0001F1FE shop"), s("\U0001F1F8\U0001F1FEs") },
    };
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(order_view::initials(name), initials) << name.toStdString();
}

TEST(OrderPaymentSheet, ProposesTheRemainingAmountRoundedHalfUp)
{
    // Exactly half goes up, where rounding half to even would give 1234.
    EXPECT_EQ(order_view::proposedAmountText(1234.5), QStringLiteral("1235"));
    EXPECT_EQ(order_view::proposedAmountText(1234.49), QStringLiteral("1234"));
    // No grouping mark is written: readSheet() refuses "1,500", so a grouped proposal could not be
    // submitted unchanged.
    EXPECT_EQ(order_view::proposedAmountText(71000), QStringLiteral("71000"));
    EXPECT_EQ(order_view::proposedAmountText(0), QStringLiteral("0"));
}

TEST(OrderPaymentSheet, AmountsThatDoNotParseOrAreNotAboveZeroKeepTheSheetOpenWithAMessage)
{
    // The whole text must be a number: "12abc" is refused rather than read as 12. "nan" and "inf"
    // are listed because number parsers often accept them.
    for (const char *typed : { "", "  ", "0", "-5", "abc", "1,500", "nan", "inf", "12abc" }) {
        const payment_writer::SheetInput input = payment_writer::readSheet(QStringLiteral("cash"), s(typed), QString());
        EXPECT_FALSE(input.payment) << typed;
        EXPECT_FALSE(input.error.isEmpty()) << typed;
    }
    // Arabic-Indic digits with the Arabic decimal separator are read as 1234.5, and the spaces
    // around the amount and the reference are trimmed.
    const payment_writer::SheetInput arabic
        = payment_writer::readSheet(QStringLiteral("wallet"), s(" ١٢٣٤٫٥ "), s("  إيصال 7  "));
    ASSERT_TRUE(arabic.payment);
    // The whole object is compared, so an extra key or an amount stored as text would fail.
    EXPECT_EQ(*arabic.payment,
        (QJsonObject { { QStringLiteral("method"), QStringLiteral("wallet") }, { QStringLiteral("amount"), 1234.5 },
            { QStringLiteral("reference"), s("إيصال 7") } }));
    // A reference of spaces only is left out.
    const payment_writer::SheetInput blank = payment_writer::readSheet(QStringLiteral("cash"), s("99999"), s("   "));
    ASSERT_TRUE(blank.payment);
    EXPECT_FALSE(blank.payment->contains(QStringLiteral("reference")));
}

TEST(OrderPaymentMessage, ARefusalByTheServerAddsItsWords)
{
    WriteAheadResult result;
    result.outcome = WriteAheadOutcome::synced;
    EXPECT_EQ(payment_writer::messageFor(result), s("سُجّلت الدفعة"));
    result.outcome = WriteAheadOutcome::queuedOffline;
    EXPECT_EQ(payment_writer::messageFor(result), s("حُفظت الدفعة — ستتزامن مع الخادم"));
    result.outcome = WriteAheadOutcome::queuedRetry;
    result.error = s("لا تُسجَّل دفعة على طلب ملغى");
    // These refusals may pass on a later try, so the message says only that the payment is saved,
    // although an error text is set.
    for (int status : { 401, 408, 429, 500, 503 }) {
        result.status = status;
        EXPECT_EQ(payment_writer::messageFor(result), s("حُفظت الدفعة — ستتزامن مع الخادم")) << status;
    }
    // These refusals concern the request itself, so the server's words follow the saved message
    // after a dash.
    for (int status : { 400, 404, 409, 422 }) {
        result.status = status;
        EXPECT_EQ(payment_writer::messageFor(result), s("حُفظت الدفعة — ستتزامن مع الخادم — لا تُسجَّل دفعة على طلب ملغى"))
            << status;
    }
    // Without a status no server has answered; the error describes the connection and is left out
    // of the message.
    result.status.reset();
    result.error = s("تعذّر الاتصال بالخادم");
    EXPECT_EQ(payment_writer::messageFor(result), s("حُفظت الدفعة — ستتزامن مع الخادم"));
}

// Reduces orders to their numbers so that a failed comparison shows the sequence itself.
QStringList numbers(const QList<QJsonObject> &orders)
{
    QStringList out;
    for (const QJsonObject &order : orders)
        out << order.value(QStringLiteral("orderNumber")).toString();
    return out;
}

TEST(OrdersSort, UndatedOrdersComeLastInBothDirections)
{
    // The "offset" order is at 11:00+03:00, which is 08:00 UTC and so before "today" at 09:30 UTC;
    // comparing the texts would put it after. A missing, unreadable or non-text createdAt makes an
    // order undated.
    const QJsonArray list = QJsonDocument::fromJson(R"([
        {"orderNumber": "none"},
        {"orderNumber": "yesterday", "createdAt": "2025-03-06T10:00:00.000Z"},
        {"orderNumber": "garbled", "createdAt": "yesterday-ish"},
        {"orderNumber": "today", "createdAt": "2025-03-07T09:30:00Z"},
        {"orderNumber": "number", "createdAt": 5},
        {"orderNumber": "offset", "createdAt": "2025-03-07T11:00:00+03:00"}
    ])")
                                .array();
    QList<QJsonObject> orders;
    for (const QJsonValue &v : list)
        orders << v.toObject();
    // Kept to show at the end that sorting returns a new list and leaves the caller's untouched.
    const QList<QJsonObject> before = orders;

    const QStringList newest = numbers(order_view::sorted(orders, true));
    EXPECT_EQ(newest.mid(0, 3), (QStringList { "today", "offset", "yesterday" }));
    const QStringList oldest = numbers(order_view::sorted(orders, false));
    EXPECT_EQ(oldest.mid(0, 3), (QStringList { "yesterday", "offset", "today" }));
    for (const QStringList &sorted : { newest, oldest }) {
        // The undated tail is sorted before comparing, so this test fixes only which orders are in
        // it, not their sequence.
        QStringList tail = sorted.mid(3);
        tail.sort();
        EXPECT_EQ(tail, (QStringList { "garbled", "none", "number" }));
    }
    EXPECT_EQ(orders, before);
}

TEST(OrdersSort, PositionsComeFromTimesReadOnce)
{
    const QList<std::optional<qint64>> times { std::nullopt, 10, 30, std::nullopt, 20 };
    // The results are indexes into the input: 30, 20 and 10 sit at 2, 4 and 1, followed by the
    // undated 0 and 3 in input order. Oldest first is therefore not the reverse of newest first,
    // which would bring the undated ones to the front.
    EXPECT_EQ(order_view::sortedPositions(times, true), (QList<int> { 2, 4, 1, 0, 3 }));
    EXPECT_EQ(order_view::sortedPositions(times, false), (QList<int> { 1, 4, 2, 0, 3 }));
    EXPECT_TRUE(order_view::sortedPositions({}, true).isEmpty());
}

TEST(OrderDelivery, ReadsItsLinesAndTheMapsLinkNeedsBothCoordinates)
{
    // A delivery that is not an object counts as none, so callers test the result before reading
    // it.
    EXPECT_FALSE(order_view::deliveryOf(json(R"({"delivery": null})")));
    EXPECT_FALSE(order_view::deliveryOf(json(R"({"delivery": "street"})")));

    // The longitude arrives as text and is still read as a number. Name and phone are trimmed
    // before being joined with the dot.
    const auto full = order_view::deliveryOf(json(R"({"delivery": {"deliveryAddress": "  دمشق  ",
        "recipientName": " سامر ", "recipientPhone": "+963944123456", "deliveryLat": 33.5021, "deliveryLng": "36.2475"}})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->address, s("دمشق"));
    EXPECT_EQ(full->recipientLine, s("سامر · +963944123456"));
    EXPECT_TRUE(full->hasCoordinates());

    // Blank parts leave no stray separator in the recipient line. One unreadable coordinate does
    // not discard the other, but hasCoordinates() needs both.
    const auto partial = order_view::deliveryOf(json(
        R"({"delivery": {"recipientName": "", "recipientPhone": "  ", "deliveryLat": 33.5, "deliveryLng": "east"}})"));
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->address.isEmpty());
    EXPECT_TRUE(partial->recipientLine.isEmpty());
    EXPECT_TRUE(partial->latitude);
    EXPECT_FALSE(partial->longitude);
    EXPECT_FALSE(partial->hasCoordinates());

    // A longitude this small would become "-1e-05" in Qt's default number format; the link has to
    // carry plain decimals.
    const QUrl url = order_view::mapsSearchUrl(33.5021, -0.00001, QStringLiteral("https://maps.example.org"));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("maps.example.org"));
    EXPECT_EQ(url.path(), QStringLiteral("/maps/search/"));
    EXPECT_EQ(url.query(), QStringLiteral("api=1&query=33.5021,-0.00001"));
    EXPECT_TRUE(order_view::mapsSearchUrl(1, 2).toString().startsWith(QStringLiteral("https://")));
}

} // namespace
