#pragma once

// Whether drawn text or an icon reads on what it stands on: the contrast ratio of two colours and the
// ink of a drawing found in its pixels.

#include "theme/app_theme.h"
#include "widgets/ux/ux_style.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace testing_support {

// From 1 (the same luminance) to 21 (black on white).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    return AppTheme::contrastRatio(a, b);
}

// The colour inside `area` of `image` that stands out most from `ground`: the ink of the text or icon
// drawn there (its antialiased edges stand out less).
inline QColor inkIn(const QImage &image, const QRect &area, const QColor &ground)
{
    QColor best = ground;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (contrastRatio(pixel, ground) > contrastRatio(best, ground))
                best = pixel;
        }
    }
    return best;
}

// How a pill-shaped label (a badge) reads as its parent draws it: its label's ink against its own
// backing, read just inside its rounded start end.
inline double badgeContrast(const QWidget *badge, const QImage &parentDrawn)
{
    const QRect area = badge->geometry();
    const QColor backing = parentDrawn.pixelColor(area.left() + area.height() / 2, area.top() + 2);
    return contrastRatio(inkIn(parentDrawn, area.adjusted(6, 2, -6, -2), backing), backing);
}

} // namespace testing_support
