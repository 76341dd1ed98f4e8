#pragma once

// How a back-office page sends one write and tells the user when it fails.

#include "utils/app_error.h"
#include "widgets/ux/overlay_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kit {

// Waits for one write: the failure's text, or an empty text when it went through.
template<typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> request)
{
    try {
        co_await std::move(request);
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    co_return QString();
}

// How one write of a page ended.
enum class Sent {
    done,
    // Refused, or stopped before the server had it: nothing changed there.
    failed,
    // No definite answer came: the server may hold the write, and the page shows what it holds.
    unsure,
};

// Waits for one write; when it fails and `page` still stands, the window's bar says "فشل: " and why
// (for a write whose outcome is not known, that the server may hold it). Says how it ended, whether
// or not the page still stands.
template<typename T> QCoro::Task<Sent> sendOrSayFailure(QWidget *page, QCoro::Task<T> request)
{
    QPointer<QWidget> alive(page);
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return Sent::done;
    if (alive) {
        if (OverlayHost *host = OverlayHost::of(alive))
            host->showSnackBar(QStringLiteral("فشل: ") + errorText(failure));
    }
    co_return isOutcomeUnsure(failure) ? Sent::unsure : Sent::failed;
}

} // namespace kit
