#pragma once

// Name search over Arabic text. SQLite's LIKE and FTS5 fold neither hamza forms nor Arabic-Indic
// digits, so names are searched through a normalised copy.

#include <QString>

namespace SQLite {
class Database;
}

// The form both a name and a query are reduced to before comparing: lower case; harakat, the
// superscript alef and tatweel removed; أ إ آ ٱ → ا; ى → ي; ة → ه; Arabic-Indic and extended
// Arabic-Indic digits → ASCII digits.
QString foldForSearch(const QString &text);

// Registers velmar_fold(text) on the connection (a deterministic SQL form of foldForSearch), and
// velmar_folded_contains(text, needle): 1 when the text, folded by foldForSearch, contains the needle
// (given folded already), else 0; 0 for a NULL text. It folds as it reads, for the columns that have no
// stored folded copy (codes, and names of rows written without one).
void registerSearchFunctions(SQLite::Database &db);
