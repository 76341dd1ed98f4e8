/*
 * Holds the table of countries and answers from it which one is the default, how a country's flag
 * is written and which country a phone number belongs to. Table order is behaviour as well as
 * display: it sets the default and settles equal dial codes. matchByDialCode() scans the whole
 * table and hands back a copy of the country with the remaining text; composePhone() and
 * splitStoredPhone() both build on that match.
 */
#include "utils/country_codes.h"

// The size must follow the number of rows. With too few rows the array ends in empty countries,
// and since every text starts with an empty dial code, such an entry would match a "+" number that
// no other row matches.
const std::array<Country, 42> kCountries = { {
    { QStringLiteral("سوريا"), QStringLiteral("SY"), QStringLiteral("+963") },
    { QStringLiteral("تركيا"), QStringLiteral("TR"), QStringLiteral("+90") },
    { QStringLiteral("لبنان"), QStringLiteral("LB"), QStringLiteral("+961") },
    { QStringLiteral("العراق"), QStringLiteral("IQ"), QStringLiteral("+964") },
    { QStringLiteral("الأردن"), QStringLiteral("JO"), QStringLiteral("+962") },
    { QStringLiteral("فلسطين"), QStringLiteral("PS"), QStringLiteral("+970") },
    { QStringLiteral("مصر"), QStringLiteral("EG"), QStringLiteral("+20") },
    { QStringLiteral("السعودية"), QStringLiteral("SA"), QStringLiteral("+966") },
    { QStringLiteral("الإمارات"), QStringLiteral("AE"), QStringLiteral("+971") },
    { QStringLiteral("قطر"), QStringLiteral("QA"), QStringLiteral("+974") },
    { QStringLiteral("الكويت"), QStringLiteral("KW"), QStringLiteral("+965") },
    { QStringLiteral("البحرين"), QStringLiteral("BH"), QStringLiteral("+973") },
    { QStringLiteral("عُمان"), QStringLiteral("OM"), QStringLiteral("+968") },
    { QStringLiteral("اليمن"), QStringLiteral("YE"), QStringLiteral("+967") },
    { QStringLiteral("ألمانيا"), QStringLiteral("DE"), QStringLiteral("+49") },
    { QStringLiteral("الجزائر"), QStringLiteral("DZ"), QStringLiteral("+213") },
    { QStringLiteral("الصين"), QStringLiteral("CN"), QStringLiteral("+86") },
    { QStringLiteral("السودان"), QStringLiteral("SD"), QStringLiteral("+249") },
    { QStringLiteral("أستراليا"), QStringLiteral("AU"), QStringLiteral("+61") },
    { QStringLiteral("إسبانيا"), QStringLiteral("ES"), QStringLiteral("+34") },
    { QStringLiteral("إيطاليا"), QStringLiteral("IT"), QStringLiteral("+39") },
    { QStringLiteral("إيران"), QStringLiteral("IR"), QStringLiteral("+98") },
    { QStringLiteral("باكستان"), QStringLiteral("PK"), QStringLiteral("+92") },
    { QStringLiteral("البرازيل"), QStringLiteral("BR"), QStringLiteral("+55") },
    { QStringLiteral("بريطانيا"), QStringLiteral("GB"), QStringLiteral("+44") },
    { QStringLiteral("تونس"), QStringLiteral("TN"), QStringLiteral("+216") },
    { QStringLiteral("الدنمارك"), QStringLiteral("DK"), QStringLiteral("+45") },
    { QStringLiteral("روسيا"), QStringLiteral("RU"), QStringLiteral("+7") },
    { QStringLiteral("السويد"), QStringLiteral("SE"), QStringLiteral("+46") },
    { QStringLiteral("فرنسا"), QStringLiteral("FR"), QStringLiteral("+33") },
    { QStringLiteral("الفلبين"), QStringLiteral("PH"), QStringLiteral("+63") },
    { QStringLiteral("كندا"), QStringLiteral("CA"), QStringLiteral("+1") },
    { QStringLiteral("كوريا الجنوبية"), QStringLiteral("KR"), QStringLiteral("+82") },
    { QStringLiteral("ماليزيا"), QStringLiteral("MY"), QStringLiteral("+60") },
    { QStringLiteral("المغرب"), QStringLiteral("MA"), QStringLiteral("+212") },
    { QStringLiteral("النرويج"), QStringLiteral("NO"), QStringLiteral("+47") },
    { QStringLiteral("النمسا"), QStringLiteral("AT"), QStringLiteral("+43") },
    { QStringLiteral("الهند"), QStringLiteral("IN"), QStringLiteral("+91") },
    { QStringLiteral("هولندا"), QStringLiteral("NL"), QStringLiteral("+31") },
    { QStringLiteral("الولايات المتحدة"), QStringLiteral("US"), QStringLiteral("+1") },
    { QStringLiteral("اليابان"), QStringLiteral("JP"), QStringLiteral("+81") },
    { QStringLiteral("اليونان"), QStringLiteral("GR"), QStringLiteral("+30") },
} };

const Country &defaultCountry()
{
    // Moving another row to the front also changes the country splitStoredPhone() falls back on.
    return kCountries[0];
}

// Built from isoCode alone: "SY" becomes U+1F1F8 U+1F1FE, which a font with flags draws as one
// picture.
QString Country::flag() const
{
    // The offset below fits capitals only; a small "s" would land on U+1F218, outside the
    // indicator symbols.
    const QString code = isoCode.toUpper();
    // An empty code, as in a default-made Country, ends here too.
    if (code.size() != 2)
        return QString::fromUcs4(U"\U0001F3F3\uFE0F");
    QString symbols;
    for (const QChar letter : code) {
        // A capital letter plus 0x1F1A5 is its regional indicator symbol (A becomes U+1F1E6).
        const char32_t indicator = char32_t(letter.unicode()) + 0x1F1A5;
        // Each symbol lies above U+FFFF and takes two QChars, so a finished flag has size() 4.
        symbols += QString::fromUcs4(&indicator, 1);
    }
    return symbols;
}

std::optional<DialCodeMatch> matchByDialCode(const QString &phone)
{
    const QString text = phone.trimmed();
    // A leading "00" is not understood here; composePhone() turns it into "+" before it asks.
    if (!text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    const Country *best = nullptr;
    for (const Country &country : kCountries) {
        // Only a strictly longer code replaces the best so far. For "+1555" Canada is met first,
        // and the United States, equally long, does not displace it.
        if (text.startsWith(country.dialCode) && (!best || country.dialCode.size() > best->dialCode.size()))
            best = &country;
    }
    if (!best)
        return std::nullopt;
    // "+963 944" gives Syria and " 944": the blank after the code stays, as only the ends were
    // trimmed.
    return DialCodeMatch { *best, text.mid(best->dialCode.size()) };
}
