/*
 * Builds the warehouse list page and runs its add, edit and delete flows. The constructor gives
 * the shared list page a loader, a row builder and an add action, and each row carries its own
 * edit and delete actions. Adding and editing share one path: the branches are read first, then
 * the dialog opens on a copy of the record's fields and closes with a JSON body, which is sent to
 * the create or update call. Deletion asks first and then sends the id. The dialog itself makes no
 * save request; it only hands its body back through the navigator.
 */
#include "screens/inventory/warehouses_screen.h"

#include "data/api_client.h"
#include "services/customer_view.h"
#include "services/warehouse_form.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace kit;

using customer_view::textOf;

namespace {

// Builds one card: onTap goes to the card as a whole, onDelete to the button at its end. The
// content widget is created without a parent and handed to the card at the end.
QWidget *warehouseRow(const QJsonObject &warehouse, std::function<void()> onTap, std::function<void()> onDelete)
{
    auto *body = new QWidget;
    auto *row = bareRow(body, 12);
    auto *square = new QLabel(body);
    square->setFixedSize(44, 44);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(Icons::pixmap(QStringLiteral("warehouse"), Qt::white, 24, 2.0));
    square->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 12px;").arg(QColor::fromRgba(UxColors::navy).name()));
    row->addWidget(square, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    QLabel *name = plainLabel(customer_view::nameOrDash(warehouse), 14, QFont::Bold, body);
    name->setObjectName(QStringLiteral("name"));
    nameLine->addWidget(name);
    // Only a JSON true shows the star. A missing value, null, 1 or the text "true" compares
    // unequal, because QJsonValue equality also compares the type.
    if (warehouse.value(QStringLiteral("isDefault")) == QJsonValue(true)) {
        auto *star = new QLabel(body);
        star->setObjectName(QStringLiteral("defaultStar"));
        star->setPixmap(Icons::pixmap(QStringLiteral("star"), QColor::fromRgba(UxColors::gold), 18, 2.0));
        nameLine->addWidget(star);
    }
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    const QString address = textOf(warehouse.value(QStringLiteral("address")));
    // Without an address the whole line is left out, so no place icon stands alone above the
    // badge.
    if (!address.isEmpty()) {
        auto *addressLine = new QHBoxLayout;
        addressLine->setSpacing(4);
        auto *place = new QLabel(body);
        // A pixmap has its colour painted in, so it is set through uxFollowTheme with a callback
        // that draws it again in the current muted colour.
        uxFollowTheme(
            place, [place] { place->setPixmap(Icons::pixmap(QStringLiteral("place"), uxMutedText(), 14, 2.0)); });
        addressLine->addWidget(place);
        QLabel *text = mutedLabel(address, 12, body);
        text->setObjectName(QStringLiteral("address"));
        // Ignored makes the layout disregard the label's width hint, so a long address takes the
        // space left beside the icon instead of widening the row.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        addressLine->addWidget(text, 1);
        texts->addLayout(addressLine);
    }
    const bool active = warehouse_form::isActive(warehouse);
    auto *badge = new UxBadge(active ? QStringLiteral("نشط") : QStringLiteral("متوقف"),
        active ? UxTone::success : UxTone::neutral, UxIcon::None, body);
    badge->setObjectName(QStringLiteral("state"));
    // The alignment keeps the badge at its own width; without it the column would stretch it
    // across the card.
    texts->addWidget(badge, 0, Qt::AlignLeading);
    row->addLayout(texts, 1);

    auto *remove = new QToolButton(body);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setAccessibleName(QStringLiteral("حذف"));
    remove->setToolTip(QStringLiteral("حذف"));
    remove->setIcon(Icons::icon(QStringLiteral("delete_outline"), QColor::fromRgba(UxColors::red), 22));
    remove->setIconSize(QSize(22, 22));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    // The lambda keeps its own copy of onDelete, and the button as context ends the connection
    // with it. The callback must not be empty, since calling an empty std::function throws.
    QObject::connect(remove, &QToolButton::clicked, remove, [onDelete] { onDelete(); });
    row->addWidget(remove, 0, Qt::AlignVCenter);

    auto *card = new UxCard(body, QMargins(12, 12, 8, 12), std::nullopt, std::nullopt, false, std::move(onTap));
    card->setObjectName(QStringLiteral("warehouseRow"));
    // All rows share one object name, so the id property is what tells one card from another.
    card->setProperty("warehouseId", textOf(warehouse.value(QStringLiteral("id"))));
    return card;
}

// The form for a new or existing warehouse. Inputs are bound to members of m_record through
// m_form, while the map point has no input and is written into m_record directly. Save turns the
// fields into a body and closes with it.
class WarehouseDialog final : public FieldsDialog
{
public:
    WarehouseDialog(
        const QList<QJsonObject> &branches, const std::optional<QJsonObject> &warehouse, MapPickerOptions mapOptions)
        : FieldsDialog(warehouse ? QStringLiteral("تعديل مستودع") : QStringLiteral("مستودع جديد"), Look::filling)
        , m_editing(warehouse.has_value())
        , m_record(warehouse_form::fieldsOf(warehouse))
        , m_mapOptions(mapOptions)
    {
        setObjectName(QStringLiteral("warehouseDialog"));
        QLineEdit *name = m_form.text(&Fields::name,
            textField(QStringLiteral("name"), QStringLiteral("الاسم"), m_record.name, QStringLiteral("warehouse")));
        m_form.text(&Fields::address,
            textField(QStringLiteral("address"), QStringLiteral("العنوان"), m_record.address, QStringLiteral("place")));
        auto *branch = new kit::DropDown(this);
        branch->setObjectName(QStringLiteral("branch"));
        branch->setAccessibleName(QStringLiteral("الفرع (اختياري)"));
        // The entry without a branch carries an empty id and must stay first, because index 0 is
        // the fallback below.
        branch->addItem(QStringLiteral("(بلا فرع)"), QString());
        for (const QJsonObject &each : branches)
            branch->addItem(customer_view::nameOrDash(each), textOf(each.value(QStringLiteral("id"))));
        // With branches A and B the entries are 0 (none), 1 (A) and 2 (B), so a record of B
        // selects 2. An id that is not in the list gives -1 from findData and falls back to 0, as
        // does a record without a branch.
        const int chosen = m_record.branchId ? branch->findData(*m_record.branchId) : 0;
        branch->setCurrentIndex(chosen < 0 ? 0 : chosen);
        addField(QStringLiteral("الفرع (اختياري)"), m_form.choice(&Fields::branchId, branch));
        toggle(&Fields::isDefault, QStringLiteral("isDefault"), QStringLiteral("افتراضي"));
        // A new warehouse gets no active switch; its flag stays as fieldsOf set it.
        if (m_editing)
            toggle(&Fields::isActive, QStringLiteral("isActive"), QStringLiteral("نشط"));
        m_point = new QPushButton(this);
        m_point->setObjectName(QStringLiteral("mapPoint"));
        m_point->setProperty("variant", "outlined");
        m_point->setIcon(Icons::icon(QStringLiteral("map"), uxOnSurface(), 18));
        m_point->setCursor(Qt::PointingHandCursor);
        connect(
            m_point, &QPushButton::clicked, this, [this] { spawn(pickPoint(), QStringLiteral("warehouses: map")); });
        addRow(m_point);
        showPoint();
        // Focus given to the dialog lands in the name field.
        setFocusProxy(name);
    }

protected:
    // When warehouse_form::body returns nothing, the dialog stays open with the input kept.
    // Otherwise the body becomes the route's result.
    void save() override
    {
        const std::optional<QJsonObject> body = warehouse_form::body(m_form.read(), m_editing);
        if (body)
            RootNavigator::close(this, QVariant::fromValue(*body));
    }

private:
    // The point is the one last picked on the map.
    using Fields = warehouse_form::Fields;

    // The member pointer serves twice: it reads the starting value from m_record and tells the
    // form which field the switch fills. For &Fields::isDefault both therefore concern the same
    // flag.
    void toggle(bool Fields::*member, const QString &name, const QString &text)
    {
        const kit::SwitchRow shown = kit::switchRow(name, text, m_record.*member, this);
        m_form.toggle(member, shown.toggle);
        addRow(shown.row);
    }

    // Runs once at construction and again after each pick, so the button text follows m_record.
    // Only a complete pair of coordinates gets the left-to-right wrapping.
    void showPoint()
    {
        const QString label = warehouse_form::pointLabel(m_record.latitude, m_record.longitude);
        // Two numbers read left to right inside the right-to-left dialog.
        m_point->setText(m_record.latitude && m_record.longitude ? uxLtr(label) : label);
    }

    PageTask<> pickPoint()
    {
        auto picking = showMapPicker(this, m_record.latitude, m_record.longitude, m_mapOptions);
        const std::optional<MapPickResult> picked = co_await std::move(picking);
        // Closing the picker without a choice leaves the earlier point and the button text as they
        // were.
        if (!picked)
            co_return;
        m_record.latitude = picked->latitude;
        m_record.longitude = picked->longitude;
        showPoint();
    }

    bool m_editing;
    Fields m_record;
    // Must stay declared after m_record: members are initialised in declaration order, and the
    // binding takes m_record as its argument.
    kit::FormBinding<Fields> m_form { m_record };
    MapPickerOptions m_mapOptions;
    QPushButton *m_point;
};

} // namespace

WarehousesScreen::WarehousesScreen(AppState &state, QWidget *parent)
    : parts::RecordListPage(state, QStringLiteral("wh-"), RecordKind::warehouses | RecordKind::branches, parent)
{
    setObjectName(QStringLiteral("warehousesScreen"));
    // Turns a loaded list into a fresh scrolling column. The second callback the page offers is
    // not used here.
    list_page_parts::RecordView::Builder rows
        = [this](const QList<QJsonObject> &warehouses, std::function<void()>) -> QWidget * {
        QVBoxLayout *column = nullptr;
        // The scroll area is returned while its column comes back through the pointer. The bottom
        // margin of kFabRoom lets the last row scroll clear of the floating add button.
        QScrollArea *scroll = uxScrollColumn(&column, QMargins(16, 16, 16, kFabRoom), 8);
        for (const QJsonObject &warehouse : warehouses) {
            column->addWidget(warehouseRow(warehouse,
                list_page_parts::editAction(this, warehouse, QStringLiteral("warehouses: edit")),
                list_page_parts::deleteAction(this, warehouse, QStringLiteral("warehouses: delete"))));
        }
        // Takes up the spare height, so a few rows stay together at the top.
        column->addStretch(1);
        return scroll;
    };
    // The add button uses the same edit action as the rows, but with no record.
    fillPage({ .section = AppSection::warehouses,
        .title = title(),
        .load = list_page_parts::loadAll(&m_state.api(), &ApiClient::listWarehouses),
        .builder = std::move(rows),
        .emptyText = QStringLiteral("لا توجد مستودعات. اضغط + لإضافة مستودع."),
        .addLabel = QStringLiteral("مستودع جديد"),
        .addName = QStringLiteral("addWarehouse"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("warehouses: add")) });
}

// Shows a short message; if the page has no navigator above it, the message is dropped.
void WarehousesScreen::snack(const QString &text)
{
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

// The record is taken by value because the coroutine still needs it after suspending, when the
// caller's argument may be gone.
PageTask<> WarehousesScreen::addOrEdit(std::optional<QJsonObject> warehouse)
{
    QList<QJsonObject> branches;
    try {
        auto reading = m_state.api().listBranches();
        branches = co_await std::move(reading);
    } catch (const std::exception &error) {
        // Without its branches the dialog cannot offer a true choice, so it does not open.
        snack(QStringLiteral("فشل تحميل الفروع: ") + errorText(error));
        // This path ends before saveFromDialog, so it reports the end of the action itself.
        emit actionEnded();
        co_return;
    }
    // The id comes from the record being edited and the create and update calls are both passed
    // along, so one call covers new and existing warehouses.
    auto editing = saveFromDialog(new WarehouseDialog(branches, warehouse, m_mapOptions),
        list_page_parts::idOf(warehouse, textOf), &ApiClient::createWarehouse, &ApiClient::updateWarehouse);
    co_await std::move(editing);
}

PageTask<> WarehousesScreen::remove(QJsonObject warehouse)
{
    // The question is not awaited here: its pending answer goes to deleteAfterAsking together with
    // the id and the delete call.
    auto deleting
        = deleteAfterAsking(askDelete(this, QStringLiteral("حذف المستودع"), warehouse_form::deleteQuestion(warehouse)),
            textOf(warehouse.value(QStringLiteral("id"))), &ApiClient::deleteWarehouse);
    co_await std::move(deleting);
}
