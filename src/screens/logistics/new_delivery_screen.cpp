/*
 * Builds a form that creates a delivery for one confirmed order, with an optional driver and
 * vehicle. A load fetches orders, drivers and vehicles together and then builds the form from
 * them, so the form's field pointers hold nothing usable until a load has succeeded; `pickOrder`
 * and `save` test `m_form` for that reason. Picks are kept in `m_orderId`, `m_driverId` and
 * `m_vehicleId`, while the typed text stays in the fields until saving. `m_checks` ties a checked
 * field to its error label and its rule, and both live typing and `validate` go through it. Saving
 * runs validation, then the online test, then the request, and closes the page once the delivery
 * exists.
 */
#include "screens/logistics/new_delivery_screen.h"

#include "data/api_client.h"
#include "services/delivery_forms.h"
#include "services/delivery_view.h"
#include "state/app_state.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/parts/detail_page_parts.h"
#include "widgets/ux/bar_icon_button.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>

#include <algorithm>

using namespace kit;

using delivery_view::textOf;

namespace {

constexpr int kBarHeight = 56;

// A one-line field of the form.
QLineEdit *formLine(const QString &name, const QString &label, const QString &text)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(44);
    return edit;
}

// A section's title: a short gold bar and the title in small extra-bold letters.
QWidget *sectionHead(const QString &title, QWidget *parent)
{
    auto *head = new QWidget(parent);
    head->setObjectName(QStringLiteral("sectionHead"));
    // The title is also kept as a property, since the text itself sits in a child label.
    head->setProperty("title", title);
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(2, 8, 2, 0);
    row->setSpacing(8);
    auto *bar = new QWidget(head);
    bar->setFixedSize(4, 16);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The rule has no selector because the bar has no children that could inherit it.
    bar->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(QColor::fromRgba(UxColors::gold).name()));
    row->addWidget(bar, 0, Qt::AlignVCenter);
    row->addWidget(plainLabel(title, 13, QFont::ExtraBold, head), 1);
    return head;
}

// Wraps a section's body in a card with the same inner margins for each section. The name goes on
// the card, not on the body.
QWidget *card(QWidget *child, const QString &name, QWidget *parent)
{
    auto *shown = new UxCard(child, QMargins(14, 12, 14, 14), std::nullopt, std::nullopt, false, {}, parent);
    shown->setObjectName(name);
    return shown;
}

// One driver to choose: a bordered tile with the initials in a circle, the name over the phone, and
// a check at the end; gold while chosen.
class DriverOption final : public QAbstractButton
{
public:
    // Copies what the tile shows out of the driver's JSON, so later painting does not touch the
    // object again.
    DriverOption(const QJsonObject &driver, QWidget *parent) : QAbstractButton(parent)
    {
        m_id = textOf(driver.value(QStringLiteral("id")));
        m_name = textOf(driver.value(QStringLiteral("name")));
        // A driver without a name shows a dash, which also becomes the accessible name, so the
        // tile is never blank.
        if (m_name.isEmpty())
            m_name = QStringLiteral("—");
        m_phone = textOf(driver.value(QStringLiteral("phone")));
        m_initials = delivery_forms::initials(textOf(driver.value(QStringLiteral("name"))));
        setObjectName(QStringLiteral("driver-") + m_id);
        setProperty("initials", m_initials);
        setAccessibleName(m_name);
        // A checkable button flips its own state when clicked, before `clicked` is emitted.
        // `refreshDrivers` then sets the state again from the chosen id, which is what really
        // decides it.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QString id() const { return m_id; }
    // A height of 60 leaves 11 pixels above and below the 38-pixel circle, and room for the name
    // and the phone on two lines.
    QSize sizeHint() const override { return { 240, 60 }; }

protected:
    // Everything is placed by its distance from the reading start and mirrored by `place`, so one
    // set of numbers serves both directions.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const bool on = isChecked();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Turns a distance from the reading start into a left edge. With a width of 240, the
        // circle (x 12, w 38) stays at 12 left to right and moves to 240 - 12 - 38 = 190 right to
        // left.
        const auto place = [this, rtl](int x, int w) { return rtl ? width() - x - w : x; };
        // The half-pixel inset puts the middle of a one-pixel pen on the pixel centres and keeps
        // the border inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(on ? QColor::fromRgba(UxColors::gold) : uxLine(), on ? 1.5 : 1));
        painter.setBrush(on ? uxOpacity(UxColors::gold, 0.08) : QColor(Qt::transparent));
        painter.drawRoundedRect(box, 12, 12);

        const int avatar = 38;
        const QRect circle(place(12, avatar), (height() - avatar) / 2, avatar, avatar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(on ? QColor::fromRgba(UxColors::gold) : uxByTheme(UxColors::line, UxColors::darkLine));
        painter.drawEllipse(circle);
        painter.setPen(on ? QColor::fromRgba(UxColors::navy) : uxOnSurface());
        painter.setFont(uxFont(14, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter, m_initials);

        const int mark = 22;
        // The mark ends 12 pixels before the far edge. At a width of 240 it starts at 206, which
        // `place` mirrors to 12 under right to left.
        const QRect check(place(width() - 12 - mark, mark), (height() - mark) / 2, mark, mark);
        if (on) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(UxColors::gold));
            painter.drawEllipse(check);
            painter.drawPixmap(check.adjusted(3, 3, -3, -3),
                Icons::pixmap(QStringLiteral("check"), QColor::fromRgba(UxColors::navy), 16, devicePixelRatioF()));
        } else {
            painter.setPen(QPen(QColor::fromRgba(UxColors::paleMuted), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The empty ring is drawn one pixel smaller on each side, so its 1.5-pixel pen stays
            // within the mark's square.
            painter.drawEllipse(QRectF(check).adjusted(1, 1, -1, -1));
        }

        const int textStart = 12 + avatar + 10;
        // What is left between the circle and the mark, with a gap of 10 at both ends. At a width
        // of 240 the text starts at 12 + 38 + 10 = 60 and gets 240 - 60 - 12 - 22 - 10 = 136. The
        // lower bound of 0 keeps a very narrow tile from producing a negative width.
        const int textWidth = std::max(0, width() - textStart - 12 - mark - 10);
        const QRect textBox(place(textStart, textWidth), 0, textWidth, height());
        // The side is already chosen from the direction here. `AlignAbsolute` stops Qt from
        // mirroring it a second time under right to left.
        const Qt::Alignment start = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        const QFont nameFont = uxFont(14, QFont::Bold);
        // Measured with the same font the name is drawn in; another font would cut the name too
        // early or too late.
        const QString name = QFontMetrics(nameFont).elidedText(m_name, Qt::ElideRight, textWidth);
        painter.setFont(nameFont);
        painter.setPen(uxOnSurface());
        if (m_phone.isEmpty()) {
            painter.drawText(textBox, start | Qt::AlignVCenter, name);
        } else {
            // The name sits on the bottom of the upper half and the phone hangs from the top of
            // the lower half. At a height of 60 the name's box spans 10 to 30 and the phone's box
            // starts at 32.
            painter.drawText(textBox.adjusted(0, 10, 0, -height() / 2), start | Qt::AlignBottom, name);
            painter.setFont(uxFont(12));
            painter.setPen(uxMutedText());
            painter.drawText(textBox.adjusted(0, height() / 2 + 2, 0, 0), start | Qt::AlignTop, uxLtr(m_phone));
        }
        if (hasFocus())
            uxPaintFocusRing(painter, this, box, 12);
    }

private:
    QString m_id;
    QString m_name;
    QString m_phone;
    QString m_initials;
};

// A field's label (with its icon) above the field and its check's message below.
struct CheckedBox {
    QWidget *box;
    QLabel *error;
};

// Returns the error label with the box, so a caller that has a rule can hand the label to
// `watchCheck`. Callers without a rule take only the box, and their label stays hidden.
CheckedBox fieldBox(const QString &label, const QString &icon, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = bareColumn(box, 6);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    if (!icon.isEmpty())
        head->addWidget(iconLabel(icon, uxMutedText(), 16, box), 0, Qt::AlignVCenter);
    QLabel *title = plainLabel(label, 12, QFont::DemiBold, box);
    title->setProperty("role", "fieldLabel");
    head->addWidget(title, 1);
    column->addLayout(head);
    // The field now belongs to the box and is deleted with it, and so with the form.
    field->setParent(box);
    column->addWidget(field);
    QLabel *error = plainLabel(QString(), 12, QFont::Normal, box, { .colour = QColor::fromRgba(UxColors::red) });
    // The field needs its object name before it gets here: "address" gives "addressError", while
    // an unnamed field would give just "Error".
    error->setObjectName(field->objectName() + QStringLiteral("Error"));
    error->hide();
    column->addWidget(error);
    return { box, error };
}

} // namespace

// Builds the bar and the two pages that need no data, then starts the load. The form is not built
// here, as its lists come from the server.
NewDeliveryScreen::NewDeliveryScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("newDeliveryScreen"));
    setAutoFillBackground(true);
    auto *outer = bareColumn(this, 0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("newDeliveryBar"));
    bar->setFixedHeight(kBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the navy background on the bar alone; a bare rule would also reach the
    // button and the title inside it.
    bar->setStyleSheet(
        QStringLiteral("#newDeliveryBar { background: %1; }").arg(QColor::fromRgba(UxColors::navy).name()));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    barRow->setSpacing(8);
    // "arrow_forward" points to the reading start under right to left.
    auto *back = new BarIconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), QColor(Qt::white), bar);
    back->setObjectName(QStringLiteral("back"));
    // Closes without a result, unlike a finished save, which passes true.
    connect(back, &QToolButton::clicked, this, [this] { RootNavigator::close(this); });
    barRow->addWidget(back);
    barRow->addWidget(plainLabel(QStringLiteral("توصيل جديد"), 18, QFont::ExtraBold, bar, { .colour = Qt::white }), 1);
    outer->addWidget(bar);

    auto *pages = new QWidget(this);
    m_stack = new QStackedLayout(pages);

    auto *loading = new QWidget(pages);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(32, 3, QColor::fromRgba(UxColors::gold), loading), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    // The order of adding matters: `setPhase` shows this page as index 0 and the failure page as
    // index 1. The form is added after both, so replacing it does not shift them.
    m_stack->addWidget(loading);

    auto *failed = new QWidget(pages);
    failed->setObjectName(QStringLiteral("loadFailed"));
    auto *failedLayout = new QVBoxLayout(failed);
    failedLayout->setSpacing(14);
    failedLayout->addStretch(1);
    auto *cloud = new QLabel(failed);
    cloud->setFixedSize(72, 72);
    cloud->setAlignment(Qt::AlignCenter);
    cloud->setPixmap(Icons::pixmap(QStringLiteral("cloud_off"), QColor::fromRgba(UxColors::red), 36, 2.0));
    // A radius of 36 is half the label's 72-pixel side, which makes the square a circle.
    cloud->setStyleSheet(QStringLiteral("background: %1; border-radius: 36px;")
                             .arg(uxOpacity(UxColors::red, 0.12).name(QColor::HexArgb)));
    failedLayout->addWidget(cloud, 0, Qt::AlignCenter);
    QLabel *failedText = plainLabel(QStringLiteral("تعذّر تحميل البيانات"), 15, QFont::Bold, failed);
    failedText->setAlignment(Qt::AlignCenter);
    failedLayout->addWidget(failedText, 0, Qt::AlignCenter);
    auto *retry = new UxButton(
        QStringLiteral("إعادة المحاولة"), [this] { spawn(load(), QStringLiteral("new delivery: retry")); },
        UxButtonVariant::cta, UxButtonSize::md, UxIcon::Refresh, false, false, failed);
    retry->setObjectName(QStringLiteral("retry"));
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addStretch(1);
    m_stack->addWidget(failed);
    outer->addWidget(pages, 1);

    // Comes last because `load` switches the stack, which has to exist with both pages in it.
    spawn(load(), QStringLiteral("new delivery: load"));
}

NewDeliveryScreen::~NewDeliveryScreen() = default;

// Shows the page that belongs to the phase. The loaded phase changes the visible page only when
// there is a form, so `load` adds the form to the stack before asking for it.
void NewDeliveryScreen::setPhase(Phase phase)
{
    m_phase = phase;
    if (phase == Phase::loading)
        m_stack->setCurrentIndex(0);
    else if (phase == Phase::failed)
        m_stack->setCurrentIndex(1);
    else if (m_form)
        m_stack->setCurrentWidget(m_form);
}

// Shows a short message through the navigator that holds this page; without one the message is
// dropped.
void NewDeliveryScreen::snack(const QString &text)
{
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

// Fetches the three lists and replaces the form with one built from them. It serves both the first
// load and the retry button, and emits `loadEnded` after the phase is set, so a listener sees the
// final page.
PageTask<> NewDeliveryScreen::load()
{
    ApiClient &api = m_state.api();
    setPhase(Phase::loading);
    QList<QJsonObject> orders;
    QList<QJsonObject> drivers;
    QList<QJsonObject> vehicles;
    QString failure;
    try {
        // The three are asked at once.
        auto ordersRequest = api.listOrders();
        auto driversRequest = api.listDrivers();
        auto vehiclesRequest = api.listAvailableVehicles();
        // The results go into locals first. If any of the three fails, the whole load fails and
        // the members keep what they held before.
        orders = co_await std::move(ordersRequest);
        drivers = co_await std::move(driversRequest);
        vehicles = co_await std::move(vehiclesRequest);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty()) {
        setPhase(Phase::failed);
        snack(QStringLiteral("فشل التحميل: ") + failure);
        emit loadEnded();
        co_return;
    }
    // Only the orders that `confirmedOrders` returns can be picked; drivers and vehicles are taken
    // as they came.
    m_orders = delivery_forms::confirmedOrders(orders);
    m_drivers = drivers;
    m_vehicles = vehicles;
    if (m_form) {
        // Removing a widget from the layout does not delete it, so the old form is also deleted,
        // once control is back in the event loop.
        m_stack->removeWidget(m_form);
        m_form->deleteLater();
    }
    m_form = buildForm();
    m_stack->addWidget(m_form);
    setPhase(Phase::loaded);
    emit loadEnded();
}

// Creates the fields and stores them in members, section by section, and returns the scrolling
// page around them. What the user typed in an earlier form is not carried over.
QWidget *NewDeliveryScreen::buildForm()
{
    // Both containers point at widgets of the previous form. They are emptied before the sections
    // fill them again, or `refreshDrivers` and `validate` would reach widgets due for deletion.
    m_driverOptions.clear();
    m_checks.clear();
    auto *content = new QWidget;
    auto *column = bareColumn(content, 10);

    buildOrderSection(column, content);
    buildAddressSection(column, content);
    buildAssignSection(column, content);
    buildDetailsSection(column, content);

    column->addSpacing(6);
    m_saveButton = UxButton::cta(
        QStringLiteral("إنشاء التوصيل"), [this] { spawn(save(), QStringLiteral("new delivery: save")); }, UxIcon::Check,
        true, false, content);
    m_saveButton->setObjectName(QStringLiteral("save"));
    column->addWidget(m_saveButton);
    // Takes up the spare height, so a short form stays at the top instead of spreading out.
    column->addStretch(1);
    return detail_page::scrollColumn(content, QStringLiteral("newDeliveryForm"), nullptr, QMargins(16, 8, 16, 24));
}

// Registers a field's rule and runs it as the user types. "touched" starts as false, so an
// untouched empty field shows no error when the form opens.
void NewDeliveryScreen::watchCheck(
    QLineEdit *edit, QLabel *error, std::function<std::optional<QString>(const QString &)> check)
{
    edit->setProperty("touched", false);
    m_checks.insert(edit, { error, std::move(check) });
    // `textEdited` fires for the user's typing but not for `setText`. Text filled in by
    // `pickOrder` therefore does not mark a field as touched, and `pickOrder` has to repeat the
    // check itself.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        edit->setProperty("touched", true);
        showCheck(edit);
    });
}

void NewDeliveryScreen::buildOrderSection(QVBoxLayout *column, QWidget *content)
{
    column->addWidget(sectionHead(QStringLiteral("اختيار الطلب"), content));
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *box = new DropDown;
    box->setObjectName(QStringLiteral("order"));
    box->setAccessibleName(QStringLiteral("الطلب المؤكَّد"));
    box->setMinimumHeight(44);
    box->setPlaceholderText(QStringLiteral("الطلب المؤكَّد"));
    for (const QJsonObject &order : std::as_const(m_orders))
        box->addItem(delivery_forms::orderEntryLabel(order), textOf(order.value(QStringLiteral("id"))));
    // No order is chosen at first: the placeholder shows and the user has to make a choice.
    box->setCurrentIndex(-1);
    // `activated` reports only the user's own choice, so the `setCurrentIndex` in `pickOrder` does
    // not call back into it. It also fires when the same order is chosen again, which fills the
    // recipient once more.
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        if (index >= 0)
            pickOrder(box->itemData(index).toString());
    });
    m_orderBox = box;
    const CheckedBox field = fieldBox(QStringLiteral("الطلب المؤكَّد"), QStringLiteral("receipt_long"), box, body);
    m_orderError = field.error;
    rows->addWidget(field.box);
    column->addWidget(card(body, QStringLiteral("orderCard"), content));

    auto *note = new QWidget(content);
    note->setObjectName(QStringLiteral("filledNote"));
    note->setAttribute(Qt::WA_StyledBackground);
    note->setStyleSheet(QStringLiteral("#filledNote { background: %1; border-radius: 10px; }")
                            .arg(uxOpacity(UxColors::gold, 0.14).name(QColor::HexArgb)));
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 8, 12, 8);
    noteRow->setSpacing(8);
    noteRow->addWidget(iconLabel(QStringLiteral("auto_awesome"), QColor::fromRgba(UxColors::deepGold), 16, note));
    noteRow->addWidget(plainLabel(QStringLiteral("تمّ ملء معلومات المستلم تلقائياً"), 12, QFont::DemiBold, note,
                           { .colour = uxByTheme(UxColors::deepGold, UxColors::lightGold) }),
        1);
    // Stays hidden until an order has been picked; `pickOrder` shows it.
    note->setVisible(m_orderId.has_value());
    m_filledNote = note;
    column->addWidget(note);
}

void NewDeliveryScreen::buildAddressSection(QVBoxLayout *column, QWidget *content)
{
    column->addWidget(sectionHead(QStringLiteral("عنوان التسليم"), content));
    auto *body = new QWidget;
    auto *rows = bareColumn(body, 10);
    m_address = formLine(QStringLiteral("address"), QStringLiteral("العنوان"), QString());
    const CheckedBox address = fieldBox(QStringLiteral("العنوان"), QStringLiteral("location_on"), m_address, body);
    watchCheck(m_address, address.error, delivery_forms::addressError);
    rows->addWidget(address.box);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(10);
    m_recipientName = formLine(QStringLiteral("recipientName"), QStringLiteral("اسم المستلم"), QString());
    // The recipient's name has no rule, so its error label is not kept and it never blocks a save.
    pair->addWidget(fieldBox(QStringLiteral("اسم المستلم"), QStringLiteral("person"), m_recipientName, body).box, 1);
    m_recipientPhone = formLine(QStringLiteral("recipientPhone"), QStringLiteral("الجوال"), QString());
    m_recipientPhone->setPlaceholderText(QStringLiteral("+963 9XX..."));
    m_recipientPhone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // A number reads left to right inside the right-to-left form.
    m_recipientPhone->setLayoutDirection(Qt::LeftToRight);
    const CheckedBox phone = fieldBox(QStringLiteral("الجوال"), QStringLiteral("phone"), m_recipientPhone, body);
    watchCheck(m_recipientPhone, phone.error, delivery_forms::phoneError);
    pair->addWidget(phone.box, 1);
    rows->addLayout(pair);
    column->addWidget(card(body, QStringLiteral("addressCard"), content));
}

void NewDeliveryScreen::buildAssignSection(QVBoxLayout *column, QWidget *content)
{
    column->addWidget(sectionHead(QStringLiteral("الإسناد (اختياري)"), content));
    auto *body = new QWidget;
    auto *rows = bareColumn(body, 8);
    for (const QJsonObject &driver : std::as_const(m_drivers)) {
        auto *option = new DriverOption(driver, body);
        const QString id = option->id();
        // The tile is captured by its id, and the choice is stored as an id too, so it does not
        // depend on the widget.
        connect(option, &QAbstractButton::clicked, this, [this, id] { tapDriver(id); });
        m_driverOptions.append(option);
        rows->addWidget(option);
    }
    if (!m_drivers.isEmpty())
        rows->addWidget(kit::divider(body));
    auto *vehicles = new DropDown;
    vehicles->setObjectName(QStringLiteral("vehicle"));
    vehicles->setAccessibleName(QStringLiteral("المركبة"));
    vehicles->setMinimumHeight(44);
    // The first entry carries an empty id, which the handler below turns into no vehicle.
    vehicles->addItem(QStringLiteral("(بلا مركبة)"), QString());
    for (const QJsonObject &vehicle : std::as_const(m_vehicles))
        vehicles->addItem(delivery_forms::vehicleEntryLabel(vehicle), textOf(vehicle.value(QStringLiteral("id"))));
    // Connected after the entries are added, so filling the box does not change `m_vehicleId`. An
    // index of -1 and an entry with an empty id both give `std::nullopt`.
    connect(vehicles, &QComboBox::currentIndexChanged, this, [this, vehicles](int index) {
        const QString id = index >= 0 ? vehicles->itemData(index).toString() : QString();
        m_vehicleId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    });
    m_vehicleBox = vehicles;
    rows->addWidget(fieldBox(QStringLiteral("المركبة"), QStringLiteral("local_shipping"), vehicles, body).box);
    column->addWidget(card(body, QStringLiteral("assignCard"), content));
    // Applies `m_driverId` to the new tiles, which all start unchecked.
    refreshDrivers();
}

void NewDeliveryScreen::buildDetailsSection(QVBoxLayout *column, QWidget *content)
{
    column->addWidget(sectionHead(QStringLiteral("تفاصيل إضافية"), content));
    auto *body = new QWidget;
    auto *rows = bareColumn(body, 10);
    // Starts at "0", so a delivery without a fee needs no typing.
    m_fee = formLine(QStringLiteral("fee"), QStringLiteral("رسوم التوصيل"), QStringLiteral("0"));
    m_fee->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_fee->addAction(kit::unitIcon(QStringLiteral("ل.س"), 28), QLineEdit::TrailingPosition);
    const CheckedBox fee = fieldBox(QStringLiteral("رسوم التوصيل"), QStringLiteral("payments"), m_fee, body);
    watchCheck(m_fee, fee.error, delivery_forms::feeError);
    rows->addWidget(fee.box);
    m_notes = new QPlainTextEdit;
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setAccessibleName(QStringLiteral("ملاحظات (اختياري)"));
    const int line = QFontMetrics(m_notes->font()).lineSpacing();
    // The box is between two and four lines high, plus 20 pixels for its frame and margins. With a
    // line spacing of 17 that is 54 to 88; longer notes scroll inside it.
    m_notes->setMinimumHeight(2 * line + 20);
    m_notes->setMaximumHeight(4 * line + 20);
    rows->addWidget(fieldBox(QStringLiteral("ملاحظات (اختياري)"), QStringLiteral("notes"), m_notes, body).box);
    column->addWidget(card(body, QStringLiteral("detailsCard"), content));
}

// Tells two cases apart: `std::nullopt` when nothing is picked, and an empty object when the
// picked id is not among the loaded orders.
std::optional<QJsonObject> NewDeliveryScreen::selectedOrder() const
{
    if (!m_orderId)
        return std::nullopt;
    for (const QJsonObject &order : m_orders) {
        if (textOf(order.value(QStringLiteral("id"))) == *m_orderId)
            return order;
    }
    return QJsonObject();
}

// Makes an order the chosen one and fills the recipient from it. `recipientAfterPicking` gets the
// order and the current texts and decides what each field holds afterwards.
void NewDeliveryScreen::pickOrder(const QString &id)
{
    if (!m_form)
        return;
    // Set before `selectedOrder` is called below, because that method looks the order up by this
    // id.
    m_orderId = id;
    const int index = m_orderBox->findData(id);
    // Brings the box in line when the call did not come from it. An id the box does not hold gives
    // -1, which shows the placeholder.
    if (m_orderBox->currentIndex() != index)
        m_orderBox->setCurrentIndex(index);
    m_orderError->hide();
    const std::optional<QJsonObject> order = selectedOrder();
    const delivery_forms::Recipient after = delivery_forms::recipientAfterPicking(
        order.value_or(QJsonObject()), { m_address->text(), m_recipientName->text(), m_recipientPhone->text() });
    // `setText` moves the cursor to the end and drops the undo history, so an address that does
    // not change is left alone.
    if (after.address != m_address->text())
        m_address->setText(after.address);
    m_recipientName->setText(after.name);
    m_recipientPhone->setText(after.phone);
    m_filledNote->setVisible(true);
    // A field already checked shows the check of its new text.
    for (QLineEdit *field : { m_address, m_recipientPhone }) {
        if (field->property("touched").toBool())
            showCheck(field);
    }
}

// Selects a driver, or clears the choice when the chosen one is tapped again. Tapping A, then B,
// then B leaves A, B and finally nobody chosen.
void NewDeliveryScreen::tapDriver(const QString &id)
{
    if (m_driverId == id)
        m_driverId.reset();
    else
        m_driverId = id;
    refreshDrivers();
}

// Makes the tiles match `m_driverId`, so at most the tiles with that id are checked. This also
// undoes the flip a clicked tile made by itself. `setChecked` does not emit `clicked`, so it
// cannot lead back into `tapDriver`.
void NewDeliveryScreen::refreshDrivers()
{
    for (QAbstractButton *option : std::as_const(m_driverOptions)) {
        // The cast holds because `buildAssignSection` puts nothing but `DriverOption` tiles into
        // this list.
        const bool chosen = m_driverId && static_cast<DriverOption *>(option)->id() == *m_driverId;
        option->setChecked(chosen);
        option->setProperty("selected", chosen);
    }
}

// Runs the field's rule on its present text. A message is shown under the field, and no message
// clears and hides the label. A field without a rule is ignored.
void NewDeliveryScreen::showCheck(QLineEdit *field)
{
    const auto found = m_checks.constFind(field);
    if (found == m_checks.constEnd())
        return;
    const std::optional<QString> error = found->check(field->text());
    found->error->setText(error.value_or(QString()));
    found->error->setVisible(error.has_value());
}

// Goes through every rule without stopping at the first failure, so all the errors appear
// together.
bool NewDeliveryScreen::validate()
{
    bool ok = true;
    for (auto it = m_checks.constBegin(); it != m_checks.constEnd(); ++it) {
        QLineEdit *field = it.key();
        // From now on the field counts as checked, so picking an order later refreshes its
        // message.
        field->setProperty("touched", true);
        showCheck(field);
        if (it->check(field->text()))
            ok = false;
    }
    // The order box is not a line edit and has no entry in `m_checks`, so it is tested on its own.
    // Its message goes away in `pickOrder`.
    if (!m_orderId) {
        m_orderError->setText(QStringLiteral("اختر طلباً"));
        m_orderError->show();
        ok = false;
    }
    return ok;
}

// Sends the form as one new delivery. Each path past the first test emits `saveEnded` once,
// whether it stops early, fails or succeeds.
PageTask<> NewDeliveryScreen::save()
{
    // A call before the form exists or during a running save does nothing and emits no signal.
    if (!m_form || m_saving)
        co_return;
    if (!validate()) {
        // The order's message is at the top of a scrolling form and the button at its end, so a
        // missing order is also announced in the snack bar.
        if (!m_orderId)
            snack(QStringLiteral("اختر طلباً"));
        emit saveEnded();
        co_return;
    }
    // Asked after validation, so field errors show offline too. Nothing is queued: the form stays
    // filled in and can be saved once the connection is back.
    if (!m_state.isOnline()) {
        snack(QStringLiteral("إنشاء التوصيل يَتطلّب اتصالاً"));
        emit saveEnded();
        co_return;
    }
    // Set before the request is awaited. The page stays responsive during the wait, and this flag
    // turns away a second press that would create the delivery twice.
    m_saving = true;
    m_saveButton->setBusy(true);
    m_saveButton->setLabel(QStringLiteral("جارٍ الحفظ..."));

    delivery_forms::NewDeliveryFields fields;
    // Safe to dereference, because `validate` has returned false if no order was picked.
    fields.orderId = *m_orderId;
    fields.address = m_address->text();
    fields.recipientName = m_recipientName->text();
    fields.recipientPhone = m_recipientPhone->text();
    fields.notes = m_notes->toPlainText();
    fields.fee = m_fee->text();
    // Either id may be unset, as assigning a driver and a vehicle is optional.
    fields.driverId = m_driverId;
    fields.vehicleId = m_vehicleId;
    std::exception_ptr failure;
    try {
        auto request = m_state.api().createDelivery(delivery_forms::createBody(fields));
        co_await std::move(request);
    } catch (...) {
        // The exception itself is kept rather than its text, because `serverHolds` and
        // `failureText` both need to examine it.
        failure = std::current_exception();
    }
    if (!failure || serverHolds(failure)) {
        // A delivery the server holds is made, whether its answer came whole or not: the form is done.
        snack(failure ? failureText(failure) : QStringLiteral("أُنشئ التوصيل"));
        emit saveEnded();
        // Closes with true as the result. `m_saving` stays set, so a late press cannot send the
        // form again, and the snack bar comes earlier because it finds its navigator through this
        // page.
        RootNavigator::close(this, QVariant(true));
        co_return;
    }
    snack(failureText(failure));
    // Unlocks the button and leaves the fields and choices as they were, so the user can correct
    // them and try again.
    m_saving = false;
    m_saveButton->setBusy(false);
    m_saveButton->setLabel(QStringLiteral("إنشاء التوصيل"));
    emit saveEnded();
}

#include "moc_new_delivery_screen.cpp"
