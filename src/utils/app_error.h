#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// What the failure of a write says of the server's side.
enum class WriteOutcome {
    // Nothing changed there as far as the program knows: refused, never sent, or not a write at all.
    none,
    // No definite answer came (no reply after the request went out, a timeout, a 5xx): the server
    // may hold the write.
    unsure,
    // The server took the write (a 2xx status came) but its answer was cut or could not be read.
    unread,
    // The server had done this very write before, under the same key, and did nothing new.
    replayed,
};

// Base of the program's own errors. text() is the form put into sentences ("فشل: " + text()).
class AppError : public std::exception
{
public:
    explicit AppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) { }
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &text() const { return m_text; }
    // What the debug log adds to the text (the HTTP layer's own words, a parser's complaint).
    virtual QString logDetail() const { return {}; }
    // Set by the client on the failure of a write whose outcome is not a plain refusal.
    void markOutcome(WriteOutcome outcome) { m_outcome = outcome; }
    void markOutcomeUnsure() { markOutcome(WriteOutcome::unsure); }
    WriteOutcome outcome() const { return m_outcome; }
    bool outcomeUnsure() const { return m_outcome == WriteOutcome::unsure; }

private:
    QString m_text;
    QByteArray m_utf8;
    WriteOutcome m_outcome = WriteOutcome::none;
};

// What every form says of a write whose outcome is not known, after the failure's own words.
QString unsureOutcomeText();
// What a page says of a write the server took whose answer did not arrive whole.
QString unreadOutcomeText();
// What a page says when the server answers that it had done the write before.
QString replayedOutcomeText();

// The outcome a failure carries (none for anything but the program's own errors).
WriteOutcome writeOutcomeOf(std::exception_ptr error);
// True for the failure of a write whose outcome is not known.
bool isOutcomeUnsure(std::exception_ptr error);
// True when the server may hold, or holds, what the failed write sent: the page that made it shows
// again what the server holds.
bool reloadAfter(std::exception_ptr error);
// True when the server holds the write that "failed": a 2xx came and its answer was lost, or the server
// had done it before (a replay). A page that stays open shows such a write as done, with that note,
// never as a failure beside the same send; a form closes as after a save. The one place that decides it.
bool serverHolds(std::exception_ptr error);

// The text form of any error, for "فشل: " + errorText(e) and for status lines, without the leading
// "Exception: " some server messages carry; a write whose outcome is not known says so after it, and a
// write the server holds (its answer unread, or a replay) is said as that alone.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);
// What went wrong alone, without what became of the write: for a record that keeps its own account of
// the write's fate (an outbox row waiting to go again).
QString errorCause(std::exception_ptr error);
// How a page words an action that did not go through. Made by failedTo, couldNot or causeAlone, or
// by hand; never from a bare text, which would drop the name of the write.
struct FailureWords {
    // "فشل: " before a refusal's cause, and no name.
    FailureWords() = default;
    explicit FailureWords(QString refused, QString name = {}, bool refusedAlone = false)
        : refused(std::move(refused)), name(std::move(name)), refusedAlone(refusedAlone)
    { }

    // What goes before the cause when the server refused the action or it never went out: "فشل: ",
    // "فشل رفع الصورة: ", or nothing for the server's sentence alone.
    QString refused = QStringLiteral("فشل: ");
    // What was being written ("رفع الصورة"), when the page names it: it leads the sentence of a write
    // the server may hold, which never says "فشل".
    QString name;
    // A refusal is said as `refused` alone, a sentence of its own without the cause.
    bool refusedAlone = false;
};
// "فشل " and the name before a refusal's cause; the name before what became of a write the server may
// hold.
FailureWords failedTo(const QString &name);
// As failedTo, with "تعذّر " for "فشل ".
FailureWords couldNot(const QString &name);
// Nothing before a refusal's cause: the server's sentence alone.
FailureWords causeAlone();

// What a page says when an action fails: `words.refused` and why. A write the server holds (its answer
// unread, or a replay) or may hold (no definite answer) did not fail: it is said as errorText says it,
// the one it may hold after the name of what was written ("رفع الصورة: ") when the page gave one.
QString failureText(std::exception_ptr error, const FailureWords &words = {});
