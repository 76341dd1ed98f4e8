/*
 * Builds both date fields with one lambda called twice, so the order of those two calls alone
 * decides which field leads the row.
 */
#include "screens/inventory/date_pair.h"

#include "widgets/ux/ux_date_field.h"

#include <QBoxLayout>

using namespace kit;

namespace date_pair {

DatePair make(const QString &productionLabel, const QString &expiryLabel, bool expiryFirst,
    const std::function<void(bool expiry)> &pick, QWidget *parent)
{
    DatePair pair {};
    pair.row = new QHBoxLayout;
    pair.row->setSpacing(8);
    const auto field = [&](bool expiry) {
        // The tap handler copies pick and expiry, because it runs long after make has returned and
        // its parameters are gone.
        auto *made = new UxDateField(
            expiry ? expiryLabel : productionLabel, std::nullopt, [pick, expiry] { pick(expiry); }, {}, parent);
        made->setObjectName(expiry ? QStringLiteral("expiryDate") : QStringLiteral("productionDate"));
        (expiry ? pair.expiry : pair.production) = made;
        pair.row->addWidget(made, 1);
    };
    field(expiryFirst);
    field(!expiryFirst);
    return pair;
}

} // namespace date_pair
