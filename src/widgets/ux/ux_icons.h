#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace kit {

// The kit's line icons, drawn from small vector shapes in any colour and size.
enum class UxIcon {
    None,
    Add,
    Apps,
    Bell,
    BellOff,
    BellRinging,
    Book,
    ArrowDropDown,
    Bolt,
    Calendar,
    Cart,
    Check,
    ChevronLeft,
    ChevronRight,
    Close,
    CloudDownload,
    CreditCard,
    Delete,
    Edit,
    Error,
    Event,
    Eye,
    Image,
    Inbox,
    Info,
    Inventory,
    Lock,
    Login,
    Logout,
    Money,
    Person,
    Phone,
    Receipt,
    Refresh,
    Robot,
    Scanner,
    Search,
    Send,
    Star,
    TrendingDown,
    TrendingUp,
    Warning,
};

// Draws `icon` in `colour`, fitted into `box`. Icons that point the way something goes (send) are
// mirrored when the painter lays out right to left.
void paintUxIcon(QPainter &painter, UxIcon icon, const QRectF &box, const QColor &colour);
// The icon as a pixmap of `size` logical pixels (cached).
QPixmap uxIconPixmap(UxIcon icon, const QColor &colour, int size, qreal devicePixelRatio = 2.0);
QIcon uxIcon(UxIcon icon, const QColor &colour, int size);

} // namespace kit
