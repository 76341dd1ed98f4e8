/*
 * Holds one shift as an id and a start time, in memory and in the preferences, and lets set()
 * replace both copies. The server's answers reach set() from loadCurrent(), start() and end(),
 * while loadSaved() copies from the preferences to memory and clear() empties memory alone.
 * Starting and ending go through sendShiftChange(), which may read the server's state again after
 * a failure. The object can be destroyed while a request is awaited, so each coroutine checks a
 * QPointer to itself before it touches a member again.
 */
#include "state/work_shift.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "state/session_keys.h"
#include "state/session_state.h"
#include "utils/clock.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

namespace {

// A missing key and a JSON null both give none, but an empty string still counts as text.
std::optional<QString> optionalText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// A start time as the server or the preferences hold it, in local time; none when unreadable.
std::optional<QDateTime> localTime(const QString &text)
{
    // Text with an offset is converted: 21:30Z becomes 00:30 of the next day at UTC+3. Text
    // without one is read as local time already.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

} // namespace

WorkShiftState::WorkShiftState(ApiClient &api, const SessionState &session, const Clock &clock, QObject *parent)
    : QObject(parent), m_api(api), m_session(session), m_clock(clock)
{ }

QCoro::Task<> WorkShiftState::loadCurrent(ShiftPromptPolicy prompt)
{
    if (!m_session.isAuthenticated())
        co_return;
    QPointer<WorkShiftState> self(this);
    try {
        auto request = m_api.currentWorkShift();
        const std::optional<QJsonObject> shift = co_await std::move(request);
        if (!self)
            co_return;
        // Only an answer of "no shift" clears the saved one and may raise the prompt. A failed
        // request leaves everything as it was, so a shift read by loadSaved() survives a start
        // without the server.
        if (shift) {
            set(optionalText(shift->value(QStringLiteral("id"))),
                optionalText(shift->value(QStringLiteral("startedAt"))));
        } else {
            set(std::nullopt, std::nullopt);
            maybeRequestPrompt(prompt);
        }
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "load work shift failed:" << errorText(e);
    }
}

void WorkShiftState::maybeRequestPrompt(ShiftPromptPolicy policy)
{
    if (policy == ShiftPromptPolicy::never)
        return;
    if (policy == ShiftPromptPolicy::oncePerDay) {
        // The day is stored before the dialog shows, so a prompt nobody consumed is not raised
        // again under the same key.
        const QString key = m_session.dayKey(m_clock.now().date());
        QSettings settings;
        if (settings.value(storage::kShiftPromptDate).toString() == key)
            return;
        settings.setValue(storage::kShiftPromptDate, key);
    }
    m_shiftPromptRequested = true;
    emit changed();
}

QCoro::Task<QJsonObject> WorkShiftState::sendShiftChange(std::function<QCoro::Task<QJsonObject>()> request)
{
    QPointer<WorkShiftState> self(this);
    // A catch block cannot contain co_await, so the exception is kept here and the reload runs
    // after the handler.
    std::exception_ptr failure;
    try {
        auto sending = request();
        co_return co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && reloadAfter(failure)) {
        // The reload must not raise the prompt, and it logs its own errors, so the caller still
        // gets the first failure.
        auto reading = loadCurrent(ShiftPromptPolicy::never);
        co_await std::move(reading);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> WorkShiftState::start(std::optional<QString> note)
{
    QPointer<WorkShiftState> self(this);
    auto sending = sendShiftChange([this, note] { return m_api.openWorkShift(note); });
    const QJsonObject shift = co_await std::move(sending);
    if (self)
        set(optionalText(shift.value(QStringLiteral("id"))), optionalText(shift.value(QStringLiteral("startedAt"))));
}

QCoro::Task<QJsonObject> WorkShiftState::end(std::optional<QString> note)
{
    if (!m_workShiftId)
        throw StateError(QStringLiteral("لا توجَد وَردية جارية"));
    QPointer<WorkShiftState> self(this);
    // The id is copied, since set() or clear() may empty m_workShiftId while the request runs.
    auto sending = sendShiftChange([this, id = *m_workShiftId, note] { return m_api.closeWorkShift(id, note); });
    QJsonObject reply = co_await std::move(sending);
    if (self)
        set(std::nullopt, std::nullopt);
    co_return reply;
}

void WorkShiftState::consumePrompt()
{
    if (!m_shiftPromptRequested)
        return;
    m_shiftPromptRequested = false;
    emit changed();
}

void WorkShiftState::set(std::optional<QString> id, std::optional<QString> startedAt)
{
    m_workShiftId = id;
    // Emptied first, so a missing or unreadable start never leaves the previous shift's time
    // beside the new id.
    m_workShiftStartedAt.reset();
    if (startedAt)
        m_workShiftStartedAt = localTime(*startedAt);
    QSettings settings;
    if (!id) {
        settings.remove(storage::kWorkShiftId);
        settings.remove(storage::kWorkShiftStartedAt);
    } else {
        settings.setValue(storage::kWorkShiftId, *id);
        if (startedAt)
            settings.setValue(storage::kWorkShiftStartedAt, *startedAt);
    }
    emit changed();
}

void WorkShiftState::loadSaved()
{
    // A key that was never written reads as empty text, which means no shift here. No signal is
    // emitted.
    QSettings settings;
    const QString id = settings.value(storage::kWorkShiftId).toString();
    m_workShiftId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    m_workShiftStartedAt.reset();
    if (const QString startedAt = settings.value(storage::kWorkShiftStartedAt).toString(); !startedAt.isEmpty())
        m_workShiftStartedAt = localTime(startedAt);
}

void WorkShiftState::clear()
{
    m_workShiftId.reset();
    m_workShiftStartedAt.reset();
    m_shiftPromptRequested = false;
}
