/*
 * Turns an icon id and a colour into a drawing, through SVG text built in memory. A painter call
 * looks up the renderer for that icon and colour, which is parsed from the icon's shapes on first
 * use and kept. The pixmap call paints through the same route into a transparent image and keeps
 * the result, and the QIcon call wraps that pixmap. Both stores are function statics without a
 * lock and drop nothing, so they belong to the GUI thread and grow with each new colour, size or
 * pixel ratio asked for.
 */
#include "widgets/ux/ux_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace kit {

namespace {

// Each icon's shapes on a 24 × 24 grid, stroked 2 wide with round ends; "C" stands for the colour
// where a shape is filled.
const char *iconBody(UxIcon icon)
{
    // The switch has no default, so a compiler that checks enum switches can point out an icon
    // added without its shapes. A value outside the enum falls through to the empty body below.
    switch (icon) {
    case UxIcon::None:
        return "";
    case UxIcon::Add:
        return R"(<path d="M12 5v14M5 12h14"/>)";
    case UxIcon::Apps:
        // The group hands its fill to nine squares of 4.5 placed every 6.25: 3.5, 9.75 and 16.
        // That leaves gaps of 1.75 and the same 3.5 margin on both sides, as 16 + 4.5 = 20.5.
        return R"(<g fill="C" stroke="none"><rect x="3.5" y="3.5" width="4.5" height="4.5" rx="1"/>)"
               R"(<rect x="9.75" y="3.5" width="4.5" height="4.5" rx="1"/><rect x="16" y="3.5" width="4.5" height="4.5" rx="1"/>)"
               R"(<rect x="3.5" y="9.75" width="4.5" height="4.5" rx="1"/><rect x="9.75" y="9.75" width="4.5" height="4.5" rx="1"/>)"
               R"(<rect x="16" y="9.75" width="4.5" height="4.5" rx="1"/><rect x="3.5" y="16" width="4.5" height="4.5" rx="1"/>)"
               R"(<rect x="9.75" y="16" width="4.5" height="4.5" rx="1"/><rect x="16" y="16" width="4.5" height="4.5" rx="1"/></g>)";
    case UxIcon::ArrowDropDown:
        // A filled shape turns the stroke off, since the inherited 2-wide line would grow it by 1
        // on every side.
        return R"(<path d="M7 10l5 5 5-5z" fill="C" stroke="none"/>)";
    case UxIcon::Bell:
        return R"(<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>)";
    case UxIcon::BellOff:
        return R"(<path d="M8.2 5.7A6 6 0 0 1 18 11v3.8M18 18H4.5L6 16.5V11a6 6 0 0 1 .4-2.2"/>)"
               R"(<path d="M10 20.5a2 2 0 0 0 4 0M3.5 3.5l17 17"/>)";
    case UxIcon::BellRinging:
        return R"(<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>)"
               R"(<path d="M2.8 9.5a9 9 0 0 1 2.7-5.2M21.2 9.5a9 9 0 0 0-2.7-5.2"/>)";
    case UxIcon::Book:
        return R"(<path d="M12 6.5C9.8 5 6.8 4.5 3 5v13.5c3.8-.5 6.8 0 9 1.5 2.2-1.5 5.2-2 9-1.5V5c-3.8-.5-6.8 0-9 1.5z"/>)"
               R"(<path d="M12 6.5V20"/>)";
    case UxIcon::Bolt:
        return R"(<path d="M13 2.5L4.5 13.5H11l-1 8 8.5-11H12z" fill="C" stroke="none"/>)";
    case UxIcon::Calendar:
        return R"(<rect x="3" y="5" width="18" height="16" rx="2.5"/><path d="M16 3v4M8 3v4M3 10h18"/>)";
    case UxIcon::Cart:
        return R"(<circle cx="9" cy="20" r="1.3"/><circle cx="18" cy="20" r="1.3"/>)"
               R"(<path d="M2 3h3l2.6 12.2a1.6 1.6 0 0 0 1.6 1.3h8.5a1.6 1.6 0 0 0 1.6-1.2L21 7H6"/>)";
    case UxIcon::Check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case UxIcon::ChevronLeft:
        return R"(<path d="M14.5 6l-6 6 6 6"/>)";
    case UxIcon::ChevronRight:
        return R"(<path d="M9.5 6l6 6-6 6"/>)";
    case UxIcon::Close:
        return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case UxIcon::CloudDownload:
        return R"(<path d="M7 18.5H6.5a4.5 4.5 0 0 1-.6-9A6 6 0 0 1 17.6 8.6a4.5 4.5 0 0 1-.1 9.9H17"/>)"
               R"(<path d="M12 11v9M8.8 16.8L12 20l3.2-3.2"/>)";
    case UxIcon::CreditCard:
        return R"(<rect x="2.5" y="5" width="19" height="14" rx="2"/><path d="M2.5 10h19M6.5 15h4"/>)";
    case UxIcon::Delete:
        return R"(<path d="M4 7h16M10 11v6M14 11v6M6 7l1 13a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-13M9 7V4h6v3"/>)";
    case UxIcon::Edit:
        return R"(<path d="M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4"/>)";
    case UxIcon::Error:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5"/><circle cx="12" cy="16.6" r="1" fill="C" stroke="none"/>)";
    case UxIcon::Event:
        // The same outline as Calendar, with one filled day added; a change to one frame needs the
        // other changed to match.
        return R"(<rect x="3" y="5" width="18" height="16" rx="2.5"/><path d="M16 3v4M8 3v4M3 10h18"/>)"
               R"(<rect x="13" y="13.5" width="4.5" height="4.5" rx="1" fill="C" stroke="none"/>)";
    case UxIcon::Eye:
        return R"(<path d="M2 12s3.6-6.5 10-6.5S22 12 22 12s-3.6 6.5-10 6.5S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)";
    case UxIcon::Image:
        return R"(<rect x="3" y="4" width="18" height="16" rx="2.5"/><circle cx="8.5" cy="9.5" r="1.6"/><path d="M21 15.5l-5-5L6 20"/>)";
    case UxIcon::Inbox:
        return R"(<path d="M3 13l3-8h12l3 8v6a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 19z"/><path d="M3 13h5l1.5 3h5l1.5-3h5"/>)";
    case UxIcon::Info:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><circle cx="12" cy="7.6" r="1" fill="C" stroke="none"/>)";
    case UxIcon::Inventory:
        return R"(<path d="M3 7.5L12 3l9 4.5v9L12 21l-9-4.5z"/><path d="M3 7.5l9 4.5 9-4.5M12 12v9"/>)";
    case UxIcon::Lock:
        return R"(<rect x="5" y="10.5" width="14" height="10.5" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>)"
               R"(<circle cx="12" cy="15.7" r="1.2" fill="C" stroke="none"/>)";
    case UxIcon::Login:
        return R"(<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4"/><path d="M10 8l4 4-4 4M14 12H3"/>)";
    case UxIcon::Logout:
        return R"(<path d="M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4"/><path d="M16 8l4 4-4 4M20 12H9"/>)";
    case UxIcon::Money:
        return R"(<rect x="2.5" y="6" width="19" height="12" rx="2"/><circle cx="12" cy="12" r="2.5"/><path d="M6 9.5v5M18 9.5v5"/>)";
    case UxIcon::Person:
        return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)";
    case UxIcon::Phone:
        return R"(<rect x="6.5" y="2.5" width="11" height="19" rx="2.5"/><path d="M11 18h2"/>)";
    case UxIcon::Receipt:
        return R"(<path d="M6 2.5h12v19l-3-2-3 2-3-2-3 2z"/><path d="M9 8h6M9 12h6M9 16h3"/>)";
    case UxIcon::Refresh:
        return R"(<path d="M20 4.5v5.5h-5.5"/><path d="M19.6 14.5a8 8 0 1 1-1.7-7.9L20 10"/>)";
    case UxIcon::Robot:
        return R"(<rect x="4.5" y="8" width="15" height="12" rx="3"/><path d="M12 4.5V8M2 12.5v3.5M22 12.5v3.5M9.5 16.5h5"/>)"
               R"(<circle cx="12" cy="3.5" r="1.2" fill="C" stroke="none"/><circle cx="9" cy="12.8" r="1.4" fill="C" stroke="none"/>)"
               R"(<circle cx="15" cy="12.8" r="1.4" fill="C" stroke="none"/>)";
    case UxIcon::Scanner:
        return R"(<path d="M3 8V4.5A1.5 1.5 0 0 1 4.5 3H8M16 3h3.5A1.5 1.5 0 0 1 21 4.5V8M21 16v3.5a1.5 1.5 0 0 1-1.5 1.5H16M8 21H4.5A1.5 1.5 0 0 1 3 19.5V16"/><path d="M7 8v8M10 8v8M13.5 8v8M17 8v8"/>)";
    case UxIcon::Search:
        return R"(<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4"/>)";
    case UxIcon::Send:
        return R"(<path d="M3.5 4l17.5 8-17.5 8 2.5-8z"/><path d="M6 12h6.5"/>)";
    case UxIcon::Star:
        return R"(<path d="M12 2.8l2.8 5.8 6.3.9-4.6 4.4 1.1 6.3L12 17.2l-5.6 3 1.1-6.3L2.9 9.5l6.3-.9z" fill="C" stroke="none"/>)";
    case UxIcon::TrendingDown:
        return R"(<path d="M3 7l6 6 4-4 8 8"/><path d="M15 17h6v-6"/>)";
    case UxIcon::TrendingUp:
        return R"(<path d="M3 17l6-6 4 4 8-8"/><path d="M15 7h6v6"/>)";
    case UxIcon::Warning:
        return R"(<path d="M12 3.5L2.5 20h19z"/><path d="M12 10v4.5"/><circle cx="12" cy="17.3" r="1" fill="C" stroke="none"/>)";
    }
    return "";
}

// Returns a reference to a renderer the table owns, so callers must not delete it. The table holds
// pointers, so a reference stays good when later inserts move the table's entries.
QSvgRenderer &rendererFor(UxIcon icon, const QColor &colour)
{
    static QHash<QString, QSvgRenderer *> renderers;
    const QString name = colour.name(QColor::HexArgb);
    // The key keeps the alpha, because the opacity is written into the SVG. The colour name begins
    // with '#', which ends the icon number: Add, number 1, in opaque red gives "1#ffff0000".
    const QString key = QString::number(int(icon)) + name;
    if (QSvgRenderer *found = renderers.value(key))
        return *found;
    // SVG takes the colour without alpha plus a separate opacity.
    QString body = QString::fromLatin1(iconBody(icon));
    // The quotes are part of the search, so only a whole attribute value is replaced; a bare C
    // would also hit the curve commands in path data such as "M12 6.5C9.8 5".
    body.replace(QLatin1String("\"C\""), QLatin1Char('"') + colour.name(QColor::HexRgb) + QLatin1Char('"'));
    // The root sets no fill and a round 2-wide stroke, which the shapes inherit unless they name
    // their own. Each arg() fills the lowest marker left, wherever it occurs, so the order must
    // stay colour, opacity, body. An alpha of 128 puts about 0.502 in both opacities.
    const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                                       R"(stroke="%1" stroke-opacity="%2" fill-opacity="%2" stroke-width="2" )"
                                       R"(stroke-linecap="round" stroke-linejoin="round">%3</svg>)")
                            .arg(colour.name(QColor::HexRgb))
                            .arg(colour.alphaF())
                            .arg(body);
    auto *renderer = new QSvgRenderer(svg.toUtf8());
    renderers.insert(key, renderer);
    return *renderer;
}

} // namespace

// The renderer stretches the 24 × 24 view to the box, so a square box keeps the proportions.
// Antialiasing is left to the caller's painter.
void paintUxIcon(QPainter &painter, UxIcon icon, const QRectF &box, const QColor &colour)
{
    // Leaves before the lookup, so None never gets a renderer of its own.
    if (icon == UxIcon::None)
        return;
    if (icon == UxIcon::Send && painter.layoutDirection() == Qt::RightToLeft) {
        // A message goes the way the line is read: leftward under right to left.
        painter.save();
        // Together with the scale this sends x to 2 × centre − x, mirroring the icon within its
        // own box. For a box from 10 to 30 the centre is 20, so 10 lands on 30 and 30 on 10.
        // Scaling alone would throw the icon across the painter's origin.
        painter.translate(2 * box.center().x(), 0);
        painter.scale(-1, 1);
        rendererFor(icon, colour).render(&painter, box);
        // Undoes the mirroring, or whatever the caller paints next would come out flipped.
        painter.restore();
        return;
    }
    rendererFor(icon, colour).render(&painter, box);
}

QPixmap uxIconPixmap(UxIcon icon, const QColor &colour, int size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // The dashes keep neighbouring numbers apart: size 1 at ratio 12 and size 11 at ratio 2 would
    // otherwise both end in "112".
    const QString key = QStringLiteral("%1-%2-%3-%4")
                            .arg(int(icon))
                            .arg(colour.name(QColor::HexArgb))
                            .arg(size)
                            .arg(devicePixelRatio);
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // The image is allocated in device pixels: size 24 at ratio 2 makes 48 × 48.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Must come before painting, so that the painter works in logical pixels. Without it the
    // 24-wide box below would cover only a quarter of a 48 × 48 image.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the cache and
        // returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintUxIcon(painter, icon, QRectF(0, 0, size, size), colour);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

// The icon holds a single pixmap made at the default ratio of 2, with the colour baked in, so
// another colour needs a new icon.
QIcon uxIcon(UxIcon icon, const QColor &colour, int size)
{
    return QIcon(uxIconPixmap(icon, colour, size));
}

} // namespace kit
