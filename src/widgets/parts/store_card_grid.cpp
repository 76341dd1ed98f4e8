/*
 * Draws product cards and feeds them to a grid that reuses its card widgets. The grid makes a card
 * once, then binds it to an item by passing the binder's data to setData(), which updates the
 * picture and badges, places them and repaints. The card paints its own frame and three text lines
 * below the picture. A click or key press goes from the card to the grid, which turns it into an
 * item index.
 */
#include "widgets/parts/store_card_grid.h"

#include "widgets/parts/product_image.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace kit;

namespace {
constexpr int kRadius = 14;
constexpr int kInset = 10; // texts from the card's sides
constexpr int kNameHeight = 22;
constexpr int kLineHeight = 19;
// Adds up to 8 + 22 + 19 + 19 + 8 = 76, so a card 200 high leaves 124 for the picture.
constexpr int kTextBlock = 8 + kNameHeight + kLineHeight + kLineHeight + 8;
} // namespace

StoreProductCard::StoreProductCard(ApiClient &api, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storeCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_image = new ProductImage(api, std::nullopt, ImageFit::cover, this);
    // Mouse events pass through to the card, so a click on the picture counts as a click on the
    // card.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->setCornerRadius(kRadius);
    m_start = new UxBadge(QString(), UxTone::success, UxIcon::None, this);
    m_start->setObjectName(QStringLiteral("startBadge"));
    m_end = new UxBadge(QString(), UxTone::info, UxIcon::None, this);
    m_end->setObjectName(QStringLiteral("endBadge"));
    m_end->hide();
    for (UxBadge *badge : { m_start, m_end }) {
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->setOverPicture(true);
    }
}

void StoreProductCard::setData(const StoreCardData &data)
{
    // Compared before m_data is replaced, while the old address is still known. An unchanged
    // address leaves the picture as it is when the card is bound again.
    if (data.imageUrl != m_data.imageUrl)
        m_image->setUrl(data.imageUrl);
    m_data = data;
    m_start->setLabel(data.startBadge);
    m_start->setTone(data.startTone);
    m_start->setVisible(!data.startBadge.isEmpty());
    m_end->setLabel(data.endBadge);
    m_end->setTone(data.endTone);
    m_end->setVisible(!data.endBadge.isEmpty());
    setAccessibleName(data.name);
    // The badges take their size from their labels, so new labels need a new placement even when
    // the card keeps its size.
    placeChildren();
    update();
}

int StoreProductCard::pictureHeight() const
{
    // A card lower than the text block gets a picture of height 0, not a negative one.
    return std::max(0, height() - kTextBlock);
}

void StoreProductCard::placeChildren()
{
    m_image->setGeometry(0, 0, width(), pictureHeight());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The start corner is the reading side's: the right one in Arabic.
    auto corner = [&](UxBadge *badge, bool start) {
        const QSize size = badge->sizeHint();
        // Left to right, the start badge gives true == false and goes left, while the end badge
        // gives false == false and goes right. Right to left swaps them.
        const bool right = start == rtl;
        badge->setGeometry(right ? width() - size.width() - 8 : 8, 8, size.width(), size.height());
        badge->raise();
    };
    corner(m_start, true);
    corner(m_end, false);
}

void StoreProductCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void StoreProductCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the whole 1-wide outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(uxLine(), 1));
    painter.setBrush(uxSurface());
    painter.drawRoundedRect(box, kRadius, kRadius);
    // The side is already chosen from the layout direction; AlignAbsolute stops Qt from mirroring
    // it a second time.
    const int align = Qt::AlignVCenter | Qt::AlignAbsolute
        | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const int textWidth = width() - 2 * kInset;
    int y = pictureHeight() + 8;
    // Each call moves `y` down by its line height, so the order of the calls is the order on the
    // card.
    auto line = [&](const QString &text, const QFont &font, const QColor &colour, int lineHeight) {
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRect(kInset, y, textWidth, lineHeight), align | Qt::TextSingleLine,
            QFontMetrics(font).elidedText(text, Qt::ElideRight, textWidth));
        y += lineHeight;
    };
    line(m_data.name, uxFont(14, QFont::Bold), uxOnSurface(), kNameHeight);
    line(m_data.detail, uxFont(12), uxMutedText(), kLineHeight);
    line(m_data.price, uxFont(13, QFont::ExtraBold), uxByTheme(UxColors::deepGold, UxColors::lightGold), kLineHeight);
    if (hasFocus())
        uxPaintFocusRing(painter, this, box, kRadius);
}

void StoreProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void StoreProductCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Other keys go to the base class, which leaves them for the parent to handle.
    QWidget::keyPressEvent(event);
}

// ----- the grid -----

StoreCardGrid::StoreCardGrid(ApiClient &api, double aspect, Binder binder, QWidget *parent)
    : SmallCardGrid(aspect, 40, parent), m_api(api), m_binder(std::move(binder))
{
    setObjectName(QStringLiteral("storeGrid"));
}

QWidget *StoreCardGrid::makeCard()
{
    auto *card = new StoreProductCard(m_api, viewport());
    connect(card, &StoreProductCard::clicked, this, [this, card] {
        // The item is looked up at the click, because the same card may have been bound to another
        // item since it was made. A negative result means that it has no item now.
        if (const int item = itemOf(card); item >= 0)
            emit activated(item);
    });
    return card;
}

void StoreCardGrid::bindCard(QWidget *card, int index)
{
    // The cast relies on makeCard() producing nothing but StoreProductCard.
    static_cast<StoreProductCard *>(card)->setData(m_binder(index));
}
