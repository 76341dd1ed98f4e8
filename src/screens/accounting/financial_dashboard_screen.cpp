/*
 * Shows the company's cash, debts and profit for the month from one loaded pair of JSON objects,
 * the summary and the profit and loss. The constructor hands the base page a loader that reads the
 * clock itself; buildContent() turns the result into a scrolled column with a cash tile, two tiles
 * side by side and a card of five lines. The tiles and lines take finished values in their
 * constructors and have no way to change them later, so new data means new widgets.
 */
#include "screens/accounting/financial_dashboard_screen.h"

#include "format.h"
#include "state/app_state.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

using namespace kit;

using financial_summary::FinData;

namespace {

// A small round dot in a fixed colour.
class Dot : public QWidget
{
public:
    Dot(QColor colour, QWidget *parent) : QWidget(parent), m_colour(colour) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Without antialiasing a circle ten pixels wide shows its steps, and without NoPen an
        // outline would be drawn round it.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

// A figure the size of its tile: the text is drawn at 24 px, smaller when the tile is narrower.
class FittedFigure : public QLabel
{
public:
    FittedFigure(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);

        fit();
    }
    // A label normally asks for at least the width of its text. A minimum width of 0 lets the
    // layout squeeze the tile, and fit() then answers with smaller type; the height is still the
    // label's own.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }

protected:
    // The room changes with each resize, so the type size is worked out again once the label has
    // its new geometry.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Steps down from 24 a pixel at a time until the bold text fits the room. If it is too wide at
    // 24 and 23 but not at 22, the loop stops at 22. It stops at 11 even when the text is still
    // too wide, and with no room at all it leaves 24.
    void fit()
    {
        int size = 24;
        const int room = contentsRect().width();
        while (size > 11 && room > 0 && uxTextWidth(uxFont(size, QFont::ExtraBold), text()) > room)
            --size;
        // The sheet is set only when the size differs. A new style sheet can bring on another
        // layout and so another resize, and this check brings that round to rest.
        if (size != m_size) {
            m_size = size;
            // The look's style sheet names the typeface of every label, which would win over setFont.
            setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: 800;")
                              .arg(uxFont(size).family())
                              .arg(size));
        }
    }
    // 0 is a size fit() never picks, so its first call always sets the sheet.
    int m_size = 0;
};

// One figure of the cash position: a dot and the label, the value, and a caption.
class StatTile : public QWidget
{
public:
    StatTile(const QString &label, const QString &value, const QString &caption, QColor dotColor, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("statTile"));
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new Dot(dotColor, content), 0, Qt::AlignVCenter);
        QLabel *name = mutedLabel(label, 13, content);
        name->setObjectName(QStringLiteral("statLabel"));
        // The label takes the spare width, so the dot keeps to the start of the line.
        top->addWidget(name, 1);
        column->addLayout(top);
        // Embedded left to right: a minus stays before its figure inside the Arabic line.
        auto *figure = new FittedFigure(uxLtr(value), content);
        figure->setAlignment(kit::startAlignment(this) | Qt::AlignVCenter);
        figure->setObjectName(QStringLiteral("statValue"));
        column->addWidget(figure);
        QLabel *note = mutedLabel(caption, 12, content);
        note->setObjectName(QStringLiteral("statCaption"));
        column->addWidget(note);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new UxCard(content, QMargins(16, 14, 16, 14)));
    }
};

// One line of the profit and loss: the label at the start, the amount at the far end.
class PnlRow : public QWidget
{
public:
    // `deduction` affects only the text of the amount; the colour goes by the value itself.
    // `emphasis` marks a total: size 15 and extra bold, against 14 for an ordinary line, whose
    // amount is still heavier than its label unless it is coloured by sign.
    PnlRow(const QString &label, const QJsonValue &value, bool deduction, bool emphasis, bool signColoured,
        QWidget *parent)
        : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(12);
        const int weight = emphasis ? QFont::ExtraBold : QFont::Normal;
        auto *name = new kit::ElidedLabel(label, emphasis ? 15 : 14, this);
        name->setObjectName(QStringLiteral("pnlLabel"));
        // An invalid QVariant takes the dynamic property away, so style rules written for a role
        // do not match this label.
        name->setProperty("role", QVariant());
        name->setFont(uxFont(emphasis ? 15 : 14, weight));
        row->addWidget(name, 1);
        const QString amount = uxLtr(financial_summary::pnlAmountText(value, deduction));
        QLabel *shown = nullptr;
        if (signColoured) {
            // Zero counts as a gain: a result of 0 is green and one of -1 is red.
            const bool gain = financial_summary::figureOf(value) >= 0;
            shown = plainLabel(amount, emphasis ? 15 : 14, weight, this,
                { .colour = QColor::fromRgba(gain ? UxColors::green : UxColors::red) });
        } else {
            shown = plainLabel(amount, emphasis ? 15 : 14, emphasis ? QFont::ExtraBold : QFont::DemiBold, this);
        }
        shown->setObjectName(QStringLiteral("pnlAmount"));

        row->addWidget(shown, 0, Qt::AlignVCenter);
    }
};

} // namespace

FinancialDashboardScreen::FinancialDashboardScreen(AppState &state, QWidget *parent) : LoadedSectionPage(state, parent)
{
    // The loader keeps bare pointers to the client and the clock, so the app state must outlive
    // the loads it starts.
    ApiClient *api = &state.api();
    const Clock *clock = &state.clock();
    // The month is taken at each load, so a load after the first midnight of a month shows the new one.
    setUp({ QStringLiteral("financialDashboardScreen"), QStringLiteral("financialView"), QStringLiteral("fin-"),
        AppSection::accounting, title(), [api, clock] { return financial_summary::loadFinData(api, clock->now()); },
        nullptr, {}, RecordKind::orders | RecordKind::expenses | RecordKind::cashSessions });
}

FinancialDashboardScreen::~FinancialDashboardScreen() = default;

QWidget *FinancialDashboardScreen::buildContent(const FinData &data)
{
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = pulled_pages::pageColumn(&column);
    scroll->setObjectName(QStringLiteral("financialContent"));
    // The widget that carries the column becomes the parent of the tiles and the heading.
    QWidget *box = column->parentWidget();
    const QJsonObject &summary = data.summary;

    // The caption tells an open session from none, which the figure alone would not show when it
    // is zero.
    auto *cash
        = new StatTile(QStringLiteral("النقد في الصندوق"), formatSyp(summary.value(QStringLiteral("cashOnHand"))),
            financial_summary::hasOpenSession(summary) ? QStringLiteral("وردية مفتوحة") : QStringLiteral("لا وردية"),
            QColor::fromRgba(UxColors::gold), box);
    cash->setObjectName(QStringLiteral("cashTile"));
    column->addWidget(cash);

    auto *pair = new QHBoxLayout;
    pair->setSpacing(10);
    auto *receivables = new StatTile(QStringLiteral("ذمم لنا"), formatSyp(summary.value(QStringLiteral("receivables"))),
        QStringLiteral("ديون العملاء"), QColor::fromRgba(UxColors::green), box);
    receivables->setObjectName(QStringLiteral("receivablesTile"));
    auto *payables = new StatTile(QStringLiteral("ذمم علينا"), formatSyp(summary.value(QStringLiteral("payables"))),
        QStringLiteral("مستحقات الموردين"), QColor::fromRgba(UxColors::amber), box);
    payables->setObjectName(QStringLiteral("payablesTile"));
    // Equal stretch shares the width evenly between the two tiles; a long figure shrinks its type
    // and does not push its neighbour aside.
    pair->addWidget(receivables, 1);
    pair->addWidget(payables, 1);
    column->addLayout(pair);

    QLabel *heading = plainLabel(QStringLiteral("أرباح الشهر الحالي"), 14, QFont::ExtraBold, box);
    heading->setObjectName(QStringLiteral("pnlHeading"));
    heading->setContentsMargins(4, 10, 4, 0);
    column->addWidget(heading);

    auto *lines = new QWidget;
    auto *rows = new QVBoxLayout(lines);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QJsonObject &pnl = data.profitLoss;
    struct Line {
        const char *name;
        QString label;
        const char *key;
        bool deduction;
        bool emphasis;
        bool signColoured;
    };
    // The lines in the order they are shown. The three flags are deduction, emphasis and colour by
    // sign: cost of goods and expenses are the deductions, both profits are emphasised, and the
    // net profit alone is coloured. A key absent from the answer gives PnlRow an undefined value,
    // and the line is still made.
    const Line table[] = {
        { "revenueRow", QStringLiteral("الإيراد الصافي"), "revenue", false, false, false },
        { "cogsRow", QStringLiteral("تكلفة البضاعة المباعة"), "cogs", true, false, false },
        { "grossProfitRow", QStringLiteral("إجمالي الربح"), "grossProfit", false, true, false },
        { "expensesRow", QStringLiteral("المصروفات"), "expenses", true, false, false },
        { "netProfitRow", QStringLiteral("صافي الربح"), "netProfit", false, true, true },
    };
    for (const Line &line : table) {
        // The rule goes above the net profit, which is found by its key; a change of that key in
        // the table has to be made here too, or the rule is lost.
        if (QLatin1String(line.key) == QLatin1String("netProfit"))
            rows->addWidget(kit::divider(lines));
        auto *row = new PnlRow(
            line.label, pnl.value(QLatin1String(line.key)), line.deduction, line.emphasis, line.signColoured, lines);
        row->setObjectName(QLatin1String(line.name));
        rows->addWidget(row);
    }
    auto *card = new UxCard(lines, QMargins(18, 10, 18, 10));
    card->setObjectName(QStringLiteral("pnlCard"));
    column->addWidget(card);
    column->addStretch(1);

    // The pull's callback can be called late, so it holds a QPointer and does nothing once the
    // page has gone.
    QPointer<FinancialDashboardScreen> self(this);
    new PullToRefresh(scroll, [self] {
        if (self)
            self->reload();
    });
    return scroll;
}
