/*
 * Serves one company's JSON documents over HTTP, with list, get, create, patch and delete routes
 * that a CollectionSpec configures through fields and hooks. addCollection binds the routes.
 * Writes merge the body into a document, check it, let the hooks act and store it, and each reply
 * shows the document through presented. Lists start at listQuery, which turns the request into SQL
 * conditions, values and an order; listDocuments then cuts a page from them, while listReply
 * without a limit hands an open statement to a ListStream that writes the array piece by piece.
 * SQL values are bound by name, so a ListQuery's text and its value lists must stay in step.
 */
#include "collections.h"

#include "store.h"
#include "util.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace standin {

namespace {
// Keys that writeFields skips in a request body. A body that holds them is not refused: the values
// are dropped and the document keeps its own.
const QStringList &serverFields()
{
    static const QStringList fields { QStringLiteral("id"), QStringLiteral("companyId"), QStringLiteral("createdAt"),
        QStringLiteral("updatedAt"), QStringLiteral("deletedAt") };
    return fields;
}

// deletedAt is removed after the hook has run, so a hook that returns the whole stored document
// still does not show it.
QJsonObject presented(Context &ctx, const CollectionSpec &spec, const QJsonObject &doc)
{
    QJsonObject out = spec.present ? spec.present(ctx, doc) : doc;
    out.remove(QStringLiteral("deletedAt"));
    return out;
}

// Looks at the merged document, not at the request body: a patch that leaves a required field out
// passes on the stored value, while one that sets it to blanks gets a 422. The first missing field
// ends the check.
void checkRequired(const CollectionSpec &spec, const QJsonObject &doc)
{
    for (const QString &field : spec.required) {
        const QJsonValue v = doc.value(field);
        if (isAbsent(v) || (v.isString() && v.toString().trimmed().isEmpty()))
            throw HttpError(422, QStringLiteral("الحقل مطلوب: ") + field);
    }
}

// Merges at the top level only: a nested object or array in the body replaces the old one whole.
// Keys the body leaves out keep what doc already held, the defaults on create and the stored
// values on patch. Keys the spec does not mention are stored too.
void writeFields(const CollectionSpec &spec, const QJsonObject &body, QJsonObject &doc)
{
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (serverFields().contains(it.key()) || spec.readOnly.contains(it.key()))
            continue;
        doc.insert(it.key(), it.value());
    }
    // A form that sends an optional link empty means none.
    for (const BodyLink &link : spec.references) {
        // A missing field reads as undefined, which differs from empty text, so it stays missing
        // instead of becoming null.
        if (doc.value(link.field) == QJsonValue(QString()))
            doc.insert(link.field, QJsonValue::Null);
    }
}

} // namespace

// The fallback is returned unchecked and may be negative. Callers pass -1 for limit to tell an
// absent parameter from limit=0, which works because a request cannot send a negative number
// itself.
int queryCount(Context &ctx, const QString &name, int fallback)
{
    auto value = ctx.query(name);
    if (!value || value->isEmpty())
        return fallback;
    bool ok = false;
    // toInt also fails beyond the range of int, so 3000000000 is a 400 and does not wrap round.
    const int n = value->toInt(&ok);
    if (!ok || n < 0)
        throw HttpError(400, QStringLiteral("قيمة غير صالحة للمعامل ") + name);
    return n;
}

namespace {
// A document field as a JSON path, quoted so any key name reads as itself.
std::string pathOf(const QString &field)
{
    // The single quotes are part of the result: name becomes '$."name"', ready to paste into SQL.
    // The field is not bound as a value, so it has to come from a spec, not from the request.
    return "'$.\"" + field.toStdString() + "\"'";
}

// Text that QString::number(d, 'g', 15) could have written: only then can a number field equal it.
bool mayBeNumberText(const QString &text)
{
    // Deliberately loose: "1-2" passes as well, which costs an extra comparison and no wrong
    // match. Text such as "abc" fails and spares the query the number branch.
    static const QRegularExpression number(QStringLiteral("^[-+0-9.eE]+$"));
    return number.match(text).hasMatch();
}

} // namespace

// Numbers the name by the size of both lists, so text and flag parameters never share one: after
// one text and one flag comes :p2. The caller must put the returned name into the SQL, because
// SQLiteCpp throws when a bound name is not in the statement.
std::string ListQuery::parameter(std::string value)
{
    std::string name = ":p" + std::to_string(texts.size() + flags.size());
    texts.emplace_back(name, std::move(value));
    return name;
}

// For statements that do not use :collection and :company. SQLiteCpp copies the bound text, so the
// statement may outlive this ListQuery, as the one listReply streams from does.
void ListQuery::bindValues(SQLite::Statement &st) const
{
    for (const auto &[name, value] : texts)
        st.bind(name.c_str(), value);
    for (const auto &[name, value] : flags)
        st.bind(name.c_str(), value);
}

void ListQuery::bind(SQLite::Statement &st, const QString &collection, const QString &companyId) const
{
    st.bind(":collection", collection.toStdString());
    // An empty company id is bound as NULL. The condition compares with IS, which matches NULL to
    // NULL where = would match no row.
    if (companyId.isEmpty())
        st.bind(":company");
    else
        st.bind(":company", companyId.toStdString());
    bindValues(st);
}

// The filters, the search and the order of a list route in SQL, as listDocuments documents them:
// a text filter compares the field's text (a number's as it is written), a flag filter JSON true,
// the search any part of the folded text of a search field, and the order puts missing values last.
ListQuery listQuery(Context &ctx, const CollectionSpec &spec, std::string &order)
{
    ListQuery q;
    for (const CollectionFilter &filter : spec.filters) {
        auto wanted = ctx.query(filter.param);
        if (!wanted || wanted->isEmpty())
            continue;
        const std::string path = pathOf(filter.field.isEmpty() ? filter.param : filter.field);
        const std::string type = "json_type(d.body, " + path + ")";
        const std::string value = "json_extract(d.body, " + path + ")";
        if (filter.kind == CollectionFilter::Kind::Bool) {
            if (*wanted != QLatin1String("true") && *wanted != QLatin1String("false"))
                throw HttpError(400, QStringLiteral("قيمة غير صالحة للمعامل ") + filter.param);
            // Built as ListQuery::parameter builds its names, but the value goes to flags; both
            // must count the two lists together or names would clash.
            const std::string name = ":p" + std::to_string(q.texts.size() + q.flags.size());
            q.flags.emplace_back(name, *wanted == QLatin1String("true") ? 1 : 0);
            // IS yields 0 or 1 even when the field is missing, so a filter of false matches
            // documents where the field is false, null, absent or not a boolean at all.
            q.where += " AND (" + type + " IS 'true') = " + name;
            q.narrowed = true;
        } else {
            const std::string name = q.parameter(wanted->toStdString());
            // json_extract returns an object or array as its JSON text; the type test keeps such a
            // field from matching a filter that spells the same text.
            std::string match = value + " = " + name + " AND " + type + " = 'text'";
            // A filter of 12 can match the text "12" and the number 12. The outer brackets matter:
            // AND binds tighter than OR, so without them the number branch would escape the
            // company and deletion conditions.
            if (mayBeNumberText(*wanted))
                match = "(" + match + " OR " + type + " IN ('integer', 'real') AND field_text(" + value + ", " + type
                    + ") = " + name + ")";
            q.where += " AND " + match;
            q.narrowed = true;
        }
    }

    if (auto search = ctx.query(QStringLiteral("search")); search && !spec.search.isEmpty()) {
        // The needle is folded as search_fold folds the fields, so both sides compare alike. A
        // search of blanks adds no condition and leaves narrowed as it was.
        const QString needle = foldForSearch(search->trimmed());
        if (!needle.isEmpty()) {
            q.texts.emplace_back(":needle", needle.toStdString());
            std::string any;
            for (const QString &field : spec.search) {
                const std::string path = pathOf(field);
                // instr looks for the literal text, so % and _ in a search are ordinary
                // characters, unlike in LIKE.
                any += (any.empty() ? "" : " OR ") + std::string("instr(search_fold(field_text(json_extract(d.body, ")
                    + path + "), json_type(d.body, " + path + "))), :needle) > 0";
            }
            // Joined inside the same brackets as one more alternative, so it widens the search but
            // not the company or the other filters. It is reached only when the spec names search
            // fields.
            if (!spec.searchMoreSql.isEmpty())
                any += " OR " + spec.searchMoreSql.toStdString();
            q.where += " AND (" + any + ")";
            q.narrowed = true;
        }
    }

    order.clear();
    if (!spec.sortField.isEmpty()) {
        const std::string path = pathOf(spec.sortField);
        const std::string type = "json_type(d.body, " + path + ")";
        const std::string direction = spec.sortDescending ? " DESC" : "";
        // The numeric key compares numbers by value, 9 before 10, where their text would put "10"
        // first. The text key then orders values that are not numbers.
        order = "(" + type + " IS NULL OR " + type + " = 'null')" + direction + ", CASE WHEN " + type
            + " IN ('integer', 'real') THEN json_extract(d.body, " + path + ") END" + direction
            + ", field_text(json_extract(d.body, " + path + "), " + type + ")" + direction + ", ";
    }
    // The rowid settles equal creation times. Without a complete order, rows could move between
    // two pages and be repeated or missed.
    order += "d.created_at, d.rowid";
    return q;
}

namespace {
// How many live documents the filters and the search of a list without a keep hook match.
qint64 countMatching(Context &ctx, const CollectionSpec &spec, const ListQuery &q)
{
    // With no filter or search the conditions are just the company's live documents, so the
    // store's own count answers.
    if (!q.narrowed)
        return ctx.store().liveCount(spec.collection, ctx.companyId());
    SQLite::Statement count(ctx.store().db(), "SELECT COUNT(*) FROM docs d WHERE " + q.where);
    q.bind(count, spec.collection, ctx.companyId());
    // COUNT(*) without GROUP BY gives exactly one row, so the result of the step needs no test.
    count.executeStep();
    return count.getColumn(0).getInt64();
}

// Expects the body in the first column. The bytes are copied, so the object stays valid after the
// next step; text that is not a JSON object gives an empty one.
QJsonObject decoded(SQLite::Statement &st)
{
    return QJsonDocument::fromJson(QByteArray(st.getColumn(0).getText(), st.getColumn(0).getBytes())).object();
}
} // namespace

QJsonArray listDocuments(Context &ctx, const CollectionSpec &spec, Reply &reply)
{
    Store &store = ctx.store();
    std::string order;
    const ListQuery q = listQuery(ctx, spec, order);
    const int offset = queryCount(ctx, QStringLiteral("offset"), 0);
    // A negative count can only be the fallback, so it means no limit. limit=0 is kept as a real
    // limit: an empty page that still carries the total.
    const std::optional<int> limit = [&]() -> std::optional<int> {
        const int n = queryCount(ctx, QStringLiteral("limit"), -1);
        return n < 0 ? std::nullopt : std::optional<int>(n);
    }();

    QJsonArray out;
    qint64 total = 0;
    if (spec.keep) {
        // A hook in C++ decides after SQL has filtered what it can: the page is cut from what it keeps.
        SQLite::Statement st(store.db(), "SELECT d.body FROM docs d WHERE " + q.where + " ORDER BY " + order);
        q.bind(st, spec.collection, ctx.companyId());
        std::vector<QJsonObject> kept;
        while (st.executeStep()) {
            QJsonObject doc = decoded(st);
            if (spec.keep(ctx, doc))
                kept.push_back(std::move(doc));
        }
        total = qint64(kept.size());
        // The sum is made in 64 bits because offset and limit may each be near the top of int.
        // With 7 kept documents, offset 5 and limit 5, items 5 and 6 are presented and the total
        // is 7.
        for (qint64 i = offset; i < total && (!limit || i < qint64(offset) + *limit); ++i)
            out.append(presented(ctx, spec, kept[size_t(i)]));
    } else {
        total = countMatching(ctx, spec, q);
        SQLite::Statement st(store.db(),
            "SELECT d.body FROM docs d WHERE " + q.where + " ORDER BY " + order + " LIMIT :limit OFFSET :offset");
        q.bind(st, spec.collection, ctx.companyId());
        // SQLite reads a limit of -1 as no limit; the clause has to be there because OFFSET cannot
        // stand without it.
        st.bind(":limit", limit.value_or(-1));
        st.bind(":offset", offset);
        while (st.executeStep())
            out.append(presented(ctx, spec, decoded(st)));
    }
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Total-Count", QByteArray::number(total)));
    return out;
}

namespace {
// A piece of a streamed list: this many documents, or fewer when their text has reached kPieceBytes.
constexpr int kPieceRows = 200;
// Tested before each row, so a piece can pass this size by its last document.
constexpr qsizetype kPieceBytes = 256 * 1024;
// A piece reads at most this many documents that `keep` drops, so no call runs long.
constexpr int kPieceReads = 8 * kPieceRows;

// The rows every whole list has stepped through (streamedListRows).
std::atomic<qint64> listRows = 0;

// The state of a streamed list between two pieces: its statement where it stopped, and what a handler's
// context needs (the request outlives its handler only here).
class ListStream
{
public:
    // Copies the request, parameters and caller, since the handler's Context is gone when later
    // pieces are made.
    ListStream(Context &ctx, std::unique_ptr<SQLite::Statement> rows, PresentPiece present,
        std::function<bool(Context &, const QJsonObject &)> keep, qint64 skip)
        : m_request(ctx.request())
        , m_params(ctx.params())
        , m_caller(ctx.caller())
        , m_rows(std::move(rows))
        , m_present(std::move(present))
        , m_keep(std::move(keep))
        , m_skip(skip)
    { }
    ListStream(Context &ctx, std::unique_ptr<SQLite::Statement> rows, WriteRow write)
        : m_request(ctx.request())
        , m_params(ctx.params())
        , m_caller(ctx.caller())
        , m_rows(std::move(rows))
        , m_write(std::move(write))
    { }

    // Appends one piece to out and returns whether more follows. It must not be called again after
    // false: the array is closed and the statement released.
    bool next(Store &store, QByteArray &out)
    {
        Context ctx(m_request, store, m_params, m_caller);
        if (!m_started) {
            out += '[';
            m_started = true;
        }
        if (m_write)
            return nextWritten(ctx, out);
        std::vector<QJsonObject> docs;
        qsizetype bytes = 0;
        // Dropped and skipped documents count towards the bytes and the reads. A call may
        // therefore stop after 1600 reads with nothing added for them and still return true.
        for (int read = 0; !m_done && int(docs.size()) < kPieceRows && bytes < kPieceBytes && read < kPieceReads;
             ++read) {
            if (!m_rows->executeStep()) {
                m_done = true;
                break;
            }
            listRows.fetch_add(1, std::memory_order_relaxed);
            bytes += m_rows->getColumn(0).getBytes();
            QJsonObject doc = decoded(*m_rows);
            if (m_keep && !m_keep(ctx, doc))
                continue;
            // Skipping comes after keep, so the offset counts kept documents, as the page in
            // listDocuments does.
            if (m_skip > 0) {
                --m_skip;
                continue;
            }
            docs.push_back(std::move(doc));
        }
        // Also runs when the piece holds no documents, so the hook must accept an empty vector.
        if (m_present)
            m_present(ctx, docs);
        for (const QJsonObject &doc : docs) {
            // m_first lasts across pieces, so the comma between the last document of one and the
            // first of the next is written too.
            if (!m_first)
                out += ',';
            m_first = false;
            out += QJsonDocument(doc).toJson(QJsonDocument::Compact);
        }
        if (!m_done)
            return true;
        out += ']';
        // Destroys the statement now, ending its read on the store without waiting for the reply
        // to be destroyed.
        m_rows.reset();
        return false;
    }

private:
    // The end shows only when a step finds no row: a list of exactly 200 short rows returns true
    // first, and the next call adds just the closing bracket.
    bool nextWritten(Context &ctx, QByteArray &out)
    {
        const qsizetype start = out.size();
        for (int rows = 0; rows < kPieceRows && out.size() - start < kPieceBytes; ++rows) {
            if (!m_rows->executeStep()) {
                out += ']';
                m_rows.reset();
                return false;
            }
            listRows.fetch_add(1, std::memory_order_relaxed);
            if (!m_first)
                out += ',';
            m_first = false;
            // The separator is already written, so the callback must append exactly one JSON
            // value, even for a row it has little to say about.
            m_write(ctx, *m_rows, out);
        }
        return true;
    }

    Request m_request;
    std::map<QString, QString> m_params;
    std::optional<Session> m_caller;
    std::unique_ptr<SQLite::Statement> m_rows;
    PresentPiece m_present;
    WriteRow m_write;
    std::function<bool(Context &, const QJsonObject &)> m_keep;
    qint64 m_skip = 0;
    bool m_started = false;
    bool m_first = true;
    bool m_done = false;
};
} // namespace

// Includes rows that keep dropped or an offset skipped, but not the rows of listDocuments or of
// listReply's counting pass.
qint64 streamedListRows()
{
    return listRows.load(std::memory_order_relaxed);
}

Reply streamedList(Context &ctx, std::unique_ptr<SQLite::Statement> rows, qint64 total, PresentPiece present,
    std::function<bool(Context &, const QJsonObject &)> keep, qint64 skip)
{
    // Held by shared_ptr because ListStream owns a unique_ptr and cannot be copied; copies of the
    // lambda go on from the same position.
    auto stream = std::make_shared<ListStream>(ctx, std::move(rows), std::move(present), std::move(keep), skip);
    Reply reply = Reply::streamed([stream](Store &store, QByteArray &out) { return stream->next(store, out); });
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Total-Count", QByteArray::number(total)));
    return reply;
}

// Has no keep or skip, so filtering and offset belong in the statement. The total is sent as given
// and must be counted under the same conditions.
Reply streamedRows(Context &ctx, std::unique_ptr<SQLite::Statement> rows, qint64 total, WriteRow write)
{
    auto stream = std::make_shared<ListStream>(ctx, std::move(rows), std::move(write));
    Reply reply = Reply::streamed([stream](Store &store, QByteArray &out) { return stream->next(store, out); });
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Total-Count", QByteArray::number(total)));
    return reply;
}

Reply listReply(Context &ctx, const CollectionSpec &spec, PresentPiece present)
{
    const int offset = queryCount(ctx, QStringLiteral("offset"), 0);
    if (queryCount(ctx, QStringLiteral("limit"), -1) >= 0) {
        // Only collects the X-Total-Count header that listDocuments sets, which is then moved over
        // to the real reply.
        Reply paging;
        const QJsonArray found = listDocuments(ctx, spec, paging);
        std::vector<QJsonObject> docs;
        docs.reserve(size_t(found.size()));
        for (const QJsonValue &doc : found)
            docs.push_back(doc.toObject());
        if (present)
            present(ctx, docs);
        QJsonArray out;
        for (const QJsonObject &doc : docs)
            out.append(doc);
        Reply reply = Reply::json(out);
        reply.headers = paging.headers;
        return reply;
    }

    Store &store = ctx.store();
    std::string order;
    const ListQuery q = listQuery(ctx, spec, order);
    const std::string select = "SELECT d.body FROM docs d WHERE " + q.where + " ORDER BY " + order;
    qint64 total = 0;
    if (spec.keep) {
        // What the hook keeps is known only by reading every document: counted first, then sent.
        SQLite::Statement all(store.db(), select);
        q.bind(all, spec.collection, ctx.companyId());
        while (all.executeStep()) {
            // The hook runs again on each document while streaming, so it must answer the same
            // both times for the total to match what is sent.
            if (spec.keep(ctx, decoded(all)))
                ++total;
        }
    } else {
        total = countMatching(ctx, spec, q);
    }
    // With a keep hook the offset cannot go into the SQL, which counts rows before the hook. If
    // row 1 is dropped, offset 2 must start at row 4, but OFFSET 2 would start at row 3.
    auto rows = std::make_unique<SQLite::Statement>(
        store.db(), spec.keep ? select : select + " LIMIT -1 OFFSET " + std::to_string(offset));
    q.bind(*rows, spec.collection, ctx.companyId());
    // Captures copies of spec and present, because pieces are made after listReply has returned.
    PresentPiece piece = [spec, present](Context &c, std::vector<QJsonObject> &docs) {
        for (QJsonObject &doc : docs)
            doc = presented(c, spec, doc);
        if (present)
            present(c, docs);
    };
    return streamedList(ctx, std::move(rows), total, std::move(piece), spec.keep, spec.keep ? offset : 0);
}

// Each handler holds its own copy of the spec, so the caller's may go out of scope, and changes
// made to it afterwards have no effect on the routes.
void addCollection(Api &api, const CollectionSpec &spec)
{
    const QString item = spec.path + QStringLiteral("/{id}");
    const std::map<QString, QString> scope { { QStringLiteral("id"), spec.collection } };

    if (spec.list) {
        api.get(spec.path, spec.read, [spec](Context &ctx) { return listReply(ctx, spec); });
    }
    if (spec.get) {
        api.get(
            item, spec.read,
            [spec](Context &ctx) {
                return Reply::json(presented(
                    ctx, spec, ctx.store().require(spec.collection, ctx.companyId(), ctx.param(QStringLiteral("id")))));
            },
            scope);
    }
    if (spec.create) {
        api.post(spec.path, spec.write, spec.references, [spec](Context &ctx) {
            const QJsonObject body = ctx.body();
            // Starts from the defaults, so the body wins over them, except for read-only fields,
            // which keep their default.
            QJsonObject doc = spec.defaults;
            writeFields(spec, body, doc);
            // Runs before validate, so a required field cannot be left for that hook to fill in.
            checkRequired(spec, doc);
            if (spec.validate)
                spec.validate(ctx, doc, nullptr);
            // doc becomes what the store returned, so afterWrite and the reply work with the
            // stored document.
            doc = ctx.store().insert(spec.collection, ctx.companyId(), doc);
            if (spec.afterWrite)
                spec.afterWrite(ctx, doc, nullptr);
            return Reply::json(presented(ctx, spec, doc), 201);
        });
    }
    if (spec.patch) {
        api.patch(
            item, spec.write, spec.references,
            [spec](Context &ctx) {
                const QJsonObject body = ctx.body();
                const QJsonObject before
                    = ctx.store().require(spec.collection, ctx.companyId(), ctx.param(QStringLiteral("id")));
                // Edits a copy; before stays untouched so that the hooks can compare old and new
                // values.
                QJsonObject doc = before;
                writeFields(spec, body, doc);
                checkRequired(spec, doc);
                if (spec.validate)
                    spec.validate(ctx, doc, &before);
                // save is given no id or company apart from the document, which is why writeFields
                // must leave those fields as they were stored.
                doc = ctx.store().save(spec.collection, doc);
                if (spec.afterWrite)
                    spec.afterWrite(ctx, doc, &before);
                return Reply::json(presented(ctx, spec, doc));
            },
            scope);
    }
    if (spec.remove) {
        api.del(
            item, spec.write,
            [spec](Context &ctx) {
                const QString id = ctx.param(QStringLiteral("id"));
                // remove takes no company id, so this lookup is the step that ties the id to the
                // caller's company and must come first.
                const QJsonObject doc = ctx.store().require(spec.collection, ctx.companyId(), id);
                // A throw here leaves the handler before anything is removed.
                if (spec.beforeRemove)
                    spec.beforeRemove(ctx, doc);
                ctx.store().remove(spec.collection, id);
                return Reply::json(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("deleted"), true } });
            },
            scope);
    }
}

} // namespace standin
