/*
 * Shows the application state's expiry summary as a list of painted cards, or as a centred note
 * when there is nothing to list. The state's change signal runs showSummary(), which copies the
 * items into the list model and brings one of the two stacked faces to the front; the delegate
 * paints straight from that model. Pulling either face down starts refresh(), which asks the state
 * to work the summary out again and does not touch the rows itself. The static text helpers serve
 * both the painting and the accessible text, so the two agree.
 */
#include "screens/inventory/expiring_products_screen.h"

#include "format.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyledItemDelegate>

using namespace kit;

namespace {
// A row is 78 pixels high: 70 for the card and 8 for the gap, which paint() splits into 4 above
// and 4 below.
constexpr int kTileHeight = 70;
constexpr int kGap = 8;
constexpr int kPullDistance = 80;

// The status decides, not the sign of daysLeft, so that the colour, the badge and the days text of
// one tile agree.
bool isExpired(const ExpiringProduct &item)
{
    return item.status == ExpiryStatus::expired;
}

QColor toneColour(const ExpiringProduct &item)
{
    return QColor::fromRgba(isExpired(item) ? UxColors::red : UxColors::amber);
}
} // namespace

// Holds a flat copy of the summary's items, replaced as a whole. The delegate reads item() for
// painting; data() serves the name and the accessible text.
class ExpiringItemsModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    void setItems(QList<ExpiringProduct> items)
    {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }
    // The row is not checked, so it has to be below rowCount(). The reference lasts until the next
    // setItems().
    const ExpiringProduct &item(int row) const { return m_items[row]; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        if (role == Qt::DisplayRole)
            return m_items[index.row()].product.name;
        // The tile is painted by hand, so the date line has to be added here for a screen reader
        // to get it.
        if (role == Qt::AccessibleTextRole)
            return m_items[index.row()].product.name + QStringLiteral(" ")
                + ExpiringProductsScreen::dateLine(m_items[index.row()]);
        return {};
    }

private:
    QList<ExpiringProduct> m_items;
};

namespace {

// A card per product: its name, then the expiry day and the days text in the item's tone, and the
// badge at the end.
class ExpiringTileDelegate final : public QStyledItemDelegate
{
public:
    ExpiringTileDelegate(const ExpiringItemsModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model)
    { }

    // Has to be the same for each row, because the list is told that its item sizes are uniform.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return { 240, kTileHeight + kGap };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ExpiringProduct &item = m_model->item(index.row());
        const bool rtl = option.direction == Qt::RightToLeft;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setLayoutDirection(option.direction);
        const QRect card = option.rect.adjusted(12, kGap / 2, -12, -kGap / 2);
        painter->setPen(QPen(uxLine(), 1));
        painter->setBrush(uxSurface());
        // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it crisp
        // under antialiasing.
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

        const QString badge = ExpiringProductsScreen::badgeText(item);
        const QFont badgeFont = uxFont(11, QFont::Bold);
        const int badgeWidth = uxTextWidth(badgeFont, badge) + 18;
        const QRect badgeBox(rtl ? card.left() + 14 : card.right() - 14 - badgeWidth,
            card.top() + (card.height() - 22) / 2, badgeWidth, 22);
        const UxBadge::Colors colours
            = UxBadge::palette(isExpired(item) ? UxTone::danger : UxTone::warning, AppTheme::isDark());
        painter->setPen(Qt::NoPen);
        painter->setBrush(colours.fill);
        painter->drawRoundedRect(badgeBox, 11, 11);
        painter->setFont(badgeFont);
        painter->setPen(colours.text);
        painter->drawText(badgeBox, Qt::AlignCenter, badge);

        // Takes off the start padding of 16, the badge, its end margin of 14 and a gap of 12: a
        // 360 wide card with a 78 wide badge leaves 240. A very narrow card gives 0, not a
        // negative width.
        const int textWidth = std::max(0, card.width() - 16 - badgeWidth - 14 - 12);
        // QRect::right() is the last pixel inside, hence the + 1. With a card from 12 to 371 and a
        // text 240 wide, the right-to-left box runs from 116 to 355 and leaves 16 pixels.
        const int textLeft = rtl ? card.right() - 16 - textWidth + 1 : card.left() + 16;
        painter->setFont(uxFont(15, QFont::Bold));
        painter->setPen(uxOnSurface());
        painter->drawText(QRect(textLeft, card.top() + 10, textWidth, 24),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(item.product.name, Qt::ElideRight, textWidth));
        painter->setFont(uxFont(12, QFont::DemiBold));
        painter->setPen(toneColour(item));
        painter->drawText(QRect(textLeft, card.top() + 36, textWidth, 22),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(ExpiringProductsScreen::dateLine(item), Qt::ElideRight, textWidth));
        uxPaintKeyboardRow(*painter, option, index, QRectF(card), 16);
        painter->restore();
    }

private:
    const ExpiringItemsModel *m_model;
};

} // namespace

ExpiringProductsScreen::ExpiringProductsScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("expiringProducts"));
    auto *outer = bareColumn(this, 0);

    const UxBackBar top = uxBackBar(
        this, [this] { RootNavigator::close(this); }, UxBackBarStyle::page);
    QFrame *bar = top.bar;
    QHBoxLayout *barRow = top.row;
    auto *titleLabel = new QLabel(title(), bar);
    titleLabel->setTextFormat(Qt::PlainText);
    barRow->addWidget(titleLabel, 1);
    outer->addWidget(bar);

    m_spinner = new Spinner(26, 3, QColor::fromRgba(UxColors::gold), this);
    m_spinner->setObjectName(QStringLiteral("pullIndicator"));
    m_spinner->hide();
    outer->addSpacing(8);
    outer->addWidget(m_spinner, 0, Qt::AlignHCenter);

    auto *body = new QWidget(this);
    m_faces = new QStackedLayout(body);
    m_model = new ExpiringItemsModel(this);
    m_list = new QListView(body);
    m_list->setObjectName(QStringLiteral("expiringList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ExpiringTileDelegate(m_model, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    const PullOptions pull { .distance = kPullDistance, .fires = PullFires::onMove };
    const auto pulled = [this] { startRefresh(); };
    new PullToRefresh(m_list, pulled, pull);
    m_faces->addWidget(m_list);

    // The note sits in a scrollable area too, so the page can still be pulled.
    m_noteArea = new QScrollArea(body);
    m_noteArea->setObjectName(QStringLiteral("expiringNote"));
    m_noteArea->setFrameShape(QFrame::NoFrame);
    m_noteArea->setWidgetResizable(true);
    new PullToRefresh(m_noteArea, pulled, pull);
    auto *noteBox = new QWidget(m_noteArea);
    auto *noteColumn = new QVBoxLayout(noteBox);
    noteColumn->setContentsMargins(24, 80, 24, 24);
    m_note = new QLabel(noteBox);
    m_note->setObjectName(QStringLiteral("noteText"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setFont(uxFont(14));
    m_note->setProperty("role", "muted");
    noteColumn->addWidget(m_note);
    noteColumn->addStretch(1);
    m_noteArea->setWidget(noteBox);
    m_faces->addWidget(m_noteArea);
    outer->addWidget(body, 1);

    // The signal tells of later changes, so the first summary is shown by a direct call, made last
    // because it needs the model, the note and both faces.
    connect(&m_state, &AppState::changed, this, [this] { showSummary(); });
    showSummary();
}

ExpiringProductsScreen::~ExpiringProductsScreen() = default;

QString ExpiringProductsScreen::dayText(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("—");
    // The day is taken in local time: 22:30 UTC is already the next day at UTC+3. The zeros pad
    // the fifth of March to 03/05.
    const QDate day = date->toLocalTime().date();
    return QString::asprintf("%04d/%02d/%02d", day.year(), day.month(), day.day());
}

QString ExpiringProductsScreen::daysText(const ExpiringProduct &item)
{
    // An expired item counts below zero, so -3 is turned into 3 for the text. The status is tested
    // first, so "ends today" is reached at 0 days by an item that is not marked expired.
    if (isExpired(item))
        return QStringLiteral("منتهي منذ ") + countedText(-item.daysLeft, count_words::days(CountCase::oblique));
    if (item.daysLeft == 0)
        return QStringLiteral("ينتهي اليوم");
    return QStringLiteral("يتبقى ") + countedText(item.daysLeft, count_words::days());
}

QString ExpiringProductsScreen::dateLine(const ExpiringProduct &item)
{
    return QStringLiteral("الانتهاء: ") + dayText(item.product.expiryDate) + QStringLiteral(" · ") + daysText(item);
}

QString ExpiringProductsScreen::badgeText(const ExpiringProduct &item)
{
    return isExpired(item) ? QStringLiteral("منتهي") : QStringLiteral("قارب الانتهاء");
}

QString ExpiringProductsScreen::noteText() const
{
    // The label keeps its last text after the list comes back, so the shown face has to be
    // checked.
    return m_faces->currentWidget() == m_noteArea ? m_note->text() : QString();
}

void ExpiringProductsScreen::showSummary()
{
    const ExpirySummary &summary = m_state.expirySummary();
    if (!summary.enabled || summary.items.isEmpty()) {
        // Empties the model as well, so list() holds no old rows behind the note. A switched-off
        // summary and an empty one differ by the note's text alone.
        m_model->setItems({});
        m_note->setText(summary.enabled ? QStringLiteral("لا توجد أصناف قاربت على انتهاء الصلاحية.")
                                        : QStringLiteral("تنبيهات انتهاء الصلاحية معطّلة من إعدادات المتجر."));
        m_faces->setCurrentWidget(m_noteArea);
        return;
    }
    m_model->setItems(summary.items);
    m_faces->setCurrentWidget(m_list);
}

PageTask<> ExpiringProductsScreen::refresh()
{
    m_refreshing = true;
    m_spinner->show();
    try {
        auto recomputing = m_state.recomputeExpiry();
        co_await std::move(recomputing);
    } catch (const std::exception &e) {
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(QStringLiteral("فشل: ") + errorText(e));
    }
    // Reached after a failure too, since the catch block reports it and goes on. Left true, this
    // flag would make startRefresh() ignore the pulls that follow.
    m_refreshing = false;
    m_spinner->hide();
    emit refreshed();
}

// Both faces call this for a pull. The check sits here and not in refresh(), so a second pull
// during a run is dropped.
void ExpiringProductsScreen::startRefresh()
{
    if (m_refreshing)
        return;
    spawn(refresh(), QStringLiteral("expiring products: refresh"));
}
