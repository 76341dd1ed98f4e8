#include "services/name_index.h"

#include "data/database_search.h"
#include "utils/async.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
constexpr QChar kEnd = QChar(0);

QList<qsizetype> everyEntry(qsizetype count)
{
    QList<qsizetype> all(count);
    for (qsizetype i = 0; i < count; ++i)
        all[i] = i;
    return all;
}

// The entries of `a` that are also in `b`; both in ascending order.
QList<qsizetype> intersect(const QList<qsizetype> &a, const QList<qsizetype> &b)
{
    QList<qsizetype> both;
    both.reserve(std::min(a.size(), b.size()));
    std::set_intersection(a.cbegin(), a.cend(), b.cbegin(), b.cend(), std::back_inserter(both));
    return both;
}
} // namespace

NameIndex NameIndex::fromNames(const QStringList &names)
{
    NameIndex index;
    index.m_starts.reserve(names.size());
    qsizetype chars = 0;
    for (const QString &name : names)
        chars += name.size() + 1;
    index.m_text.reserve(chars);
    for (const QString &name : names)
        index.appendFolded(foldForSearch(name));
    return index;
}

NameIndex NameIndex::fromFolded(const QStringList &folded)
{
    NameIndex index;
    index.m_starts.reserve(folded.size());
    for (const QString &name : folded)
        index.appendFolded(name);
    return index;
}

NameIndex NameIndex::fromJoined(QString joined, QList<qsizetype> starts)
{
    NameIndex index;
    index.m_text = std::move(joined);
    index.m_starts = std::move(starts);
    return index;
}

void NameIndex::reserve(qsizetype entries, qsizetype characters)
{
    m_starts.reserve(entries);
    m_text.reserve(characters + entries);
}

void NameIndex::appendFolded(QStringView folded)
{
    m_starts.append(m_text.size());
    const qsizetype at = m_text.size();
    m_text.append(folded);
    if (folded.contains(kEnd))
        std::replace(m_text.begin() + at, m_text.end(), kEnd, QChar(u' '));
    m_text.append(kEnd);
}

QStringView NameIndex::folded(qsizetype entry) const
{
    const qsizetype start = m_starts[entry];
    const qsizetype end = entry + 1 < m_starts.size() ? m_starts[entry + 1] : m_text.size();
    return QStringView(m_text).mid(start, end - start - 1);
}

QString NameIndex::foldQuery(const QString &query)
{
    QString folded = foldForSearch(query.trimmed());
    folded.remove(kEnd);
    return folded;
}

QList<qsizetype> NameIndex::find(const QString &query) const
{
    const std::atomic<bool> never(false);
    return *find(query, never);
}

std::optional<QList<qsizetype>> NameIndex::find(const QString &query, const std::atomic<bool> &stop) const
{
    const QString folded = foldQuery(query);
    if (folded.isEmpty())
        return everyEntry(size());
    // A large list is searched in two halves at once, one on a second core; a short one is not worth
    // the hand-over.
    constexpr qsizetype kSplitAbove = 50'000;
    if (size() <= kSplitAbove || QThreadPool::globalInstance()->maxThreadCount() < 2)
        return findIn(folded, 0, size(), stop);
    const qsizetype middle = size() / 2;
    QFuture<std::optional<QList<qsizetype>>> upper
        = QtConcurrent::run([this, folded, middle, &stop] { return findIn(folded, middle, size(), stop); });
    std::optional<QList<qsizetype>> found = findIn(folded, 0, middle, stop);
    // Run here instead if no thread of the pool has taken it yet.
    upper.waitForFinished();
    std::optional<QList<qsizetype>> rest = upper.takeResult();
    if (!found || !rest)
        return std::nullopt;
    found->append(*rest);
    return found;
}

std::optional<QList<qsizetype>> NameIndex::findIn(
    const QString &folded, qsizetype first, qsizetype last, const std::atomic<bool> &stop) const
{
    QList<qsizetype> found;
    // Searched a block of names at a time, the stop read between blocks: one pass over a few hundred
    // thousand names takes milliseconds, which a search nobody waits for should not hold a core for.
    // No hit spans two blocks, as none spans two names.
    constexpr qsizetype kBlock = 4096;
    for (qsizetype blockFirst = first; blockFirst < last; blockFirst += kBlock) {
        if (stop.load(std::memory_order_relaxed))
            return std::nullopt;
        const qsizetype blockLast = std::min(last, blockFirst + kBlock);
        // The text of entries blockFirst..blockLast-1, their end marks included.
        const qsizetype end = blockLast < m_starts.size() ? m_starts[blockLast] : m_text.size();
        const QStringView text = QStringView(m_text).first(end);
        qsizetype entry = blockFirst;
        qsizetype from = m_starts[blockFirst];
        for (;;) {
            const qsizetype hit = text.indexOf(folded, from);
            if (hit < 0)
                break;
            // The query holds no end mark, so a hit lies inside one name: the last one starting at or
            // before it. Hits come in order, so the names are walked forward, each start read once, in
            // memory order.
            while (entry + 1 < blockLast && m_starts[entry + 1] <= hit)
                ++entry;
            found.append(entry);
            if (entry + 1 >= blockLast)
                break;
            from = m_starts[entry + 1];
        }
    }
    return found;
}

QList<qsizetype> NameIndex::find(const QString &query, const QList<qsizetype> &candidates) const
{
    const QString wanted = foldQuery(query);
    if (wanted.isEmpty())
        return candidates;
    // Checking most of the names one by one is slower than one pass over them all.
    if (candidates.size() > size() / 8)
        return intersect(find(query), candidates);
    QList<qsizetype> found;
    for (const qsizetype entry : candidates) {
        if (folded(entry).contains(wanted))
            found.append(entry);
    }
    return found;
}

NameSearch::NameSearch(QObject *parent) : QObject(parent)
{ }

NameSearch::~NameSearch() = default;

void NameSearch::setIndex(std::shared_ptr<const NameIndex> index)
{
    m_index = std::move(index);
    m_lastMatches.reset();
    ++m_generation;
    m_pending = true;
    schedule();
}

void NameSearch::setSubset(std::optional<QList<qsizetype>> entries)
{
    m_subset = std::move(entries);
    ++m_subsetGeneration;
    ++m_generation;
    m_pending = true;
    schedule();
}

void NameSearch::setText(const QString &text)
{
    if (text == m_text && !m_pending)
        return;
    m_text = text;
    ++m_generation;
    m_pending = true;
    schedule();
}

void NameSearch::schedule()
{
    if (!m_running && (m_index || NameIndex::foldQuery(m_text).isEmpty()))
        spawn(run(QPointer<NameSearch>(this)), QStringLiteral("name search"));
}

QCoro::Task<> NameSearch::run(QPointer<NameSearch> self)
{
    self->m_running = true;
    while (self) {
        const quint64 generation = self->m_generation;
        const quint64 subsetGeneration = self->m_subsetGeneration;
        const QString folded = NameIndex::foldQuery(self->m_text);
        // A text to look for waits for the index; setIndex starts the search again.
        if (!folded.isEmpty() && !self->m_index)
            break;
        std::shared_ptr<const NameIndex> index = self->m_index;
        const std::optional<QList<qsizetype>> subset = self->m_subset;
        // Typing on from the last answer: only its matches can match.
        std::optional<QList<qsizetype>> candidates;
        if (!self->m_lastFolded.isEmpty() && folded.contains(self->m_lastFolded) && self->m_lastMatches
            && self->m_lastSubsetGeneration == subsetGeneration)
            candidates = self->m_lastMatches;
        QFuture<std::optional<QList<qsizetype>>> matching
            = QtConcurrent::run([index, folded, subset, candidates]() -> std::optional<QList<qsizetype>> {
                  if (folded.isEmpty())
                      return subset;
                  if (candidates)
                      return index->find(folded, *candidates);
                  QList<qsizetype> found = index->find(folded);
                  return subset ? intersect(found, *subset) : found;
              });
        auto finished = qCoro(matching).waitForFinished();
        co_await std::move(finished);
        if (!self)
            co_return;
        if (generation != self->m_generation)
            continue;
        self->m_matches = matching.takeResult();
        self->m_lastFolded = folded;
        self->m_lastSubsetGeneration = subsetGeneration;
        self->m_lastMatches = self->m_matches;
        self->m_pending = false;
        self->m_running = false;
        emit self->matched();
        co_return;
    }
    if (self)
        self->m_running = false;
}
