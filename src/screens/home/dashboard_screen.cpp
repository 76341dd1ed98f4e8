/*
 * Builds the home page, whose cards fill independently as answers arrive. The view in
 * DashboardScreen loads through sendReads(), which starts a set of shared reads and returns at
 * once; its builder then makes a DashboardContent, where readView() wraps a shared read in a view
 * of its own. The summary's views share one read and are linked for retries, while the
 * exchange-rate card sends its own request. A new window size class goes through applySize(),
 * which rearranges existing widgets, and a change in a card's height ends in fitPage(), which
 * measures the page again.
 */
#include "screens/home/dashboard_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/sales_report.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/responsive.h"
#include "widgets/ad_popup.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/app_sections.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/expiry_alert_bar.h"
#include "widgets/parts/routes.h"
#include "widgets/ux/bar_strip.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/kpi_card.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_icons.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

using namespace kit;
namespace UxColors = kit::UxColors;

using namespace dashboard_data;

namespace {

// The number comes from the order of the enumerators, so reordering BreakpointSize would change
// what kpiCardCount(), kpiColumns() and quickActionColumns() are given.
int rankOf(BreakpointSize size)
{
    return static_cast<int>(size);
}

QLabel *heading(const QString &text, QWidget *parent = nullptr)
{
    QLabel *label = kit::plainLabel(text, 15, QFont::Bold, parent);
    label->setObjectName(QStringLiteral("cardHeading"));
    return label;
}

// A section card: a bold heading over its content.
UxCard *sectionCard(const QString &title, QWidget *content, const QString &name)
{
    auto *box = new QWidget;
    auto *column = bareColumn(box, 12);
    column->addWidget(heading(title, box));
    column->addWidget(content);
    // Beside a taller card the content stays at the top.
    column->addStretch(1);
    auto *card = new UxCard(box, QMargins(16, 14, 16, 14));
    card->setObjectName(name);
    return card;
}

// A message centred in an area of its own height.
QLabel *centredNote(const QString &text, int height, const QString &name)
{
    QLabel *label = kit::mutedLabel(text, 13);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // A height of 0 leaves the label at its natural height, as the exchange-rate card asks; the
    // other callers reserve 60 to 120 pixels.
    if (height > 0)
        label->setMinimumHeight(height);
    label->setObjectName(name);
    return label;
}

// An amount in lira as shown in a tile: the figure embedded left to right (a minus stays before it),
// then the unit.
// An amount in lira; a figure the server did not send (null, missing or unreadable) is "—", never 0.
QString lira(const QJsonValue &value)
{
    // The optional keeps "no figure" apart from a real 0: a stored 0 is shown as an amount with
    // its unit, while a missing value gives the dash alone, without a unit.
    const std::optional<double> amount = readNumber(value);
    return amount ? uxLtr(formatMoney(*amount)) + QStringLiteral(" ل.س") : QStringLiteral("—");
}

// A line of text drawn in one font, cut with an ellipsis when it is too wide for its box.
void drawLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &colour,
    Qt::Alignment alignment)
{
    painter.setFont(font);
    painter.setPen(colour);
    // The width is cut down to whole pixels, so a box 99.5 wide is treated as 99 and the shortened
    // text cannot spill over. Measuring uses the same font that was just set on the painter.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, int(box.width()));
    painter.drawText(box, alignment | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ----- key figures -----

struct KpiData {
    QString label;
    QString value;
    QString unit;
    // The change against yesterday as finished text; nullopt for a figure that has no counterpart
    // from yesterday.
    std::optional<QString> delta;
    // The direction of the change. Figures without a delta pass true, which then says nothing
    // about them.
    bool up = true;
    UxIcon icon;
    UxTone tone;
};

// The order is a ranking, because KpiGrid shows only the first cardCount() entries. With a count
// of 4 the cards end at today's cancelled orders, so a figure moved down this list can vanish on
// small windows.
QList<KpiData> kpiData(const QJsonObject &summary)
{
    // A key that the summary lacks gives an undefined QJsonValue, which goes on to the formatting
    // helpers like any other value.
    const auto v = [&summary](const char *key) { return summary.value(QLatin1String(key)); };
    return {
        { QStringLiteral("إيرادات اليوم"), formatMoney(toDouble(v("revenueToday"))), QStringLiteral("ل.س"),
            pctDelta(v("revenueToday"), v("revenueYesterday")), isUp(v("revenueToday"), v("revenueYesterday")),
            UxIcon::TrendingUp, UxTone::navy },
        { QStringLiteral("المُحصّل اليوم"), formatMoney(toDouble(v("collectedToday"))), QStringLiteral("ل.س"),
            pctDelta(v("collectedToday"), v("collectedYesterday")), isUp(v("collectedToday"), v("collectedYesterday")),
            UxIcon::Money, UxTone::success },
        { QStringLiteral("طلبات اليوم"), countText(v("ordersToday")), QStringLiteral("طلب"),
            absDelta(v("ordersToday"), v("ordersYesterday")), isUp(v("ordersToday"), v("ordersYesterday")),
            UxIcon::Cart, UxTone::gold },
        { QStringLiteral("ملغاة اليوم"), countText(v("canceledToday")), QStringLiteral("طلب"), std::nullopt, true,
            UxIcon::Close, UxTone::danger },
        { QStringLiteral("عملاء جدد اليوم"), countText(v("newCustomers")), QStringLiteral("عميل"),
            absDelta(v("newCustomers"), v("newCustomersYesterday")),
            isUp(v("newCustomers"), v("newCustomersYesterday")), UxIcon::Person, UxTone::info },
        { QStringLiteral("منتجات نشطة"), countText(v("activeProducts")), QStringLiteral("منتج"), std::nullopt, true,
            UxIcon::Inventory, UxTone::navy },
        { QStringLiteral("الدين المتبقّي"), formatMoney(toDouble(v("outstanding"))), QStringLiteral("ل.س"), std::nullopt,
            true, UxIcon::Receipt, UxTone::warning },
        { QStringLiteral("مخزون منخفض"), countText(v("lowStock")), QStringLiteral("عنصر"), std::nullopt, true,
            UxIcon::Warning, UxTone::warning },
    };
}

// The key-figure cards of the size class, in its columns; drawn compact when a cell is narrower than
// 170 pixels. Follows its own width and the window's size class without asking the server again.
class KpiGrid : public QWidget
{
public:
    // The texts are worked out once, from the summary as it was on arrival. rebuild() turns them
    // into cards as often as the layout changes, which is why the summary itself is not kept.
    KpiGrid(const QJsonObject &summary, BreakpointSize size, QWidget *parent = nullptr)
        : QWidget(parent), m_cards(kpiData(summary)), m_rank(rankOf(size))
    {
        setObjectName(QStringLiteral("kpiGrid"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }

    void setSize(BreakpointSize size)
    {
        m_rank = rankOf(size);
        rebuild();
    }
    int cardCount() const { return kpiCardCount(m_rank); }
    int columns() const { return kpiColumns(m_rank); }
    bool compact() const { return m_compact; }
    AutoHeightGrid *grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Called on each resize; the early return in rebuild() makes most of these calls cost no
        // more than a comparison.
        rebuild();
    }

private:
    void rebuild()
    {
        // A width of 0 has no cells to judge and counts as not compact.
        const bool compactNow = width() > 0 && kpiCompact(width(), columns());
        // Nothing is rebuilt while columns, compactness and card count are the same. Without this
        // test, dragging the window's edge would destroy and remake the cards with each step.
        if (m_grid && m_grid->columns() == columns() && compactNow == m_compact && m_builtCount == cardCount())
            return;
        m_compact = compactNow;
        m_builtCount = cardCount();
        QList<QWidget *> cards;
        // Two limits: the size class may ask for more cards than there are figures, and the list
        // must not be read past its end.
        for (int i = 0; i < m_builtCount && i < m_cards.size(); ++i) {
            const KpiData &d = m_cards[i];
            auto *card = new KpiCard(d.label, d.value, d.unit, d.delta, d.up, d.icon, d.tone, m_compact);
            card->setObjectName(QStringLiteral("kpiCard"));
            cards.append(card);
        }
        auto *grid = new AutoHeightGrid(columns(), cards, this);
        // The new grid takes the old one's place in the layout before the old one is deleted. On
        // the first build there is nothing to replace, so it is simply added.
        if (m_grid) {
            m_layout->replaceWidget(m_grid, grid);
            delete m_grid;
        } else {
            m_layout->addWidget(grid);
        }
        m_grid = grid;
        setProperty("compact", m_compact);
        setProperty("columns", columns());
    }

    QList<KpiData> m_cards;
    int m_rank;
    // The count asked for at the last build, not the number of cards made, so the test in
    // rebuild() still compares like with like if m_cards is the shorter one.
    int m_builtCount = 0;
    bool m_compact = false;
    QVBoxLayout *m_layout;
    AutoHeightGrid *m_grid = nullptr;
};

// ----- financial totals -----

// One small figure: its label on one line, the value and its unit scaled down to fit, a sub line.
class MiniStatCard : public QWidget
{
public:
    MiniStatCard(QString label, QString value, QString unit, std::optional<QString> sub, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_label(std::move(label))
        , m_value(std::move(value))
        , m_unit(std::move(unit))
        , m_sub(std::move(sub))
    {
        setObjectName(QStringLiteral("miniStat"));
        setAccessibleName(m_label);
        // As tall as the tallest card of its row, so a row reads as one band.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The heights follow from paintEvent(), where the text starts at 10.5. The figure's box
        // ends at 10.5 + 22 + 30 = 62.5, inside 76; with a sub line the text ends at 10.5 + 54 +
        // 18 = 82.5, inside 96. Moving a line there means changing these numbers too.
        setMinimumHeight(m_sub ? 96 : 76);
    }
    QString valueText() const { return m_value + QLatin1Char(' ') + m_unit; }
    // The hint repeats the minimum height, so a card with a sub line asks for 96 and one without
    // for 76; both hints must agree with what paintEvent() needs.
    QSize sizeHint() const override { return { 160, minimumHeight() }; }
    QSize minimumSizeHint() const override { return { 60, minimumHeight() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(uxLine());
        painter.setBrush(uxSurface());
        painter.drawRoundedRect(card, 14, 14);
        const QRectF inner = card.adjusted(12, 10, -12, -10);
        const Qt::Alignment start = Qt::AlignLeading;
        drawLine(
            painter, QRectF(inner.left(), inner.top(), inner.width(), 18), m_label, uxFont(12), uxMutedText(), start);
        // The figure shrinks (never grows) until it fits the card's width.
        const QString figure = uxLtr(m_value) + QLatin1Char(' ') + m_unit;
        // Starts at 20 and goes down in steps of 1. A figure that first fits at 15 is drawn after
        // five steps; one still too wide at 9 is drawn at 9 and cut with an ellipsis by
        // drawLine().
        qreal size = 20;
        while (size > 9 && uxTextWidth(uxFont(size, QFont::ExtraBold), figure) > inner.width())
            size -= 1;
        drawLine(painter, QRectF(inner.left(), inner.top() + 22, inner.width(), 30), figure,
            uxFont(size, QFont::ExtraBold), uxOnSurface(), start);
        if (m_sub)
            drawLine(painter, QRectF(inner.left(), inner.top() + 54, inner.width(), 18), *m_sub, uxFont(12),
                uxMutedText(), start);
    }

private:
    QString m_label;
    QString m_value;
    QString m_unit;
    std::optional<QString> m_sub;
};

// The four money figures, 4 to a row on a desktop-sized window and 2 otherwise.
class FinancialTotals : public QWidget
{
public:
    FinancialTotals(const QJsonObject &summary, BreakpointSize size, QWidget *parent = nullptr)
        : QWidget(parent), m_summary(summary)
    {
        setObjectName(QStringLiteral("financialGrid"));
        m_layout = bareColumn(this, 0);
        // Also makes the first set of cards: m_grid is still null, so the early return in
        // setSize() does not apply.
        setSize(size);
    }

    void setSize(BreakpointSize size)
    {
        const int columns = size == BreakpointSize::desktop ? 4 : 2;
        // Every class other than desktop uses 2 columns, so moving between two of those keeps the
        // present cards.
        if (m_grid && m_grid->columns() == columns)
            return;
        const auto v = [this](const char *key) { return m_summary.value(QLatin1String(key)); };
        const QString lira = QStringLiteral("ل.س");
        // The cards are made anew for each change of columns, from the summary kept in m_summary.
        // The last one alone has a sub line, the total number of orders beneath the active ones.
        QList<QWidget *> cards {
            new MiniStatCard(QStringLiteral("الإيراد الكلّي"), formatMoney(toDouble(v("revenue"))), lira, std::nullopt),
            new MiniStatCard(QStringLiteral("المحصّل"), formatMoney(toDouble(v("collected"))), lira, std::nullopt),
            new MiniStatCard(
                QStringLiteral("المتبقي للتحصيل"), formatMoney(toDouble(v("outstanding"))), lira, std::nullopt),
            new MiniStatCard(QStringLiteral("طلبات نشطة"), countText(v("activeOrders")), QStringLiteral("طلب"),
                countText(v("totalOrders")) + QStringLiteral(" إجمالاً")),
        };
        auto *grid = new AutoHeightGrid(columns, cards, this);
        if (m_grid) {
            m_layout->replaceWidget(m_grid, grid);
            delete m_grid;
        } else {
            m_layout->addWidget(grid);
        }
        m_grid = grid;
    }

private:
    // A copy, since setSize() reads it again long after the constructor's argument is gone.
    QJsonObject m_summary;
    QVBoxLayout *m_layout;
    AutoHeightGrid *m_grid = nullptr;
};

// ----- quick actions -----

struct QuickAction {
    QString label;
    // The name of the glyph, passed to Icons::pixmap() when the tile is painted.
    QString icon;
    QRgb color;
    AppSection section;
};

const QList<QuickAction> &quickActions()
{
    // A function-local static is built at the first call and lives until the program ends, so the
    // returned reference stays valid. ActionFace still keeps a copy of its entry.
    static const QList<QuickAction> actions {
        { QStringLiteral("بيع جديد"), QStringLiteral("point_of_sale"), UxColors::gold, AppSection::pos },
        { QStringLiteral("الطلبات"), QStringLiteral("receipt_long"), UxColors::navy, AppSection::orders },
        { QStringLiteral("عميل جديد"), QStringLiteral("person_add"), UxColors::blue, AppSection::customers },
        { QStringLiteral("المخزون"), QStringLiteral("inventory_2"), UxColors::green, AppSection::inventory },
    };
    return actions;
}

// A tile's face: the icon in a tinted square and the label on one line, scaled down to fit.
class ActionFace : public QWidget
{
public:
    ActionFace(const QuickAction &action, QWidget *parent = nullptr) : QWidget(parent), m_action(action)
    {
        // As high as the icon square that paintEvent() draws, so the face has no spare room above
        // or below it.
        setFixedHeight(40);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The whole face is painted by hand, so it has to be mirrored by hand as well. At a width
        // of 200, right to left puts the square at 160 to 200 and the text at 0 to 150; left to
        // right puts them at 0 to 40 and 50 to 200.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF square(rtl ? width() - 40 : 0, 0, 40, 40);
        QColor colour = QColor::fromRgba(m_action.color);
        // Navy is the one colour that is swapped by theme, with light gold as its counterpart; the
        // others are painted as they are listed.
        if (m_action.color == UxColors::navy)
            colour = uxByTheme(UxColors::navy, UxColors::lightGold);
        painter.setPen(Qt::NoPen);
        painter.setBrush(uxOpacity(colour, 0.14));
        painter.drawRoundedRect(square, 10, 10);
        // Rendered for the screen's pixel ratio so that it stays sharp on dense displays. It is 22
        // wide, so the offset of 11 below centres it in the square.
        const QPixmap glyph = Icons::pixmap(m_action.icon, colour, 22, devicePixelRatioF());
        painter.drawPixmap(QPointF(square.center().x() - 11, square.center().y() - 11), glyph);
        const QRectF text(rtl ? 0 : 50, 0, width() - 50, 40);
        // The same shrinking as in MiniStatCard: from 14 down to 9 in whole steps, after which
        // drawLine() shortens what is still too wide.
        qreal size = 14;
        while (size > 9 && uxTextWidth(uxFont(size, QFont::Bold), m_action.label) > text.width())
            size -= 1;
        drawLine(painter, text, m_action.label, uxFont(size, QFont::Bold), uxOnSurface(), Qt::AlignLeading);
    }

private:
    QuickAction m_action;
};

// The four shortcuts, 2 or 4 to a row by the width they are given.
class QuickActions : public QWidget
{
public:
    QuickActions(BreakpointSize size, QWidget *parent = nullptr) : QWidget(parent), m_rank(rankOf(size))
    {
        setObjectName(QStringLiteral("quickActions"));
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(8);
        for (const QuickAction &action : quickActions()) {
            // Copied so that the handler holds the value itself and no reference to the loop's
            // variable.
            const AppSection section = action.section;
            auto *tile = new UxCard(new ActionFace(action), QMargins(12, 10, 12, 10), std::nullopt, std::nullopt, false,
                [this, section] { navigateToAppSection(this, section); });
            tile->setObjectName(QStringLiteral("quickAction"));
            tile->setAccessibleName(action.label);
            // The tooltip carries the full label, which helps where the painted one had to be
            // shortened.
            uxSetPlainToolTip(tile, action.label);
            m_tiles.append(tile);
        }
        // Called once the tiles are in m_tiles; they have no place in the grid before this.
        place();
    }

    void setSize(BreakpointSize size)
    {
        m_rank = rankOf(size);
        place();
    }
    int columns() const { return m_columns; }
    QList<UxCard *> tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        const int columns = quickActionColumns(m_rank, width() > 0 ? width() : 0);
        // m_columns starts at 0, so the first call gets past this test and lays the tiles out;
        // later resizes stop here unless the number of columns changes.
        if (columns == m_columns)
            return;
        m_columns = columns;
        // removeWidget() takes a tile out of the layout without deleting it, so the same tiles go
        // back in below with their handlers intact.
        for (UxCard *tile : m_tiles)
            m_grid->removeWidget(tile);
        // Fills row by row. With 2 columns the fourth tile, i = 3, lands in row 1, column 1; with
        // 4 columns it lands in row 0, column 3.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles[i], i / columns, i % columns);
        // Runs over four columns whatever the present number. Going from 4 to 2, the last two must
        // return to stretch 0, or they would go on claiming half of the width while empty.
        for (int c = 0; c < 4; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    }

    int m_rank;
    int m_columns = 0;
    QGridLayout *m_grid;
    QList<UxCard *> m_tiles;
};

// ----- valuation -----

// A figure on a tinted tile: its label over its value (`valuePx` high). A tile with a `colour` is tinted
// with it and shows its value in it; one without sits on the look's neutral tint.
class FigureTile : public QWidget
{
public:
    FigureTile(const QString &name, QString label, QString value, std::optional<QRgb> colour, int valuePx,
        QWidget *parent = nullptr)
        : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)), m_colour(colour), m_valuePx(valuePx)
    {
        setObjectName(name);
        setAccessibleName(m_label);
        // Painted text is invisible to screen readers, so the label and the value are also given
        // as accessible texts.
        setAccessibleDescription(m_value);
        // Matches the boxes in paintEvent(): 8 above, the value's box ending at 8 + 22 + 26 = 56,
        // and 8 below make 64.
        setFixedHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QString valueText() const { return m_value; }
    QSize minimumSizeHint() const override { return { 60, 64 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        if (m_colour)
            painter.setBrush(uxOpacity(QColor::fromRgba(*m_colour), 0.10));
        else
            painter.setBrush(uxByTheme(0xFFF4F6FA, UxColors::darkNavyTint));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        const QRectF inner = QRectF(rect()).adjusted(12, 8, -12, -8);
        drawLine(painter, QRectF(inner.left(), inner.top(), inner.width(), 20), m_label, uxFont(12), uxMutedText(),
            Qt::AlignLeading);
        drawLine(painter, QRectF(inner.left(), inner.top() + 22, inner.width(), 26), m_value,
            uxFont(m_valuePx, QFont::ExtraBold), m_colour ? QColor::fromRgba(*m_colour) : uxOnSurface(),
            Qt::AlignLeading);
    }

private:
    QString m_label;
    QString m_value;
    // Without a value the tile has the neutral background and the normal text colour.
    std::optional<QRgb> m_colour;
    int m_valuePx;
};

// A figure of the stock's worth.
FigureTile *valuationTile(QString label, QString value, QWidget *parent)
{
    return new FigureTile(
        QStringLiteral("valuationTile"), std::move(label), std::move(value), std::nullopt, 16, parent);
}

QWidget *valuationBody(const QJsonObject &valuation)
{
    auto *box = new QWidget;
    auto *column = bareColumn(box, 8);
    // Amounts go through lira(), so one that the valuation lacks appears as a dash and cannot be
    // taken for a stock worth nothing.
    const auto money = [&valuation](const char *key) { return lira(valuation.value(QLatin1String(key))); };
    auto *pair = new QHBoxLayout;
    pair->setSpacing(8);
    // Equal stretch gives the two tiles the same width; the estimated profit below takes a full
    // row.
    pair->addWidget(valuationTile(QStringLiteral("قيمة البيع"), money("totalSellValue"), box), 1);
    pair->addWidget(valuationTile(QStringLiteral("قيمة الشراء"), money("totalCostValue"), box), 1);
    column->addLayout(pair);
    column->addWidget(valuationTile(QStringLiteral("الربح المقدّر"), money("estimatedProfit"), box));
    QLabel *line = kit::mutedLabel(valuationLine(valuation), 12, box);
    line->setObjectName(QStringLiteral("valuationLine"));
    column->addWidget(line);
    return box;
}

// ----- exchange rate -----

// The dollar's rate in force: its own request, made once when the card is made.
class ExchangeRateCard : public QWidget
{
public:
    ExchangeRateCard(AppState &state, std::function<void()> grown, QWidget *parent = nullptr)
        : QWidget(parent), m_state(state), m_grown(std::move(grown))
    {
        setObjectName(QStringLiteral("exchangeRateCard"));
        auto *box = new QWidget;
        m_column = bareColumn(box, 10);
        auto *top = new QHBoxLayout;
        top->addWidget(heading(QStringLiteral("سعر صرف الدولار"), box), 1);
        m_badge = new UxBadge(QString(), UxTone::info, UxIcon::None, box);
        m_badge->setObjectName(QStringLiteral("rateBadge"));
        m_badge->hide();
        top->addWidget(m_badge, 0, Qt::AlignVCenter);
        m_column->addLayout(top);
        m_spinner = new Spinner(22, 2.5, QColor::fromRgba(UxColors::gold), box);
        m_column->addWidget(m_spinner, 0, Qt::AlignHCenter);
        // A child of the box from the start, but put into the layout only by showReply() when
        // there is a rate. Until then it is hidden and takes no room.
        m_link = new QPushButton(QStringLiteral("إدارة سعر الصرف ←"), box);
        m_link->setObjectName(QStringLiteral("rateLink"));
        m_link->setFlat(true);
        m_link->setCursor(Qt::PointingHandCursor);
        m_link->setProperty("variant", "text");
        m_link->hide();
        connect(m_link, &QPushButton::clicked, this, [this] { navigateToAppSection(this, AppSection::exchangeRate); });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new UxCard(box, QMargins(16, 14, 16, 14)));
        // The user's rights can change while the card is on the page, so the link is judged again
        // on each change of the state.
        connect(&state, &AppState::changed, this, [this] { followUser(); });
        // Started last, because showReply() uses the spinner, the badge, the link and the column
        // made above.
        spawn(fetch(), QStringLiteral("dashboard rate"));
    }

    bool loaded() const { return m_loaded; }

protected:
    // The page's height follows the card's, in either direction: its spinner gives way to the rate or
    // to a note, and the management link comes and goes with the user. Told only when the height it
    // asks for has changed, so the page's own re-measuring never starts another round.
    bool event(QEvent *event) override
    {
        // The base class handles the event first and its answer is returned unchanged. A
        // LayoutRequest arrives when something inside the card has changed what the layout needs.
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest) {
            const int height = sizeHint().height();
            if (height != m_lastHeight) {
                m_lastHeight = height;
                if (m_grown)
                    m_grown();
            }
        }
        return handled;
    }

private:
    PageTask<> fetch()
    {
        // Stays empty when the request throws, so showReply() runs in either case and the spinner
        // cannot be left turning.
        std::optional<QJsonObject> reply;
        try {
            auto request = m_state.api().currentExchangeRate();
            reply = co_await std::move(request);
        } catch (...) {
            // Shown like a shop without a rate; nothing else on the page depends on it.
        }
        showReply(reply);
    }

    void showReply(const std::optional<QJsonObject> &reply)
    {
        // True once the request has ended, whether it brought a rate, no rate or an error;
        // m_hasRate tells these apart.
        m_loaded = true;
        m_spinner->hide();
        // A failed request and a reply without a usable "current" object are treated alike from
        // here on: both end in the note.
        const QJsonValue current = reply ? reply->value(QStringLiteral("current")) : QJsonValue();
        if (!current.isObject()) {
            m_column->addWidget(centredNote(QStringLiteral("لم يُحدَّد سعر صرف بعد"), 0, QStringLiteral("rateNone")));
            // Leaving here keeps m_hasRate false, so followUser() goes on hiding the link, even
            // for a manager. The page learns of the new height through event().
            return;
        }
        const QJsonObject rate = current.toObject();
        m_hasRate = true;
        // Only a JSON true counts as the shop's own rate; a missing key, null or a number gives
        // the platform's label.
        m_badge->setLabel(reply->value(QStringLiteral("isOwn")) == QJsonValue(true) ? QStringLiteral("سعر المتجر")
                                                                                    : QStringLiteral("سعر المنصّة"));
        m_badge->show();
        auto *pair = new QHBoxLayout;
        pair->setSpacing(8);
        auto *buy = new FigureTile(QStringLiteral("rateBox"), QStringLiteral("شراء"),
            lira(rate.value(QStringLiteral("buyRate"))), UxColors::blue, 17);
        buy->setObjectName(QStringLiteral("buyRate"));
        auto *sell = new FigureTile(QStringLiteral("rateBox"), QStringLiteral("بيع"),
            lira(rate.value(QStringLiteral("sellRate"))), UxColors::green, 17);
        sell->setObjectName(QStringLiteral("sellRate"));
        pair->addWidget(buy, 1);
        pair->addWidget(sell, 1);
        m_column->addLayout(pair);
        QLabel *line
            = kit::mutedLabel(QStringLiteral("لكل ١ دولار · ") + rateSourceLabel(rate.value(QStringLiteral("source")))
                    + QStringLiteral(" · ") + formatDate(rate.value(QStringLiteral("effectiveAt"))),
                12);
        line->setObjectName(QStringLiteral("rateLine"));
        m_column->addWidget(line);
        m_column->addWidget(m_link, 0, Qt::AlignLeading);
        // Comes after m_hasRate is set and the link has its place in the column, since it decides
        // whether the link is shown and then tells the page.
        followUser();
    }

    void followUser()
    {
        // Two conditions: there is a rate to manage, and the user is management. Either can be
        // false first, so both callers run the same test.
        m_link->setVisible(m_hasRate && m_state.isManagement());
        if (m_grown)
            m_grown();
    }

    AppState &m_state;
    std::function<void()> m_grown;
    // The height last reported to the page. No real height is -1, so the first layout request is
    // reported.
    int m_lastHeight = -1;
    QVBoxLayout *m_column;
    UxBadge *m_badge;
    Spinner *m_spinner;
    QPushButton *m_link;
    bool m_loaded = false;
    bool m_hasRate = false;
};

// ----- week's sales -----

QWidget *weekBody(const QJsonObject &summary)
{
    const QList<QJsonObject> days = objectsOf(summary.value(QStringLiteral("weeklySales")));
    QList<double> totals;
    QStringList labels;
    // The week's best day, which is the scale for the bars. It starts at 0, so days with negative
    // totals do not lower it.
    double top = 0;
    for (const QJsonObject &day : days) {
        // Totals and labels are appended together, one of each per day, so a bar and its label
        // share an index.
        totals.append(toDouble(day.value(QStringLiteral("total"))));
        labels.append(weekdayLabel(day.value(QStringLiteral("date"))));
        top = std::max(top, totals.last());
    }
    QWidget *content = nullptr;
    // Covers both a missing week and one whose days all total 0 or less; past this point
    // barFractions() gets a top above 0.
    if (totals.isEmpty() || top <= 0) {
        content = centredNote(QStringLiteral("لا توجد مبيعات خلال الأسبوع"), 120, QStringLiteral("weekEmpty"));
    } else {
        auto *bars = new BarStrip(sales_report::barFractions(totals, top, 0.03), labels, 140);
        bars->setObjectName(QStringLiteral("weekBars"));
        content = bars;
    }
    return content;
}

// ----- activity and best sellers: one painted list each, however long -----

class ActivityList : public QWidget
{
public:
    // Used for the widget's height, for finding the rows to repaint and for placing them, so that
    // these three cannot drift apart.
    static constexpr int kRowHeight = 52;

    ActivityList(const QList<QJsonObject> &entries, const QDateTime &now, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("activityList"));
        m_rows.reserve(entries.size());
        QStringList texts;
        for (const QJsonObject &entry : entries) {
            const QJsonValue typeValue = entry.value(QStringLiteral("type"));
            // An entry whose type is missing or not text is taken as an order. An unknown type
            // ends up in the last branch too, with the cart icon.
            const QString type = typeValue.isString() ? typeValue.toString() : QStringLiteral("order");
            Row row;
            if (type == QLatin1String("canceled")) {
                row.icon = UxIcon::Close;
                row.colour = UxColors::red;
            } else if (type == QLatin1String("customer")) {
                row.icon = UxIcon::Person;
                row.colour = UxColors::gold;
            } else {
                row.icon = UxIcon::Cart;
                row.colour = UxColors::green;
            }
            // A new customer's line is their phone number alone.
            row.title = uxLtrUnlessArabic(plainText(entry.value(QStringLiteral("title")), QString()));
            row.subtitle = uxLtrUnlessArabic(plainText(entry.value(QStringLiteral("subtitle")), QString()));
            // Worked out once against the `now` passed in. The text does not advance while the
            // list is on screen; it changes when the list is built again.
            row.time = relativeTime(entry.value(QStringLiteral("at")), now);
            texts.append(row.title + QLatin1Char('|') + row.subtitle + QLatin1Char('|') + row.time);
            m_rows.append(row);
        }
        // The rows are painted and have no widgets of their own, so their texts are also kept in a
        // property where other code can read them.
        setProperty("rowTexts", texts);
        // Six entries give 6 * 52 = 312 pixels. The list does not scroll by itself; it takes its
        // full height inside the page.
        setFixedHeight(int(m_rows.size()) * kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return { 240, height() }; }
    QSize minimumSizeHint() const override { return { 120, height() }; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Only rows touched by the repainted area are drawn. For an area from y = 100 to 160 this
        // gives rows 100 / 52 = 1 to 160 / 52 = 3. The limits keep the range inside the list, and
        // an empty list gives last = -1, so the loop does not run.
        const int first = std::max(0, event->rect().top() / kRowHeight);
        const int last = std::min(int(m_rows.size()) - 1, event->rect().bottom() / kRowHeight);
        const QFont titleFont = uxFont(13, QFont::Bold);
        const QFont subFont = uxFont(12);
        const QFont timeFont = uxFont(11);
        for (int i = first; i <= last; ++i) {
            const Row &row = m_rows[i];
            const int y = i * kRowHeight;
            const QColor colour = QColor::fromRgba(row.colour);
            const QRectF square(rtl ? width() - 32 : 0, y + 10, 32, 32);
            painter.setPen(Qt::NoPen);
            painter.setBrush(uxOpacity(colour, 0.14));
            painter.drawRoundedRect(square, 9, 9);
            paintUxIcon(painter, row.icon, square.adjusted(7, 7, -7, -7), colour);
            // The time takes the room it needs plus 4 pixels, but at most a third of the width, so
            // that a long one cannot squeeze out the title.
            const int timeWidth = std::min(uxTextWidth(timeFont, row.time) + 4, width() / 3);
            const QRectF timeBox(rtl ? 0 : width() - timeWidth, y, timeWidth, kRowHeight);
            drawLine(painter, timeBox, row.time, timeFont, uxMutedText(), Qt::AlignTrailing);
            // At a width of 300 with a time of 100, 150 remain for the text. Left to right it
            // covers 42 to 192, then a gap of 8 and the time; right to left it covers 108 to 258,
            // then a gap of 10 and the icon.
            const qreal textWidth = width() - 32 - 10 - timeWidth - 8;
            const qreal textLeft = rtl ? timeWidth + 8 : 42;
            drawLine(
                painter, QRectF(textLeft, y + 6, textWidth, 20), row.title, titleFont, uxOnSurface(), Qt::AlignLeading);
            drawLine(painter, QRectF(textLeft, y + 26, textWidth, 20), row.subtitle, subFont, uxMutedText(),
                Qt::AlignLeading);
        }
    }

private:
    struct Row {
        UxIcon icon;
        QRgb colour;
        QString title;
        QString subtitle;
        QString time;
    };
    QList<Row> m_rows;
};

QWidget *activityBody(const QJsonObject &summary, const QDateTime &now)
{
    const QList<QJsonObject> entries = objectsOf(summary.value(QStringLiteral("recentActivity")));
    if (entries.isEmpty())
        return centredNote(QStringLiteral("لا يوجد نشاط بعد"), 80, QStringLiteral("activityEmpty"));
    return new ActivityList(entries, now);
}

class TopProductsList : public QWidget
{
public:
    static constexpr int kRowHeight = 40;

    explicit TopProductsList(const QList<QJsonObject> &entries, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("topProductsList"));
        QStringList texts;
        for (const QJsonObject &entry : entries) {
            // The order of the entries is kept, since paintEvent() numbers the rows by position; a
            // product without a name gets a dash instead of an empty row.
            m_rows.append(std::make_pair(plainText(entry.value(QStringLiteral("name")), QStringLiteral("—")),
                quantityText(entry.value(QStringLiteral("quantity")))));
            texts.append(m_rows.last().first + QLatin1Char('|') + m_rows.last().second);
        }
        setProperty("rowTexts", texts);
        setFixedHeight(int(m_rows.size()) * kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return { 240, height() }; }
    QSize minimumSizeHint() const override { return { 120, height() }; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The same choice of rows as in ActivityList, with rows of 40: an area from y = 50 to 90
        // touches rows 1 and 2.
        const int first = std::max(0, event->rect().top() / kRowHeight);
        const int last = std::min(int(m_rows.size()) - 1, event->rect().bottom() / kRowHeight);
        const QFont rankFont = uxFont(14, QFont::ExtraBold);
        const QFont nameFont = uxFont(13);
        const QFont quantityFont = uxFont(13, QFont::Bold);
        for (int i = first; i <= last; ++i) {
            const int y = i * kRowHeight;
            const QRectF rankBox(rtl ? width() - 28 : 0, y, 28, kRowHeight);
            drawLine(
                painter, rankBox, QString::number(i + 1), rankFont, QColor::fromRgba(UxColors::gold), Qt::AlignLeading);
            const QString &quantity = m_rows[i].second;
            // The quantity is limited to a third of the width as well. At a width of 240 with a
            // quantity of 80, the name gets 240 - 28 - 80 - 8 = 124 pixels.
            const int quantityWidth = std::min(uxTextWidth(quantityFont, quantity) + 4, width() / 3);
            const QRectF quantityBox(rtl ? 0 : width() - quantityWidth, y, quantityWidth, kRowHeight);
            drawLine(painter, quantityBox, uxLtr(quantity), quantityFont, uxOnSurface(), Qt::AlignTrailing);
            const qreal nameWidth = width() - 28 - quantityWidth - 8;
            drawLine(painter, QRectF(rtl ? quantityWidth + 8 : 28, y, nameWidth, kRowHeight), m_rows[i].first, nameFont,
                uxOnSurface(), Qt::AlignLeading);
            // A separator belongs between two rows, so the last row has none.
            if (i + 1 < m_rows.size()) {
                painter.setPen(uxLine());
                painter.drawLine(QPointF(0, y + kRowHeight - 0.5), QPointF(width(), y + kRowHeight - 0.5));
            }
        }
    }

private:
    QList<std::pair<QString, QString>> m_rows;
};

QWidget *topProductsBody(const QJsonObject &summary)
{
    const QList<QJsonObject> entries = objectsOf(summary.value(QStringLiteral("topProducts")));
    if (entries.isEmpty())
        return centredNote(QStringLiteral("لا توجد مبيعات بعد"), 60, QStringLiteral("topEmpty"));
    return new TopProductsList(entries);
}

// ----- low stock -----

QWidget *lowStockBody(const QList<QJsonObject> &rows)
{
    auto *box = new QWidget;
    auto *column = bareColumn(box, 0);
    if (rows.isEmpty()) {
        column->addWidget(
            centredNote(QStringLiteral("لا توجد أصناف تحت حد إعادة الطلب."), 60, QStringLiteral("lowStockEmpty")));
    }
    // Shows kLowStockRows entries at most, the first ones in the order given; the rest are left
    // out without a note.
    for (int i = 0; i < rows.size() && i < dashboard_data::kLowStockRows; ++i) {
        // Placed before each row but the first, so three rows have two dividers and none at the
        // edges.
        if (i > 0)
            column->addWidget(kit::divider(box));
        auto *row = new QWidget(box);
        row->setObjectName(QStringLiteral("lowStockRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        auto *product = new kit::ElidedLabel(lowStockProduct(rows[i]), 14, row);
        // An invalid QVariant removes the dynamic property, so style rules tied to a role no
        // longer apply and the font set next is the label's own.
        product->setProperty("role", QVariant());
        product->setFont(uxFont(14, QFont::DemiBold));
        product->setObjectName(QStringLiteral("lowStockName"));
        names->addWidget(product);
        auto *warehouse = new kit::ElidedLabel(lowStockWarehouse(rows[i]), 12, row);
        warehouse->setObjectName(QStringLiteral("lowStockWarehouse"));
        names->addWidget(warehouse);
        // The names take the spare width and shorten themselves when it runs out, while the
        // quantity keeps its full width.
        line->addLayout(names, 1);
        QLabel *quantity = kit::plainLabel(uxLtr(lowStockQuantity(rows[i])), 15, QFont::ExtraBold, row,
            { .colour = QColor::fromRgba(UxColors::amber) });
        quantity->setObjectName(QStringLiteral("lowStockQuantity"));
        line->addWidget(quantity, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    return box;
}

// ----- the page's content -----

// The part of a card that one of the page's reads fills: a spinner until that read has answered, its
// error and a retry if it failed, else what `build` makes of its answer. It waits for its own read
// alone, whatever the page's other reads are doing.
template<typename T>
AsyncView<T> *readView(AppState &state, std::shared_ptr<SharedRead<T>> read, const QString &name,
    std::function<QWidget *(const T &)> build)
{
    typename AsyncView<T>::Options options;
    options.key = name;
    // The lambda holds the shared pointer, so the read lives as long as the view may load from it,
    // even after the DashboardReads it came from is gone.
    options.load = [read] { return SharedRead<T>::answer(read); };
    // The view offers its builder a reload function, but the cards' bodies have no use for one, so
    // it is dropped here and `build` sees only the data.
    options.builder = [build = std::move(build)](const T &data, typename AsyncView<T>::Reload) { return build(data); };
    auto *view = new AsyncView<T>(state, std::move(options));
    view->setObjectName(name);
    return view;
}

// The page. Every card is in its place from the start, each filled as its own read answers. A change of
// the window's size class moves and regroups the same cards; nothing asks the server again.
class DashboardContent : public QScrollArea
{
public:
    DashboardContent(AppState &state, const DashboardReads &reads, std::function<void()> reload)
    {
        setObjectName(QStringLiteral("dashboardContent"));
        // First in the loaded content, so every new build of it (a visit, a reload) looks for an ad anew.
        new AdPopupLauncher(state, this);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("dashboardPage"));
        m_pageLayout = new QVBoxLayout(page);
        auto *column = new QWidget;
        m_column = bareColumn(column, 16);
        m_pageLayout->addWidget(new ContentWidth(column, page));
        m_pageLayout->addStretch(1);
        setWidget(page);

        // Must exist before the summary views below: their builders ask it for the size when the
        // data comes, which may be a different size from the one at construction.
        m_watcher = new BreakpointWatcher(this);
        const BreakpointSize size = m_watcher->size();
        AppState *app = &state;
        const auto summary = reads.summary;
        // The view stays in place while its content changes. m_kpis is kept so that applySize()
        // can reach the grid inside it once there is one.
        m_kpis = summaryView(state, summary, QStringLiteral("kpiView"),
            [this](const QJsonObject &data) -> QWidget * { return new KpiGrid(data, m_watcher->size()); });
        m_column->addWidget(m_kpis);

        auto *totals = new QWidget(column);
        totals->setObjectName(QStringLiteral("financialTotals"));
        auto *totalsColumn = bareColumn(totals, 8);
        totalsColumn->addWidget(heading(QStringLiteral("الإجماليات المالية"), totals));
        m_totals = summaryView(state, summary, QStringLiteral("totalsView"),
            [this](const QJsonObject &data) -> QWidget * { return new FinancialTotals(data, m_watcher->size()); });
        totalsColumn->addWidget(m_totals);
        m_column->addWidget(totals);

        // Needs no data from the server, so it is built directly for the present size and is
        // usable while the other cards still load.
        m_actions = new QuickActions(size, column);
        m_column->addWidget(m_actions);
        m_column->addWidget(sectionCard(QStringLiteral("تقييم المخزون"),
            fitting(readView<QJsonObject>(state, reads.valuation, QStringLiteral("valuationView"), valuationBody)),
            QStringLiteral("valuationCard")));
        // The card reports its own changes of height, since it is no AsyncView and fitting()
        // cannot watch it.
        m_column->addWidget(new ExchangeRateCard(
            state, [this] { fitLater(); }, column));

        m_charts = new QWidget(column);
        m_charts->setObjectName(QStringLiteral("chartsArea"));
        m_week = sectionCard(QStringLiteral("المبيعات خلال الأسبوع"),
            summaryView(state, summary, QStringLiteral("weekView"), weekBody), QStringLiteral("weekCard"));
        // The clock is read when the summary is turned into the list, not when the page is built,
        // so a slow answer does not make the times look too recent.
        m_activity = sectionCard(QStringLiteral("نشاط مباشر"),
            summaryView(state, summary, QStringLiteral("activityView"),
                [app](const QJsonObject &data) { return activityBody(data, app->clock().now()); }),
            QStringLiteral("activityCard"));
        m_top = sectionCard(QStringLiteral("الأكثر مبيعاً"),
            summaryView(state, summary, QStringLiteral("topProductsView"), topProductsBody),
            QStringLiteral("topProductsCard"));
        // Parented before a size class shows or hides them: a widget shown without a parent is a window
        // of its own, which takes the keyboard from the main one.
        for (QWidget *chart : { m_week, m_activity, m_top })
            chart->setParent(m_charts);
        m_column->addWidget(m_charts);
        m_column->addWidget(sectionCard(QStringLiteral("أصناف بحاجة إعادة طلب"),
            fitting(readView<QList<QJsonObject>>(state, reads.lowStock, QStringLiteral("lowStockView"), lowStockBody)),
            QStringLiteral("lowStockCard")));

        auto *orders = new QPushButton(QStringLiteral("إدارة الطلبات ←"), column);
        orders->setObjectName(QStringLiteral("ordersLink"));
        orders->setFlat(true);
        orders->setProperty("variant", "text");
        orders->setCursor(Qt::PointingHandCursor);
        connect(orders, &QPushButton::clicked, this, [this] { navigateToAppSection(this, AppSection::orders); });
        // AlignAbsolute keeps the button at the physical right; in a right-to-left layout plain
        // AlignRight would move it to the left.
        m_column->addWidget(orders, 0, Qt::AlignRight | Qt::AlignAbsolute);

        // Called directly for the present size, because the signal connected next reports later
        // changes. It gives the charts their first layout and ends in fitPage(), so it needs the
        // cards above to be in place.
        applySize(size);
        connect(m_watcher, &BreakpointWatcher::sizeChanged, this, [this](BreakpointSize s) { applySize(s); });
        new PullToRefresh(this, std::move(reload));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // A new width can wrap texts differently and so change the height that the cards need.
        fitPage();
    }

private:
    // A card's part filled by the summary. The summary's cards share its one request; a retry on any of
    // them asks again for all of them.
    AsyncViewBase *summaryView(AppState &state, std::shared_ptr<SharedRead<QJsonObject>> summary, const QString &name,
        std::function<QWidget *(const QJsonObject &)> build)
    {
        AsyncViewBase *view = fitting(readView<QJsonObject>(state, std::move(summary), name, std::move(build)));
        // Added before the handler below is connected, so the list already holds this view when
        // its phase first changes.
        m_summaryViews.append(view);
        // Runs when any summary view starts to load. If three views show an error and one is
        // retried, the other two are reloaded with it.
        connect(view, &AsyncViewBase::phaseChanged, this, [this, view](AsyncViewBase::Phase phase) {
            if (phase != AsyncViewBase::Phase::loading)
                return;
            for (AsyncViewBase *other : std::as_const(m_summaryViews)) {
                // Testing for the error phase leaves views alone that are filled or already
                // loading. It also keeps the views from reloading each other in a circle.
                if (other != view && other->phase() == AsyncViewBase::Phase::error)
                    other->reload();
            }
        });
        return view;
    }

    // The page grows or shrinks with each card as its spinner gives way to what it shows.
    AsyncViewBase *fitting(AsyncViewBase *view)
    {
        // Connected for each phase and not just for success, since a spinner, an error and the
        // content differ in height.
        connect(view, &AsyncViewBase::phaseChanged, this, [this] { fitLater(); });
        return view;
    }

    void fitLater()
    {
        // A zero timer runs once the present event has been handled, when the view has finished
        // changing its content; measuring at once could catch it half done. With `this` as
        // context, the call is dropped if the page is deleted first.
        QTimer::singleShot(0, this, [this] { fitPage(); });
    }

    // The page is never shorter than its cards need, whatever grew inside it since the scroll area
    // last measured it.
    void fitPage()
    {
        QWidget *page = widget();
        // Layouts keep what they measured of a widget until it says it changed; every card (one that
        // moved, one that filled in later) is measured again, and so is each level up to the page.
        for (QWidget *w : m_column->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->updateGeometry();
        // The chart cards sit one level deeper, inside m_charts, so the loop above does not reach
        // them.
        for (QWidget *w : m_charts->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->updateGeometry();
        // Goes up from the column to just below the page, telling each level that its measure is
        // out of date; a level left out would go on answering with its old height.
        for (QWidget *w = m_column->parentWidget(); w && w != page; w = w->parentWidget())
            w->updateGeometry();
        // Recalculates now instead of at the next layout request, so the height read on the next
        // line is current.
        page->layout()->activate();
        // Comes from the layout and not from the minimum set earlier, which is why the page can
        // shrink again as well as grow.
        const int needed = page->minimumSizeHint().height();
        if (page->minimumHeight() != needed)
            page->setMinimumHeight(needed);
    }

    void applySize(BreakpointSize size)
    {
        m_pageLayout->setContentsMargins(pageMargins(size));
        // The view may still hold a spinner or an error, and the cast then gives null and nothing
        // is done. A grid built later asks m_watcher for the size itself.
        if (auto *grid = dynamic_cast<KpiGrid *>(m_kpis->content()))
            grid->setSize(size);
        if (auto *grid = dynamic_cast<FinancialTotals *>(m_totals->content()))
            grid->setSize(size);
        m_actions->setSize(size);
        // A fresh layout for each size class: the same cards, moved, with nothing measured before.
        delete m_charts->layout();
        // A widget accepts a new layout only when it has none, so the old one has to be gone by
        // now. Deleting a layout leaves its widgets alone; the three cards are still children of
        // m_charts.
        auto *stack = bareColumn(m_charts, 16);
        // In the smaller classes the activity card is hidden and put into no layout. It keeps its
        // view and data, so it can return without a new request.
        m_activity->setVisible(size == BreakpointSize::tablet || size == BreakpointSize::desktop);
        // On a desktop the week and the activity share a row in the ratio 2 to 1. With 916 pixels,
        // 16 go to the gap and the cards get about 600 and 300.
        if (size == BreakpointSize::desktop) {
            auto *row = new QHBoxLayout;
            row->setSpacing(16);
            row->addWidget(m_week, 2);
            row->addWidget(m_activity, 1);
            stack->addLayout(row);
            stack->addWidget(m_top);
        } else {
            // In the other classes the cards stand below one another, and the activity comes last
            // where it is shown at all.
            stack->addWidget(m_week);
            stack->addWidget(m_top);
            if (size == BreakpointSize::tablet)
                stack->addWidget(m_activity);
        }
        setProperty("sizeClass", breakpointSizeText(size));
        // Measured at once, since both the margins and the arrangement have just changed.
        fitPage();
    }

    BreakpointWatcher *m_watcher;
    QVBoxLayout *m_pageLayout;
    QVBoxLayout *m_column;
    AsyncViewBase *m_kpis;
    AsyncViewBase *m_totals;
    // The views that share the summary's read, and so the ones that a retry has to bring along.
    QList<AsyncViewBase *> m_summaryViews;
    QuickActions *m_actions;
    // The parent of the three chart cards; applySize() replaces its layout while the cards stay.
    QWidget *m_charts;
    QWidget *m_week;
    QWidget *m_activity;
    QWidget *m_top;
};

// The page's reads, sent; the screen keeps each set until it has settled.
QCoro::Task<DashboardReads> sendReads(ApiClient *api, std::shared_ptr<std::vector<DashboardReads>> sent)
{
    // Clears out finished sets before adding a new one, so repeated pulls do not make the list
    // grow. Sets still under way stay, because reading() must go on counting them.
    std::erase_if(*sent, [](const DashboardReads &reads) { return reads.settled(); });
    DashboardReads reads = startDashboardReads(api);
    // The list gets a copy beside the one returned to the view, so a set can be followed until it
    // settles even if its page has been replaced.
    sent->push_back(reads);
    co_return reads;
}

} // namespace

DashboardScreen::DashboardScreen(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_sent(std::make_shared<std::vector<DashboardReads>>())
{
    setObjectName(QStringLiteral("dashboardScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    // The expiry alerts sit at the top of the home page's content.
    auto *alertRow = new QVBoxLayout;
    alertRow->setContentsMargins(16, 12, 16, 0);
    m_expiryBar = new ExpiryAlertBar(state, body);
    alertRow->addWidget(m_expiryBar);
    column->addLayout(alertRow);

    // The load and builder functions capture these pointers and the shared list, and not the
    // screen itself.
    ApiClient *api = &state.api();
    AppState *app = &state;
    AsyncView<DashboardReads>::Options options;
    options.key = QStringLiteral("dashboard");
    // The page as a whole waits for nothing: its load sends the three reads and hands them to the cards
    // at once, and each card shows its own read's answer as soon as it comes. A pull builds the page
    // anew, and so reads again.
    options.load = [api, sent = m_sent] { return sendReads(api, sent); };
    options.builder = [app](const DashboardReads &reads, AsyncView<DashboardReads>::Reload reload) -> QWidget * {
        return buildDashboardContent(*app, reads, std::move(reload));
    };
    m_view = new AsyncView<DashboardReads>(state, options, body);
    m_view->setObjectName(QStringLiteral("dashboardView"));
    column->addWidget(m_view, 1);

    connect(
        m_expiryBar, &ExpiryAlertBar::opened, this, [this, app] { openRoute(this, *app, route::ExpiringProducts {}); });

    m_reportAction = new FrameAction(QStringLiteral("bar_chart"), QStringLiteral("تقارير المبيعات"));
    m_reportAction->setObjectName(QStringLiteral("salesReportAction"));
    connect(m_reportAction, &QAbstractButton::clicked, this,
        [this] { navigateToAppSection(this, AppSection::salesReport); });
    // The bell has nowhere to lead yet; it stays, inert, where the staff expect it.
    auto *bell = new FrameAction(QStringLiteral("notifications"), QString());
    bell->setObjectName(QStringLiteral("bellAction"));
    auto *pos = new FrameAction(QStringLiteral("point_of_sale"), QStringLiteral("نقطة البيع"));
    pos->setObjectName(QStringLiteral("posAction"));
    connect(pos, &QAbstractButton::clicked, this, [this] { navigateToAppSection(this, AppSection::pos); });

    // The actions must exist by now, since the frame takes them in its constructor; `body`, with
    // the alerts and the view, becomes its content.
    m_frame = new AdaptiveScaffold(state, AppSection::dashboard, title(), body, { m_reportAction, bell, pos });
    layout->addWidget(m_frame);

    connect(&state, &AppState::changed, this, &DashboardScreen::followUser);
    // Sets the report button for the present user; the connection above covers changes after this.
    followUser();
}

DashboardScreen::~DashboardScreen() = default;

// DashboardContent is private to the unnamed namespace, so this function is how code outside it
// gets such a page. The caller receives it without a parent.
QWidget *buildDashboardContent(AppState &state, const DashboardReads &reads, std::function<void()> reload)
{
    return new DashboardContent(state, reads, std::move(reload));
}

// True while any set of reads sent by this screen is unsettled, including sets from earlier loads
// whose page has been replaced. Settled sets may linger in the list until the next load, so each
// one is tested and the list's length says nothing.
bool DashboardScreen::reading() const
{

    return std::any_of(m_sent->begin(), m_sent->end(), [](const DashboardReads &reads) { return !reads.settled(); });
}

void DashboardScreen::followUser()
{
    // The button is hidden rather than removed, so it can come back if the user's rights change.
    m_reportAction->setVisible(m_state.isManagement());
}
