#include "data/database_search.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

QString foldForSearch(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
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
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = foldForSearch(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}
} // namespace

void registerSearchFunctions(SQLite::Database &db)
{
    db.createFunction("velmar_fold", 1, true, nullptr, &sqlFold);
}
