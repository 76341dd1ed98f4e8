#pragma once

// How one intent of the user ended, whether it was one write or a few in a row (a record, then the
// picture that completes it). An area's service sends the whole intent in one call, which goes on to
// its end whatever becomes of the page that asked; the page, if it still stands, says the outcome and
// shows the server's state again when it may have changed.

#include "utils/app_error.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

struct IntentOutcome {
    // The record the intent is about was created or changed: its write answered, or the server holds
    // it without its answer (a cut 2xx, or a replay of a write made before: serverHolds).
    bool saved = false;
    // The step that failed, none when every step went: the record's own write while `saved` is false,
    // a later step (a picture) once it is true. errorText() says it, including when the server may
    // hold the write all the same.
    std::exception_ptr failure;
    // The record's id: as given for an update, as the server named it for a create.
    std::optional<QString> id;

    bool done() const { return !failure; }
    // The server holds the record's own write, but its answer did not come: the intent is done as far
    // as the page goes (a form closes as after a save), and failureSaid() says how its answer came.
    bool held() const { return saved && serverHolds(failure); }
    // The server may hold a change the page does not show yet.
    bool mayHaveChanged() const { return saved || reloadAfter(failure); }
    // What the page says of the failure: "فشل: " and why for the record's own write, the words of a
    // later one (a picture: failedTo("رفع الصورة")) for it (failureText: a write the server holds, or
    // may hold, is never said as a failure).
    QString failureSaid(const FailureWords &laterStep = {}) const
    {
        return failureText(failure, saved ? laterStep : FailureWords {});
    }
};

// Waits for the write of one record and says how it ended; `id` is the record's when it has one, else
// the reply's "id".
QCoro::Task<IntentOutcome> outcomeOf(QCoro::Task<QJsonObject> write, std::optional<QString> id = std::nullopt);
