/*
 * Shows one product as a card with its picture, name, price and stock, and turns presses on its
 * buttons into requests for a cart quantity. New data enters through setData; the state key from
 * actionKey then decides which buttons show and how they look, and the children are placed over
 * the areas that paintEvent leaves for them. The painted text and the child widgets share one set
 * of height constants, so both must change together. A press never alters the stored quantity: it
 * goes out through a callback, and the card changes when its owner hands in new data.
 */
#include "screens/pos/product_tile.h"

#include "format.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace kit;

namespace {
// Padding, gap and the row heights are summed in textBlockHeight and stepped through again by y in
// paintEvent. A row added to one must be added to the other, or the text runs into the buttons.
constexpr int kPadding = 8;
constexpr int kGap = 4;
constexpr int kRadius = 12;
constexpr int kNameHeight = 20;
constexpr int kPriceHeight = 18;
constexpr int kUsdHeight = 16;
constexpr int kActionHeight = 30;
constexpr int kSwitchMs = 180;
// The cap on the quantity when the product carries no stock figure.
constexpr double kUnknownStockMax = 9999;

// Cuts the fraction towards zero instead of rounding, so 2.9 reads "2". llround then only converts
// the already whole value to an integer.
QString wholeNumber(double value)
{
    return QString::number(std::llround(std::trunc(value)));
}

// Red up to 0, amber from 1 to 9, muted from 10 on.
QColor stockColour(qint64 stock)
{
    if (stock <= 0)
        return QColor::fromRgba(UxColors::red);
    if (stock < 10)
        return QColor::fromRgba(UxColors::amber);
    return uxMutedText();
}
} // namespace

// A small rounded button of the tile: an icon and an optional text on a fill, with an optional border.
class TileButton final : public QAbstractButton
{
public:
    explicit TileButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    // The look is stored and drawn by paintEvent. Colours arrive already resolved, so a theme
    // change needs another call, which changeEvent brings about through refreshControls.
    void setLook(const QString &icon, const QString &label, QColor fill, QColor foreground,
        std::optional<QColor> border = std::nullopt)
    {
        m_icon = icon;
        setText(label);
        // A button with no text would have no accessible name, so the icon's name serves instead.
        setAccessibleName(label.isEmpty() ? icon : label);
        m_fill = fill;
        m_foreground = foreground;
        m_border = border;
        update();
    }
    QString iconName() const { return m_icon; }
    QSize sizeHint() const override { return { kActionHeight, kActionHeight }; }
    QSize minimumSizeHint() const override { return { kActionHeight, kActionHeight }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.4);
        // The inset keeps the 1.2 wide border, half of which falls outside the box, within the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(m_border ? QPen(*m_border, 1.2) : Qt::NoPen);
        painter.setBrush(isDown() ? m_fill.darker(110) : m_fill);
        painter.drawRoundedRect(box, 8, 8);
        const int iconSize = 16;
        const QFont font = uxFont(12, QFont::Bold);
        const QString label = text();
        // The 14 covers the gap of 4 between icon and text and 5 of margin at either end. A longer
        // label is cut to this width and elided below.
        int textWidth = label.isEmpty() ? 0 : std::min(uxTextWidth(font, label), width() - iconSize - 14);
        const int total = iconSize + (label.isEmpty() ? 0 : 4 + textWidth);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        int x = (width() - total) / 2;
        const QPixmap pixmap = Icons::pixmap(m_icon, m_foreground, iconSize, devicePixelRatioF());
        // Icon and text are centred as one group and swap ends by reading direction. In a 120 wide
        // button with a 50 wide label the group is 70 wide and starts at 25: left to right the
        // icon is at 25 and the text at 45, right to left the text is at 25 and the icon at 79.
        const int iconX = rtl ? x + total - iconSize : x;
        painter.drawPixmap(iconX, (height() - iconSize) / 2, pixmap);
        if (!label.isEmpty()) {
            painter.setFont(font);
            painter.setPen(m_foreground);
            const int textX = rtl ? x : x + iconSize + 4;
            painter.drawText(QRect(textX, 0, textWidth, height()), Qt::AlignCenter | Qt::TextSingleLine,
                painter.fontMetrics().elidedText(label, Qt::ElideRight, textWidth));
        }
    }

private:
    QString m_icon;
    QColor m_fill;
    QColor m_foreground;
    std::optional<QColor> m_border;
};

namespace {
// The badges drawn over the picture: the cart quantity (top right) and "نفد" (red, top left). The
// quantity is white on navy inside a white ring, which reads on every tile colour (gold on the gold
// tiles did not).
class BadgeLayer final : public QWidget
{
public:
    // The layer lies over the picture, so it lets the mouse through.
    explicit BadgeLayer(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Plain fields filled by refreshControls, which must call update() afterwards for a change to
    // be painted. An empty text draws no badge.
    QString quantityText;
    bool outOfStock = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = uxFont(11, QFont::ExtraBold);
        painter.setFont(font);
        // The sides are physical and do not mirror with the layout direction. On a layer 150 wide,
        // a text 20 wide gives a badge of 34 that starts at 110 on the right, or at 6 on the left.
        auto badge = [&](const QString &text, QColor fill, QColor ink, bool right) {
            const int w = uxTextWidth(font, text) + 14;
            const QRectF box(right ? width() - w - 6 : 6, 6, w, 20);
            painter.setPen(QPen(QColor(Qt::white), 1.5));
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 10, 10);
            painter.setPen(ink);
            painter.drawText(box, Qt::AlignCenter, text);
        };
        if (!quantityText.isEmpty())
            badge(quantityText.startsWith(QChar(0x00D7)) ? uxLtr(quantityText) : quantityText,
                QColor::fromRgba(UxColors::navy), Qt::white, true);
        if (outOfStock)
            badge(QStringLiteral("نفد"), QColor::fromRgba(UxColors::red), Qt::white, false);
    }
};
} // namespace

ProductTile::ProductTile(ApiClient &api, QWidget *parent) : QWidget(parent), m_api(api)
{
    // The card has rounded corners, so the tile does not paint its whole rectangle and must not
    // claim to.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_image = new ProductImage(api, std::nullopt, ImageFit::cover, this);
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until setData brings a non-empty address. paintEvent reads this visibility to
    // decide whether to draw the placeholder icon.
    m_image->hide();
    m_badges = new BadgeLayer(this);
    m_actions = new QWidget(this);
    auto *row = bareRow(m_actions, 6);
    m_main = new TileButton(m_actions);
    m_minus = new TileButton(m_actions);
    m_plus = new TileButton(m_actions);
    m_count = new QLabel(m_actions);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setAlignment(Qt::AlignCenter);
    m_minus->setFixedWidth(kActionHeight);
    m_plus->setFixedWidth(kActionHeight);
    // The stepper reads minus, count, plus from the reading side.
    row->addWidget(m_minus);
    // The count and the main button both stretch, but refreshControls shows just one of them at a
    // time, and a hidden widget takes no room in the row.
    row->addWidget(m_count, 1);
    row->addWidget(m_plus);
    row->addWidget(m_main, 1);
    m_switch = new QVariantAnimation(this);
    m_switch->setDuration(kSwitchMs);
    m_switch->setEasingCurve(QEasingCurve::OutCubic);
    m_switch->setStartValue(0.0);
    m_switch->setEndValue(1.0);
    // The effect is looked up at each step instead of captured, because each fade installs a new
    // one and setGraphicsEffect deletes the one before.
    connect(m_switch, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_actions->graphicsEffect()))
            effect->setOpacity(value.toDouble());
    });
    // Removing the effect after the fade also deletes it, and the buttons are painted directly
    // again.
    connect(m_switch, &QVariantAnimation::finished, this, [this] { m_actions->setGraphicsEffect(nullptr); });

    connect(m_main, &QAbstractButton::clicked, this, [this] {
        const QString key = actionKey();
        // Tested in the same order as in actionKey, so a weighed product goes to the weighing
        // callback both for its first pick and for an edit.
        if (isWeighted()) {
            if (m_onWeighed)
                m_onWeighed();
        } else if (key == QLatin1String("custom-action")) {
            if (m_onCustomAction)
                m_onCustomAction();
        } else {
            // Reached in the "add" state, where the quantity is 0, so the request is for 1.
            requestQuantity(1);
        }
    });
    connect(m_minus, &QAbstractButton::clicked, this, [this] { requestQuantity(m_data.quantity - 1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { requestQuantity(m_data.quantity + 1); });
    // Gives the buttons a look for the default data and sets m_shownKey before the first setData.
    refreshControls(false);
}

ProductTile::~ProductTile() = default;

void ProductTile::setData(const ProductTileData &data)
{
    // The grid binds every tile again after each change of the cart; most stay as they are.
    if (data == m_data && !m_shownKey.isEmpty())
        return;
    // Only a change within the same product fades. A tile bound to another product switches its
    // buttons at once.
    const bool sameProduct = data.productId == m_data.productId && !m_shownKey.isEmpty();
    const bool picture = data.imageUrl != m_data.imageUrl || m_shownKey.isEmpty();
    m_data = data;
    setAccessibleName(m_data.name);
    if (picture) {
        m_image->setUrl(m_data.imageUrl);
        m_image->setVisible(m_data.imageUrl && !m_data.imageUrl->isEmpty());
    }
    refreshControls(sameProduct);
    // The dollar line may have come or gone, which changes the height left for the picture.
    placeChildren();
    update();
}

void ProductTile::setOnCustomAction(std::function<void()> callback)
{
    // actionKey depends on whether a callback is set, not on which one. Replacing one with another
    // needs no refresh, since the click handler reads the member when it runs.
    const bool toggled = bool(callback) != bool(m_onCustomAction);
    m_onCustomAction = std::move(callback);
    if (toggled)
        refreshControls(false);
}

void ProductTile::activate()
{
    // Acts as a press on the button that adds: plus in the stepper, the main button otherwise. A
    // disabled button makes this do nothing.
    QAbstractButton *button = actionKey() == QLatin1String("stepper") ? m_plus : m_main;
    if (button->isEnabled())
        button->click();
}

bool ProductTile::isWeighted() const
{
    return isWeighedUnit(m_data.unit);
}

double ProductTile::maxQuantity() const
{
    // A known stock below zero allows no more than none.
    return m_data.stock ? double(std::max<qint64>(*m_data.stock, 0)) : kUnknownStockMax;
}

// Names the state of the buttons; the order of the tests is the priority. Weighed units come
// first, so a custom action does not apply to them, and a custom action hides the stepper even
// when some are in the cart. The weighed key holds the quantity, so going from 0.5 to 0.75 changes
// "edit-0.500" to "edit-0.750" and fades, while a stepper going from 2 to 3 keeps its key and does
// not.
QString ProductTile::actionKey() const
{
    if (isWeighted()) {
        if (m_data.quantity == 0)
            return QStringLiteral("pick");
        return QStringLiteral("edit-") + QString::number(m_data.quantity, 'f', 3);
    }
    if (m_data.customActionLabel && m_onCustomAction)
        return QStringLiteral("custom-action");
    if (m_data.quantity != 0)
        return QStringLiteral("stepper");
    return QStringLiteral("add");
}

QAbstractButton *ProductTile::mainButton() const
{
    return m_main;
}

QAbstractButton *ProductTile::minusButton() const
{
    return m_minus;
}

QAbstractButton *ProductTile::plusButton() const
{
    return m_plus;
}

QString ProductTile::quantityBadgeText() const
{
    // Written as a negation so that zero, negative values and NaN all give no badge.
    if (!(m_data.quantity > 0))
        return QString();
    if (isWeighted())
        return formatQuantity(m_data.unit, m_data.quantity);
    return QStringLiteral("×") + wholeNumber(m_data.quantity);
}

bool ProductTile::showsOutOfStockBadge() const
{
    // An unknown stock is not shown as sold out.
    return m_data.stock && *m_data.stock < 1;
}

// Reports a quantity held between 0 and the maximum, without storing it. With 5 in the cart and
// the stock down to 3, minus asks for 4 and the callback gets 3. The clamp needs a maximum of at
// least 0, which maxQuantity ensures.
void ProductTile::requestQuantity(double wanted)
{
    const double kept = std::clamp(wanted, 0.0, maxQuantity());
    if (m_onQuantityChanged)
        m_onQuantityChanged(kept);
}

void ProductTile::refreshControls(bool animate)
{
    using namespace UxColors;
    const QString key = actionKey();
    // Blocking disables the buttons that add. Editing a weighed quantity and the minus button stay
    // usable, so what is already in the cart can still be changed or taken out.
    const bool blocked = m_data.blockedText.has_value();
    const QColor goldColour = QColor::fromRgba(gold);
    const QColor navyColour = QColor::fromRgba(navy);
    const bool stepper = key == QLatin1String("stepper");
    m_main->setVisible(!stepper);
    m_minus->setVisible(stepper);
    m_plus->setVisible(stepper);
    m_count->setVisible(stepper);
    if (key == QLatin1String("pick")) {
        m_main->setLook(QStringLiteral("add"), QStringLiteral("إضافة"), goldColour, navyColour);
        m_main->setEnabled(!blocked);
    } else if (key.startsWith(QLatin1String("edit-"))) {
        m_main->setLook(QStringLiteral("edit"), formatQuantity(m_data.unit, m_data.quantity), uxOpacity(gold, 0.16),
            uxByTheme(navy, lightGold), goldColour);
        // The same button may have been disabled in an earlier state, so it is enabled explicitly.
        m_main->setEnabled(true);
    } else if (key == QLatin1String("custom-action")) {
        QString label = *m_data.customActionLabel;
        m_main->setLook(QStringLiteral("style"), label, uxByTheme(navy, darkNavyTint), Qt::white);
        m_main->setEnabled(!blocked);
    } else if (stepper) {
        // From a quantity of 1, minus asks for 0, so it shows the delete icon.
        const bool last = std::trunc(m_data.quantity) == 1;
        m_minus->setLook(last ? QStringLiteral("delete") : QStringLiteral("remove"), QString(), uxOpacity(red, 0.16),
            QColor::fromRgba(red), uxOpacity(red, 0.45));
        m_plus->setLook(QStringLiteral("add"), QString(), goldColour, navyColour);
        // With a stock of 5, plus goes off once the quantity reaches 5.
        m_plus->setEnabled(!blocked && m_data.quantity < maxQuantity());
        m_count->setText(wholeNumber(m_data.quantity));
        m_count->setFont(uxFont(14, QFont::ExtraBold));
    } else {
        m_main->setLook(QStringLiteral("add"), QStringLiteral("إضافة"), goldColour, navyColour);
        m_main->setEnabled(!blocked);
    }
    // Place the buttons now, not at the next layout pass: a tap may come before it.
    m_actions->layout()->activate();
    // The constructor creates this widget as a BadgeLayer, which is what makes the cast valid.
    auto *badges = static_cast<BadgeLayer *>(m_badges);
    badges->quantityText = quantityBadgeText();
    badges->outOfStock = showsOutOfStockBadge();
    badges->update();
    // Needs the key shown before, so m_shownKey is updated only after this test. A hidden tile
    // takes its new state without a fade.
    if (animate && key != m_shownKey && isVisible()) {
        auto *effect = new QGraphicsOpacityEffect(m_actions);
        effect->setOpacity(0.0);
        m_actions->setGraphicsEffect(effect);
        // Stopping a fade midway does not emit finished, so the effect just installed is kept and
        // the fade restarts from 0.
        m_switch->stop();
        m_switch->start();
    }
    m_shownKey = key;
}

// The height below the picture, without the outer padding: 4 + 20 + 18 + 4 + 30 = 76, or 92 with
// the dollar line.
int ProductTile::textBlockHeight() const
{
    const bool usd = m_data.usdText && !m_data.usdText->isEmpty();
    return kGap + kNameHeight + kPriceHeight + (usd ? kUsdHeight : 0) + kGap + kActionHeight;
}

QRect ProductTile::pictureRect() const
{
    // A tile 200 high with a dollar line leaves 200 - 16 - 92 = 92 for the picture. A tile too
    // short for its text gets a height of 0, not a negative one.
    const int h = std::max(0, height() - 2 * kPadding - textBlockHeight());
    return { kPadding, kPadding, width() - 2 * kPadding, h };
}

// These children are in no layout, so this must run after each change of size or of the dollar
// line.
void ProductTile::placeChildren()
{
    const QRect picture = pictureRect();
    m_image->setGeometry(picture);
    m_image->setCornerRadius(8);
    m_badges->setGeometry(picture);
    m_badges->raise();
    m_actions->setGeometry(kPadding, height() - kPadding - kActionHeight, width() - 2 * kPadding, kActionHeight);
}

void ProductTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void ProductTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The buttons hold colours resolved when setLook ran, so they must be dressed again; the
    // card's own colours are looked up at each paint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshControls(false);
}

void ProductTile::paintEvent(QPaintEvent *)
{
    using namespace UxColors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool inCart = m_data.quantity > 0;
    const qreal borderWidth = inCart ? 1.5 : 1.0;
    // Inset by half the border, so the whole stroke stays inside the widget.
    const QRectF card = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    painter.setPen(QPen(inCart ? QColor::fromRgba(gold) : uxLine(), borderWidth));
    painter.setBrush(uxSurface());
    painter.drawRoundedRect(card, kRadius, kRadius);

    // The picture area: the gradient from the top right to the bottom left; the picture covers it.
    const QRect picture = pictureRect();
    QLinearGradient gradient(picture.topRight(), picture.bottomLeft());
    gradient.setColorAt(0, m_data.gradient.first);
    gradient.setColorAt(1, m_data.gradient.second);
    QPainterPath clip;
    clip.addRoundedRect(picture, 8, 8);
    painter.fillPath(clip, gradient);
    if (!m_image->isVisible()) {
        // A third of the shorter side; a picture area with a side under 27 gets no icon.
        const int glyph = std::min(picture.width(), picture.height()) / 3;
        if (glyph > 8) {
            paintUxIcon(painter, UxIcon::Inventory,
                QRectF(picture.center().x() - glyph / 2.0, picture.center().y() - glyph / 2.0, glyph, glyph),
                QColor(255, 255, 255, 150));
        }
    }

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int inner = width() - 2 * kPadding;
    // AlignLeading follows the reading direction, so text drawn across the full width needs no
    // separate right to left case.
    const auto leading = Qt::AlignVCenter | Qt::AlignLeading;
    // QRect::bottom() is the last row inside the picture, hence the 1. In a tile 200 high with a
    // dollar line the name starts at 104, the price at 124 and the dollars at 142, ending at 158;
    // after the gap the buttons start at 162.
    int y = picture.bottom() + 1 + kGap;

    QFont nameFont = uxFont(13, QFont::Bold);
    painter.setFont(nameFont);
    painter.setPen(uxOnSurface());
    painter.drawText(QRect(kPadding, y, inner, kNameHeight), int(leading) | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(m_data.name, Qt::ElideRight, inner));
    y += kNameHeight;

    // Price and unit from the reading side; the stock at the far end.
    QRect line(kPadding, y, inner, kPriceHeight);
    // The stock is measured and drawn first, because the price gets the width it leaves.
    int stockWidth = 0;
    if (m_data.stock) {
        const QFont stockFont = uxFont(11, QFont::Bold);
        const QString stockText = *m_data.stock > 0 ? QString::number(*m_data.stock) : QStringLiteral("نفد");
        const int textW = uxTextWidth(stockFont, stockText);
        stockWidth = textW + 16;
        const QColor colour = stockColour(*m_data.stock);
        // The 16 beside the text holds the 13 wide icon and its spacing. For a line from 8 to 167
        // and a text 20 wide, left to right puts the icon at 132 and the text at 148; right to
        // left puts the text at 8 and the icon at 30.
        const int startX = rtl ? line.left() : line.right() - stockWidth + 1;
        const QRectF iconBox(rtl ? startX + textW + 2 : startX, y + 2, 13, 13);
        paintUxIcon(painter, UxIcon::Inventory, iconBox, colour);
        painter.setFont(stockFont);
        painter.setPen(colour);
        painter.drawText(
            QRect(rtl ? startX : startX + 16, y, textW, kPriceHeight), Qt::AlignVCenter | Qt::AlignHCenter, stockText);
    }
    const int priceRoom = std::max(0, inner - stockWidth - 4);
    // The reason for the block takes the place of both price and unit, while the stock stays.
    if (m_data.blockedText) {
        painter.setFont(uxFont(11, QFont::Bold));
        painter.setPen(QColor::fromRgba(red));
        const QRect box = rtl ? QRect(line.right() - priceRoom + 1, y, priceRoom, kPriceHeight)
                              : QRect(line.left(), y, priceRoom, kPriceHeight);
        painter.drawText(box, int(leading) | Qt::TextSingleLine,
            painter.fontMetrics().elidedText(*m_data.blockedText, Qt::ElideRight, priceRoom));
    } else {
        const QFont priceFont = uxFont(14, QFont::ExtraBold);
        const QFont unitFont = uxFont(10, QFont::Bold);
        const int priceW = std::min(uxTextWidth(priceFont, m_data.priceText), priceRoom);
        // The price takes its width first and the unit gets the rest: with room for 120 and a
        // price of 90, at most 26 remain after the gap of 4.
        const int unitW = std::max(0, std::min(uxTextWidth(unitFont, m_data.unitLabel), priceRoom - priceW - 4));
        const QRect priceBox = rtl ? QRect(line.right() - priceW + 1, y, priceW, kPriceHeight)
                                   : QRect(line.left(), y, priceW, kPriceHeight);
        // Both cases leave a gap of 4; right() is the last column inside the box, so it needs 5.
        const QRect unitBox = rtl ? QRect(priceBox.left() - 4 - unitW, y, unitW, kPriceHeight)
                                  : QRect(priceBox.right() + 5, y, unitW, kPriceHeight);
        painter.setFont(priceFont);
        painter.setPen(uxByTheme(navy, gold));
        painter.drawText(priceBox, Qt::AlignVCenter | Qt::AlignHCenter, uxLtr(m_data.priceText));
        painter.setFont(unitFont);
        painter.setPen(uxMutedText());
        painter.drawText(unitBox, Qt::AlignVCenter | Qt::AlignHCenter,
            painter.fontMetrics().elidedText(m_data.unitLabel, Qt::ElideRight, unitW));
    }
    y += kPriceHeight;

    // This condition must match the one in textBlockHeight, which reserves the height for this
    // line.
    if (m_data.usdText && !m_data.usdText->isEmpty()) {
        painter.setFont(uxFont(11, QFont::Bold));
        painter.setPen(QColor::fromRgba(green));
        painter.drawText(QRect(kPadding, y, inner, kUsdHeight), int(leading) | Qt::TextSingleLine,
            painter.fontMetrics().elidedText(uxLtr(*m_data.usdText), Qt::ElideRight, inner));
    }
}
