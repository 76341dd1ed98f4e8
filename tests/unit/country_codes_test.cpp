#include "utils/country_codes.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(CountryCodes, TableHasFortyTwoDistinctCountriesWithSyriaFirst)
{
    ASSERT_EQ(kCountries.size(), 42u);
    EXPECT_EQ(kCountries[0].isoCode, "SY");
    EXPECT_EQ(defaultCountry().dialCode, "+963");
    QSet<QString> codes;
    for (const Country &country : kCountries) {
        EXPECT_TRUE(country.dialCode.startsWith('+')) << country.isoCode.toStdString();
        EXPECT_EQ(country.isoCode.size(), 2);
        codes.insert(country.isoCode);
    }
    EXPECT_EQ(codes.size(), 42);
}

TEST(CountryCodes, LongestDialCodeWinsAndTheRestIsKeptUnchanged)
{
    struct Case {
        const char *phone;
        const char *iso; // nullptr: no match
        QString rest;
    };
    // clang-format off
    const Case cases[] = {
        {"+963 944123456", "SY", QStringLiteral(" 944123456")}, // the blank after the code stays
        {"  +963944123456  ", "SY", QStringLiteral("944123456")},
        {"+15551234567", "CA", QStringLiteral("5551234567")}, // Canada's row comes before the US
        {"+971501234567", "AE", QStringLiteral("501234567")}, // not a shorter prefix such as +9
        {"+213551234567", "DZ", QStringLiteral("551234567")},
        {"+201001234567", "EG", QStringLiteral("1001234567")},
        {"+216", "TN", QString()},                             // a code alone leaves an empty rest
        {"+79161234567", "RU", QStringLiteral("9161234567")},
        {"+90", "TR", QString()},
        {"+9", nullptr, {}},            // shorter than every code that starts with 9
        {"+999123", nullptr, {}},       // a code no row has
        {"00963944123456", nullptr, {}}, // two zeros instead of "+"
        {"0944123456", nullptr, {}},
        {"", nullptr, {}},
        {"963944123456", nullptr, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        const auto match = matchByDialCode(QString::fromUtf8(c.phone));
        if (!c.iso) {
            EXPECT_FALSE(match.has_value()) << c.phone;
            continue;
        }
        ASSERT_TRUE(match.has_value()) << c.phone;
        EXPECT_EQ(match->country.isoCode, c.iso) << c.phone;
        EXPECT_EQ(match->rest, c.rest) << c.phone;
    }
}

TEST(CountryCodes, FlagIsTwoRegionalIndicatorsOrTheWhiteFlag)
{
    const Country syria = kCountries[0];
    EXPECT_EQ(syria.flag(), QString::fromUcs4(U"\U0001F1F8\U0001F1FE"));
    EXPECT_EQ((Country { {}, QStringLiteral("sy"), {} }).flag(), syria.flag());
    const QString whiteFlag = QString::fromUcs4(U"\U0001F3F3\uFE0F");
    EXPECT_EQ((Country { {}, QStringLiteral("SYR"), {} }).flag(), whiteFlag);
    EXPECT_EQ((Country { {}, QString(), {} }).flag(), whiteFlag);
}

TEST(CountryCodes, EqualityAndHashFollowTheCodeOnly)
{
    const Country a { QStringLiteral("سوريا"), QStringLiteral("SY"), QStringLiteral("+963") };
    const Country b { QStringLiteral("Syria"), QStringLiteral("SY"), QStringLiteral("+0") };
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(kCountries[31], kCountries[39]); // Canada and the US share "+1" but are two countries
}

} // namespace
