#include "screens/platform_catalog/shared_catalog_grid.h"

#include "config.h"
#include "data/api_client.h"
#include "format.h"
#include "services/platform_store.h"
#include "widgets/ux/product_image.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxCell = 220;
constexpr int kSpacing = 10;
constexpr int kPadding = 12;
constexpr double kAspect = 0.68; // width / height
constexpr int kPullDistance = 80;
constexpr int kBadgeInset = 8;

// A badge over a picture: the kit's translucent pill on a solid one, so it reads on any picture.
class CornerBadge final : public UxBadge
{
public:
    CornerBadge(const QString &label, UxTone tone, QWidget *parent) : UxBadge(label, tone, UxIcon::None, parent) { }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(uxSurface());
            painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        UxBadge::paintEvent(event);
    }
};

QLabel *plainLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}
} // namespace

QString sharedUnitLabel(const QJsonValue &unit)
{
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
    m_adopted = new CornerBadge(QStringLiteral("✓ مضاف لمتجرك"), UxTone::success, this);
    m_adopted->setObjectName(QStringLiteral("adoptedBadge"));
    m_alsoSold = new CornerBadge(QStringLiteral("يُباع أيضاً"), UxTone::gold, this);
    m_alsoSold->setObjectName(QStringLiteral("alsoSoldBadge"));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(10, 2, 10, 0);
    texts->setSpacing(2);
    m_name = plainLabel(uxFont(14, QFont::Bold), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_name);
    m_meta = plainLabel(uxFont(12), this);
    m_meta->setObjectName(QStringLiteral("meta"));
    m_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_meta);
    m_price = plainLabel(uxFont(12, QFont::DemiBold), this);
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
    m_name->setText(m_name->fontMetrics().elidedText(shownName, Qt::ElideRight, std::max(10, width() - 20)));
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
    const bool crowded = m_adopted->isVisibleTo(this) && a.width() + b.width() + 3 * kBadgeInset > width;
    m_adopted->setGeometry(QRect(QPoint(startX, y), a));
    m_alsoSold->setGeometry(QRect(QPoint(endX, crowded ? y + a.height() + 4 : y), b));
    m_adopted->raise();
    m_alsoSold->raise();
}

void SharedProductCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_product.isEmpty()) {
        const QString name = m_name->accessibleName();
        m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, std::max(10, width() - 20)));
    }
    placeBadges();
}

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
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

SharedCatalogGrid::SharedCatalogGrid(ApiClient &api, QWidget *parent) : QAbstractScrollArea(parent), m_api(api)
{
    setObjectName(QStringLiteral("sharedCatalogGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

int SharedCatalogGrid::columnsForWidth(int width)
{
    const int inner = std::max(0, width - 2 * kPadding);
    return std::max(1, int(std::ceil(double(inner + kSpacing) / double(kMaxCell + kSpacing))));
}

void SharedCatalogGrid::setProducts(QList<QJsonObject> products)
{
    m_products = std::move(products);
    // Every card binds again: a product at the same place may have changed.
    for (int &bound : m_bound)
        bound = -1;
    verticalScrollBar()->setValue(0);
    relayout();
}

int SharedCatalogGrid::cellWidth() const
{
    const int inner = viewport()->width() - 2 * kPadding - (m_columns - 1) * kSpacing;
    return std::max(60, inner / m_columns);
}

int SharedCatalogGrid::cellHeight() const
{
    return int(cellWidth() / kAspect);
}

void SharedCatalogGrid::relayout()
{
    m_columns = columnsForWidth(viewport()->width());
    const int rows = (count() + m_columns - 1) / m_columns;
    const int content = rows == 0 ? 0 : 2 * kPadding + rows * cellHeight() + (rows - 1) * kSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    placeCards();
}

void SharedCatalogGrid::placeCards()
{
    const int w = cellWidth();
    const int h = cellHeight();
    const int rowStep = h + kSpacing;
    const int scroll = verticalScrollBar()->value();
    const int firstRow = std::max(0, (scroll - kPadding) / rowStep - 1);
    const int lastRow = (scroll + viewport()->height() - kPadding) / rowStep + 1;
    const int first = std::min(count(), firstRow * m_columns);
    const int last = std::min(count(), (lastRow + 1) * m_columns); // exclusive
    const int needed = last - first;

    // Cards already showing a product in range keep it (its picture may be on its way); the others
    // take the products left over.
    QList<int> freeCards;
    QList<bool> covered(needed, false);
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        if (item >= first && item < last && !covered[item - first])
            covered[item - first] = true;
        else
            freeCards.append(i);
    }
    while (freeCards.size() < std::count(covered.cbegin(), covered.cend(), false)) {
        auto *card = new SharedProductCard(m_api, viewport());
        connect(card, &SharedProductCard::adoptRequested, this, &SharedCatalogGrid::adoptRequested);
        connect(card, &SharedProductCard::openRequested, this, &SharedCatalogGrid::openRequested);
        m_pool.append(card);
        m_bound.append(-1);
        freeCards.append(int(m_pool.size()) - 1);
    }
    int nextFree = 0;
    for (int offset = 0; offset < needed; ++offset) {
        if (covered[offset])
            continue;
        const int cardIndex = freeCards[nextFree++];
        m_bound[cardIndex] = first + offset;
        m_pool[cardIndex]->resize(w, h);
        m_pool[cardIndex]->setProduct(m_products[first + offset]);
    }
    for (; nextFree < freeCards.size(); ++nextFree) {
        const int cardIndex = freeCards[nextFree];
        m_bound[cardIndex] = -1;
        m_pool[cardIndex]->hide();
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_pool.size(); ++i) {
        const int item = m_bound[i];
        if (item < 0)
            continue;
        const int row = item / m_columns;
        const int column = item % m_columns;
        const int x = rtl ? viewport()->width() - kPadding - (column + 1) * w - column * kSpacing
                          : kPadding + column * (w + kSpacing);
        const int y = kPadding + row * rowStep - scroll;
        m_pool[i]->setGeometry(x, y, w, h);
        m_pool[i]->show();
    }
}

QList<SharedProductCard *> SharedCatalogGrid::visibleCards() const
{
    QList<std::pair<int, SharedProductCard *>> bound;
    for (int i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] >= 0)
            bound.append({ m_bound[i], m_pool[i] });
    }
    std::sort(bound.begin(), bound.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<SharedProductCard *> cards;
    for (const auto &entry : bound)
        cards.append(entry.second);
    return cards;
}

void SharedCatalogGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void SharedCatalogGrid::scrollContentsBy(int, int)
{
    placeCards();
}

bool SharedCatalogGrid::viewportEvent(QEvent *event)
{
    // Pull to refresh: a drag that starts while the grid is at its top and goes down far enough.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pulled = false;
        m_pullStartY = verticalScrollBar()->value() == 0 ? int(static_cast<QMouseEvent *>(event)->position().y()) : -1;
        break;
    case QEvent::MouseMove:
        if (m_pullStartY >= 0 && !m_pulled
            && static_cast<QMouseEvent *>(event)->position().y() - m_pullStartY > kPullDistance) {
            m_pulled = true;
            emit pullRefresh();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_pullStartY = -1;
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
