/*
 * Builds a row of segment buttons and keeps the choice among them in one of two ways. Outline,
 * navy, gold and compact segments are checkable and sit in an exclusive QButtonGroup, which holds
 * the choice and whose idClicked is passed on as chosen. Track segments cannot be checked: a click
 * only emits chosen, and the row changes when choose stores m_chosen, marks the segments and
 * slides the highlight. The track alone has a null m_group and a non-null m_slide, so these
 * pointers serve as the test of the mode. Outline and navy bake theme colours into style sheets
 * and icons through restyle, while the painted looks read them at each paint.
 */
#include "widgets/ux/ux_segments.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>

namespace kit {

namespace {

// A segment that paints itself: the gold, compact and track looks.
class PaintedSegment final : public QAbstractButton
{
public:
    // Compact sets no focus policy here and so keeps the one QAbstractButton takes from the style.
    PaintedSegment(UxSegmentLook look, const UxSegment &segment, int iconSize, QWidget *parent)
        : QAbstractButton(parent), m_look(look), m_icon(segment.icon), m_iconSize(iconSize)
    {
        setText(segment.text);
        setAccessibleName(segment.text);
        setCursor(Qt::PointingHandCursor);
        switch (look) {
        case UxSegmentLook::gold:
            setCheckable(true);
            setFocusPolicy(Qt::StrongFocus);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            setFont(uxFont(14, QFont::Bold));
            break;
        case UxSegmentLook::compact:
            setCheckable(true);
            setFixedSize(56, 40);
            break;
        // The track alone gets here, because makeSegment builds this class for the painted looks
        // only. Expanding in height fills the 30 pixels that the row's 36 leave between its
        // 3-pixel margins.
        default:
            setFocusPolicy(Qt::StrongFocus);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            break;
        }
    }

    // The track's segments are not checkable: the track shows the choice it is given.
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

    QSize sizeHint() const override
    {
        switch (m_look) {
        case UxSegmentLook::gold:
            // 16 spare pixels on each side of the text, measured in the bold font that the
            // constructor set.
            return { uxTextWidth(font(), text()) + 32, 42 };
        case UxSegmentLook::track:
            return { 80, 30 };
        default:
            return QAbstractButton::sizeHint();
        }
    }
    QSize minimumSizeHint() const override
    {
        // Gold gives its full hint as the minimum, so a layout does not squeeze the text below its
        // width.
        return m_look == UxSegmentLook::gold ? sizeHint() : QAbstractButton::minimumSizeHint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        switch (m_look) {
        case UxSegmentLook::gold:
            paintGold(painter);
            break;
        case UxSegmentLook::compact:
            paintCompact(painter);
            break;
        default:
            paintOnTrack(painter);
            break;
        }
    }

private:
    void paintGold(QPainter &painter)
    {
        // The half-pixel inset puts the 1-pixel border on whole pixels: in a segment 100 wide the
        // box runs from 0.5 to 99.5 and the line covers 0 to 1 and 99 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(UxColors::gold));
        } else {
            painter.setPen(QPen(uxLine(), 1));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(box, 12, 12);
        // The focus line goes inside the border, its radius smaller by the same 1 pixel so that
        // the corners stay parallel. On a checked segment its colour is chosen against the gold
        // fill, not the page.
        if (hasFocus()) {
            painter.setPen(QPen(isChecked() ? uxFocusMarkOn(QColor::fromRgba(UxColors::gold)) : uxFocusMark(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
        }
        painter.setPen(isChecked() ? QColor::fromRgba(UxColors::navy) : uxOnSurface());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    void paintCompact(QPainter &painter)
    {
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(UxColors::gold));
            // In the fixed 56 × 40 segment the inset leaves a chip of 50 × 34, so neighbouring
            // chips stay apart although the row has no spacing.
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9, 9);
        }
        painter.setFont(uxFont(14, QFont::Bold));
        painter.setPen(isChecked() ? QColor::fromRgba(UxColors::navy) : uxMutedText());
        painter.drawText(rect(), Qt::AlignCenter, text());
        // Drawn last so that the gold chip cannot cover it; it paints nothing without the focus.
        uxPaintFocusRing(painter, this, QRectF(rect()).adjusted(1, 1, -1, -1), 10);
    }

    // The icon and the text centred together over the track; the highlight under them is the track's.
    void paintOnTrack(QPainter &painter)
    {
        const bool dark = AppTheme::isDark();
        const QColor iconColour = m_selected ? QColor::fromRgba(Brand::gold) : uxMutedText();
        const QColor textColour
            = m_selected ? (dark ? QColor(Qt::white) : QColor::fromRgba(Brand::navy)) : uxMutedText();
        // The weight depends on the selection and changes the text's width, so the width is
        // measured anew at each paint.
        const QFont font = uxFont(12, m_selected ? QFont::Bold : QFont::Medium);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
        const qreal iconWidth = m_icon.isEmpty() ? 0 : m_iconSize + 6;
        const qreal total = iconWidth + textWidth;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Icon and text are centred as one block. With a width of 100, an 18-pixel icon and text
        // 40 wide, the total is 18 + 6 + 40 = 64 and the start is 18. Left to right the icon is at
        // 18 and the text at 42; right to left the text is at 18 and the icon at 18 + 64 - 18 =
        // 64.
        const qreal start = (width() - total) / 2;
        const qreal textX = rtl ? start : start + iconWidth;
        if (!m_icon.isEmpty()) {
            const qreal iconX = rtl ? start + total - m_iconSize : start;
            painter.drawPixmap(QPointF(iconX, (height() - m_iconSize) / 2.0),
                Icons::pixmap(m_icon, iconColour, m_iconSize, devicePixelRatioF()));
        }
        painter.setFont(font);
        painter.setPen(textColour);
        // The extra pixel keeps rounding from clipping the measured text.
        painter.drawText(QRectF(textX, 0, textWidth + 1, height()), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(uxFocusMark(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
    }

    UxSegmentLook m_look;
    QString m_icon;
    int m_iconSize;
    // Used by the track only; the checkable looks read isChecked() instead.
    bool m_selected = false;
};

// True for the looks PaintedSegment draws. The others, outline and navy, need a style sheet, a
// restyle at each theme switch and icons set on the button.
bool paints(UxSegmentLook look)
{
    return look == UxSegmentLook::gold || look == UxSegmentLook::compact || look == UxSegmentLook::track;
}

// The button's class must match the selectors of its sheet: outlineSheet styles QPushButton and
// navySheet styles QToolButton. The new button belongs to `parent`.
QAbstractButton *makeSegment(const UxSegment &segment, const UxSegmentsOptions &options, QWidget *parent)
{
    QAbstractButton *button = nullptr;
    if (paints(options.look)) {
        button = new PaintedSegment(options.look, segment, options.iconSize, parent);
    } else if (options.look == UxSegmentLook::navy) {
        // A tool button keeps the icon beside the text, the two centred together.
        auto *tool = new QToolButton(parent);
        tool->setText(segment.text);
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tool->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tool->setCheckable(true);
        tool->setIconSize(QSize(options.iconSize, options.iconSize));
        button = tool;
    } else {
        auto *push = new QPushButton(segment.text, parent);
        push->setCheckable(true);
        button = push;
    }
    button->setObjectName(segment.name);
    button->setCursor(Qt::PointingHandCursor);
    if (options.look == UxSegmentLook::outline && options.height > 0)
        button->setFixedHeight(options.height);
    return button;
}

// The rules' order matters, since among equally specific rules the later one wins: a chosen
// segment under the mouse keeps its 0.16 tint, not the 0.08 of hover, and the focus border
// replaces the chosen one's gold.
QString outlineSheet(const UxSegmentsOptions &options)
{
    const QString size = options.dialogSize
        ? QStringLiteral("border-radius: 10px; font-weight: 700;")
        : QStringLiteral("border-radius: 12px; min-height: 40px; padding: 0 8px; font-size: 13px; font-weight: 700;");
    QString sheet = QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; %3 }")
                        .arg(uxMutedText().name(), uxLine().name(), size);
    if (options.hover)
        sheet += QStringLiteral("QPushButton:hover { background: %1; }")
                     .arg(uxOpacity(UxColors::gold, 0.08).name(QColor::HexArgb));
    // HexArgb writes the alpha into the sheet, about 41 of 255 for 0.16; the plain name() leaves
    // it out and the tint would be solid gold.
    sheet += QStringLiteral("QPushButton:checked { background: %1; color: %2; border: 2px solid %3; }")
                 .arg(uxOpacity(UxColors::gold, 0.16).name(QColor::HexArgb), uxOnSurface().name(),
                     QColor::fromRgba(UxColors::gold).name());
    // Tab reaches the chosen segment, already bordered in gold: its focus is the text colour. Without
    // this rule the theme's focus border shows on the other segments only.
    if (options.focusBorder)
        sheet += QStringLiteral("QPushButton:focus, QPushButton:checked:focus { border: 2px solid %1; }")
                     .arg(uxOnSurface().name());
    return sheet;
}

// Gives the same text until the look changes, which lets restyle skip setting it again.
QString navySheet()
{
    const bool dark = AppTheme::isDark();
    return QStringLiteral("QToolButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 12px;"
                          " min-height: 42px; padding: 0 6px; font-size: 13px; font-weight: 700; }"
                          "QToolButton:hover { background: %3; }"
                          "QToolButton:checked { background: %4; color: white; border: 1px solid %5; }")
        .arg(uxOnSurface().name(), uxLine().name(), uxOpacity(UxColors::gold, 0.08).name(QColor::HexArgb),
            QColor::fromRgba(dark ? UxColors::darkNavyTint : UxColors::navy).name(),
            QColor::fromRgba(dark ? UxColors::gold : UxColors::navy).name());
}

} // namespace

// `group` is ignored by the track. Otherwise it is made exclusive but not reparented, so it stays
// the caller's to own, and a click on any button in it, even one outside this row, is reported as
// chosen.
UxSegments::UxSegments(const QList<UxSegment> &segments, const UxSegmentsOptions &options, const char *name,
    QWidget *parent, QButtonGroup *group)
    : QWidget(parent), m_options(options)
{
    setObjectName(QLatin1String(name));
    const bool track = options.look == UxSegmentLook::track;
    auto *row = new QHBoxLayout(this);
    // The empty margins replace the layout's default ones, so the segments reach the row's edges.
    row->setContentsMargins(track ? QMargins(3, 3, 3, 3) : QMargins());
    row->setSpacing(track || options.look == UxSegmentLook::compact ? 0 : 8);
    if (track) {
        setFixedHeight(36);
    } else {
        m_group = group ? group : new QButtonGroup(this);
        m_group->setExclusive(true);
        // idClicked follows a click but not setChecked(), so choose() stays silent. Clicking the
        // checked segment again emits too, so chosen can repeat the id already held.
        connect(m_group, &QButtonGroup::idClicked, this, &UxSegments::chosen);
    }
    for (const UxSegment &segment : segments) {
        QAbstractButton *button = makeSegment(segment, options, this);
        m_segments.append({ segment.id, button });
        // Painted segments took their icon name in the constructor; only the icons that restyle
        // must set on a button are listed.
        if (!segment.icon.isEmpty() && !paints(options.look))
            m_icons.append({ button, segment.icon });
        if (m_group) {
            // An id of -1 must not be used: QButtonGroup would replace it with one of its own, and
            // chosenId() gives -1 for no choice.
            m_group->addButton(button, segment.id);
        } else {
            const int id = segment.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { emit chosen(id); });
        }
        // Stretch 1 shares the width among the segments; compact chips keep their fixed size.
        row->addWidget(button, options.look == UxSegmentLook::compact ? 0 : 1);
        // The navy look's icon turns white on the chosen segment.
        if (options.look == UxSegmentLook::navy)
            connect(button, &QAbstractButton::toggled, this, [this] { restyle(); });
    }
    if (track) {
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(180);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        // The animation blends between two QRectF values, so both its ends must be set as QRectF,
        // as slideTo does.
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_highlight = value.toRectF();
            update();
        });
    }
    // Must follow the loop: it runs restyle at once, which needs m_icons filled.
    if (!paints(options.look))
        uxFollowTheme(this, [this] { restyle(); });
}

// Called for outline and navy only, so the second branch is navy.
void UxSegments::restyle()
{
    if (m_options.look == UxSegmentLook::outline) {
        setStyleSheet(outlineSheet(m_options));
        for (const auto &[button, icon] : std::as_const(m_icons))
            button->setIcon(Icons::icon(icon, uxOnSurface(), m_options.iconSize));
    } else {
        // Choosing another navy segment toggles two buttons and so runs this twice. The sheet is
        // then unchanged, and comparing it first avoids styling the whole row again just to
        // recolour the icons.
        const QString sheet = navySheet();
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
        for (const auto &[button, icon] : std::as_const(m_icons))
            button->setIcon(
                Icons::icon(icon, button->isChecked() ? QColor(Qt::white) : uxOnSurface(), m_options.iconSize));
    }
}

int UxSegments::chosenId() const
{
    // QButtonGroup gives -1 while nothing is checked, the same value m_chosen starts with, so both
    // modes answer alike.
    return m_group ? m_group->checkedId() : m_chosen;
}

// With a group, an unknown id leaves the choice as it was. The track stores it all the same,
// deselects its segments and sends the highlight to an empty rectangle.
void UxSegments::choose(int id)
{
    if (m_group) {
        if (QAbstractButton *button = m_group->button(id))
            button->setChecked(true);
        return;
    }
    if (id == m_chosen)
        return;
    // Stored before slideTo, which finds its target through m_chosen.
    m_chosen = id;
    // The cast holds because only the track has no group, and makeSegment gives the track nothing
    // but PaintedSegment.
    for (const auto &[segmentId, button] : std::as_const(m_segments))
        static_cast<PaintedSegment *>(button)->setSelected(segmentId == id);
    slideTo(true);
}

// Gives the first match if an id occurs twice, and null for an unknown id.
QAbstractButton *UxSegments::segment(int id) const
{
    for (const auto &[segmentId, button] : m_segments) {
        if (segmentId == id)
            return button;
    }
    return nullptr;
}

// The segments are direct children, so their geometry is already in the coordinates paintEvent
// draws in.
QRectF UxSegments::chosenRect() const
{
    const QAbstractButton *button = segment(m_chosen);
    return button ? QRectF(button->geometry()) : QRectF();
}

void UxSegments::slideTo(bool animate)
{
    const QRectF target = chosenRect();
    // A hidden row, or one with no highlight yet, jumps to the target. A slide starts from where
    // the highlight stands, not from the last segment: interrupted at x 50 on its way from 3 to
    // 83, it goes on from 50.
    if (animate && isVisible() && !m_highlight.isNull()) {
        m_slide->stop();
        m_slide->setStartValue(m_highlight);
        m_slide->setEndValue(target);
        m_slide->start();
    } else {
        m_highlight = target;
        update();
    }
}

void UxSegments::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The ends of a running slide are the segments' old places, so it is stopped and the highlight
    // put on the new one.
    if (m_slide) {
        m_slide->stop();
        m_highlight = chosenRect();
    }
}

void UxSegments::showEvent(QShowEvent *event)
{
    // A choice made before the row was shown may have taken its rectangle before the layout placed
    // the segments, so it is read again here.
    QWidget::showEvent(event);
    if (m_slide)
        m_highlight = chosenRect();
}

void UxSegments::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // paintEvent reads the theme itself, so a repaint is enough; the track has no sheet or icons
    // to rebuild.
    if (m_slide && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange))
        update();
}

void UxSegments::paintEvent(QPaintEvent *)
{
    // The other looks have no background of their own. On the track this paints beneath the
    // segments, as a parent is drawn before its children.
    if (!m_slide)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark();
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(track, AppTheme::current().surfaceHighest);
    if (m_highlight.isNull())
        return;
    // The raised segment: a light shadow under a white card (dark navy in the dark look).
    QPainterPath shadow;
    // Moved down by 1 pixel, so that only a thin edge shows below the card drawn over it.
    shadow.addRoundedRect(m_highlight.translated(0, 1), 9, 9);
    painter.fillPath(shadow, QColor(0, 0, 0, dark ? 60 : 26));
    QPainterPath raised;
    raised.addRoundedRect(m_highlight, 9, 9);
    // The dark value is the same as UxColors::darkNavyTint; keep the two equal.
    painter.fillPath(raised, dark ? QColor(0xFF1A2F55) : QColor(Qt::white));
}

// Takes the default options, hence the outline look with 44-pixel segments. The tuple's strings
// are the object name, the text and the icon, in that order.
QWidget *uxSegments(QButtonGroup *group, const QList<std::tuple<int, QString, QString, QString>> &options,
    const char *name, QWidget *parent)
{
    QList<UxSegment> segments;
    for (const auto &[id, key, label, icon] : options)
        segments.append({ id, key, label, icon });
    return new UxSegments(segments, {}, name, parent, group);
}

} // namespace kit
