#pragma once

// The generic collection: list (query filters, search, paging), get, create, patch and delete over
// one company's JSON documents. A route family declares one with a few lines:
//
//   CollectionSpec customers;
//   customers.path = "/me/customers";
//   customers.collection = "customers";
//   customers.search = {"name", "phone"};
//   customers.required = {"name"};
//   addCollection(api, customers);
//
// and adds hooks for the logic a plain document store lacks.

#include "api.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace standin {

struct CollectionFilter {
    enum class Kind { Text, Bool };
    QString param; // query parameter
    QString field; // document field it compares with (the same name when empty)
    Kind kind = Kind::Text;
};

struct CollectionSpec {
    QString path; // under /api, without the trailing "/{id}"
    QString collection; // store name of the documents
    Access read = Access::staff();
    Access write = Access::management();

    std::vector<CollectionFilter> filters;
    QStringList search; // fields matched by ?search= (folded, any part of the text)
    // A further match for ?search= on what the document's own fields do not hold (a product's
    // variant barcodes): an SQL condition on the document `d` that may read :needle (the folded
    // search text) and :company.
    QString searchMoreSql;
    // Filters a list by query parameters the plain filters cannot express; false drops the document.
    // The list then reads every document the filters let through, so only small collections have one.
    std::function<bool(Context &, const QJsonObject &doc)> keep;
    QStringList required; // fields a create must give (non-empty text, or any non-null value)
    // Fields that hold the id of another document of the same company: the create and patch routes
    // link them (an id of another company, or of nothing, is a 404 and nothing is written).
    std::vector<BodyLink> references;
    QStringList readOnly; // fields the server keeps itself; a write leaves them as they are
    QJsonObject defaults; // fields a create fills when the body leaves them out
    QString sortField; // list order; creation order when empty
    bool sortDescending = false;

    bool list = true, get = true, create = true, patch = true, remove = true;

    // Checks or completes a document before it is written; `before` is none on create. Throws
    // HttpError to refuse.
    std::function<void(Context &, QJsonObject &doc, const QJsonObject *before)> validate;
    // Shapes a stored document for a reply (adds joined fields, drops internal ones).
    std::function<QJsonObject(Context &, const QJsonObject &doc)> present;
    // Runs after a create or a patch has been written (side effects in other collections).
    std::function<void(Context &, const QJsonObject &doc, const QJsonObject *before)> afterWrite;
    // Runs before a delete; throws HttpError to refuse (a record still in use).
    std::function<void(Context &, const QJsonObject &doc)> beforeRemove;
};

void addCollection(Api &api, const CollectionSpec &spec);

// Building blocks for handlers that do more than the generic routes.
// A page of the list: SQL filters, orders and pages the stored documents, so a page of 20 reads
// about 20 of them whatever the size of the collection. Sets X-Total-Count on the reply.
QJsonArray listDocuments(Context &ctx, const CollectionSpec &spec, Reply &reply);
// A paging parameter (offset, limit): fallback when absent or empty; anything but a whole number from
// 0 up is a 400.
int queryCount(Context &ctx, const QString &name, int fallback);

} // namespace standin
