/*
 * Draws the product's SVG mark and, in the lockup variant, a word and a tagline centred beneath
 * it, all sized from one height. markSize, wordFont and taglineFont derive the parts, and both
 * sizeHint and paintEvent use them, so the room asked for and the drawing agree. The vertical
 * steps are written out in both methods and have to change together. The fixed size policy makes
 * sizeHint the size that layouts give.
 */
#include "widgets/brand_logo.h"

#include "theme/app_theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

namespace {
QSvgRenderer &logoRenderer()
{
    // Loaded at the first call and then shared by every logo, so a repaint does not parse the SVG
    // again.
    static QSvgRenderer renderer(QStringLiteral(":/assets/branding/velmar-logo.svg"));
    return renderer;
}
constexpr qreal kWordGap = 10;
constexpr qreal kTaglineGap = 6;
} // namespace

BrandLogo::BrandLogo(BrandLogoVariant variant, int height, std::optional<QColor> wordColour,
    std::optional<QColor> taglineColour, QWidget *parent)
    : QWidget(parent)
    , m_variant(variant)
    , m_height(height)
    , m_wordColour(wordColour.value_or(QColor(Qt::white)))
    , m_taglineColour(taglineColour.value_or(Brand::withOpacity(Brand::white, 0.7)))
{
    // The word and the tagline are Latin: they read left to right in every layout.
    setLayoutDirection(Qt::LeftToRight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF BrandLogo::markSize() const
{
    // Keeps the width to height ratio at 150 to 140: a height of 56 gives a mark 60 wide.
    return { m_height * 150.0 / 140.0, qreal(m_height) };
}

QFont BrandLogo::wordFont() const
{
    QFont font(AppTheme::uiFamily());
    font.setPixelSize(std::max(1, qRound(0.5 * m_height)));
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.08 * m_height);
    return font;
}

QFont BrandLogo::taglineFont() const
{
    QFont font(AppTheme::uiFamily());
    // Qt refuses a pixel size of zero, which a small logo would reach: at height 3, 0.48 rounds to
    // 0 and becomes 1.
    font.setPixelSize(std::max(1, qRound(0.16 * m_height)));
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.05 * m_height);
    return font;
}

QSize BrandLogo::sizeHint() const
{
    const QSizeF mark = markSize();
    if (m_variant == BrandLogoVariant::mark)
        return mark.toSize();
    const QFontMetricsF word(wordFont());
    const QFontMetricsF tagline(taglineFont());
    const qreal width = std::max({ mark.width(), word.horizontalAdvance(QStringLiteral("VELMAR")),
        tagline.horizontalAdvance(QString::fromLatin1(kTagline)) });
    // At height 100 this is 100 + 10 + 50 + 6 + 19.2 = 185.2, which rounds to 185 and becomes 187
    // with the spare pixels.
    const qreal height = mark.height() + kWordGap + 0.5 * m_height + kTaglineGap + 0.16 * m_height * 1.2;
    return QSizeF(width, height).toSize() + QSize(2, 2);
}

void BrandLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF mark = markSize();
    const QRectF markRect((width() - mark.width()) / 2, 0, mark.width(), mark.height());
    logoRenderer().render(&painter, markRect);
    if (m_variant == BrandLogoVariant::mark)
        return;

    qreal y = mark.height() + kWordGap;
    painter.setFont(wordFont());
    painter.setPen(m_wordColour);
    const qreal wordHeight = 0.5 * m_height;
    // Letter spacing adds a trailing gap after the last letter; shift by half of it to stay centred.
    const QRectF wordRect(0.04 * m_height, y, width(), wordHeight);
    // Growing the rectangle equally above and below keeps its centre, so the word stays in place
    // while glyphs taller than the band are not clipped.
    painter.drawText(wordRect.adjusted(0, -wordHeight, 0, wordHeight), Qt::AlignHCenter | Qt::AlignVCenter,
        QStringLiteral("VELMAR"));
    y += wordHeight + kTaglineGap;
    painter.setFont(taglineFont());
    painter.setPen(m_taglineColour);
    const qreal taglineHeight = 0.16 * m_height * 1.2;
    painter.drawText(QRectF(0.025 * m_height, y, width(), taglineHeight).adjusted(0, -taglineHeight, 0, taglineHeight),
        Qt::AlignHCenter | Qt::AlignVCenter, QString::fromLatin1(kTagline));
}
