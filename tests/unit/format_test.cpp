/*
 * Pins the exact text that the formatting helpers produce and the values that the number readers
 * accept. Most tests walk a local table of inputs and expected results, and stream the input into
 * the failure message so that the failing row can be told from the others. Two ways of writing
 * numbers are kept apart: money and quantities are rounded for display, while json_text::textOf
 * keeps the digits that ids and codes depend on. The Arabic wording is compared literally, so a
 * change of wording in the helpers has to be made here as well. The tests share no state and can
 * run in any order.
 */
#include "format.h"
#include "utils/company_types.h"
#include "utils/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Money has at most two decimals, no trailing zeros and a comma between thousands, and input that
// can't be read shows as 0. The double nearest to 1.005 lies slightly below it, so rounding the
// binary value would give 1 where the table wants 1.01. Rounding may carry through all the digits:
// 999.995 becomes 1,000.
TEST(Format, MoneyTable)
{
    // clang-format off
    const std::pair<QJsonValue, QString> cases[] = {
        {1234.5, "1,234.5"},
        {1234, "1,234"},
        {0.456, "0.46"},
        {QStringLiteral("2500"), "2,500"},
        {QStringLiteral("1234.567"), "1,234.57"},
        {-1234.5, "-1,234.5"},
        {1000000, "1,000,000"},
        {QStringLiteral("abc"), "0"},
        {QStringLiteral("nan"), "0"},
        {QStringLiteral("inf"), "0"},
        {QJsonValue(), "0"},
        {1.005, "1.01"},   // rounded on the written digits, half away from zero
        {-1.005, "-1.01"},
        {2.675, "2.68"},
        {999.995, "1,000"},
        {-0.001, "0"},     // rounds to zero: no sign
        {0.004, "0"},
        {12345678901.25, "12,345,678,901.25"},
        {0.1 + 0.2, "0.3"},
        {QStringLiteral(" 15.50 "), "15.5"},
    };
    // clang-format on
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(formatMoney(value), expected) << value.toVariant().toString().toStdString();
    // A NaN passed as a double must end as zero too, like the texts "nan" and "inf" in the table.
    EXPECT_EQ(formatMoney(std::numeric_limits<double>::quiet_NaN()), "0");
}

TEST(Format, FieldTextTable)
{
    using json_text::Booleans;
    using json_text::Numbers;
    // Numbers decides how a tiny fraction is written, 1e-07 or 0.0000001, and Booleans whether
    // true and false become words or nothing. Neither changes text, which passes through as it is,
    // nor null, undefined, arrays and objects, which give an empty string.
    struct Case {
        QJsonValue value;
        Numbers numbers;
        Booleans booleans;
        QString expected;
    };
    // clang-format off
    const Case cases[] = {
        {QStringLiteral("ص-12"), Numbers::shortest, Booleans::none, "ص-12"},
        {QStringLiteral(""), Numbers::positional, Booleans::words, ""},
        {42, Numbers::shortest, Booleans::none, "42"},
        {42, Numbers::positional, Booleans::none, "42"},
        {12.5, Numbers::shortest, Booleans::none, "12.5"},
        {-0.25, Numbers::positional, Booleans::none, "-0.25"},
        // A huge id keeps every digit, whichever way numbers are written.
        {1e21, Numbers::shortest, Booleans::none, "1000000000000000000000"},
        {1e21, Numbers::positional, Booleans::none, "1000000000000000000000"},
        {1e-7, Numbers::shortest, Booleans::none, "1e-07"},
        {1e-7, Numbers::positional, Booleans::none, "0.0000001"},
        {true, Numbers::shortest, Booleans::none, ""},
        {true, Numbers::shortest, Booleans::words, "true"},
        {false, Numbers::positional, Booleans::words, "false"},
        {QJsonValue(), Numbers::shortest, Booleans::words, ""},
        {QJsonValue(QJsonValue::Undefined), Numbers::shortest, Booleans::words, ""},
        {QJsonArray{1, 2}, Numbers::shortest, Booleans::words, ""},
        {QJsonObject{{"id", 7}}, Numbers::positional, Booleans::words, ""},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(json_text::textOf(c.value, c.numbers, c.booleans), c.expected)
            << c.value.toVariant().toString().toStdString();
}

// A field as the server's ids and codes need it, whatever page reads it: a whole number without ".0"
// nor an exponent, any other in its shortest exact form (never cut to 6 digits), text as it is, and
// nothing for a field that is null or missing.
TEST(Format, FieldTextWritesNumbersAsIdsNeed)
{
    // clang-format off
    const std::pair<QJsonValue, QString> cases[] = {
        {12.0, "12"},
        {12, "12"},
        {-7.0, "-7"},
        {0.0, "0"},
        {-0.0, "0"},
        {1234567.0, "1234567"},
        {9007199254740992.0, "9007199254740992"},
        {1e15, "1000000000000000"},
        {1e21, "1000000000000000000000"},
        {14750.25, "14750.25"},
        {1234567.5, "1234567.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.25, "-0.25"},
        {1e-7, "1e-07"},
        {QStringLiteral("12.0"), "12.0"},
        {QStringLiteral(" 007 "), " 007 "},
        {QStringLiteral("ص-12"), "ص-12"},
        {QJsonValue(QJsonValue::Null), ""},
        {QJsonValue(QJsonValue::Undefined), ""},
        {false, ""},
    };
    // clang-format on
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(json_text::textOf(value), expected) << value.toVariant().toString().toStdString();
}

TEST(Format, CurrenciesTable)
{
    // The two currencies treat a missing amount differently: formatSyp writes a zero, formatUsd
    // writes nothing.
    EXPECT_EQ(formatSyp(QJsonValue()), QStringLiteral("0 ل.س"));
    EXPECT_EQ(formatSyp(14750.25), QStringLiteral("14,750.25 ل.س"));
    EXPECT_EQ(formatSyp(-500), QStringLiteral("-500 ل.س"));
    EXPECT_EQ(formatUsd(QJsonValue()), QString());
    EXPECT_EQ(formatUsd(std::optional<double>()), QString());
    EXPECT_EQ(formatUsd(12.5), "$12.5");
    EXPECT_EQ(formatUsd(1500), "$1,500");
    // The minus sign follows the dollar sign, because the symbol is put before the finished
    // number.
    EXPECT_EQ(formatUsd(-3), "$-3");
    // A value that is present but unreadable is a zero amount, unlike the null above, which gives
    // no text.
    EXPECT_EQ(formatUsd(QJsonValue(QStringLiteral("x"))), "$0");
}

TEST(Format, Dates)
{
    // The offset is given in seconds, so this is 09:05 at three hours ahead of UTC. A QDateTime is
    // printed with its own clock time, so the expected text doesn't depend on the machine's zone.
    const QDateTime fixed(QDate(2025, 3, 7), QTime(9, 5), QTimeZone(3 * 3600));
    EXPECT_EQ(formatDate(fixed), "2025/03/07 09:05");
    // ISO text with a zone is shown in local time.
    const QDateTime utc(QDate(2025, 3, 7), QTime(9, 5), Qt::UTC);
    // The expected text is worked out with toLocalTime rather than written down, so the check
    // holds in whatever zone the tests run.
    EXPECT_EQ(formatDate(QStringLiteral("2025-03-07T09:05:00Z")), utc.toLocalTime().toString("yyyy/MM/dd HH:mm"));
    EXPECT_EQ(
        formatDate(QStringLiteral("2025-03-07T09:05:00.123+03:00")), fixed.toLocalTime().toString("yyyy/MM/dd HH:mm"));
    // Text without a zone is taken as local time and isn't shifted; a date alone means midnight.
    EXPECT_EQ(formatDate(QStringLiteral("2025-01-02")), "2025/01/02 00:00");
    EXPECT_EQ(formatDate(QStringLiteral("2025-01-02 14:30:00")), "2025/01/02 14:30");
    // Unreadable, null and empty input all give an empty string, not an error or a made-up date.
    EXPECT_EQ(formatDate(QStringLiteral("not a date")), QString());
    EXPECT_EQ(formatDate(QJsonValue()), QString());
    EXPECT_EQ(formatDate(QString()), QString());
    EXPECT_EQ(isoDay(QDate(2025, 3, 7)), "2025-03-07");
    // The year is padded to four digits, as the ISO form requires.
    EXPECT_EQ(isoDay(QDate(987, 1, 2)), "0987-01-02");
}

TEST(Format, QuantityTable)
{
    // Below one, kilograms and litres are shown in the smaller unit, so 0.25 kg is 250 grams; from
    // one upwards they keep up to three decimals, so 1.23456 becomes 1.235. Grams are rounded to
    // whole ones. Without a known unit, a whole quantity has no decimals and a fraction has two,
    // so 2.5 reads 2.50. Unit codes are case-sensitive, which is why "KG" is treated as unknown.
    // 0.0004 kg is 0.4 grams and rounds to 0, but keeps its unit.
    struct Case {
        std::optional<QString> unit;
        double quantity;
        QString expected;
    };
    const Case cases[] = {
        { "kg", 1.5, "1.5 كغ" },
        { "kg", 2, "2 كغ" },
        { "kg", 1.23456, "1.235 كغ" },
        { "kg", 1, "1 كغ" },
        { "kg", 0.25, "250 غ" },
        { "kg", 0.999, "999 غ" },
        { "l", 0.5, "500 مل" },
        { "l", 3, "3 لتر" },
        { "g", 300, "300 غ" },
        { "g", 12.6, "13 غ" },
        { "ml", 250, "250 مل" },
        { "pcs", 3.0, "3" },
        { std::nullopt, 2.5, "2.50" },
        { "KG", 0.5, "0.50" },
        { std::nullopt, -2, "-2" },
        { "kg", 0.0004, "0 غ" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatQuantity(c.unit, c.quantity), c.expected)
            << c.unit.value_or("<none>").toStdString() << " " << c.quantity;
    // The smaller units count as weighed too. The match is exact, so "Kg" isn't one, nor is a
    // missing unit.
    EXPECT_TRUE(isWeighedUnit(QStringLiteral("ml")));
    EXPECT_FALSE(isWeighedUnit(QStringLiteral("Kg")));
    EXPECT_FALSE(isWeighedUnit(std::optional<QString>()));
}

TEST(Format, TypedNumbersAreReadWhole)
{
    // The whole text must be a number once the spaces around it, no-break ones included, are
    // removed. Arabic and Persian digits and the Arabic decimal sign are read like their Latin
    // forms. Grouping signs are refused in either script, so "1,5" is never taken for 15 or 1.5.
    // 1e400 is too large for a double and gives no value rather than infinity.
    const std::pair<QString, std::optional<double>> cases[] = {
        { "12", 12.0 },
        { " 12.5 ", 12.5 },
        { "-3", -3.0 },
        { "+4", 4.0 },
        { "1e3", 1000.0 },
        { "١٢٥٠٠", 12500.0 },
        { "۱۲۵", 125.0 },
        { "١٢٫٥", 12.5 },
        { "\u00a0٥٠٠\u00a0", 500.0 },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "-inf", std::nullopt },
        { "12abc", std::nullopt },
        { "abc", std::nullopt },
        { "1,000", std::nullopt },
        { "1,5", std::nullopt },
        { "١٬٠٠٠", std::nullopt },
        { "0x10", std::nullopt },
        { "1e400", std::nullopt },
        { "1.2.3", std::nullopt },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(readTypedNumber(text), expected) << text.toStdString();

    // Whole numbers are judged by how they are written, not by their value: "12.0" and "1e3" are
    // refused although both are whole. The last row has sixteen digits and would fit a qint64, so
    // the accepted range is narrower than the type.
    const std::pair<QString, std::optional<qint64>> wholes[] = {
        { "15", 15 },
        { " ١٥ ", 15 },
        { "-7", -7 },
        { "12.0", std::nullopt },
        { "12.5", std::nullopt },
        { "1e3", std::nullopt },
        { "", std::nullopt },
        { "nan", std::nullopt },
        { "1234567890123456", std::nullopt },
    };
    for (const auto &[text, expected] : wholes)
        EXPECT_EQ(readTypedWhole(text), expected) << text.toStdString();
    // Text inside a JSON value follows the same rules: Arabic digits are read, and "nan" gives no
    // number.
    EXPECT_EQ(readNumber(QJsonValue(QStringLiteral("١٥٠٠"))), 1500.0);
    EXPECT_EQ(readNumber(QJsonValue(QStringLiteral("nan"))), std::nullopt);
}

TEST(Format, CountsTakeTheArabicFormOfTheirNumber)
{
    // The forms stand in the order one, two, few and many. The first two contain no %1 because the
    // word itself expresses the number.
    const CountWords attempts { QStringLiteral("محاولة واحدة"), QStringLiteral("محاولتان"),
        QStringLiteral("%1 محاولات"), QStringLiteral("%1 محاولة") };
    // Above two, the last two digits choose the form: 3 to 10 take the few form, anything else the
    // many form. So 103 goes by its 3 and takes the plural, while 111 goes by its 11 and doesn't.
    // The forms for one and two need the exact number, so 102 falls to the many form.
    const std::pair<qint64, const char *> cases[] = {
        { 0, "0 محاولة" },
        { 1, "محاولة واحدة" },
        { 2, "محاولتان" },
        { 3, "3 محاولات" },
        { 10, "10 محاولات" },
        { 11, "11 محاولة" },
        { 99, "99 محاولة" },
        { 100, "100 محاولة" },
        { 102, "102 محاولة" },
        { 103, "103 محاولات" },
        { 111, "111 محاولة" },
        { 1005, "1005 محاولات" },
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(countedText(count, attempts), QString::fromUtf8(text)) << count;
}

TEST(Format, CountedNounsTakeTheirCaseAndNumber)
{
    // Some nouns need a further form: endings 11 to 99 take the accusative, as in 11 and 115 days,
    // while 0, 100 and 102 take the plain singular. In these rows the oblique case shows in the
    // dual. A negative count picks its form by its size, so -3 is worded like 3 and keeps its
    // sign.
    const struct {
        CountWords words;
        qint64 count;
        const char *text;
    } cases[] = {
        { count_words::days(), 0, "0 يوم" },
        { count_words::days(), 1, "يوم واحد" },
        { count_words::days(), 2, "يومان" },
        { count_words::days(CountCase::oblique), 2, "يومين" },
        { count_words::days(), 9, "9 أيام" },
        { count_words::days(), 11, "11 يوماً" },
        { count_words::days(), 99, "99 يوماً" },
        { count_words::days(), 100, "100 يوم" },
        { count_words::days(), 102, "102 يوم" },
        { count_words::days(), 103, "103 أيام" },
        { count_words::days(), 115, "115 يوماً" },
        { count_words::days(), -3, "-3 أيام" },
        { count_words::seconds(CountCase::oblique), 1, "ثانية واحدة" },
        { count_words::seconds(CountCase::oblique), 2, "ثانيتين" },
        { count_words::seconds(CountCase::oblique), 7, "7 ثوانٍ" },
        { count_words::seconds(CountCase::oblique), 30, "30 ثانية" },
        { count_words::seconds(CountCase::oblique), 0, "0 ثانية" },
        { count_words::orders(CountCase::oblique), 0, "0 طلب" },
        { count_words::orders(CountCase::oblique), 2, "طلبين" },
        { count_words::orders(), 2, "طلبان" },
        { count_words::orders(CountCase::oblique), 12, "12 طلباً" },
        { count_words::orders(CountCase::oblique), 200, "200 طلب" },
        { count_words::items(), 1, "عنصر واحد" },
        { count_words::items(), 4, "4 عناصر" },
        { count_words::items(), 25, "25 عنصراً" },
        { count_words::pictures(CountCase::oblique), 2, "صورتين" },
        { count_words::pictures(CountCase::oblique), 3, "3 صور" },
        { count_words::pictures(CountCase::oblique), 13, "13 صورة" },
        { count_words::buttons(), 2, "زران" },
        { count_words::buttons(), 3, "3 أزرار" },
        { count_words::buttons(), 11, "11 زراً" },
        { count_words::attempts(), 2, "محاولتان" },
        { count_words::attempts(), 100, "100 محاولة" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(countedText(c.count, c.words), QString::fromUtf8(c.text)) << c.count << " " << c.text;
}

TEST(Format, AChosenSetIsSortedAndHoldsEachOnce)
{
    // Sorted and without repeats, the same choices give an equal array in whatever order they were
    // picked.
    EXPECT_EQ(json_text::chosenSet({ QStringLiteral("whatsapp"), QStringLiteral("sms"), QStringLiteral("whatsapp") }),
        (QJsonArray { QStringLiteral("sms"), QStringLiteral("whatsapp") }));
    // Choosing nothing gives an empty array, not null.
    EXPECT_EQ(json_text::chosenSet({}), QJsonArray());
}

TEST(Format, Labels)
{
    EXPECT_EQ(movementTypeLabel("receipt"), QStringLiteral("استلام"));
    EXPECT_EQ(deliveryStatusLabel("in_transit"), QStringLiteral("في الطريق"));
    EXPECT_EQ(paymentMethodLabel("cash_on_delivery"), QStringLiteral("عند الاستلام"));
    EXPECT_EQ(roleLabel("company_manager"), QStringLiteral("مدير شركة"));
    EXPECT_EQ(whatsappStatusLabel("read"), QStringLiteral("مَقروء"));
    // An unknown role shows its own code, so the reader still sees what was stored.
    EXPECT_EQ(roleLabel("unknown_role"), "unknown_role");
    EXPECT_EQ(companyTypeLabel(QStringLiteral("pharmacy")), QStringLiteral("صيدلية"));
    // An unknown company type falls back to the general label instead of its code, and so does a
    // missing one.
    EXPECT_EQ(companyTypeLabel(QStringLiteral("spaceship")), QStringLiteral("متنوّع / عام"));
    EXPECT_EQ(companyTypeLabel(std::nullopt), QStringLiteral("متنوّع / عام"));
    // The size and the first entry of the list are pinned, so adding a type or moving grocery from
    // the top needs a change here.
    EXPECT_EQ(kCompanyTypes().size(), 11);
    EXPECT_EQ(kCompanyTypes().first().code, "grocery");
}

} // namespace
