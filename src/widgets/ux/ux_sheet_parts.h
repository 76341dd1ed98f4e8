#pragma once

// What the bottom sheets that load a record and send one write share: the way they are opened and
// answer, and the frame of their choice tiles.

#include "widgets/ux/overlay_host.h"

#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace kit {

// Opens the sheet `make` builds as a bottom sheet at most `maxHeightFraction` of the window high and
// gives its answer; none when it is dismissed, or when `context` is in no window (the sheet is then
// never built).
template<typename T>
QCoro::Task<std::optional<T>> uxShowSheet(QWidget *context, double maxHeightFraction, std::function<QWidget *()> make)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return std::nullopt;
    OverlayOptions options;
    options.maxHeightFraction = maxHeightFraction;
    auto sheet = awaitRoute<T>(host->showBottomSheet(make(), options));
    co_return co_await std::move(sheet);
}

// The place `width` wide that starts `from` pixels after the reading start of `tile`, its full height.
QRect uxReadingSlot(const QWidget *tile, int from, int width);
// Paints the frame of a tile that is one choice among several: a rounded box, gold while chosen, and
// the radio mark `radioFrom` pixels after the reading start. Gives the box, for the focus ring.
QRectF uxPaintChoiceFrame(QPainter &painter, const QWidget *tile, bool chosen, int radioFrom);

} // namespace kit
