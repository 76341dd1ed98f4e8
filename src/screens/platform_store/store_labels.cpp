#include "screens/platform_store/store_labels.h"

QString platformOrderStatusLabel(const QString &code)
{
    if (code == QLatin1String("confirmed"))
        return QStringLiteral("مؤكَّد");
    if (code == QLatin1String("preparing"))
        return QStringLiteral("قيد التجهيز");
    if (code == QLatin1String("out_for_delivery"))
        return QStringLiteral("خرج للتوصيل");
    if (code == QLatin1String("delivered"))
        return QStringLiteral("مُسلَّم — بانتظار تأكيدك");
    if (code == QLatin1String("received"))
        return QStringLiteral("مُستَلَم");
    if (code == QLatin1String("canceled"))
        return QStringLiteral("مُلغى");
    return code;
}

UxTone platformOrderStatusTone(const QString &code)
{
    if (code == QLatin1String("confirmed"))
        return UxTone::warning;
    if (code == QLatin1String("preparing") || code == QLatin1String("out_for_delivery"))
        return UxTone::info;
    if (code == QLatin1String("delivered"))
        return UxTone::gold;
    if (code == QLatin1String("received"))
        return UxTone::success;
    if (code == QLatin1String("canceled"))
        return UxTone::danger;
    return UxTone::neutral;
}

const QList<PlatformOrderFilter> &platformOrderFilters()
{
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
