/*
 * Shows one wholesale order and lets the company cancel it, pay for it or confirm its receipt. The
 * record view loads the order and calls content(), which builds the whole page anew from the JSON:
 * header, timeline, lines, payment, delivery and, when some action is allowed, a bar of buttons. A
 * button starts a coroutine that first asks the user something and then sends one request. m_busy
 * is shared by the actions and by content(), so that buttons rebuilt in the middle of a request
 * come up disabled too.
 */
#include "screens/platform_store/platform_order_detail_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/platform_store/store_labels.h"
#include "screens/platform_store/store_widgets.h"
#include "services/link_opener.h"
#include "services/platform_store.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>

using namespace kit;

namespace {

// A missing key, a null and a value that is not a string all give an empty string, so callers test
// for emptiness and need no separate type check.
QString textOf(const QJsonObject &object, const char *key)
{
    return object.value(QString::fromLatin1(key)).toString();
}

// Tells whether the server sent a value at all. An empty string or a 0 counts as held; only a null
// or a missing key does not.
bool holds(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QString::fromLatin1(key));
    return !v.isNull() && !v.isUndefined();
}

// ----- the questions -----

// A question of this page: its answers are "تراجع" and `yes`.
DetailQuestion *storeQuestion(const QString &title, const QString &text, const QString &yes, UxButtonVariant yesVariant,
    QWidget *middle = nullptr)
{
    return new DetailQuestion(
        QStringLiteral("storeQuestion"), { title, text, QStringLiteral("تراجع"), yes }, yesVariant, true, middle);
}

// The choice of the outside payment service.
class GatewaySheet final : public QWidget
{
public:
    GatewaySheet()
    {
        setObjectName(QStringLiteral("gatewaySheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 12, 20, 20);
        column->setSpacing(8);
        column->addWidget(
            plainLabel(QStringLiteral("اختر بوابة الدفع"), 17, QFont::ExtraBold, this, { .alignment = kStoreLine }));
        const struct {
            const char *code;
            const char *label;
            const char *icon;
        } rows[] = { { "shamcash", "شام كاش", "account_balance_wallet" },
            { "sypay", "سيرياتيل باي (SyPay)", "credit_card" } };
        for (const auto &row : rows) {
            const QString code = QString::fromLatin1(row.code);
            // Closes the sheet with the row's code as its answer; pay() receives it as a QString
            // and passes it on in the payment request. `code` is captured by value because it
            // belongs to this turn of the loop.
            auto *button = new UxButton(
                QString::fromUtf8(row.label), [this, code] { RootNavigator::close(this, code); },
                UxButtonVariant::outline, UxButtonSize::lg, UxIcon::Money, true, false, this);
            button->setObjectName(code);
            column->addWidget(button);
        }
    }
};

// ----- the timeline -----

QWidget *timeline(const QJsonObject &order, QWidget *parent)
{
    const QString status = textOf(order, "status");
    // A canceled order gets a red box in place of the steps, and the function ends here, so the
    // steps below are never drawn for it.
    if (status == QLatin1String("canceled")) {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("canceledBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The selector by object name keeps the background on the box itself; a bare rule would
        // also reach the icon and the label inside. HexArgb is needed because the colour's plain
        // name would drop its 10% opacity.
        box->setStyleSheet(QStringLiteral("#canceledBox { background: %1; border-radius: 12px; }")
                               .arg(uxOpacity(UxColors::red, 0.10).name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(storeIcon(QStringLiteral("cancel"), QColor::fromRgba(UxColors::red), 22, box));
        QString text = QStringLiteral("أُلغي الطلب");
        // The date is added only when the server sent one; otherwise the text stands alone,
        // without a dangling dash.
        if (holds(order, "canceledAt"))
            text += QStringLiteral(" — ") + formatDate(order.value(QStringLiteral("canceledAt")));
        QLabel *label = plainLabel(
            text, 14, QFont::Bold, box, { .colour = QColor::fromRgba(UxColors::red), .alignment = kStoreLine });
        label->setObjectName(QStringLiteral("canceledText"));
        row->addWidget(label, 1);
        return box;
    }
    // Listed in the order in which an order passes through them: the index of a row is compared
    // with the position from stepPosition(). Each row pairs a label with the key of its time in
    // the order.
    const struct {
        const char *label;
        const char *time;
    } steps[] = { { "مؤكَّد", "confirmedAt" }, { "قيد التجهيز", "preparedAt" }, { "خرج للتوصيل", "shippedAt" },
        { "سُلِّم", "deliveredAt" }, { "استُلِم", "receivedAt" } };
    // The index of the furthest step reached. With 2, steps 0, 1 and 2 are marked done and 3 and 4
    // stay open; a negative position would leave all five open.
    const int reached = platform_store::stepPosition(status);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("timeline"));
    auto *column = bareColumn(body, 0);
    // The 5 is the length of `steps`, and the 4 below marks its last row. A step added to the
    // table needs both numbers changed.
    for (int i = 0; i < 5; ++i) {
        const bool done = i <= reached;
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *mark = new QWidget(body);
        auto *markColumn = bareColumn(mark, 0);
        mark->setFixedWidth(24);
        QLabel *icon = done ? storeIcon(QStringLiteral("check_circle"), QColor::fromRgba(UxColors::green), 24, mark)
                            : storeIcon(QStringLiteral("radio_button_unchecked"), uxMutedText(), 24, mark);
        markColumn->addWidget(icon);
        // The last step has nothing under it to connect to, so it gets no line.
        if (i < 4) {
            auto *line = new QWidget(mark);
            line->setFixedWidth(2);
            line->setMinimumHeight(18);
            line->setAttribute(Qt::WA_StyledBackground);
            // The line takes the colour of the step above it: with step 2 reached and step 3 open,
            // the line between them is green.
            line->setStyleSheet(QStringLiteral("background: %1;")
                                    .arg((done ? QColor::fromRgba(UxColors::green) : uxOpacity(uxMutedText(), 0.3))
                                             .name(QColor::HexArgb)));
            // The stretch makes the line fill the rest of the row's height, so that it runs down
            // towards the next mark when the texts beside it are taller.
            markColumn->addWidget(line, 1, Qt::AlignHCenter);
        }
        row->addWidget(mark);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *label = plainLabel(QString::fromUtf8(steps[i].label), 14, done ? QFont::Bold : QFont::Normal, body,
            { .colour = done ? QColor() : uxOpacity(uxMutedText(), 0.8), .alignment = kStoreLine });
        label->setObjectName(done ? QStringLiteral("stepDone") : QStringLiteral("stepOpen"));
        texts->addWidget(label);
        // Depends on the time alone, not on `done`: a step without a time shows just its label,
        // even when it has been reached.
        if (holds(order, steps[i].time))
            texts->addWidget(plainLabel(formatDate(order.value(QString::fromLatin1(steps[i].time))), 12, QFont::Normal,
                body, { .colour = uxMutedText(), .alignment = kStoreLine }));
        texts->addStretch(1);
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    return storeCard(body, parent, 14);
}

QWidget *sectionTitle(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 15, QFont::ExtraBold, parent, { .alignment = kStoreLine });
    label->setContentsMargins(4, 8, 4, 0);
    return label;
}

// A muted label at the start and its value at the end.
QWidget *infoRow(const QString &label, const QString &value, QWidget *parent, bool bold = false,
    QColor colour = QColor(), const QString &name = {})
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    // The stretch gives the label the spare width, which pushes the value to the far end of the
    // row.
    layout->addWidget(
        plainLabel(label, 13, QFont::Normal, row, { .colour = uxMutedText(), .alignment = kStoreLine }), 1);
    QLabel *shown
        = plainLabel(value, 14, bold ? QFont::Bold : QFont::Normal, row, { .colour = colour, .alignment = kStoreLine });
    // Without a name the value gets no object name. The payment rows are named so that they can be
    // found by it; the delivery rows are not.
    if (!name.isEmpty())
        shown->setObjectName(name);
    layout->addWidget(shown);
    return row;
}

QWidget *itemTile(const QJsonObject &item, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("itemTile"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = textOf(item, "nameSnapshot");
    // A line without a name still gets a visible first text, so the price under it does not seem
    // to belong to the line before.
    texts->addWidget(
        plainLabel(name.isEmpty() ? QStringLiteral("—") : name, 14, QFont::Bold, row, { .alignment = kStoreLine }));
    const QString variant = textOf(item, "variantLabel");
    if (!variant.isEmpty())
        texts->addWidget(
            plainLabel(variant, 12, QFont::Normal, row, { .colour = uxMutedText(), .alignment = kStoreLine }));
    // Unit price and quantity are shown as sent, and so is the line total at the end of the row:
    // nothing is multiplied here, so the figures are the server's own.
    texts->addWidget(plainLabel(formatMoney(item.value(QStringLiteral("unitPrice"))) + QStringLiteral(" × ")
            + formatMoney(item.value(QStringLiteral("quantity"))),
        12, QFont::Normal, row, { .colour = uxMutedText(), .alignment = kStoreLine }));
    layout->addLayout(texts, 1);
    layout->addWidget(plainLabel(
        formatSyp(item.value(QStringLiteral("lineTotal"))), 14, QFont::Bold, row, { .alignment = kStoreLine }));
    return row;
}

} // namespace

PlatformOrderDetailScreen::PlatformOrderDetailScreen(AppState &state, QString orderId, QWidget *parent)
    : DetailPage(parent), m_state(state), m_orderId(std::move(orderId))
{
    setObjectName(QStringLiteral("platformOrderDetail"));
    // The loader captures the client's address and a copy of the id, not the page, so running it
    // reads no member of this object. The client belongs to `state`, which must outlive the page.
    ApiClient *api = &state.api();
    const QString id = m_orderId;
    // The second function does capture the page: content() fills m_actions and reads m_busy. The
    // order's id is part of the name given to the view, which keeps the names of two orders apart.
    m_view = new DetailRecordView(
        state, QStringLiteral("porder-") + id, [api, id] { return api->platformStoreOrder(id); },
        [this](const QJsonObject &order) { return content(order); }, RecordKind::storeOrders, this);
    storePageFrame(this, QStringLiteral("تفاصيل الطلب"), m_view);
}

std::optional<QJsonObject> PlatformOrderDetailScreen::order() const
{
    return m_view->shown();
}

void PlatformOrderDetailScreen::reload()
{
    m_view->loadAgain();
}

namespace {

// The order's number and date, with its status beside them.
QWidget *headerCard(const QJsonObject &order, QWidget *column)
{
    // Built without a parent, as in the other cards, and handed to storeCard(), which returns the
    // widget that goes into the column.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    const QString number = textOf(order, "orderNumber");
    QLabel *numberLabel = plainLabel(
        number.isEmpty() ? QStringLiteral("—") : number, 20, QFont::ExtraBold, header, { .alignment = kStoreLine });
    numberLabel->setObjectName(QStringLiteral("orderNumber"));
    names->addWidget(numberLabel);
    names->addWidget(plainLabel(formatDate(order.value(QStringLiteral("createdAt"))), 12, QFont::Normal, header,
        { .colour = uxMutedText(), .alignment = kStoreLine }));
    headerRow->addLayout(names, 1);
    const QString status = textOf(order, "status");
    // Text and tone both come from the same status, so they cannot disagree about which state is
    // shown.
    auto *badge = new UxBadge(platformOrderStatusLabel(status), platformOrderStatusTone(status), UxIcon::None, header);
    badge->setObjectName(QStringLiteral("statusBadge"));
    // Aligned to the top, the badge keeps its own height beside the two lines of number and date
    // instead of being stretched to match them.
    headerRow->addWidget(badge, 0, Qt::AlignTop);
    return storeCard(header, column, 14);
}

// The order's lines, a divider between two.
QWidget *itemsCard(const QJsonObject &order, QWidget *column)
{
    auto *items = new QWidget;
    auto *itemRows = bareColumn(items, 0);
    // Cleared only once a line has really been added. For an array of null, A and B the null is
    // skipped and the result is A, divider, B, with no divider at the top.
    bool first = true;
    for (const QJsonValue &v : order.value(QStringLiteral("items")).toArray()) {
        if (!v.isObject())
            continue;
        if (!first)
            itemRows->addWidget(storeDivider(items));
        first = false;
        itemRows->addWidget(itemTile(v.toObject(), items));
    }
    return storeCard(items, column, 14);
}

// How the order is paid, what it comes to and, when something is owed, what remains.
QWidget *paymentCard(const QJsonObject &order, double remaining, QWidget *column)
{
    auto *payment = new QWidget;
    payment->setObjectName(QStringLiteral("paymentCard"));
    auto *paymentRows = bareColumn(payment, 2);
    paymentRows->addWidget(
        infoRow(QStringLiteral("طريقة الدفع"), platform_store::paymentMethodLabel(textOf(order, "paymentMethod")),
            payment, false, {}, QStringLiteral("method")));
    paymentRows->addWidget(
        infoRow(QStringLiteral("حالة السداد"), platform_store::paymentStatusLabel(textOf(order, "paymentStatus")),
            payment, false, {}, QStringLiteral("paymentStatus")));
    paymentRows->addWidget(storeDivider(payment));
    paymentRows->addWidget(infoRow(QStringLiteral("المجموع الفرعي"), formatSyp(order.value(QStringLiteral("subtotal"))),
        payment, false, {}, QStringLiteral("subtotal")));
    paymentRows->addWidget(infoRow(QStringLiteral("رسوم التوصيل"),
        formatSyp(order.value(QStringLiteral("deliveryFee"))), payment, false, {}, QStringLiteral("deliveryFee")));
    // A total that cannot be read as a number is shown as 0, here and in the paid row below.
    paymentRows->addWidget(infoRow(QStringLiteral("الإجمالي"),
        formatSyp(readNumber(order.value(QStringLiteral("grandTotal"))).value_or(0)), payment, true, {},
        QStringLiteral("grandTotal")));
    paymentRows->addWidget(
        infoRow(QStringLiteral("المدفوع"), formatSyp(readNumber(order.value(QStringLiteral("paidTotal"))).value_or(0)),
            payment, false, {}, QStringLiteral("paidTotal")));
    // `remaining` comes from orderActions() by way of content(); it is not worked out again from
    // the two totals above. At 0 or less the row is left out.
    if (remaining > 0)
        paymentRows->addWidget(infoRow(QStringLiteral("المتبقّي"), formatSyp(remaining), payment, true,
            QColor::fromRgba(UxColors::red), QStringLiteral("remaining")));
    return storeCard(payment, column, 14);
}

// Who receives the order, where, and how far its delivery has got.
QWidget *deliveryCard(const QJsonObject &order, QWidget *column)
{
    auto *delivery = new QWidget;
    delivery->setObjectName(QStringLiteral("deliveryCard"));
    auto *deliveryRows = bareColumn(delivery, 2);
    if (holds(order, "contactName"))
        deliveryRows->addWidget(infoRow(QStringLiteral("المستلِم"), textOf(order, "contactName"), delivery));
    // In right-to-left text a plus sign at the front of a number can end up at its other end, so
    // the phone number goes through uxLtr() before it is shown.
    if (holds(order, "contactPhone"))
        deliveryRows->addWidget(infoRow(QStringLiteral("الهاتف"), uxLtr(textOf(order, "contactPhone")), delivery));
    if (holds(order, "deliveryAddress"))
        deliveryRows->addWidget(infoRow(QStringLiteral("العنوان"), textOf(order, "deliveryAddress"), delivery));
    // The shipment is a nested object. When it is null, missing or of another type, the card
    // simply has no delivery status row.
    const QJsonValue shipment = order.value(QStringLiteral("delivery"));
    if (shipment.isObject())
        deliveryRows->addWidget(infoRow(QStringLiteral("حالة التوصيل"),
            deliveryStatusLabel(shipment.toObject().value(QStringLiteral("status")).toString()), delivery));
    return storeCard(delivery, column, 14);
}

} // namespace

// Builds the page for one loaded order. Colours are picked while the widgets are made, so a change
// of look needs a new call. The caller gets a widget without a parent.
QWidget *PlatformOrderDetailScreen::content(const QJsonObject &order)
{
    // The list still names the buttons of the previous content. It is emptied before actionBar()
    // fills it again, so setBusy() works on the new ones.
    m_actions.clear();
    auto *page = new QWidget;
    auto *outer = bareColumn(page, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget;
    column->setMaximumWidth(760);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(10);

    rows->addWidget(headerCard(order, column));

    rows->addWidget(timeline(order, column));

    rows->addWidget(sectionTitle(QStringLiteral("البنود"), column));
    rows->addWidget(itemsCard(order, column));

    // Gives the amount owed for the payment card and decides below whether there is a bar at all.
    const platform_store::OrderActions actions = platform_store::orderActions(order);
    rows->addWidget(sectionTitle(QStringLiteral("السداد"), column));
    rows->addWidget(paymentCard(order, actions.remaining, column));

    // An address or a recipient's name opens this section; a phone number or a shipment alone does
    // not.
    if (holds(order, "deliveryAddress") || holds(order, "contactName")) {
        rows->addWidget(sectionTitle(QStringLiteral("التسليم"), column));
        rows->addWidget(deliveryCard(order, column));
    }
    if (holds(order, "cancelReason")) {
        QLabel *reason = plainLabel(QStringLiteral("سبب الإلغاء: ") + textOf(order, "cancelReason"), 12, QFont::Normal,
            column, { .colour = QColor::fromRgba(UxColors::red), .alignment = kStoreLine });
        reason->setObjectName(QStringLiteral("cancelReason"));
        reason->setWordWrap(true);
        rows->addWidget(reason);
    }
    // Takes up the spare height, so that a short order keeps its cards together at the top.
    rows->addStretch(1);

    // The scroll area stretches its widget to the full viewport, so a wrapper takes that width and
    // the column inside stops at 760. In a viewport 1000 wide this leaves 240 free, about 120 on
    // each side.
    auto *centre = new QWidget;
    auto *centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(0, 0, 0, 0);
    centreRow->addWidget(column);
    scroll->setWidget(centre);
    outer->addWidget(scroll, 1);
    // Added beside the scroll area, not inside it, so the buttons stay in view however long the
    // order is.
    if (actions.any())
        outer->addWidget(actionBar(order, page));
    // New buttons start out enabled. When the page is rebuilt during a request, this disables them
    // again, so it has to come after actionBar().
    setBusy(m_busy);
    return page;
}

QWidget *PlatformOrderDetailScreen::actionBar(const QJsonObject &order, QWidget *parent)
{
    const platform_store::OrderActions actions = platform_store::orderActions(order);
    // The namespace must be written out: inside this method the bare name would find the member
    // function itself.
    QWidget *bar = detail_page::actionBar(parent);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 12);
    row->setSpacing(10);
    // A button's click may start a task on this page, so the handler holds a guarded pointer and
    // does nothing once the page is gone.
    QPointer<PlatformOrderDetailScreen> self(this);
    // Makes one button and ties it to a coroutine method of the page. `name` serves both as the
    // button's object name and as the name of the spawned task; the click handler copies it
    // because the reference ends with this call.
    auto add = [&](const QString &name, const QString &label, UxButtonVariant variant, UxIcon icon,
                   PageTask<> (PlatformOrderDetailScreen::*action)()) {
        auto *button = new UxButton(
            label,
            [self, action, name] {
                if (self)
                    spawn((self.data()->*action)(), name);
            },
            variant, UxButtonSize::lg, icon, true, false, bar);
        button->setObjectName(name);
        // Equal stretch for each button: two allowed actions share the bar in halves, three in
        // thirds.
        row->addWidget(button, 1);
        m_actions.append(button);
    };
    // The three flags are independent of each other here, so the bar may hold one, two or three
    // buttons, in this order.
    if (actions.mayCancel)
        add(QStringLiteral("cancelButton"), QStringLiteral("إلغاء"), UxButtonVariant::dangerOutline, UxIcon::Close,
            &PlatformOrderDetailScreen::cancel);
    if (actions.mayPay)
        add(QStringLiteral("payButton"), QStringLiteral("دفع"), UxButtonVariant::info, UxIcon::CreditCard,
            &PlatformOrderDetailScreen::pay);
    if (actions.mayConfirmReceipt)
        add(QStringLiteral("receiptButton"), QStringLiteral("تأكيد الاستلام"), UxButtonVariant::cta, UxIcon::Inventory,
            &PlatformOrderDetailScreen::confirmReceipt);
    return bar;
}

// Remembers the state as well as applying it, because content() may replace the buttons before the
// request ends.
void PlatformOrderDetailScreen::setBusy(bool busy)
{
    m_busy = busy;
    for (const QPointer<UxButton> &button : std::as_const(m_actions)) {
        // The list holds guarded pointers: a button deleted with its old content reads as null and
        // is skipped.
        if (button)
            button->setEnabled(!busy);
    }
}

PageTask<> PlatformOrderDetailScreen::cancel()
{
    RootNavigator *navigator = RootNavigator::of(this);
    // Without a navigator there is nowhere to ask the question, and nothing is canceled unasked.
    if (!navigator || m_busy)
        co_return;
    auto question = awaitRoute<bool>(navigator->showDialog(storeQuestion(QStringLiteral("إلغاء الطلب"),
        QStringLiteral("سيُحرَّر المخزون المحجوز. لا يمكن الإلغاء بعد بدء التجهيز."), QStringLiteral("تأكيد الإلغاء"),
        UxButtonVariant::danger)));
    const std::optional<bool> answer = co_await std::move(question);
    // A dialog closed without an answer gives an empty optional, which counts as a no.
    if (!answer.value_or(false)) {
        emit actionEnded();
        co_return;
    }
    // Address and id are copied into locals so that the request function captures these and not
    // the page.
    ApiClient *api = &m_state.api();
    const QString id = m_orderId;
    auto running = runAction(
        [api, id] { return api->cancelPlatformStoreOrder(id); }, QStringLiteral("أُلغي الطلب"), causeAlone());
    co_await std::move(running);
}

// Sends its request by itself instead of through runAction(), because the reply has to be read: it
// may hold the address of a payment page to open.
PageTask<> PlatformOrderDetailScreen::pay()
{
    if (m_busy)
        co_return;
    auto sheet = uxShowSheet<QString>(this, {}, [] { return new GatewaySheet; });
    const std::optional<QString> method = co_await std::move(sheet);
    // A dismissed sheet gives no method, and then no payment is started.
    if (!method || method->isEmpty()) {
        emit actionEnded();
        co_return;
    }
    // Set after the sheet has answered and just before the request, so the action buttons are
    // disabled while the server is working.
    setBusy(true);
    ApiClient *api = &m_state.api();
    // The exception is stored and handled after the try block, where both failureText() and
    // reloadAfter() need it. Catching everything also means that setBusy(false) at the end is
    // reached after a failed request.
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        auto request = api->payPlatformOrder(m_orderId, *method);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        storeSnack(this, failureText(failure, causeAlone()));
        // The order shows whether the server started a payment whose answer was lost.
        if (reloadAfter(failure))
            refresh();
    } else {
        const QJsonValue link = reply.value(QStringLiteral("redirectUrl"));
        // A missing address, one that is not a string and one made of spaces all become empty, and
        // then the user is told that the payment has begun and to look again shortly.
        const QString address = link.isString() ? link.toString().trimmed() : QString();
        if (address.isEmpty()) {
            storeSnack(this, QStringLiteral("بدأ الدفع — تابع الحالة بعد قليل"));
        } else if (!platform_store::isPaymentPageAddress(address)
            || openExternalLink(address) != LinkOpenResult::opened) {
            // A page that is not https (or http on this machine) is never handed to the browser.
            storeSnack(this, platform_store::paymentPageRefusedText());
        }
        // Loads the order again even when the payment page was refused or did not open: the server
        // has already accepted the request, so the order may have changed.
        refresh();
    }
    // Frees whichever buttons m_actions holds by now, including ones built by a refresh in the
    // meantime.
    setBusy(false);
    emit actionEnded();
}

// Asks which warehouse takes the goods before it confirms the receipt. The list is loaded first,
// then the dialog is shown with a drop-down, and the choice travels to the request through
// `latest`.
PageTask<> PlatformOrderDetailScreen::confirmReceipt()
{
    if (m_busy)
        co_return;
    ApiClient *api = &m_state.api();
    QList<QJsonObject> warehouses;
    try {
        auto request = api->listWarehouses();
        warehouses = co_await std::move(request);
    } catch (const std::exception &) {
        // A list that cannot be loaded does not block the receipt: the question is then asked
        // without a drop-down, and the request goes out without a warehouse.
        warehouses.clear();
    }
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    // Both stay null when there are no warehouses, and the code below tests `picker` before using
    // it.
    QComboBox *picker = nullptr;
    QWidget *middle = nullptr;
    if (!warehouses.isEmpty()) {
        middle = new QWidget;
        auto *column = bareColumn(middle, 4);
        column->addWidget(plainLabel(QStringLiteral("مستودع الإيداع"), 12, QFont::Normal, middle,
            { .colour = uxMutedText(), .alignment = kStoreLine }));
        picker = new QComboBox(middle);
        picker->setObjectName(QStringLiteral("warehouse"));
        const std::optional<QString> preselected = platform_store::preselectedWarehouse(warehouses);
        for (const QJsonObject &warehouse : warehouses) {
            const QString name = warehouse.value(QStringLiteral("name")).toString();
            const QJsonValue id = warehouse.value(QStringLiteral("id"));
            // A warehouse without a string id is still listed, but with an invalid QVariant as its
            // data, which `remember` turns into no choice.
            picker->addItem(
                name.isEmpty() ? QStringLiteral("—") : name, id.isString() ? QVariant(id.toString()) : QVariant());
            // The item just added is the last one, so its index is count() - 1. With no match the
            // drop-down stays on its first item, which QComboBox selects by itself.
            if (preselected && id.toString() == *preselected)
                picker->setCurrentIndex(picker->count() - 1);
        }
        column->addWidget(picker);
    }
    DetailQuestion *dialog = storeQuestion(QStringLiteral("تأكيد الاستلام"),
        QStringLiteral("ستُضاف كميات الطلب إلى مخزون شركتك، وتُتبنّى المنتجات تلقائياً."), QStringLiteral("تأكيد الاستلام"),
        UxButtonVariant::cta, middle);
    auto question = navigator->showDialog(dialog);
    // The choice is kept as it changes: the drop-down is gone with the dialog once it answers.
    auto latest = std::make_shared<std::optional<QString>>();
    // `latest` is shared by the handler and this coroutine, so the value outlives the drop-down.
    // With warehouses a and b and b preselected, it starts as b and becomes a when the user picks
    // a.
    if (picker) {
        // Only the drop-down's own signal calls this, so the drop-down is there whenever it runs.
        auto remember = [latest, picker] {
            if (picker->currentData().isValid())
                *latest = picker->currentData().toString();
            else
                latest->reset();
        };
        // Called once by hand, because the signal comes only with a change: a user who accepts the
        // preselected warehouse would otherwise send none.
        remember();
        connect(picker, &QComboBox::currentIndexChanged, this, remember);
    }
    auto answered = awaitRoute<bool>(question);
    const std::optional<bool> answer = co_await std::move(answered);
    if (!answer.value_or(false)) {
        emit actionEnded();
        co_return;
    }
    // Copied once the dialog has answered yes. It is empty when there was no drop-down or the
    // chosen entry had no id, and the request is then made with an empty warehouse.
    const std::optional<QString> warehouseId = *latest;
    const QString id = m_orderId;
    auto running = runAction([api, id, warehouseId] { return api->confirmPlatformOrderReceipt(id, warehouseId); },
        QStringLiteral("تم تأكيد الاستلام — أُضيفت الكميات لمخزونك"), causeAlone());
    co_await std::move(running);
}

void PlatformOrderDetailScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are fixed when content() runs, so a new palette needs the page built again. While
    // the view is still loading, the content to come will pick the new colours by itself. The null
    // test covers an event that arrives before the constructor has made the view.
    if (event->type() == QEvent::PaletteChange && m_view && m_view->phase() != AsyncViewBase::Phase::loading)
        reload();
}
