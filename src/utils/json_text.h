#pragma once

// A server field as text, the one way every page and service reads one.

#include <QJsonValue>
#include <QString>

namespace json_text {

// How a number is written: the shortest form that reads back the same ("1e+21" for a huge one), or the
// same digits in positional notation, never with an exponent (the customers' ids and balances).
enum class Numbers { shortest, positional };
// Whether true and false are written as "true" and "false", or give no text like any other non-text.
enum class Booleans { none, words };

// A string as it is, a number written as `numbers` says, a boolean as `booleans` says; any other value
// (null, missing, an array or an object) gives no text.
QString textOf(const QJsonValue &value, Numbers numbers = Numbers::shortest, Booleans booleans = Booleans::none);

} // namespace json_text
