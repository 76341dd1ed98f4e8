/*
 * Lists purchase orders by status and opens a sheet for a tapped one, whose buttons confirm,
 * receive or cancel it after a question. A change of filter gives the list view a new loader and
 * key, while the sheet starts from the order the list already holds. A pressed button goes from
 * the sheet to the page, which sends the request and answers with signals; each sheet compares the
 * id and reacts to its own order only. A finished action closes the sheet, and one with an unknown
 * outcome has the order read again and redrawn.
 */
#include "screens/procurement/purchase_orders_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/customer_view.h"
#include "services/purchase_orders.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/filter_chips.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

using namespace kit;
namespace UxColors = kit::UxColors;

namespace {

// The switch has no default, so a compiler can warn when a new pill value is not handled; grey
// leaves it and takes the muted text colour.
QColor pillColour(purchase_orders::Pill pill)
{
    switch (pill) {
    case purchase_orders::Pill::amber:
        return QColor::fromRgba(UxColors::amber);
    case purchase_orders::Pill::navy:
        return uxByTheme(UxColors::navy, UxColors::lightGold);
    case purchase_orders::Pill::green:
        return QColor::fromRgba(UxColors::green);
    case purchase_orders::Pill::grey:
        break;
    }
    return uxMutedText();
}

// The label gets its parent later, from the layout that orderRow puts it in.
QLabel *statusPill(const QString &status)
{
    QLabel *shown = pill(purchase_orders::statusLabel(status), pillColour(purchase_orders::pillOf(status)));
    shown->setObjectName(QStringLiteral("status"));
    return shown;
}

QWidget *orderRow(const QJsonObject &order, std::function<void()> onTap)
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *start = new QVBoxLayout;
    start->setSpacing(2);
    QLabel *supplier = plainLabel(purchase_orders::nameIn(order, QStringLiteral("supplier")), 14, QFont::Bold, body);
    supplier->setObjectName(QStringLiteral("supplier"));
    start->addWidget(supplier);
    QLabel *meta = mutedLabel(purchase_orders::sourceLabel(order) + QStringLiteral(" · ")
            + uxLtr(formatDate(order.value(QStringLiteral("createdAt")))),
        12, body);
    meta->setObjectName(QStringLiteral("meta"));
    start->addWidget(meta);
    row->addLayout(start, 1);
    auto *end = new QVBoxLayout;
    end->setSpacing(4);
    QLabel *total = plainLabel(uxLtr(formatMoney(order.value(QStringLiteral("totalCost")))), 14, QFont::Bold, body);
    total->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    end->addWidget(total);
    end->addWidget(statusPill(purchase_orders::statusOf(order)), 0, Qt::AlignTrailing);
    row->addLayout(end);
    auto *card = new UxCard(body, QMargins(14, 12, 14, 12), std::nullopt, std::nullopt, false, std::move(onTap));
    card->setObjectName(QStringLiteral("orderRow"));
    // The row otherwise holds the order only inside its tap callback, so the id is also kept as a
    // property of the card.
    card->setProperty("orderId", customer_view::textOf(order.value(QStringLiteral("id"))));
    return card;
}

// One header line of the sheet: the muted label at the start, the value semi-bold at the end.
QWidget *headerRow(const QString &name, const QString &value)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mutedLabel(name, 13, line));
    row->addStretch(1);
    QLabel *shown = plainLabel(value, 13, QFont::DemiBold, line);
    shown->setObjectName(QStringLiteral("value"));
    row->addWidget(shown);
    return line;
}

// The list's loader for one status filter ("" for all).
std::function<QCoro::Task<QList<QJsonObject>>()> ordersOf(ApiClient *api, QString status)
{
    // A QCoro task starts running at once, so both captures are read before the first suspension.
    // Code added after the co_await must not use them unless the function object is known to be
    // still alive.
    return [api, status]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->listPurchaseOrders(status);
        co_return co_await std::move(request);
    };
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // The colour is written into the style sheet once, when the line is built.
    line->setStyleSheet(QStringLiteral("background: %1;").arg(uxLine().name()));
    return line;
}

// The sheet of one order: a frame built once, and two parts that showOrder replaces together, the
// lines and the buttons, so that the actions offered belong to the status shown. It sends nothing
// itself; a pressed button hands the id, the action code and the sheet to the callback.
class DetailSheet final : public QWidget
{
public:
    using Act = std::function<void(QString id, QString action, QWidget *sheet)>;

    DetailSheet(const QJsonObject &order, Act act)
        : m_id(customer_view::textOf(order.value(QStringLiteral("id")))), m_act(std::move(act))
    {
        setObjectName(QStringLiteral("purchaseOrderSheet"));
        SheetFrame frame(
            this, SheetFrame::Layout::titledForm, QStringLiteral("أمر شراء ") + purchase_orders::shortId(order));
        m_column = frame.column();
        // The stretch goes in first and the content is later inserted above it, so the lines stay
        // at the top however often they are replaced.
        m_column->addStretch(1);
        m_footer = frame.footer();
        showOrder(order);
    }

    const QString &orderId() const { return m_id; }

    // Shows the order as given: at the start, and as read again after an action whose answer was lost.
    void showOrder(const QJsonObject &order)
    {
        // Both are null on the first call, from the constructor, and there is nothing to remove
        // then.
        for (QWidget *old : { m_content, m_buttons }) {
            if (!old)
                continue;
            // Out of the sheet at once, so that nothing finds the old lines and buttons any more.
            old->hide();
            old->setParent(nullptr);
            // Deletion waits for the event loop, so a widget that is still handling an event is
            // not destroyed in the middle of it.
            old->deleteLater();
        }
        const QString id = customer_view::textOf(order.value(QStringLiteral("id")));
        const QString status = purchase_orders::statusOf(order);
        m_content = new QWidget(this);
        auto *column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(m_column->spacing());
        column->addWidget(
            headerRow(QStringLiteral("المورّد"), purchase_orders::nameIn(order, QStringLiteral("supplier"))));
        column->addWidget(
            headerRow(QStringLiteral("المستودع"), purchase_orders::nameIn(order, QStringLiteral("warehouse"))));
        column->addWidget(headerRow(QStringLiteral("الحالة"), purchase_orders::statusLabel(status)));
        column->addWidget(divider());
        for (const QJsonObject &item : purchase_orders::itemsOf(order)) {
            auto *line = new QWidget(m_content);
            line->setObjectName(QStringLiteral("item"));
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            QLabel *name = plainLabel(purchase_orders::itemName(item), 13, QFont::Normal, line);
            // The name takes the spare width and wraps, which leaves the amount beside it on one
            // line.
            name->setWordWrap(true);
            row->addWidget(name, 1);
            // Shows the quantity and the unit cost, as in "3 × 1500", and not their product.
            QLabel *amount
                = plainLabel(uxLtr(purchase_orders::quantityText(item.value(QStringLiteral("quantity")))
                                 + QStringLiteral(" × ") + formatMoney(item.value(QStringLiteral("unitCost")))),
                    13, QFont::Normal, line);
            amount->setObjectName(QStringLiteral("amount"));
            row->addWidget(amount);
            column->addWidget(line);
        }
        column->addWidget(divider());
        auto *totalLine = new QWidget(m_content);
        auto *totalRow = new QHBoxLayout(totalLine);
        totalRow->setContentsMargins(0, 0, 0, 0);
        totalRow->addWidget(plainLabel(QStringLiteral("الإجمالي"), 14, QFont::Bold, totalLine));
        totalRow->addStretch(1);
        // Taken from the order's own totalCost, not added up from the lines above.
        QLabel *total
            = plainLabel(uxLtr(formatMoney(order.value(QStringLiteral("totalCost")))), 14, QFont::Bold, totalLine);
        total->setObjectName(QStringLiteral("total"));
        totalRow->addWidget(total);
        column->addWidget(totalLine);
        // Index 0 puts the new content before the stretch that the constructor added.
        m_column->insertWidget(0, m_content);

        m_buttons = new QWidget(this);
        auto *buttons = new QHBoxLayout(m_buttons);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(8);
        buttons->addStretch(1);
        // A status without actions leaves the footer row with its stretch alone.
        for (const purchase_orders::Action &action : purchase_orders::actionsFor(status)) {
            // Looks other than the two filled ones fall to the outline style.
            const UxButtonVariant variant = action.look == purchase_orders::Action::Look::filledGreen
                ? UxButtonVariant::success
                : action.look == purchase_orders::Action::Look::filled ? UxButtonVariant::primary
                                                                       : UxButtonVariant::outline;
            // Copied for the callback, because the action is a reference into a list that does not
            // outlive this loop.
            const QString code = action.code;
            auto *button = new UxButton(
                action.label, [this, id, code] { m_act(id, code, this); }, variant, UxButtonSize::md, UxIcon::None,
                false, false, m_buttons);
            button->setObjectName(QStringLiteral("action-") + code);
            buttons->addWidget(button);
        }
        m_footer->addWidget(m_buttons);
    }

private:
    // Set from the first order and not changed by showOrder; the page's signals are matched
    // against it.
    QString m_id;
    Act m_act;
    QVBoxLayout *m_column;
    QVBoxLayout *m_footer;
    QWidget *m_content = nullptr;
    QWidget *m_buttons = nullptr;
};

// The order as the server lists it now; none when it is not there or cannot be read.
QCoro::Task<std::optional<QJsonObject>> orderNow(ApiClient &api, QString id)
{
    try {
        // Asked without a status, since the action may have moved the order out of the filter
        // chosen on the page. The whole list is read and the one order picked out by its id.
        auto reading = api.listPurchaseOrders(QString());
        co_return purchase_orders::orderIn(co_await std::move(reading), id);
    } catch (const std::exception &e) {
        // The bar has said the write's outcome is not known; the sheet keeps what it showed.
        qDebug().noquote() << "purchase orders: the order could not be read again:" << errorText(e);
    }
    // Reached only after a failed read; an order missing from the list already gives none through
    // orderIn.
    co_return std::nullopt;
}

} // namespace

PurchaseOrdersScreen::PurchaseOrdersScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("purchaseOrdersScreen"));
    QList<UxChipOption<QString>> options;
    for (const purchase_orders::FilterOption &option : purchase_orders::filterOptions())
        options.append({ option.value, option.label });
    auto *chips = new UxFilterChips<QString>(
        options, m_filter, [this](QString value) { setFilter(value); }, QMargins(16, 2, 16, 2));
    chips->setObjectName(QStringLiteral("statusChips"));
    chips->setFixedHeight(44);
    // The members keep the chips and the list view under a more general type, so the casts in
    // setFilter and reload must name exactly the types built here.
    m_chips = chips;

    // The builder and the row callbacks hold this guarded pointer instead of the page itself, and
    // a tap that comes after the page is gone does nothing.
    QPointer<PurchaseOrdersScreen> self(this);
    AsyncView<QList<QJsonObject>>::Options load;
    // The same form that reload builds, with an empty filter and the counter at 0.
    load.key = QStringLiteral("po--0");
    load.load = ordersOf(&m_state.api(), m_filter);
    load.builder = [self](const QList<QJsonObject> &orders, std::function<void()>) -> QWidget * {
        QVBoxLayout *column = nullptr;
        QScrollArea *scroll = uxScrollColumn(&column, QMargins(16, 8, 16, kFabRoom), 8);
        for (const QJsonObject &order : orders) {
            // Each row keeps its own copy of the order, so the sheet opens at once with what the
            // list showed, without another request.
            column->addWidget(orderRow(order, [self, order] {
                if (self)
                    spawn(self->openDetail(order), QStringLiteral("purchase orders: sheet"));
            }));
        }
        // Keeps a short list at the top instead of spreading its rows over the height.
        column->addStretch(1);
        return scroll;
    };
    load.empty = [] { return new EmptyState(QStringLiteral("لا توجد أوامر شراء بعد."), UxIcon::Cart); };
    load.isEmpty = [](const QList<QJsonObject> &orders) { return orders.isEmpty(); };
    load.follows = RecordKind::purchaseOrders;
    auto *view = new AsyncView<QList<QJsonObject>>(m_state, std::move(load));
    m_view = view;

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    column->addWidget(chips);
    column->addWidget(view, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptiveScaffold(m_state, AppSection::purchaseOrders, title(), body));
}

void PurchaseOrdersScreen::setFilter(const QString &status)
{
    // Stored before reload, which builds both the loader and the key from it. The chips are told
    // as well, so they also agree with a filter that was not chosen by pressing them.
    m_filter = status;
    static_cast<UxFilterChips<QString> *>(m_chips)->setSelected(status);
    reload();
}

void PurchaseOrdersScreen::reload()
{
    // The counter makes the key differ even when the filter does not: with filter "x", "po-x-1" is
    // followed by "po-x-2". The loader is replaced before the key, so a load under the new key
    // already asks for the new status.
    ++m_reload;
    static_cast<AsyncView<QList<QJsonObject>> *>(m_view)->setLoad(ordersOf(&m_state.api(), m_filter));
    m_view->setKey(QStringLiteral("po-") + m_filter + QStringLiteral("-") + QString::number(m_reload));
}

PageTask<> PurchaseOrdersScreen::openDetail(QJsonObject order)
{
    // The order is a parameter by value and is copied again into the lambda, so building the sheet
    // does not depend on the row that was tapped.
    auto sheet = uxShowSheet(this, { .maxHeightFraction = 0.9 }, [this, order] { return detailSheet(order); });
    co_await std::move(sheet);
}

QWidget *PurchaseOrdersScreen::detailSheet(const QJsonObject &order)
{
    // The sheet may outlive the page by a moment: an action pressed then is not sent.
    auto *sheet = new DetailSheet(
        order, [page = QPointer<PurchaseOrdersScreen>(this)](QString id, QString action, QWidget *from) {
            if (page)
                spawn(page->act(id, action, from), QStringLiteral("purchase orders: act"));
        });
    // The page's news of the order reach its sheet while the sheet is open, and only then.
    connect(this, &PurchaseOrdersScreen::orderReadAgain, sheet, [sheet](const QJsonObject &now) {
        // The sheet is the context object of both connections, so Qt drops them when it is
        // destroyed and the captured raw pointer is not used afterwards.
        if (customer_view::textOf(now.value(QStringLiteral("id"))) == sheet->orderId())
            sheet->showOrder(now);
    });
    connect(this, &PurchaseOrdersScreen::orderActedOn, sheet, [sheet](const QString &id) {
        // The order's own sheet, and only it: whatever the user opened on top meanwhile stays.
        if (id == sheet->orderId())
            RootNavigator::close(sheet);
    });
    return sheet;
}

// Asks, sends, and then reports by signals. Each of the three ways out, declined, not done and
// done, emits actionEnded once, so a listener can rely on it to know that the action is over; a
// new early return has to emit it too.
PageTask<> PurchaseOrdersScreen::act(QString id, QString action, QWidget *sheet)
{
    // The sheet pointer is used only here, before the first wait, because the sheet may be gone by
    // the time the question or the request is answered. Without a sheet the question is asked over
    // the page.
    auto asking = askQuestion(
        sheet ? sheet : this, QString(), purchase_orders::question(action), QStringLiteral("تأكيد"), false);
    const bool yes = co_await std::move(asking);
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    ApiClient &api = m_state.api();
    // Codes other than "confirm" and "receive" cancel the order, so a new action needs its own
    // branch here.
    auto request = action == QLatin1String("confirm") ? api.confirmPurchaseOrder(id)
        : action == QLatin1String("receive")          ? api.receivePurchaseOrder(id)
                                                      : api.cancelPurchaseOrder(id);
    auto sending = writeThenShow(this, std::move(request), [this] { m_view->refresh(); });
    const Sent sent = co_await std::move(sending);
    if (sent == Sent::serverMayHold) {
        // The sheet stays open: it shows the order as the server holds it now, whatever the write did.
        auto reading = orderNow(api, id);
        const std::optional<QJsonObject> now = co_await std::move(reading);
        // When the read fails or the order is not in the list, no signal is sent and the sheet
        // keeps its old lines and buttons.
        if (now)
            emit orderReadAgain(*now);
    }
    // An unknown outcome passes through here as well, after the reading above, so orderActedOn is
    // not emitted for it and the sheet is not closed.
    if (sent != Sent::done) {
        emit actionEnded();
        co_return;
    }
    // Sent before actionEnded, so the order's sheet has been told to close by the time listeners
    // learn that the action is over.
    emit orderActedOn(id);
    emit actionEnded();
}
