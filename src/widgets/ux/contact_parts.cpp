/*
 * Shows contacts as painted rows instead of one widget each, and edits a phone number beside its
 * country. ContactListModel keeps the records and has the caller's Look turn one into a ContactRow
 * when it is needed; ContactCard paints that row and turns mouse releases into the signals of
 * ContactListView, which adds the Enter key. The model has one row more than there are records, so
 * code that goes from a row to a record must rule out that footer first. PhoneField keeps its
 * country in one member, set by the picker and by a number that brings its own.
 */
#include "widgets/ux/contact_parts.h"

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/phone_number.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/country_code_field.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace kit {

namespace {

constexpr int kCardHeight = 76;
constexpr int kGap = 8;
constexpr int kFooter = 80;
constexpr int kAvatar = 44;
constexpr int kMenu = 36;
constexpr int kPullDistance = 80;

} // namespace

// ---------------------------------------------------------------------------------------------
// The list

// The records as loaded, one more row for the free space under the last card; each row's look is
// worked out when it is first drawn.
class ContactListModel final : public QAbstractListModel
{
public:
    // `m_rows` is sized from the member, since the parameter has been moved from by then. This
    // needs `m_records` to stay declared before `m_rows`, as members are initialised in the order
    // of declaration.
    ContactListModel(QList<QJsonObject> records, ContactListView::Look look, QObject *parent)
        : QAbstractListModel(parent), m_records(std::move(records)), m_look(std::move(look)), m_rows(m_records.size())
    { }

    const QList<QJsonObject> &records() const { return m_records; }
    bool isFooter(int row) const { return row >= m_records.size(); }

    // Calls the Look once for a row and keeps the result for the life of the model, so anything
    // the Look reads that changes later does not show here. `row` must be below the number of
    // records: the footer has no entry. The list is not resized afterwards, so the reference stays
    // good as long as the model.
    const ContactRow &row(int row) const
    {
        std::optional<ContactRow> &look = m_rows[row];
        if (!look)
            look = m_look(m_records.at(row), row);
        return *look;
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The list is flat, so a valid parent has no children. Three records give 4 rows, and an
        // empty list still has its footer.
        return parent.isValid() ? 0 : int(m_records.size()) + 1;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (isFooter(index.row()))
            return {};
        // Asking for the name works out the whole look of the row, even of one that has not been
        // drawn yet.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row(index.row()).name;
        // Going through QVariant turns a numeric id into text too; QJsonValue::toString() would
        // give an empty string for a number.
        if (role == kRecordIdRole)
            return m_records.at(index.row()).value(QLatin1String("id")).toVariant().toString();
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Cards are enabled but not selectable: the list works with taps and the current index,
        // not with a selection.
        return isFooter(index.row()) ? Qt::NoItemFlags : Qt::ItemIsEnabled;
    }

private:
    QList<QJsonObject> m_records;
    ContactListView::Look m_look;
    mutable QList<std::optional<ContactRow>> m_rows;
};

namespace {

class ContactCard final : public QStyledItemDelegate
{
public:
    ContactCard(const ContactListModel *model, ContactListView *view)
        : QStyledItemDelegate(view), m_model(model), m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return { 280, m_model->isFooter(index.row()) ? kFooter : kCardHeight + kGap };
    }

    // The gap is part of each row, half above the card and half below. A row of 76 + 8 = 84 px
    // from y = 0 gives a card from 4 to 79, and neighbours stand 8 px apart.
    static QRect cardRect(const QRect &item) { return item.adjusted(0, kGap / 2, 0, -kGap / 2); }
    // Used for both painting and hit testing, so the button answers where it is drawn.
    // QRect::right() is the last pixel inside, hence the + 1: a card from 0 to 299 puts the 36 px
    // square at 258 to 293, 6 px from the edge; under right to left it takes 6 to 41.
    static QRect menuRect(const QRect &item, bool rtl)
    {
        const QRect card = cardRect(item);
        const int y = card.top() + (card.height() - kMenu) / 2;
        return rtl ? QRect(card.left() + 6, y, kMenu, kMenu) : QRect(card.right() - 6 - kMenu + 1, y, kMenu, kMenu);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (m_model->isFooter(index.row()))
            return;
        const ContactRow &row = m_model->row(index.row());
        const bool rtl = option.direction == Qt::RightToLeft;
        const qreal ratio = painter->device()->devicePixelRatioF();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The leading and trailing alignments below are resolved by the painter's direction, so it
        // has to be that of the row.
        painter->setLayoutDirection(option.direction);
        const QRect card = cardRect(option.rect);
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->setPen(QPen(hovered ? QColor::fromRgba(UxColors::gold) : uxLine(), 1));
        painter->setBrush(uxSurface());
        // Half a pixel inwards keeps the 1 px border wholly inside the card.
        painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

        const QRect inner = card.adjusted(14, 0, -6, 0);
        // A rectangle given from the reading start, mirrored under right to left.
        const auto place = [&](int start, int y, int w, int h) {
            // With `inner` from 14 to 293, a box 44 wide at start 0 begins at 293 - 0 - 44 + 1 =
            // 250 under right to left and ends on 293.
            return rtl ? QRect(inner.right() - start - w + 1, y, w, h) : QRect(inner.left() + start, y, w, h);
        };

        const QRect avatar = place(0, card.top() + (card.height() - kAvatar) / 2, kAvatar, kAvatar);
        const bool gold = row.avatar == ContactRow::Avatar::gold;
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(gold ? UxColors::gold : UxColors::navy));
        painter->drawEllipse(avatar);
        const QColor ink = gold ? QColor::fromRgba(UxColors::navy) : QColor(Qt::white);
        // Initials win over an icon; with neither, the plain disc remains.
        if (!row.initials.isEmpty()) {
            painter->setFont(uxFont(16, QFont::Bold));
            painter->setPen(ink);
            painter->drawText(avatar, Qt::AlignCenter, row.initials);
        } else if (!row.icon.isEmpty()) {
            painter->drawPixmap(avatar.adjusted(11, 11, -11, -11), Icons::pixmap(row.icon, ink, 22, ratio));
        }

        const QRect menu = menuRect(option.rect, rtl);
        painter->drawPixmap(
            menu.adjusted(7, 7, -7, -7), Icons::pixmap(QStringLiteral("more_vert"), uxMutedText(), 22, ratio));

        // The end column, right before the menu button.
        const bool debt = row.endTone == ContactRow::EndTone::debt;
        const QFont topFont = debt ? uxFont(15, QFont::ExtraBold) : uxFont(13, QFont::DemiBold);
        const QFont bottomFont = uxFont(11, QFont::DemiBold);
        const int menuStart = inner.width() - kMenu - 2;
        // The end column is as wide as its longer text, up to a third of the inner width, and the
        // name gets what is left. An inner width of 280 puts the menu at 242 and caps the column
        // at 93; it then starts at 242 - 8 - 93 = 141, and the name has 141 - 12 - 56 = 73. The
        // cap does not fall below 40, which matters when the inner width is under 120.
        const int endWidth
            = std::min(std::max(uxTextWidth(topFont, row.endTop), uxTextWidth(bottomFont, row.endBottom)),
                std::max(40, inner.width() / 3));
        const int endStart = menuStart - 8 - endWidth;
        const QColor endColour = debt                   ? QColor::fromRgba(UxColors::red)
            : row.endTone == ContactRow::EndTone::muted ? uxMutedText()
                                                        : uxOnSurface();
        const bool twoLines = !row.endBottom.isEmpty();
        // Two lines make a block of 24 + 18 = 42 px, centred by going up 21 from the middle: in a
        // card 76 high it starts at 17 and leaves 17 below. The name and phone do the same with 24
        // + 20 = 44 and 22.
        const int endTop = twoLines ? card.top() + card.height() / 2 - 21 : card.top() + (card.height() - 22) / 2;
        painter->setFont(topFont);
        painter->setPen(endColour);
        // The top text is cut at its beginning, which keeps its last characters; the other texts
        // are cut at their end.
        painter->drawText(place(endStart, endTop, endWidth, 24), Qt::AlignVCenter | Qt::AlignTrailing,
            painter->fontMetrics().elidedText(row.endTop, Qt::ElideLeft, endWidth));
        if (twoLines) {
            painter->setFont(bottomFont);
            painter->drawText(place(endStart, endTop + 24, endWidth, 18), Qt::AlignVCenter | Qt::AlignTrailing,
                painter->fontMetrics().elidedText(row.endBottom, Qt::ElideRight, endWidth));
        }

        // The name over the phone.
        const int textStart = kAvatar + 12;
        // On a very narrow card the end column can reach past the start of the name; the width
        // then stops at zero instead of going negative.
        const int textWidth = std::max(0, endStart - 12 - textStart);
        const bool withPhone = !row.phone.isEmpty();
        const int nameTop = withPhone ? card.top() + card.height() / 2 - 22 : card.top() + (card.height() - 24) / 2;
        painter->setFont(uxFont(15, QFont::Bold));
        painter->setPen(row.inactive ? uxMutedText() : uxOnSurface());
        painter->drawText(place(textStart, nameTop, textWidth, 24), Qt::AlignVCenter | Qt::AlignLeading,
            painter->fontMetrics().elidedText(row.name, Qt::ElideRight, textWidth));
        if (withPhone) {
            painter->setFont(uxFont(12));
            painter->setPen(uxMutedText());
            painter->drawText(place(textStart, nameTop + 24, textWidth, 20), Qt::AlignVCenter | Qt::AlignLeading,
                painter->fontMetrics().elidedText(uxLtr(row.phone), Qt::ElideRight, textWidth));
        }
        uxPaintKeyboardRow(*painter, option, index, QRectF(card), 18);
        painter->restore();
    }

    // Acts on the release of the left button. The menu square is tested before the card because it
    // lies inside it and would otherwise count as a tap. A release in the gap between cards emits
    // nothing, but is still reported as handled.
    bool editorEvent(
        QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || m_model->isFooter(index.row()))
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QRect menu = menuRect(option.rect, option.direction == Qt::RightToLeft);
        if (menu.contains(mouse->position().toPoint())) {
            // The menu's position is the lower left corner of its button, whichever pixel of it
            // was hit; without a widget to map from, the pointer's position is used.
            const QWidget *view = option.widget;
            emit m_view->menuRequested(
                index.row(), view ? view->mapToGlobal(menu.bottomLeft()) : mouse->globalPosition().toPoint());
        } else if (cardRect(option.rect).contains(mouse->position().toPoint())) {
            emit m_view->tapped(index.row());
        }
        return true;
    }

private:
    const ContactListModel *m_model;
    ContactListView *m_view;
};

} // namespace

ContactListView::ContactListView(QList<QJsonObject> records, Look look, std::function<void()> reload, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 0);
    m_model = new ContactListModel(std::move(records), std::move(look), this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("contactsList"));
    m_list->setModel(m_model);
    // The model must exist by now, as the delegate keeps a bare pointer to it. Neither setModel()
    // nor setItemDelegate() takes ownership: both objects are children of this widget and are
    // deleted with it.
    m_list->setItemDelegate(new ContactCard(m_model, this));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    new PullToRefresh(m_list, std::move(reload), { .distance = kPullDistance });
    // Key presses go to the inner list when it has the focus, so this widget sees them through the
    // filter.
    m_list->installEventFilter(this);
    column->addWidget(m_list);
}

bool ContactListView::eventFilter(QObject *watched, QEvent *event)
{
    // Enter opens the card the keyboard is on, as a tap does.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = m_list->currentIndex();
        // Without a current card, or on the footer, the key goes on to the list. Otherwise it is
        // consumed here, so the list does not act on it as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()
            && !m_model->isFooter(current.row())) {
            emit tapped(current.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

const QList<QJsonObject> &ContactListView::records() const
{
    return m_model->records();
}

// Passes the row on unchecked: it must be below records().size().
const ContactRow &ContactListView::row(int row) const
{
    return m_model->row(row);
}

// ---------------------------------------------------------------------------------------------
// The phone field

PhoneField::PhoneField(const Country &country, const QString &local, const QString &iconName, QWidget *parent)
    : QWidget(parent), m_country(country)
{
    // The whole field stays left to right in a right to left window, with the country to the left
    // of the digits.
    setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The picker reports a choice through this callback, so `m_country` is what the next check of
    // the number starts from.
    m_countryField = new CountryCodeField(
        m_country, [this](const Country &chosen) { m_country = chosen; }, this);
    m_countryField->setObjectName(QStringLiteral("country"));
    row->addWidget(m_countryField, 0, Qt::AlignVCenter);
    m_edit = new QLineEdit(local, this);
    m_edit->setObjectName(QStringLiteral("number"));
    m_edit->setPlaceholderText(QStringLiteral("9XX XXX XXX"));
    m_edit->setLayoutDirection(Qt::LeftToRight);
    m_edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    m_edit->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);
    uxFieldIcon(m_edit, QLineEdit::TrailingPosition, [iconName] { return Icons::icon(iconName, uxMutedText(), 18); });
    // Runs on Enter or when the focus leaves, so the text is not rewritten while it is being
    // typed.
    connect(m_edit, &QLineEdit::editingFinished, this, [this] { showOwnCountry(); });
    row->addWidget(m_edit, 1);
    setFocusProxy(m_edit);
}

// The text as it stands in the box: while the user is still typing, showOwnCountry() has not yet
// split it.
QString PhoneField::local() const
{
    return m_edit->text();
}

// Moves the country of a number typed whole into the picker and leaves the local part in the box.
// A number that is not whole, or whose country is not found, stays as typed. The member, the
// picker and the text change together, so they keep describing the same number; setText() does not
// emit editingFinished, so this does not call itself again.
void PhoneField::showOwnCountry()
{
    const ComposedPhone composed = composePhone(m_edit->text(), m_country);
    if (!composed.typedWhole || !composed.country)
        return;
    const PhoneParts parts = splitStoredPhone(composed.number);
    m_country = parts.country;
    m_countryField->setCountry(m_country);
    m_edit->setText(parts.local);
}

#include "moc_contact_parts.cpp"

// The checked way from a row to its record: a null list, a negative row and the footer (row 3 of
// three records) all give nullopt. The result is a copy, so it outlives the list, for example when
// a reload replaces it.
std::optional<QJsonObject> contactAt(const ContactListView *list, int row)
{
    if (!list || row < 0 || row >= list->records().size())
        return std::nullopt;
    return list->records().at(row);
}

} // namespace kit
