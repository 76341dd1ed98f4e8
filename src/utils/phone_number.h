#pragma once

// Phone numbers as staff type them into a phone field (a country chosen beside the number) and as the
// server keeps them: in international form, "+", the dial code, then digits.

#include "utils/country_codes.h"

#include <QString>

#include <optional>

struct ComposedPhone {
    QString number; // empty when nothing but blanks and separators was typed
    std::optional<Country> country; // the country of the number, when its dial code names one
    bool typedWhole = false; // typed with its own "+" or "00"
};

// Puts a typed number into international form. Blanks, "-", "(", ")" and the invisible direction
// marks that text copied out of a right-to-left line carries are removed; Arabic-Indic digits are
// read as digits. A number typed with a leading "+" or "00" is already international: it is kept
// whole ("00" read as "+") and its country is found by its dial code. Only otherwise does the chosen
// country's dial code go before the number, without the number's leading zeros. So a number pasted
// whole never gets a second dial code.
ComposedPhone composePhone(const QString &typed, const Country &chosen);

struct PhoneParts {
    Country country;
    QString local;
};

// A stored number as a phone field shows it: the country its dial code names and the rest of it; when
// it names none (no leading "+", or no known dial code), the default country and the whole text.
PhoneParts splitStoredPhone(const QString &stored);
