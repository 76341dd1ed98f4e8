/*
 * Shows the outcome of a campaign run from its JSON: a row of four totals, then one painted row
 * per customer. The constructor parses the data once into m_summary and hands the row list to
 * SummaryRows, which fixes its height from the row count and paints just the rows a paint event
 * touches. Rows sit at a fixed step, so one is found by division and no layout is kept per
 * customer. The painted rows look their colours up at each paint, while the totals hold theirs in
 * style sheets, which is why a palette change needs restyle().
 */
#include "screens/campaigns/campaign_summary_view.h"

#include "widgets/ux/controls.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

using namespace kit;

using campaigns::Outcome;
using campaigns::SummaryRow;

namespace {
constexpr int kRowHeight = 58;
constexpr int kRowGap = 6;
constexpr int kMarkWidth = 44;

// One total: a small grey label over the figure in its colour.
QWidget *stat(const QString &label, const QString &value, const QColor &colour, const QString &name)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *caption = kit::mutedLabel(label, 10, content);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    QLabel *figure = kit::plainLabel(value, 18, QFont::ExtraBold, content);
    // The name goes on the figure, not on the card, because SummaryView looks the label up by it
    // to recolour it.
    figure->setObjectName(name);
    figure->setAlignment(Qt::AlignCenter);
    figure->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    column->addWidget(figure);
    auto *card = new UxCard(content, QMargins(8, 10, 8, 10));
    card->setObjectName(QStringLiteral("summaryStat"));
    return card;
}

// The customers' cards, painted: only the rows in view are drawn, whatever their number.
class SummaryRows : public QWidget
{
public:
    SummaryRows(const QList<SummaryRow> &rows, QWidget *parent) : QWidget(parent), m_rows(rows)
    {
        setObjectName(QStringLiteral("summaryRows"));
        const int count = int(m_rows.size());
        // Gaps lie between rows only: 3 rows take 3 * 58 + 2 * 6 = 186. Without the case for an
        // empty list the sum would be -6.
        setFixedHeight(count == 0 ? 0 : count * kRowHeight + (count - 1) * kRowGap);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (m_rows.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setLayoutDirection(layoutDirection());
        const int step = kRowHeight + kRowGap;
        // With a step of 64, a dirty area from y 130 to 200 gives rows 2 and 3, which start at 128
        // and 192. The clamps keep an area that reaches past either end inside the list.
        const int first = std::max(0, event->rect().top() / step);
        const int last = std::min(int(m_rows.size()) - 1, event->rect().bottom() / step);
        for (int i = first; i <= last; ++i)
            paintRow(painter, m_rows.at(i), QRect(0, i * step, width(), kRowHeight));
    }

private:
    // Rectangles are worked out reading left to right, then mirrored for the page's direction.
    QRect placed(const QRect &logical) const { return QStyle::visualRect(layoutDirection(), rect(), logical); }

    void paintRow(QPainter &painter, const SummaryRow &row, const QRect &box) const
    {
        painter.setPen(QPen(uxLine(), 1));
        painter.setBrush(uxSurface());
        // Half a pixel inwards puts the one-pixel outline on pixel centres and keeps it inside the
        // row's box.
        painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

        const QRect inner = box.adjusted(14, 9, -14, -9);
        const int marks = 2 * kMarkWidth + 8;
        const QRect text(inner.left(), inner.top(), inner.width() - marks - 10, inner.height());
        // The side is already chosen for the direction here; AlignAbsolute stops the painter,
        // which has the same direction set, from swapping it a second time.
        const Qt::Alignment start
            = Qt::AlignAbsolute | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);

        const QRect nameBox = placed(QRect(text.left(), text.top(), text.width(), text.height() / 2 + 2));
        const QFont nameFont = uxFont(12, QFont::Bold);
        painter.setFont(nameFont);
        painter.setPen(uxOnSurface());
        painter.drawText(nameBox, int(start | Qt::AlignVCenter),
            QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, nameBox.width()));

        // Mirroring moves a box sideways only, so nameBox.bottom() still holds. The inner height
        // of 40 splits into 22 for the name and 18 for the detail.
        const QRect detailBox = placed(QRect(text.left(), nameBox.bottom() + 1, text.width(), text.height() / 2 - 2));
        const QFont detailFont = uxFont(10);
        painter.setFont(detailFont);
        painter.setPen(uxMutedText());
        painter.drawText(detailBox, int(start | Qt::AlignVCenter),
            QFontMetrics(detailFont).elidedText(row.detail, Qt::ElideRight, detailBox.width()));

        // QRect::right() is the last column inside the box, hence the + 1. In a row 360 wide the
        // marks start at 250 and 302 and the text ends at 239; right to left, the second mark
        // moves from 302 to 14.
        const int right = inner.right() + 1;
        paintMark(painter, QStringLiteral("واتساب"), row.whatsapp,
            placed(QRect(right - marks, inner.top(), kMarkWidth, inner.height())));
        paintMark(painter, QStringLiteral("SMS"), row.sms,
            placed(QRect(right - kMarkWidth, inner.top(), kMarkWidth, inner.height())));
    }

    static void paintMark(QPainter &painter, const QString &label, Outcome outcome, const QRect &box)
    {
        painter.setFont(uxFont(9));
        painter.setPen(uxMutedText());
        painter.drawText(QRect(box.left(), box.top(), box.width(), box.height() / 2), Qt::AlignCenter, label);
        // The dash stays for an outcome that is neither success nor failure.
        QString mark = QStringLiteral("—");
        QColor colour = uxMutedText();
        int weight = QFont::Normal;
        if (outcome == Outcome::success) {
            mark = QStringLiteral("✓");
            colour = QColor::fromRgba(UxColors::green);
            weight = QFont::ExtraBold;
        } else if (outcome == Outcome::failure) {
            mark = QStringLiteral("✗");
            colour = QColor::fromRgba(UxColors::red);
            weight = QFont::Bold;
        }
        painter.setFont(uxFont(14, weight));
        painter.setPen(colour);
        painter.drawText(
            QRect(box.left(), box.top() + box.height() / 2, box.width(), box.height() / 2), Qt::AlignCenter, mark);
    }

    QList<SummaryRow> m_rows;
};
} // namespace

SummaryView::SummaryView(const QJsonObject &data, QWidget *parent)
    : QWidget(parent), m_summary(campaigns::readSummary(data))
{
    setObjectName(QStringLiteral("summaryView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *totals = new QHBoxLayout;
    totals->setSpacing(8);
    totals->addWidget(
        stat(QStringLiteral("مستهدَفون"), m_summary.targeted, uxOnSurface(), QStringLiteral("statTargeted")), 1);
    totals->addWidget(
        stat(QStringLiteral("نجح"), m_summary.sent, QColor::fromRgba(UxColors::green), QStringLiteral("statSent")), 1);
    totals->addWidget(
        stat(QStringLiteral("فشل"), m_summary.failed, QColor::fromRgba(UxColors::red), QStringLiteral("statFailed")),
        1);
    totals->addWidget(stat(QStringLiteral("تخطّى"), m_summary.skipped, QColor::fromRgba(UxColors::amber),
                          QStringLiteral("statSkipped")),
        1);
    column->addLayout(totals);
    column->addWidget(new SummaryRows(m_summary.rows, this));
    // The totals become children of this widget only through addLayout() above, so the search has
    // to come after it.
    m_targeted = findChild<QLabel *>(QStringLiteral("statTargeted"));
}

void SummaryView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Navy on a light page, white on a dark one.
void SummaryView::restyle()
{
    // Only this total takes its colour from the look in use; the other three are set from fixed
    // UxColors values.
    if (m_targeted)
        m_targeted->setStyleSheet(QStringLiteral("color: %1;").arg(uxOnSurface().name()));
}
