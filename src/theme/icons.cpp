/*
 * Renders an icon by drawing its name as text in the icon typeface onto a transparent pixmap,
 * which icon() wraps in a QIcon.
 */
#include "theme/icons.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

QString Icons::family()
{
    return QStringLiteral("Material Icons");
}

QPixmap Icons::pixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio)
{
    // Sized in device pixels: size 20 at ratio 1.5 gives a 30x30 bitmap, still painted in 20x20
    // logical units.
    QPixmap result(QSize(size, size) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family());
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(colour);
    // The typeface turns the icon's name into one glyph through its ligatures; it never mirrors.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    return result;
}

QIcon Icons::icon(const QString &name, const QColor &colour, int size)
{
    // Without an application object there is no ratio to ask for.
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    return QIcon(pixmap(name, colour, size, ratio));
}
