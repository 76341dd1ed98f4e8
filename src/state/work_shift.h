#pragma once

// The work shift: the open shift of the signed-in user, the shift prompt once a day, and the start
// and end of a shift. The open shift is kept in the preferences, so a remembered session finds it at
// the next start.

#include "state/prompts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ApiClient;
class Clock;
class SessionState;

class WorkShiftState : public QObject
{
    Q_OBJECT

public:
    WorkShiftState(ApiClient &api, const SessionState &session, const Clock &clock, QObject *parent = nullptr);

    const std::optional<QString> &workShiftId() const { return m_workShiftId; }
    const std::optional<QDateTime> &workShiftStartedAt() const { return m_workShiftStartedAt; }
    bool shiftPromptRequested() const { return m_shiftPromptRequested; }

    // Loads the open work shift and may request the shift prompt. Never throws.
    QCoro::Task<> loadCurrent(ShiftPromptPolicy prompt = ShiftPromptPolicy::never);
    // Opens a shift on the server; the server's error is thrown.
    QCoro::Task<> start(std::optional<QString> note = std::nullopt);
    // Closes the open shift and gives the server's reply; without an open shift it fails before
    // any request.
    QCoro::Task<QJsonObject> end(std::optional<QString> note = std::nullopt);
    // The shift prompt gate has shown its dialog.
    void consumePrompt();
    // The open shift (none: no shift), kept in the preferences; `startedAt` as the server wrote it.
    void set(std::optional<QString> id, std::optional<QString> startedAt);
    // Reads the shift the preferences kept (a remembered session's start).
    void loadSaved();
    // Forgets the shift and the prompt in memory (the session ended).
    void clear();

signals:
    void changed();

private:
    void maybeRequestPrompt(ShiftPromptPolicy policy);
    // Sends a start or an end of the shift as a write of no page. One whose answer was lost may have
    // changed the shift: what the server holds is read before the failure goes on to the caller, so the
    // switch offers neither a second start nor an end of a shift the server has closed.
    QCoro::Task<QJsonObject> sendShiftChange(std::function<QCoro::Task<QJsonObject>()> request);

    ApiClient &m_api;
    const SessionState &m_session;
    const Clock &m_clock;
    std::optional<QString> m_workShiftId;
    std::optional<QDateTime> m_workShiftStartedAt;
    bool m_shiftPromptRequested = false;
};
