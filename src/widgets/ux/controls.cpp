/*
 * Paints and assembles the small widgets the pages are made of. The painted widgets work out their
 * colours from the current theme inside paintEvent, so a repaint is enough to follow a switch of
 * the look; IconButton holds an icon already rendered in one colour and has to render it again
 * instead. The label builders go through plainLabel, which settles text format, font, alignment
 * and colour in one place, and kv and switchRow combine those labels with a glyph or a switch.
 * Alignments and colours given to labels are fixed when the label is built.
 */
#include "widgets/ux/controls.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/ux/overlay_host.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace kit {

// Only deepGold picks between two colours here; onSurface and muted leave that to the style
// helpers, and the rest are the same in both looks. The return after the switch serves a value
// outside the enumeration.
QColor inkColour(Ink ink)
{
    switch (ink) {
    case Ink::onSurface:
        return uxOnSurface();
    case Ink::muted:
        return uxMutedText();
    case Ink::gold:
        return QColor::fromRgba(UxColors::gold);
    case Ink::deepGold:
        return QColor::fromRgba(AppTheme::isDark() ? UxColors::lightGold : UxColors::deepGold);
    case Ink::navy:
        return QColor::fromRgba(UxColors::navy);
    case Ink::red:
        return QColor::fromRgba(UxColors::red);
    case Ink::green:
        return QColor::fromRgba(UxColors::green);
    case Ink::white:
        return QColor::fromRgba(UxColors::white);
    }
    return uxOnSurface();
}

// The fixed size equals the size of the pixmap asked for in paintEvent, so drawing at 0,0 fills
// the widget without scaling. Mouse events pass through to the widget below, which is why a click
// on DropDown's arrow still opens the list.
IconGlyph::IconGlyph(QString name, int size, Ink ink, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_size(size), m_ink(ink)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconGlyph::setName(const QString &name)
{
    m_name = name;
    update();
}

void IconGlyph::setInk(Ink ink)
{
    m_ink = ink;
    update();
}

void IconGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The pixmap is asked for at each paint with the present device pixel ratio, so a window moved
    // to a denser screen gets a sharp icon.
    painter.drawPixmap(0, 0, Icons::pixmap(m_name, inkColour(m_ink), m_size, devicePixelRatioF()));
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

// With the fixed size of 46 by 28 the track is 42 by 20 with a radius of 10, and the knob is 14
// across. The knob's left edge is at 44 - 3 - 14 = 27 on the right side and at 2 + 3 = 5 on the
// left.
void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = AppTheme::isDark();
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    const double radius = track.height() / 2;
    QColor fill
        = isChecked() ? QColor::fromRgba(UxColors::gold) : QColor::fromRgba(dark ? UxColors::darkLine : UxColors::line);
    // Only the track fades when the switch is disabled; the knob keeps its colours.
    if (!isEnabled())
        fill = uxOpacity(fill, 0.5);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(uxOpacity(dark ? UxColors::darkMuted : UxColors::muted, 0.6), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // "On" sits at the end of the reading direction.
    const bool atRight = isChecked() == (layoutDirection() == Qt::LeftToRight);
    const double knob = track.height() - 6;
    // Off in a right-to-left layout also gives the right side, because both comparisons are false
    // and therefore equal.
    const double x = atRight ? track.right() - 3 - knob : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor::fromRgba(UxColors::navy)
                                 : QColor::fromRgba(dark ? UxColors::darkMuted : UxColors::white));
    // The off knob is white in the light look and needs an outline to stand out from the pale
    // track.
    if (!isChecked() && !dark)
        painter.setPen(QPen(QColor::fromRgba(UxColors::paleMuted), 1));
    painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(uxFocusMark(), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring's rectangle is 26 high, so a radius of 10 + 3 = 13 gives it fully round ends,
        // like the track inside it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius + 3, radius + 3);
    }
}

TapRow::TapRow(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Hover tracking makes Qt repaint the row when the pointer enters or leaves; without it the
    // underMouse() tint would appear or vanish late.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TapRow::sizeHint() const
{
    // The vertical size policy is Fixed, so this hint decides the row's height. The 44 pixel
    // height applies only while no layout is set.
    return layout() ? layout()->sizeHint() : QSize(200, 44);
}

QSize TapRow::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(100, 44);
}

void TapRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = AppTheme::isDark();
    // A fully transparent tint means nothing to fill. Pressed is tested before hovered because a
    // pressed row is normally under the pointer as well, and the stronger tint has to win.
    QColor tint(0, 0, 0, 0);
    if (isEnabled() && isDown())
        tint = dark ? QColor(255, 255, 255, 30) : QColor(11, 29, 58, 22);
    else if (isEnabled() && underMouse())
        tint = dark ? QColor(255, 255, 255, 16) : QColor(11, 29, 58, 10);
    if (tint.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    if (hasFocus()) {
        painter.setPen(QPen(uxFocusMark(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

// Qt reads a single ampersand in a button's text as a shortcut mark, so each is doubled: "A & B"
// is stored as "A && B" and shown as "A & B".
IconButton::IconButton(const QString &label, QString icon, const QString &variant, QWidget *parent)
    : QPushButton(QString(label).replace(QLatin1Char('&'), QLatin1String("&&")), parent), m_icon(std::move(icon))
{
    setCursor(Qt::PointingHandCursor);
    setIconSize({ 18, 18 });
    setProperty("variant", variant);
    restyle();
}

void IconButton::setVariant(const QString &variant)
{
    if (property("variant").toString() == variant)
        return;
    setProperty("variant", variant);
    // A style sheet rule that selects on a dynamic property is not evaluated again when the
    // property changes, so the style is taken off and put on again before the icon is coloured.
    style()->unpolish(this);
    style()->polish(this);
    restyle();
    update();
}

// Renders the icon in the colour that goes with the variant's background. Any name not listed,
// "outlined" included, gets the surface text colour. It must run again after a change of variant
// or look, because the finished icon keeps its colour.
void IconButton::restyle()
{
    const QString variant = property("variant").toString();
    QColor colour;
    if (variant == QLatin1String("secondary"))
        colour = Qt::white;
    else if (variant.isEmpty())
        colour = QColor::fromRgba(UxColors::navy);
    else if (variant == QLatin1String("text"))
        colour = inkColour(Ink::deepGold);
    else
        colour = uxOnSurface();
    if (!m_icon.isEmpty())
        setIcon(Icons::icon(m_icon, colour, 18));
}

void IconButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

DropDown::DropDown(QWidget *parent)
    : QComboBox(parent), m_arrow(new IconGlyph(QStringLiteral("arrow_drop_down"), 24, Ink::muted, this))
{
    setCursor(Qt::PointingHandCursor);
    // No frame of the list's own inside its popup's. The list opens below the box with whole rows, as
    // every combo box of the program does (ux_popup_rows.h).
    view()->setStyleSheet(QStringLiteral("border: none;"));
    place();
}

// Puts the 24 pixel arrow 10 pixels from the end of the reading direction: in a box 200 wide it
// starts at 200 - 10 - 24 = 166, or at 10 from right to left. It has to run after each change of
// size or direction, since no layout manages the arrow.
void DropDown::place()
{
    const int x = layoutDirection() == Qt::RightToLeft ? 10 : width() - 10 - m_arrow->width();
    m_arrow->move(x, (height() - m_arrow->height()) / 2);
}

void DropDown::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws just the box; text and icon are emptied in the option so that it cannot
    // paint them beside the text drawn below.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The text keeps clear of the arrow: at a width of 200 from left to right it covers 15 to 154,
    // and the arrow starts at 166.
    QRect area = rect().adjusted(15, 0, -15, 0);
    if (rtl)
        area.setLeft(area.left() + m_arrow->width() + 6);
    else
        area.setRight(area.right() - m_arrow->width() - 6);
    // An index of -1 means no choice yet, which shows the placeholder in the muted colour. A
    // disabled box is muted too.
    const bool chosen = currentIndex() >= 0;
    painter.setPen(chosen && isEnabled() ? uxOnSurface() : uxMutedText());
    painter.setFont(uxFont(14));
    const QString text = chosen ? currentText() : placeholderText();
    painter.drawText(area, int(startAlignment(this) | Qt::AlignVCenter),
        painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
}

void DropDown::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    place();
}

void DropDown::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    // A change of direction need not change the size, so resizeEvent cannot be relied on to move
    // the arrow.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
}

QLabel *plainLabel(const QString &text, int pixelSize, int weight, QWidget *parent, const LabelLook &look)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(uxFont(pixelSize, weight));
    if (look.role)
        label->setProperty("role", look.role);
    if (look.wrap)
        label->setWordWrap(true);
    // Turns a start or end into a physical side using the direction the label has now:
    // AlignTrailing in a right-to-left parent becomes AlignLeft with AlignAbsolute. A later change
    // of direction does not update it. Purely vertical or already absolute alignments are set as
    // given.
    if (look.alignment & (Qt::AlignLeft | Qt::AlignRight) && !(look.alignment & Qt::AlignAbsolute))
        label->setAlignment(QStyle::visualAlignment(label->layoutDirection(), look.alignment));
    else if (look.alignment)
        label->setAlignment(look.alignment);
    // The look's style sheet colours every label; a sheet of the label's own wins over it.
    if (look.colour.isValid()) {
        // The short form would drop the transparency. Red at alpha 128 is written as "#80ff0000",
        // which style sheets read with alpha first.
        const QColor::NameFormat format = look.colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb;
        label->setStyleSheet(QStringLiteral("color: %1;").arg(look.colour.name(format)));
    }
    return label;
}

QLabel *mutedLabel(const QString &text, int pixelSize, QWidget *parent)
{
    return plainLabel(text, pixelSize, QFont::Normal, parent, { .role = "muted" });
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return plainLabel(text, 12, QFont::DemiBold, parent, { .role = "fieldLabel" });
}

QLabel *groupLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 13, QFont::ExtraBold, parent, { .role = "muted" });
    label->setContentsMargins(6, 14, 6, 4);
    return label;
}

QLabel *iconLabel(const QString &icon, const QColor &colour, int size, QWidget *parent, bool scaledContents)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(icon, colour, size, 2.0));
    label->setFixedSize(size, size);
    if (scaledContents)
        label->setScaledContents(true);
    return label;
}

QWidget *kv(const QString &icon, const QString &label, const QString &value, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("kv"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(10);
    row->addWidget(new IconGlyph(icon, 18, Ink::muted, line));
    QLabel *name = mutedLabel(label, 13, line);
    name->setObjectName(QStringLiteral("kvLabel"));
    row->addWidget(name);
    row->addStretch(1);
    QLabel *shown = plainLabel(value, 13, QFont::Bold, line);
    shown->setObjectName(QStringLiteral("kvValue"));
    shown->setWordWrap(true);
    shown->setAlignment(endAlignment(line) | Qt::AlignVCenter);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The gap has a stretch of 1 and the value 3, so a long value gets most of the free width
    // before it wraps.
    row->addWidget(shown, 3);
    return line;
}

// AlignAbsolute stops Qt from mirroring the side a second time in a right-to-left widget. The
// result is a snapshot of the direction at the call, and the widget must not be null.
Qt::Alignment startAlignment(const QWidget *widget)
{
    return (widget->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

Qt::Alignment endAlignment(const QWidget *widget)
{
    return (widget->layoutDirection() == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

// The pixmap is sized in device pixels and drawn in logical ones: a width of 40 at ratio 1.5 gives
// 60 by 27 pixels, while the text is still centred in 40 by 18. The colour is fixed here, so the
// icon has to be made again after a switch of the look.
QIcon unitIcon(const QString &text, int width)
{
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(width, 18) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(uxMutedText());
    painter.setFont(uxFont(12, QFont::DemiBold));
    painter.drawText(QRect(0, 0, width, 18), Qt::AlignCenter, text);
    return QIcon(pixmap);
}

void showBar(const QWidget *context, const QString &text)
{
    // Without an overlay host for the context the message is silently dropped.
    if (OverlayHost *host = OverlayHost::of(context))
        host->showSnackBar(text);
}

SwitchRow switchRow(const QString &name, const QString &text, bool on, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 0);
    line->addWidget(plainLabel(text, 14, QFont::Bold, row), 1);
    auto *toggle = new ToggleSwitch(row);
    toggle->setObjectName(name);
    // The switch carries no text of its own, so a screen reader needs the row's text as its name.
    toggle->setAccessibleName(text);
    // Set before the caller can connect to the returned switch, so the starting state does not
    // reach its handlers as a change.
    toggle->setChecked(on);
    line->addWidget(toggle);
    return { row, toggle };
}

} // namespace kit
