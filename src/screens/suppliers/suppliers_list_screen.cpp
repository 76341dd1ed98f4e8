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
    explicit SupplierDialog(const std::optional<QJsonObject> &supplier)
        : FieldsDialog(supplier ? QStringLiteral("تعديل مورّد") : QStringLiteral("مورّد جديد"), Look::filling)
        , m_editing(supplier.has_value())
    {
        setObjectName(QStringLiteral("supplierDialog"));
        const contact_forms::SupplierFields start = contact_forms::supplierFields(supplier);
        m_name = textField(QStringLiteral("name"), QStringLiteral("الاسم"), start.name, QStringLiteral("badge"));
        m_phone = new PhoneField(start.phone.country, start.phone.local, QStringLiteral("phone"), this);
        m_phone->setObjectName(QStringLiteral("phone"));
        m_phone->edit()->setAccessibleName(QStringLiteral("الجوال"));
        addField(QStringLiteral("الجوال"), m_phone);
        m_whatsapp = new PhoneField(start.whatsapp.country, start.whatsapp.local, QStringLiteral("chat"), this);
        m_whatsapp->setObjectName(QStringLiteral("whatsapp"));
        m_whatsapp->edit()->setAccessibleName(QStringLiteral("رقم واتساب (للإشعار)"));
        addField(QStringLiteral("رقم واتساب (للإشعار)"), m_whatsapp);
        m_email = textField(
            QStringLiteral("email"), QStringLiteral("البريد (اختياري)"), start.email, QStringLiteral("mail"));
        m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        m_address
            = textField(QStringLiteral("address"), QStringLiteral("العنوان"), start.address, QStringLiteral("place"));
        m_channel = new QComboBox(this);
        m_channel->setObjectName(QStringLiteral("channel"));
        m_channel->setAccessibleName(QStringLiteral("قناة الإشعار"));
        m_channel->addItem(QStringLiteral("واتساب"), QStringLiteral("whatsapp"));
        m_channel->addItem(QStringLiteral("SMS"), QStringLiteral("sms"));
        m_channel->setCurrentIndex(start.channel == QLatin1String("sms") ? 1 : 0);
        addField(QStringLiteral("قناة الإشعار"), m_channel);
        m_note = noteField(QStringLiteral("note"), QStringLiteral("ملاحظة"), start.note, 1, 3);
        if (m_editing)
            m_active = activeSwitch(start.isActive);
        setFocusProxy(m_name);
    }

protected:
    void save() override
    {
        contact_forms::SupplierFields fields;
        fields.name = m_name->text();
        fields.phone = { m_phone->country(), m_phone->local() };
        fields.whatsapp = { m_whatsapp->country(), m_whatsapp->local() };
        fields.email = m_email->text();
        fields.address = m_address->text();
        fields.note = m_note->toPlainText();
        fields.channel = m_channel->currentData().toString();
        fields.isActive = !m_active || m_active->isChecked();
        const contact_forms::Saved saved = contact_forms::supplierBody(fields, m_editing);
        setError(saved.error);
        if (saved.body)
            RootNavigator::close(this, QVariant::fromValue(*saved.body));
    }

private:
    bool m_editing;
    QLineEdit *m_name;
    PhoneField *m_phone;
    PhoneField *m_whatsapp;
    QLineEdit *m_email;
    QLineEdit *m_address;
    QComboBox *m_channel;
    QPlainTextEdit *m_note;
    QAbstractButton *m_active = nullptr;
};

} // namespace

SuppliersListScreen::SuppliersListScreen(AppState &state, QWidget *parent)
    : RecordListPage(state, QStringLiteral("suppliers-"), parent)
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

void SuppliersListScreen::tapRow(int row)
{
    if (const std::optional<QJsonObject> supplier = contactAt(shown(), row))
        spawn(addOrEdit(*supplier), QStringLiteral("suppliers: edit"));
}

QMenu *SuppliersListScreen::rowMenu(int row)
{
    const std::optional<QJsonObject> supplier = contactAt(shown(), row);
    if (!supplier)
        return nullptr;
    return list_page_parts::contactRowMenu(this, m_menu, QStringLiteral("supplierMenu"), *supplier,
        QStringLiteral("supplier"), QStringLiteral("suppliers"));
}

QCoro::Task<> SuppliersListScreen::addOrEdit(std::optional<QJsonObject> supplier)
{
    return saveFromDialog(new SupplierDialog(supplier), list_page_parts::idOf(supplier, customer_view::textOf),
        &ApiClient::createSupplier, &ApiClient::updateSupplier);
}

QCoro::Task<> SuppliersListScreen::remove(QJsonObject supplier)
{
    return deleteAfterAsking(
        askDelete(this, QStringLiteral("حذف المورّد"),
            QStringLiteral("هل تريد حذف المورّد «") + customer_view::textOf(supplier.value(QStringLiteral("name")))
                + QStringLiteral("»؟")),
        customer_view::textOf(supplier.value(QStringLiteral("id"))), &ApiClient::deleteSupplier);
}
