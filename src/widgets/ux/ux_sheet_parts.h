#pragma once

// What bottom sheets share: the way every one is opened and answers, and the frame of their choice
// tiles.

#include "widgets/ux/overlay_host.h"

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

class QPainter;
class QWidget;

namespace kit {

// Opens the sheet `make` builds as a bottom sheet shaped by `options`, and gives its answer as a T once
// it closes; none when it is dismissed or closes without a T, or when `context` is in no window (the
// sheet is then never built). Without a T it only waits for the sheet to close.
template<typename T> struct UxSheetAnswer {
    using type = std::optional<T>;
};
template<> struct UxSheetAnswer<void> {
    using type = void;
};

template<typename T = void>
QCoro::Task<typename UxSheetAnswer<T>::type> uxShowSheet(
    QWidget *context, OverlayOptions options, std::function<QWidget *()> make)
{
    OverlayHost *host = OverlayHost::of(context);
    if constexpr (std::is_void_v<T>) {
        if (!host)
            co_return;
        SharedFuture<QVariant> route = host->showBottomSheet(make(), options);
        co_await route;
    } else {
        if (!host)
            co_return std::nullopt;
        auto sheet = awaitRoute<T>(host->showBottomSheet(make(), options));
        co_return co_await std::move(sheet);
    }
}

// The place `width` wide that starts `from` pixels after the reading start of `tile`, its full height.
QRect uxReadingSlot(const QWidget *tile, int from, int width);
// Paints the frame of a tile that is one choice among several: a rounded box, gold while chosen, and
// the radio mark `radioFrom` pixels after the reading start. Gives the box, for the focus ring.
QRectF uxPaintChoiceFrame(QPainter &painter, const QWidget *tile, bool chosen, int radioFrom);

} // namespace kit
