// The one phone composer of the phone fields: what a typed number becomes with the country chosen
// beside it, and how a stored number is split back into a country and the rest.
#include "utils/phone_number.h"

#include <gtest/gtest.h>

namespace {

const Country &country(const char *iso)
{
    for (const Country &c : kCountries) {
        if (c.isoCode == QLatin1String(iso))
            return c;
    }
    throw std::runtime_error(std::string("no country ") + iso);
}

TEST(PhoneNumber, ATypedNumberGetsOneDialCode)
{
    struct Case {
        QString typed;
        const char *chosen;
        QString number;
        const char *country; // nullptr: none known
    };
    // clang-format off
    const Case cases[] = {
        {QStringLiteral("0944 123-456"), "SY", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral("(0944) 123 456"), "SY", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral("00944123456"), "SY", QStringLiteral("+944123456"), nullptr}, // "00" is international
        {QStringLiteral("944123456"), "SY", QStringLiteral("+963944123456"), "SY"},
        // Typed or pasted whole: the chosen country is not put before it.
        {QStringLiteral("+963944123456"), "SY", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral("+963944123456"), "SA", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral("00963944123456"), "SY", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral(" 00 964 770-123-4567 "), "SY", QStringLiteral("+9647701234567"), "IQ"},
        {QStringLiteral("+999123456"), "SY", QStringLiteral("+999123456"), nullptr},
        // Copied out of a right-to-left line: the direction marks go, the number stays whole.
        {QStringLiteral("\u202A+963 944 123 456\u202C"), "SY", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral("\u200F0944123456"), "SY", QStringLiteral("+963944123456"), "SY"},
        // Arabic-Indic digits are digits.
        {QStringLiteral("٠٩٤٤١٢٣٤٥٦"), "SY", QStringLiteral("+963944123456"), "SY"},
        {QStringLiteral("0501 234 567"), "SA", QStringLiteral("+966501234567"), "SA"},
        // Nothing else is removed: a "+" inside a local number stays behind the dial code.
        {QStringLiteral("0944+123"), "SY", QStringLiteral("+963944+123"), "SY"},
        {QStringLiteral("  - ( ) "), "SY", QString(), nullptr},
        {QString(), "SY", QString(), nullptr},
    };
    // clang-format on
    for (const Case &c : cases) {
        const ComposedPhone composed = composePhone(c.typed, country(c.chosen));
        EXPECT_EQ(composed.number, c.number) << c.typed.toStdString() << " with " << c.chosen;
        ASSERT_EQ(composed.country.has_value(), c.country != nullptr) << c.typed.toStdString();
        if (c.country) {
            EXPECT_EQ(composed.country->isoCode, QLatin1String(c.country)) << c.typed.toStdString();
        }
    }
}

TEST(PhoneNumber, AStoredNumberSplitsByItsDialCodeElseSyriaAndTheWholeText)
{
    struct Case {
        QString stored;
        const char *country;
        QString local;
    };
    // clang-format off
    const Case cases[] = {
        {QStringLiteral("+9647701234567"), "IQ", QStringLiteral("7701234567")},
        {QStringLiteral("+963944123456"), "SY", QStringLiteral("944123456")},
        {QStringLiteral("0944123456"), "SY", QStringLiteral("0944123456")},
        {QStringLiteral("+999123456"), "SY", QStringLiteral("+999123456")},
        {QString(), "SY", QString()},
    };
    // clang-format on
    for (const Case &c : cases) {
        const PhoneParts parts = splitStoredPhone(c.stored);
        EXPECT_EQ(parts.country.isoCode, QLatin1String(c.country)) << c.stored.toStdString();
        EXPECT_EQ(parts.local, c.local) << c.stored.toStdString();
        // Saved again unchanged, a stored number comes back in its international form.
        if (c.stored.startsWith(QLatin1Char('+'))) {
            EXPECT_EQ(composePhone(parts.local, parts.country).number, c.stored) << c.stored.toStdString();
        }
    }
    EXPECT_EQ(composePhone(QStringLiteral("0944123456"), splitStoredPhone(QStringLiteral("0944123456")).country).number,
        QStringLiteral("+963944123456"));
}

} // namespace
