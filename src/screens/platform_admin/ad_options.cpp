/*
 * Holds the fixed choices for an ad as tables of code and Arabic label, and turns a code into its
 * label. The form fills its drop-downs from the tables, and the label functions each pass their
 * own table to one shared lookup, so a row added to a table reaches both.
 */
#include "screens/platform_admin/ad_options.h"

const QList<AdOption> &kAdContentTypes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers. The other tables work alike.
    static const QList<AdOption> table { { QStringLiteral("image"), QStringLiteral("صورة") },
        { QStringLiteral("video"), QStringLiteral("فيديو MP4") },
        { QStringLiteral("rich_text"), QStringLiteral("نص إعلاني") } };
    return table;
}

const QList<AdOption> &kAdAudiences()
{
    static const QList<AdOption> table { { QStringLiteral("all"), QStringLiteral("كل المشتركين") },
        { QStringLiteral("by_type"), QStringLiteral("حسب نوع المتجر") },
        { QStringLiteral("specific"), QStringLiteral("شركات محددة") } };
    return table;
}

const QList<AdOption> &kAdFrequencies()
{
    static const QList<AdOption> table { { QStringLiteral("once_per_user"), QStringLiteral("مرة واحدة لكل مستخدم") },
        { QStringLiteral("once_per_day"), QStringLiteral("مرة واحدة يومياً") },
        { QStringLiteral("every_open"), QStringLiteral("في كل فتح") } };
    return table;
}

const QList<AdOption> &kAdDisplayModes()
{
    static const QList<AdOption> table { { QStringLiteral("auto_dismiss"), QStringLiteral("يختفي تلقائياً") },
        { QStringLiteral("sticky"), QStringLiteral("مثبّت حتى الإغلاق") } };
    return table;
}

const QList<AdOption> &kAdButtonTargets()
{
    static const QList<AdOption> table { { QStringLiteral("external"), QStringLiteral("رابط خارجي") },
        { QStringLiteral("platform_store"), QStringLiteral("متجر المنصة") } };
    return table;
}

QString adOptionLabel(const QList<AdOption> &table, const std::optional<QString> &code)
{
    // Only an absent code gives the dash. An empty string counts as a code: matching no row, it
    // comes back empty.
    if (!code)
        return QStringLiteral("—");
    for (const AdOption &option : table) {
        if (option.code == *code)
            return option.label;
    }
    return *code;
}

QString adContentTypeLabel(const std::optional<QString> &code)
{
    return adOptionLabel(kAdContentTypes(), code);
}

QString adAudienceLabel(const std::optional<QString> &code)
{
    return adOptionLabel(kAdAudiences(), code);
}

QString adFrequencyLabel(const std::optional<QString> &code)
{
    return adOptionLabel(kAdFrequencies(), code);
}
