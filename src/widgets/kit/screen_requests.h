#pragma once

// How a back-office page sends one write and tells the user when it fails.

#include "utils/app_error.h"
#include "widgets/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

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

// Waits for one write; when it fails and `page` still stands, the window's bar says "فشل: " and why.
// True when it went through, whether or not the page still stands.
template<typename T> QCoro::Task<bool> sendOrSayFailure(QWidget *page, QCoro::Task<T> request)
{
    QPointer<QWidget> alive(page);
    auto waiting = failureOf(std::move(request));
    const QString failure = co_await std::move(waiting);
    if (failure.isEmpty())
        co_return true;
    if (alive) {
        if (RootNavigator *navigator = RootNavigator::of(alive))
            navigator->showSnackBar(QStringLiteral("فشل: ") + failure);
    }
    co_return false;
}
