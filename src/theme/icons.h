#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons drawn from the Material Icons typeface shipped with the program. `name` is the icon's
// ligature name ("dashboard", "point_of_sale", "receipt_long", ...).
namespace Icons {
QPixmap pixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &colour, int size = 20);
QString family();
} // namespace Icons
