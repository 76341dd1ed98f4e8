/*
 * Brings typed phone numbers into international form and splits stored ones for display, finding
 * the country through matchByDialCode().
 */
#include "utils/phone_number.h"

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('(') || c == QLatin1Char(')')
        || c.category() == QChar::Other_Format;
}

} // namespace

ComposedPhone composePhone(const QString &typed, const Country &chosen)
{
    QString phone;
    phone.reserve(typed.size());
    for (const QChar c : typed) {
        if (isSeparator(c))
            continue;
        // Arabic-Indic and Persian digits as the ASCII digits the server reads.
        if (c.category() == QChar::Number_DecimalDigit && c.unicode() > 0x7F)
            phone.append(QChar(u'0' + c.digitValue()));
        else
            phone.append(c);
    }
    if (phone.isEmpty())
        return {};
    // Tested after the clean-up, so "(00) 963" and "٠٠963" count as international too.
    if (phone.startsWith(QLatin1String("00")))
        phone.replace(0, 2, QStringLiteral("+"));
    if (phone.startsWith(QLatin1Char('+'))) {
        // With an unknown dial code the number is still kept; only its country is none.
        const std::optional<DialCodeMatch> match = matchByDialCode(phone);
        return { phone, match ? std::optional<Country>(match->country) : std::nullopt, true };
    }
    // With Syria chosen, "0944 123" loses one zero and becomes "+963944123".
    qsizetype zeros = 0;
    while (zeros < phone.size() && phone.at(zeros) == QLatin1Char('0'))
        ++zeros;
    return { chosen.dialCode + phone.mid(zeros), chosen, false };
}

PhoneParts splitStoredPhone(const QString &stored)
{
    if (const std::optional<DialCodeMatch> match = matchByDialCode(stored))
        return { match->country, match->rest };
    return { defaultCountry(), stored };
}
