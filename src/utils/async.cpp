/*
 * Logs background failures and offers a coroutine sleep, built on a shared future that a timer
 * completes.
 */
#include "utils/async.h"

#include "utils/app_error.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcBackground, "velmar.background")

void logBackgroundFailure(const QString &what, std::exception_ptr error)
{
    QString detail = errorText(error);
    try {
        // Rethrown only to reach logDetail(); for other types errorText has already given the
        // words.
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        if (const QString more = e.logDetail(); !more.isEmpty())
            detail += QStringLiteral(" (") + more + QLatin1Char(')');
    } catch (...) { }
    qCDebug(lcBackground).noquote() << what << "failed:" << detail;
}

QCoro::Task<> sleepPrecisely(int ms)
{
    Completer<void> done;
    // The captured copy shares its state with done, so completing it resolves the future below.
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [done]() mutable { done.complete(); });
    const SharedFuture<void> future = done.future();
    co_await future;
}
