#pragma once

#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QAbstractItemView;
class QModelIndex;
class QPoint;
class QWidget;

namespace testing_support {

// Gives this test process its own home, settings and documents folders (call before the application
// object exists), so test programs can run side by side.
void isolateEnvironment();
// Settings in INI format under the process's own folder, en_US locale, right-to-left layout.
void prepareApplication();

// The folder where tests leave files for a person to look at (screenshots, documents).
QDir outputDir(const QString &sub = {});
// Renders a widget offscreen to <output>/<name>.png and returns the path.
QString savePng(QWidget *widget, const QString &name);

// How long a test waits for what it expects before it fails. A wait returns as soon as its condition
// holds, so the limit only has to be long enough for a busy machine.
inline constexpr int kWaitMs = 20000;

// Runs the event loop until `done()` holds or `timeoutMs` passes, waking on every event rather than
// polling (QTest::qWaitFor sleeps in 10 ms steps). False when the time ran out.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs);
// The same wait, under the name most screen tests read it by.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    return spinUntil(done, timeoutMs);
}
// The same wait, which leaves a page closed before it undeleted, as the window's own loop may when an
// answer comes in the same turn as the close (its deletion waits for the next). A test that leaves a
// page this way closes it from its own code, not from an event the loop delivers.
bool spinKeepingClosedPages(const std::function<bool()> &done, int timeoutMs = kWaitMs);

// A left click at the widget's centre, as a finger would tap it. Throws, naming the widget, when
// it cannot be tapped: hidden, or smaller than 2x2 px (a page still growing into its place), so a
// test never taps the empty middle of a tile that is about to be laid out.
void click(QWidget *widget);
// A left click at `point` of the widget, for a tap whose place is what the test is about: a spot of
// a map, the dimmed backdrop beside a dialog, an edge of a frame. Throws like click(), and also when
// the point lies outside the widget.
void clickAt(QWidget *widget, QPoint point);
// A left click on the row (or tile) of `index` in an item view, where a finger would tap it. Throws
// when the view cannot be tapped or the item is not on screen.
void clickItem(QAbstractItemView *view, const QModelIndex &index);
// Types `text` at the cursor of the field as key presses carrying it, as a keyboard would
// (QTest::keyClicks aborts on Arabic). The field takes the focus first.
void typeInto(QWidget *field, const QString &text);
// Selects all the field holds, erases it, and types `text` in its place.
void typeOver(QWidget *field, const QString &text);
// Runs the event loop until the widget and everything shown inside it keep their places for a few
// passes in a row: the layout has settled and nothing is growing. False after `timeoutMs`.
bool waitSettled(QWidget *root, int timeoutMs = 5000);

// What woke the widgets under `root` while the event loop ran `ms` milliseconds with nothing
// happening: paints and requests for a new layout, with the busiest widgets named. A page at rest
// has none; a layout that asks for itself again shows hundreds.
struct RestReport {
    int paints = 0;
    int layouts = 0;
    QStringList busiest; // "N  paint|layout Class#name", the most first
    bool quiet() const { return paints == 0 && layouts == 0; }
};
RestReport restFor(QWidget *root, int ms = 400);

// A folder of its own for one test, removed at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    QString path() const { return m_path; }
    QString file(const QString &name) const { return QDir(m_path).filePath(name); }

private:
    QString m_path;
};

// The child of `root` named `name` (the first child of type T when no name is given). A missing widget
// throws, so the test fails naming it instead of crashing on a null pointer.
template<typename T = QObject> T &childOf(const QObject *root, const char *name = nullptr)
{
    T *found = root ? (name ? root->findChild<T *>(QLatin1String(name)) : root->findChild<T *>()) : nullptr;
    if (!found)
        throw std::runtime_error(
            std::string("no child ") + (name ? name : "of the asked type") + (root ? "" : " (no parent widget)"));
    return *found;
}

// A literal's text, read as UTF-8.
inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}
// A literal's JSON object; a literal that is not one fails the test.
inline QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument(std::string("not a JSON object: ") + json);
    return document.object();
}

// The process's local zone set to `zone` (a TZ value) while the object lives, then put back.
class LocalZone
{
public:
    explicit LocalZone(const char *zone) : m_before(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray m_before;
    bool m_had;
};

class TaskTimeout : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
template<typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
template<> struct Outcome<void> {
    bool done = false;
    std::exception_ptr error;
};

template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Runs the event loop until `task` ends and gives its result, or rethrows its exception
// (QCoro's own waitFor hangs on a task that throws). Throws TaskTimeout after `timeoutMs`.
template<typename T> T await(QCoro::Task<T> task, int timeoutMs = kWaitMs)
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::capture(std::move(task), outcome);
    if (!spinUntil([&] { return outcome->done; }, timeoutMs))
        throw TaskTimeout("the awaited task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Waits for an awaitable that is not a task (a SharedFuture, for instance).
template<typename Awaitable> auto awaitValue(Awaitable awaitable, int timeoutMs = kWaitMs)
{
    auto wrap
        = [](Awaitable a) -> QCoro::Task<decltype(a.operator co_await().await_resume())> { co_return co_await a; };
    return await(wrap(std::move(awaitable)), timeoutMs);
}

} // namespace testing_support
