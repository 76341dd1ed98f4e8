// The exchange-rate page's logic without widgets: the reading of typed rates, of the market quote and
// of the currency settings, the labels of a rate entry's codes, and the page's one load against the
// real stand-in, with the control routes that set the market quote and withdraw the platform's rate.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "seed_ids.h"
#include "services/exchange_rate_form.h"
#include "support/standin_process.h"
#include "support/test_support.h"
#include "utils/async.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace exchange_rate;
using testing_support::await;
namespace seed = standin::seed;

using testing_support::s;

namespace {

// Turns an object into compact text, so a mismatch prints as readable JSON. QJsonObject keeps its
// keys sorted, so the order in which a test writes them does not matter.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ----- typed rates -----

TEST(RateInput, OnlyFiniteRatesAboveZeroAreTaken)
{
    // "nan" and "inf" are texts that number parsers commonly take, and "1e400" is beyond the range
    // of a double, so a check for "above zero" alone would not be enough. A comma is refused both
    // as a decimal sign ("1,5") and as a thousands sign ("12,500"), so neither can be mistaken for
    // the other.
    for (const char *refused : { "0", "-1", "abc", "", "  ", "nan", "inf", "1e400", "1,5", "12,500", "0x10" }) {
        EXPECT_EQ(readRate(s(refused)), std::nullopt) << refused;
        // Each text is tried in both positions next to a good rate: one unreadable rate means no
        // body at all, not a body with one key.
        EXPECT_EQ(rateBody(s(refused), QStringLiteral("14000")), std::nullopt) << refused;
        EXPECT_EQ(rateBody(QStringLiteral("14000"), s(refused)), std::nullopt) << refused;
    }
    // Blanks around the number are dropped, and Arabic-Indic digits with the Arabic decimal sign
    // read like Latin ones: "١٤٧٥٠٫٢٥" gives 14750.25. The expected values are exact in binary, so
    // comparing them with == is sound.
    const std::pair<const char *, double> accepted[] = {
        { "12500", 12500 },
        { " 12500.5 ", 12500.5 },
        { "١٢٥٠٠", 12500 },
        { "١٤٧٥٠٫٢٥", 14750.25 },
        { "0.5", 0.5 },
    };
    for (const auto &[text, value] : accepted)
        EXPECT_EQ(readRate(s(text)), value) << text;
    // No relation between the two is required: a buy rate above the sell rate goes as it is.
    EXPECT_EQ(rateBody(QStringLiteral("14000"), QStringLiteral("١٥٠٠٠")),
        (QJsonObject { { QStringLiteral("sellRate"), 14000 }, { QStringLiteral("buyRate"), 15000 } }));
}

// A rate put into a field as text must come back as the very same double when the field is read,
// so a field left untouched does not alter the rate.
TEST(RateInput, FieldTextIsTheShortestExactDecimal)
{
    // Whole numbers lose their ".0", large ones such as 14750000 must not turn into exponent form,
    // and 0.1 + 0.2 needs all 17 digits, since "0.3" would read back as a different double.
    const std::pair<double, const char *> cases[] = {
        { 14750.25, "14750.25" },
        { 14780.0, "14780" },
        { 1234567.0, "1234567" },
        { 14750000.0, "14750000" },
        { 0.1 + 0.2, "0.30000000000000004" },
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(rateFieldText(value), s(text));
        // The way back, compared exactly and not within a tolerance.
        EXPECT_EQ(readRate(rateFieldText(value)), value) << text;
    }
}

TEST(MarketQuote, NumbersFillTheFieldsAndAnythingElseFails)
{
    struct Case {
        const char *name;
        QJsonObject quote;
        // Two levels of "nothing": no fill at all means that the quote is unusable, while a fill
        // whose second member is empty means that only the sell rate was given.
        std::optional<QuoteFill> fill;
    };
    const QString sell = QStringLiteral("sellRate");
    const QString buy = QStringLiteral("buyRate");
    // A missing or null buy rate still lets the sell rate through, but a buy rate that is present
    // and wrong fails the whole quote: 14780 with the text "14680" fills neither field.
    const Case cases[] = {
        { "both", { { sell, 14780.25 }, { buy, 1234567 } },
            QuoteFill { QStringLiteral("14780.25"), QStringLiteral("1234567") } },
        { "sell only", { { sell, 15000 } }, QuoteFill { QStringLiteral("15000"), std::nullopt } },
        { "null buy", { { sell, 15000 }, { buy, QJsonValue::Null } },
            QuoteFill { QStringLiteral("15000"), std::nullopt } },
        { "text rates", { { sell, QStringLiteral("14780") }, { buy, QStringLiteral("14680") } }, std::nullopt },
        { "one text rate", { { sell, 14780 }, { buy, QStringLiteral("14680") } }, std::nullopt },
        { "zero", { { sell, 0 }, { buy, 14680 } }, std::nullopt },
        { "negative", { { sell, 14780 }, { buy, -1 } }, std::nullopt },
        { "a list", { { sell, QJsonArray { 14780 } } }, std::nullopt },
        { "no rate", { { QStringLiteral("providerName"), QStringLiteral("sp-today") } }, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(readMarketQuote(c.quote), c.fill) << c.name;
}

// ----- labels -----

TEST(RateLabels, SourceStatusAndScope)
{
    // Values are QJsonValue so that a missing key can be passed as Undefined. A code without a
    // label, such as "bank", is shown as it came; missing and null both give an empty text.
    const std::pair<QJsonValue, const char *> sources[] = {
        { QStringLiteral("manual"), "إدخال يدوي" },
        { QStringLiteral("api"), "جلب تلقائي" },
        { QStringLiteral("bank"), "bank" },
        { QJsonValue::Undefined, "" },
        { QJsonValue::Null, "" },
    };
    for (const auto &[code, label] : sources)
        EXPECT_EQ(sourceLabel(code), s(label)) << label;

    // An unknown status keeps its code as text and gets the neutral tone, as does a missing one,
    // so neither looks like an approval or a refusal.
    const std::pair<QJsonValue, StatusLabel> statuses[] = {
        { QStringLiteral("pending"), { QStringLiteral("بانتظار الموافقة"), StatusTone::warning } },
        { QStringLiteral("approved"), { QStringLiteral("مُعتَمَد"), StatusTone::success } },
        { QStringLiteral("rejected"), { QStringLiteral("مَرفوض"), StatusTone::danger } },
        { QStringLiteral("archived"), { QStringLiteral("archived"), StatusTone::neutral } },
        { QJsonValue::Undefined, { QString(), StatusTone::neutral } },
    };
    for (const auto &[code, label] : statuses)
        EXPECT_EQ(statusLabel(code), label) << label.text.toStdString();

    EXPECT_EQ(scopeLabel(QStringLiteral("company")), QStringLiteral("خاص"));
    EXPECT_EQ(scopeLabel(QStringLiteral("platform")), QStringLiteral("عام"));
    // A missing scope reads as the platform's, not as the company's own.
    EXPECT_EQ(scopeLabel(QJsonValue::Undefined), QStringLiteral("عام"));
}

TEST(RateLabels, TheLinesOfAnEntry)
{
    const QJsonObject entry { { QStringLiteral("sellRate"), 14900 }, { QStringLiteral("buyRate"), 14800.5 },
        { QStringLiteral("source"), QStringLiteral("manual") },
        { QStringLiteral("scope"), QStringLiteral("company") } };
    // Thousands are grouped and decimals are kept only where there are some: 14900 becomes
    // "14,900" and 14800.5 becomes "14,800.5".
    EXPECT_EQ(ratePairLine(entry), QStringLiteral("بيع 14,900 · شراء 14,800.5 ل.س"));
    // Without a time the line holds two items.
    EXPECT_EQ(historyDetailLine(entry), QStringLiteral("إدخال يدوي · خاص"));
    // Now the time is there and the source is gone. The line again holds two items with one
    // separator, so an absent item takes its separator with it. The time has no offset, and the
    // label shows the same hour, 09:30.
    QJsonObject timed = entry;
    timed.insert(QStringLiteral("effectiveAt"), QStringLiteral("2025-03-07T09:30:00"));
    timed.remove(QStringLiteral("source"));
    EXPECT_EQ(historyDetailLine(timed), QStringLiteral("2025/03/07 09:30 · خاص"));
}

// ----- currency settings -----

TEST(CurrencySettingsForm, ARecordWithoutTheKeysSavesTheDefaults)
{
    // The last member is the opposite of the key "useOwnExchangeRate": with the key missing it is
    // true and the body sends false, and in the second record below the key is true and the member
    // false. The rounding unit is text here, as typed, and becomes a number only in the body.
    const CurrencySettings settings = currencySettingsOf({});
    EXPECT_EQ(settings, (CurrencySettings { false, QStringLiteral("SYP"), QStringLiteral("1"), true }));
    EXPECT_EQ(json(*currencySettingsBody(settings).body),
        json({ { QStringLiteral("secondaryCurrencyEnabled"), false },
            { QStringLiteral("defaultPricingCurrency"), QStringLiteral("SYP") },
            { QStringLiteral("sypRoundingUnit"), 1 }, { QStringLiteral("useOwnExchangeRate"), false } }));

    // Only the boolean true counts; the rounding unit shows its whole part.
    const CurrencySettings read
        = currencySettingsOf({ { QStringLiteral("secondaryCurrencyEnabled"), QStringLiteral("true") },
            { QStringLiteral("defaultPricingCurrency"), QStringLiteral("USD") },
            { QStringLiteral("sypRoundingUnit"), 250.0 }, { QStringLiteral("useOwnExchangeRate"), true } });
    EXPECT_EQ(read, (CurrencySettings { false, QStringLiteral("USD"), QStringLiteral("250"), false }));
    // Cut off and not rounded: 99.9 gives "99", not "100".
    EXPECT_EQ(currencySettingsOf({ { QStringLiteral("sypRoundingUnit"), 99.9 } }).rounding, QStringLiteral("99"));
}

TEST(CurrencySettingsForm, TheRoundingFieldIsAWholeNumberOrEmpty)
{
    // An empty or blank field is no mistake and sends 1. Zero and negative numbers pass as they
    // are: the form asks only for a whole number and sets no range.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        { "", 1 },
        { "  ", 1 },
        { "2.5", std::nullopt },
        { "abc", std::nullopt },
        { "nan", std::nullopt },
        { "0", 0 },
        { "-5", -5 },
        { "١٠٠", 100 },
        { " 250 ", 250 },
    };
    for (const auto &[text, sent] : cases) {
        // Starts from the defaults and changes the rounding alone, so a refusal can come only from
        // that field.
        CurrencySettings settings = currencySettingsOf({});
        settings.rounding = s(text);
        const CurrencyBody body = currencySettingsBody(settings);
        if (sent) {
            // Must stop the test when there is no body, because the next line dereferences it.
            ASSERT_TRUE(body.body) << text;
            EXPECT_EQ(body.body->value(QStringLiteral("sypRoundingUnit")), QJsonValue(*sent)) << text;
            EXPECT_TRUE(body.roundingError.isEmpty());
        } else {
            // Either a body or an error text is given, not both: the branch above expects an empty
            // error next to a body, this one an error and no body.
            EXPECT_FALSE(body.body) << text;
            EXPECT_EQ(body.roundingError, QStringLiteral("وحدة التقريب يجب أن تكون عدداً صحيحاً")) << text;
        }
    }
}

// ----- against the stand-in -----

class ExchangeRateStandinTest : public StandinTest
{
protected:
    // Gives the test a new client with the token of the given user. The log is cleared after the
    // token was fetched, so it starts with the test's own requests. Call it before using api,
    // which is null until then.
    void signIn(const char *phone)
    {
        api = std::make_unique<ApiClient>(standin.baseUrl());
        api->accessToken = standin.accessToken(s(phone));
        standin.clearRequests();
    }
    // Reads as the owner, whoever the client is signed in as, and goes around the ApiClient. These
    // paths have no "/api" in front, unlike those of faults and of the log.
    StandinProcess::Reply get(const QString &path) const
    {
        return standin.call("GET", path, std::nullopt, standin.accessToken(s(seed::kOwnerPhone)));
    }

    std::unique_ptr<ApiClient> api;
};

TEST_F(ExchangeRateStandinTest, TheFourRequestsGoOutTogether)
{
    signIn(seed::kManagerPhone);
    // The first reply is held back: the other three must be on their way before it arrives.
    standin.injectFault({ .method = "GET", .path = QStringLiteral("/api/me/exchange-rate"), .delayMs = 1500 });
    // Shared with the spawned coroutine, which can still be running when a failed ASSERT leaves
    // the test body. A plain local would then be written to after its end.
    auto outcome = std::make_shared<std::optional<ExchangeData>>();
    // Takes what it needs as parameters and captures nothing: parameters are copied into the
    // coroutine's frame, while captures stay in the lambda object and would be lost with it.
    auto run = [](ApiClient *client, std::shared_ptr<std::optional<ExchangeData>> out) -> QCoro::Task<> {
        auto load = loadExchangeData(client);
        *out = co_await std::move(load);
    };
    spawn(run(api.get(), outcome), QStringLiteral("load"));
    const QStringList paths { QStringLiteral("/api/me/exchange-rate/history"),
        QStringLiteral("/api/me/exchange-rate/pending"), QStringLiteral("/api/me/company") };
    // Requests sent one after another would fail further down: the other three would then appear
    // only after the 1500 ms delay, with the first reply already in.
    ASSERT_TRUE(testing_support::spinUntil([&] {
        QStringList seen;
        for (const QJsonValue &entry : standin.requests({}, "GET"))
            seen << entry[QStringLiteral("path")].toString();
        return std::all_of(paths.begin(), paths.end(), [&](const QString &p) { return seen.contains(p); });
    }));
    // Shows that the three were seen while the first reply was still held back, since the load
    // cannot finish without it.
    EXPECT_FALSE(outcome->has_value());
    ASSERT_TRUE(testing_support::spinUntil([&] { return outcome->has_value(); }));

    // The first star opens the shared pointer, the second the optional that the wait above has
    // shown to be filled.
    const ExchangeData &data = **outcome;
    ASSERT_TRUE(data.current);
    EXPECT_EQ(data.current->value(QStringLiteral("sellRate")).toDouble(), 14750);
    // The rate in force is the platform's, so it must not be marked as the company's own.
    EXPECT_FALSE(data.isOwn);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(data.pending.size(), 1);
    EXPECT_EQ(data.pending[0].value(QStringLiteral("id")).toString(), s(seed::kPendingRate));
    EXPECT_FALSE(data.history.isEmpty());
    EXPECT_EQ(data.company.value(QStringLiteral("id")).toString(), s(seed::kGrocery));
}

TEST_F(ExchangeRateStandinTest, AnyFailedRequestFailsTheLoad)
{
    signIn(seed::kOwnerPhone);
    for (const char *path : { "/api/me/exchange-rate", "/api/me/exchange-rate/pending", "/api/me/company" }) {
        // Each round has its own fault, used up by that round's load. The load after the loop
        // succeeds, so none is left behind.
        standin.injectFault({ .method = "GET", .path = s(path), .status = 500, .message = QStringLiteral("عطل مؤقت") });
        try {
            await(loadExchangeData(api.get()));
            // Reached only when the load returned normally. Awaiting a failed load throws, and the
            // handler then checks that the status and the server's text arrive unchanged.
            ADD_FAILURE() << path << " failed and the load did not";
        } catch (const ApiException &e) {
            EXPECT_EQ(e.statusCode, 500) << path;
            EXPECT_EQ(e.message, QStringLiteral("عطل مؤقت")) << path;
        }
    }
    // Without a fault the same load succeeds.
    EXPECT_TRUE(await(loadExchangeData(api.get())).current);
}

TEST_F(ExchangeRateStandinTest, TheMarketQuoteIsRelayedAsTheControlAreaSetsIt)
{
    standin.setMarketQuote({ { QStringLiteral("sellRate"), QStringLiteral("14780") },
        { QStringLiteral("buyRate"), QStringLiteral("14680") } });
    QJsonObject quote = get(QStringLiteral("/me/exchange-rate/market-quote")).object();
    EXPECT_EQ(quote.value(QStringLiteral("sellRate")), QJsonValue(QStringLiteral("14780")));
    EXPECT_EQ(quote.value(QStringLiteral("buyRate")), QJsonValue(QStringLiteral("14680")));
    EXPECT_FALSE(quote.contains(QStringLiteral("providerName")));

    // Setting a quote replaces the one before as a whole, so the earlier buy rate is gone instead
    // of being kept beside the new sell rate.
    standin.setMarketQuote({ { QStringLiteral("sellRate"), 15000.5 } });
    quote = get(QStringLiteral("/me/exchange-rate/market-quote")).object();
    EXPECT_EQ(quote.value(QStringLiteral("sellRate")), QJsonValue(15000.5));
    EXPECT_FALSE(quote.contains(QStringLiteral("buyRate")));

    standin.removeMarketQuote();
    EXPECT_EQ(get(QStringLiteral("/me/exchange-rate/market-quote")).status, 404);
    // A quote can come back after it was removed.
    standin.setMarketQuote({ { QStringLiteral("sellRate"), 14800 }, { QStringLiteral("buyRate"), 14700 } });
    quote = get(QStringLiteral("/me/exchange-rate/market-quote")).object();
    EXPECT_EQ(quote.value(QStringLiteral("buyRate")), QJsonValue(14700));
}

TEST_F(ExchangeRateStandinTest, WithoutThePlatformsRateNoneIsInForce)
{
    standin.withdrawPlatformRate();
    const QJsonObject rate = get(QStringLiteral("/me/exchange-rate")).object();
    // The key is there with the value null, whereas the sync answer below leaves its key out
    // altogether. Code that reads both must handle both shapes.
    EXPECT_EQ(rate.value(QStringLiteral("current")), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(rate.value(QStringLiteral("isOwn")), QJsonValue(false));
    EXPECT_FALSE(get(QStringLiteral("/me/sync/pull")).object().contains(QStringLiteral("exchangeRate")));
    // The history keeps the company's own entries; the proposal still waits.
    for (const QJsonValue &entry : get(QStringLiteral("/me/exchange-rate/history")).array())
        EXPECT_EQ(entry[QStringLiteral("scope")].toString(), QStringLiteral("company"));
    // Withdrawing the platform's rate does not touch the company's proposal.
    EXPECT_EQ(get(QStringLiteral("/me/exchange-rate/pending")).array().size(), 1);

    // A rate the owner types is in force at once, the company's own.
    ASSERT_EQ(standin
                  .call("POST", QStringLiteral("/me/exchange-rate"),
                      QJsonObject { { QStringLiteral("sellRate"), 15100 }, { QStringLiteral("buyRate"), 15000 } },
                      standin.accessToken(s(seed::kOwnerPhone)))
                  .status,
        201);
    // Read again after the POST: the owner's rate needs no approval step and takes the empty place
    // at once, now marked as the company's own.
    const QJsonObject own = get(QStringLiteral("/me/exchange-rate")).object();
    EXPECT_EQ(own.value(QStringLiteral("isOwn")), QJsonValue(true));
    EXPECT_EQ(own.value(QStringLiteral("current"))[QStringLiteral("sellRate")].toDouble(), 15100);
}

} // namespace
