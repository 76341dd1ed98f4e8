#pragma once

// The kit's palette and the small drawing helpers its controls share.

#include "theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <functional>

class QAbstractScrollArea;
class QAction;
class QPainter;
class QVariantAnimation;
class QWidget;

namespace kit {

// The brand's colours (navy, gold, lightGold, green, red, amber, blue, white, liftedNavy: white on it
// still reads at 4.5:1, so it fills primary buttons in the dark look), then the kit's own.
namespace UxColors {
using namespace Brand;
constexpr QRgb deepGold = Brand::darkGold;
constexpr QRgb line = 0xFFE8EBF2;
constexpr QRgb darkLine = 0xFF22304F;
constexpr QRgb darkSurface = 0xFF152038;
constexpr QRgb muted = 0xFF5C6B85;
constexpr QRgb darkMuted = 0xFF94A0B8;
constexpr QRgb paleMuted = 0xFFCBD5E1;
constexpr QRgb darkNavyTint = 0xFF1A2F55;
} // namespace UxColors

// The light or the dark value, by the look applied now.
QColor uxByTheme(QRgb light, QRgb dark);
// The colour with its alpha channel replaced (not multiplied) by `opacity`.
QColor uxOpacity(QColor colour, double opacity);
QColor uxOpacity(QRgb colour, double opacity);
// Relative luminance (0 black .. 1 white) of the colour's RGB, alpha ignored.
double uxLuminance(const QColor &colour);

// Secondary text: muted / dark muted.
QColor uxMutedText();
// Card and sheet surface: white / dark surface.
QColor uxSurface();
// Borders and neutral fills: line / dark line.
QColor uxLine();
// Main text: navy / white.
QColor uxOnSurface();

// Runs `restyle` now and again after every switch of the look, for as long as `owner` lives. A widget
// that bakes the look's colours into something made once (its own style sheet, a pixmap, an icon)
// follows a switch through this, so an open page changes with the rest of the window.
void uxFollowTheme(QObject *owner, std::function<void()> restyle);

// Puts an icon into `field` at `position`, drawn by `draw` now and again after every switch of the
// look: an icon is a picture made once, and left alone it keeps the ink of the look it was made in.
QAction *uxFieldIcon(QLineEdit *field, QLineEdit::ActionPosition position, std::function<QIcon()> draw);

// Cairo at a pixel size and weight (700 bold, 800 extra bold).
QFont uxFont(qreal pixelSize, int weight = QFont::Normal);

// The width a single line of text needs, rounded up so that eliding to it never cuts the text.
int uxTextWidth(const QFont &font, const QString &text);

// The colour of a one-line focus mark over the page and the surface: navy in the light look, gold in
// the dark. Over a fill of the control's own (a chosen chip, a gold segment), the colour that stands out
// from that fill.
QColor uxFocusMark();
QColor uxFocusMarkOn(const QColor &fill);

// The kit's focus ring inside `box` while `widget` has the keyboard focus, however it came (Tab, a
// click, the program): a gold line with a navy line inside it, one of them at least 3:1 from every fill
// of both looks. Every control that paints itself shows its focus this way.
void uxPaintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &box, qreal radius);
// The same ring, whatever has the focus: the mark of the row the keyboard is on in a list (see
// ux_list_rows.h).
void uxPaintRing(QPainter &painter, const QRectF &box, qreal radius);

// Codes, amounts, phone numbers and paths inside Arabic text read left to right: a leading "+" or "/"
// stays in front, and two numbers in a row keep their order. A painter lays every text out right to
// left, and so do a label, a hint and the window's bar whose text starts with an Arabic word: a number
// or a path in any of them goes through this.
QString uxLtr(const QString &text);
// A line of the server or the user that may be a phone number, a path or a code all by itself (an
// activity's subtitle): without a right-to-left letter it reads left to right as a whole, as uxLtr;
// with one it is a sentence and stays as it is.
QString uxLtrUnlessArabic(const QString &text);

// Paints a code, amount or phone number on its own left to right, aligned as `align` reads in the
// painter's direction: the same pixels as `uxLtr` text, without the embedding marks. The screen's
// typeface has no glyph for those marks, so each size and weight that paints them has the font
// database search the system's fonts for one the first time.
void uxDrawLtr(QPainter &painter, const QRectF &box, Qt::Alignment align, const QString &text);

// Gives the widget `text` as its tooltip, shown exactly as written. Qt shows a tooltip that looks like
// markup as rich text, so a tooltip that carries words of the server or the user (a product's name,
// the server's error) is set through this; an empty text removes the tooltip.
void uxSetPlainToolTip(QWidget *widget, const QString &text);

// Shows or hides a scroll area's vertical bar by the caller's own measure, never by its range. A view
// that sizes its content itself (free space under the last item, cells as tall as they are wide) must
// decide here from what the bar does not change, a height or the area's whole width: left to the
// range, a content that fits only without the bar shows it, narrows the viewport, hides it, widens it
// again, and asks for a new layout each time, for ever.
void uxSetVerticalBarShown(QAbstractScrollArea *area, bool shown);

// The pressed-state ink of a tappable kit control: a hover tint and a ripple spreading from the press,
// both clipped to the control's shape.
class UxInk : public QObject
{
    Q_OBJECT

public:
    explicit UxInk(QWidget *host);
    void press(QPointF at);
    void paint(QPainter &painter, const QPainterPath &shape, const QColor &tint) const;

private:
    QWidget *m_host;
    QVariantAnimation *m_ripple;
    QPointF m_origin;
    qreal m_progress = 1.0;
};

} // namespace kit
