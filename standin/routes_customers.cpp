// The shop's customers. Their debt ("outstanding") moves only with sales and collections.

#include "collections.h"
#include "routes.h"
#include "util.h"

namespace standin {

void registerCustomerRoutes(Api &api)
{
    CollectionSpec customers;
    customers.path = QStringLiteral("/me/customers");
    customers.collection = QStringLiteral("customers");
    customers.read = Access::staff();
    customers.write = Access::staff();
    customers.filters = {{QStringLiteral("isActive"), {}, CollectionFilter::Kind::Bool}};
    customers.search = {QStringLiteral("name"), QStringLiteral("phone")};
    customers.required = {QStringLiteral("name")};
    customers.readOnly = {QStringLiteral("outstanding")};
    customers.defaults = {{QStringLiteral("outstanding"), 0}, {QStringLiteral("isActive"), true}};
    customers.sortField = QStringLiteral("name");
    customers.validate = [](Context &, QJsonObject &doc, const QJsonObject *) {
        const QJsonValue limit = doc.value(QStringLiteral("creditLimit"));
        if (!isAbsent(limit) && (!strictNumber(limit) || *strictNumber(limit) < 0))
            throw HttpError(422, QStringLiteral("حدّ الدين غير صالح"));
    };
    customers.beforeRemove = [](Context &, const QJsonObject &doc) {
        if (readNumber(doc.value(QStringLiteral("outstanding"))).value_or(0) > 0)
            throw HttpError(409, QStringLiteral("لا يمكن حذف عميل عليه دين"));
    };
    addCollection(api, customers);
}

} // namespace standin
