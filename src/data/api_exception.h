#pragma once

#include "utils/app_error.h"

#include <QString>

// A failed server call: a reply outside 200..299 (or a message set by the thrower, as the offline
// repository does for an order that is not cached). Its text form is the message alone.
class ApiException : public AppError
{
public:
    ApiException(QString message, int statusCode)
        : AppError(message), message(std::move(message)), statusCode(statusCode)
    { }
    QString message;
    int statusCode;
};

// The HTTP layer could not complete the exchange: connection refused or cut, host not found,
// TLS failure, or no bytes for longer than the request's inactivity limit.
class NetworkException : public AppError
{
public:
    // How far the exchange got before it failed.
    enum class Reach {
        // The request may have reached the server: a cut, a silence, a timeout.
        unknown,
        // No connection was ever made (refused, no route, no such host): the server has nothing.
        notSent,
    };

    NetworkException(QString detail, bool timedOut, Reach reach = Reach::unknown, int answeredStatus = 0)
        : AppError(timedOut ? timedOutText() : unreachableText())
        , detail(std::move(detail))
        , timedOut(timedOut)
        , reach(reach)
        , answeredStatus(answeredStatus)
    { }
    // The two texts of a network failure, as the outbox stores them for its rows.
    static QString unreachableText() { return QStringLiteral("تعذّر الاتصال بالخادم"); }
    static QString timedOutText() { return QStringLiteral("انتهت مهلة الاتصال بالخادم"); }
    QString detail; // the HTTP layer's own words, for the debug log
    bool timedOut;
    Reach reach;
    // The status the server answered before its reply was cut; 0 when no status came.
    int answeredStatus;
    QString logDetail() const override { return detail; }
};

// A body that is not valid JSON where JSON was expected.
class FormatException : public AppError
{
public:
    explicit FormatException(QString detail)
        : AppError(QStringLiteral("ردّ غير صالح من الخادم")), detail(std::move(detail))
    { }
    QString detail;
    QString logDetail() const override { return detail; }
};

// A JSON value of another kind than the endpoint's shape (an object expected, a list arrived).
class TypeException : public AppError
{
public:
    explicit TypeException(QString detail)
        : AppError(QStringLiteral("ردّ غير متوقّع من الخادم")), detail(std::move(detail))
    { }
    QString detail;
    QString logDetail() const override { return detail; }
};

// A broken local rule (a database write refused, a missing record).
class StateError : public AppError
{
public:
    using AppError::AppError;
};

// A request of a pinned session that had been let go (ApiClient::SessionPin) when it was about to
// leave: nothing was sent.
class SessionLetGo : public StateError
{
public:
    SessionLetGo() : StateError(QStringLiteral("لم يُرسَل الطلب: انتهت الجلسة التي بدأته")) { }
};

// True for the failures the offline paths fall back on (no network, refused, cut, timed out).
bool isNetworkError(std::exception_ptr error);

// True for a status by which the server refuses the request itself: a 4xx other than 401 (renew
// the token), 408 (it waited too long) and 429 (too many requests). The same request sent again is
// refused again; after any other failure it may yet succeed.
bool isRefusalStatus(int status);

// The server answered a write with the reply it had given before to the same Idempotency-Key: it did
// this write earlier, and nothing new was done now.
class ReplayedWriteException : public AppError
{
public:
    ReplayedWriteException() : AppError(replayedOutcomeText()) { markOutcome(WriteOutcome::replayed); }
};
