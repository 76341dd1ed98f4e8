// The company and its settings, the exchange rate with its approvals, the market quote, work
// shifts and the release feed, against the real stand-in.
#include "seed_ids.h"
#include "support/standin_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace seed = standin::seed;

using testing_support::s;

// Short forms of `standin.call` that make the token a required argument. The release feed test
// calls `standin` directly, because it has to go without one.
class CompanyTest : public StandinTest
{
protected:
    StandinProcess::Reply get(const QString &path, const QString &token) const
    {
        return standin.call("GET", path, std::nullopt, token);
    }
    // An empty body is still sent, as an empty object. Approving a rate and opening or closing a
    // shift without a note rely on this.
    StandinProcess::Reply post(const QString &path, const QJsonObject &body, const QString &token) const
    {
        return standin.call("POST", path, body, token);
    }
    StandinProcess::Reply patch(const QString &path, const QJsonObject &body, const QString &token) const
    {
        return standin.call("PATCH", path, body, token);
    }
};

TEST_F(CompanyTest, CompanyRecordCarriesWhatTheSettingsScreenReads)
{
    // Read as an employee, since this record is not kept for the management. The loop asks only
    // that each key is present, so a null value passes.
    const QJsonObject company
        = get(QStringLiteral("/me/company"), standin.accessToken(s(seed::kEmployeePhone))).object();
    for (const char *key : { "name", "slug", "status", "type", "currency", "locale", "contactEmail", "contactPhone",
             "address", "latitude", "longitude", "createdAt", "expiryAlertConfig", "procurementConfig",
             "secondaryCurrencyEnabled", "defaultPricingCurrency", "sypRoundingUnit", "useOwnExchangeRate" })
        EXPECT_TRUE(company.contains(s(key))) << key;
    EXPECT_EQ(company.value(QStringLiteral("type")).toString(), QStringLiteral("grocery"));
}

// The refusals come first and the saves after them, so the values read at the end also show that
// nothing from a refused body was kept.
TEST_F(CompanyTest, SettingsCardsAreCheckedAndMerged)
{
    const QString manager = standin.accessToken(s(seed::kManagerPhone));
    // Each row breaks one rule. The percentage must be whole and from 1 to 100, so 0 and 12.5 both
    // fail; 366 days is one past the upper limit of 365. A name of spaces counts as empty. A
    // latitude is refused without its longitude, though 33.5 is a possible value. A rounding unit
    // of 0 is not above zero.
    struct Case {
        QString path;
        QJsonObject body;
        QString message;
    };
    // clang-format off
    const Case refusals[] = {
        {QStringLiteral("/me/company"), {{QStringLiteral("expiryAlertConfig"), QJsonObject{{QStringLiteral("thresholdPercent"), 0}}}},
         QStringLiteral("نسبة التنبيه يجب أن تكون عدداً صحيحاً بين 1 و100")},
        {QStringLiteral("/me/company"), {{QStringLiteral("expiryAlertConfig"), QJsonObject{{QStringLiteral("thresholdPercent"), 12.5}}}},
         QStringLiteral("نسبة التنبيه يجب أن تكون عدداً صحيحاً بين 1 و100")},
        {QStringLiteral("/me/company"), {{QStringLiteral("expiryAlertConfig"), QJsonObject{{QStringLiteral("fallbackDays"), 366}}}},
         QStringLiteral("أيام التنبيه يجب أن تكون عدداً صحيحاً بين 1 و365")},
        {QStringLiteral("/me/company"), {{QStringLiteral("name"), QStringLiteral("   ")}}, QStringLiteral("اسم المتجر مطلوب")},
        {QStringLiteral("/me/company"), {{QStringLiteral("latitude"), 33.5}}, QStringLiteral("الموقع غير صالح")},
        {QStringLiteral("/me/company/currency-settings"), {{QStringLiteral("defaultPricingCurrency"), QStringLiteral("EUR")}},
         QStringLiteral("العملة الافتراضية يجب أن تكون SYP أو USD")},
        {QStringLiteral("/me/company/currency-settings"), {{QStringLiteral("sypRoundingUnit"), 0}},
         QStringLiteral("وحدة التقريب يجب أن تكون عدداً أكبر من صفر")},
    };
    // clang-format on
    for (const Case &c : refusals) {
        const auto reply = patch(c.path, c.body, manager);
        EXPECT_EQ(reply.status, 422) << c.path.toStdString();
        EXPECT_EQ(reply.message(), c.message);
    }

    // Only the card's keys change; the rest of the configuration stays.
    const auto saved = patch(QStringLiteral("/me/company"),
        { { QStringLiteral("expiryAlertConfig"), QJsonObject { { QStringLiteral("thresholdPercent"), 25 } } },
            { QStringLiteral("status"), QStringLiteral("suspended") } },
        manager);
    ASSERT_EQ(saved.status, 200);
    const QJsonObject expiry = saved.object().value(QStringLiteral("expiryAlertConfig")).toObject();
    EXPECT_EQ(expiry.value(QStringLiteral("thresholdPercent")).toInt(), 25);
    // Was not sent. It stays at 7 because the nested object is merged key by key; replacing it
    // whole would have lost this value.
    EXPECT_EQ(expiry.value(QStringLiteral("fallbackDays")).toInt(), 7);
    // The status is not the shop's to change: "suspended" is dropped without an error and the rest
    // of the body is still saved.
    EXPECT_EQ(saved.object().value(QStringLiteral("status")).toString(), QStringLiteral("active"));

    const auto currency = patch(QStringLiteral("/me/company/currency-settings"),
        { { QStringLiteral("secondaryCurrencyEnabled"), false },
            { QStringLiteral("defaultPricingCurrency"), QStringLiteral("USD") },
            { QStringLiteral("sypRoundingUnit"), 250 }, { QStringLiteral("useOwnExchangeRate"), false } },
        manager);
    ASSERT_EQ(currency.status, 200);
    // Read back through the other route, since the settings are saved on a path of their own but
    // belong to the company record.
    EXPECT_EQ(
        get(QStringLiteral("/me/company"), manager).object().value(QStringLiteral("sypRoundingUnit")).toDouble(), 250);
}

TEST_F(CompanyTest, FeaturesDefaultOnAndFollowTheFlag)
{
    const QString token = standin.accessToken(s(seed::kEmployeePhone));
    EXPECT_EQ(get(QStringLiteral("/me/features"), token).object().value(QStringLiteral("platformStoreEnabled")),
        QJsonValue(true));
    // Nothing has set the flag before this point, so the read above shows the default. The same
    // token is used afterwards: the change must be seen without signing in again.
    standin.setFeature(s(seed::kGrocery), QStringLiteral("platformStoreEnabled"), false);
    // Compared as a JSON value, because converting a missing field to bool would also give false.
    EXPECT_EQ(get(QStringLiteral("/me/features"), token).object().value(QStringLiteral("platformStoreEnabled")),
        QJsonValue(false));
}

// The selling rate in force goes from 14750, the platform's, to 14900 by approval, to 15050.5 by
// the owner's entry, and back to 14750. Each step starts from the state the one before has left,
// so they cannot be reordered.
TEST_F(CompanyTest, RateInForceFollowsApprovalsAndOwnRates)
{
    const QString owner = standin.accessToken(s(seed::kOwnerPhone));
    // Asks the server on every call. `rate` is only a copy of one answer and has to be assigned
    // again after a change.
    auto current = [&] { return get(QStringLiteral("/me/exchange-rate"), owner).object(); };

    // The platform's rate while the company keeps none of its own.
    QJsonObject rate = current();
    EXPECT_EQ(rate.value(QStringLiteral("isOwn")), QJsonValue(false));
    EXPECT_EQ(rate.value(QStringLiteral("current"))[QStringLiteral("sellRate")].toDouble(), 14750);

    const QJsonArray pending = get(QStringLiteral("/me/exchange-rate/pending"), owner).array();
    // Stops here if the list is empty, since the next line reads its first entry.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0][QStringLiteral("id")].toString(), s(seed::kPendingRate));
    const QString approve = QStringLiteral("/me/exchange-rate/") + s(seed::kPendingRate) + QStringLiteral("/approve");
    ASSERT_EQ(post(approve, {}, owner).status, 200);
    // The first approval has settled the rate, so a second one is a conflict and must not apply it
    // again.
    EXPECT_EQ(post(approve, {}, owner).status, 409);
    EXPECT_TRUE(get(QStringLiteral("/me/exchange-rate/pending"), owner).array().isEmpty());
    rate = current();
    // The approval alone makes the company use its own rate; no setting was changed for it.
    EXPECT_EQ(rate.value(QStringLiteral("isOwn")), QJsonValue(true));
    EXPECT_EQ(rate.value(QStringLiteral("current"))[QStringLiteral("sellRate")].toDouble(), 14900);

    // A zero price, a price sent as text and a missing price all get the same message. "15000" in
    // quotes is not converted to a number.
    for (const QJsonObject &bad :
        { QJsonObject { { QStringLiteral("sellRate"), 0 }, { QStringLiteral("buyRate"), 14000 } },
            QJsonObject {
                { QStringLiteral("sellRate"), QStringLiteral("15000") }, { QStringLiteral("buyRate"), 14000 } },
            QJsonObject { { QStringLiteral("sellRate"), 15000 } } }) {
        const auto refused = post(QStringLiteral("/me/exchange-rate"), bad, owner);
        EXPECT_EQ(refused.status, 422);
        EXPECT_EQ(refused.message(), QStringLiteral("أدخِل سعرَي البيع والشراء"));
    }
    ASSERT_EQ(post(QStringLiteral("/me/exchange-rate"),
                  { { QStringLiteral("sellRate"), 15050.5 }, { QStringLiteral("buyRate"), 14950 } }, owner)
                  .status,
        201);
    // In force at once, with no approval after the owner's own entry, and with its fraction kept.
    EXPECT_EQ(current().value(QStringLiteral("current"))[QStringLiteral("sellRate")].toDouble(), 15050.5);

    const QJsonArray history = get(QStringLiteral("/me/exchange-rate/history"), owner).array();
    // The new rate, the approved one and at least one rejected. No rate is rejected in this test,
    // so that one comes from the seed. The bound is a minimum so the seed can hold more.
    ASSERT_GE(history.size(), 3);
    EXPECT_EQ(history[0][QStringLiteral("sellRate")].toDouble(), 15050.5); // newest first
    bool rejectedListed = false;
    for (const QJsonValue &e : history)
        rejectedListed = rejectedListed || e[QStringLiteral("status")].toString() == QStringLiteral("rejected");
    EXPECT_TRUE(rejectedListed);

    // Back to the platform's rate when the company lets it update automatically again.
    patch(QStringLiteral("/me/company/currency-settings"), { { QStringLiteral("useOwnExchangeRate"), false } }, owner);
    // The company's rates set above stop counting although nothing has deleted them.
    EXPECT_EQ(current().value(QStringLiteral("isOwn")), QJsonValue(false));
    // The pull carries the rate in force.
    EXPECT_EQ(get(QStringLiteral("/me/sync/pull"), owner)
                  .object()
                  .value(QStringLiteral("exchangeRate"))[QStringLiteral("sellRate")]
                  .toDouble(),
        14750);
}

TEST_F(CompanyTest, MarketQuoteHasWhatThePromptReads)
{
    const QJsonObject quote
        = get(QStringLiteral("/me/exchange-rate/market-quote"), standin.accessToken(s(seed::kManagerPhone))).object();
    // Only the sign of the prices is checked, so the test does not depend on a particular quote.
    EXPECT_GT(quote.value(QStringLiteral("buyRate")).toDouble(), 0);
    EXPECT_GT(quote.value(QStringLiteral("sellRate")).toDouble(), 0);
    EXPECT_FALSE(quote.value(QStringLiteral("providerName")).toString().isEmpty());
    EXPECT_FALSE(quote.value(QStringLiteral("fetchedAt")).toString().isEmpty());
}

TEST_F(CompanyTest, WorkShiftOpensOnceAndClosesWithItsDuration)
{
    const QString employee = standin.accessToken(s(seed::kEmployeePhone));
    const auto none = get(QStringLiteral("/me/shifts/current"), employee);
    EXPECT_EQ(none.status, 200);
    // Having no open shift is a normal answer, 200 with a JSON null. The raw body is compared
    // because reading it as an object would not tell null from an empty object.
    EXPECT_EQ(none.body, "null");

    const auto opened = post(QStringLiteral("/me/shifts/open"), {}, employee);
    ASSERT_EQ(opened.status, 201);
    const QString id = opened.object().value(QStringLiteral("id")).toString();
    EXPECT_FALSE(opened.object().value(QStringLiteral("startedAt")).toString().isEmpty());
    // One open shift per employee: the second is a conflict even with a note, and the read below
    // shows that the first is still the current one.
    EXPECT_EQ(post(QStringLiteral("/me/shifts/open"), { { QStringLiteral("openNote"), QStringLiteral("مرة ثانية") } },
                  employee)
                  .status,
        409);
    EXPECT_EQ(get(QStringLiteral("/me/shifts/current"), employee).object().value(QStringLiteral("id")).toString(), id);

    // Another employee may not end it; a manager may, as the management.
    const QString close = QStringLiteral("/me/shifts/") + id + QStringLiteral("/close");
    EXPECT_EQ(post(close, {}, standin.accessToken(s(seed::kNoPinEmployeePhone))).status, 403);
    // Being an owner does not help in another company: the shift is unknown there, so this is 404
    // where the colleague above gets 403.
    EXPECT_EQ(post(close, {}, standin.accessToken(s(seed::kOtherOwnerPhone))).status, 404);

    standin.advanceClock(std::chrono::minutes(90));
    // Taken after the clock has moved, so the close does not depend on the earlier token lasting
    // 90 minutes.
    const QString fresh = standin.accessToken(s(seed::kEmployeePhone));
    const auto closed = post(close, { { QStringLiteral("closeNote"), QStringLiteral("تسليم") } }, fresh);
    ASSERT_EQ(closed.status, 200);
    // The duration is worked out by the server: the body holds only a note, and the clock was
    // moved by exactly 90 minutes. The close is not a forced one, because the employee who opened
    // the shift ends it.
    EXPECT_EQ(closed.object().value(QStringLiteral("durationMinutes")).toInt(), 90);
    EXPECT_EQ(closed.object().value(QStringLiteral("forcedClose")), QJsonValue(false));
    EXPECT_EQ(post(close, {}, fresh).status, 409);

    const QJsonArray list = get(QStringLiteral("/me/shifts"), fresh).array();
    // Needs an older shift besides this one, or "newest first" would prove nothing.
    ASSERT_GE(list.size(), 2);
    EXPECT_EQ(list[0][QStringLiteral("id")].toString(), id); // newest first
    EXPECT_EQ(list[0][QStringLiteral("status")].toString(), QStringLiteral("closed"));
}

TEST_F(CompanyTest, ReleaseFeedAnswersWithoutAToken)
{
    // Neither a body nor a token is passed.
    const auto windows = standin.call("GET", QStringLiteral("/app/version?platform=windows"));
    ASSERT_EQ(windows.status, 200);
    const QJsonObject release = windows.object();
    EXPECT_TRUE(release.value(QStringLiteral("version")).isString());
    EXPECT_TRUE(release.value(QStringLiteral("buildNumber")).isDouble());
    EXPECT_TRUE(release.value(QStringLiteral("url")).toString().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(release.value(QStringLiteral("mandatory")), QJsonValue(false));

    const auto other = standin.call("GET", QStringLiteral("/app/version?platform=linux"));
    EXPECT_EQ(other.status, 200);
    // A platform without a release is not an error: the answer is 200 with a JSON null, as for a
    // missing shift, so a client must expect null here.
    EXPECT_EQ(other.body, "null");
}
