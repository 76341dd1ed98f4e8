/*
 * Shows the shop's batches in two cards, those that expire soon and every batch, and takes in new
 * ones through a sheet. The view's load reads the first page and the expiring batches; the builder
 * lays them out and gives that page to a cursor, after which scrolling appends rows, and a
 * repeated read lays the rows out again and replaces the expiring card. The sheet reads warehouses
 * and products before it builds its form, and sends a batch only once receiveBody() accepts the
 * draft. One `now`, taken when the builder runs, is shared by all rows, so their day counts agree.
 */
#include "screens/inventory/batches_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/inventory/batch_product_box.h"
#include "screens/inventory/date_pair.h"
#include "services/batch_receipt.h"
#include "services/calendar_day.h"
#include "services/customer_view.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/await_all_replies.h"
#include "utils/clock.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/page_feed.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_focus.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_list_rows.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace kit;

using namespace parts;
using customer_view::textOf;

namespace batch_pages {

// Pages of every batch; read again with the pages on screen, the batches that expire soon too.
struct Pages {
    ListPage all;
    std::optional<QList<QJsonObject>> expiring;
};

// Only a read of kind `again` asks for the expiring batches too. For the other kinds `expiring`
// stays empty as an optional, which tells the caller to leave that card alone; an empty list
// inside it would instead mean that none were found.
QCoro::Task<Pages> read(ApiClient *api, PageCursor::Read read)
{
    if (read.kind != PageCursor::Read::Kind::again) {
        auto reading = api->listBatchesPage(read.limit, read.offset);
        ListPage page = co_await std::move(reading);
        co_return Pages { std::move(page), std::nullopt };
    }
    auto all = api->listBatchesPage(read.limit, read.offset);
    auto expiring = api->listExpiringBatches();
    auto both = awaitAllReplies(std::move(all), std::move(expiring));
    auto [allList, expiringList] = co_await std::move(both);
    co_return Pages { std::move(allList), std::move(expiringList) };
}

} // namespace batch_pages

namespace {

struct BatchLists {
    // The first page of every batch; the rest is read as the page is scrolled.
    ListPage all;
    // As the server gave them: the builder still drops those that hasQuantity() refuses.
    QList<QJsonObject> expiring;
};

// Amber is returned after the switch so that every path gives a colour. With no default case, a
// tone added later can be reported by the compiler, and shows amber until it has a case of its
// own.
QColor toneColour(batch_receipt::Tone tone)
{
    switch (tone) {
    case batch_receipt::Tone::expired:
        return QColor::fromRgba(UxColors::red);
    case batch_receipt::Tone::fresh:
        return QColor::fromRgba(UxColors::green);
    case batch_receipt::Tone::soon:
        break;
    }
    return QColor::fromRgba(UxColors::amber);
}

// One batch: the coloured strip, its product, variant, number, dates and warehouse, and at the end
// its quantity over the days it has left.
QWidget *batchRow(const QJsonObject &batch, bool showWarehouse, const QDateTime &now)
{
    // Worked out once for both the colour and the text at the row's end, so the strip and the
    // count can't disagree.
    const int days = batch_receipt::daysLeft(batch.value(QStringLiteral("expiryDate")), now);
    const QColor colour = toneColour(batch_receipt::toneOf(days));

    auto *body = new QWidget;
    auto *row = bareRow(body, 12);
    auto *strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("strip"));
    strip->setFixedSize(4, 48);
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colour.name()));
    row->addWidget(strip, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QJsonObject variant = batch.value(QStringLiteral("variant")).toObject();
    QLabel *name = plainLabel(batch_receipt::productName(batch), 14, QFont::Bold, body);
    name->setObjectName(QStringLiteral("product"));
    texts->addWidget(name);
    texts->addWidget(mutedLabel(batch_receipt::rowVariantLabel(variant), 12, body));
    const QString number = textOf(batch.value(QStringLiteral("batchNumber")));
    texts->addWidget(mutedLabel(
        QStringLiteral("الدفعة: ") + (number.isEmpty() ? QStringLiteral("—") : calendar_day::isolate(number)), 12,
        body));
    const QJsonValue expiry = batch.value(QStringLiteral("expiryDate"));
    // A missing expiry date still shows its label with a dash, while a missing production date
    // leaves its part out: a batch with neither reads as the expiry label and a dash.
    QString dates = QStringLiteral("الصلاحية: ")
        + (expiry.isNull() || expiry.isUndefined() ? QStringLiteral("—") : uxLtr(calendar_day::formatDay(expiry)));
    const QJsonValue production = batch.value(QStringLiteral("productionDate"));
    if (!production.isNull() && !production.isUndefined())
        dates += QStringLiteral(" · الإنتاج: ") + uxLtr(calendar_day::formatDay(production));
    QLabel *datesLine = mutedLabel(dates, 12, body);
    datesLine->setObjectName(QStringLiteral("dates"));
    datesLine->setWordWrap(true);
    texts->addWidget(datesLine);
    // Asked for by the list of every batch; the expiring card leaves the warehouse out.
    if (showWarehouse) {
        const QString warehouse
            = textOf(batch.value(QStringLiteral("warehouse")).toObject().value(QStringLiteral("name")));
        texts->addWidget(mutedLabel(
            QStringLiteral("المستودع: ") + (warehouse.isEmpty() ? QStringLiteral("—") : warehouse), 12, body));
    }
    row->addLayout(texts, 1);

    auto *end = new QVBoxLayout;
    end->setSpacing(2);
    QLabel *quantity = plainLabel(batch_receipt::quantityText(batch), 22, QFont::Bold, body);
    quantity->setObjectName(QStringLiteral("quantity"));
    quantity->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    end->addWidget(quantity);
    QLabel *left = plainLabel(batch_receipt::daysText(days), 11, QFont::Bold, body);
    left->setObjectName(QStringLiteral("daysLeft"));
    left->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    left->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    left->setProperty("tone", colour.name());
    end->addWidget(left);
    row->addLayout(end);

    auto *card = new UxCard(body, QMargins(12, 12, 14, 12));
    card->setObjectName(QStringLiteral("batchRow"));
    return card;
}

// Room around a batch's card, where the ring of the row the keyboard is on goes.
constexpr int kRowRoom = 4;

// A batch's card stands in its row with room around it; the row paints nothing but the ring.
class BatchRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The card decides the row's size. In a viewport 360 wide the card gets 352, and if it is 90
    // high at that width the row is 360 by 98. A row can be measured before its card is set, since
    // append() adds the row first; it then has no size yet.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        QWidget *card = view ? view->indexWidget(index) : nullptr;
        if (!card)
            return {};
        const int width = std::max(0, view->viewport()->width() - 2 * kRowRoom);
        return { width + 2 * kRowRoom, cardHeight(card, width) + 2 * kRowRoom };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class isn't called, so the item's text isn't drawn behind the card. The ring's
        // radius is the card's 20 plus the 4 of room, which keeps both corners concentric.
        uxPaintKeyboardRow(*painter, option, index, QRectF(option.rect), kCardRadius + kRowRoom);
    }

    void updateEditorGeometry(QWidget *card, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The view places index widgets through this call, as it does editors. The margins must
        // match the room that sizeHint() adds, or the card would be cut or leave a gap.
        card->setGeometry(option.rect.marginsRemoved(QMargins(kRowRoom, kRowRoom, kRowRoom, kRowRoom)));
    }

    // Shared by the delegate and BatchList::heightForWidth(), so that the list's height equals the
    // sum of its rows. Height for width matters because the dates line wraps.
    static int cardHeight(const QWidget *card, int width)
    {
        return card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    }

private:
    static constexpr int kCardRadius = 20;
};

// A list of batches laid out whole in the page's column: the page scrolls, not the list. Tab reaches
// it, its arrows move the current row, and the page follows that row.
class BatchList final : public QListView
{
public:
    BatchList(bool showWarehouse, QDateTime now, QWidget *parent = nullptr)
        : QListView(parent)
        , m_model(new QStandardItemModel(this))
        , m_showWarehouse(showWarehouse)
        , m_now(std::move(now))
    {
        setModel(m_model);
        setItemDelegate(new BatchRowDelegate(this));
        setFrameShape(QFrame::NoFrame);
        // The arrows move the current row without selecting anything; the ring is what marks the
        // row.
        setSelectionMode(QAbstractItemView::NoSelection);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
        // With a fixed vertical policy the column neither stretches nor squeezes the list, which
        // has no scroll bars to reach rows that were cut off.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Must follow setModel(), which gives the view a new selection model; a connection made
        // earlier would listen to the old one.
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &now) { uxScrollIntoView(indexWidget(now)); });
    }

    void append(const QList<QJsonObject> &batches)
    {
        for (const QJsonObject &batch : batches) {
            // The text isn't painted, but it still serves the view's type-to-find and
            // accessibility.
            auto *item = new QStandardItem(batch_receipt::productName(batch));
            item->setEditable(false);
            item->setData(textOf(batch.value(QStringLiteral("id"))), kRecordIdRole);
            m_model->appendRow(item);
            // The row has to be in the model first, since an item outside a model has no valid
            // index to hang the card on.
            setIndexWidget(item->index(), batchRow(batch, m_showWarehouse, m_now));
        }
        // Keeps m_batches in step with the model's rows, which lay() relies on.
        m_batches.append(batches);
        // Tells the column that the height has changed; otherwise the new rows would lie below the
        // list's old edge.
        updateGeometry();
    }

    // Lays the batches out as `landing` says, those read being `read`'s: the cards are made anew.
    void lay(const PageCursor::Landing &landing, const QList<QJsonObject> &read)
    {
        // Gathered before anything is cleared, because runs that weren't read index into
        // m_batches. With five batches shown, a read run from 0 of 3 and a kept run from 3 of 2
        // give read[0] to read[2], then the old batches 3 and 4.
        QList<QJsonObject> batches;
        for (const PageCursor::Run &run : landing.runs) {
            for (qsizetype at = run.from; at < run.from + run.count; ++at)
                batches.append(run.read ? read[at] : m_batches[at]);
        }
        // The cards go with their rows. m_batches must be emptied too, since append() adds to it
        // and would otherwise leave the old batches ahead of the new.
        m_model->removeRows(0, m_model->rowCount());
        m_batches.clear();
        append(batches);
    }

    bool hasHeightForWidth() const override { return true; }

    // Adds up the rows at the width the delegate gives their cards. Without a frame, at 360
    // across, two cards 90 and 110 high make 98 + 118 = 216. An empty list has just the frame's
    // height.
    int heightForWidth(int width) const override
    {
        const int across = std::max(0, width - 2 * frameWidth() - 2 * kRowRoom);
        int height = 2 * frameWidth();
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (QWidget *card = indexWidget(m_model->index(row, 0)))
                height += BatchRowDelegate::cardHeight(card, across) + 2 * kRowRoom;
        }
        return height;
    }

    QSize sizeHint() const override
    {
        // Before a layout has sized the list its width says little, and a very narrow one would
        // wrap the lines and overstate the height; 320 is the least it is measured for.
        const int width = std::max(this->width(), 320);
        return { width, heightForWidth(width) };
    }

    // Lets the column become narrower than the size hint. The height isn't affected, as the fixed
    // policy holds it to the hint.
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // A list that flows down lays its rows out again only when it grows down: a new width would
        // leave each card as wide as before and its lines wrapped for it.
        if (event->size().width() != event->oldSize().width())
            scheduleDelayedItemsLayout();
    }

private:
    QStandardItemModel *m_model;
    bool m_showWarehouse;
    // Kept from the build, so rows appended by later pages count their days from the same moment
    // as the first ones.
    QDateTime m_now;
    // One batch for each row of the model, in the same order.
    QList<QJsonObject> m_batches;
};

// `rows` is set only when a list was made. For no batches the note in `empty` is returned and
// `rows` is left untouched, so the caller must start it as null and test it before use.
QWidget *batchList(const QList<QJsonObject> &batches, bool showWarehouse, const QDateTime &now, const QString &empty,
    BatchList **rows = nullptr)
{
    if (batches.isEmpty())
        return inlineEmpty(empty);
    auto *list = new BatchList(showWarehouse, now);
    list->append(batches);
    if (rows)
        *rows = list;
    return list;
}

// ----- the receive sheet ----------------------------------------------------------------------------

class ReceiveBatchSheet final : public WriteSheet
{
public:
    // The sheet opens on a spinner and moves once, either to the form or to the failure text. The
    // "loading" property is true until that move.
    explicit ReceiveBatchSheet(AppState &state) : WriteSheet(QStringLiteral("استلام")), m_state(state)
    {
        setObjectName(QStringLiteral("receiveBatchSheet"));
        setProperty("loading", true);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        m_pages = new QStackedWidget(this);
        auto *loading = new QWidget(m_pages);
        auto *spin = new QVBoxLayout(loading);
        spin->addStretch(1);
        spin->addWidget(new Spinner(32, 3.0), 0, Qt::AlignCenter);
        spin->addStretch(1);
        // The first page put into a stack becomes its current one, so the spinner shows without
        // being chosen.
        m_pages->addWidget(loading);
        m_failure = plainLabel(QString(), 14, QFont::Normal, m_pages);
        m_failure->setObjectName(QStringLiteral("loadFailure"));
        m_failure->setWordWrap(true);
        m_failure->setAlignment(Qt::AlignCenter);
        m_pages->addWidget(m_failure);
        outer->addWidget(m_pages);
        setMinimumHeight(260);
        // Started last: the outcome of the read is shown through m_pages and m_failure, which must
        // exist by then.
        spawn(load(), QStringLiteral("batches: sheet load"));
    }

    // Fills the form from the warehouses and the first page of batch-tracked products.
    void showForm(const QList<QJsonObject> &warehouses, const ListPage &products)
    {
        auto *form = new QWidget(m_pages);
        SheetFrame frame(form, SheetFrame::Layout::titledForm, QStringLiteral("استلام دفعة"));
        QVBoxLayout *column = frame.column();

        column->addWidget(fieldLabel(QStringLiteral("المستودع *"), form));
        m_warehouse = choice(QStringLiteral("warehouse"), QStringLiteral("المستودع *"), form);
        for (const QJsonObject &warehouse : warehouses)
            m_warehouse->addItem(customer_view::nameOrDash(warehouse), textOf(warehouse.value(QStringLiteral("id"))));
        // The first item added to an empty box becomes its choice. Taking it back makes the user
        // pick a warehouse, since chosen() reports none until then.
        m_warehouse->setCurrentIndex(-1);
        column->addWidget(m_warehouse);

        column->addWidget(fieldLabel(QStringLiteral("المنتج *"), form));
        // Must be editable: BatchProductBox works through the box's line edit and completer.
        m_product = choice(QStringLiteral("product"), QStringLiteral("المنتج *"), form, true);
        m_products = new BatchProductBox(m_product, finder(&m_state.api()), products, QStringLiteral("ابحث عن منتج…"));
        column->addWidget(m_product);

        column->addWidget(fieldLabel(QStringLiteral("المتغيّر *"), form));
        m_variant = choice(QStringLiteral("variant"), QStringLiteral("المتغيّر *"), form);
        column->addWidget(m_variant);

        column->addWidget(fieldLabel(QStringLiteral("رقم الدفعة *"), form));
        m_number = new QLineEdit(form);
        m_number->setObjectName(QStringLiteral("batchNumber"));
        m_number->setAccessibleName(QStringLiteral("رقم الدفعة *"));
        column->addWidget(m_number);

        // One callback serves both fields; its flag is true for the expiry date and false for the
        // production date.
        const date_pair::DatePair dates = date_pair::make(
            QStringLiteral("تاريخ الإنتاج"), QStringLiteral("تاريخ الانتهاء *"), true,
            [this](bool expiry) { spawn(pickDay(expiry), QStringLiteral("batches: date")); }, form);
        m_expiryField = dates.expiry;
        m_productionField = dates.production;
        column->addLayout(dates.row);

        auto *numbers = new QGridLayout;
        numbers->setHorizontalSpacing(8);
        numbers->setVerticalSpacing(4);
        numbers->addWidget(fieldLabel(QStringLiteral("الكمية *"), form), 0, 0);
        numbers->addWidget(fieldLabel(QStringLiteral("التكلفة (اختياري)"), form), 0, 1);
        m_quantity = numberField(QStringLiteral("1"), QStringLiteral("quantity"), QStringLiteral("الكمية *"), form);
        m_cost = numberField(QString(), QStringLiteral("cost"), QStringLiteral("التكلفة (اختياري)"), form);
        numbers->addWidget(m_quantity, 1, 0);
        numbers->addWidget(m_cost, 1, 1);
        column->addLayout(numbers);
        column->addStretch(1);

        addFooter(frame, [this] { submit(); });

        // The product box blocks the combo box's signals while it refills, so this connection
        // misses those changes and the next one covers them.
        connect(m_product, &QComboBox::currentIndexChanged, this, [this](int index) { chooseProduct(index); });
        // Products found for a text replace the box's items: none of them is chosen yet.
        connect(m_products, &BatchProductBox::refilled, this, [this] { chooseProduct(-1); });
        m_pages->addWidget(form);
        m_pages->setCurrentWidget(form);
        // Cleared only when the form is the page on show.
        setProperty("loading", false);
    }

private:
    static QComboBox *choice(const QString &name, const QString &label, QWidget *parent, bool editable = false)
    {
        // A drop-down draws its arrow at the reading end; a searchable one is a plain editable box.
        QComboBox *box = editable ? new QComboBox(parent) : new kit::DropDown(parent);
        box->setObjectName(name);
        box->setAccessibleName(label);
        box->setPlaceholderText(QStringLiteral("اختر…"));
        // Sized for about eight characters rather than for the longest item, so a long product
        // name can't widen the sheet.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        return box;
    }

    static QLineEdit *numberField(const QString &text, const QString &name, const QString &label, QWidget *parent)
    {
        auto *field = new QLineEdit(text, parent);
        field->setObjectName(name);
        field->setAccessibleName(label);
        // Only a hint for on-screen keyboards, which refuses nothing: whatever is typed reaches
        // receiveBody() as text and is checked there.
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        field->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        return field;
    }

    // Captures the client and not the sheet, so the copies that the product box and its feed keep
    // don't refer back to the sheet.
    static BatchProductBox::Find finder(ApiClient *api)
    {
        return
            [api](QString text, int limit, qint64 offset) { return api->listBatchProductsPage(text, limit, offset); };
    }

    PageTask<> load()
    {
        ApiClient *api = &m_state.api();
        try {
            auto warehouses = api->listWarehouses();
            auto products = BatchProductBox::first(finder(api));
            auto both = awaitAllReplies(std::move(warehouses), std::move(products));
            const auto [warehouseList, productList] = co_await std::move(both);
            showForm(warehouseList, productList);
        } catch (const std::exception &error) {
            // The form isn't built in this case, so there is nothing to submit; opening the sheet
            // again makes a new one, which reads afresh.
            m_failure->setText(QStringLiteral("فشل التحميل: ") + errorText(error));
            m_pages->setCurrentWidget(m_failure);
            setProperty("loading", false);
        }
    }

    // An index of -1 means no product. The variants must be replaced on each change, because the
    // draft carries only the variant's id: one left from the previous product would be sent as it
    // stands.
    void chooseProduct(int index)
    {
        m_productId = index >= 0 ? std::optional<QString>(m_product->itemData(index).toString()) : std::nullopt;
        m_variant->clear();
        // Looked up among all the products offered so far, not just those now in the box.
        for (const QJsonObject &variant : batch_receipt::variantsOf(m_products->offered(), m_productId))
            m_variant->addItem(batch_receipt::sheetVariantLabel(variant), textOf(variant.value(QStringLiteral("id"))));
        // Even a lone variant has to be picked by the user.
        m_variant->setCurrentIndex(-1);
    }

    PageTask<> pickDay(bool expiry)
    {
        const QDate today = m_state.clock().now().date();
        auto picking = pickDate(this, today, QDate(2015, 1, 1), QDate(2100, 1, 1));
        const std::optional<QDate> day = co_await std::move(picking);
        // Closed without a pick: the day chosen earlier and the text of its field both stay.
        if (!day)
            co_return;
        (expiry ? m_expiryDay : m_productionDay) = day;
        (expiry ? m_expiryField : m_productionField)->setValue(QDateTime(*day, QTime(0, 0)));
    }

    // No choice and an item without an id both count as nothing chosen, so an empty id doesn't
    // reach the draft.
    static std::optional<QString> chosen(const QComboBox *box)
    {
        if (box->currentIndex() < 0)
            return std::nullopt;
        const QString id = box->currentData().toString();
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }

    void submit()
    {
        // A press during a write is dropped, so one form doesn't send the same batch twice at
        // once.
        if (busy())
            return;
        batch_receipt::Draft draft;
        draft.warehouseId = chosen(m_warehouse);
        draft.variantId = chosen(m_variant);
        draft.batchNumber = m_number->text();
        draft.expiryDate = m_expiryDay;
        draft.productionDate = m_productionDay;
        draft.quantityText = m_quantity->text();
        draft.costText = m_cost->text();
        // The draft holds the user's texts and choices as they are; this turns them into a request
        // body or an error. On an error nothing is sent, and the sheet stays open with its
        // entries.
        const batch_receipt::Checked checked = batch_receipt::receiveBody(draft);
        if (!checked.body) {
            showError(checked.error);
            return;
        }
        spawn(write(m_state.api().receiveBatch(*checked.body)), QStringLiteral("batches: receive"));
    }

    AppState &m_state;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_failure = nullptr;
    BatchProductBox *m_products = nullptr;
    // Serves only to find the variants to offer; it isn't part of the draft.
    std::optional<QString> m_productId;
    // The day that is submitted; the date field merely displays it.
    std::optional<QDate> m_expiryDay;
    std::optional<QDate> m_productionDay;

    // Null until showForm() runs, like the other inputs below.
    QComboBox *m_warehouse = nullptr;
    QComboBox *m_product = nullptr;
    QComboBox *m_variant = nullptr;
    QLineEdit *m_number = nullptr;
    UxDateField *m_expiryField = nullptr;
    UxDateField *m_productionField = nullptr;
    QLineEdit *m_quantity = nullptr;
    QLineEdit *m_cost = nullptr;
};

} // namespace

BatchesScreen::BatchesScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("batchesScreen"));
    ApiClient *api = &m_state.api();
    AppState *app = &m_state;
    AsyncView<BatchLists>::Options options;
    options.key = QStringLiteral("batches-0");
    const parts::PageFeed::Read read = [api](int limit, qint64 offset) { return api->listBatchesPage(limit, offset); };
    // Captures the client pointer and the reader by value, so the load doesn't depend on this
    // constructor's locals when it runs later.
    options.load = [api, read]() -> QCoro::Task<BatchLists> {
        auto all = parts::PageFeed::first(read);
        auto expiring = api->listExpiringBatches();
        auto both = awaitAllReplies(std::move(all), std::move(expiring));
        auto [allList, expiringList] = co_await std::move(both);
        co_return BatchLists { std::move(allList), std::move(expiringList) };
    };
    options.builder = [app, api](const BatchLists &lists, std::function<void()>) -> QWidget * {
        const QDateTime now = app->clock().now();
        QVBoxLayout *column = nullptr;
        // The room at the bottom lets the last row scroll clear of the floating button.
        QScrollArea *scroll = uxScrollColumn(&column, QMargins(16, 16, 16, kFabRoom), 14);
        QWidget *content = column->parentWidget();
        // Captured by value because `show` keeps a copy and uses it after the builder has
        // returned. Batches refused by hasQuantity() are dropped first, so if three are read and
        // one is refused the card has two rows; if none remain it shows the note.
        const auto soonOf = [now, content](const QList<QJsonObject> &batches) {
            QList<QJsonObject> expiring;
            for (const QJsonObject &batch : batches) {
                if (batch_receipt::hasQuantity(batch))
                    expiring.append(batch);
            }
            QWidget *soon = sectionCard(QStringLiteral("تنتهي خلال 60 يوماً"), QStringLiteral("warning_amber"),
                batchList(expiring, false, now, QStringLiteral("لا توجد دفعات قريبة الانتهاء.")), content);
            soon->setObjectName(QStringLiteral("expiringSection"));
            return soon;
        };
        // Has to stay the column's first item: `show` finds the card to replace at position 0.
        column->addWidget(soonOf(lists.expiring));
        BatchList *rows = nullptr;
        QWidget *every = sectionCard(QStringLiteral("كل الدفعات"), QStringLiteral("medication"),
            batchList(lists.all.items, true, now, QStringLiteral("لا توجد دفعات بعد. استلم دفعة للبدء."), &rows),
            content);
        every->setObjectName(QStringLiteral("allSection"));
        column->addWidget(every);
        // Null when there are no batches: without a list there is nothing to page into.
        if (rows) {
            PageCursor cursor(parts::PageFeed::kPageSize);
            // The first page is already on screen, so the cursor must know of it before it is
            // asked what to read next.
            cursor.take(lists.all);
            // Read again with the pages on screen, the batches that expire soon take the place of the
            // ones shown.
            const auto show = [rows, column, soonOf](const PageCursor::Landing &landing,
                                  const batch_pages::Pages &pages, PageCursor::Read::Kind) {
                // When rows are only added, the cards on screen are kept and just the new ones are
                // built. Any other landing needs the whole list laid out again.
                if (landing.onlyAppends()) {
                    QList<QJsonObject> added;
                    for (const qsizetype row : landing.readRows())
                        added.append(pages.all.items.at(row));
                    rows->append(added);
                } else {
                    rows->lay(landing, pages.all.items);
                }
                if (pages.expiring) {
                    QWidget *shown = column->itemAt(0)->widget();
                    QWidget *soon = soonOf(*pages.expiring);
                    // replaceWidget() hands back the old layout item, which the caller must
                    // delete. That frees the item alone; the card it held is still a child of the
                    // content and is removed separately.
                    delete column->replaceWidget(shown, soon);
                    // deleteLater() waits for the event loop, and until then the old card, no
                    // longer in the layout, would still be drawn at its old place.
                    shown->hide();
                    shown->deleteLater();
                    // Shown now, not when the layout gets to it: the list below keeps its place.
                    soon->show();
                }
            };
            auto *pages = new parts::PagedRows<batch_pages::Pages>(
                [api](PageCursor::Read read) { return batch_pages::read(api, read); },
                [](const batch_pages::Pages &pages) { return PageCursor::answerOf(pages.all); }, show,
                std::move(cursor), scroll);
            pages->showIn(rows, scroll);
        }
        // Takes up the spare height, so short cards stay at the top rather than spreading out.
        column->addStretch(1);
        return scroll;
    };
    options.follows = RecordKind::batches;
    auto *view = new AsyncView<BatchLists>(m_state, std::move(options));
    m_view = view;

    auto *receive = new ExtendedFab(QStringLiteral("استلام دفعة"), QStringLiteral("add"));
    receive->setObjectName(QStringLiteral("receiveBatch"));
    connect(receive, &QAbstractButton::clicked, this, [this] { spawn(openReceiveSheet(), QStringLiteral("batches")); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptiveScaffold(m_state, AppSection::batches, title(), view, {}, receive));
}

// The view starts under "batches-0"; counting up gives it a key it hasn't had before, which is
// what makes it load again.
void BatchesScreen::reload()
{
    ++m_reload;
    m_view->setKey(QStringLiteral("batches-") + QString::number(m_reload));
}

PageTask<> BatchesScreen::openReceiveSheet()
{
    auto sheet = showWriteSheet(this, 0.92, [this] { return new ReceiveBatchSheet(m_state); });
    co_await std::move(sheet);
    // Emitted however the sheet ended, as its result isn't looked at: a listener can't take it to
    // mean that a batch was received.
    emit receiveEnded();
}
