/*
 * Shows the device's outbox as a list of cards under a summary, and lets the user sync, retry or
 * delete. load() reads all rows from the local database and showRows() hands them to the banner,
 * the model and the screen's own m_rows, which must stay in step because a row number from the
 * view is looked up in m_rows. The delegate paints each card straight from the model's rows and
 * reports a press on the menu button through a callback, which opens rowMenu(). Retry, delete and
 * sync change the stored rows first and then load the whole list again; no card is updated in
 * place.
 */
#include "screens/pos/outbox_screen.h"

#include "data/database.h"
#include "data/outbox.h"
#include "format.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// Height of the card without its error box. The icon and the menu button are centred in this part,
// so they stay beside the title when the box is added below.
constexpr int kRowHeight = 76;
// Extra height for a row with an error. The box itself is drawn 10 pixels lower in height, 48, and
// starts 4 above the end of the first part: it spans 72 to 120 of a card 134 high, leaving 14
// below it like the 14 at its sides.
constexpr int kErrorBoxHeight = 58;
constexpr int kGap = 8;
constexpr int kMenuSize = 32;
constexpr int kPullDistance = 80;

bool isSynced(const OutboxOrder &row)
{
    return row.status == kOutboxSynced;
}

bool isFailed(const OutboxOrder &row)
{
    return row.status == kOutboxFailed;
}

// The one test that both sizeHint() and paint() use. If they differed, the error box would be
// drawn over the next card or leave a gap.
bool showsError(const OutboxOrder &row)
{
    return OutboxScreen::rowError(row).has_value();
}

// A row's title: the words, then the code that reads left to right inside them. A row the server
// numbered shows its number alone; a stock movement is no order, and its reference carries "mov-".
struct Title {
    QString words;
    QString code;
};

// A server number wins whatever the kind of row. Otherwise six characters of the reference are
// shown, with a movement's prefix removed first: "mov-1a2b3c4d" gives "1a2b3c", where the raw text
// would give "mov-1a".
Title titleOf(const OutboxOrder &row)
{
    if (row.serverOrderNumber && !row.serverOrderNumber->isEmpty())
        return { QString(), *row.serverOrderNumber };
    if (row.kind == kOutboxKindStockMovement) {
        const QLatin1String prefix("mov-");
        const QString id = row.clientRef.startsWith(prefix) ? row.clientRef.mid(prefix.size()) : row.clientRef;
        return { QStringLiteral("حركة مخزون #"), id.left(6) };
    }
    return { QStringLiteral("طلب #"), row.clientRef.left(6) };
}

struct StatusLook {
    QString badge;
    UxTone tone;
    QString icon;
    QRgb colour;
};

// Waiting is the fallback for a status that is neither synced nor failed.
StatusLook statusLook(const OutboxOrder &row)
{
    if (isSynced(row))
        return { QStringLiteral("تمّت المزامنة"), UxTone::success, QStringLiteral("check_circle"), UxColors::green };
    if (isFailed(row))
        return { QStringLiteral("فشل"), UxTone::danger, QStringLiteral("error_outline"), UxColors::red };
    return { QStringLiteral("بانتظار"), UxTone::warning, QStringLiteral("schedule"), UxColors::amber };
}

} // namespace

// Keeps the rows for the view. The delegate reads them whole through row(), so roles carry only
// the title.
class OutboxRowsModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<OutboxOrder> rows)
    {
        // A full reset makes the view ask for the row heights again, which is needed because a row
        // grows or shrinks when its error comes or goes.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Does not check the range; `i` must come from an index of this model.
    const OutboxOrder &row(int i) const { return m_rows[i]; }
    // A list has no children, so under a valid parent the count is 0, as Qt expects of a flat
    // model.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The title is given as text for assistive tools and lookups; what the user sees is
        // painted by the delegate. value() returns a default row for an index out of range instead
        // of failing.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return OutboxScreen::rowTitle(m_rows.value(index.row()));
        return {};
    }

private:
    QList<OutboxOrder> m_rows;
};

namespace {

// One row of the list: a card with the status icon, the title and its badge, the customer and time, the
// menu button while the row is not synced, and the error box of a row the server refused.
class OutboxRowDelegate final : public QStyledItemDelegate
{
public:
    using MenuRequest = std::function<void(int row, QPoint globalPos)>;

    // Holds the model itself because painting needs the whole order. The indexes it receives must
    // therefore be this model's own, with no proxy between it and the view, and the model must
    // outlive the delegate.
    OutboxRowDelegate(const OutboxRowsModel *model, MenuRequest onMenu, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_onMenu(std::move(onMenu))
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Gives 84 for a plain row (76 + 8) and 142 for one with an error (76 + 58 + 8).
        const OutboxOrder &row = m_model->row(index.row());
        return { 240, kRowHeight + (showsError(row) ? kErrorBoxHeight : 0) + kGap };
    }

    // Half the gap above and half below each card makes 8 pixels between neighbours.
    static QRect cardRect(const QRect &item) { return item.adjusted(12, kGap / 2, -12, -kGap / 2); }

    // Used for both drawing the button and testing the press, so the two always cover the same
    // spot. The button sits at the reading end of the card: left in a right-to-left view, right
    // otherwise.
    static QRect menuRect(const QRect &item, bool rtl)
    {
        const QRect card = cardRect(item);
        const int y = card.top() + (kRowHeight - kMenuSize) / 2;
        return rtl ? QRect(card.left() + 6, y, kMenuSize, kMenuSize)
                   : QRect(card.right() - 6 - kMenuSize, y, kMenuSize, kMenuSize);
    }

    // Lays out the card by hand, mirroring each horizontal position when `rtl` is set. Later parts
    // depend on earlier ones: the title's width places the badge, and the attempts text decides
    // how much room the error text gets.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const OutboxOrder &row = m_model->row(index.row());
        const StatusLook look = statusLook(row);
        const bool rtl = option.direction == Qt::RightToLeft;
        // The view goes on to paint other rows with the same painter, so every pen, font and
        // direction set here must be undone by the restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Mixed texts (an amount and its currency, a name and a time) are laid out in the view's direction.
        painter->setLayoutDirection(option.direction);
        const QRect card = cardRect(option.rect);
        painter->setPen(QPen(uxLine(), 1));
        painter->setBrush(uxSurface());
        // Moving the outline in by half a pixel puts the 1-pixel pen on whole pixels, so
        // antialiasing does not smear it over two.
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

        // The status icon in a tinted circle, at the reading start.
        const int circle = 40;
        const QRect iconBox(rtl ? card.right() - 14 - circle : card.left() + 14, card.top() + (kRowHeight - circle) / 2,
            circle, circle);
        painter->setPen(Qt::NoPen);
        painter->setBrush(uxOpacity(look.colour, 0.14));
        painter->drawEllipse(iconBox);
        painter->drawPixmap(iconBox.adjusted(9, 9, -9, -9),
            Icons::pixmap(look.icon, QColor::fromRgba(look.colour), 22, painter->device()->devicePixelRatioF()));

        // Room kept free at the reading end: 44 with a menu button (6 to the edge, 32 for the
        // button, 6 to the text), or just the 14 margin when there is none.
        const int menuRoom = isSynced(row) ? 14 : kMenuSize + 12;
        const int textStart = 14 + circle + 12;
        // For an item 400 wide the card is 376; the text starts 66 in, and with a menu button 376
        // - 66 - 44 = 266 is left for it.
        const int textWidth = card.width() - textStart - menuRoom;
        // QRect::right() is left + width - 1, hence the + 1 in the mirrored case. With the card
        // from 12 to 387 and a text width of 266 the left edge is 387 - 66 - 266 + 1 = 56, which
        // is the card's edge plus the 44 for the menu.
        const int textLeft = rtl ? card.right() - textStart - textWidth + 1 : card.left() + textStart;

        // Title, then the badge after it.
        const QFont titleFont = uxFont(14, QFont::ExtraBold);
        const QFont badgeFont = uxFont(11, QFont::Bold);
        // The code part reads left to right inside the Arabic title.
        const Title parts = titleOf(row);
        const QString title = parts.words + uxLtr(parts.code);
        const int badgeWidth = uxTextWidth(badgeFont, look.badge) + 16;
        // The title takes its natural width but always leaves room for the badge and 8 pixels
        // between them: of 266 with a badge of 70 it gets 188 at most and is cut beyond that. The
        // lower bound of 0 keeps a very narrow view from producing a negative width.
        const int titleWidth = std::min(uxTextWidth(titleFont, title), std::max(0, textWidth - badgeWidth - 8));
        const int titleY = card.top() + 14;
        const QRect titleBox = rtl ? QRect(textLeft + textWidth - titleWidth, titleY, titleWidth, 22)
                                   : QRect(textLeft, titleY, titleWidth, 22);
        painter->setFont(titleFont);
        painter->setPen(uxOnSurface());
        // The box is as wide as the text it holds, so centring gives the same place in both
        // directions.
        painter->drawText(titleBox, Qt::AlignVCenter | Qt::AlignHCenter,
            painter->fontMetrics().elidedText(title, Qt::ElideRight, titleWidth));
        // The badge follows the title at a distance of 8; the 9 on the left-to-right side makes up
        // for right() being one less than the edge.
        const QRect badgeBox = rtl ? QRect(titleBox.left() - 8 - badgeWidth, titleY + 1, badgeWidth, 20)
                                   : QRect(titleBox.right() + 9, titleY + 1, badgeWidth, 20);
        const UxBadge::Colors badgeColours = UxBadge::palette(look.tone, AppTheme::isDark());
        painter->setPen(Qt::NoPen);
        painter->setBrush(badgeColours.fill);
        painter->drawRoundedRect(badgeBox, 10, 10);
        painter->setFont(badgeFont);
        painter->setPen(badgeColours.text);
        painter->drawText(badgeBox, Qt::AlignCenter, look.badge);

        // Must precede the drawing below, whose elision measures with the painter's current font.
        painter->setFont(uxFont(12));
        painter->setPen(uxMutedText());
        painter->drawText(QRect(textLeft, titleY + 26, textWidth, 20),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(OutboxScreen::rowSubtitle(row), Qt::ElideRight, textWidth));

        // A synced row has nothing to retry or delete. editorEvent() and rowMenu() apply the same
        // condition.
        if (!isSynced(row)) {
            const QRect menu = menuRect(option.rect, rtl);
            painter->drawPixmap(menu.adjusted(5, 5, -5, -5),
                Icons::pixmap(QStringLiteral("more_vert"), uxMutedText(), 22, painter->device()->devicePixelRatioF()));
        }

        if (showsError(row)) {
            const QRect box(card.left() + 14, card.top() + kRowHeight - 4, card.width() - 28, kErrorBoxHeight - 10);
            painter->setPen(Qt::NoPen);
            painter->setBrush(uxOpacity(UxColors::red, 0.08));
            painter->drawRoundedRect(box, 10, 10);
            const QRect errorIcon(rtl ? box.right() - 8 - 16 : box.left() + 8, box.top() + 8, 16, 16);
            painter->drawPixmap(errorIcon,
                Icons::pixmap(QStringLiteral("error_outline"), QColor::fromRgba(UxColors::red), 16,
                    painter->device()->devicePixelRatioF()));
            const QFont attemptsFont = uxFont(11, QFont::Bold);
            const QString attempts = OutboxScreen::attemptsText(row);
            const int attemptsWidth = uxTextWidth(attemptsFont, attempts) + 6;
            // What is left after 8 of padding, the 16 icon, a gap of 8, the attempts text and
            // another 8. A box 348 wide with 60 for the attempts leaves 348 - 8 - 16 - 8 - 60 - 8
            // = 248.
            const int errorWidth = box.width() - 8 - 16 - 8 - attemptsWidth - 8;
            const QRect errorBox(rtl ? errorIcon.left() - 8 - errorWidth : errorIcon.right() + 9, box.top() + 4,
                errorWidth, box.height() - 8);
            painter->setFont(uxFont(12));
            painter->setPen(QColor::fromRgba(UxColors::red));
            // Two lines at most, the second cut with an ellipsis.
            const QFontMetrics metrics(painter->font());
            // Holds a value here, because showsError() is true only when rowError() returned this
            // text.
            QString shown = *row.lastError;
            // Line breaks become spaces before measuring, so the text is divided only at the cut
            // computed below.
            shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QString firstLine;
            int cut = 0;
            // Lengthens the start of the text by one character at a time until it no longer fits;
            // `cut` ends as the number of characters that do.
            for (int i = 1; i <= shown.size(); ++i) {
                if (metrics.horizontalAdvance(shown.left(i)) > errorWidth)
                    break;
                cut = i;
            }
            if (cut < shown.size()) {
                // Moves the cut back behind the last space so that no word is split: if 14
                // characters of "connection timed out" fit, the space at index 10 makes the cut
                // 11, and the lines are "connection " and "timed out". A first word longer than
                // the line offers no such space and is split where the room ends.
                const int space = shown.left(cut).lastIndexOf(QLatin1Char(' '));
                if (space > 0)
                    cut = space + 1;
            }
            firstLine = shown.left(cut);
            const QString secondLine = metrics.elidedText(shown.mid(cut), Qt::ElideRight, errorWidth);
            painter->drawText(QRect(errorBox.left(), errorBox.top(), errorWidth, 20),
                Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, firstLine);
            // Empty when the whole text fitted on the first line.
            if (!secondLine.isEmpty()) {
                painter->drawText(QRect(errorBox.left(), errorBox.top() + 20, errorWidth, 20),
                    Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, secondLine);
            }
            // The attempts stand at the reading end of the box, opposite the icon, in the width
            // set aside for them above.
            painter->setFont(attemptsFont);
            painter->drawText(
                QRect(rtl ? box.left() + 8 : box.right() - 8 - attemptsWidth, box.top() + 4, attemptsWidth, 20),
                Qt::AlignCenter, attempts);
        }
        // Painted after the card's contents so that they do not cover it.
        uxPaintKeyboardRow(*painter, option, index, QRectF(card), 16);
        painter->restore();
    }

    bool editorEvent(
        QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        // Acts on the release only. Returning false leaves the event to the view's own handling,
        // and the type test also makes the cast to QMouseEvent below valid.
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const OutboxOrder &row = m_model->row(index.row());
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QRect menu = menuRect(option.rect, option.direction == Qt::RightToLeft);
        if (isSynced(row) || !menu.contains(mouse->position().toPoint()))
            return false;
        const QWidget *view = option.widget;
        // The menu opens under its button; without a widget to map from, it opens at the pointer.
        m_onMenu(index.row(), view ? view->mapToGlobal(menu.bottomLeft()) : mouse->globalPosition().toPoint());
        return true;
    }

private:
    const OutboxRowsModel *m_model;
    MenuRequest m_onMenu;
};

// The delete confirmation; answers true only for "حذف".
QWidget *deleteDialog(const QString &clientRef)
{
    // Names the row by the first eight characters of its raw reference, so a stock movement
    // appears here with its prefix, as in "mov-1a2b". remove() awaits the answer as a bool.
    return new QuestionDialog(
        { QStringLiteral("حذف من الصندوق الصادر"),
            QStringLiteral("سيُحذف الطلب ") + uxLtr(clientRef.left(8)) + QStringLiteral(" نهائيّاً من الجهاز. متابعة؟"),
            QStringLiteral("إلغاء"), QStringLiteral("حذف") },
        binLook(QStringLiteral("deleteOutboxDialog")));
}

} // namespace

// The summary card over the list: pending and failed counts in amber, or "all synced" in green.
class OutboxSummaryBanner final : public QWidget
{
public:
    // Leaves icon and texts empty. showRows() calls setCounts() before it switches from the
    // spinner to the page with the banner, so the blank state is not seen.
    OutboxSummaryBanner(std::function<void()> onSync, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("outboxSummary"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(40, 40);
        m_icon->setAlignment(Qt::AlignCenter);
        row->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_first = plainLabel(QString(), 15, QFont::ExtraBold, this);
        m_second = plainLabel(QString(), 12, QFont::Normal, this);
        texts->addWidget(m_first);
        texts->addWidget(m_second);
        row->addLayout(texts, 1);
        auto *button = new UxButton(QStringLiteral("مزامنة الكل"), std::move(onSync), UxButtonVariant::cta,
            UxButtonSize::sm, UxIcon::Refresh, false, false, this);
        button->setObjectName(QStringLiteral("syncAll"));
        row->addWidget(button);
    }

    void setCounts(int pending, int failed, int synced)
    {
        // One waiting or refused row is enough to turn the card amber, however many are synced.
        m_attention = pending >= 1 || failed >= 1;
        m_colour = m_attention ? UxColors::amber : UxColors::green;
        m_icon->setPixmap(Icons::pixmap(m_attention ? QStringLiteral("cloud_off") : QStringLiteral("cloud_done"),
            QColor::fromRgba(m_colour), 26, devicePixelRatioF()));
        QString first;
        if (m_attention) {
            // The waiting count is shown even when it is 0, the failed count only from 1 on. Two
            // waiting and one failed read "2 معلّقة · 1 فشلت"; a single failed row reads "0 معلّقة
            // · 1 فشلت".
            first = QString::number(pending) + QStringLiteral(" معلّقة");
            if (failed >= 1)
                first += QStringLiteral(" · ") + QString::number(failed) + QStringLiteral(" فشلت");
        } else {
            first = QStringLiteral("كل شيء متزامن");
        }
        m_first->setText(first);
        m_first->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(m_colour).name()));
        m_second->setText(QStringLiteral("تمّت مزامنة ") + countedText(synced, count_words::orders(CountCase::oblique)));
        m_second->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
        // The labels repaint themselves when their text changes, but the card's fill and outline
        // come from m_colour and need this request.
        update();
    }

    // Read back from the labels, so the result is what the card really displays.
    QStringList texts() const { return { m_first->text(), m_second->text() }; }
    bool attention() const { return m_attention; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(uxOpacity(m_colour, 0.35), 1));
        painter.setBrush(uxOpacity(m_colour, 0.10));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }

private:
    QLabel *m_icon;
    QLabel *m_first;
    QLabel *m_second;
    // Set by setCounts() together with m_attention; paintEvent() derives both the outline and the
    // fill from it.
    QRgb m_colour = UxColors::green;
    bool m_attention = false;
};

OutboxScreen::OutboxScreen(AppState &state, SyncAction sync, QWidget *parent)
    : QWidget(parent), m_state(state), m_sync(std::move(sync))
{
    // Without an action from the caller the app's own sync is used. The lambda holds the address
    // of the app state rather than the screen, so the state must outlive the action.
    if (!m_sync) {
        AppState *app = &m_state;
        m_sync = [app] { return app->runSync(false); };
    }
    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    auto *spinnerPage = new QWidget(body);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new Spinner(32, 3, QColor::fromRgba(UxColors::gold), spinnerPage), 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerPage);

    // Holds banner, list and empty page together as the second page of the stack; showRows()
    // decides which of them are visible.
    m_content = new QWidget(body);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    auto *bannerBox = new QHBoxLayout;
    bannerBox->setContentsMargins(12, 0, 12, 0);
    // Inside this constructor the parameter `sync` hides the method of the same name, which is why
    // the callbacks write this->sync().
    m_banner = new OutboxSummaryBanner([this] { spawn(this->sync(), QStringLiteral("outbox: sync")); }, m_content);
    bannerBox->addWidget(m_banner);
    column->addLayout(bannerBox);

    m_model = new OutboxRowsModel(this);
    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("outboxList"));
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows are 84 or 142 pixels high, so scrolling by whole items would jump.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // A view does not take ownership of its delegate, so the list is also passed as the delegate's
    // parent to have it deleted.
    m_list->setItemDelegate(new OutboxRowDelegate(
        m_model,
        [this](int row, QPoint at) {
            // rowMenu() gives null for a row that has no menu.
            if (QMenu *menu = rowMenu(row))
                menu->popup(at);
        },
        m_list));
    // Pulling the list down from its top runs a sync.
    new PullToRefresh(m_list, [this] { spawn(this->sync(), QStringLiteral("outbox: pull")); },
        { .distance = kPullDistance, .fires = PullFires::onMove });
    column->addWidget(m_list, 1);
    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("outboxEmpty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto *circle = new QLabel(m_empty);
    circle->setFixedSize(88, 88);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 44px;")
                              .arg(uxOpacity(UxColors::green, 0.14).name(QColor::HexArgb)));
    circle->setPixmap(
        Icons::pixmap(QStringLiteral("cloud_done"), QColor::fromRgba(UxColors::green), 44, devicePixelRatioF()));
    emptyColumn->addWidget(circle, 0, Qt::AlignHCenter);
    auto *heading = plainLabel(QStringLiteral("الصندوق فارغ"), 17, QFont::ExtraBold, m_empty);
    heading->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(heading);
    auto *line = plainLabel(QStringLiteral("كل الطلبات متزامنة مع الخادم"), 13, QFont::Normal, m_empty);
    line->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(line);
    emptyColumn->addStretch(1);
    column->addWidget(m_empty, 1);
    m_stack->addWidget(m_content);

    auto *syncButton = new FrameAction(QStringLiteral("sync"), QStringLiteral("مزامنة الآن"));
    syncButton->setObjectName(QStringLiteral("syncNow"));
    connect(
        syncButton, &QAbstractButton::clicked, this, [this] { spawn(this->sync(), QStringLiteral("outbox: sync")); });

    auto *scaffold = new AdaptiveScaffold(m_state, AppSection::outbox, title(), body, { syncButton });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
    // The spinner stays until showRows() runs for the first time; later loads leave the content on
    // screen.
    m_stack->setCurrentIndex(0);
    // Started last, since showing the rows touches the stack, banner, model, list and empty page
    // built above.
    spawn(load(), QStringLiteral("outbox: load"));
}

OutboxScreen::~OutboxScreen() = default;

std::optional<QString> OutboxScreen::rowError(const OutboxOrder &row)
{
    // An empty text counts as no error, so a row never gets an error box with nothing in it.
    if (!row.lastError || row.lastError->isEmpty())
        return std::nullopt;
    // A pending row the server has refused (only a refusal uses up an attempt) says why, as a failed
    // one does; one that only waits for the network says nothing more than its badge.
    if (isFailed(row) || (row.status == kOutboxPending && row.attempts > 0))
        return row.lastError;
    // Reached by synced rows too: an error text kept from an earlier try is no longer shown.
    return std::nullopt;
}

// The same parts that paint() uses, but joined without the left-to-right wrapping, as plain text
// for the model.
QString OutboxScreen::rowTitle(const OutboxOrder &row)
{
    const Title parts = titleOf(row);
    return parts.words + parts.code;
}

QString OutboxScreen::attemptsText(const OutboxOrder &row)
{
    return countedText(row.attempts, count_words::attempts());
}

// Without a customer name the line is just the time and day, with no separator in front.
QString OutboxScreen::rowSubtitle(const OutboxOrder &row)
{
    QStringList parts;
    if (row.customerName && !row.customerName->isEmpty())
        parts << *row.customerName;
    parts << row.createdAt.toString(QStringLiteral("HH:mm · yyyy/MM/dd"));
    return parts.join(QStringLiteral(" · "));
}

// Always reads the complete outbox, so counts, list and empty page come from one and the same
// reading.
PageTask<> OutboxScreen::load()
{
    auto task = m_state.db().allOutbox();
    QList<OutboxOrder> rows = co_await std::move(task);
    showRows(std::move(rows));
}

void OutboxScreen::showRows(QList<OutboxOrder> rows)
{
    // The model receives a list sharing this data, and both are replaced in this one call, so row
    // numbers mean the same order in each.
    m_rows = std::move(rows);
    m_loading = false;
    int pending = 0;
    int failed = 0;
    int synced = 0;
    for (const OutboxOrder &row : std::as_const(m_rows)) {
        // Only the three known statuses are counted.
        if (row.status == kOutboxPending)
            ++pending;
        else if (row.status == kOutboxFailed)
            ++failed;
        else if (row.status == kOutboxSynced)
            ++synced;
    }
    m_banner->setCounts(pending, failed, synced);
    m_banner->setVisible(!m_rows.isEmpty());
    m_model->setRows(m_rows);
    m_list->setVisible(!m_rows.isEmpty());
    m_empty->setVisible(m_rows.isEmpty());
    m_stack->setCurrentWidget(m_content);
    // Sent after everything is updated, so a listener already finds the new rows, counts and page.
    emit loaded();
}

// The sync changes the rows in the database, not on this screen, so they must be read again
// afterwards. An exception from the sync leaves before that, and the list stays as last read.
PageTask<> OutboxScreen::sync()
{
    auto task = m_sync();
    co_await std::move(task);
    auto reload = load();
    co_await std::move(reload);
}

// Takes the reference by value, because it must survive the waits inside the coroutine. The sync
// action has no parameter for a row, so a retry starts the same sync as the buttons do, after the
// database has been told about this row.
PageTask<> OutboxScreen::retry(QString clientRef)
{
    auto task = m_state.db().retryOutbox(clientRef);
    co_await std::move(task);
    auto syncing = sync();
    co_await std::move(syncing);
}

PageTask<> OutboxScreen::remove(QString clientRef)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto route = navigator->showDialog(deleteDialog(clientRef), OverlayOptions { true, 420 });
    auto answer = awaitRoute<bool>(route);
    const std::optional<bool> confirmed = co_await std::move(answer);
    // Covers both the cancel button (false) and a dialog closed without an answer (none).
    if (confirmed != true)
        co_return;
    // Deletes by reference rather than by row number, as the list may have been loaded again while
    // the dialog was open.
    auto task = m_state.db().deleteOutbox(clientRef);
    co_await std::move(task);
    auto reload = load();
    co_await std::move(reload);
}

QStringList OutboxScreen::summaryTexts() const
{
    // isHidden() looks at the widget's own state, so the result does not depend on the window
    // being on screen.
    if (m_banner->isHidden())
        return {};
    return m_banner->texts();
}

bool OutboxScreen::emptyPageShown() const
{
    // Until the first load has finished it is not known whether the outbox is empty, so m_loading
    // is tested first.
    return !m_loading && !m_empty->isHidden();
}

// Builds a new menu for one unsynced row and leaves showing it to the caller. The screen owns the
// menu and deletes it when the next one is asked for.
QMenu *OutboxScreen::rowMenu(int row)
{
    // Also catches a number outside the current list, before m_rows is indexed with it.
    if (row < 0 || row >= m_rows.size() || isSynced(m_rows[row]))
        return nullptr;
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("outboxRowMenu"));
    // Copied because a load may replace m_rows while the menu is open; a row number or reference
    // kept by the actions could then point at another order.
    const QString ref = m_rows[row].clientRef;
    QAction *retryAction
        = m_menu->addAction(Icons::icon(QStringLiteral("refresh"), uxOnSurface()), QStringLiteral("إعادة المحاولة"));
    // Identifies the action independently of its translated label.
    retryAction->setData(QStringLiteral("retry"));
    connect(
        retryAction, &QAction::triggered, this, [this, ref] { spawn(retry(ref), QStringLiteral("outbox: retry")); });
    QAction *deleteAction = m_menu->addAction(
        Icons::icon(QStringLiteral("delete"), QColor::fromRgba(UxColors::red)), QStringLiteral("حذف من الصندوق"));
    deleteAction->setData(QStringLiteral("delete"));
    // Only starts remove(), which asks for confirmation before anything is deleted.
    connect(
        deleteAction, &QAction::triggered, this, [this, ref] { spawn(remove(ref), QStringLiteral("outbox: delete")); });
    return m_menu;
}
