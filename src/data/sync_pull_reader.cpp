#include "data/sync_pull_reader.h"

#include "data/api_exception.h"
#include "data/database_catalog.h"
#include "data/database_search.h"
#include "format.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <SQLiteCpp/Database.h>
#include <simdjson.h>

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

using namespace simdjson;
using ondemand::json_type;

namespace {

// A reply whose shape the mapping cannot read: the pull fails and writes nothing.
[[noreturn]] void wrongShape(const char *what)
{
    throw TypeException(QString::fromLatin1(what));
}

[[noreturn]] void notJson()
{
    throw FormatException(QStringLiteral("the pull reply is not JSON"));
}

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// ---- value conversions ------------------------------------------------------------------------

std::optional<double> numberFromText(std::string_view text)
{
    return readTypedNumber(qtext(text));
}

// A price, or any number, as a finite JSON number or as text holding one; none for anything else
// (null, a text that is not a number, a list, an object, true or false, a number out of range).
std::optional<double> readPrice(ondemand::value value)
{
    const json_type type = value.type();
    if (type == json_type::number) {
        double number = 0;
        if (value.get_double().get(number) != SUCCESS || !std::isfinite(number))
            return std::nullopt;
        return number;
    }
    if (type == json_type::string)
        return numberFromText(value.get_string().value());
    return std::nullopt;
}

// A price an item is sold or bought at: as readPrice reads it, and none below 0 as well, so an item
// priced below 0 is kept as one whose price could not be read, never sold at it.
std::optional<double> readSellingPrice(ondemand::value value)
{
    const std::optional<double> price = readPrice(value);
    if (!price || *price < 0)
        return std::nullopt;
    return *price == 0 ? 0.0 : *price; // -0 is 0
}

// A number read as readPrice reads it; anything that is none there gives 0.
double toDouble(ondemand::value value)
{
    return readPrice(value).value_or(0);
}

qint64 roundHalfAway(double number)
{
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return qint64(std::round(number));
}

// toDouble rounded to the nearest whole number, halves away from zero; whole numbers stay as they are.
qint64 toInt(ondemand::value value)
{
    if (value.type() == json_type::number) {
        const ondemand::number_type kind = value.get_number_type();
        int64_t whole = 0;
        if (kind == ondemand::number_type::signed_integer && value.get_int64().get(whole) == SUCCESS)
            return whole;
    }
    return roundHalfAway(toDouble(value));
}

bool isNull(ondemand::value value)
{
    return value.type() == json_type::null;
}

// Null is none; any other value goes through the number conversion.
std::optional<double> nullableNumber(ondemand::value value)
{
    if (isNull(value))
        return std::nullopt;
    return toDouble(value);
}

// Hands each member of a pulled object to `read(key, value)` in the reply's order: simdjson reads a
// member's name, then its value, each once.
template<typename F> inline void forEachMember(ondemand::object object, F &&read)
{
    for (auto field : object) {
        const ondemand::raw_json_string key = field.key().value();
        read(key, ondemand::value(field.value()));
    }
}

// A text member stored in `out`; false, with `out` left as it was, when the value is not a text.
inline bool readText(ondemand::value value, QString &out)
{
    if (value.type() != json_type::string)
        return false;
    out = qtext(value.get_string().value());
    return true;
}

std::optional<QString> optionalText(ondemand::value value)
{
    if (value.type() != json_type::string)
        return std::nullopt;
    return qtext(value.get_string().value());
}

std::optional<QDateTime> optionalTime(ondemand::value value)
{
    if (value.type() != json_type::string)
        return std::nullopt;
    return parsePulledTime(value.get_string().value());
}

std::optional<bool> optionalBool(ondemand::value value)
{
    if (value.type() != json_type::boolean)
        return std::nullopt;
    return value.get_bool().value();
}

// "name" of a colour or size object; none when it has none or it is not a text. Null counts as
// missing; any other value that is not an object cannot be read by name.
std::optional<QString> attributeName(ondemand::value value, bool &unreadable)
{
    const json_type type = value.type();
    if (type == json_type::null)
        return std::nullopt;
    if (type != json_type::object) {
        unreadable = true;
        return std::nullopt;
    }
    std::optional<QString> name;
    forEachMember(value.get_object(), [&name](ondemand::raw_json_string key, ondemand::value v) {
        if (key == "name")
            name = optionalText(v);
    });
    return name;
}

// The address of the image with the lowest "sortOrder" (missing counts as 0; the earlier one wins a
// tie); none without images or with an empty address.
std::optional<QString> firstImageUrl(ondemand::value images)
{
    if (images.type() != json_type::array)
        return std::nullopt;
    bool found = false;
    double bestOrder = 0;
    std::optional<QString> bestUrl;
    for (auto element : images.get_array()) {
        ondemand::value image = element.value();
        if (image.type() != json_type::object)
            continue;
        double order = 0;
        std::optional<QString> url;
        forEachMember(image.get_object(), [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "sortOrder") {
                if (v.type() == json_type::number)
                    order = toDouble(v);
            } else if (key == "url") {
                url = optionalText(v);
            }
        });
        if (!found || order < bestOrder) {
            found = true;
            bestOrder = order;
            bestUrl = url;
        }
    }
    if (!bestUrl || bestUrl->isEmpty())
        return std::nullopt;
    return bestUrl;
}

// ---- the reply's text --------------------------------------------------------------------------

// The window ended before a value did, but the reply goes on: the step is tried again on a larger
// window.
struct NeedMore {
};

// A walk over the reply's raw text that checks it is JSON as it goes (strings with their escapes,
// numbers, the three words, objects and lists, at any depth) and finds where each value ends, so that
// simdjson can be given one piece at a time. The bytes of the pieces given to simdjson are checked as
// UTF-8 by simdjson itself; the rest by the reader.
struct Cursor {
    const char *p;
    const char *end;
    // True when `end` is the end of the reply.
    bool final;

    static constexpr int kMaxDepth = 256;

    [[noreturn]] void cutShort() const
    {
        if (final)
            throw FormatException(QStringLiteral("the pull reply is cut short"));
        throw NeedMore {};
    }

    bool atEnd() const { return p >= end; }

    char peek() const
    {
        if (p >= end)
            cutShort();
        return *p;
    }

    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool startsWith(std::string_view word) const
    {
        return size_t(end - p) >= word.size() && std::string_view(p, word.size()) == word;
    }

    void expect(char c)
    {
        if (peek() != c)
            notJson();
        ++p;
    }

    // From an opening quote to just past the closing one. Eight bytes at a time while none of them is
    // a quote, a backslash or a control character.
    void string()
    {
        ++p;
        constexpr uint64_t ones = 0x0101010101010101ULL;
        constexpr uint64_t highs = 0x8080808080808080ULL;
        for (;;) {
            while (end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                const uint64_t quote = word ^ (ones * '"');
                const uint64_t slash = word ^ (ones * '\\');
                const uint64_t special
                    = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word);
                if (special & highs)
                    break;
                p += 8;
            }
            for (int i = 0; i < 8 && p < end; ++i) {
                const unsigned char c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    ++p;
                    return;
                }
                if (c == '\\')
                    break;
                if (c < 0x20)
                    notJson();
                ++p;
            }
            if (p >= end)
                cutShort();
            if (*p != '\\')
                continue;
            if (end - p < 2)
                cutShort();
            const char escaped = p[1];
            if (escaped == 'u') {
                if (end - p < 6)
                    cutShort();
                for (int i = 2; i < 6; ++i) {
                    if (!std::isxdigit(static_cast<unsigned char>(p[i])))
                        notJson();
                }
                p += 6;
            } else if (std::strchr("\"\\/bfnrt", escaped) && escaped != '\0') {
                p += 2;
            } else {
                notJson();
            }
        }
    }

    // A member name as written (names with escapes are not the mapping's and match nothing).
    std::string_view key()
    {
        if (peek() != '"')
            notJson();
        const char *begin = p + 1;
        string();
        return std::string_view(begin, size_t(p - 1 - begin));
    }

    void digits()
    {
        if (peek() < '0' || *p > '9')
            notJson();
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }

    void number()
    {
        if (*p == '-')
            ++p;
        if (peek() == '0')
            ++p;
        else
            digits();
        if (peek() == '.') {
            ++p;
            digits();
        }
        if (peek() == 'e' || *p == 'E') {
            ++p;
            if (peek() == '+' || *p == '-')
                ++p;
            digits();
        }
        // The top level is an object, so a number is always followed by something.
        peek();
    }

    void word(std::string_view expected)
    {
        const size_t available = std::min(expected.size(), size_t(end - p));
        if (std::string_view(p, available) != expected.substr(0, available))
            notJson();
        if (available < expected.size())
            cutShort();
        p += expected.size();
    }

    // Past an object (`Named`: each value after a member name) or a list, from its opening bracket.
    template<char Close, bool Named> void skipContainer(int depth)
    {
        ++p;
        skipSpace();
        if (peek() == Close) {
            ++p;
            return;
        }
        for (;;) {
            skipSpace();
            if constexpr (Named) {
                key();
                skipSpace();
                expect(':');
                skipSpace();
            }
            skipValue(depth + 1);
            skipSpace();
            if (peek() != ',')
                break;
            ++p;
        }
        expect(Close);
    }

    // Past one value, checked whole.
    void skipValue(int depth = 0)
    {
        if (depth > kMaxDepth)
            notJson();
        switch (peek()) {
        case '"':
            string();
            return;
        case '{':
            skipContainer<'}', true>(depth);
            return;
        case '[':
            skipContainer<']', false>(depth);
            return;
        case 't':
            word("true");
            return;
        case 'f':
            word("false");
            return;
        case 'n':
            word("null");
            return;
        default:
            if (*p == '-' || (*p >= '0' && *p <= '9')) {
                number();
                return;
            }
            notJson();
        }
    }
};

// All of the reply in memory.
class BytesInput final : public PullInput
{
public:
    explicit BytesInput(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        m_begin = m_bytes.constData();
        m_end = m_begin + m_bytes.size();
        m_atEnd = true;
    }
    const char *refill(const char *from, size_t) override { return from; }

private:
    QByteArray m_bytes;
};

// The reply in a file, read into one buffer that holds the part being read and slides along it.
class FileInput final : public PullInput
{
public:
    explicit FileInput(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("تعذّر قراءة رد المزامنة: ") + m_file.errorString());
        m_atEnd = false;
        refill(nullptr, 0);
    }

    const char *refill(const char *from, size_t ahead) override
    {
        const size_t keepFrom = from ? size_t(from - m_buffer.data()) : 0;
        const size_t kept = m_used - keepFrom;
        if (kept > 0 && keepFrom > 0)
            std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, kept);
        m_used = kept;
        const size_t wanted = std::max(ahead, kWindow);
        if (m_buffer.size() < wanted)
            m_buffer.resize(wanted);
        while (!m_atEnd && m_used < wanted) {
            const qint64 got = m_file.read(m_buffer.data() + m_used, qint64(m_buffer.size() - m_used));
            if (got < 0)
                throw StateError(QStringLiteral("تعذّر قراءة رد المزامنة: ") + m_file.errorString());
            if (got == 0)
                m_atEnd = true;
            m_used += size_t(got);
        }
        m_begin = m_buffer.data();
        m_end = m_begin + m_used;
        return m_begin;
    }

private:
    static constexpr size_t kWindow = size_t(4) << 20;
    QFile m_file;
    std::string m_buffer;
    size_t m_used = 0;
};

// Elements are gathered into pieces of about this size before simdjson reads them; a deadline is
// looked at after each piece.
constexpr size_t kChunkBytes = 256 * 1024;
// A step of the walk (one element, one member) starts with at least this much of the reply in hand;
// a longer one asks for twice as much until it fits.
constexpr size_t kLookahead = 64 * 1024;

enum class ListKind { Products, Categories, Variants, Warehouses, Stock, Orders, Serials };

// A product with its name folded for the search, which the reading thread does to share the work.
struct FoldedProduct {
    CachedProduct row;
    QString folded;
};

using PulledRow = std::variant<FoldedProduct, CachedVariant, CachedCategory, CachedWarehouse, CachedStockData,
    CachedOrder, CachedSerial>;

void upsertPulled(CatalogWriter &writer, const PulledRow &row)
{
    if (const auto *product = std::get_if<FoldedProduct>(&row))
        writer.upsert(product->row, &product->folded);
    else
        std::visit(
            [&writer](const auto &r) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(r)>, FoldedProduct>)
                    writer.upsert(r);
            },
            row);
}

// The rows of a large reply written on a thread of their own while the next ones are read: reading the
// reply and writing its rows each take about half of a full pull, and a second core can do one while
// the first does the other. The rows go over in batches, in the reply's order, and only a few batches
// wait at a time, so the memory held stays small whatever the size of the reply. The connection is
// used by the writing thread alone until drain() returns.
class RowPipe
{
public:
    explicit RowPipe(CatalogWriter &writer) : m_writer(writer), m_thread([this] { run(); })
    {
        m_filling.reserve(kBatchRows);
    }

    ~RowPipe()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    RowPipe(const RowPipe &) = delete;
    RowPipe &operator=(const RowPipe &) = delete;

    template<typename Row> void push(Row &&row)
    {
        m_filling.emplace_back(std::forward<Row>(row));
        if (m_filling.size() >= kBatchRows)
            send();
    }

    // Once every row pushed has been written; rethrows the writing thread's failure.
    void drain()
    {
        if (!m_filling.empty())
            send();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return (m_queue.empty() && !m_writing) || m_error; });
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    static constexpr size_t kBatchRows = 512;
    static constexpr size_t kMaxWaiting = 8;

    void send()
    {
        // The rows written are let go of here, on the thread that made them: freed on the writing
        // thread, every one of their strings would go back to the other thread's heap under its lock.
        std::deque<std::vector<PulledRow>> written;
        {
            std::lock_guard lock(m_mutex);
            std::swap(written, m_written);
        }
        std::vector<PulledRow> batch;
        if (!written.empty())
            batch = std::move(written.back());
        batch.clear();
        written.clear();
        batch.reserve(kBatchRows);
        std::swap(batch, m_filling);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.size() < kMaxWaiting || m_error; });
        if (m_error)
            std::rethrow_exception(m_error);
        m_queue.push_back(std::move(batch));
        lock.unlock();
        m_changed.notify_all();
    }

    void run()
    {
        for (;;) {
            std::vector<PulledRow> batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_stop; });
                if (m_stop || m_error)
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
                m_writing = true;
            }
            m_changed.notify_all();
            try {
                for (const PulledRow &row : batch)
                    upsertPulled(m_writer, row);
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_writing = false;
                m_written.push_back(std::move(batch));
            }
            m_changed.notify_all();
        }
    }

    CatalogWriter &m_writer;
    std::vector<PulledRow> m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<PulledRow>> m_queue;
    // Written, and waiting to be let go of by the reading thread.
    std::deque<std::vector<PulledRow>> m_written;
    bool m_writing = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace

// ---- the reader --------------------------------------------------------------------------------

class PullReader::Impl
{
public:
    Impl(SQLite::Database &db, std::unique_ptr<PullInput> input, bool fullPull, bool writeAside)
        : m_writer(db), m_input(std::move(input))
    {
        m_meta.fullPull = fullPull;
        m_counts.touched.all = fullPull;
        m_cursor = Cursor { m_input->begin(), m_input->end(), m_input->atEnd() };
        if (writeAside)
            m_pipe = std::make_unique<RowPipe>(m_writer);
    }

    bool readSome(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            if (m_stage == Stage::Done) {
                if (m_pipe)
                    m_pipe->drain();
                return true;
            }
            bool chunkParsed = false;
            step([&] { chunkParsed = advance(); });
            if (chunkParsed && std::chrono::steady_clock::now() >= deadline && m_stage != Stage::Done)
                return false;
        }
    }

    void applyDeletions()
    {
        m_writer.deleteSerials(m_deletedSerials);
        m_writer.deleteProducts(m_deletedProducts);
        m_writer.deleteVariants(m_deletedVariants);
        m_counts.deletions = m_deletedSerials.size() + m_deletedProducts.size() + m_deletedVariants.size();
        touch(m_counts.touched.products, m_deletedProducts);
        touch(m_counts.touched.variants, m_deletedVariants);
    }

    PullCounts m_counts;
    PullMeta m_meta;

private:
    enum class Stage { Start, Member, List, AfterMember, End, Done };

    // One step of the walk, tried again on a longer window when the one in hand ends inside it.
    template<typename F> void step(F &&body)
    {
        size_t ahead = kLookahead;
        for (;;) {
            ensure(ahead);
            const char *start = m_cursor.p;
            try {
                body();
                return;
            } catch (const NeedMore &) {
                m_cursor.p = start;
                ahead *= 2;
            }
        }
    }

    void ensure(size_t ahead)
    {
        if (m_cursor.final || size_t(m_cursor.end - m_cursor.p) >= ahead)
            return;
        m_cursor.p = m_input->refill(m_cursor.p, ahead);
        m_cursor.end = m_input->end();
        m_cursor.final = m_input->atEnd();
    }

    // Moves the walk on by one member or one element; true when a piece was parsed and written.
    bool advance()
    {
        Cursor &c = m_cursor;
        switch (m_stage) {
        case Stage::Start:
            c.skipSpace();
            if (c.atEnd() && c.final)
                throw FormatException(QStringLiteral("an empty pull reply"));
            if (c.peek() == '[')
                wrongShape("the pull reply is not an object");
            c.expect('{');
            c.skipSpace();
            if (c.peek() == '}') {
                ++c.p;
                m_stage = Stage::End;
            } else {
                m_stage = Stage::Member;
            }
            return false;
        case Stage::Member:
            return member();
        case Stage::List:
            return element();
        case Stage::AfterMember:
            c.skipSpace();
            if (c.peek() == ',') {
                ++c.p;
                m_stage = Stage::Member;
                return false;
            }
            c.expect('}');
            m_stage = Stage::End;
            return false;
        case Stage::End:
            c.skipSpace();
            if (!c.atEnd())
                throw FormatException(QStringLiteral("content after the pull reply"));
            if (!c.final)
                c.cutShort();
            m_stage = Stage::Done;
            return false;
        case Stage::Done:
            return false;
        }
        return false;
    }

    bool member()
    {
        Cursor &c = m_cursor;
        c.skipSpace();
        const std::string_view key = c.key();
        if (!validate_utf8(key.data(), key.size()))
            throw FormatException(QStringLiteral("the pull reply is not UTF-8"));
        c.skipSpace();
        c.expect(':');
        c.skipSpace();
        std::optional<ListKind> list;
        if (key == "products")
            list = ListKind::Products;
        else if (key == "categories")
            list = ListKind::Categories;
        else if (key == "variants")
            list = ListKind::Variants;
        else if (key == "warehouses")
            list = ListKind::Warehouses;
        else if (key == "stockLevels")
            list = ListKind::Stock;
        else if (key == "orders")
            list = ListKind::Orders;
        else if (key == "serials")
            list = ListKind::Serials;
        if (list) {
            // A list member: null is an empty list; every element must be an object.
            if (c.peek() == 'n') {
                c.word("null");
                m_stage = Stage::AfterMember;
                return false;
            }
            if (*c.p != '[')
                wrongShape("a list of the pull reply is not a list");
            ++c.p;
            m_list = *list;
            m_firstElement = true;
            m_chunk.assign(1, '[');
            m_stage = Stage::List;
            return false;
        }
        const char *begin = c.p;
        c.skipValue();
        const std::string_view value(begin, size_t(c.p - begin));
        if (key == "exchangeRate")
            withValue(value, [this](ondemand::value v) { exchangeRate(v); });
        else if (key == "prescriptionProductIds")
            withValue(value, [this](ondemand::value v) { prescriptionIds(v); });
        else if (key == "serverTime")
            withValue(value, [this](ondemand::value v) { serverTime(v); });
        else if (!validate_utf8(value.data(), value.size()))
            throw FormatException(QStringLiteral("the pull reply is not UTF-8"));
        m_stage = Stage::AfterMember;
        return false;
    }

    bool element()
    {
        Cursor &c = m_cursor;
        c.skipSpace();
        if (m_firstElement && c.peek() == ']') {
            ++c.p;
            m_stage = Stage::AfterMember;
            return false;
        }
        const char *begin = c.p;
        c.skipValue();
        const char *valueEnd = c.p;
        c.skipSpace();
        const bool last = c.peek() == ']';
        if (!last && *c.p != ',')
            notJson();
        ++c.p;
        // The whole step has been read: from here on nothing asks for more of the reply.
        if (m_chunk.size() > 1)
            m_chunk += ',';
        m_chunk.append(begin, size_t(valueEnd - begin));
        m_firstElement = false;
        bool parsed = false;
        if (last || m_chunk.size() >= kChunkBytes) {
            m_chunk += ']';
            parseChunk([this](ondemand::value item) {
                if (item.type() != json_type::object)
                    wrongShape("an element of a pull list is not an object");
                ondemand::object object = item.get_object().value();
                switch (m_list) {
                case ListKind::Products:
                    product(object);
                    break;
                case ListKind::Categories:
                    category(object);
                    break;
                case ListKind::Variants:
                    variant(object);
                    break;
                case ListKind::Warehouses:
                    warehouse(object);
                    break;
                case ListKind::Stock:
                    stock(object);
                    break;
                case ListKind::Orders:
                    order(object);
                    break;
                case ListKind::Serials:
                    serial(object);
                    break;
                }
            });
            m_chunk.assign(1, '[');
            parsed = true;
        }
        if (last)
            m_stage = Stage::AfterMember;
        return parsed;
    }

    // One member's value read on its own.
    template<typename F> void withValue(std::string_view value, F &&handle)
    {
        m_chunk.assign(1, '[');
        m_chunk.append(value.data(), value.size());
        m_chunk += ']';
        parseChunk([&handle](ondemand::value v) { handle(v); });
    }

    // Parses the chunk, a JSON list, and hands each element on.
    template<typename F> void parseChunk(F &&handle)
    {
        const size_t length = m_chunk.size();
        m_chunk.resize(length + SIMDJSON_PADDING);
        ondemand::document doc = m_parser.iterate(padded_string_view(m_chunk.data(), length, m_chunk.size()));
        for (auto element : doc.get_array())
            handle(element.value());
        const char *rest = nullptr;
        if (doc.current_location().get(rest) == SUCCESS)
            throw FormatException(QStringLiteral("malformed content in the pull reply"));
        m_chunk.resize(length);
    }

    void serverTime(ondemand::value value)
    {
        // No time (null) keeps the last one; a time that cannot be read would be sent back as the next
        // pull's "since" and refused, every pull after it failing.
        if (isNull(value))
            return;
        if (value.type() != json_type::string)
            throw FormatException(QStringLiteral("the pull reply's serverTime is not a time"));
        const std::string_view text = value.get_string().value();
        if (!parsePulledTime(text))
            throw FormatException(QStringLiteral("the pull reply's serverTime is not a time"));
        m_meta.serverTime = qtext(text);
    }

    template<typename Row> void write(Row &&row, qint64 &count)
    {
        if (!m_pipe) {
            m_writer.upsert(row);
        } else if constexpr (std::is_same_v<std::decay_t<Row>, CachedProduct>) {
            QString folded = foldForSearch(row.name);
            m_pipe->push(FoldedProduct { std::forward<Row>(row), std::move(folded) });
        } else {
            m_pipe->push(std::forward<Row>(row));
        }
        ++count;
    }

    // Notes ids a delta wrote or deleted, until there are too many to be worth following one by one.
    void touch(QStringList &list, const QString &id)
    {
        PullTouched &touched = m_counts.touched;
        if (touched.all)
            return;
        if (touched.products.size() + touched.variants.size() + touched.stockVariants.size()
            >= PullTouched::kMaxTouched) {
            touched = PullTouched { true, {}, {}, {}, true };
            return;
        }
        list.append(id);
    }
    void touch(QStringList &list, const QStringList &ids)
    {
        for (const QString &id : ids)
            touch(list, id);
    }

    // A deleted row is not written: its id waits for the deletions after the whole reply.
    static bool setAside(bool deleted, const QString &id, QStringList &deletions)
    {
        if (deleted)
            deletions.append(id);
        return deleted;
    }

    void product(ondemand::object object)
    {
        CachedProduct row;
        // A product whose price is missing or unreadable is kept without one, never at 0.
        row.basePrice = kNoPrice;
        bool hasId = false;
        bool nameIsText = false;
        bool deleted = false;
        forEachMember(object, [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "id") {
                hasId |= readText(v, row.id);
            } else if (key == "name") {
                nameIsText |= readText(v, row.name);
            } else if (key == "deletedAt") {
                deleted = !isNull(v);
            } else if (key == "sku") {
                row.sku = optionalText(v);
            } else if (key == "barcode") {
                row.barcode = optionalText(v);
            } else if (key == "categoryId") {
                row.categoryId = optionalText(v);
            } else if (key == "basePrice") {
                row.basePrice = readSellingPrice(v).value_or(kNoPrice);
            } else if (key == "costPrice") {
                row.costPrice = readSellingPrice(v);
            } else if (key == "pricingCurrency") {
                readText(v, row.pricingCurrency);
            } else if (key == "pricePinned") {
                row.pricePinned = optionalBool(v).value_or(false);
            } else if (key == "pinnedSellPriceSyp") {
                row.pinnedSellPriceSyp = readPrice(v);
            } else if (key == "pinnedCostPriceSyp") {
                row.pinnedCostPriceSyp = readPrice(v);
            } else if (key == "unitOfMeasure") {
                readText(v, row.unitOfMeasure);
            } else if (key == "defaultQuantity") {
                row.defaultQuantity = nullableNumber(v);
            } else if (key == "images") {
                row.imageUrl = firstImageUrl(v);
            } else if (key == "productionDate") {
                row.productionDate = optionalTime(v);
            } else if (key == "expiryDate") {
                row.expiryDate = optionalTime(v);
            } else if (key == "trackingMode") {
                readText(v, row.trackingMode);
            } else if (key == "warrantyMonths") {
                row.warrantyMonths = isNull(v) ? std::nullopt : std::optional<qint64>(toInt(v));
            } else if (key == "isActive") {
                row.isActive = optionalBool(v).value_or(true);
            } else if (key == "updatedAt") {
                row.updatedAt = optionalTime(v);
            }
        });
        if (!hasId)
            wrongShape("a product without a text id");
        if (setAside(deleted, row.id, m_deletedProducts))
            return;
        if (!nameIsText)
            wrongShape("a product without a text name");
        touch(m_counts.touched.products, row.id);
        write(std::move(row), m_counts.products);
    }

    void variant(ondemand::object object)
    {
        CachedVariant row;
        bool hasId = false;
        bool hasProduct = false;
        bool deleted = false;
        bool unreadableAttribute = false;
        std::optional<QString> colour;
        std::optional<QString> size;
        forEachMember(object, [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "id") {
                hasId |= readText(v, row.id);
            } else if (key == "productId") {
                hasProduct |= readText(v, row.productId);
            } else if (key == "deletedAt") {
                deleted = !isNull(v);
            } else if (key == "color") {
                colour = attributeName(v, unreadableAttribute);
            } else if (key == "size") {
                size = attributeName(v, unreadableAttribute);
            } else if (key == "sku") {
                row.sku = optionalText(v);
            } else if (key == "barcode") {
                row.barcode = optionalText(v);
            } else if (key == "priceOverride") {
                // Null is no override: the product's price. An override that cannot be read leaves the
                // variant without a price.
                if (!isNull(v))
                    row.priceOverride = readSellingPrice(v).value_or(kNoPrice);
            } else if (key == "updatedAt") {
                row.updatedAt = optionalTime(v);
            }
        });
        if (!hasId)
            wrongShape("a variant without a text id");
        if (setAside(deleted, row.id, m_deletedVariants))
            return;
        if (!hasProduct)
            wrongShape("a variant without a text product id");
        if (unreadableAttribute)
            wrongShape("a variant colour or size that is not an object");
        QStringList parts;
        if (colour)
            parts.append(*colour);
        if (size)
            parts.append(*size);
        row.label = parts.isEmpty() ? row.sku : std::optional<QString>(parts.join(QStringLiteral(" / ")));
        touch(m_counts.touched.variants, row.id);
        write(std::move(row), m_counts.variants);
    }

    void category(ondemand::object object)
    {
        CachedCategory row;
        bool hasId = false;
        bool hasName = false;
        bool deleted = false;
        forEachMember(object, [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "id")
                hasId = readText(v, row.id);
            else if (key == "name")
                hasName = readText(v, row.name);
            else if (key == "imageUrl")
                row.imageUrl = optionalText(v);
            else if (key == "deletedAt")
                deleted = !isNull(v);
        });
        // A deleted category stays cached: products may still name it.
        if (deleted)
            return;
        if (!hasId || !hasName)
            wrongShape("a category without a text id or name");
        write(std::move(row), m_counts.categories);
        m_counts.touched.categories = true;
    }

    void warehouse(ondemand::object object)
    {
        CachedWarehouse row;
        bool hasId = false;
        bool hasName = false;
        forEachMember(object, [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "id")
                hasId = readText(v, row.id);
            else if (key == "name")
                hasName = readText(v, row.name);
            else if (key == "isDefault")
                row.isDefault = optionalBool(v).value_or(false);
        });
        if (!hasId || !hasName)
            wrongShape("a warehouse without a text id or name");
        write(std::move(row), m_counts.warehouses);
    }

    void stock(ondemand::object object)
    {
        CachedStockData row;
        bool hasVariant = false;
        bool hasWarehouse = false;
        forEachMember(object, [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "variantId")
                hasVariant = readText(v, row.variantId);
            else if (key == "warehouseId")
                hasWarehouse = readText(v, row.warehouseId);
            else if (key == "quantity")
                row.quantity = toInt(v);
        });
        if (!hasVariant || !hasWarehouse)
            wrongShape("a stock level without a text variant or warehouse id");
        touch(m_counts.touched.stockVariants, row.variantId);
        write(std::move(row), m_counts.stockLevels);
    }

    // Orders are few and their whole object is kept as the row's payload: read through QJson.
    void order(ondemand::object object)
    {
        const std::string_view raw = object.raw_json().value();
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray(raw.data(), qsizetype(raw.size())), &error);
        if (error.error != QJsonParseError::NoError || !parsed.isObject())
            throw FormatException(QStringLiteral("an order of the pull reply is not JSON"));
        const QJsonObject o = parsed.object();
        const auto valueText = [](const QJsonValue &v) -> std::optional<QString> {
            if (v.isString())
                return v.toString();
            if (v.isDouble())
                return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            if (v.isBool())
                return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            return std::nullopt;
        };
        const auto time = [](const QJsonValue &v) -> std::optional<QDateTime> {
            if (!v.isString())
                return std::nullopt;
            const QByteArray text = v.toString().toUtf8();
            return parsePulledTime(std::string_view(text.constData(), size_t(text.size())));
        };
        const QJsonValue id = o.value(QStringLiteral("id"));
        if (!id.isString())
            wrongShape("an order without a text id");
        CachedOrder row;
        row.id = id.toString();
        row.orderNumber = valueText(o.value(QStringLiteral("orderNumber"))).value_or(QStringLiteral("—"));
        row.status = valueText(o.value(QStringLiteral("status"))).value_or(QStringLiteral("confirmed"));
        row.paymentStatus = valueText(o.value(QStringLiteral("paymentStatus"))).value_or(QStringLiteral("unpaid"));
        row.customerName = valueText(o.value(QStringLiteral("customerName")));
        row.grandTotal = readNumber(o.value(QStringLiteral("grandTotal"))).value_or(0);
        row.paidTotal = readNumber(o.value(QStringLiteral("paidTotal"))).value_or(0);
        row.createdAt = time(o.value(QStringLiteral("createdAt")));
        row.updatedAt = time(o.value(QStringLiteral("updatedAt")));
        row.payload = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        write(std::move(row), m_counts.orders);
    }

    void serial(ondemand::object object)
    {
        CachedSerial row;
        bool hasId = false;
        bool hasVariant = false;
        bool hasWarehouse = false;
        bool hasNumber = false;
        bool deleted = false;
        forEachMember(object, [&](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "id")
                hasId = readText(v, row.id);
            else if (key == "variantId")
                hasVariant = readText(v, row.variantId);
            else if (key == "warehouseId")
                hasWarehouse = readText(v, row.warehouseId);
            else if (key == "serialNumber")
                hasNumber = readText(v, row.serialNumber);
            else if (key == "status")
                row.status = optionalText(v).value_or(QStringLiteral("in_stock"));
            else if (key == "warrantyEndAt")
                row.warrantyEndAt = optionalTime(v);
            else if (key == "updatedAt")
                row.updatedAt = optionalTime(v);
            else if (key == "deletedAt")
                deleted = !isNull(v);
        });
        if (!hasId)
            wrongShape("a serial number without a text id");
        if (setAside(deleted, row.id, m_deletedSerials))
            return;
        if (!hasVariant || !hasWarehouse || !hasNumber)
            wrongShape("a serial number without its text fields");
        write(std::move(row), m_counts.serials);
    }

    void exchangeRate(ondemand::value value)
    {
        if (value.type() != json_type::object)
            return;
        forEachMember(value.get_object(), [this](ondemand::raw_json_string key, ondemand::value v) {
            if (key == "sellRate")
                m_meta.sellRate = toDouble(v);
            else if (key == "buyRate")
                m_meta.buyRate = toDouble(v);
        });
    }

    void prescriptionIds(ondemand::value value)
    {
        const json_type type = value.type();
        if (type == json_type::null)
            return;
        if (type != json_type::array)
            wrongShape("the prescription list is not a list");
        QJsonArray ids;
        for (auto element : value.get_array()) {
            ondemand::value id = element.value();
            if (id.type() != json_type::string)
                wrongShape("a prescription product id is not a text");
            ids.append(qtext(id.get_string().value()));
        }
        m_meta.prescriptionIds = ids;
    }

    static QString rateText(double rate) { return QString::number(rate, 'g', QLocale::FloatingPointShortest); }

    CatalogWriter m_writer;
    // Set when the rows are written on a thread of their own; declared after the writer, so it is ended
    // before the writer goes.
    std::unique_ptr<RowPipe> m_pipe;
    std::unique_ptr<PullInput> m_input;
    Cursor m_cursor {};
    Stage m_stage = Stage::Start;
    ListKind m_list = ListKind::Products;
    bool m_firstElement = false;
    ondemand::parser m_parser;
    std::string m_chunk;
    QStringList m_deletedProducts;
    QStringList m_deletedVariants;
    QStringList m_deletedSerials;

    friend struct PullMeta;
};

void PullMeta::write(SQLite::Database &db) const
{
    const auto rateText = [](double rate) { return QString::number(rate, 'g', QLocale::FloatingPointShortest); };
    if (sellRate && *sellRate > 0)
        writeMeta(db, QStringLiteral("usd_sell_rate"), rateText(*sellRate));
    if (buyRate && *buyRate > 0)
        writeMeta(db, QStringLiteral("usd_buy_rate"), rateText(*buyRate));
    // A reply without the list keeps the list in force.
    if (prescriptionIds)
        writeMeta(db, QStringLiteral("prescription_product_ids"),
            QString::fromUtf8(QJsonDocument(*prescriptionIds).toJson(QJsonDocument::Compact)));
    if (serverTime)
        writeMeta(db, QStringLiteral("last_pull_at"), *serverTime);
    if (fullPull)
        writeMeta(db, QStringLiteral("pull_schema"), QString::fromLatin1(kPullSchema));
}

std::unique_ptr<PullInput> PullInput::fromBytes(QByteArray bytes)
{
    return std::make_unique<BytesInput>(std::move(bytes));
}

std::unique_ptr<PullInput> PullInput::fromFile(const QString &path)
{
    return std::make_unique<FileInput>(path);
}

PullReader::PullReader(SQLite::Database &db, std::unique_ptr<PullInput> input, bool fullPull, bool writeAside)
    : m_impl(std::make_unique<Impl>(db, std::move(input), fullPull, writeAside))
{ }

PullReader::~PullReader() = default;

bool PullReader::readSome(std::chrono::steady_clock::time_point deadline)
{
    try {
        return m_impl->readSome(deadline);
    } catch (const simdjson_error &error) {
        throw FormatException(QString::fromUtf8(error.what()));
    }
}

void PullReader::applyDeletions()
{
    m_impl->applyDeletions();
}

const PullCounts &PullReader::counts() const
{
    return m_impl->m_counts;
}

const PullMeta &PullReader::meta() const
{
    return m_impl->m_meta;
}

namespace {

// ---- dates ---------------------------------------------------------------------------------------

bool digits(std::string_view text, size_t at, size_t count, int &out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<QDateTime> parsePulledTime(std::string_view text)
{
    // The common forms are read here ("2025-03-07", "2025-03-07T10:15:30.123Z", "+03:00" offsets):
    // QDateTime::fromString costs microseconds a date, which a full pull pays hundreds of thousands
    // of times. Anything else goes to Qt's own reader.
    int year = 0, month = 0, day = 0;
    if (digits(text, 0, 4, year) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2, month) && text[7] == '-'
        && digits(text, 8, 2, day) && QDate::isValid(year, month, day)) {
        int hour = 0, minute = 0, second = 0, millis = 0;
        size_t at = 10;
        bool ok = true;
        if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
            ok = digits(text, at + 1, 2, hour) && at + 3 < text.size() && text[at + 3] == ':'
                && digits(text, at + 4, 2, minute);
            at += 6;
            if (ok && at < text.size() && text[at] == ':') {
                ok = digits(text, at + 1, 2, second);
                at += 3;
                if (ok && at < text.size() && (text[at] == '.' || text[at] == ',')) {
                    ++at;
                    int scale = 100;
                    size_t start = at;
                    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                        millis += (text[at] - '0') * scale;
                        scale /= 10;
                        ++at;
                    }
                    ok = at > start;
                }
            }
            ok = ok && hour < 24 && minute < 60 && second < 60;
        }
        if (ok) {
            std::optional<int> offsetSeconds;
            if (at < text.size() && text[at] == 'Z' && at + 1 == text.size()) {
                offsetSeconds = 0;
                at = text.size();
            } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                const int sign = text[at] == '-' ? -1 : 1;
                int oh = 0, om = 0;
                size_t next = at + 1;
                if (digits(text, next, 2, oh)) {
                    next += 2;
                    if (next < text.size() && text[next] == ':')
                        ++next;
                    if (next < text.size() && digits(text, next, 2, om))
                        next += 2;
                    if (next == text.size() && oh < 24 && om < 60) {
                        offsetSeconds = sign * (oh * 3600 + om * 60);
                        at = next;
                    }
                }
            }
            if (at == text.size()) {
                if (offsetSeconds) {
                    const qint64 seconds
                        = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - *offsetSeconds;
                    // Qt::UTC, not QTimeZone::utc(): the zone is a shared object, allocated and
                    // looked up again for each date, where a plain UTC time is held inline.
                    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + millis, Qt::UTC);
                }
                return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millis));
            }
        }
    }
    const QString qt = qtext(text);
    QDateTime parsed = QDateTime::fromString(qt, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(qt, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

PullCounts applyPullReply(SQLite::Database &db, std::unique_ptr<PullInput> input, bool fullPull)
{
    PullReader reader(db, std::move(input), fullPull);
    reader.readSome();
    reader.applyDeletions();
    reader.meta().write(db);
    return reader.counts();
}

PullCounts applyPullReply(SQLite::Database &db, const QByteArray &body, bool fullPull)
{
    return applyPullReply(db, PullInput::fromBytes(body), fullPull);
}
