#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// A country offered by the phone fields: its Arabic name, ISO 3166 two-letter code (capitals) and
// international dial code with its "+".
struct Country {
    QString name;
    QString isoCode;
    QString dialCode;

    // The flag as two regional-indicator symbols, or the white flag when the code is not two letters.
    QString flag() const;

    // Countries are the same when their codes are; the name and dial code do not take part.
    friend bool operator==(const Country &a, const Country &b) { return a.isoCode == b.isoCode; }
};

inline size_t qHash(const Country &country, size_t seed = 0)
{
    return qHash(country.isoCode, seed);
}

// The 42 countries in the order the country picker lists them; Syria first, also the default.
extern const std::array<Country, 42> kCountries;

// The default country of the phone fields.
const Country &defaultCountry();

struct DialCodeMatch {
    Country country;
    QString rest; // everything after the dial code, unchanged (possibly empty)
};

// Splits a stored phone number into its country and the rest: surrounding blanks are removed, the text
// must begin with "+", and the longest matching dial code wins (the first in table order among equally
// long ones, so "+1" gives Canada). None when nothing matches.
std::optional<DialCodeMatch> matchByDialCode(const QString &phone);
