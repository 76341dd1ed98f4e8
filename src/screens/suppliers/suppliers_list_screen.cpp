#include "screens/suppliers/suppliers_list_screen.h"

#include "data/api_client.h"
#include "screens/customers/contact_widgets.h"
#include "services/contact_forms.h"
#include "services/customer_view.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ledger_sheet.h"
#include "widgets/ux/ux_style.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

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

class SupplierDialog final : public ContactDialogFrame
{
public:
    explicit SupplierDialog(const std::optional<QJsonObject> &supplier)
        : ContactDialogFrame(supplier ? QStringLiteral("تعديل مورّد") : QStringLiteral("مورّد جديد"))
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

SuppliersListScreen::SuppliersListScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("suppliersList"));
    QPointer<SuppliersListScreen> self(this);
    ApiClient *api = &m_state.api();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = QStringLiteral("suppliers-0");
    options.load = [api]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->listSuppliers();
        co_return co_await std::move(request);
    };
    options.builder = [self](const QList<QJsonObject> &suppliers, std::function<void()> reload) -> QWidget * {
        if (!self)
            return nullptr;
        auto *shown = new ContactListView(suppliers, supplierRow, std::move(reload));
        connect(shown, &ContactListView::tapped, self, [self](int row) { self->tapRow(row); });
        connect(shown, &ContactListView::menuRequested, self, [self](int row, QPoint at) {
            if (QMenu *menu = self->rowMenu(row))
                menu->popup(at);
        });
        self->m_shown = shown;
        return shown;
    };
    options.empty
        = [] { return new EmptyState(QStringLiteral("لا يوجد موردون بعد. اضغط + لإضافة مورّد."), UxIcon::Inventory); };
    options.isEmpty = [](const QList<QJsonObject> &suppliers) { return suppliers.isEmpty(); };
    auto *view = new AsyncView<QList<QJsonObject>>(m_state, std::move(options));
    m_view = view;

    auto *add = new ExtendedFab(QStringLiteral("مورّد جديد"), QStringLiteral("add"));
    add->setObjectName(QStringLiteral("addSupplier"));
    connect(add, &QAbstractButton::clicked, this,
        [this] { spawn(addOrEdit(std::nullopt), QStringLiteral("suppliers: add")); });
    auto *scaffold = new AdaptiveScaffold(m_state, AppSection::suppliers, title(), view, {}, add);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
}

SuppliersListScreen::~SuppliersListScreen() = default;

AsyncViewBase *SuppliersListScreen::view() const
{
    return m_view;
}

ContactListView *SuppliersListScreen::shown() const
{
    if (!m_shown || m_view->content() != m_shown || m_view->phase() != AsyncViewBase::Phase::content)
        return nullptr;
    return m_shown;
}

void SuppliersListScreen::reload()
{
    ++m_reloadCounter;
    m_view->setKey(QStringLiteral("suppliers-") + QString::number(m_reloadCounter));
}

void SuppliersListScreen::snack(const QString &text)
{
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

void SuppliersListScreen::tapRow(int row)
{
    ContactListView *list = shown();
    if (!list || row < 0 || row >= list->records().size())
        return;
    spawn(addOrEdit(list->records().at(row)), QStringLiteral("suppliers: edit"));
}

QMenu *SuppliersListScreen::rowMenu(int row)
{
    ContactListView *list = shown();
    if (!list || row < 0 || row >= list->records().size())
        return nullptr;
    const QJsonObject supplier = list->records().at(row);
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("supplierMenu"));
    const auto add = [this](const QString &label, const QString &icon, const QString &value, auto action) {
        QAction *entry = m_menu->addAction(Icons::icon(icon, uxOnSurface()), label);
        entry->setData(value);
        connect(entry, &QAction::triggered, this, action);
    };
    QPointer<SuppliersListScreen> self(this);
    add(QStringLiteral("كشف الحساب"), QStringLiteral("receipt_long"), QStringLiteral("ledger"), [self, supplier] {
        if (!self)
            return;
        spawn(showLedgerSheet(self, customer_view::textOf(supplier.value(QStringLiteral("id"))),
                  QStringLiteral("supplier"), customer_view::nameOrDash(supplier)),
            QStringLiteral("suppliers: ledger"));
    });
    add(QStringLiteral("تعديل"), QStringLiteral("edit"), QStringLiteral("edit"), [self, supplier] {
        if (self)
            spawn(self->addOrEdit(supplier), QStringLiteral("suppliers: edit"));
    });
    add(QStringLiteral("حذف"), QStringLiteral("delete"), QStringLiteral("delete"), [self, supplier] {
        if (self)
            spawn(self->remove(supplier), QStringLiteral("suppliers: delete"));
    });
    return m_menu;
}

QCoro::Task<> SuppliersListScreen::addOrEdit(std::optional<QJsonObject> supplier)
{
    QPointer<SuppliersListScreen> self(this);
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto dialog = awaitRoute<QJsonObject>(
        navigator->showDialog(new SupplierDialog(supplier), OverlayOptions { true, 520, 0.9 }));
    const std::optional<QJsonObject> body = co_await std::move(dialog);
    if (!self)
        co_return;
    if (!body) {
        emit actionEnded();
        co_return;
    }
    ApiClient &api = m_state.api();
    auto sending = sendOrSayFailure(this,
        supplier ? api.updateSupplier(customer_view::textOf(supplier->value(QStringLiteral("id"))), *body)
                 : api.createSupplier(*body));
    const bool done = co_await std::move(sending);
    if (!self)
        co_return;
    if (done)
        reload();
    emit actionEnded();
}

QCoro::Task<> SuppliersListScreen::remove(QJsonObject supplier)
{
    QPointer<SuppliersListScreen> self(this);
    auto question = askDelete(this, QStringLiteral("حذف المورّد"),
        QStringLiteral("هل تريد حذف المورّد «") + customer_view::textOf(supplier.value(QStringLiteral("name")))
            + QStringLiteral("»؟"));
    const bool yes = co_await std::move(question);
    if (!self)
        co_return;
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    auto sending = sendOrSayFailure(
        this, m_state.api().deleteSupplier(customer_view::textOf(supplier.value(QStringLiteral("id")))));
    const bool done = co_await std::move(sending);
    if (!self)
        co_return;
    if (done)
        reload();
    emit actionEnded();
}
