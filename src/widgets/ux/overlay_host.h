#pragma once

// How a piece of the kit opens a dialog or a bottom sheet over the page it is on, says something in the
// window's message bar and closes the overlay it is shown in, without knowing the window around it: the
// window's root navigator is the host.

#include "utils/async.h"

#include <QCoroTask>
#include <QVariant>

#include <optional>

class QString;
class QWidget;

namespace kit {

struct OverlayOptions {
    // Esc, a click on the dimmed backdrop and (for a sheet) a drag down close the overlay with no result.
    bool dismissible = true;
    // Widest a dialog card may grow (a sheet spans the window up to at least 640).
    int maxWidth = 560;
    // Tallest the card may grow, as a share of the window's height.
    double maxHeightFraction = 0.9;
};

class OverlayHost
{
public:
    virtual ~OverlayHost() = default;

    // Shows `content` in a dialog card or a bottom sheet above everything; the future yields what it is
    // closed with (an invalid QVariant when it is dismissed).
    virtual SharedFuture<QVariant> showDialog(QWidget *content, OverlayOptions options = {}) = 0;
    virtual SharedFuture<QVariant> showBottomSheet(QWidget *content, OverlayOptions options = {}) = 0;
    // One message in the window's bar at the bottom; messages queue.
    virtual void showSnackBar(const QString &text) = 0;
    // Closes the overlay or page that holds `widget` with `result`. False when none holds it, or it is
    // the last page.
    virtual bool closeRouteOf(QWidget *widget, const QVariant &result) = 0;

    // The host of the window `context` is shown in, else the one attached, else none.
    static OverlayHost *of(const QWidget *context);
    // Closes the overlay or page that holds `widget` with `result` through its host.
    static bool close(QWidget *widget, const QVariant &result = {});

    // The host for widgets that are in no host's window yet (the window's navigator attaches itself).
    static void attach(OverlayHost *host);
    static void detach(OverlayHost *host);
};

// A route's result as a T: none when the route closed without a result or with another type.
template<typename T> std::optional<T> routeResult(const QVariant &value)
{
    if (!value.isValid() || !value.canConvert<T>())
        return std::nullopt;
    return value.value<T>();
}

// Awaits a route and hands back its result as a T (none when it closed without one). The usual body
// of a screen's `showXxxSheet` function.
template<typename T> QCoro::Task<std::optional<T>> awaitRoute(SharedFuture<QVariant> route)
{
    const QVariant value = co_await route;
    co_return routeResult<T>(value);
}

} // namespace kit
