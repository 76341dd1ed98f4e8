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
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SQLite {
class Statement;
}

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

// Shapes a piece of a list's documents for the reply, in place: a few hundred at a time, so what they
// join (a product's variants, a level's warehouse) is read once for the piece.
using PresentPiece = std::function<void(Context &ctx, std::vector<QJsonObject> &docs)>;

// A whole list sent while it is read, for a collection that grows with the catalog: the documents that
// `rows` steps through (their stored text in its first column, in the list's order) go a piece of a
// few hundred at a time, each piece presented and written as Reply::json writes an array, with `total`
// in X-Total-Count. Its statement steps on the request's store: a read keeps its reading store, and the
// moment its read transaction sees, until the reply has gone; nothing more is read once the client has
// gone. `keep` drops documents as CollectionSpec::keep does, after the first `skip` kept ones.
Reply streamedList(Context &ctx, std::unique_ptr<SQLite::Statement> rows, qint64 total, PresentPiece present,
    std::function<bool(Context &, const QJsonObject &)> keep = {}, qint64 skip = 0);
// Writes the element of a whole list for the statement's current row, as JSON text, onto `out`.
using WriteRow = std::function<void(Context &ctx, SQLite::Statement &row, QByteArray &out)>;
// A whole list sent as streamedList sends it, each row written by `write` from what the statement
// reads: a list of a million rows is written from their stored texts, not decoded and encoded again.
Reply streamedRows(Context &ctx, std::unique_ptr<SQLite::Statement> rows, qint64 total, WriteRow write);
// How many rows the whole lists' statements have stepped through since the process started, every list
// together: the control area reports it, so a test sees how much of a list was read, not only sent.
qint64 streamedListRows();

// The reply of a list route: a page (with `limit`) read at once by listDocuments; without a limit, the
// whole list streamed. Each document is presented by `present`, else by the collection's own `present`.
Reply listReply(Context &ctx, const CollectionSpec &spec, PresentPiece present = {});

// Building blocks for handlers that do more than the generic routes.
// The conditions of a list over its documents `d` (the company's live ones of the collection, through
// the filters and the search asked for), and the values of their parameters.
struct ListQuery {
    std::string where = "d.collection = :collection AND d.company_id IS :company AND d.deleted_at IS NULL";
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, int>> flags;
    // Whether anything beyond the company's live documents is asked for.
    bool narrowed = false;

    std::string parameter(std::string value);
    // Binds :collection, :company and the values.
    void bind(SQLite::Statement &st, const QString &collection, const QString &companyId) const;
    // Binds the values only.
    void bindValues(SQLite::Statement &st) const;
};
// The list's query as the request asks for it, and in `order` its ORDER BY (creation order unless the
// spec sorts by a field). A filter or a search with a bad value is a 400.
ListQuery listQuery(Context &ctx, const CollectionSpec &spec, std::string &order);
// A page of the list: SQL filters, orders and pages the stored documents, so a page of 20 reads
// about 20 of them whatever the size of the collection. Sets X-Total-Count on the reply.
QJsonArray listDocuments(Context &ctx, const CollectionSpec &spec, Reply &reply);
// A paging parameter (offset, limit): fallback when absent or empty; anything but a whole number from
// 0 up is a 400.
int queryCount(Context &ctx, const QString &name, int fallback);

} // namespace standin
