#pragma once

// An intent the user confirmed (a cash session's close, a sale) is one call of its service, which goes
// on to its end whatever becomes of the page that asked for it. The page awaits it through
// finishConfirmed: while the page stands, the outcome comes back to it as from any awaited work and the
// page says it; once the page has gone, the window it stood in says it on its bar. A question the
// service asks on its way is asked on the window too (askOnWindow), so that it can be asked after the
// page has gone.
//
// A sign-out, or a switch of user by PIN, waits for the intents the user confirmed that are still under
// way (ConfirmedIntents): SignOutWait, one per window, says meanwhile what it waits for and lets the user
// go on without waiting, which lets them go.

#include "services/confirmed_intents.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace detail {

// Ends once `ended` has, while `page` stands; stops with the page otherwise.
template<typename T> PageTask<> pageTakes([[maybe_unused]] QWidget *page, SharedFuture<T> ended)
{
    try {
        co_await ended;
    } catch (...) {
        // The page's own await of the intent sees the failure; this only tells whether the page stood.
    }
}

// Says the outcome on the window's bar when the page had gone by the time the intent ended.
template<typename T>
PageTask<> sayIfPageLeft(
    RootNavigator *window, PageTask<> page, SharedFuture<T> ended, std::function<QString(const T &)> said)
{
    try {
        co_await std::move(page);
        co_return;
    } catch (const PageGone &) { }
    const T outcome = co_await ended;
    const QString text = said(outcome);
    if (!text.isEmpty())
        window->showSnackBar(text);
}

} // namespace detail

// Awaits `intent`, which runs to its end whatever becomes of `page`. While the page stands its outcome
// comes back here and the page says it; once the page has gone, `said` of the outcome goes on the bar of
// the window the page stood in (nothing for an empty text).
template<typename T>
PageTask<T> finishConfirmed(
    QWidget *page, QCoro::Task<T> intent, std::type_identity_t<std::function<QString(const T &)>> said)
{
    const SharedFuture<T> ended = share(std::move(intent));
    // Made before this coroutine awaits the outcome, so it learns first whether the page still stands.
    if (RootNavigator *window = RootNavigator::of(page)) {
        spawn(detail::sayIfPageLeft<T>(window, detail::pageTakes(page, ended), ended, std::move(said)),
            QStringLiteral("a confirmed intent"));
    }
    co_return co_await ended;
}

// A way for the service of an intent to ask the user yes or no on its way, on the window of `page`: it
// works after the page has gone too. It shows the question `make` builds and answers true for its "yes"
// only (a question dismissed is no); without a window, or once the window has gone, the answer is no.
using WindowQuestion = std::function<QCoro::Task<bool>(std::function<QWidget *()> make)>;
WindowQuestion askOnWindow(QWidget *page);

// One per window, made by its navigator with the state: while a sign-out waits for intents the user
// confirmed, the window shows what it waits for ("يُنهى إغلاق الصندوق قبل تسجيل الخروج…") and the
// answer "خروج دون انتظار", which lets them go (each then says what was not done). The dialog goes as
// soon as nothing is under way any more.
class SignOutWait : public QObject
{
    Q_OBJECT

public:
    SignOutWait(ConfirmedIntents &intents, RootNavigator *window);

private:
    void follow();

    ConfirmedIntents &m_intents;
    QPointer<RootNavigator> m_window;
    QPointer<QWidget> m_dialog;
};
