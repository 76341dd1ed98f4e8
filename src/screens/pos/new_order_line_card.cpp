/*
 * Shows one sale line as three stacked rows on a bordered card and turns what the cashier does
 * there into signals. The constructor builds the rows first, because the connections after them
 * need the controls the rows create, and then fills them through setLine, which also serves each
 * later update. Counted and weighed quantities have separate widgets, and setLine shows one of the
 * two. The price field is typed in directly, so setLine writes it under a condition, and
 * m_priceError protects text that does not read as a price.
 */
#include "screens/pos/new_order_line_card.h"

#include "format.h"
#include "services/pos_cart.h"
#include "theme/icons.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_focus.h"
#include "widgets/ux/ux_style.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// The 18 px radius is half of the fixed 36 px side, which makes the square button a circle; a new
// size needs a new radius. With no text on the button, the name has to serve as both tooltip and
// accessible name.
QToolButton *roundButton(const QString &icon, const QString &name, const QColor &colour, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(Icons::icon(icon, colour, 20));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    uxSetPlainToolTip(button, name);
    button->setAccessibleName(name);
    // The hover colour is written with its alpha (HexArgb); a plain name() would drop the 12
    // percent opacity and give solid gold.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 18px; background: transparent; }"
                       "QToolButton:hover { background: %2; }"
                       "QToolButton:focus { border: 2px solid %3; }")
            .arg(uxLine().name(), uxOpacity(UxColors::gold, 0.12).name(QColor::HexArgb),
                QColor::fromRgba(UxColors::gold).name()));
    return button;
}

// Two decimals, a point and no grouping whatever the locale, so 12500 becomes "12500.00"; setLine
// reads the field's text back as a number.
QString priceText(double price)
{
    return QString::number(price, 'f', 2);
}

} // namespace

QString newOrderPriceLabel(const QString &unit)
{
    if (isWeighedUnit(unit))
        return QStringLiteral("سعر / ") + weighedUnitLabel(unit);
    return QStringLiteral("سعر الوحدة");
}

NewOrderLineCard::NewOrderLineCard(const sale_order::Line &line, QWidget *parent)
    : QWidget(parent), m_variantId(line.variantId)
{
    setObjectName(QStringLiteral("line-") + line.variantId);
    auto *content = new QWidget;
    auto *column = bareColumn(content, 10);
    column->addLayout(buildNameRow(content));
    column->addLayout(buildQuantityRow(content));
    column->addLayout(buildTotalRow(content));

    m_card = new UxCard(content, QMargins(14, 12, 14, 12));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);
    setAccessibleDescription(QStringLiteral("Delete: حذف البند"));
    // The card is outlined while the focus is on one of its controls: the line the Delete key removes.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A null `now`, as when the application loses the focus, counts as outside and takes the
        // outline away. Moving between two controls of the same card leaves the flag as it was, so
        // the border is not set again.
        const bool within = now && isAncestorOf(now);
        if (within != m_focusWithin) {
            m_focusWithin = within;
            m_card->setBorderColor(within ? std::optional<QColor>(QColor::fromRgba(UxColors::gold)) : std::nullopt);
        }
    });

    connect(m_delete, &QToolButton::clicked, this, &NewOrderLineCard::removeRequested);
    // The card reports just a direction; the form's changeQuantity multiplies it by the step of
    // the line.
    connect(m_minus, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { emit stepRequested(1); });
    connect(m_weight, &QToolButton::clicked, this, &NewOrderLineCard::weightRequested);
    connect(m_price, &QLineEdit::textEdited, this, &NewOrderLineCard::priceEdited);
    // QLineEdit emits textEdited for the user's typing and not for setText, so filling the field
    // here or in setLine does not come back as priceEdited.
    m_price->setText(priceText(line.unitPrice));
    setLine(line);
}

QLayout *NewOrderLineCard::buildNameRow(QWidget *content)
{
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    m_name = plainLabel(QString(), 15, QFont::Bold, content);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setWordWrap(true);
    // Labels align by their text's own direction; a code such as "GR-RICE-1" would sit at the left.
    const Qt::Alignment start = Qt::AlignAbsolute | (QGuiApplication::isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft);
    m_name->setAlignment(start | Qt::AlignVCenter);
    names->addWidget(m_name);
    m_variant = plainLabel(QString(), 12, QFont::Normal, content);
    m_variant->setAlignment(start | Qt::AlignVCenter);
    m_variant->setProperty("role", "muted");
    names->addWidget(m_variant);
    top->addLayout(names, 1);
    m_delete = roundButton(
        QStringLiteral("delete_outline"), QStringLiteral("حذف"), QColor::fromRgba(UxColors::red), content);
    m_delete->setObjectName(QStringLiteral("delete"));
    // Out of the Tab order: from the keyboard a line goes with the Delete key, never with an Enter
    // meant for something else.
    m_delete->setFocusPolicy(Qt::NoFocus);
    top->addWidget(m_delete, 0, Qt::AlignTop);
    return top;
}

QLayout *NewOrderLineCard::buildQuantityRow(QWidget *content)
{
    auto *middle = new QHBoxLayout;
    middle->setSpacing(8);
    m_minus = roundButton(QStringLiteral("remove"), QStringLiteral("إنقاص"), uxOnSurface(), content);
    m_minus->setObjectName(QStringLiteral("minus"));
    m_plus = roundButton(QStringLiteral("add"), QStringLiteral("زيادة"), uxOnSurface(), content);
    m_plus->setObjectName(QStringLiteral("plus"));
    m_quantity = plainLabel(QString(), 15, QFont::ExtraBold, content);
    m_quantity->setObjectName(QStringLiteral("quantity"));
    m_quantity->setAlignment(Qt::AlignCenter);
    m_quantity->setMinimumWidth(44);
    // Sits beside m_quantity in the row and holds the same text; setLine shows this button for a
    // weighed line and the plain label for a counted one.
    m_weight = new QToolButton(content);
    m_weight->setObjectName(QStringLiteral("weight"));
    m_weight->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_weight->setIcon(Icons::icon(QStringLiteral("edit"), QColor::fromRgba(UxColors::deepGold), 16));
    m_weight->setFont(uxFont(15, QFont::ExtraBold));
    m_weight->setCursor(Qt::PointingHandCursor);
    m_weight->setAutoRaise(true);
    m_weight->setToolTip(QStringLiteral("تعديل الوزن"));
    middle->addWidget(m_minus);
    middle->addWidget(m_quantity);
    middle->addWidget(m_weight);
    middle->addWidget(m_plus);
    middle->addStretch(1);

    auto *priceBox = new QVBoxLayout;
    priceBox->setSpacing(2);
    m_priceLabel = new QLabel(content);
    m_priceLabel->setTextFormat(Qt::PlainText);
    m_priceLabel->setProperty("role", "fieldLabel");
    priceBox->addWidget(m_priceLabel);
    m_price = new QLineEdit(content);
    m_price->setObjectName(QStringLiteral("price"));
    m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_price->setLayoutDirection(Qt::LeftToRight);
    m_price->setFixedWidth(140);
    m_priceLabel->setBuddy(m_price);
    priceBox->addWidget(m_price);
    middle->addLayout(priceBox);
    return middle;
}

QLayout *NewOrderLineCard::buildTotalRow(QWidget *content)
{
    auto *bottom = new QHBoxLayout;
    auto *caption = plainLabel(QString(), 12, QFont::Normal, content);
    caption->setText(QStringLiteral("إجمالي البند"));
    caption->setProperty("role", "muted");
    bottom->addWidget(caption);
    bottom->addStretch(1);
    m_total = plainLabel(QString(), 16, QFont::ExtraBold, content);
    m_total->setObjectName(QStringLiteral("total"));
    bottom->addWidget(m_total);
    return bottom;
}

NewOrderLineCard::~NewOrderLineCard()
{
    // The controls die after this body, and the focus leaving them must not reach the card any more.
    disconnect(m_focusWatch);
}

// The delete button is missing because it takes no focus. The order matters to the form's
// syncCards, which chains the Tab order through this list and gives the focus to its first entry
// when a neighbouring line goes.
QList<QWidget *> NewOrderLineCard::focusStops() const
{
    return { m_minus, m_weight, m_plus, m_price };
}

void NewOrderLineCard::keyPressEvent(QKeyEvent *event)
{
    // Here when a control of the card left the key to it; the price field keeps Delete for its text.
    QWidget *focus = QApplication::focusWidget();
    // The keypad modifier is masked out so that Delete on the number pad works too, while
    // Ctrl+Delete or Shift+Delete goes on to the base class.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && focus
        && isAncestorOf(focus) && focus != m_price && uxFocusVisible(focus)) {
        event->accept();
        // The form answers by hiding this card and deleting it with deleteLater, so the card still
        // exists when the signal returns.
        emit removeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewOrderLineCard::setLine(const sale_order::Line &line)
{
    m_name->setText(line.productName);
    m_variant->setText(line.variantLabel.value_or(QString()));
    m_variant->setVisible(line.variantLabel && !line.variantLabel->isEmpty());
    const QString quantity = formatQuantity(line.unit, line.quantity);
    m_quantity->setText(quantity);
    m_weight->setText(quantity);
    m_quantity->setVisible(!line.isWeighted());
    m_weight->setVisible(line.isWeighted());
    m_priceLabel->setText(newOrderPriceLabel(line.unit));
    // The comparison is between numbers, not texts. Typing "1500" puts 1500 on the line, the form
    // calls setLine, the field reads as 1500 again and stays "1500" instead of turning into
    // "1500.00" under the cursor. While the price error is set the field is left alone, or the
    // last valid price would replace what is being typed.
    const std::optional<double> shown = sale_order::readAmount(m_price->text());
    if (!m_priceError && (!shown || *shown != line.unitPrice))
        m_price->setText(priceText(line.unitPrice));
    m_total->setText(formatSyp(line.total()));
}

void NewOrderLineCard::setPriceError(bool error)
{
    // The form calls this on each refresh, so an unchanged flag returns before the restyling. A
    // style rule that depends on a property is evaluated when the widget is polished, hence the
    // unpolish and polish after the change.
    if (m_priceError == error)
        return;
    m_priceError = error;
    m_price->setProperty("error", error);
    m_price->style()->unpolish(m_price);
    m_price->style()->polish(m_price);
}

QString NewOrderLineCard::quantityText() const
{
    // isHidden tells which of the two setLine hid, even before the card is on screen, when
    // isVisible would be false for both.
    return m_quantity->isHidden() ? m_weight->text() : m_quantity->text();
}

QString NewOrderLineCard::totalText() const
{
    return m_total->text();
}
