/*
 * Lists the company's suppliers and lets them be added, edited and deleted. supplierRow() turns a
 * loaded record into what its row shows, and the base page does the loading, asking and saving
 * around it. A tap or a row menu finds its record by row number in the list on show.
 * SupplierDialog checks its own input and closes with the request body, which addOrEdit() has sent
 * through the create or update call.
 */
#include "screens/suppliers/suppliers_list_screen.h"

#include "data/api_client.h"
#include "services/contact_forms.h"
#include "services/customer_view.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

using namespace kit;

namespace {

ContactRow supplierRow(const QJsonObject &supplier, int)
{
    ContactRow look;
    look.name = customer_view::nameOrDash(supplier);
    look.inactive = !customer_view::isActive(supplier);
    look.phone = customer_view::textOf(supplier.value(QStringLiteral("phone")));
    look.icon = QStringLiteral("local_shipping");
    look.avatar = ContactRow::Avatar::navy;
    look.endTop = customer_view::channelLabel(customer_view::channelOf(supplier));
    look.endTone = ContactRow::EndTone::plain;
    return look;
}

class SupplierDialog final : public FieldsDialog
{
public:
    // The optional supplier decides three things: the title, whether save() builds the body for an
    // edit or for a new record, and the values the fields start with.
    explicit SupplierDialog(const std::optional<QJsonObject> &supplier)
        : FieldsDialog(supplier ? QStringLiteral("تعديل مورّد") : QStringLiteral("مورّد جديد"), Look::filling)
        , m_editing(supplier.has_value())
        , m_record(contact_forms::supplierFields(supplier))
    {
        setObjectName(QStringLiteral("supplierDialog"));
        const contact_forms::SupplierFields &start = m_record;
        QLineEdit *name = m_form.text(&Fields::name,
            textField(QStringLiteral("name"), QStringLiteral("الاسم"), start.name, QStringLiteral("badge")));
        phone(&Fields::phone, QStringLiteral("phone"), QStringLiteral("الجوال"), QStringLiteral("phone"));
        phone(&Fields::whatsapp, QStringLiteral("whatsapp"), QStringLiteral("رقم واتساب (للإشعار)"),
            QStringLiteral("chat"));
        m_form
            .text(&Fields::email,
                textField(
                    QStringLiteral("email"), QStringLiteral("البريد (اختياري)"), start.email, QStringLiteral("mail")))
            ->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        m_form.text(&Fields::address,
            textField(QStringLiteral("address"), QStringLiteral("العنوان"), start.address, QStringLiteral("place")));
        auto *channel = new QComboBox(this);
        channel->setObjectName(QStringLiteral("channel"));
        channel->setAccessibleName(QStringLiteral("قناة الإشعار"));
        channel->addItem(QStringLiteral("واتساب"), QStringLiteral("whatsapp"));
        channel->addItem(QStringLiteral("SMS"), QStringLiteral("sms"));
        // The index follows the order of the two addItem() calls above: 1 for "sms", 0 for
        // "whatsapp" and for whatever else the record holds.
        channel->setCurrentIndex(start.channel == QLatin1String("sms") ? 1 : 0);
        addField(QStringLiteral("قناة الإشعار"), m_form.choice(&Fields::channel, channel));
        m_form.text(&Fields::note, noteField(QStringLiteral("note"), QStringLiteral("ملاحظة"), start.note, 1, 3));
        // A new supplier gets no switch for being active; the choice is offered only on a record
        // that exists.
        if (m_editing)
            m_form.toggle(&Fields::isActive, activeSwitch(start.isActive));
        setFocusProxy(name);
    }

protected:
    // Reads the form and has supplierBody() check it. The error is set each time, so a message
    // from an earlier try goes when there is none now. Without a body the dialog stays open with
    // what was typed; with one it closes, and the body is its result.
    void save() override
    {
        const contact_forms::Saved saved = contact_forms::supplierBody(m_form.read(), m_editing);
        setError(saved.error);
        if (saved.body)
            RootNavigator::close(this, QVariant::fromValue(*saved.body));
    }

private:
    using Fields = contact_forms::SupplierFields;

    // A number with its country, as the record holds it, under its label.
    void phone(
        contact_forms::PhoneInput Fields::*member, const QString &objectName, const QString &label, const QString &icon)
    {
        // The member pointer does two jobs: it picks the starting number from the record and names
        // where the value read back belongs.
        const contact_forms::PhoneInput &start = m_record.*member;
        auto *field = new PhoneField(start.country, start.local, icon, this);
        field->setObjectName(objectName);
        field->edit()->setAccessibleName(label);
        m_form.value(member, [field] { return contact_forms::PhoneInput { field->country(), field->local() }; });
        addField(label, field);
    }

    bool m_editing;
    // Declared before m_form, which is initialised from it; members are built in the order of
    // declaration, so swapping the two would bind a record not yet made.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
};

} // namespace

SuppliersListScreen::SuppliersListScreen(AppState &state, QWidget *parent)
    : parts::RecordListPage(state, QStringLiteral("suppliers-"), RecordKind::suppliers, parent)
{
    setObjectName(QStringLiteral("suppliersList"));
    fillPage({ .section = AppSection::suppliers,
        .title = title(),
        .load = list_page_parts::loadAll(&m_state.api(), &ApiClient::listSuppliers),
        .builder = list_page_parts::contactListBuilder(this, supplierRow),
        .emptyText = QStringLiteral("لا يوجد موردون بعد. اضغط + لإضافة مورّد."),
        .addLabel = QStringLiteral("مورّد جديد"),
        .addName = QStringLiteral("addSupplier"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("suppliers: add")) });
}

SuppliersListScreen::~SuppliersListScreen() = default;

ContactListView *SuppliersListScreen::shown() const
{
    return list_page_parts::shownContent<ContactListView>(m_view);
}

// A row number with no record behind it does nothing.
void SuppliersListScreen::tapRow(int row)
{
    if (const std::optional<QJsonObject> supplier = contactAt(shown(), row))
        spawn(addOrEdit(*supplier), QStringLiteral("suppliers: edit"));
}

// Gives null for a row with no record, so the caller has to check before showing the menu.
QMenu *SuppliersListScreen::rowMenu(int row)
{
    const std::optional<QJsonObject> supplier = contactAt(shown(), row);
    if (!supplier)
        return nullptr;
    return list_page_parts::contactRowMenu(this, m_menu, QStringLiteral("supplierMenu"), *supplier,
        QStringLiteral("supplier"), QStringLiteral("suppliers"));
}

// The id goes along beside the dialog, and both API calls are passed, so the base class has what
// it needs to create or to update.
PageTask<> SuppliersListScreen::addOrEdit(std::optional<QJsonObject> supplier)
{
    return saveFromDialog(new SupplierDialog(supplier), list_page_parts::idOf(supplier, customer_view::textOf),
        &ApiClient::createSupplier, &ApiClient::updateSupplier);
}

// The name is only for the question; the deletion itself goes by the id, so two suppliers of the
// same name are not mixed up.
PageTask<> SuppliersListScreen::remove(QJsonObject supplier)
{
    return deleteAfterAsking(
        askDelete(this, QStringLiteral("حذف المورّد"),
            QStringLiteral("هل تريد حذف المورّد «") + customer_view::textOf(supplier.value(QStringLiteral("name")))
                + QStringLiteral("»؟")),
        customer_view::textOf(supplier.value(QStringLiteral("id"))), &ApiClient::deleteSupplier);
}
