/*
 * Puts the vehicle records on a page of cards and changes them through a dialog and a delete
 * question. The constructor gives the base page a loader on the API client and a builder that
 * turns a record into a card, whose tap and bin carry the edit and delete actions. The dialog
 * copies the record into its own fields, checks them on saving and closes with a JSON body.
 * addOrEdit passes that body's dialog on together with the create and update calls, and remove
 * pairs its question with the delete call.
 */
#include "screens/logistics/vehicles_screen.h"

#include "data/api_client.h"
#include "services/delivery_forms.h"
#include "services/delivery_view.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/ux/card_list.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/elided_line.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

using namespace kit;

using delivery_view::textOf;

namespace {

// The record is read once, while the card is built, so a changed vehicle needs a new card. The
// contents are laid out in a plain widget first and handed to fillListCard last, together with the
// plate and the tap action.
class VehicleCard final : public QWidget
{
public:
    VehicleCard(const QJsonObject &vehicle, std::function<void()> open, std::function<void()> remove, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("vehicleCard"));
        // The cards share one object name, so the id is kept as a property by which a single card
        // can be found.
        setProperty("vehicleId", textOf(vehicle.value(QStringLiteral("id"))));
        const bool active = delivery_forms::vehicleIsActive(vehicle);
        auto *content = new QWidget;
        auto *row = bareRow(content, 12);
        // Navy with a white icon for an active vehicle, light grey with a grey icon for a stopped one.
        const QString icon = VehiclesScreen::iconForType(textOf(vehicle.value(QStringLiteral("type"))));
        // The colours are given as functions, so the look is asked for when they are called. They
        // capture just the flag, not the record, which is a reference that may be gone by then.
        auto *tile = new list_page_parts::CardTile(
            icon,
            [active] {
                return active ? QColor::fromRgba(UxColors::navy) : uxByTheme(UxColors::line, UxColors::darkLine);
            },
            [active] { return active ? QColor(Qt::white) : uxMutedText(); }, content);
        tile->setObjectName(QStringLiteral("vehicleTile"));
        tile->setProperty("iconName", icon);
        tile->setProperty("active", active);
        row->addWidget(tile, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        QString plate = textOf(vehicle.value(QStringLiteral("plate")));
        // Replaced before the label is made, because the same text also goes to fillListCard
        // below; an empty plate shows as a dash in both.
        if (plate.isEmpty())
            plate = QStringLiteral("—");
        QLabel *plateLabel = plainLabel(plate, 15, QFont::Bold, content);
        plateLabel->setObjectName(QStringLiteral("plate"));
        top->addWidget(plateLabel);
        auto *badge = new UxBadge(active ? QStringLiteral("نشطة") : QStringLiteral("متوقفة"),
            active ? UxTone::success : UxTone::neutral, UxIcon::None, content);
        badge->setObjectName(QStringLiteral("activeBadge"));
        top->addWidget(badge, 0, Qt::AlignVCenter);
        // The stretch takes the spare width, which keeps the badge next to the plate instead of at
        // the far edge.
        top->addStretch(1);
        texts->addLayout(top);
        auto *subtitle = new ElidedLine(delivery_forms::vehicleSubtitle(vehicle), content);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);

        // The callback is moved into the button, so it must not be used after this point.
        QToolButton *bin = list_page_parts::cardActionButton(
            list_page_parts::CardAction::remove, QStringLiteral("deleteVehicle"), std::move(remove), content);
        row->addWidget(bin, 0, Qt::AlignVCenter);

        list_page_parts::fillListCard(this, content, QStringLiteral("vehicleCardBox"), plate, std::move(open));
    }
};

// One type of the dialog: its icon and label in a pill, navy when chosen.
class TypeChip final : public QAbstractButton
{
public:
    TypeChip(const delivery_forms::VehicleType &type, QWidget *parent) : QAbstractButton(parent), m_type(type)
    {
        setObjectName(QStringLiteral("type-") + type.code);
        setAccessibleName(type.label);
        // A click on a checkable button flips its own state, so a click on the chosen chip would
        // clear it; chooseType runs on the click and checks it again.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QString code() const { return m_type.code; }
    QSize sizeHint() const override
    {
        // A label 50 wide gives 18 + 18 + 6 + 50 + 16 = 108. paintEvent then starts the text at 16
        // + 18 + 6 = 40 and leaves it 108 - 16 - 24 - 8 = 60, so the label fits with 10 to spare.
        // Change these numbers together with those in paintEvent.
        return { 18 + 18 + 6 + uxTextWidth(uxFont(13, QFont::DemiBold), m_type.label) + 16, 36 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Drawn one pixel inside the widget, because the pen straddles the outline and its outer
        // half would be cut off at the edge. At a height of 36 the box is 34 high and the corner
        // radius 17, which makes the ends half circles.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool on = isChecked();
        const QColor fill = on ? uxByTheme(UxColors::navy, UxColors::gold) : QColor(Qt::transparent);
        const QColor ink = on ? uxByTheme(UxColors::white, UxColors::navy) : uxOnSurface();
        painter.setPen(on ? Qt::NoPen : QPen(uxLine(), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The painter does not mirror coordinates, so the right-to-left place is worked out by
        // hand: in a chip 108 wide the icon starts at 108 - 16 - 18 = 74 instead of 16.
        const int iconX = rtl ? width() - 16 - 18 : 16;
        painter.drawPixmap(
            QRect(iconX, (height() - 18) / 2, 18, 18), Icons::pixmap(m_type.icon, ink, 18, devicePixelRatioF()));
        painter.setPen(ink);
        painter.setFont(uxFont(13, QFont::DemiBold));
        const QRect text
            = rtl ? QRect(8, 0, iconX - 6 - 8, height()) : QRect(iconX + 18 + 6, 0, width() - iconX - 24 - 8, height());
        // The side is already chosen for the direction. Without AlignAbsolute Qt would swap left
        // and right once more in a right-to-left layout.
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), m_type.label);
        if (hasFocus())
            uxPaintFocusRing(painter, this, box, box.height() / 2);
    }

private:
    delivery_forms::VehicleType m_type;
};

// Edits a copy of the vehicle, so the list's record stays as it was when the dialog is dismissed.
// Text fields and the switch are tied to members of Fields through m_form, while the type goes
// straight into m_record from the chips. Saving reads them together and closes the dialog with the
// JSON body as its result.
class VehicleDialog final : public FieldsDialog
{
public:
    explicit VehicleDialog(const std::optional<QJsonObject> &vehicle)
        : FieldsDialog(vehicle ? QStringLiteral("تعديل مركبة") : QStringLiteral("مركبة جديدة"), Look::filling)
        , m_existing(vehicle.has_value())
        , m_record(delivery_forms::vehicleFieldsOf(vehicle))
    {
        setObjectName(QStringLiteral("vehicleDialog"));
        const delivery_forms::VehicleFields &start = m_record;
        QLineEdit *plate = m_form.text(&Fields::plate,
            textField(QStringLiteral("plate"), QStringLiteral("اللوحة"), start.plate, QStringLiteral("sell")));

        auto *types = new QWidget(this);
        auto *typeColumn = new QVBoxLayout(types);
        typeColumn->setContentsMargins(0, 0, 0, 0);
        typeColumn->setSpacing(6);
        QLabel *typeLabel = plainLabel(QStringLiteral("النوع"), 12, QFont::DemiBold, types);
        typeLabel->setProperty("role", "fieldLabel");
        typeColumn->addWidget(typeLabel);
        // Four chips fit two to a line on a phone and on one line wider: a grid of two rows of two
        // keeps the order readable in both.
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        int index = 0;
        for (const delivery_forms::VehicleType &type : delivery_forms::vehicleTypes()) {
            auto *chip = new TypeChip(type, types);
            // The click handler outlives the loop, so it captures its own copy of the code and not
            // the loop's reference.
            const QString code = type.code;
            connect(chip, &QAbstractButton::clicked, this, [this, code] { chooseType(code); });
            // Filled row by row: index 1 lands in row 0, column 1, and index 2 in row 1, column 0.
            grid->addWidget(chip, index / 2, index % 2);
            m_chips.append(chip);
            ++index;
        }
        typeColumn->addLayout(grid);
        addRow(types);
        // Must follow the loop, since it marks the chips collected there. A type that no chip
        // carries leaves them all unchecked.
        chooseType(start.type);

        m_form.text(&Fields::model,
            textField(QStringLiteral("model"), QStringLiteral("الموديل"), start.model, QStringLiteral("info")));
        QLineEdit *capacity = m_form.text(&Fields::capacity,
            textField(QStringLiteral("capacity"), QStringLiteral("الحمولة"), start.capacity, QStringLiteral("scale")));
        // The hint just picks an on-screen keyboard; it does not filter what is typed, so the text
        // is judged in vehicleBody.
        capacity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        capacity->addAction(kit::unitIcon(QStringLiteral("كغ"), 24), QLineEdit::TrailingPosition);
        m_form.text(&Fields::note,
            textField(QStringLiteral("note"), QStringLiteral("ملاحظة"), start.note, QStringLiteral("notes")));
        // A new vehicle gets no switch, and its isActive keeps the value that vehicleFieldsOf gave
        // it.
        if (m_existing) {
            const kit::SwitchRow active
                = kit::switchRow(QStringLiteral("isActive"), QStringLiteral("نشطة"), start.isActive, this);
            m_form.toggle(&Fields::isActive, active.toggle);
            addRow(active.row);
        }
        setFocusProxy(plate);
    }

protected:
    // The outcome's error is set on each try, so the message follows the latest one. Without a
    // body the dialog stays open with what was typed.
    void save() override
    {
        const delivery_forms::VehicleBody outcome = delivery_forms::vehicleBody(m_form.read(), m_existing);
        setError(outcome.error);
        if (outcome.body)
            RootNavigator::close(this, QVariant::fromValue(*outcome.body));
    }

private:
    using Fields = delivery_forms::VehicleFields;

    // The chips are in no button group, so the single choice is made here: the code is stored,
    // then each chip is checked or unchecked by comparing its own code.
    void chooseType(const QString &code)
    {
        m_record.type = code;
        for (TypeChip *chip : std::as_const(m_chips))
            chip->setChecked(chip->code() == code);
    }

    bool m_existing;
    // The type is the chip last chosen.
    Fields m_record;
    // Built from m_record, so it has to be declared after it: members are initialised in order of
    // declaration.
    kit::FormBinding<Fields> m_form { m_record };
    QList<TypeChip *> m_chips;
};

} // namespace

QString VehiclesScreen::iconForType(const QString &type)
{
    return delivery_forms::vehicleTypeIcon(type);
}

// Adding and editing share editAction; the add button passes no vehicle where a card passes its
// own. The base page holds the state, which is why the loader takes the API client from m_state.
VehiclesScreen::VehiclesScreen(AppState &state, QWidget *parent)
    : parts::CardListPage(state, QStringLiteral("vehicles-"), RecordKind::vehicles, parent)
{
    setObjectName(QStringLiteral("vehiclesScreen"));
    fillPage({ .section = AppSection::vehicles,
        .title = title(),
        .load = list_page_parts::loadAll(&m_state.api(), &ApiClient::listVehicles),
        .builder = list_page_parts::cardListBuilder(this, QStringLiteral("vehiclesList"),
            [this](const QJsonObject &vehicle) -> QWidget * {
                return new VehicleCard(vehicle,
                    list_page_parts::editAction(this, vehicle, QStringLiteral("vehicles: edit")),
                    list_page_parts::deleteAction(this, vehicle, QStringLiteral("vehicles: delete")), nullptr);
            }),
        .emptyText = QStringLiteral("لا توجد مركبات. اضغط + لإضافة مركبة."),
        .viewName = QStringLiteral("vehiclesView"),
        .addLabel = QStringLiteral("مركبة جديدة"),
        .addName = QStringLiteral("addVehicle"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("vehicles: add")) });
}

VehiclesScreen::~VehiclesScreen() = default;

// The dialog answers with the request body alone, so the id of the given vehicle is handed over
// beside it, along with both API calls.
PageTask<> VehiclesScreen::addOrEdit(std::optional<QJsonObject> vehicle)
{
    return saveFromDialog(new VehicleDialog(vehicle), list_page_parts::idOf(vehicle, delivery_view::textOf),
        &ApiClient::createVehicle, &ApiClient::updateVehicle);
}

// The plate is for the question and the id for the request. Both are read before the task is
// returned, so the task does not lean on this function's copy of the record.
PageTask<> VehiclesScreen::remove(QJsonObject vehicle)
{
    return deleteAfterAsking(
        askDelete(this, QStringLiteral("حذف مركبة"),
            QStringLiteral("حذف ") + textOf(vehicle.value(QStringLiteral("plate"))) + QStringLiteral("؟")),
        textOf(vehicle.value(QStringLiteral("id"))), &ApiClient::deleteVehicle);
}

#include "moc_vehicles_screen.cpp"
