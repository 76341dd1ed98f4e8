#pragma once

// What the bottom sheets that load a record and send one write share: their scrolling body, the way
// they are opened and answer, the send of their write, and the frame of their choice tiles.

#include "widgets/navigator.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QPainter;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The body of a sheet, scrolling when the window is too short for it: a column with the sheets'
// margins and `spacing` between its rows. Made before the sheet's rows, so the scroll area comes first
// among the sheet's children; `finish` hands the body to the scroll area once it is filled, as the
// scroll area sizes a body when it receives it.
class UxScrollingSheetBody
{
public:
    UxScrollingSheetBody(QWidget *sheet, int spacing);

    QWidget *body() const { return m_body; }
    QVBoxLayout *column() const { return m_column; }
    void finish();

private:
    QVBoxLayout *m_outer;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_column;
};

// Opens the sheet `make` builds as a bottom sheet at most `maxHeightFraction` of the window high and
// gives its answer; none when it is dismissed, or when `context` is in no window (the sheet is then
// never built).
template<typename T>
QCoro::Task<std::optional<T>> uxShowSheet(QWidget *context, double maxHeightFraction, std::function<QWidget *()> make)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    OverlayOptions options;
    options.maxHeightFraction = maxHeightFraction;
    auto sheet = awaitRoute<T>(navigator->showBottomSheet(make(), options));
    co_return co_await std::move(sheet);
}

// Waits for the write `request` of `sheet`. When it goes through the sheet closes with the answer
// `answer` makes of the reply; when it fails `failed` gets the error's words. Once the sheet is gone,
// neither is called.
QCoro::Task<> uxSendFromSheet(QWidget *sheet, QCoro::Task<QJsonObject> request,
    std::function<QVariant(const QJsonObject &reply)> answer, std::function<void(const QString &failure)> failed);

// The place `width` wide that starts `from` pixels after the reading start of `tile`, its full height.
QRect uxReadingSlot(const QWidget *tile, int from, int width);
// Paints the frame of a tile that is one choice among several: a rounded box, gold while chosen, and
// the radio mark `radioFrom` pixels after the reading start. Gives the box, for the focus ring.
QRectF uxPaintChoiceFrame(QPainter &painter, const QWidget *tile, bool chosen, int radioFrom);
