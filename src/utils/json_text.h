#pragma once

// A server field as text, the one way every page and service reads one; and a set the user chose, the
// one way a body sends one.

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace json_text {

// How a number is written. Shortest, as the server's ids and codes need: a whole number in full, with
// neither ".0" nor an exponent (12.0 as "12", 1e21 as its 22 digits), any other in the shortest form
// that reads back the same ("12.5", "1e-07"). Positional: the same digits, never with an exponent
// (a number a form gives to edit: "0.0000001").
enum class Numbers { shortest, positional };
// Whether true and false are written as "true" and "false", or give no text like any other non-text.
enum class Booleans { none, words };

// A string as it is, a number written as `numbers` says, a boolean as `booleans` says; any other value
// (null, missing, an array or an object) gives no text.
QString textOf(const QJsonValue &value, Numbers numbers = Numbers::shortest, Booleans booleans = Booleans::none);

// Codes or ids the user ticked (channels, companies, store types), sorted and each once. A write whose
// answer was lost keeps its key by its body, so the same choice ticked in another order must make the
// same body: sent again, it goes under that key and the server does it once.
QJsonArray chosenSet(QStringList codes);

} // namespace json_text
