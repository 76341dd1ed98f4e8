#pragma once

// What a record's code (a status, a kind) stands for on a page: a small table of the codes the page
// knows, each with its label, tone or icon, looked up in order.

#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <utility>

// The value of `code` in `table`, `fallback` for a code the table does not know.
template<typename Value>
Value valueOfCode(const QString &code, std::initializer_list<std::pair<const char *, Value>> table, Value fallback)
{
    for (const auto &[known, value] : table) {
        if (code == QLatin1String(known))
            return value;
    }
    return fallback;
}
