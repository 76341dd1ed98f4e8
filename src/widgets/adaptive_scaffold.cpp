/*
 * Builds the frame around a section page and switches it between a side rail on wider windows and
 * a menu button with a sliding drawer on mobile-sized ones. A BreakpointWatcher reports the
 * window's size class to applySize, which shows or hides the rail, restyles the bar and closes an
 * open drawer when the window grows. SideRail derives its entries from AppState, rebuilds them
 * when they change and passes its scroll position to the next page's rail through a window
 * property. DrawerHost is made at the first opening and lies over the whole frame, owning the
 * slide, the dimming and the keyboard handling while open.
 */
#include "widgets/adaptive_scaffold.h"

#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/brand_logo.h"
#include "widgets/navigator.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextLayout>
#include <QVariantAnimation>

using namespace kit;

namespace {

constexpr int kBarHeight = 56;
constexpr int kRailWidthWithLabels = 92;
constexpr int kRailWidthIconsOnly = 72;
constexpr int kRailIconSize = 22;
constexpr int kDrawerMaxWidth = 304;
// What stays of the page beside an open drawer, so a click there closes it.
constexpr int kDrawerEdgeGap = 56;
constexpr int kDrawerSlideMs = 220;
// The window's property that carries the rail's scroll position from one section page to the next.
constexpr char kRailScrollKey[] = "velmarRailScroll";

// What one rail item shows. Entries are compared as a whole to decide whether the rail must be
// rebuilt, so a field added here takes part in that decision by itself.
struct RailEntry {
    AppSection section;
    QString label;
    QString icon;
    bool marker = false;
    bool operator==(const RailEntry &) const = default;
};

// The list order is the order on screen. Entries depend on the user's role and on the store
// switch, so two calls may give lists of different length after the state changes.
QList<RailEntry> railEntriesFor(const AppState &state)
{
    const bool management = state.isManagement();
    // clang-format off
    QList<RailEntry> entries = {
        { AppSection::dashboard, QStringLiteral("الرئيسية"), QStringLiteral("dashboard") },
        { AppSection::pos, QStringLiteral("نقطة البيع"), QStringLiteral("point_of_sale") },
        { AppSection::orders, QStringLiteral("الطلبات"), QStringLiteral("receipt_long") },
        { AppSection::products, QStringLiteral("المنتجات"), QStringLiteral("inventory_2") },
        { AppSection::inventory, QStringLiteral("الأرصدة والحركات"), QStringLiteral("inventory") },
        { AppSection::customers, QStringLiteral("العملاء"), QStringLiteral("people") },
        { AppSection::batches, QStringLiteral("دفعات"), QStringLiteral("medication") },
        { AppSection::drugInfo, QStringLiteral("دوائي"), QStringLiteral("science") },
        { AppSection::prescriptions, QStringLiteral("وصفات"), QStringLiteral("receipt_long") },
    };
    // clang-format on
    if (management && state.platformStoreEnabled())
        entries.append({ AppSection::platformStore, QStringLiteral("متجر المنصة"), QStringLiteral("storefront") });
    if (management) {
        entries.append({ AppSection::salesReport, QStringLiteral("تقارير المبيعات"), QStringLiteral("bar_chart") });
        entries.append({ AppSection::suppliers, QStringLiteral("الموردون"), QStringLiteral("local_shipping") });
        entries.append(
            { AppSection::purchaseOrders, QStringLiteral("أوامر الشراء"), QStringLiteral("shopping_cart_checkout") });
    }
    if (state.isDriver())
        entries.append({ AppSection::driverTasks, QStringLiteral("مهامي"), QStringLiteral("assignment") });
    entries.append({ AppSection::deliveries, QStringLiteral("التوصيلات"), QStringLiteral("local_shipping") });
    // The last value is the marker: it is set while the state holds a work shift id, and its
    // change alone makes the list unequal to the previous one, which rebuilds the rail.
    entries.append({ AppSection::workShift, QStringLiteral("دوامي"), QStringLiteral("schedule"),
        state.workShiftId().has_value() });
    entries.append({ AppSection::switchUser, QStringLiteral("تبديل المستخدم"), QStringLiteral("switch_account") });
    entries.append(
        { AppSection::cashSession, QStringLiteral("صندوق النقدية"), QStringLiteral("account_balance_wallet") });
    if (management)
        entries.append({ AppSection::exchangeRate, QStringLiteral("سعر الصرف"), QStringLiteral("currency_exchange") });
    entries.append({ AppSection::settings, QStringLiteral("الإعدادات"), QStringLiteral("settings") });
    entries.append({ AppSection::outbox, QStringLiteral("الصندوق الصادر"), QStringLiteral("outbox") });
    return entries;
}

// The widgets inside `root` that Tab may reach, in focus-chain order.
QList<QWidget *> tabStopsIn(QWidget *root)
{
    QList<QWidget *> stops;
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // `root`, and widgets outside `root` have to be filtered out on the way.
    for (QWidget *w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        // Visibility is judged relative to `root`, so the result does not depend on whether its
        // own ancestors are shown. The bit test leaves out widgets that take focus by click alone,
        // and widgets with a proxy are skipped because they pass their focus on to another.
        if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root)
            && !w->focusProxy())
            stops.append(w);
    }
    return stops;
}

// At most two lines of `text` in `width`, the second cut with an ellipsis when more would follow.
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // Takes everything from the second line's start to the end of the text, not just what
            // fits on that line; otherwise there would be nothing to cut and no ellipsis. If "aaa
            // bbb ccc ddd" breaks after "bbb", the second line is "ccc ddd", shortened when that
            // is too wide.
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// One entry of the rail: the icon over its label (or the icon alone), gold while it is the current
// section, a green dot on the icon when its marker is set.
class RailItem : public QAbstractButton
{
public:
    // The active state is fixed for the item's life, since a change of section brings another page
    // with its own rail. It also decides the label's weight, and so how the label wraps.
    RailItem(const RailEntry &entry, bool active, bool labels, QWidget *parent)
        : QAbstractButton(parent), m_entry(entry), m_active(active)
    {
        setObjectName(QStringLiteral("railItem"));
        setProperty("section", int(entry.section));
        setProperty("active", active);
        setProperty("marker", entry.marker);
        setText(entry.label);
        setAccessibleName(entry.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setLabels(labels);
        connect(this, &QAbstractButton::clicked, this, [this] {
            // The new page brings its own frame and rail.
            if (!m_active)
                navigateToAppSection(this, m_entry.section);
        });
    }

    AppSection section() const { return m_entry.section; }
    bool isActive() const { return m_active; }
    bool hasMarker() const { return m_entry.marker; }

    void setLabels(bool labels)
    {
        m_labels = labels;
        // A label on two lines makes its entry taller.
        const int lines = labels ? int(twoLines(m_entry.label, labelFont(), kLabelWidth).size()) : 0;
        // Icon part, label lines and a small bottom margin. With a line height of 15, one line
        // gives 38 + 15 + 4 = 57 and two give 72; an item without labels is 48 high.
        setFixedHeight(labels ? 38 + lines * labelLineHeight() + 4 : 48);
        // The tooltip stands in for the label, so it is given only when the label is not drawn.
        uxSetPlainToolTip(this, labels ? QString() : m_entry.label);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -2);
        const QColor gold = QColor::fromRgba(Brand::gold);
        // Inactive icons are drawn slightly fainter when they stand alone than when they have a
        // label below them.
        const QColor ink = m_active ? gold : Brand::withOpacity(Brand::white, m_labels ? 0.75 : 0.70);
        if (m_active) {
            QPainterPath shape;
            shape.addRoundedRect(box, 12, 12);
            painter.fillPath(shape, Brand::withOpacity(Brand::gold, 0.16));
        } else if (underMouse()) {
            QPainterPath shape;
            shape.addRoundedRect(box, 12, 12);
            painter.fillPath(shape, Brand::withOpacity(Brand::white, 0.06));
        }
        if (hasFocus()) {
            painter.setPen(QPen(Brand::withOpacity(Brand::lightGold, 0.8), 1.5));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
        }

        // With a label the icon hangs from the top to leave room below; alone it is centred in the
        // box.
        const qreal iconTop = m_labels ? box.top() + 8 : box.center().y() - kRailIconSize / 2.0;
        const QRectF iconBox(box.center().x() - kRailIconSize / 2.0, iconTop, kRailIconSize, kRailIconSize);
        painter.drawPixmap(iconBox.topLeft(), Icons::pixmap(m_entry.icon, ink, kRailIconSize, devicePixelRatioF()));
        if (m_entry.marker) {
            // On the icon's upper corner at the reading end.
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            const QPointF centre(rtl ? iconBox.left() + 1 : iconBox.right() - 1, iconBox.top() + 1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(Brand::green));
            painter.drawEllipse(centre, 4, 4);
        }
        if (!m_labels)
            return;
        const QFont font = labelFont();
        painter.setFont(font);
        painter.setPen(ink);
        // Measured with the same font and width as in setLabels(), so the lines drawn here are the
        // lines the height was computed for. Change one place and the other must follow.
        const QStringList lines = twoLines(m_entry.label, font, kLabelWidth);
        const int lineHeight = labelLineHeight();
        qreal y = iconBox.bottom() + 3;
        for (const QString &line : lines) {
            painter.drawText(
                QRectF(box.center().x() - kLabelWidth / 2.0, y, kLabelWidth, lineHeight), Qt::AlignCenter, line);
            y += lineHeight;
        }
    }

    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        // paintEvent() reads underMouse() for the hover tint, so entering and leaving both need a
        // repaint.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    // 92 - 24 = 68 pixels: 8 on each side go to the item's rounded box and another 4 on each side
    // lie inside it.
    static constexpr int kLabelWidth = kRailWidthWithLabels - 24;

    // Bold is wider than medium, so the same label may take two lines when active and one when
    // not.
    QFont labelFont() const { return uxFont(11, m_active ? QFont::Bold : QFont::Medium); }
    int labelLineHeight() const { return QFontMetrics(labelFont()).height() - 3; }

    RailEntry m_entry;
    bool m_active;
    bool m_labels = true;
};

// The dark column of sections at the page's start edge, with the brand mark on top.
class SideRail : public QWidget
{
public:
    SideRail(AppState &state, AppSection section, QWidget *parent) : QWidget(parent), m_state(state), m_section(section)
    {
        setObjectName(QStringLiteral("sideRail"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 14, 0, 8);
        column->setSpacing(0);
        column->addWidget(
            new BrandLogo(BrandLogoVariant::mark, 32, std::nullopt, std::nullopt, this), 0, Qt::AlignHCenter);
        column->addSpacing(12);
        auto *line = new QFrame(this);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                .arg(Brand::withOpacity(Brand::white, 0.12).name(QColor::HexArgb)));
        column->addWidget(line);
        column->addSpacing(8);
        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->viewport()->setAutoFillBackground(false);
        // A thin light bar that reads on the navy.
        m_scroll->verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { width: 4px; margin: 0; background: transparent; }"
                           "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 2px;"
                           " min-height: 24px; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
        column->addWidget(m_scroll, 1);
        connect(&m_state, &AppState::changed, this, &SideRail::follow);
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // Until the person scrolls this rail, every new geometry places it again; after that it stays
        // where they left it.
        connect(bar, &QScrollBar::rangeChanged, this, [this] { place(); });
        // This signal comes from scrolling actions and not from setValue(), so the positioning
        // done by place() does not count as the person's own scrolling.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_placed = true; });
        // Keeps the window's property up to date for the next page's rail. Changes on a rail that
        // is not visible are ignored, or the zero of a rail still being built would overwrite the
        // position of the one on screen.
        connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
            if (isVisible())
                window()->setProperty(kRailScrollKey, value);
        });
    }

    bool labels() const { return m_labels; }

    void setLabels(bool labels)
    {
        m_labels = labels;
        setFixedWidth(labels ? kRailWidthWithLabels : kRailWidthIconsOnly);
        for (RailItem *item : items())
            item->setLabels(labels);
    }

    // Labels always on a desktop window; on narrower ones as the device setting says.
    void setSize(BreakpointSize size)
    {
        m_size = size;
        follow();
    }

    // Empty until follow() has built the first list. Only direct children count, which are the
    // items in display order.
    QList<RailItem *> items() const
    {
        return m_list ? m_list->findChildren<RailItem *>(Qt::FindDirectChildrenOnly) : QList<RailItem *>();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(Brand::navy));
    }

private:
    // Brings the rail in line with the state. It is called on every state change, on a size change
    // and when shown, so its cheap path matters: equal entries and an unchanged label mode touch
    // no widget.
    void follow()
    {
        // A hidden rail that already has a list is left alone. The very first call gets past this
        // even when hidden, so a list exists from then on.
        if (isHidden() && m_list)
            return; // brought up to date when shown again
        const bool labels = m_size == BreakpointSize::desktop || m_state.showRailLabels();
        const QList<RailEntry> entries = railEntriesFor(m_state);
        // The first call finds no list and therefore rebuilds, which also leads to setLabels()
        // below, the place where the rail gets its width.
        const bool rebuild = !m_list || entries != m_entries;
        if (rebuild) {
            m_entries = entries;
            auto *list = new QWidget;
            list->setObjectName(QStringLiteral("railList"));
            list->setAutoFillBackground(false);
            auto *layout = new QVBoxLayout(list);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(2);
            for (const RailEntry &entry : entries)
                layout->addWidget(new RailItem(entry, entry.section == m_section, labels, list));
            layout->addStretch();
            m_scroll->setWidget(list); // deletes the previous list
            m_list = list;
        }
        // The state changes on every sync; the entries are touched (and painted) only when what they
        // show changes.
        if (rebuild || labels != m_labels)
            setLabels(labels);
    }

    // Each section page brings a new rail. It opens where the window's previous rail was scrolled, so
    // the list does not jump under the pointer on a tap, and scrolls only when the page's own entry
    // would be out of view there, just far enough to show it.
    void place()
    {
        if (m_placed || !m_anchorRead || !isVisible())
            return;
        // The scroll bar limits the value to its current range, which is why one call is not
        // enough: with an anchor of 300 and a range ending at 120 it lands on 120, and once the
        // list is laid out and the range reaches 400, the next call gives 300.
        m_scroll->verticalScrollBar()->setValue(m_anchor);
        for (RailItem *item : items()) {
            if (!item->isActive())
                continue;
            const QRect shown(item->mapTo(m_scroll->viewport(), QPoint(0, 0)), item->size());
            if (!m_scroll->viewport()->rect().contains(shown))
                m_scroll->ensureWidgetVisible(item, 0, 8);
            return;
        }
    }

    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Read once and kept in m_anchor, because place() changes the scroll value and so
        // overwrites the window's property. Reading it again would return a position already cut
        // to an unfinished range.
        if (!m_anchorRead) {
            m_anchorRead = true;
            m_anchor = window()->property(kRailScrollKey).toInt();
        }
        // Catches up with changes that were skipped while the rail was hidden, and does so before
        // placing, as a rebuilt list has another height.
        follow();
        place();
        // Once the list has its geometry.
        QMetaObject::invokeMethod(
            this, [this] { place(); }, Qt::QueuedConnection);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    AppState &m_state;
    AppSection m_section;
    // Kept even while the rail is hidden, so that follow() has the right size class when it is
    // shown again.
    BreakpointSize m_size = BreakpointSize::desktop;
    QScrollArea *m_scroll;
    // A guarded pointer, because the scroll area owns the list and deletes it when another one is
    // set.
    QPointer<QWidget> m_list;
    QList<RailEntry> m_entries;
    bool m_labels = true;
    // Where the rail opens: the scroll position of the window's rail before this one.
    int m_anchor = 0;
    bool m_anchorRead = false;
    // The person has scrolled this rail.
    bool m_placed = false;
};

// The 1-pixel line between the rail and the content, in the theme's divider colour.
class RailDivider : public QWidget
{
public:
    explicit RailDivider(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("railDivider"));
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), AppTheme::current().lines); }
};

namespace {
constexpr int kActionIconSize = 24;
// A labelled action: its sides and the gap between its icon and its label.
constexpr int kActionInset = 10;
constexpr int kActionGap = 6;

QFont actionLabelFont()
{
    return uxFont(13, QFont::Bold);
}
} // namespace

FrameAction::FrameAction(const QString &icon, const QString &tip, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_spinner(new Spinner(18, 2, m_ink, this))
{
    uxSetPlainToolTip(this, tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    m_spinner->hide();
}

void FrameAction::setIconName(const QString &icon)
{
    m_icon = icon;
    update();
}

// The width grows or shrinks with the label, and the icon moves from the centre to the reading
// start. The spinner is placed explicitly, since a label of equal width changes no size and so
// brings no resize event.
void FrameAction::setLabel(const QString &label)
{
    m_label = label;
    setFixedSize(sizeHint());
    placeSpinner();
    update();
}

// Without a label a 40-pixel square; a label 50 pixels wide gives 10 + 24 + 6 + 50 + 10 = 100.
QSize FrameAction::sizeHint() const
{
    if (m_label.isEmpty())
        return { 40, 40 };
    return { kActionInset + kActionIconSize + kActionGap + uxTextWidth(actionLabelFont(), m_label) + kActionInset, 40 };
}

// The one source for the icon's place, shared by the painting and the spinner so that they
// coincide. In a labelled action 100 wide, the icon starts at 10 under left-to-right and at 100 -
// 10 - 24 = 66 under right-to-left.
QRectF FrameAction::iconBox() const
{
    if (m_label.isEmpty())
        return { (width() - kActionIconSize) / 2.0, (height() - kActionIconSize) / 2.0, qreal(kActionIconSize),
            qreal(kActionIconSize) };
    // At the reading start, the label after it.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal x = rtl ? width() - kActionInset - kActionIconSize : kActionInset;
    return { x, (height() - kActionIconSize) / 2.0, qreal(kActionIconSize), qreal(kActionIconSize) };
}

void FrameAction::placeSpinner()
{
    const QPointF centre = iconBox().center();
    m_spinner->move(int(centre.x() - m_spinner->width() / 2.0), int(centre.y() - m_spinner->height() / 2.0));
}

// Disabling the button keeps a second click from starting the work again. The spinner takes the
// icon's place while a label stays, dimmed. Ending the busy state enables the button, even if
// something else had disabled it before.
void FrameAction::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

void FrameAction::setInk(const QColor &ink)
{
    // The bar hands out its ink on every restyle, so an unchanged colour stops here without a
    // repaint.
    if (ink == m_ink)
        return;
    m_ink = ink;
    m_spinner->setColour(ink);
    update();
}

void FrameAction::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A tint of the ink itself reads on the navy bar and on the light or dark one alike.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor tint = m_ink;
        tint.setAlphaF(isDown() ? 0.20f : 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, 10, 10);
    }
    // The ring in the ink too: the gold vanishes on a light bar.
    if (hasFocus()) {
        painter.setPen(QPen(m_ink, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
    QColor ink = m_ink;
    // Half strength applies to the icon and the label; the pointer tint needs no such case, as a
    // disabled action draws none.
    if (!isEnabled())
        ink.setAlphaF(0.5f);
    const QRectF icon = iconBox();
    if (!m_label.isEmpty()) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const qreal start = kActionInset + kActionIconSize + kActionGap;
        // The space left beside the icon. For a width of 100, `start` is 40 and the text is 100 -
        // 40 - 10 = 50 wide, beginning at 40 under left-to-right and at 10 under right-to-left.
        const QRectF text(rtl ? kActionInset : start, 0, width() - start - kActionInset, height());
        painter.setFont(actionLabelFont());
        painter.setPen(ink);
        painter.drawText(text, int(Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine), m_label);
    }
    // Comes after the label, so a busy action keeps its text and loses only the icon, where the
    // spinner turns.
    if (m_busy || m_icon.isEmpty())
        return;
    painter.drawPixmap(icon.topLeft(), Icons::pixmap(m_icon, ink, kActionIconSize, devicePixelRatioF()));
}

void FrameAction::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void FrameAction::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void FrameAction::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void FrameAction::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // A change of direction moves the icon to the other side without resizing the button, so the
    // spinner has to be moved here.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeSpinner();
}

// The bar above the body: the navy app bar with the menu button on a phone-sized window, the flat
// top bar on the theme's surface with a thin bottom border on wider ones. The title and the actions
// are the same widgets in both; the actions take the bar's ink.
class FrameBar : public QWidget
{
public:
    // Takes the given actions as its children, in reading order after the title. Actions that are
    // not a FrameAction are laid out too, but keep their own colours.
    FrameBar(const QString &title, const QList<QWidget *> &actions, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("frameBar"));
        setFixedHeight(kBarHeight);
        m_row = new QHBoxLayout(this);
        m_row->setSpacing(4);
        m_menu = new FrameAction(QStringLiteral("menu"), QStringLiteral("القائمة"), this);
        m_menu->setObjectName(QStringLiteral("drawerButton"));
        m_menu->setFixedSize(44, 44);
        m_row->addWidget(m_menu);
        m_title = new QLabel(title, this);
        m_title->setObjectName(QStringLiteral("frameTitle"));
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(uxFont(17, QFont::Bold));
        m_title->setMinimumWidth(0);
        // The title's own width is ignored and it takes what the menu and the actions leave, so a
        // long title cannot force the window to become wider.
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_row->addWidget(m_title, 1);
        for (QWidget *action : actions) {
            action->setParent(this);
            m_row->addWidget(action);
            if (auto *frameAction = qobject_cast<FrameAction *>(action))
                m_actions.append(frameAction);
        }
        // Gives the row its margins and the first colours. The scaffold calls setMobile() again
        // with the window's real size class.
        setMobile(false);
    }

    QAbstractButton *menuButton() const { return m_menu; }

    QColor fill() const { return m_mobile ? QColor::fromRgba(Brand::navy) : AppTheme::current().surface; }
    QColor ink() const { return m_mobile ? QColor(Qt::white) : AppTheme::current().onSurface; }

    void setMobile(bool mobile)
    {
        // Set first, because fill() and ink() read it and restyle() below uses ink().
        m_mobile = mobile;
        m_menu->setVisible(mobile);
        m_row->setContentsMargins(mobile ? 6 : 20, 0, 12, 0);
        restyle();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), fill());
        if (!m_mobile)
            painter.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::current().lines);
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    void restyle()
    {
        const QColor colour = ink();
        // Its own style sheet, not its palette: re-polishing under the application's style sheet (a
        // theme switch) gives a label back the palette it was first polished with, which left a navy
        // title on the navy bar.
        const QString sheet = QStringLiteral("color: %1;").arg(colour.name());
        // Assigning a style sheet makes Qt polish the label again, so it is skipped while the
        // colour is the same.
        if (m_title->styleSheet() != sheet)
            m_title->setStyleSheet(sheet);
        m_menu->setInk(colour);
        for (FrameAction *action : std::as_const(m_actions)) {
            // The actions come from the page and may be deleted on their own; the guarded pointer
            // is null then.
            if (action)
                action->setInk(colour);
        }
        update();
    }

    QHBoxLayout *m_row;
    FrameAction *m_menu;
    QLabel *m_title;
    QList<QPointer<FrameAction>> m_actions;
    bool m_mobile = false;
};

// The drawer over the page: a dimmed backdrop and the drawer panel sliding in from the reading start
// (the right under right-to-left). Esc or a click on the backdrop closes it; while it is open, Tab stays
// inside the panel and the page's own shortcuts are held back.
class DrawerHost : public QWidget
{
public:
    DrawerHost(AppState &state, AppSection section, QWidget *parent)
        : QWidget(parent), m_state(state), m_section(section)
    {
        setObjectName(QStringLiteral("drawerHost"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(kDrawerSlideMs);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        // One value from 0 (closed) to 1 (open) drives both the panel's position and the strength
        // of the dimming.
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toReal();
            place();
            update();
        });
        connect(m_slide, &QVariantAnimation::finished, this, [this] {
            // The animation also finishes after opening, and then nothing is to be cleaned up.
            // Stopping it halfway does not send this signal, so reopening during a closing slide
            // keeps the panel.
            if (!m_open)
                finishClosing();
        });
    }

    ~DrawerHost() override { qApp->removeEventFilter(this); }

    // False from the moment closing begins, although the panel is still on screen until the slide
    // ends; isMoving() covers that time.
    bool isOpen() const { return m_open; }
    bool isMoving() const { return m_slide->state() == QAbstractAnimation::Running; }
    AppDrawer *drawer() const { return m_drawer; }

    void open()
    {
        if (m_open)
            return;
        m_open = true;
        // A panel still sliding out from the last closing is reused; otherwise each opening makes
        // its own.
        if (!m_drawer) {
            m_drawer = new AppDrawer(m_state, m_section, this);
            connect(m_drawer, &AppDrawer::closeRequested, this, [this] { close(); });
        }
        // Remembered before the panel takes the focus, so finishClosing() can give it back.
        m_focusBefore = QApplication::focusWidget();
        if (!m_navigator) {
            m_navigator = RootNavigator::of(this);
            // paintEvent() depends on the number of overlays, so a dialog opening or closing above
            // the drawer must trigger a repaint.
            if (m_navigator)
                connect(m_navigator, &RootNavigator::overlaysChanged, this, [this] { update(); });
        }
        // Placed before being shown, so that at progress 0 the first frame has the panel outside
        // the edge instead of flashing in at full width.
        place();
        show();
        raise();
        m_drawer->show();
        // Installed on the application to see shortcut events for objects all over the page.
        // close() removes it again, so it costs nothing while the drawer is shut.
        qApp->installEventFilter(this);
        animateTo(1.0);
        const QList<QWidget *> stops = tabStopsIn(m_drawer);
        if (!stops.isEmpty())
            stops.first()->setFocus(Qt::PopupFocusReason);
        else
            m_drawer->setFocus(Qt::PopupFocusReason);
    }

    void close()
    {
        if (!m_open)
            return;
        m_open = false;
        // Removed at the start of closing, so the page's shortcuts work again during the slide.
        qApp->removeEventFilter(this);
        animateTo(0.0);
    }

    void place()
    {
        if (!parentWidget())
            return;
        setGeometry(parentWidget()->rect());
        if (!m_drawer)
            return;
        // A 400-pixel window gives min(304, 344) = 304, a 320-pixel one gives 264. Below 56 pixels
        // the difference is negative and the width becomes 0.
        const int panelWidth = std::max(0, std::min(kDrawerMaxWidth, width() - kDrawerEdgeGap));
        // The part still hidden beyond the edge. At progress 0.25 and a width of 304 it is 228, so
        // in a 400-pixel window the panel stands at 400 - 304 + 228 = 324 under right-to-left and
        // at -228 under left-to-right.
        const int shift = int(std::lround((1.0 - m_progress) * panelWidth));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int x = rtl ? width() - panelWidth + shift : -shift;
        m_drawer->setGeometry(x, 0, panelWidth, height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A dialog or sheet over the open drawer dims the page and the drawer alike; dimming the page
        // here as well would leave the drawer standing out bright beside it.
        if (m_navigator && m_navigator->overlayCount() > 0)
            return;
        QPainter painter(this);
        // The backdrop's alpha follows the slide: 0 when closed, 58 halfway and 115 when fully
        // open.
        painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(115 * m_progress))));
    }

    bool event(QEvent *event) override
    {
        // Esc belongs to the drawer while it is open, before any shortcut of the page sees it.
        if (event->type() == QEvent::ShortcutOverride && m_open) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                // Accepting the override tells Qt to deliver the key as an ordinary press instead
                // of a shortcut; that press then reaches keyPressEvent(), which closes the drawer.
                // The keypad modifier is ignored when testing for a plain Esc.
                event->accept();
                return true;
            }
        }
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Presses the panel leaves unhandled arrive here as well and must not close it. Accepting
        // the event in both cases keeps it from going on to the page below.
        if (!m_drawer || !m_drawer->geometry().contains(event->position().toPoint()))
            close();
        event->accept();
    }

    // Qt passes a Tab press up through the parents, so this decides for every widget in the panel.
    // It wraps around inside the panel instead of leaving it.
    bool focusNextPrevChild(bool next) override
    {
        if (!m_drawer)
            return QWidget::focusNextPrevChild(next);
        const QList<QWidget *> stops = tabStopsIn(m_drawer);
        // Reports the move as done although nothing moved, which keeps the focus from escaping to
        // the page.
        if (stops.isEmpty())
            return true;
        const int current = int(stops.indexOf(QApplication::focusWidget()));
        int target = next ? 0 : int(stops.size()) - 1;
        // Adding size - 1 is a step back without going negative: with three stops, Tab from the
        // last gives (2 + 1) % 3 = 0 and Shift+Tab from the first gives (0 + 2) % 3 = 2. When the
        // focus is on none of them, the first or last stop is taken.
        if (current >= 0)
            target = int((current + (next ? 1 : stops.size() - 1)) % stops.size());
        stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    // The page's shortcuts (everything of this frame outside the drawer) are held back while it is open.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Shortcut || !m_open)
            return QWidget::eventFilter(watched, event);
        // A shortcut event may be addressed to a QShortcut, a QAction or a widget itself. Each is
        // traced to the widgets it belongs to, and an action can belong to several.
        QList<QWidget *> owners;
        if (auto *shortcut = qobject_cast<QShortcut *>(watched)) {
            if (auto *owner = qobject_cast<QWidget *>(shortcut->parent()))
                owners << owner;
        } else if (auto *action = qobject_cast<QAction *>(watched)) {
            for (QObject *object : action->associatedObjects()) {
                if (auto *owner = qobject_cast<QWidget *>(object))
                    owners << owner;
            }
        } else if (auto *owner = qobject_cast<QWidget *>(watched)) {
            owners << owner;
        }
        QWidget *frame = parentWidget();
        for (QWidget *owner : owners) {
            // Blocks a shortcut as soon as one owner lies in this frame but outside the drawer.
            // Owners elsewhere, such as in another window, and those inside the panel let it
            // through.
            if ((owner == frame || frame->isAncestorOf(owner)) && owner != this && !isAncestorOf(owner))
                return true;
        }
        return false;
    }

private:
    // Starts from the current progress, so turning round in mid-slide does not jump. The time
    // shrinks with the distance: from 0.5 it is 220 * 0.5 + 1 = 111 ms, and the added 1 keeps it
    // above zero when there is no distance left.
    void animateTo(qreal target)
    {
        m_slide->stop();
        m_slide->setStartValue(m_progress);
        m_slide->setEndValue(target);
        m_slide->setDuration(int(kDrawerSlideMs * std::abs(target - m_progress)) + 1);
        m_slide->start();
    }

    void finishClosing()
    {
        hide();
        if (m_drawer) {
            // Each opening starts fresh, with its own outbox subscription.
            m_drawer->hide();
            // Deleted later, since a signal from the panel or the animation may still be running.
            // The pointer is cleared at once, so drawer() reports none and the next opening builds
            // another.
            m_drawer->deleteLater();
            m_drawer = nullptr;
        }
        // The widget may have been deleted, hidden or disabled while the drawer was open; the
        // focus is then left as it is.
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
            m_focusBefore->setFocus(Qt::PopupFocusReason);
    }

    AppState &m_state;
    AppSection m_section;
    QPointer<AppDrawer> m_drawer;
    QPointer<QWidget> m_focusBefore;
    QPointer<RootNavigator> m_navigator;
    QVariantAnimation *m_slide;
    qreal m_progress = 0;
    bool m_open = false;
};

AdaptiveScaffold::AdaptiveScaffold(AppState &state, AppSection section, QString title, QWidget *body,
    QList<QWidget *> actions, QWidget *floatingActionButton, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_section(section)
    , m_title(std::move(title))
    , m_body(body)
    , m_fab(floatingActionButton)
    , m_size(BreakpointSize::desktop)
{
    setObjectName(QStringLiteral("adaptiveScaffold"));
    setAutoFillBackground(true);

    // Under right-to-left the row puts the rail at the right edge.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new SideRail(state, section, this);
    row->addWidget(m_rail);
    m_divider = new RailDivider(this);
    row->addWidget(m_divider);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new FrameBar(m_title, actions, this);
    column->addWidget(m_bar);
    if (m_body) {
        // The body becomes a child of the scaffold and takes all the height below the bar; without
        // one, a stretch keeps the bar at the top.
        m_body->setParent(this);
        column->addWidget(m_body, 1);
    } else {
        column->addStretch(1);
    }
    row->addLayout(column, 1);

    connect(m_bar->menuButton(), &QAbstractButton::clicked, this, &AdaptiveScaffold::openDrawer);

    // The floating button is in no layout, so that it can overlap the body; resizeEvent() places
    // it.
    if (m_fab) {
        m_fab->setParent(this);
        m_fab->show();
        m_fab->raise();
    }

    auto *watcher = new BreakpointWatcher(this);
    connect(watcher, &BreakpointWatcher::sizeChanged, this, &AdaptiveScaffold::applySize);
    m_size = watcher->size();
    // Applied directly, so the first layout is right without waiting for the watcher to signal a
    // change.
    applySize(m_size);
    m_rail->setSize(m_size);
}

AdaptiveScaffold::~AdaptiveScaffold() = default;

bool AdaptiveScaffold::railShowsLabels() const
{
    return m_rail->labels();
}

void AdaptiveScaffold::applySize(BreakpointSize size)
{
    m_size = size;
    const bool mobile = size == BreakpointSize::mobile;
    if (!mobile && m_drawerHost) {
        // Closing starts the slide, which goes on in the background and disposes of the panel at
        // its end; hiding makes the drawer vanish at once, as it has no place beside the rail.
        m_drawerHost->close();
        m_drawerHost->hide();
    }
    m_bar->setMobile(mobile);
    m_divider->setVisible(!mobile);
    m_rail->setVisible(!mobile);
    m_rail->setSize(size);
}

// Has no effect on wider windows, where the rail is visible. The host is created at the first
// opening and kept, while the panel inside it is made anew after each full closing.
void AdaptiveScaffold::openDrawer()
{
    if (m_size != BreakpointSize::mobile)
        return;
    if (!m_drawerHost)
        m_drawerHost = new DrawerHost(m_state, m_section, this);
    m_drawerHost->open();
}

void AdaptiveScaffold::closeDrawer()
{
    if (m_drawerHost)
        m_drawerHost->close();
}

bool AdaptiveScaffold::isDrawerOpen() const
{
    return m_drawerHost && m_drawerHost->isOpen();
}

// May still return the panel while it slides out, when isDrawerOpen() is already false.
AppDrawer *AdaptiveScaffold::drawer() const
{
    return m_drawerHost ? m_drawerHost->drawer() : nullptr;
}

bool AdaptiveScaffold::isDrawerMoving() const
{
    return m_drawerHost && m_drawerHost->isMoving();
}

QColor AdaptiveScaffold::barColour() const
{
    return m_bar->fill();
}

QColor AdaptiveScaffold::barInk() const
{
    return m_bar->ink();
}

void AdaptiveScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
    // A hidden host is skipped, because open() places it before showing it.
    if (m_drawerHost && m_drawerHost->isVisible())
        m_drawerHost->place();
}

void AdaptiveScaffold::placeFloatingButton()
{
    if (!m_fab)
        return;
    const QSize size = m_fab->sizeHint().expandedTo(m_fab->minimumSize());
    m_fab->resize(size);
    // At the reading end of the bottom edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a 400x800 frame a 56-pixel square button goes to x = 400 - 56 - 16 = 328 under
    // left-to-right or 16 under right-to-left, and to y = 728 in both.
    const int x = rtl ? 16 : width() - size.width() - 16;
    m_fab->move(x, height() - size.height() - 16);
    m_fab->raise();
    // Raising the button has just put it above the drawer as well, so a visible drawer is raised
    // over it again.
    if (m_drawerHost && m_drawerHost->isVisible())
        m_drawerHost->raise();
}
