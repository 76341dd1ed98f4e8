/*
 * Shows a category tile in one of two ways, fixed at construction: a child picture widget fills
 * the square, or paintEvent draws the tint and icon itself.
 */
#include "widgets/parts/category_avatar.h"

#include "config.h"
#include "data/api_client.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QPainter>

using namespace kit;

CategoryAvatar::CategoryAvatar(
    ApiClient &api, std::optional<QString> imageUrl, bool isAll, QColor color, int size, QWidget *parent)
    : QWidget(parent), m_isAll(isAll), m_color(std::move(color)), m_size(size)
{
    setFixedSize(size, size);
    if (!isAll) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Made only here, so image() gives null for the "all" tile.
        m_image = new ProductImage(api, AppConfig::resolveMediaUrl(imageUrl, api.baseUrl()), ImageFit::cover, this);
        layout->addWidget(m_image);
    }
}

void CategoryAvatar::paintEvent(QPaintEvent *)
{
    if (!m_isAll)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), uxOpacity(m_color, 0.14));
    // A size of 48 gives an icon of 24 placed 12 in from each side.
    const qreal icon = m_size / 2.0;
    paintUxIcon(painter, UxIcon::Apps, QRectF((m_size - icon) / 2, (m_size - icon) / 2, icon, icon), m_color);
}
