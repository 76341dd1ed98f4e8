#pragma once

// Name search as the user types, over lists of tens or hundreds of thousands of names: the names are
// folded once (foldForSearch: case, hamza forms, harakat, tatweel, Arabic-Indic digits) into one
// buffer, and each keystroke is one pass of a substring search over it, off the UI thread. The point
// of sale's grid and every picker search through this.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class NameIndex
{
public:
    NameIndex() = default;
    // Folds each name; entry i is names[i].
    static NameIndex fromNames(const QStringList &names);
    // Names already folded.
    static NameIndex fromFolded(const QStringList &folded);
    // Names already folded and joined, each followed by U+0000 (and holding none), with where each
    // one starts: taken as they are, without a copy.
    static NameIndex fromJoined(QString joined, QList<qsizetype> starts);
    // An index built one folded name at a time: entry i is the i-th name appended.
    void reserve(qsizetype entries, qsizetype characters);
    void appendFolded(QStringView folded);

    qsizetype size() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QStringView folded(qsizetype entry) const;

    // The entries whose folded name contains `query` once folded, in their order; every entry for a
    // blank query.
    QList<qsizetype> find(const QString &query) const;
    // The same, unless `stop` is set meanwhile (from any thread): the search then gives up within a
    // fraction of a millisecond and answers nothing, never the part it had found, which would pass for
    // the whole answer.
    std::optional<QList<qsizetype>> find(const QString &query, const std::atomic<bool> &stop) const;
    // The same among `candidates` (entries in their order), such as the matches of a shorter query.
    QList<qsizetype> find(const QString &query, const QList<qsizetype> &candidates) const;

    // The query as it is compared: trimmed and folded.
    static QString foldQuery(const QString &query);

private:
    // The entries first..last-1 whose folded name contains `folded`; none when `stop` was set before
    // every one was read.
    std::optional<QList<qsizetype>> findIn(
        const QString &folded, qsizetype first, qsizetype last, const std::atomic<bool> &stop) const;

    // Every folded name, each followed by kEnd, which no query holds.
    QString m_text;
    QList<qsizetype> m_starts;
};

// One search-as-you-type over a NameIndex: a text is matched on a worker thread, one at a time; a
// text typed meanwhile is matched as soon as that ends, and only the answer for the latest text is
// kept. A text that extends the one matched before is looked for among that one's matches only.
// Entries can be limited to a subset (a category) as well.
class NameSearch : public QObject
{
    Q_OBJECT

public:
    explicit NameSearch(QObject *parent = nullptr);
    ~NameSearch() override;

    // The index to search; texts typed before it is set are matched once it is.
    void setIndex(std::shared_ptr<const NameIndex> index);
    bool hasIndex() const { return bool(m_index); }
    // Only these entries (in their order) are ever matched; none: all of them.
    void setSubset(std::optional<QList<qsizetype>> entries);
    void setText(const QString &text);
    QString text() const { return m_text; }

    // The entries matching the latest text within the subset; none: every entry (a blank text and no
    // subset). Valid once matched() has been emitted for that text.
    const std::optional<QList<qsizetype>> &matches() const { return m_matches; }
    // True while the latest text or subset has not been matched yet.
    bool pending() const { return m_pending; }

signals:
    // matches() answers the latest text and subset.
    void matched();

private:
    static QCoro::Task<> run(QPointer<NameSearch> self);
    void schedule();

    std::shared_ptr<const NameIndex> m_index;
    std::optional<QList<qsizetype>> m_subset;
    QString m_text;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_pending = false;
    std::optional<QList<qsizetype>> m_matches;
    // The last answer, for a text typed on from it.
    QString m_lastFolded;
    quint64 m_lastSubsetGeneration = 0;
    quint64 m_subsetGeneration = 0;
    std::optional<QList<qsizetype>> m_lastMatches;
};
