/*
 * Builds the customers section on parts::RecordListPage: a search strip above a list of contact
 * rows read through the API client. The applied search lives in m_search, which both the load
 * callback and viewKey() read, so submitting or clearing a search changes m_search first and calls
 * reload() after. Taps and row menus look the customer up by row number in the list on show and do
 * nothing when there is none. Adding and editing share one dialog, which builds the request body
 * itself and closes with it; saveFromDialog() gets that dialog together with the create and update
 * calls.
 */
#include "screens/customers/customers_list_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "screens/customers/customer_detail_screen.h"
#include "services/contact_forms.h"
#include "services/customer_view.h"
#include "services/order_view.h"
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
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

using namespace kit;

namespace {

// `row` serves only to pick the avatar colour: rows 0, 2 and 4 are navy, rows 1 and 3 gold. The
// colour therefore follows the place in the list, and the same customer can change colour when a
// search moves the row.
ContactRow customerRow(const QJsonObject &customer, int row)
{
    ContactRow look;
    look.name = customer_view::nameOrDash(customer);
    look.inactive = !customer_view::isActive(customer);
    look.phone = customer_view::textOf(customer.value(QStringLiteral("phone")));
    look.initials = order_view::initials(customer_view::textOf(customer.value(QStringLiteral("name"))));
    look.avatar = row % 2 == 0 ? ContactRow::Avatar::navy : ContactRow::Avatar::gold;
    // A debt that is present fills both lines at the row's end, the amount over its currency
    // caption. Without one there is just a muted dash, and endBottom keeps its default.
    if (const std::optional<double> debt = customer_view::listedDebt(customer)) {
        look.endTop = formatMoney(*debt);
        look.endBottom = QStringLiteral("دين ل.س");
        look.endTone = ContactRow::EndTone::debt;
    } else {
        look.endTop = QStringLiteral("—");
        look.endTone = ContactRow::EndTone::muted;
    }
    return look;
}

// The add and edit dialog. Only owners and managers change the credit limit (the server refuses
// anyone else): staff see it read-only; their new customer gets the usual 50000 and their edit
// leaves the limit out, so it stays as it is.
class CustomerDialog final : public FieldsDialog
{
public:
    // No `customer` means a new record; the title and m_editing both follow from that. Each input
    // is bound to a member of Fields as it is made, so save() can read the whole form in one call.
    // An input added here without a binding would show but never reach the request.
    CustomerDialog(const std::optional<QJsonObject> &customer, bool management)
        : FieldsDialog(customer ? QStringLiteral("تعديل عميل") : QStringLiteral("عميل جديد"), Look::filling)
        , m_editing(customer.has_value())
        , m_management(management)
        , m_record(contact_forms::customerFields(customer))
    {
        setObjectName(QStringLiteral("customerDialog"));
        const contact_forms::CustomerFields &start = m_record;
        QLineEdit *name = m_form.text(&Fields::name,
            textField(QStringLiteral("name"), QStringLiteral("الاسم"), start.name, QStringLiteral("person")));
        auto *phone = new PhoneField(start.phone.country, start.phone.local, QStringLiteral("phone"), this);
        phone->setObjectName(QStringLiteral("phone"));
        phone->edit()->setAccessibleName(QStringLiteral("الجوال"));
        // The phone is two values, a country and a local number, so it is bound through a function
        // that reads both instead of as a single text field. The captured pointer is a widget of
        // this dialog.
        m_form.value(&Fields::phone, [phone] {
            return contact_forms::PhoneInput { phone->country(), phone->local() };
        });
        addField(QStringLiteral("الجوال"), phone);
        m_form
            .text(&Fields::email,
                textField(
                    QStringLiteral("email"), QStringLiteral("البريد (اختياري)"), start.email, QStringLiteral("mail")))
            ->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        m_form.text(&Fields::address,
            textField(QStringLiteral("address"), QStringLiteral("العنوان"), start.address, QStringLiteral("place")));
        m_form.text(&Fields::note, noteField(QStringLiteral("note"), QStringLiteral("ملاحظة"), start.note, 2, 4));
        {
            auto *limitRow = new QWidget(this);
            auto *line = new QHBoxLayout(limitRow);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            QLineEdit *limit = m_form.text(&Fields::creditLimit, new QLineEdit(start.creditLimit, limitRow));
            // Read-only still lets staff see the limit. save() does not depend on this setting: it
            // replaces the value for staff whatever the field holds.
            limit->setReadOnly(!m_management);
            limit->setObjectName(QStringLiteral("creditLimit"));
            limit->setAccessibleName(QStringLiteral("حدّ الدين"));
            limit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            // Keeps the number laid out left to right inside a right-to-left form.
            limit->setLayoutDirection(Qt::LeftToRight);
            // textEdited is emitted for the user's typing and not for setText(), so only a real
            // edit wipes the error on show.
            connect(limit, &QLineEdit::textEdited, this, [this] { setError(QString()); });
            line->addWidget(limit, 1);
            QLabel *suffix = plainLabel(QStringLiteral("ل.س"), 14, QFont::Bold, limitRow);
            suffix->setStyleSheet(QStringLiteral("color: %1;").arg(uxMutedText().name()));
            line->addWidget(suffix);
            addField(QStringLiteral("حدّ الدين"), limitRow, QStringLiteral("العميل لا يستطيع تجاوز هذا الحدّ في دينه"));
        }
        // Only an existing customer gets the active switch; the dialog for a new one does not
        // offer it.
        if (m_editing)
            m_form.toggle(&Fields::isActive, activeSwitch(start.isActive));
        // Giving focus to the dialog puts the cursor in the name field.
        setFocusProxy(name);
    }

protected:
    // Turns the form into a request body and closes the dialog with it. When no body comes back
    // the dialog stays open with what was typed, showing the error.
    void save() override
    {
        Fields fields = m_form.read();
        // This runs for a staff edit too. What keeps the default from replacing that customer's
        // own limit is the last argument below: it is false for staff editing, and true for staff
        // adding and for management in both cases.
        if (!m_management)
            fields.creditLimit = contact_forms::defaultCreditLimit();
        const contact_forms::Saved saved = contact_forms::customerBody(fields, m_editing, m_management || !m_editing);
        setError(saved.error);
        if (saved.body)
            RootNavigator::close(this, QVariant::fromValue(*saved.body));
    }

private:
    using Fields = contact_forms::CustomerFields;

    bool m_editing;
    bool m_management;
    // Must stay declared before m_form: members are initialised in declaration order, and m_form
    // is built from this record.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

} // namespace

CustomersListScreen::CustomersListScreen(AppState &state, QWidget *parent)
    : parts::RecordListPage(state, QStringLiteral("customers-"), RecordKind::customers, parent)
{
    setObjectName(QStringLiteral("customersList"));

    // The search box: submitted with Enter only, never while typing.
    auto *searchStrip = new QWidget;
    auto *searchRow = new QHBoxLayout(searchStrip);
    searchRow->setContentsMargins(16, 12, 16, 4);
    auto *box = new QFrame(searchStrip);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedHeight(44);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 0, 8, 0);
    boxRow->setSpacing(8);
    auto *icon = new QLabel(box);
    // The colours are set inside a callback so that they can be applied again when the theme
    // changes. The icon is drawn anew as well, because its colour is part of the pixmap and a
    // style sheet cannot change it.
    uxFollowTheme(box, [box, icon] {
        box->setStyleSheet(QStringLiteral("#searchBox { background: %1; border: 1px solid %2; border-radius: 14px; }"
                                          "#searchBox QLineEdit { border: none; background: transparent; padding: 0; }")
                               .arg(uxSurface().name(), uxLine().name()));
        icon->setPixmap(Icons::pixmap(QStringLiteral("search"), uxMutedText(), 20, 2.0));
    });
    icon->setFixedSize(20, 20);
    icon->setScaledContents(true);
    boxRow->addWidget(icon);
    m_searchField = new QLineEdit(box);
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setAccessibleName(QStringLiteral("بحث"));
    m_searchField->setPlaceholderText(QStringLiteral("بحث بالاسم أو الهاتف..."));
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { submitSearch(); });
    boxRow->addWidget(m_searchField, 1);
    m_clear = new QToolButton(box);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setToolTip(QStringLiteral("مسح البحث"));
    m_clear->setAccessibleName(QStringLiteral("مسح البحث"));
    m_clear->setIcon(Icons::icon(QStringLiteral("close"), uxMutedText(), 18));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Hidden at first, as no search is applied yet. Only submitSearch() and clearSearch() change
    // its visibility, so it reflects the applied search and not the text being typed.
    m_clear->hide();
    connect(m_clear, &QToolButton::clicked, this, [this] { clearSearch(); });
    boxRow->addWidget(m_clear);
    searchRow->addWidget(box);

    // The load callback reads m_search when it runs, not when it is made, so each load uses the
    // search applied at that moment. The guarded pointer turns null if the page is destroyed, and
    // the callback then falls back to an empty search.
    QPointer<CustomersListScreen> self(this);
    ApiClient *api = &m_state.api();
    fillPage({ .section = AppSection::customers,
        .title = title(),
        .load = [self, api] { return api->listCustomers(self ? self->m_search : QString()); },
        .builder = list_page_parts::contactListBuilder(this, customerRow),
        .emptyText = QStringLiteral("لا يوجد عملاء بعد. اضغط + لإضافة عميل."),
        .emptyIcon = UxIcon::Person,
        .above = searchStrip,
        .addLabel = QStringLiteral("عميل جديد"),
        .addIcon = QStringLiteral("person_add"),
        .addName = QStringLiteral("addCustomer"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("customers: add")) });
}

CustomersListScreen::~CustomersListScreen() = default;

ContactListView *CustomersListScreen::shown() const
{
    return list_page_parts::shownContent<ContactListView>(m_view);
}

// Joins the search and the reload count, so loading the same search again gives a different key:
// "ali" gives "customers-ali-3" at count 3 and "customers-ali-4" at count 4.
QString CustomersListScreen::viewKey() const
{
    return QStringLiteral("customers-") + m_search + QLatin1Char('-') + QString::number(reloadCount());
}

// Spaces around the text are dropped from the applied search but stay in the field: " ali "
// searches for "ali", and a field of spaces alone counts as no search and hides the clear button.
void CustomersListScreen::submitSearch()
{
    m_search = m_searchField->text().trimmed();
    m_clear->setVisible(!m_search.isEmpty());
    reload();
}

// Clearing the field does not emit returnPressed, so submitSearch() is not run by it and the
// reload has to be asked for here.
void CustomersListScreen::clearSearch()
{
    m_searchField->clear();
    m_search.clear();
    m_clear->hide();
    reload();
}

// Only the id goes on to the detail page, which loads the customer itself.
void CustomersListScreen::tapRow(int row)
{
    if (const std::optional<QJsonObject> customer = contactAt(shown(), row)) {
        const QString id = customer_view::textOf(customer->value(QStringLiteral("id")));
        spawn(openCustomer(id), QStringLiteral("customers: open"));
    }
}

// Returns null when the row holds no customer, so the caller has to check before showing the menu.
QMenu *CustomersListScreen::rowMenu(int row)
{
    const std::optional<QJsonObject> customer = contactAt(shown(), row);
    if (!customer)
        return nullptr;
    return list_page_parts::contactRowMenu(this, m_menu, QStringLiteral("customerMenu"), *customer,
        QStringLiteral("customer"), QStringLiteral("customers"));
}

// `customerId` is taken by value because the coroutine keeps its own copy across the wait, after
// tapRow() and its local id are gone. Without a navigator around this page the task ends with
// nothing opened.
PageTask<> CustomersListScreen::openCustomer(QString customerId)
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed = navigator->push(new CustomerDetailScreen(m_state, customerId));
    co_await closed;
}

// Not a coroutine itself: it passes on the task of saveFromDialog(). The user's role is read once,
// when the dialog is made, and stays fixed while it is open.
PageTask<> CustomersListScreen::addOrEdit(std::optional<QJsonObject> customer)
{
    return saveFromDialog(new CustomerDialog(customer, m_state.isManagement()),
        list_page_parts::idOf(customer, customer_view::textOf), &ApiClient::createCustomer, &ApiClient::updateCustomer);
}

// The name appears only in the question; the delete request goes by id, so two customers with the
// same name are not mixed up.
PageTask<> CustomersListScreen::remove(QJsonObject customer)
{
    return deleteAfterAsking(
        askDelete(this, QStringLiteral("حذف العميل"),
            QStringLiteral("هل تريد حذف العميل «") + customer_view::textOf(customer.value(QStringLiteral("name")))
                + QStringLiteral("»؟")),
        customer_view::textOf(customer.value(QStringLiteral("id"))), &ApiClient::deleteCustomer);
}
