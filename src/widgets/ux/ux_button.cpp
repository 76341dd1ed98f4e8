#include "widgets/ux/ux_button.h"

#include "theme/app_theme.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace kit {

namespace {
constexpr int kRadius = 14;
constexpr int kSpinnerSize = 14;
constexpr int kSpinnerGap = 8;
constexpr int kIconGap = 6;
} // namespace

QString toString(UxButtonVariant variant)
{
    static const char *names[] = { "primary", "cta", "outline", "ghost", "danger", "success", "info", "dangerOutline" };
    return QStringLiteral("UxButtonVariant.") + QLatin1String(names[int(variant)]);
}

QString toString(UxButtonSize size)
{
    static const char *names[] = { "sm", "md", "lg" };
    return QStringLiteral("UxButtonSize.") + QLatin1String(names[int(size)]);
}

UxButton::UxButton(const QString &label, Action onPressed, UxButtonVariant variant, UxButtonSize size, UxIcon icon,
    bool expanded, bool busy, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
    , m_onPressed(std::move(onPressed))
    , m_variant(variant)
    , m_size(size)
    , m_icon(icon)
    , m_expanded(expanded)
    , m_busy(busy)
    , m_spinner(new Spinner(kSpinnerSize, 2, Qt::white, this))
    , m_ink(new UxInk(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_onPressed || m_busy)
            return;
        // The action may replace or clear this button's action (a busy state, a rebuilt row): it runs
        // from a copy, so the closure it is running never frees itself.
        const Action action = m_onPressed;
        action();
    });
    syncState();
}

UxButton *UxButton::cta(const QString &label, Action onPressed, UxIcon icon, bool expanded, bool busy, QWidget *parent)
{
    return new UxButton(
        label, std::move(onPressed), UxButtonVariant::cta, UxButtonSize::lg, icon, expanded, busy, parent);
}

void UxButton::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    syncState();
}

void UxButton::setOnPressed(Action onPressed)
{
    m_onPressed = std::move(onPressed);
    syncState();
}

void UxButton::setVariant(UxButtonVariant variant)
{
    m_variant = variant;
    syncState();
}

void UxButton::setButtonSize(UxButtonSize size)
{
    m_size = size;
    syncState();
}

void UxButton::setLeadingIcon(UxIcon icon)
{
    m_icon = icon;
    syncState();
}

void UxButton::setExpanded(bool expanded)
{
    m_expanded = expanded;
    syncState();
}

void UxButton::setBusy(bool busy)
{
    if (busy == m_busy) {
        syncState();
        return;
    }
    // Disabled with the focus, a widget hands it on to the next one in the chain, and a scroll area
    // around them scrolls to that one: the page would jump away from the button just pressed. The busy
    // button lets the focus go to nothing instead, and takes it back once it is usable again, unless the
    // user has put it elsewhere meanwhile.
    const bool focused = window()->focusWidget() == this;
    if (busy && focused) {
        m_focusBack = true;
        clearFocus();
    }
    m_busy = busy;
    syncState();
    // Given back as a window gives its focus back: the page is not scrolled to the button, wherever the
    // user has scrolled it meanwhile.
    if (!busy && std::exchange(m_focusBack, false) && isEnabled() && isVisible() && !window()->focusWidget())
        setFocus(Qt::ActiveWindowFocusReason);
}

void UxButton::syncState()
{
    setEnabled(m_onPressed && !m_busy);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setSizePolicy(m_expanded ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner->setVisible(m_busy);
    m_spinner->setColour(currentColors().foreground);
    placeSpinner();
    updateGeometry();
    update();
}

UxButton::Colors UxButton::resolve(UxButtonVariant variant, bool dark)
{
    const QColor navy = QColor::fromRgba(UxColors::navy);
    const QColor white = QColor::fromRgba(UxColors::white);
    const QColor transparent(0, 0, 0, 0);
    switch (variant) {
    case UxButtonVariant::primary:
        return { dark ? QColor::fromRgba(UxColors::liftedNavy) : navy, white, std::nullopt };
    case UxButtonVariant::cta:
        return { QColor::fromRgba(UxColors::gold), navy, std::nullopt };
    case UxButtonVariant::outline:
        return { transparent, dark ? white : navy, QColor::fromRgba(dark ? UxColors::darkLine : UxColors::line) };
    case UxButtonVariant::ghost:
        return { transparent, dark ? white : navy, std::nullopt };
    case UxButtonVariant::danger:
        return { QColor::fromRgba(UxColors::red), white, std::nullopt };
    case UxButtonVariant::success:
        return { QColor::fromRgba(UxColors::green), white, std::nullopt };
    case UxButtonVariant::info:
        // Navy reads on the blue (white would not reach 4.5:1).
        return { QColor::fromRgba(UxColors::blue), navy, std::nullopt };
    case UxButtonVariant::dangerOutline:
        return { transparent, QColor::fromRgba(UxColors::red), QColor::fromRgba(UxColors::red) };
    }
    return { navy, white, std::nullopt };
}

UxButton::Colors UxButton::currentColors() const
{
    Colors colors = resolve(m_variant, AppTheme::isDark());
    if (!isEnabled()) {
        // The opacity replaces the alpha: a transparent fill (black at 0) becomes a 40 % black fill.
        colors.fill = uxOpacity(colors.fill, uxLuminance(colors.fill) > 0.5 ? 0.5 : 0.4);
        colors.foreground = uxOpacity(colors.foreground, 0.6);
    }
    return colors;
}

UxButton::Metrics UxButton::metrics(UxButtonSize size)
{
    // The first three rows of the kit's size table; the fourth (56 high) is not used on the desktop.
    switch (size) {
    case UxButtonSize::sm:
        return { 36, 12, 12, 14 };
    case UxButtonSize::md:
        return { 44, 14, 16, 16 };
    case UxButtonSize::lg:
        return { 48, 15, 20, 17 };
    }
    return { 44, 14, 16, 16 };
}

int UxButton::contentWidth() const
{
    const Metrics m = metrics(m_size);
    const QFontMetrics fm(uxFont(m.typeSize, QFont::Bold));
    int width = uxTextWidth(uxFont(m.typeSize, QFont::Bold), m_label);
    if (m_busy)
        width += kSpinnerSize + kSpinnerGap;
    else if (m_icon != UxIcon::None)
        width += m.iconSize + kIconGap;
    return width;
}

QSize UxButton::sizeHint() const
{
    const Metrics m = metrics(m_size);
    return { contentWidth() + 2 * m.inset, m.height };
}

QSize UxButton::minimumSizeHint() const
{
    const Metrics m = metrics(m_size);
    return { m_expanded ? 2 * m.inset + m.iconSize : sizeHint().width(), m.height };
}

void UxButton::placeSpinner()
{
    const Metrics m = metrics(m_size);
    const int content = std::min(contentWidth(), width() - 2 * m.inset);
    const int start = (width() - content) / 2;
    // The spinner leads: at the right edge of the content under right-to-left.
    const int x = layoutDirection() == Qt::RightToLeft ? start + content - kSpinnerSize : start;
    m_spinner->move(x, (height() - kSpinnerSize) / 2);
}

void UxButton::paintEvent(QPaintEvent *)
{
    const Metrics m = metrics(m_size);
    const Colors colors = currentColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, colors.fill);
    if (colors.border) {
        painter.setPen(QPen(*colors.border, 1));
        painter.drawPath(shape);
    }
    m_ink->paint(painter, shape, colors.foreground);
    uxPaintFocusRing(painter, this, QRectF(rect()), kRadius);

    // One centred row in reading order: spinner or icon, then the label.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int available = width() - 2 * m.inset;
    const int content = std::min(contentWidth(), available);
    int lead = 0;
    if (m_busy)
        lead = kSpinnerSize + kSpinnerGap;
    else if (m_icon != UxIcon::None)
        lead = m.iconSize + kIconGap;
    const int start = (width() - content) / 2;
    const int textWidth = std::max(0, content - lead);
    const QRect textRect(rtl ? start : start + lead, 0, textWidth, height());
    if (!m_busy && m_icon != UxIcon::None) {
        const int iconX = rtl ? start + content - m.iconSize : start;
        paintUxIcon(
            painter, m_icon, QRectF(iconX, (height() - m.iconSize) / 2.0, m.iconSize, m.iconSize), colors.foreground);
    }
    const QFont font = uxFont(m.typeSize, QFont::Bold);
    painter.setFont(font);
    painter.setPen(colors.foreground);
    const QString text = QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textWidth);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void UxButton::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled())
        m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void UxButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        m_ink->press(rect().center());
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void UxButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) {
        m_spinner->setColour(currentColors().foreground);
        placeSpinner();
        update();
    }
}

void UxButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

} // namespace kit
