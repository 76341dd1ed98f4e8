/*
 * Shows the products of the shared catalog as cards in a grid and passes each card's button press
 * on to whoever holds the grid. SharedCatalogGrid keeps the product list, makes cards on request
 * and binds a card to an index by handing it that product's JSON. SharedProductCard turns the JSON
 * into picture, texts, badges and button, and keeps the object, since the button's action and the
 * resize handling read it later. The badges lie outside the layout and are positioned by hand
 * after each bind and resize.
 */
#include "screens/platform_catalog/shared_catalog_grid.h"

#include "config.h"
#include "data/api_client.h"
#include "format.h"
#include "services/platform_store.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {
constexpr double kAspect = 0.68; // width / height
// Distance of the badges from the card's edges, and also the least gap between two badges that
// share a row.
constexpr int kBadgeInset = 8;

} // namespace

QString sharedUnitLabel(const QJsonValue &unit)
{
    // A value that isn't a string, such as null or a number, counts as no unit just as an empty
    // string does.
    const QString code = unit.isString() && !unit.toString().isEmpty() ? unit.toString() : QStringLiteral("piece");
    static const QList<std::pair<QString, QString>> labels { { QStringLiteral("piece"), QStringLiteral("قطعة") },
        { QStringLiteral("kg"), QStringLiteral("كغ") }, { QStringLiteral("g"), QStringLiteral("غ") },
        { QStringLiteral("l"), QStringLiteral("لتر") }, { QStringLiteral("ml"), QStringLiteral("مل") } };
    for (const auto &[key, label] : labels) {
        if (key == code)
            return label;
    }
    return code;
}

// Builds an empty card: the texts, the button's label and the badges' visibility are first set by
// setProduct. The two badges are children of the card but join no layout, so that they can lie
// over the picture.
SharedProductCard::SharedProductCard(ApiClient &api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("sharedProductCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(4);
    m_picture = new ProductImage(api, std::nullopt, ImageFit::cover, this);
    m_picture->setCornerRadius(12);
    m_picture->setMinimumHeight(40);
    column->addWidget(m_picture, 1);
    m_adopted = new UxBadge(QStringLiteral("✓ مضاف لمتجرك"), UxTone::success, UxIcon::None, this);
    m_adopted->setObjectName(QStringLiteral("adoptedBadge"));
    m_alsoSold = new UxBadge(QStringLiteral("يُباع أيضاً"), UxTone::gold, UxIcon::None, this);
    m_alsoSold->setObjectName(QStringLiteral("alsoSoldBadge"));
    m_adopted->setOverPicture(true);
    m_alsoSold->setOverPicture(true);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(10, 2, 10, 0);
    texts->setSpacing(2);
    m_name = plainLabel(QString(), 14, QFont::Bold, this);
    m_name->setObjectName(QStringLiteral("name"));
    // With the Ignored policy a long text can't widen the card. The label takes the width the
    // layout gives it, and the name is elided to fit.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_name);
    m_meta = plainLabel(QString(), 12, QFont::Normal, this);
    m_meta->setObjectName(QStringLiteral("meta"));
    m_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_meta);
    m_price = plainLabel(QString(), 12, QFont::DemiBold, this);
    m_price->setObjectName(QStringLiteral("price"));
    m_price->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_price);
    column->addLayout(texts);

    m_action = new UxButton(QString(), {}, UxButtonVariant::cta, UxButtonSize::sm, UxIcon::None, true, false, this);
    m_action->setObjectName(QStringLiteral("cardAction"));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(10, 2, 10, 0);
    buttonRow->addWidget(m_action);
    column->addLayout(buttonRow);
    // Asks adopted() at the press, not when the card is built, so a card bound to another product
    // acts on the one it shows now.
    m_action->setOnPressed([this] {
        if (adopted())
            emit openRequested(m_product);
        else
            emit adoptRequested(m_product);
    });
    restyle();
}

bool SharedProductCard::adopted() const
{
    const QJsonValue id = m_product.value(QStringLiteral("adoptedProductId"));
    return id.isString() && !id.toString().isEmpty();
}

void SharedProductCard::setProduct(const QJsonObject &product)
{
    m_product = product;
    m_picture->setUrl(AppConfig::resolveMediaUrl(
        platform_store::firstImageUrl(product.value(QStringLiteral("images"))), m_api.baseUrl()));
    const QString name = product.value(QStringLiteral("name")).toString();
    const QString shownName = name.isEmpty() ? QStringLiteral("—") : name;
    // The 20 is the text column's left and right margins of 10. A card 200 wide leaves 180 for the
    // name; the floor of 10 covers a card not laid out yet, where the difference could be
    // negative.
    m_name->setText(m_name->fontMetrics().elidedText(shownName, Qt::ElideRight, std::max(10, width() - 20)));
    // Keeps the whole name, both for screen readers and for resizeEvent, which elides from it
    // again. Eliding the shown text instead would never bring back letters once cut.
    m_name->setAccessibleName(shownName);
    const QString category
        = product.value(QStringLiteral("category")).toObject().value(QStringLiteral("name")).toString();
    m_meta->setText((category.isEmpty() ? QStringLiteral("بلا فئة") : category) + QStringLiteral(" · ")
        + sharedUnitLabel(product.value(QStringLiteral("unitOfMeasure"))));
    m_price->setText(QStringLiteral("السعر المقترح: ") + formatMoney(product.value(QStringLiteral("suggestedPrice"))));
    m_adopted->setVisible(adopted());
    m_alsoSold->setVisible(product.value(QStringLiteral("purpose")).toString() == QLatin1String("both"));
    if (adopted()) {
        m_action->setLabel(QStringLiteral("عرض في منتجاتي"));
        m_action->setVariant(UxButtonVariant::outline);
    } else {
        m_action->setLabel(QStringLiteral("+ إضافة لمتجري"));
        m_action->setVariant(UxButtonVariant::cta);
    }
    // Comes after the visibility is set, because the placing depends on whether the adopted badge
    // shows.
    placeBadges();
}

void SharedProductCard::placeBadges()
{
    // The picture spans the card's width from its top; its own geometry may not be laid out yet.
    const int width = this->width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QSize a = m_adopted->sizeHint();
    const QSize b = m_alsoSold->sizeHint();
    const int y = kBadgeInset;
    // The start corner is the right one when reading right to left.
    const int startX = rtl ? width - kBadgeInset - a.width() : kBadgeInset;
    const int endX = rtl ? kBadgeInset : width - kBadgeInset - b.width();
    // Two badges and three insets must fit in the width. With badges 100 and 70 wide on a card of
    // 180, 100 + 70 + 24 = 194 is too much, so the second goes below the first. isVisibleTo
    // answers for the badge itself even while the card is still hidden.
    const bool crowded = m_adopted->isVisibleTo(this) && a.width() + b.width() + 3 * kBadgeInset > width;
    m_adopted->setGeometry(QRect(QPoint(startX, y), a));
    m_alsoSold->setGeometry(QRect(QPoint(endX, crowded ? y + a.height() + 4 : y), b));
    m_adopted->raise();
    m_alsoSold->raise();
}

void SharedProductCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before the first setProduct there is no name to elide.
    if (!m_product.isEmpty()) {
        const QString name = m_name->accessibleName();
        m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, std::max(10, width() - 20)));
    }
    placeBadges();
}

// Starts from each label's own palette and changes the text colour alone. Called again on a theme
// change, as the colours are copied into the palettes.
void SharedProductCard::restyle()
{
    QPalette muted = m_meta->palette();
    muted.setColor(QPalette::WindowText, uxMutedText());
    m_meta->setPalette(muted);
    QPalette gold = m_price->palette();
    gold.setColor(QPalette::WindowText, uxByTheme(UxColors::deepGold, UxColors::lightGold));
    m_price->setPalette(gold);
    QPalette text = m_name->palette();
    text.setColor(QPalette::WindowText, uxOnSurface());
    m_name->setPalette(text);
}

void SharedProductCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void SharedProductCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(uxLine(), 1));
    painter.setBrush(uxSurface());
    // The half pixel puts the 1 px line on pixel centres and keeps it wholly inside the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

SharedCatalogGrid::SharedCatalogGrid(ApiClient &api, QWidget *parent) : SmallCardGrid(kAspect, 60, parent), m_api(api)
{
    setObjectName(QStringLiteral("sharedCatalogGrid"));
}

void SharedCatalogGrid::setProducts(QList<QJsonObject> products)
{
    // The list is replaced before the count, since bindCard looks products up by index and must
    // not meet the old list with the new count.
    m_products = std::move(products);
    setCount(int(m_products.size()));
}

QWidget *SharedCatalogGrid::makeCard()
{
    auto *card = new SharedProductCard(m_api, viewport());
    // Connected once when the card is made, not at each bind, so a press on a card bound many
    // times is still passed on once.
    connect(card, &SharedProductCard::adoptRequested, this, &SharedCatalogGrid::adoptRequested);
    connect(card, &SharedProductCard::openRequested, this, &SharedCatalogGrid::openRequested);
    return card;
}

void SharedCatalogGrid::bindCard(QWidget *card, int index)
{
    // The cast relies on makeCard, which creates no other type. The index must lie within
    // m_products; it isn't checked here.
    static_cast<SharedProductCard *>(card)->setProduct(m_products[index]);
}
