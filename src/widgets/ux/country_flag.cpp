/*
 * Shows a country's flag in one of three ways: painted shapes for the code SY, a flag emoji where
 * a suitable font is installed, or the country code in a tag. paint() takes its box from
 * widthFor(), so the measured and the drawn width agree. The widget is a thin shell over those two
 * static methods, which other painting code can also call directly. The emoji family is looked up
 * once and shared by both.
 */
#include "widgets/ux/country_flag.h"

#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

namespace kit {

namespace {

// The first installed family that has glyphs for the regional indicator symbols, if any.
const std::optional<QString> &emojiFamily()
{
    // Runs on the first call and is kept for the life of the program, so a font installed later
    // goes unnoticed. Font lookups need the application object to exist by then. The list is in
    // order of preference.
    static const std::optional<QString> family = []() -> std::optional<QString> {
        for (const QString &name : { QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                 QStringLiteral("Apple Color Emoji"), QStringLiteral("Twemoji"), QStringLiteral("Noto Emoji") }) {
            if (!QFontDatabase::hasFamily(name))
                continue;
            // A matching name is not enough, since a family can lack these glyphs. One symbol is
            // probed and stands for the rest.
            if (QRawFont::fromFont(QFont(name)).supportsCharacter(char32_t(0x1F1F8)))
                return name;
        }
        return std::nullopt;
    }();
    return family;
}

// `outer` is a radius, so callers pass half the star's height.
void paintStar(QPainter &painter, QPointF centre, qreal outer)
{
    QPainterPath star;
    const qreal inner = outer * 0.4;
    for (int i = 0; i < 10; ++i) {
        // The ten points lie 36 degrees apart, tips at even steps and notches at odd ones. Step 0
        // is at -90 degrees, which is straight up because y grows downwards; step 1 is a notch at
        // -54.
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal radius = i % 2 == 0 ? outer : inner;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    painter.fillPath(star, QColor::fromRgba(0xFFCE1126));
}

} // namespace

CountryFlag::CountryFlag(const Country &country, qreal size, QWidget *parent)
    : QWidget(parent), m_country(country), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountryFlag::setCountry(const Country &country)
{
    m_country = country;
    // Another flag may have another width, so the layout is told; update() is still needed when
    // the width stays the same.
    updateGeometry();
    update();
}

// All measures follow from the height. In a box 42 by 30 the bands are 10 high, the stars 8.6 and
// the inset 3.6, so the star centres lie 7.9, 21 and 34.1 from the left.
void CountryFlag::paintSyrian(QPainter &painter, const QRectF &box)
{
    const qreal h = box.height();
    painter.save();
    // The clip rounds the corners of all three bands at once; restore() lifts it again for the
    // caller.
    QPainterPath clip;
    clip.addRoundedRect(box, 0.1 * h, 0.1 * h);
    painter.setClipPath(clip);
    const qreal band = h / 3;
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), band), QColor::fromRgba(0xFF007A3D));
    painter.fillRect(QRectF(box.left(), box.top() + band, box.width(), band), Qt::white);
    painter.fillRect(QRectF(box.left(), box.top() + 2 * band, box.width(), h - 2 * band), Qt::black);
    // Three stars across the white band, the first and last at its ends after a small inset.
    const qreal star = 0.86 * band;
    const qreal inset = 0.12 * h;
    const qreal first = box.left() + inset + star / 2;
    const qreal last = box.right() - inset - star / 2;
    for (int i = 0; i < 3; ++i)
        paintStar(painter, QPointF(first + (last - first) * i / 2.0, box.top() + 1.5 * band), star / 2);
    painter.restore();
}

qreal CountryFlag::widthFor(const Country &country, qreal size)
{
    if (country.isoCode.toUpper() == QLatin1String("SY"))
        return 1.4 * size;
    if (const auto &family = emojiFamily()) {
        QFont font(*family);
        // Must stay the same font and rounding as in paint(), or the emoji would not fit the box
        // measured here.
        font.setPixelSize(int(std::lround(size)));
        return QFontMetricsF(font).horizontalAdvance(country.flag());
    }
    return 1.4 * size;
}

qreal CountryFlag::paint(QPainter &painter, const Country &country, QPointF origin, qreal size)
{
    const qreal width = widthFor(country, size);
    const QRectF box(origin, QSizeF(width, size));
    // Tested before the emoji font, so Syria's flag is painted even where that font exists.
    // paintSyrian() saves and restores the painter itself.
    if (country.isoCode.toUpper() == QLatin1String("SY")) {
        paintSyrian(painter, box);
        return width;
    }
    painter.save();
    if (const auto &family = emojiFamily()) {
        QFont font(*family);
        font.setPixelSize(int(std::lround(size)));
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, country.flag());
    } else {
        // No flag glyphs here: the code in a small tag instead of two empty boxes.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxLine());
        painter.drawRoundedRect(box, 0.1 * size, 0.1 * size);
        painter.setPen(uxMutedText());
        // Never below 6, to stay readable: a height of 10 would give 5.5 and gets 6, a height of
        // 20 gets 11.
        painter.setFont(uxFont(std::max<qreal>(6, size * 0.55), QFont::Bold));
        painter.drawText(box, Qt::AlignCenter, country.isoCode.toUpper());
    }
    painter.restore();
    return width;
}

QSize CountryFlag::sizeHint() const
{
    // Rounded up so that a fractional width is not cut: 25.2 asks for 26.
    return { int(std::ceil(widthFor(m_country, m_size))), int(std::ceil(m_size)) };
}

void CountryFlag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, m_country, QPointF(0, (height() - m_size) / 2), m_size);
}

} // namespace kit
