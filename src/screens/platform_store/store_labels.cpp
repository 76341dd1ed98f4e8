/*
 * Maps order status codes to Arabic labels, badge tones and the list's filter chips. The three
 * tables are separate but use the same six codes, so a new status has to be added to each.
 */
#include "screens/platform_store/store_labels.h"

#include "utils/code_table.h"

using namespace kit;

QString platformOrderStatusLabel(const QString &code)
{
    // The code itself is passed as the last argument, the fallback, so an unknown status shows as
    // its raw code; the tone lookup falls back to neutral.
    return valueOfCode<QString>(code,
        { { "confirmed", QStringLiteral("مؤكَّد") }, { "preparing", QStringLiteral("قيد التجهيز") },
            { "out_for_delivery", QStringLiteral("خرج للتوصيل") },
            { "delivered", QStringLiteral("مُسلَّم — بانتظار تأكيدك") }, { "received", QStringLiteral("مُستَلَم") },
            { "canceled", QStringLiteral("مُلغى") } },
        code);
}

UxTone platformOrderStatusTone(const QString &code)
{
    return valueOfCode(code,
        { std::pair { "confirmed", UxTone::warning }, { "preparing", UxTone::info },
            { "out_for_delivery", UxTone::info }, { "delivered", UxTone::gold }, { "received", UxTone::success },
            { "canceled", UxTone::danger } },
        UxTone::neutral);
}

const QList<PlatformOrderFilter> &platformOrderFilters()
{
    // Built on the first call and kept for the rest of the program, so callers may hold the
    // reference. The order here is the order of the filters.
    static const QList<PlatformOrderFilter> filters {
        { QStringLiteral("confirmed"), QStringLiteral("مؤكَّد") },
        { QStringLiteral("preparing"), QStringLiteral("قيد التجهيز") },
        { QStringLiteral("out_for_delivery"), QStringLiteral("خرج للتوصيل") },
        { QStringLiteral("delivered"), QStringLiteral("بانتظار الاستلام") },
        { QStringLiteral("received"), QStringLiteral("مُستَلَم") },
        { QStringLiteral("canceled"), QStringLiteral("مُلغى") },
    };
    return filters;
}
