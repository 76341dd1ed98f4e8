/*
 * Builds the page of one delivery and runs a manager's actions on it. A DetailRecordView loads the
 * record and passes it to buildContent, which stacks the header, four cards and, if the status
 * allows any action, a bar of buttons. Scrolling goes through followScroll, which changes the
 * header's height. A press on the bar spawns a coroutine: changeStatus writes through
 * DeliveryActions::updateStatus, between setBusy and endAction, while reopen and assign hand a
 * request to runAction. Failing and cancelling ask for a reason first and then continue into
 * changeStatus.
 */
#include "screens/logistics/delivery_detail_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/logistics/delivery_status.h"
#include "services/delivery_actions.h"
#include "services/delivery_view.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_prompt_dialog.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

using namespace kit;
namespace UxColors = kit::UxColors;

using delivery_view::textOf;

namespace {

// The header closes over the first 160 - 56 = 104 px of scrolling; beyond that it stays at the
// collapsed height.
constexpr int kHeaderExpanded = 160;
// Just enough for the back button as resizeEvent places it: 8 px above, 40 px of button and 8 px
// below make 56. Change these numbers together.
constexpr int kHeaderCollapsed = 56;

// A decorative street grid: white 1 px lines every 20 px across the header. It reads nothing of
// the delivery, so a new record never needs it repainted.
class MapPainter final : public QWidget
{
public:
    // The grid covers the whole header, so mouse events pass through it instead of ending on a
    // decoration.
    explicit MapPainter(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(0.15);
        painter.setPen(QPen(Qt::white, 1));
        // The loop stops before the bottom edge: a header 160 px high gets lines at 0, 20 and so
        // on up to 140, eight in all.
        for (int y = 0; y < height(); y += 20)
            painter.drawLine(0, y, width(), y);
        for (int x = 0; x < width(); x += 20)
            painter.drawLine(x, 0, x, height());
    }
};

// The navy header: the grid, a gradient from navy at the bottom, the back arrow at the top and, at the
// bottom, the order number, the status badge and the address. Its height follows the scroll from 160
// down to 56; the lines at the bottom show only while there is room for them under the bar.
class Header final : public QWidget
{
public:
    // Reads the delivery once, here; a changed record needs a new Header, which buildContent
    // makes. The grid, the button and the bottom block are in no layout of the header, so they
    // have no useful geometry until resizeEvent places them.
    Header(const QJsonObject &delivery, std::function<void()> back, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("deliveryHeader"));
        // A fixed height keeps the page's column from stretching or squeezing the header; later
        // changes come through setVisibleHeight.
        setFixedHeight(kHeaderExpanded);
        m_grid = new MapPainter(this);
        // The arrow points to the right, which is the way back in a right-to-left layout.
        m_back = new BarIconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), QColor(Qt::white), this);
        m_back->setObjectName(QStringLiteral("back"));
        connect(m_back, &QToolButton::clicked, this, std::move(back));

        m_bottom = new QWidget(this);
        auto *column = new QVBoxLayout(m_bottom);
        column->setContentsMargins(16, 0, 16, 14);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        QLabel *number = plainLabel(uxLtr(delivery_view::orderNumber(delivery)), 16, QFont::ExtraBold, m_bottom,
            { .colour = QColor(Qt::white) });
        number->setObjectName(QStringLiteral("orderNumber"));
        top->addWidget(number);
        // The fallback "pending" is the same one buildContent uses for the action bar, so the
        // badge and the buttons are chosen from the same status even when the record has none.
        const QString status = delivery_view::statusOf(delivery, QStringLiteral("pending"));
        auto *badge = new UxBadge(deliveryStatusLabel(status), logistics::toneFor(status), UxIcon::None, m_bottom);
        badge->setObjectName(QStringLiteral("statusBadge"));
        top->addWidget(badge);
        top->addStretch(1);
        column->addLayout(top);
        const QString address = textOf(delivery.value(QStringLiteral("deliveryAddress")));
        // Without an address neither the pin nor the label is made, and m_address stays null;
        // resizeEvent relies on that null to skip the shortening.
        if (!address.isEmpty()) {
            auto *line = new QHBoxLayout;
            line->setSpacing(4);
            line->addWidget(iconLabel(QStringLiteral("location_on"), QColor::fromRgba(UxColors::gold), 14, m_bottom));
            m_address = plainLabel(address, 13, QFont::Normal, m_bottom, { .colour = QColor(255, 255, 255, 217) });
            m_address->setObjectName(QStringLiteral("headerAddress"));
            // With the Ignored policy the width of the text does not count in the layout, so a
            // long address cannot force the header, and with it the page, to grow wider.
            m_address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // The full text is kept apart because the label itself holds a shortened copy; when
            // the window widens, resizeEvent cuts again from this one and more of the address
            // comes back.
            m_addressText = address;
            line->addWidget(m_address, 1);
            column->addLayout(line);
        }
    }

    // Takes any number, including a negative one: 110 is used as it is, -140 (a scroll of 300)
    // becomes 56 and 170 becomes 160.
    void setVisibleHeight(int height) { setFixedHeight(std::clamp(height, kHeaderCollapsed, kHeaderExpanded)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(UxColors::navy));
        // The gradient's axis starts at the bottom edge, so stop 0 is the bottom and stop 1 the
        // top.
        QLinearGradient fade(0, height(), 0, 0);
        fade.setColorAt(0, QColor::fromRgba(UxColors::navy));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), fade);
    }
    // Lays out the children by hand. It runs again at each change of height, so scrolling as well
    // as a new window width ends up here.
    void resizeEvent(QResizeEvent *) override
    {
        m_grid->setGeometry(rect());
        // Keeps the grid at the bottom of the stacking order, beneath the back button and the text
        // lines.
        m_grid->lower();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The button sits on the leading side. In a right-to-left header 400 px wide its left edge
        // is at 400 - 8 - 40 = 352; otherwise it is at 8.
        m_back->setGeometry(rtl ? width() - 8 - 40 : 8, 8, 40, 40);
        const int need = m_bottom->sizeHint().height();
        // The block hangs from the lower edge and moves up as the header closes. If it needs 60 px
        // it starts at 100 in the open header, and it is hidden once the height falls below 60 +
        // 48 = 108.
        m_bottom->setGeometry(0, height() - need, width(), need);
        // Under the bar there is room for the lines only when the header is open far enough.
        m_bottom->setVisible(height() - need >= kHeaderCollapsed - 8);
        // The text must fit the width left after the block's side margins, 16 + 16 = 32, and the
        // pin with its gap, 14 + 4 = 18. At 360 px that leaves 310 for the address. The max keeps
        // a very narrow header from asking for a negative width.
        if (m_address)
            m_address->setText(
                m_address->fontMetrics().elidedText(m_addressText, Qt::ElideRight, std::max(0, width() - 32 - 18)));
    }

private:
    MapPainter *m_grid;
    BarIconButton *m_back;
    QWidget *m_bottom;
    // Null for a delivery without an address.
    QLabel *m_address = nullptr;
    QString m_addressText;
};

// One step of the timeline: a dot with its ring, a line down to the next step, the label and the time.
class TimelineEntry final : public QWidget
{
public:
    // Keeps its own copy of the step, because paintEvent needs the state long after the list that
    // the step came from is gone.
    TimelineEntry(const delivery_view::TimelineStep &step, QWidget *parent) : QWidget(parent), m_step(step)
    {
        setObjectName(QStringLiteral("timelineEntry"));
        setProperty("stepLabel", step.label);
        setProperty("done", step.done);
        setProperty("current", step.current);
        auto *row = bareRow(this, 12);
        // Reserves the strip in which paintEvent draws the dot. The ring is centred at 7 with
        // radius 5 and a 2 px pen, so it covers 1 to 13 of these 14 px.
        row->addSpacing(14);
        auto *texts = new QVBoxLayout;
        // The gap to the next step lies inside this entry, not between entries, so that the line
        // drawn down to height() crosses it without a break. The last step needs no gap.
        texts->setContentsMargins(0, 0, 0, step.last ? 0 : 12);
        texts->setSpacing(2);
        texts->addWidget(plainLabel(step.label, 14, QFont::Bold, this));
        QLabel *time = plainLabel(uxLtr(step.time), 12, QFont::Normal, this,
            { .colour = uxMutedText(), .alignment = Qt::AlignLeading | Qt::AlignVCenter });
        time->setObjectName(QStringLiteral("stepTime"));
        texts->addWidget(time);
        row->addLayout(texts, 1);
    }

    // The ring's colour: gold for the current step, green for a done one, grey otherwise.
    QColor ringColour() const
    {
        // The current step is tested first, so one that is both current and done is shown in gold.
        if (m_step.current)
            return QColor::fromRgba(UxColors::gold);
        if (m_step.done)
            return QColor::fromRgba(UxColors::green);
        return QColor::fromRgba(UxColors::paleMuted);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The dot stands on the leading side, matching the strip the row reserves there: 7 px from
        // the right edge in a right-to-left layout, 7 px from the left otherwise.
        const qreal centre = rtl ? width() - 7 : 7;
        // The line belongs to the upper of the two steps it joins, so its colour follows whether
        // that step is done. It starts at 20, clear of the ring, which ends at 9 + 5 + 1 = 15.
        if (!m_step.last) {
            const QColor line = m_step.done ? uxOpacity(UxColors::green, 0.4) : QColor::fromRgba(UxColors::paleMuted);
            painter.setPen(QPen(line, 2));
            painter.drawLine(QPointF(centre, 20), QPointF(centre, height()));
        }
        const QColor ring = ringColour();
        painter.setPen(QPen(ring, 2));
        // A step that is neither current nor done gets an empty ring; the other two are filled
        // with the ring's own colour.
        painter.setBrush(m_step.current || m_step.done ? QBrush(ring) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QPointF(centre, 9), 5, 5);
    }

private:
    delivery_view::TimelineStep m_step;
};

QWidget *card(QWidget *child, QWidget *parent, const QString &name)
{
    UxCard *shown = detail_page::card(child, parent);
    shown->setObjectName(name);
    return shown;
}

// One line of a card: a small icon, the label in grey, and the value pushed to the far end.
QWidget *row(const QString &icon, const QString &name, const QString &value, QWidget *parent,
    std::optional<QColor> colour = std::nullopt, const QString &objectName = {})
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    // A given colour tints the icon and the value while the name stays grey, as for the failure
    // reason. Without one the icon is grey and the value takes the normal text colour.
    layout->addWidget(iconLabel(icon, colour.value_or(uxMutedText()), 16, line));
    layout->addWidget(plainLabel(name, 12, QFont::Normal, line, { .colour = uxMutedText() }));
    QLabel *shown = plainLabel(value, 14, QFont::Bold, line, { .colour = colour.value_or(uxOnSurface()) });
    shown->setObjectName(objectName.isEmpty() ? QStringLiteral("value") : objectName);
    shown->setWordWrap(true);
    // The value takes the rest of the line and sits at its far end.
    shown->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    layout->addWidget(shown, 1);
    return line;
}

// ----- the assign sheet -----

class AssignSheet final : public QWidget
{
public:
    // Both lists must be loaded before the sheet is made. An empty list is allowed: its box then
    // offers nothing but the "no change" entry.
    AssignSheet(const QList<QJsonObject> &drivers, const QList<QJsonObject> &vehicles)
    {
        setObjectName(QStringLiteral("assignSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 4);
        column->setSpacing(10);
        column->addWidget(plainLabel(QStringLiteral("إسناد التوصيل"), 18, QFont::ExtraBold, this));

        m_driver = combo(QStringLiteral("driver"), QStringLiteral("السائق"), column);
        // The id travels as the item's data, which is what chosen() reads back; the label is for
        // display.
        for (const QJsonObject &driver : drivers)
            m_driver->addItem(delivery_view::driverOptionLabel(driver), textOf(driver.value(QStringLiteral("id"))));
        m_vehicle = combo(QStringLiteral("vehicle"), QStringLiteral("المركبة"), column);
        for (const QJsonObject &vehicle : vehicles)
            m_vehicle->addItem(delivery_view::vehicleOptionLabel(vehicle), textOf(vehicle.value(QStringLiteral("id"))));

        auto *confirm = UxButton::cta(
            QStringLiteral("إسناد"), [this] { answer(); }, UxIcon::Check, true);
        confirm->setObjectName(QStringLiteral("confirmAssign"));
        column->addSpacing(4);
        column->addWidget(confirm);
    }

private:
    // Adds a caption and its box to the column and returns the box for the caller to fill. Options
    // must be appended after the entry added here: being the first item of an empty box, it
    // becomes the current one, and so an untouched box means no choice.
    QComboBox *combo(const QString &name, const QString &title, QVBoxLayout *column)
    {
        QLabel *caption = plainLabel(title, 12, QFont::DemiBold, this);
        caption->setProperty("role", "fieldLabel");
        column->addWidget(caption);
        auto *box = new QComboBox(this);
        box->setObjectName(name);
        box->setAccessibleName(title);
        box->setMinimumHeight(44);
        // The first entry stands for no choice; the current driver and vehicle are not preselected.
        box->addItem(QStringLiteral("(بلا تغيير)"), QString());
        column->addWidget(box);
        return box;
    }

    // Turns the empty id of the first entry into nullopt. A record that came without an id has the
    // same data and so counts as no choice too.
    static std::optional<QString> chosen(const QComboBox *box)
    {
        const QString id = box->currentData().toString();
        if (id.isEmpty())
            return std::nullopt;
        return id;
    }

    // Closes the sheet with the request's body as its result. When assignBody makes no body from
    // the two choices, the sheet closes without a result, and assign() then sends nothing.
    void answer()
    {
        const std::optional<QJsonObject> body = delivery_view::assignBody(chosen(m_driver), chosen(m_vehicle));
        if (body)
            RootNavigator::close(this, QVariant::fromValue(*body));
        else
            RootNavigator::close(this);
    }

    QComboBox *m_driver;
    QComboBox *m_vehicle;
};

} // namespace

// Only sets up the view; the widgets of the delivery come later, when the view calls buildContent
// with a record.
DeliveryDetailScreen::DeliveryDetailScreen(AppState &state, QString deliveryId, QWidget *parent)
    : DetailPage(parent), m_state(state), m_deliveryId(std::move(deliveryId))
{
    setObjectName(QStringLiteral("deliveryDetail"));
    // A plain widget does not paint its own background, so without this the page underneath could
    // show through.
    setAutoFillBackground(true);
    auto *outer = bareColumn(this, 0);

    // The loader captures the client and a copy of the id rather than the page, so a request in
    // progress does not touch the page. The builder does capture the page, whose child the view
    // is.
    ApiClient *api = &m_state.api();
    const QString id = m_deliveryId;
    m_view = new DetailRecordView(
        m_state, QStringLiteral("delivery-") + id, [api, id] { return api->getDelivery(id); },
        [this](const QJsonObject &delivery) { return buildContent(delivery); }, RecordKind::deliveries, this);
    outer->addWidget(m_view, 1);
}

DeliveryDetailScreen::~DeliveryDetailScreen() = default;

// The page holds no copy of the record; the view is the one source.
std::optional<QJsonObject> DeliveryDetailScreen::delivery() const
{
    return m_view->shown();
}

// The registered buttons belong to the content that is about to be replaced, so they are dropped
// before the new load begins.
void DeliveryDetailScreen::reload()
{
    dropWriteControls();
    m_view->loadAgain();
}

// The offset is the scroll bar's value: 0 leaves the header at 160, 50 makes it 110, and from 104
// on it is 56. The cast holds because buildContent stores nothing but a Header in m_header; the
// QPointer is null once that header is destroyed, and the call then does nothing.
void DeliveryDetailScreen::followScroll(int offset)
{
    if (auto *header = static_cast<Header *>(m_header.data()))
        header->setVisibleHeight(kHeaderExpanded - offset);
}

namespace {

// The recipient: a tile, the name over the phone, and a green phone mark when there is a phone.
QWidget *recipientCard(const QJsonObject &delivery, QWidget *content)
{
    auto *body = new QWidget;
    auto *line = bareRow(body, 12);
    auto *tile = new QLabel(body);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::pixmap(QStringLiteral("person"), Qt::white, 24, 2.0));
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;").arg(QColor::fromRgba(UxColors::navy).name()));
    line->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = textOf(delivery.value(QStringLiteral("recipientName")));
    // A missing name is shown as a dash so the card keeps its title line; a missing phone leaves
    // out both the number and the green mark.
    QLabel *nameLabel = plainLabel(name.isEmpty() ? QStringLiteral("—") : name, 15, QFont::Bold, body);
    nameLabel->setObjectName(QStringLiteral("recipientName"));
    texts->addWidget(nameLabel);
    const QString phone = textOf(delivery.value(QStringLiteral("recipientPhone")));
    if (!phone.isEmpty()) {
        QLabel *phoneLabel = plainLabel(uxLtr(phone), 12, QFont::Normal, body,
            { .colour = uxMutedText(), .alignment = Qt::AlignLeading | Qt::AlignVCenter });
        phoneLabel->setObjectName(QStringLiteral("recipientPhone"));
        texts->addWidget(phoneLabel);
    }
    line->addLayout(texts, 1);
    if (!phone.isEmpty()) {
        auto *mark = iconLabel(QStringLiteral("phone"), QColor::fromRgba(UxColors::green), 20, body);
        mark->setFixedSize(36, 36);
        mark->setAlignment(Qt::AlignCenter);
        // A radius of 18 on a 36 px square makes a circle. HexArgb is needed because the plain
        // form of name() drops the alpha, and the pale tint would turn into solid green.
        mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;")
                                .arg(uxOpacity(UxColors::green, 0.14).name(QColor::HexArgb)));
        line->addWidget(mark);
    }
    return card(body, content, QStringLiteral("recipientCard"));
}

// The money, the notes and the failure.
QWidget *moneyCard(const QJsonObject &delivery, QWidget *content)
{
    auto *body = new QWidget;
    auto *rows = bareColumn(body, 6);
    // The fee row is shown in every case: a fee that cannot be read as a number appears as 0. The
    // notes and the failure reason get a row only when they have text.
    const std::optional<double> fee = readNumber(delivery.value(QStringLiteral("fee")));
    rows->addWidget(row(QStringLiteral("payments"), QStringLiteral("الرسوم"),
        formatMoney(fee.value_or(0)) + QStringLiteral(" ل.س"), body, std::nullopt, QStringLiteral("fee")));
    const QString notes = textOf(delivery.value(QStringLiteral("notes")));
    if (!notes.isEmpty())
        rows->addWidget(row(QStringLiteral("sticky_note_2"), QStringLiteral("ملاحظات"), notes, body, std::nullopt,
            QStringLiteral("notes")));
    const QString failure = textOf(delivery.value(QStringLiteral("failureReason")));
    if (!failure.isEmpty())
        rows->addWidget(row(QStringLiteral("error_outline"), QStringLiteral("سبب الفشل"), failure, body,
            QColor::fromRgba(UxColors::red), QStringLiteral("failureReason")));
    return card(body, content, QStringLiteral("moneyCard"));
}

// The driver and the vehicle.
QWidget *assignmentCard(const QJsonObject &delivery, QWidget *content)
{
    // Both rows are present even before anything is assigned; what they say then is up to
    // driverLabel and vehicleLabel.
    auto *body = new QWidget;
    auto *rows = bareColumn(body, 6);
    rows->addWidget(row(QStringLiteral("two_wheeler"), QStringLiteral("السائق"), delivery_view::driverLabel(delivery),
        body, std::nullopt, QStringLiteral("driverLabel")));
    rows->addWidget(row(QStringLiteral("local_shipping"), QStringLiteral("المركبة"),
        delivery_view::vehicleLabel(delivery), body, std::nullopt, QStringLiteral("vehicleLabel")));
    return card(body, content, QStringLiteral("assignmentCard"));
}

// The timeline.
QWidget *timelineCard(const QJsonObject &delivery, QWidget *content)
{
    auto *body = new QWidget;
    auto *steps = bareColumn(body, 0);
    steps->addWidget(plainLabel(QStringLiteral("المسار"), 15, QFont::ExtraBold, body));
    steps->addSpacing(10);
    // Entries follow the order timeline() gives, and each step's own flags decide its dot and
    // whether a line leads on from it.
    for (const delivery_view::TimelineStep &step : delivery_view::timeline(delivery))
        steps->addWidget(new TimelineEntry(step, body));
    return card(body, content, QStringLiteral("timelineCard"));
}

} // namespace

// Called by the view with a record to show, it builds a whole new page, so no widget here has to
// be updated in place. m_header and m_scroll then point to the new widgets.
QWidget *DeliveryDetailScreen::buildContent(const QJsonObject &delivery)
{
    // Must come before buildActionBar, which registers the new buttons: dropping afterwards would
    // lose them, and not dropping would keep those of the former content.
    dropWriteControls();
    auto *page = new QWidget;
    auto *column = bareColumn(page, 0);
    auto *header = new Header(
        delivery, [this] { RootNavigator::close(this); }, page);
    m_header = header;
    column->addWidget(header);

    auto *content = new QWidget;
    auto *cards = bareColumn(content, 10);

    cards->addWidget(recipientCard(delivery, content));
    cards->addWidget(moneyCard(delivery, content));
    cards->addWidget(assignmentCard(delivery, content));
    cards->addWidget(timelineCard(delivery, content));
    cards->addSpacing(100);
    cards->addStretch(1);
    QScrollArea *scroll = detail_page::scrollColumn(content, QStringLiteral("deliveryScroll"), page);
    // The scroll area takes all the height that is left, including what the header gives up as it
    // closes.
    column->addWidget(scroll, 1);
    m_scroll = scroll;
    // With the header as the context object the connection ends when this header is destroyed,
    // even if the scroll bar goes a little later.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, header, [this](int value) { followScroll(value); });

    if (QWidget *bar = buildActionBar(delivery_view::statusOf(delivery, QStringLiteral("pending")), page))
        column->addWidget(bar);
    return page;
}

// Makes equally wide buttons in the order managerActions gives, or returns null when the status
// allows nothing, so that buildContent adds no empty bar.
QWidget *DeliveryDetailScreen::buildActionBar(const QString &status, QWidget *parent)
{
    const QList<delivery_view::ActionSpec> specs = delivery_view::managerActions(status);
    if (specs.isEmpty())
        return nullptr;
    QWidget *bar = detail_page::actionBar(parent);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(13, 10, 13, 12);
    line->setSpacing(6);
    // A handler may be called after the page has been destroyed; the guarded pointer is then null
    // and the press does nothing.
    QPointer<DeliveryDetailScreen> self(this);
    for (const delivery_view::ActionSpec &spec : specs) {
        const QString what = QStringLiteral("delivery: ") + spec.label;
        // Empty for an action that names no target status. Assigning and reopening do not read it.
        const QString target = spec.target.value_or(QString());
        const delivery_view::Action kind = spec.action;
        // The press sets the busy flag, which drops this very handler: it works from copies.
        std::function<void()> action = [self, what, target, kind] {
            const QPointer<DeliveryDetailScreen> page = self;
            const QString label = what;
            const QString status = target;
            if (!page)
                return;
            switch (kind) {
            case delivery_view::Action::assign:
                spawn(page->assign(), label);
                break;
            case delivery_view::Action::reopen:
                spawn(page->reopen(), label);
                break;
            // Starting and delivering differ just in the target status, so they share one call;
            // failing and cancelling share another because both need a reason.
            case delivery_view::Action::start:
            case delivery_view::Action::deliver:
                spawn(page->changeStatus(status), label);
                break;
            case delivery_view::Action::fail:
            case delivery_view::Action::cancel:
                spawn(page->failOrCancel(status), label);
                break;
            }
        };
        // The button starts without a handler and receives its press through addWriteControl. That
        // registration is what lets setBusy withdraw the press and give it back.
        UxButton *button = logistics::actionButton(spec, UxButtonSize::md, true, {}, bar);
        addWriteControl(button, action);
        line->addWidget(button, 1);
    }
    return bar;
}

// The flag is set before the controls are refreshed, so that the refresh works with the new value.
void DeliveryDetailScreen::setBusy(bool busy)
{
    m_busy = busy;
    refreshWriteControls();
}

// The strings are taken by value because the coroutine goes on after its caller has returned;
// references could dangle at the first co_await. Starting and delivering leave the reason empty.
PageTask<> DeliveryDetailScreen::changeStatus(QString status, std::optional<QString> reason)
{
    setBusy(true);
    QString message;
    std::exception_ptr failure;
    try {
        auto updating = DeliveryActions::updateStatus(
            m_state.writer(), m_state.writerSession(), QStringLiteral("manager"), m_deliveryId, status, reason);
        const DeliveryUpdateResult result = co_await std::move(updating);
        message = DeliveryActions::messageFor(result, deliveryStatusLabel(status));
    } catch (...) {
        // The error is stored instead of handled here, so that success and failure leave through
        // the same endAction call and the action is closed on both paths.
        failure = std::current_exception();
    }
    // On success the error text is empty and the message tells the outcome; on failure it is the
    // other way round. reloadAfter decides from the stored error whether the delivery is loaded
    // again.
    endAction(failure ? failureText(failure) : QString(), message, reloadAfter(failure));
}

// Does not set the busy state itself: while the dialog is open nothing is being written, and
// changeStatus sets it once there is an answer.
PageTask<> DeliveryDetailScreen::failOrCancel(QString status)
{
    auto asking = uxPromptText(this, delivery_view::reasonTitle(status), QStringLiteral("السبب"));
    const std::optional<QString> answer = co_await std::move(asking);
    // No value means the dialog was dismissed, so the status stays as it is, but the end of the
    // action is still announced. An answer left blank is a value and goes on, with reasonFrom
    // deciding what is sent.
    if (!answer) {
        emit actionEnded();
        co_return;
    }
    auto changing = changeStatus(status, delivery_view::reasonFrom(*answer));
    co_await std::move(changing);
}

PageTask<> DeliveryDetailScreen::reopen()
{
    ApiClient *api = &m_state.api();
    const QString id = m_deliveryId;
    // runAction receives a function that makes the request, not a running request. It captures
    // copies, so it does not depend on this coroutine's locals.
    auto running = runAction([api, id] { return api->reopenDelivery(id); }, QStringLiteral("تمّ إعادة الإسناد"));
    co_await std::move(running);
}

// Works in three stages: load the choices, let the manager pick in the sheet, then send the body.
// If either list fails, the sheet is not opened, since it could offer only half of the choice.
PageTask<> DeliveryDetailScreen::assign()
{
    ApiClient *api = &m_state.api();
    QList<QJsonObject> drivers;
    QList<QJsonObject> vehicles;
    try {
        // Both lists are asked at once.
        auto driversRequest = api->listDrivers();
        auto vehiclesRequest = api->listAvailableVehicles();
        // Both requests are already running, so awaiting them one after the other costs as much as
        // the slower: 300 ms and 500 ms take about 500, not 800.
        drivers = co_await std::move(driversRequest);
        vehicles = co_await std::move(vehiclesRequest);
    } catch (...) {
        logBackgroundFailure(QStringLiteral("delivery: assign lists"), std::current_exception());
        emit actionEnded();
        co_return;
    }
    OverlayOptions options;
    options.maxHeightFraction = 0.8;
    auto asking = askInSheet([drivers, vehicles] { return new AssignSheet(drivers, vehicles); }, options);
    const std::optional<QJsonObject> body = co_await std::move(asking);
    if (!body)
        co_return;
    const QString id = m_deliveryId;
    const QJsonObject chosen = *body;
    auto running
        = runAction([api, id, chosen] { return api->assignDelivery(id, chosen); }, QStringLiteral("تمّ الإسناد"));
    co_await std::move(running);
}

#include "moc_delivery_detail_screen.cpp"
