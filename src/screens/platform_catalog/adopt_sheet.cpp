/*
 * Shows a sheet that takes one platform product into the shop and tells the caller whether that
 * happened. Opening it starts three API reads, whose answers fill the warehouse, supplier, date
 * and variant controls. The chosen days and the loading and sending flags are kept as members, and
 * refresh() redraws the controls from them after a change. form() gathers the typed texts and
 * chosen days into one plain value, used both for the reorder warning and for building the
 * request. A successful request closes the sheet with true, which the waiting coroutine returns.
 */
#include "screens/platform_catalog/adopt_sheet.h"

#include "data/api_client.h"
#include "format.h"
#include "services/platform_adoption.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/page_task.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using namespace kit;

namespace pa = platform_adoption;

namespace {

// Both date fields share these picker bounds, for production and expiry alike.
const QDate kFirstDay(2015, 1, 1);
const QDate kLastDay(2100, 1, 1);

// The input hint merely steers on-screen keyboards. No validator is set, so the field can hold
// text that isn't a number, and form() passes it on exactly as typed.
QLineEdit *numberField(const QString &name, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setMinimumHeight(40);
    return edit;
}

// A labelled field: the label above, the input below.
QWidget *labelled(const QString &label, QWidget *input, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = bareColumn(box, 4);
    column->addWidget(plainLabel(label, 12, QFont::Bold, box, { .colour = uxMutedText(), .wrap = true }));
    // The input was created under another parent. From here the box owns it, so hiding or deleting
    // the box takes the label and the input together.
    input->setParent(box);
    column->addWidget(input);
    return box;
}

// Returns the frame and hands its column back through inner, with the title already in the first
// row. The caller appends its own rows below. inner is written unconditionally, so it must not be
// null.
QFrame *group(const QString &title, QWidget *parent, QVBoxLayout **inner)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("group"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    column->addWidget(plainLabel(title, 13, QFont::ExtraBold, frame, { .wrap = true }));
    *inner = column;
    return frame;
}

// The sheet stores plain days, while the date fields take a date-time: 5 March 2024 becomes 5
// March 2024 12:00 local time.
QDateTime atNoon(const QDate &day)
{
    // Noon keeps the shown day whatever the zone.
    return QDateTime(day, QTime(12, 0));
}

// One variant the shop may take, with its quantity and own price while it is chosen.
class VariantTile final : public QFrame
{
public:
    // The tile works on its own copy of the row, so ticking it leaves the loaded data untouched.
    // onToggle tells the sheet that the choice has changed.
    VariantTile(const pa::VariantRow &row, std::function<void()> onToggle, QWidget *parent) : QFrame(parent), m_row(row)
    {
        setObjectName(QStringLiteral("variant-") + row.id);
        setFrameShape(QFrame::StyledPanel);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        m_pick = new QCheckBox(this);
        m_pick->setObjectName(QStringLiteral("pick"));
        // An already adopted variant is shown ticked but locked. chosen() still leaves it out, so
        // the tick there means "in the shop" and not "take it now".
        m_pick->setChecked(row.alreadyAdopted || row.selected);
        m_pick->setEnabled(!row.alreadyAdopted);
        // The SKU is appended in brackets when there is one: label "Red" with SKU "R-1" reads "Red
        // (R-1)".
        QString label = row.label;
        if (row.sku && !row.sku->isEmpty())
            label += QStringLiteral(" (") + *row.sku + QStringLiteral(")");
        // The checkbox has no text of its own because the label beside it can wrap, so a screen
        // reader needs the name set here.
        m_pick->setAccessibleName(label);
        top->addWidget(m_pick);
        QLabel *name = plainLabel(label, 13, QFont::DemiBold, this,
            { .colour = row.alreadyAdopted ? uxMutedText() : QColor(), .wrap = true });
        name->setObjectName(QStringLiteral("label"));
        top->addWidget(name, 1);
        if (row.alreadyAdopted) {
            QLabel *mark = plainLabel(QStringLiteral("مضاف سابقاً"), 12, QFont::Bold, this,
                { .colour = QColor::fromRgba(UxColors::green), .wrap = true });
            mark->setObjectName(QStringLiteral("adoptedMark"));
            // Undoes the wrap asked for at creation, so the mark stays on one line while the
            // variant's name takes the remaining width.
            mark->setWordWrap(false);
            top->addWidget(mark);
        }
        column->addLayout(top);
        m_fields = new QWidget(this);
        auto *pair = bareRow(m_fields, 8);
        m_quantity = numberField(QStringLiteral("quantity"), QString(), m_fields);
        m_price = numberField(QStringLiteral("price"), QString(), m_fields);
        pair->addWidget(labelled(QStringLiteral("الكمية"), m_quantity, m_fields), 1);
        // The default price appears in the label and not in the field, so an empty field stays
        // distinct from a typed price. A default that can't be read as a number is shown as 0.
        pair->addWidget(
            labelled(QStringLiteral("سعر خاص (") + formatMoney(readNumber(QJsonValue(row.defaultPrice)).value_or(0))
                    + QStringLiteral(")"),
                m_price, m_fields),
            1);
        column->addWidget(m_fields);
        m_fields->setVisible(chosen());
        // Connected after the initial setChecked(), so building a tile doesn't call back into the
        // sheet. m_row.selected has to change before onToggle(), since the sheet's refresh() reads
        // it through row() to count the chosen variants. Unticking hides the fields without
        // clearing them, so ticking again brings the typed values back.
        QObject::connect(m_pick, &QCheckBox::toggled, this, [this, onToggle](bool on) {
            m_row.selected = on;
            m_fields->setVisible(chosen());
            onToggle();
        });
    }

    // Decides whether the quantity and price fields show. The second test matters when a row
    // arrives both selected and already adopted.
    bool chosen() const { return m_row.selected && !m_row.alreadyAdopted; }
    // Merges the stored row with the current field texts. The texts are included even while the
    // fields are hidden, so a reader has to look at the selection flags before using them.
    pa::VariantRow row() const
    {
        pa::VariantRow out = m_row;
        out.quantity = m_quantity->text();
        out.price = m_price->text();
        return out;
    }

private:
    // selected is kept current by the checkbox, while quantity and price here stay as loaded; the
    // live texts come from row().
    pa::VariantRow m_row;
    QCheckBox *m_pick;
    QWidget *m_fields;
    QLineEdit *m_quantity;
    QLineEdit *m_price;
};

// Moves from loading to ready or failed, and from ready to sending and back if sending fails.
// m_loading, m_loaded and m_submitting record the stage, and refresh() turns them into what is
// visible and pressable.
class AdoptSheet final : public QWidget
{
public:
    // The passed product supplies the title, the suggested prices and the id, so these are
    // available before the load answers.
    AdoptSheet(AppState &state, QJsonObject product) : m_state(state), m_product(std::move(product))
    {
        setObjectName(QStringLiteral("adoptSheet"));
        SheetFrame frame(this, SheetFrame::Layout::plainBody, {}, 12);
        QWidget *body = frame.body();
        QVBoxLayout *column = frame.column();
        QLabel *title = plainLabel(
            QStringLiteral("إضافة «") + m_product.value(QStringLiteral("name")).toString() + QStringLiteral("» لمتجري"),
            18, QFont::ExtraBold, body, { .wrap = true });
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
        m_spinner = new Spinner(30, 3, QColor::fromRgba(UxColors::gold), body);
        m_spinner->setObjectName(QStringLiteral("loading"));
        column->addWidget(m_spinner, 0, Qt::AlignHCenter);

        // buildForm() assigns most of the widget pointers. It has to run before the connections
        // and the first refresh() below, which dereference them.
        column->addWidget(buildForm(body));

        m_error
            = plainLabel(QString(), 13, QFont::Bold, body, { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setVisible(false);
        column->addWidget(m_error);
        m_submit = UxButton::cta(
            QStringLiteral("إضافة لمتجري"), [this] { submit(); }, UxIcon::Add, true, false, body);
        m_submit->setObjectName(QStringLiteral("adopt"));
        m_submit->setMinimumHeight(48);
        column->addWidget(m_submit);
        column->addStretch(1);
        frame.finish();
        // sizeHint() reads the height through this pointer, so it must be set before a layout asks
        // for the sheet's size.
        m_body = body;

        connect(m_supplier, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
        connect(m_autoReorder, &QCheckBox::toggled, this, [this] { refresh(); });
        // Brings the widgets to the loading stage before the requests start: spinner shown, form
        // hidden, button without an action.
        refresh();
        spawn(load(), QStringLiteral("adopt sheet load"));
    }

    // As tall as its content; the window's share caps it and the rest scrolls.
    QSize sizeHint() const override { return { 560, m_body->sizeHint().height() + 4 }; }

private:
    // m_form is created first because datesGroup() and reorderGroup() use it as the parent of
    // their widgets. The warehouse box and the variant list stay empty until apply() fills them.
    QWidget *buildForm(QWidget *parent)
    {
        m_form = new QWidget(parent);
        auto *form = bareColumn(m_form, 12);
        auto *prices = new QHBoxLayout;
        prices->setSpacing(10);
        m_basePrice = numberField(QStringLiteral("basePrice"), QString(), m_form);
        m_basePrice->setText(pa::priceText(m_product.value(QStringLiteral("suggestedPrice"))));
        m_costPrice = numberField(QStringLiteral("costPrice"), QString(), m_form);
        m_costPrice->setText(pa::priceText(m_product.value(QStringLiteral("suggestedCostPrice"))));
        prices->addWidget(labelled(QStringLiteral("سعر البيع في متجري"), m_basePrice, m_form), 1);
        prices->addWidget(labelled(QStringLiteral("سعر التكلفة (اختياري)"), m_costPrice, m_form), 1);
        form->addLayout(prices);

        m_warehouse = new QComboBox(m_form);
        m_warehouse->setObjectName(QStringLiteral("warehouse"));
        m_warehouse->setMinimumHeight(40);
        form->addWidget(labelled(QStringLiteral("مستودع الكمية الأولية"), m_warehouse, m_form));
        form->addWidget(datesGroup());
        form->addWidget(reorderGroup());

        // This block and the variants header are alternatives: refresh() shows the single opening
        // quantity for a product without variants, and the header otherwise.
        m_simple = new QWidget(m_form);
        auto *simple = new QVBoxLayout(m_simple);
        simple->setContentsMargins(0, 0, 0, 0);
        // The 0 is a placeholder and not a value, so an untouched field gives form() an empty
        // text.
        m_initialQty = numberField(QStringLiteral("initialQuantity"), QStringLiteral("0"), m_simple);
        simple->addWidget(labelled(QStringLiteral("الكمية الأولية (اختياري)"), m_initialQty, m_simple));
        simple->addWidget(plainLabel(QStringLiteral("منتج بسيط بلا متغيّرات — يُضاف كوحدة واحدة قابلة للبيع."), 12,
            QFont::Normal, m_simple, { .colour = uxMutedText(), .wrap = true }));
        form->addWidget(m_simple);
        m_variantsHeader = plainLabel(QString(), 14, QFont::ExtraBold, m_form, { .wrap = true });
        m_variantsHeader->setObjectName(QStringLiteral("variantsHeader"));
        form->addWidget(m_variantsHeader);
        // Holds the tiles that apply() creates. The form's column takes ownership of this layout
        // through addLayout().
        m_variantList = new QVBoxLayout;
        m_variantList->setSpacing(8);
        form->addLayout(m_variantList);
        return m_form;
    }

    // The date fields just display. The days live in m_productionDay and m_expiryDay, so a pick or
    // a clear changes the member first and then calls refresh().
    QWidget *datesGroup()
    {
        QVBoxLayout *dates = nullptr;
        QWidget *box = group(QStringLiteral("تواريخ الصلاحية"), m_form, &dates);
        m_production = new UxDateField(QStringLiteral("تاريخ الإنتاج (اختياري)"), std::nullopt, {}, {}, m_form);
        m_production->setObjectName(QStringLiteral("productionDate"));
        m_expiry = new UxDateField(QStringLiteral("تاريخ انتهاء الصلاحية (اختياري)"), std::nullopt, {}, {}, m_form);
        m_expiry->setObjectName(QStringLiteral("expiryDate"));
        m_production->setOnPick([this] { spawn(pick(true), QStringLiteral("adopt date")); });
        m_expiry->setOnPick([this] { spawn(pick(false), QStringLiteral("adopt date")); });
        dates->addWidget(m_production);
        dates->addWidget(m_expiry);
        dates->addWidget(plainLabel(QStringLiteral("مأخوذة من المنصة — عدّلها لتُحفَظ على منتجك."), 12, QFont::Normal,
            m_form, { .colour = uxMutedText(), .wrap = true }));
        return box;
    }

    QWidget *reorderGroup()
    {
        QVBoxLayout *reorder = nullptr;
        QWidget *box = group(QStringLiteral("الطلب التلقائي من المورد"), m_form, &reorder);
        m_supplier = new QComboBox(m_form);
        m_supplier->setObjectName(QStringLiteral("supplier"));
        m_supplier->setMinimumHeight(40);
        reorder->addWidget(labelled(QStringLiteral("المورّد"), m_supplier, m_form));
        m_autoReorder = new QCheckBox(QStringLiteral("تفعيل الطلب التلقائي لهذا المنتج"), m_form);
        m_autoReorder->setObjectName(QStringLiteral("autoReorder"));
        reorder->addWidget(m_autoReorder);
        // Created with its final text; refresh() decides whether it shows, each time the supplier
        // or the checkbox changes.
        m_reorderWarning = plainLabel(QStringLiteral("لن يعمل الطلب التلقائي بدون اختيار مورّد لهذا المنتج."), 12,
            QFont::Bold, m_form, { .colour = QColor::fromRgba(UxColors::red), .wrap = true });
        m_reorderWarning->setObjectName(QStringLiteral("reorderWarning"));
        reorder->addWidget(m_reorderWarning);
        auto *rule = new QHBoxLayout;
        rule->setSpacing(10);
        m_threshold = numberField(QStringLiteral("reorderThreshold"), QString(), m_form);
        m_reorderQuantity = numberField(QStringLiteral("reorderQuantity"), QString(), m_form);
        rule->addWidget(labelled(QStringLiteral("حد إعادة الطلب"), m_threshold, m_form), 1);
        rule->addWidget(labelled(QStringLiteral("كمية الطلب من المورد"), m_reorderQuantity, m_form), 1);
        reorder->addLayout(rule);
        m_mode = new QComboBox(m_form);
        m_mode->setObjectName(QStringLiteral("mode"));
        m_mode->setMinimumHeight(40);
        // form() sends the item data, not the text, so the wording can change freely while
        // "manual" and "auto" must stay. The first item added to an empty box becomes current,
        // which makes manual the default.
        m_mode->addItem(QStringLiteral("يدوي (يُنشَأ مُعلّقاً)"), QStringLiteral("manual"));
        m_mode->addItem(QStringLiteral("تلقائي (يُرسَل فوراً)"), QStringLiteral("auto"));
        reorder->addWidget(labelled(QStringLiteral("وضع الطلب"), m_mode, m_form));
        return box;
    }

    // The three loads go out together; the sheet offers the write only once all three answered.
    PageTask<> load()
    {
        ApiClient *api = &m_state.api();
        const QString id = m_product.value(QStringLiteral("id")).toString();
        QString failure;
        std::optional<pa::Loaded> loaded;
        // An exception from any request, or from reading the answers, ends up in the catch with
        // loaded still empty. Partial answers are therefore not applied to the form.
        try {
            auto product = api->getPlatformCatalogProduct(id);
            auto warehouses = api->listWarehouses();
            auto suppliers = api->listSuppliers();
            const QJsonObject full = co_await std::move(product);
            const QList<QJsonObject> warehouseList = co_await std::move(warehouses);
            const QList<QJsonObject> supplierList = co_await std::move(suppliers);
            loaded = pa::readLoaded(full, warehouseList, supplierList);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        // Cleared on success and on failure alike, so the spinner goes away in both cases. After a
        // failure the form appears with the error below it and a button that has no action.
        m_loading = false;
        if (loaded)
            apply(*loaded);
        else
            showError(failure);
        // Set after apply(), because filling the supplier box can trigger refresh() midway. Such a
        // refresh still sees false and gives the button no action; the one below does.
        m_loaded = bool(loaded);
        refresh();
    }

    void apply(const pa::Loaded &loaded)
    {
        for (const QJsonObject &w : loaded.warehouses) {
            const QString name = w.value(QStringLiteral("name")).toString();
            // A nameless warehouse is shown as a dash but keeps its id as item data, so it can
            // still be chosen and sent.
            m_warehouse->addItem(name.isEmpty() ? QStringLiteral("—") : name, w.value(QStringLiteral("id")).toString());
        }
        // findData() gives -1 for an id that isn't listed, and max() turns that into the first
        // entry. With ids a and b, default b selects index 1 and default z selects index 0.
        if (loaded.defaultWarehouseId)
            m_warehouse->setCurrentIndex(std::max(0, m_warehouse->findData(*loaded.defaultWarehouseId)));
        m_supplier->clear();
        m_supplier->addItem(QStringLiteral("— بلا مورّد —"), QString());
        for (const QJsonObject &s : loaded.suppliers) {
            const QString name = s.value(QStringLiteral("name")).toString();
            m_supplier->addItem(name.isEmpty() ? QStringLiteral("—") : name, s.value(QStringLiteral("id")).toString());
        }
        m_productionDay = loaded.productionDate;
        m_expiryDay = loaded.expiryDate;
        for (const pa::VariantRow &row : loaded.variants) {
            auto *tile = new VariantTile(
                row, [this] { refresh(); }, m_form);
            m_variantList->addWidget(tile);
            // The form may already be on screen at this point, and a child added to a visible
            // parent stays hidden until it is shown.
            tile->show();
            // The list merely points at the tiles in display order; m_form owns them as their
            // parent.
            m_tiles.append(tile);
        }
        // The tiles have changed the body's height, on which sizeHint() depends, so the
        // surrounding layout is told to ask again.
        updateGeometry();
    }

    // Takes a fresh snapshot of all tiles in display order. Unticked and already adopted rows are
    // included; leaving them out is up to the functions that receive the list.
    QList<pa::VariantRow> rows() const
    {
        QList<pa::VariantRow> out;
        for (const VariantTile *tile : m_tiles)
            out.append(tile->row());
        return out;
    }

    // Runs from refresh() as well as submit(), so it must also work before the load has answered,
    // when the boxes may be empty. Numbers stay as typed text; pa::buildBody() turns the result
    // into a request or an error.
    pa::AdoptForm form() const
    {
        pa::AdoptForm f;
        f.basePrice = m_basePrice->text();
        f.costPrice = m_costPrice->text();
        f.initialQty = m_initialQty->text();
        f.reorderThreshold = m_threshold->text();
        f.reorderQuantity = m_reorderQuantity->text();
        // An empty box has index -1. warehouseId is then left unset instead of becoming an empty
        // id.
        if (m_warehouse->currentIndex() >= 0)
            f.warehouseId = m_warehouse->currentData().toString();
        // The "no supplier" entry carries empty data, so choosing it leaves supplierId unset.
        const QString supplier = m_supplier->currentData().toString();
        if (!supplier.isEmpty())
            f.supplierId = supplier;
        f.productionDate = m_productionDay;
        f.expiryDate = m_expiryDay;
        f.autoReorderEnabled = m_autoReorder->isChecked();
        f.autoReorderMode = m_mode->currentData().toString();
        f.variants = rows();
        return f;
    }

    // Recomputes the state-dependent widgets from the members, whichever of them changed. It runs
    // after a tile, supplier or date change, after loading, and around sending, so new state needs
    // just a member and a line here.
    void refresh()
    {
        m_spinner->setVisible(m_loading);
        m_form->setVisible(!m_loading);
        // Adding the first entry selects it, which fires currentIndexChanged and enters refresh()
        // again. The nested call finds one entry and adds nothing, so the recursion ends there.
        if (m_supplier->count() == 0)
            m_supplier->addItem(QStringLiteral("— بلا مورّد —"), QString());
        // Uses the same form value as submit(), so the warning matches what would be sent.
        m_reorderWarning->setVisible(pa::reorderWithoutSupplier(form()));
        const bool hasVariants = !m_tiles.isEmpty();
        m_simple->setVisible(!hasVariants);
        m_variantsHeader->setVisible(hasVariants);
        m_variantsHeader->setText(QStringLiteral("المتغيّرات المتوفرة لديك (") + QString::number(pa::chosenCount(rows()))
            + QStringLiteral(" مختارة)"));
        auto dateOf = [](const std::optional<QDate> &day) {
            return day ? std::optional<QDateTime>(atNoon(*day)) : std::nullopt;
        };
        m_production->setValue(dateOf(m_productionDay));
        m_expiry->setValue(dateOf(m_expiryDay));
        // The date fields keep the clear actions, so these hold a guarded pointer and do nothing
        // once the sheet is gone.
        QPointer<AdoptSheet> self(this);
        // With no day set the field gets an empty action, as there is nothing to clear. Inside the
        // action refresh() comes last because it replaces this very action, and no capture is used
        // afterwards.
        m_production->setOnClear(m_productionDay ? UxDateField::Action([self] {
            if (self) {
                self->m_productionDay.reset();
                self->refresh();
            }
        })
                                                 : UxDateField::Action());
        m_expiry->setOnClear(m_expiryDay ? UxDateField::Action([self] {
            if (self) {
                self->m_expiryDay.reset();
                self->refresh();
            }
        })
                                         : UxDateField::Action());
        m_submit->setBusy(m_submitting);
        m_submit->setLabel(m_submitting ? QStringLiteral("جارٍ الإضافة…") : QStringLiteral("إضافة لمتجري"));
        // A sheet whose load failed offers no write built from it: the button has no action, so it
        // stays disabled whatever redraws it.
        m_submit->setOnPressed(m_loaded ? UxButton::Action([this] { submit(); }) : UxButton::Action());
    }

    // Serves both date fields; production selects which member is read and written.
    PageTask<> pick(bool production)
    {
        const std::optional<QDate> current = production ? m_productionDay : m_expiryDay;
        // The picker opens on the day already chosen, or on today when none is set.
        auto picking = pickDate(this, current.value_or(QDate::currentDate()), kFirstDay, kLastDay);
        const std::optional<QDate> day = co_await std::move(picking);
        // Closing the picker without a day keeps the earlier choice; removing a day goes through
        // the field's clear action.
        if (!day)
            co_return;
        (production ? m_productionDay : m_expiryDay) = *day;
        refresh();
    }

    // An empty text hides the label, which is how submit() removes the error of an earlier
    // attempt.
    void showError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    // Validates first and sends after. While the form is invalid nothing is sent and m_submitting
    // stays false, so the button remains pressable.
    void submit()
    {
        // Stops a second press while a request is running, and a press before the data has
        // arrived.
        if (m_submitting || !m_loaded)
            return;
        const pa::BuiltBody built = pa::buildBody(form());
        if (!built.body) {
            showError(built.error);
            return;
        }
        // Set before refresh(), which reads it to make the button busy and change its label.
        m_submitting = true;
        showError(QString());
        refresh();
        // The client sends the same body again under the key it kept for it, so pressed again after a
        // lost reply it adopts once.
        const QString id = m_product.value(QStringLiteral("id")).toString();
        // Success closes the sheet with true, so m_submitting is reset in the failure callback
        // alone. There the typed values are kept, and the user can correct them and press again.
        auto sending = parts::sendAndCloseSheet(
            this, m_state.api().adoptPlatformProduct(id, *built.body),
            [](const QJsonObject &) { return QVariant(true); },
            [this](const QString &failure) {
                m_submitting = false;
                showError(failure);
                refresh();
            });
        spawn(std::move(sending), QStringLiteral("adoption"));
    }

    // Held by reference, so the application state must outlive the sheet.
    AppState &m_state;
    QJsonObject m_product;
    bool m_loading = true;
    bool m_loaded = false;
    bool m_submitting = false;
    // No value means the date is not given. These members are the source for both the display and
    // the request, not the date fields.
    std::optional<QDate> m_productionDay;
    std::optional<QDate> m_expiryDay;
    QWidget *m_body = nullptr;
    Spinner *m_spinner;
    QWidget *m_form;
    QLineEdit *m_basePrice;
    QLineEdit *m_costPrice;
    QComboBox *m_warehouse;
    UxDateField *m_production;
    UxDateField *m_expiry;
    QComboBox *m_supplier;
    QCheckBox *m_autoReorder;
    QLabel *m_reorderWarning;
    QLineEdit *m_threshold;
    QLineEdit *m_reorderQuantity;
    QComboBox *m_mode;
    QWidget *m_simple;
    QLineEdit *m_initialQty;
    QLabel *m_variantsHeader;
    QVBoxLayout *m_variantList;
    QList<VariantTile *> m_tiles;
    QLabel *m_error;
    UxButton *m_submit;
};

} // namespace

// Waits until the sheet closes. The product is taken by value, so the caller's object need not
// live that long.
QCoro::Task<bool> showAdoptSheet(QWidget *context, AppState &state, QJsonObject product)
{
    // The factory moves the product into the sheet, so it can build one sheet and no more.
    auto sheet = uxShowSheet<bool>(
        context, { .maxHeightFraction = 0.92 }, [&] { return new AdoptSheet(state, std::move(product)); });
    const std::optional<bool> adopted = co_await std::move(sheet);
    // A sheet dismissed without a result gives no value, which counts as not adopted.
    co_return adopted.value_or(false);
}
