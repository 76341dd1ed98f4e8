/*
 * Builds the navigation drawer as one column: header, shift control, scrolling section list, theme
 * selector and sign-out line. linesFor works out the list from AppState; follow runs once in the
 * constructor and again on AppState::changed, refreshes the header and calls rebuildList when the
 * lines differ. A tap goes through tapSection, which asks for the drawer to be closed and then
 * navigates. The outbox count has its own path, from the database watch through setPendingCount to
 * the pill of one line, with no rebuild; m_pendingCount keeps it for the next list.
 */
#include "widgets/app_drawer.h"

#include "data/database.h"
#include "data/database_watch.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/brand_logo.h"
#include "widgets/navigator.h"
#include "widgets/shift_prompts.h"
#include "widgets/theme_switch.h"
#include "widgets/ux/hover_button.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>

using namespace kit;

namespace {
constexpr int kLineHeight = 44;

// One line of the drawer's list: its icon and label, drawn in the selected style (gold icon) when
// it is the current section; the outbox line carries the amber pill with the count.
class DrawerLine : public HoverButton
{
public:
    // The selected state is fixed for the life of the line, so showing another section as current
    // takes a new line. The label is kept as the button's text, from which paintEvent cuts what
    // fits; the accessible name stays whole.
    DrawerLine(const QString &label, const QString &icon, bool selected, QWidget *parent)
        : HoverButton(parent), m_icon(icon), m_selected(selected)
    {
        setText(label);
        setAccessibleName(label);
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(kLineHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    bool isSelected() const { return m_selected; }
    // A valid ink overrides both the icon and the label colour, even the gold of a selected line.
    // Without one, the colours are read from the theme at each paint.
    void setInk(const QColor &colour) { m_ink = colour; }
    void setCount(std::optional<qint64> count)
    {
        // An absent count and a count of zero both draw no pill, but the property tells them
        // apart: zero is stored as a number, while an absent count clears the property.
        m_count = count;
        setProperty("count", count ? QVariant(*count) : QVariant());
        update();
    }
    std::optional<qint64> count() const { return m_count; }

    QSize sizeHint() const override { return { 200, kLineHeight }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -2);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        // The selected tint wins over the hover tint, so the current section looks the same with
        // the pointer on it.
        if (m_selected)
            painter.fillPath(shape, Brand::withOpacity(Brand::gold, 0.14));
        else if (underMouse())
            painter.fillPath(shape, AppTheme::isDark() ? QColor(255, 255, 255, 14) : QColor(11, 29, 58, 10));
        if (hasFocus()) {
            painter.setPen(QPen(uxFocusMark(), 2));
            painter.drawPath(shape);
        }

        // Painter coordinates do not mirror with the layout direction, so the icon, pill and text
        // positions are each worked out for both directions.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int iconSize = 22;
        const qreal iconX = rtl ? box.right() - 12 - iconSize : box.left() + 12;
        const QColor iconColour = m_ink.isValid() ? m_ink : m_selected ? QColor::fromRgba(Brand::gold) : uxMutedText();
        painter.drawPixmap(QPointF(iconX, box.center().y() - iconSize / 2.0),
            Icons::pixmap(m_icon, iconColour, iconSize, devicePixelRatioF()));

        // Stays 0 when no pill is drawn, which leaves that room to the label.
        qreal pillWidth = 0;
        if (m_count && *m_count > 0) {
            const QFont pillFont = uxFont(11, QFont::ExtraBold);
            const QString number = QString::number(*m_count);
            // The pill grows with its number but is at least 24 wide: a number 8 pixels wide gives
            // 22 and is raised to 24, one 20 pixels wide gives 34.
            pillWidth = std::max<qreal>(24, QFontMetricsF(pillFont).horizontalAdvance(number) + 14);
            const QRectF pill(
                rtl ? box.left() + 12 : box.right() - 12 - pillWidth, box.center().y() - 10, pillWidth, 20);
            QPainterPath pillShape;
            pillShape.addRoundedRect(pill, 10, 10);
            painter.fillPath(pillShape, QColor::fromRgba(Brand::amber));
            painter.setFont(pillFont);
            painter.setPen(QColor::fromRgba(Brand::navy));
            painter.drawText(pill, Qt::AlignCenter, number);
            // From here on the value is the room taken from the label, the pill plus a gap of 8,
            // and no longer the width of the pill itself.
            pillWidth += 8;
        }

        const QFont font = uxFont(14, m_selected ? QFont::Bold : QFont::Medium);
        painter.setFont(font);
        painter.setPen(m_ink.isValid() ? m_ink : uxOnSurface());
        // The label starts 48 pixels into the box (12 + 22 + 14). In a box 264 wide that leaves
        // 204 for the text after the end margin of 12, or 172 with the smallest pill and its gap.
        const qreal textStart = 12 + iconSize + 14;
        const qreal textWidth = box.width() - textStart - 12 - pillWidth;
        // Right to left, the text box begins after the pill and ends 48 pixels short of the right
        // edge, where the icon sits. The width is held at zero or more because a very narrow line
        // would make it negative.
        const QRectF textBox(rtl ? box.left() + 12 + pillWidth : box.left() + textStart, box.top(),
            std::max<qreal>(0, textWidth), box.height());
        const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textBox.width());
        painter.drawText(textBox, int(Qt::AlignVCenter | Qt::AlignLeading), shown);
    }

private:
    QString m_icon;
    bool m_selected;
    QColor m_ink;
    std::optional<qint64> m_count;
};

// The parent owns the line; callers still have to add it to a layout.
QFrame *drawerDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("drawerDivider"));
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

// The navy panel on top: the brand, the user's name and the connection line.
class DrawerHeader : public QWidget
{
public:
    explicit DrawerHeader(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("drawerHeader")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(Brand::navy));
        // A faint gold glow from the top corner at the reading start.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The glow is centred on the top right corner in a right-to-left layout. Its radius is
        // nine tenths of the width, so in a header 300 wide it has faded out 270 pixels from the
        // corner. It is translucent and must be painted after the navy.
        const QPointF corner(rtl ? width() : 0, 0);
        QRadialGradient glow(corner, width() * 0.9);
        glow.setColorAt(0, Brand::withOpacity(Brand::gold, 0.22));
        glow.setColorAt(1, Brand::withOpacity(Brand::gold, 0.0));
        painter.fillRect(rect(), glow);
    }
};

// The three-way theme selector: a rounded track whose raised highlight slides to the chosen mode.
QWidget *themeToggle(QWidget *parent)
{
    // The mode travels through the selector as the segment's integer id and is cast back to
    // ThemeMode when a segment is chosen.
    const auto segment = [](ThemeMode mode, const QString &label, const QString &icon) {
        return UxSegment { int(mode), QStringLiteral("themeSegment"), label, icon };
    };
    auto *toggle
        = new UxSegments({ segment(ThemeMode::System, QStringLiteral("تلقائي"), QStringLiteral("brightness_auto")),
                             segment(ThemeMode::Light, QStringLiteral("فاتح"), QStringLiteral("light_mode")),
                             segment(ThemeMode::Dark, QStringLiteral("داكن"), QStringLiteral("dark_mode")) },
            { .look = UxSegmentLook::track, .iconSize = 16 }, "themeToggle", parent);
    // Outside a window root there is no saved mode: the system's counts.
    const auto follow
        = [toggle] { toggle->choose(int(ThemeSwitch::currentThemeMode(toggle).value_or(ThemeMode::System))); };
    // After a choice the highlight is set from the mode read back, not from the click, so it shows
    // the mode in force; where no mode can be read it returns to System.
    QObject::connect(toggle, &UxSegments::chosen, toggle, [toggle, follow](int mode) {
        ThemeSwitch::setThemeMode(toggle, ThemeMode(mode));
        follow();
    });
    follow();
    return toggle;
}

} // namespace

// The order of the calls is the order on screen. The result depends on the state alone, which lets
// follow build it afresh and compare it with the lines now shown.
QList<AppDrawer::Line> AppDrawer::linesFor(const AppState &state)
{
    using Kind = Line::Kind;
    const bool management = state.isManagement();
    QList<Line> lines;
    auto entry = [&](AppSection section, const QString &label, const QString &icon) {
        lines.append({ Kind::entry, label, icon, section });
    };
    auto heading = [&](const QString &label) { lines.append({ Kind::heading, label, QString() }); };

    entry(AppSection::dashboard, QStringLiteral("الرئيسية"), QStringLiteral("dashboard"));
    entry(AppSection::pos, QStringLiteral("نقطة البيع (أوفلاين)"), QStringLiteral("point_of_sale"));
    entry(AppSection::orders, QStringLiteral("الطلبات"), QStringLiteral("receipt_long"));
    entry(AppSection::products, QStringLiteral("المنتجات"), QStringLiteral("inventory_2"));
    entry(AppSection::inventory, QStringLiteral("الأرصدة والحركات"), QStringLiteral("inventory"));
    entry(AppSection::customers, QStringLiteral("العملاء (والديون)"), QStringLiteral("people"));
    heading(QStringLiteral("الصيدلية"));
    entry(AppSection::batches, QStringLiteral("الدفعات والصلاحية"), QStringLiteral("medication"));
    entry(AppSection::drugInfo, QStringLiteral("البيانات الدوائية"), QStringLiteral("science"));
    entry(AppSection::prescriptions, QStringLiteral("الوصفات الطبية"), QStringLiteral("receipt_long"));
    // Needs both conditions: management does not see the entry while the platform store is
    // disabled, and other users do not see it even when it is enabled.
    if (management && state.platformStoreEnabled())
        entry(AppSection::platformStore, QStringLiteral("متجر المنصة"), QStringLiteral("storefront"));
    heading(QStringLiteral("المحاسبة"));
    // The heading above stands outside this check because the cash session entry below it is there
    // for everyone.
    if (management)
        entry(AppSection::accounting, QStringLiteral("اللوحة المالية"), QStringLiteral("insights"));
    entry(AppSection::cashSession, QStringLiteral("صندوق النقدية"), QStringLiteral("account_balance_wallet"));
    // These headings sit inside the check together with their entries, so other users do not get a
    // heading with nothing under it.
    if (management) {
        entry(AppSection::expenses, QStringLiteral("المصروفات"), QStringLiteral("payments"));
        heading(QStringLiteral("التقارير"));
        entry(AppSection::salesReport, QStringLiteral("تقارير المبيعات"), QStringLiteral("bar_chart"));
        heading(QStringLiteral("المشتريات"));
        entry(AppSection::suppliers, QStringLiteral("الموردون"), QStringLiteral("local_shipping"));
        entry(AppSection::purchaseOrders, QStringLiteral("أوامر الشراء"), QStringLiteral("shopping_cart_checkout"));
    }
    heading(QStringLiteral("التوصيل"));
    if (state.isDriver())
        entry(AppSection::driverTasks, QStringLiteral("مهامي (سائق)"), QStringLiteral("assignment"));
    entry(AppSection::deliveries, QStringLiteral("التوصيلات"), QStringLiteral("local_shipping"));
    heading(QStringLiteral("الدوام"));
    // The label tells whether a shift is running, so it holds for the moment the list was built
    // and changes only with a rebuild.
    entry(AppSection::workShift, state.workShiftId() ? QStringLiteral("دوامي (جارٍ)") : QStringLiteral("دوامي"),
        QStringLiteral("schedule"));
    entry(AppSection::switchUser, QStringLiteral("تبديل المستخدم"), QStringLiteral("switch_account"));
    lines.append({ Kind::divider, QString(), QString() });
    if (management)
        entry(AppSection::exchangeRate, QStringLiteral("سعر الصرف والعملة"), QStringLiteral("currency_exchange"));
    entry(AppSection::settings, QStringLiteral("الإعدادات"), QStringLiteral("settings"));
    // Its own kind, not a plain entry, is how rebuildList knows which line gets the pending count.
    lines.append({ Kind::outbox, QStringLiteral("الصندوق الصادر"), QStringLiteral("outbox"), AppSection::outbox });
    return lines;
}

// The order matters at the end: follow fills the header labels and puts the list into m_scroll, so
// it is called only after those widgets exist and the first count has been read.
AppDrawer::AppDrawer(AppState &state, AppSection section, QWidget *parent)
    : QWidget(parent), m_state(state), m_section(section)
{
    setObjectName(QStringLiteral("appDrawer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new DrawerHeader(this);
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(20, 22, 20, 16);
    headerColumn->setSpacing(4);
    auto *brandRow = new QHBoxLayout;
    brandRow->setSpacing(10);
    brandRow->addWidget(new BrandLogo(BrandLogoVariant::mark, 34, std::nullopt, std::nullopt, m_header));
    auto *word = new QLabel(QStringLiteral("VELMAR"), m_header);
    word->setFont(uxFont(18, QFont::ExtraBold));
    word->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 2px;").arg(QColor::fromRgba(Brand::gold).name()));
    brandRow->addWidget(word);
    brandRow->addStretch();
    headerColumn->addLayout(brandRow);
    headerColumn->addSpacing(8);
    m_userName = new QLabel(m_header);
    m_userName->setObjectName(QStringLiteral("drawerUserName"));
    // Plain text shows a name holding markup characters as it is written instead of having it read
    // as rich text.
    m_userName->setTextFormat(Qt::PlainText);
    m_userName->setFont(uxFont(16, QFont::Bold));
    m_userName->setStyleSheet(QStringLiteral("color: white;"));
    headerColumn->addWidget(m_userName);
    auto *connectionRow = new QHBoxLayout;
    connectionRow->setSpacing(6);
    m_connectionIcon = new QLabel(m_header);
    m_connectionIcon->setObjectName(QStringLiteral("drawerConnectionIcon"));
    connectionRow->addWidget(m_connectionIcon);
    m_connectionText = new QLabel(m_header);
    m_connectionText->setObjectName(QStringLiteral("drawerConnection"));
    m_connectionText->setFont(uxFont(12, QFont::DemiBold));
    m_connectionText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85);"));
    connectionRow->addWidget(m_connectionText);
    connectionRow->addStretch();
    headerColumn->addLayout(connectionRow);
    column->addWidget(m_header);

    column->addWidget(new WorkShiftToggle(state, this));
    column->addWidget(drawerDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("drawerScroll"));
    // The list takes the width of the viewport. With the horizontal scroll bar off, a label that
    // is too long is cut with an ellipsis by DrawerLine.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The only stretching item of the column: the list takes the height left over and scrolls,
    // while the header, theme selector and sign-out line stay in view.
    column->addWidget(m_scroll, 1);

    auto *themeBox = new QWidget(this);
    auto *themeLayout = new QVBoxLayout(themeBox);
    themeLayout->setContentsMargins(16, 10, 16, 10);
    themeLayout->addWidget(themeToggle(themeBox));
    column->addWidget(themeBox);
    column->addWidget(drawerDivider(this));

    auto *signOut = new DrawerLine(QStringLiteral("تسجيل الخروج"), QStringLiteral("logout"), false, this);
    signOut->setObjectName(QStringLiteral("drawerSignOut"));
    signOut->setInk(QColor::fromRgba(Brand::red));
    // The sign-out question opens over the drawer, which stays open behind it.
    connect(signOut, &QAbstractButton::clicked, this,
        [this] { spawn(logoutWithShiftPrompt(this), QStringLiteral("sign-out from the drawer")); });
    auto *signOutBox = new QWidget(this);
    auto *signOutLayout = new QVBoxLayout(signOutBox);
    signOutLayout->setContentsMargins(0, 4, 0, 8);
    signOutLayout->addWidget(signOut);
    column->addWidget(signOutBox);

    // The connection brings later changes only, so a value already held is read directly. It goes
    // into the field because there is no outbox line yet; the first rebuildList hands it on.
    WatchedCount *pending = m_state.db().watchPendingCount(this);
    connect(pending, &WatchedCount::valueChanged, this, &AppDrawer::setPendingCount);
    if (pending->value())
        m_pendingCount = *pending->value();

    connect(&m_state, &AppState::changed, this, &AppDrawer::follow);
    follow();
}

// The header is refreshed on each change, but the list is replaced only when its lines differ.
// Going offline, for instance, swaps the connection icon and text and by itself leaves the list,
// its scroll position and its keyboard focus alone.
void AppDrawer::follow()
{
    m_userName->setText(m_state.userName().value_or(QStringLiteral("موظف")));
    const bool online = m_state.isOnline();
    m_connectionIcon->setPixmap(Icons::pixmap(online ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"),
        QColor::fromRgba(online ? Brand::green : Brand::amber), 16, devicePixelRatioF()));
    m_connectionText->setText(online ? QStringLiteral("متّصل") : QStringLiteral("غير متّصل"));
    const QList<Line> lines = linesFor(m_state);
    if (lines != m_lines || !m_list)
        rebuildList();
}

// Replaces the whole list instead of patching it, so anything held by a line, such as the count,
// has to be given to the new one here.
void AppDrawer::rebuildList()
{
    m_lines = linesFor(m_state);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("drawerList"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
    for (const Line &line : m_lines) {
        switch (line.kind) {
        case Line::Kind::heading: {
            auto *caption = new QLabel(line.label, list);
            caption->setObjectName(QStringLiteral("drawerHeading"));
            caption->setTextFormat(Qt::PlainText);
            caption->setFont(uxFont(12, QFont::Bold));
            // The colour is written with its alpha, which the short form of the name would drop.
            // It is fixed text, so changeEvent writes the same string again after a change of
            // look; keep the two in step.
            caption->setStyleSheet(
                QStringLiteral("color: %1; padding: 12px 20px 4px 20px;").arg(uxMutedText().name(QColor::HexArgb)));
            layout->addWidget(caption);
            break;
        }
        case Line::Kind::divider: {
            layout->addSpacing(6);
            layout->addWidget(drawerDivider(list));
            layout->addSpacing(6);
            break;
        }
        case Line::Kind::entry:
        case Line::Kind::outbox: {
            // The outbox line goes through the same comparison, so it too is drawn as selected
            // when the drawer belongs to the outbox section.
            auto *entry = new DrawerLine(line.label, line.icon, line.section == m_section, list);
            entry->setObjectName(
                line.kind == Line::Kind::outbox ? QStringLiteral("drawerOutbox") : QStringLiteral("drawerEntry"));
            entry->setProperty("section", int(line.section));
            // The click handler keeps a copy because line refers into m_lines, which the next
            // rebuild replaces.
            const AppSection section = line.section;
            connect(entry, &QAbstractButton::clicked, this, [this, section] { tapSection(section); });
            if (line.kind == Line::Kind::outbox) {
                // A new line starts without a count, so it gets the last one known; otherwise the
                // pill would be missing until the count next changed.
                entry->setCount(m_pendingCount);
                m_outboxLine = entry;
            }
            layout->addWidget(entry);
            break;
        }
        }
    }
    // Keeps the lines together at the top when the list is shorter than the viewport.
    layout->addStretch();
    m_scroll->setWidget(list); // the previous list goes with it
    m_list = list;
}

void AppDrawer::tapSection(AppSection section)
{
    // The request goes out before the comparison, so a tap on the section already shown still asks
    // for the drawer to close but does not navigate.
    emit closeRequested();
    if (section == m_section)
        return;
    navigateToAppSection(this, section);
}

void AppDrawer::setPendingCount(qint64 count)
{
    // Kept even when there is no outbox line to show it, for rebuildList to pass on. The cast
    // below relies on rebuildList storing nothing but a DrawerLine in m_outboxLine.
    m_pendingCount = count;
    if (auto *line = static_cast<DrawerLine *>(m_outboxLine.data()))
        line->setCount(count);
}

void AppDrawer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The headings take the muted colour of the new look.
    if (event->type() == QEvent::StyleChange && m_list) {
        // Only the captions need this: they carry their colour in a style sheet, while the
        // drawer's lines ask for theirs each time they are painted.
        for (QLabel *caption : m_list->findChildren<QLabel *>(QStringLiteral("drawerHeading")))
            caption->setStyleSheet(
                QStringLiteral("color: %1; padding: 12px 20px 4px 20px;").arg(uxMutedText().name(QColor::HexArgb)));
    }
}

void AppDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The surface colour is read at paint time, so a change of theme needs no more than a repaint
    // here.
    painter.fillRect(rect(), AppTheme::current().surface);
}
