/*
 * Reduces names to one spelling and offers the same folding to SQL. foldForSearch does the work on
 * a QString; the two SQL callbacks decode a column's UTF-8, hand it over and give SQLite the
 * answer. Only the searched text is folded here, so a caller folds the needle first.
 * registerSearchFunctions has to run on a connection before a statement on it names either
 * function.
 */
#include "data/database_search.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

QString foldForSearch(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Dropped outright, not replaced, so the result can be shorter than the input.
        if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640)
            continue;
        switch (u) {
        case 0x0622: // آ
        case 0x0623: // أ
        case 0x0625: // إ
        case 0x0671: // ٱ
            out.append(QChar(0x0627));
            continue;
        case 0x0649: // ى
            out.append(QChar(0x064A));
            continue;
        case 0x0629: // ة
            out.append(QChar(0x0647));
            continue;
        default:
            break;
        }
        if (u >= 0x0660 && u <= 0x0669) {
            // Offset from the block's zero: U+0663 is 3 past U+0660 and becomes '3'.
            out.append(QChar(u'0' + (u - 0x0660)));
            continue;
        }
        if (u >= 0x06F0 && u <= 0x06F9) {
            out.append(QChar(u'0' + (u - 0x06F0)));
            continue;
        }
        out.append(c);
    }
    return std::move(out).toLower();
}

namespace {
void sqlFold(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // NULL stays NULL, so a missing text is not mistaken for an empty one.
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text call comes first because it may convert the value to UTF-8; the byte count then
    // belongs to that form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = foldForSearch(QString::fromUtf8(text, bytes)).toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, as folded is destroyed on return.
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

bool isAscii(const char *text, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // Without the cast, a signed char would make bytes from 0x80 up negative, and they would
        // pass as ASCII.
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The needle as a QString, kept by SQLite beside the statement while the argument stays the same.
void dropNeedle(void *needle)
{
    delete static_cast<QString *>(needle);
}

void sqlFoldedContains(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const auto *needle = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const int needleBytes = sqlite3_value_bytes(argv[1]);
    if (needleBytes == 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    // Most codes and many names are ASCII: compared byte by byte, without a copy. Folding ASCII only
    // lower-cases it, so a needle with anything else cannot be found in such a text.
    if (isAscii(text, bytes)) {
        if (!isAscii(needle, needleBytes)) {
            sqlite3_result_int(context, 0);
            return;
        }
        // With 5 bytes of text and a needle of 3, start runs from 0 to 2; a longer needle skips
        // the loop. Only the text is lower-cased, so a capital in the needle never matches.
        for (int start = 0; start + needleBytes <= bytes; ++start) {
            int i = 0;
            while (i < needleBytes && asciiLower(text[start + i]) == needle[i])
                ++i;
            if (i == needleBytes) {
                sqlite3_result_int(context, 1);
                return;
            }
        }
        sqlite3_result_int(context, 0);
        return;
    }
    auto *kept = static_cast<QString *>(sqlite3_get_auxdata(context, 1));
    if (!kept) {
        kept = new QString(QString::fromUtf8(needle, needleBytes));
        sqlite3_set_auxdata(context, 1, kept, &dropNeedle);
        // SQLite may free it at once (a needle that is not a constant): read it back.
        kept = static_cast<QString *>(sqlite3_get_auxdata(context, 1));
    }
    // When SQLite kept nothing, the pointer is null and the needle is decoded again for this row.
    const QString needleText = kept ? *kept : QString::fromUtf8(needle, needleBytes);
    sqlite3_result_int(context, foldForSearch(QString::fromUtf8(text, bytes)).contains(needleText) ? 1 : 0);
}
} // namespace

void registerSearchFunctions(SQLite::Database &db)
{
    // The true flag declares the function deterministic, so equal input must keep giving equal
    // output.
    db.createFunction("velmar_fold", 1, true, nullptr, &sqlFold);
    db.createFunction("velmar_folded_contains", 2, true, nullptr, &sqlFoldedContains);
}
