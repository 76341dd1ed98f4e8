/*
 * Shows one picture in a box and draws a placeholder while there is no loaded picture to paint.
 * setUrl() stores the address, and start() then settles without one, takes the picture from the
 * loader's cache, or spawns a coroutine that waits for it. Each of these ways reports through
 * setState(), which repaints and signals. Each start takes a new generation number, so a load that
 * ends late finds that it was replaced and changes nothing.
 */
#include "widgets/parts/product_image.h"

#include "services/media_loader.h"
#include "utils/async.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

using namespace kit;

namespace {

constexpr int kPlaceholderSide = 120; // the drawing's own square

// The product placeholder: a soft tile with a parcel drawn in the middle, in the colours of the look.
QByteArray placeholderSvg()
{
    const QString tile = uxByTheme(0xFFEEF0F6, 0xFF1B2A47).name(QColor::HexRgb);
    const QString ink = uxByTheme(0xFFB4BDCC, 0xFF4A5A7A).name(QColor::HexRgb);
    return QStringLiteral(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 120">)"
        R"(<rect width="120" height="120" fill="%1"/>)"
        R"(<g fill="none" stroke="%2" stroke-width="4" stroke-linejoin="round" stroke-linecap="round">)"
        R"(<path d="M60 36l24 12v26L60 86 36 74V48z"/><path d="M36 48l24 12 24-12M60 60v26"/>)"
        R"(<path d="M48 42l24 12"/></g></svg>)")
        .arg(tile, ink)
        .toUtf8();
}

// The result may be larger than the box, so the caller has to clip. A 200x100 source in a 100x100
// box at the origin gives 200x100 at x = -50 for cover, and 100x50 at y = 25 for contain.
QRectF fitted(const QSizeF &source, const QRectF &box, ImageFit fit)
{
    if (source.isEmpty())
        return box;
    const QSizeF size
        = source.scaled(box.size(), fit == ImageFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return { box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height() };
}

} // namespace

ProductImage::ProductImage(ApiClient &api, std::optional<QString> url, ImageFit fit, QWidget *parent)
    : QWidget(parent), m_api(api), m_fit(fit)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setUrl(std::move(url));
}

void ProductImage::setUrl(std::optional<QString> url)
{
    if (url && url->isEmpty())
        url.reset();
    // A repeated address is not fetched again, even after a failure. The placeholder state is let
    // through, so the constructor's call without an address still reaches start().
    if (url == m_url && m_state != State::placeholder)
        return;
    m_url = std::move(url);
    start();
}

void ProductImage::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void ProductImage::setState(State state)
{
    m_state = state;
    update();
    emit stateChanged(state);
}

void ProductImage::start()
{
    // Counted before the address is looked at, so clearing the address also retires a load still
    // running.
    const quint64 generation = ++m_generation;
    m_image = QImage();
    if (!m_url) {
        setState(State::placeholder);
        return;
    }
    MediaLoader &loader = MediaLoader::of(m_api);
    if (auto image = loader.cached(*m_url)) {
        m_image = *image;
        setState(State::loaded);
        return;
    }
    setState(State::loading);
    spawn(load(&loader, *m_url, generation), QStringLiteral("product picture"));
}

PageTask<> ProductImage::load(MediaLoader *loader, QString url, quint64 generation)
{
    QImage image;
    try {
        auto task = loader->load(url);
        image = co_await std::move(task);
    } catch (...) {
        // The failure of a replaced load must not mark the newer one as failed.
        if (m_generation == generation)
            setState(State::failed);
        co_return;
    }
    // If address A started as generation 1 and B as 2, A arriving last compares 2 with 1 and is
    // dropped.
    if (m_generation != generation)
        co_return;
    m_image = image;
    setState(State::loaded);
}

void ProductImage::paintPlaceholder(QPainter &painter, const QRectF &box, ImageFit fit)
{
    // A grid paints dozens of these a frame: the drawing is made once per size and look, then copied.
    const QRectF target = fitted(QSizeF(kPlaceholderSide, kPlaceholderSide), box, fit);
    // Rendered in device pixels to stay sharp: a 96x96 target at ratio 2 makes a 192x192 pixmap.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (target.size() * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The tile colour is part of the key, so a change of theme does not find the drawing made in
    // the old colours.
    const QString key = QStringLiteral("velmar-placeholder-%1x%2-%3")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(uxByTheme(0xFFEEF0F6, 0xFF1B2A47).rgba());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter drawing(&image);
        drawing.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(placeholderSvg()).render(&drawing, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // The painter must let go of the image before the image is moved away.
        drawing.end();
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

void ProductImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    // Either clip also cuts off what a cover fit draws outside the box.
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, m_radius, m_radius);
        painter.setClipPath(clip);
    } else {
        painter.setClipRect(box);
    }
    if (m_state == State::loaded && !m_image.isNull())
        painter.drawImage(fitted(m_image.size(), box, m_fit), m_image);
    else
        paintPlaceholder(painter, box, m_fit);
}
