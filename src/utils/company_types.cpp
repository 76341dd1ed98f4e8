/*
 * Keeps the fixed table of store types and finds a code's Arabic label by walking that table in
 * order.
 */
#include "utils/company_types.h"

// The list is built on the first call; later calls return the same object.
const QList<CompanyType> &kCompanyTypes()
{
    // clang-format off
    static const QList<CompanyType> types = {
        {QStringLiteral("grocery"), QStringLiteral("مواد غذائية / بقالة")},
        {QStringLiteral("clothing"), QStringLiteral("ألبسة")},
        {QStringLiteral("pharmacy"), QStringLiteral("صيدلية")},
        {QStringLiteral("electronics"), QStringLiteral("إلكترونيات")},
        {QStringLiteral("mobile_shop"), QStringLiteral("محل موبايل")},
        {QStringLiteral("home_goods"), QStringLiteral("أدوات منزلية")},
        {QStringLiteral("bakery"), QStringLiteral("مخبز")},
        {QStringLiteral("restaurant"), QStringLiteral("مطعم")},
        {QStringLiteral("bookstore"), QStringLiteral("مكتبة وقرطاسية")},
        {QStringLiteral("beauty"), QStringLiteral("مستحضرات تجميل")},
        {QStringLiteral("general"), QStringLiteral("متنوّع / عام")},
    };
    // clang-format on
    return types;
}

QString companyTypeLabel(const std::optional<QString> &code)
{
    if (code) {
        for (const CompanyType &type : kCompanyTypes()) {
            if (type.code == *code)
                return type.label;
        }
    }
    // A missing or unlisted code falls through to the last entry, so "general" must stay at the
    // end of the table.
    return kCompanyTypes().last().label;
}
