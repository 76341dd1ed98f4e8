/*
 * Shows the drug data page, which loads the drug records and the first page of products in one go
 * and builds its whole content from that pair. The product chooser and the record cards both lead
 * to openEdit, whose sheet writes one product's data back with an upsert. A card whose record has
 * an ingredient also leads to openAlternatives, which lists products by that ingredient in a sheet
 * with its own load. The widgets reach the page through a QPointer, since their handlers run later
 * than the code that made them.
 */
#include "screens/inventory/drug_info_screen.h"

#include "data/api_client.h"
#include "screens/inventory/batch_product_box.h"
#include "services/batch_receipt.h"
#include "services/calendar_day.h"
#include "services/customer_view.h"
#include "services/drug_info_form.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/await_all_replies.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/write_sheet.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/sheet_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_sheet_parts.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "widgets/ux/controls.h"

using namespace kit;
namespace UxColors = kit::UxColors;

using namespace parts;
using customer_view::textOf;

namespace {

// The result of one load. Records and products travel together because the content joins them: a
// record takes its name from the products, and the chooser looks up whether a picked product
// already has a record.
struct DrugData {
    QList<QJsonObject> records;
    // The first page of batch-tracked products; the chooser asks the server for the rest by name.
    ListPage products;
};

BatchProductBox::Find productFinder(ApiClient *api)
{
    // The lambda keeps the bare ApiClient pointer, so the client must outlive each copy of the
    // finder; copies end up in the page's load, in its builder and in the product box.
    return [api](QString text, int limit, qint64 offset) { return api->listBatchProductsPage(text, limit, offset); };
}

// "label: value", small and muted, "—" for a value that is absent or empty.
QLabel *kv(const QString &name, const QJsonValue &value)
{
    const QString text = textOf(value);
    QLabel *shown = mutedLabel(
        name + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("—") : calendar_day::isolate(text)), 12);
    shown->setObjectName(QStringLiteral("kv"));
    return shown;
}

// ----- the edit sheet ---------------------------------------------------------------------------------

class DrugInfoEditSheet final : public WriteSheet
{
public:
    // Serves new and existing data alike: without a record, fieldsOf still supplies the starting
    // values, so the rest of the sheet needs no separate case. The name is used for the heading
    // only, while productId decides which product save writes to.
    DrugInfoEditSheet(AppState &state, QString productId, const QString &name, const std::optional<QJsonObject> &record)
        : WriteSheet(QStringLiteral("حفظ")), m_state(state), m_productId(std::move(productId))
    {
        setObjectName(QStringLiteral("drugInfoSheet"));
        const drug_info_form::Fields start = drug_info_form::fieldsOf(record);
        SheetFrame frame(this, SheetFrame::Layout::titledForm, QStringLiteral("بيانات دوائية: ") + name);
        QVBoxLayout *column = frame.column();
        m_ingredient = field(column, QStringLiteral("ingredient"), QStringLiteral("المادة الفعّالة"), start.ingredient);
        auto *pair = new QGridLayout;
        pair->setHorizontalSpacing(8);
        pair->setVerticalSpacing(4);
        m_strength = gridField(pair, 0, QStringLiteral("strength"), QStringLiteral("العيار"), start.strength);
        m_dosageForm
            = gridField(pair, 1, QStringLiteral("dosageForm"), QStringLiteral("الشكل الصيدلاني"), start.dosageForm);
        column->addLayout(pair);
        m_manufacturer
            = field(column, QStringLiteral("manufacturer"), QStringLiteral("الشركة الصانعة"), start.manufacturer);
        // A second grid is needed because gridField always fills rows 0 and 1; putting these two
        // fields into the first grid would lay them over strength and dosage form.
        auto *codes = new QGridLayout;
        codes->setHorizontalSpacing(8);
        codes->setVerticalSpacing(4);
        m_registration = gridField(
            codes, 0, QStringLiteral("registrationNumber"), QStringLiteral("رقم التسجيل"), start.registrationNumber);
        m_atc = gridField(codes, 1, QStringLiteral("atcCode"), QStringLiteral("رمز ATC"), start.atcCode);
        column->addLayout(codes);
        auto *switchRow = new QHBoxLayout;
        switchRow->addWidget(plainLabel(QStringLiteral("يُصرف بوصفة طبية"), 14, QFont::Bold, this), 1);
        m_prescription = new kit::ToggleSwitch(this);
        m_prescription->setObjectName(QStringLiteral("requiresPrescription"));
        // The visible label is a separate widget, so the switch carries the same words itself for
        // assistive tools.
        m_prescription->setAccessibleName(QStringLiteral("يُصرف بوصفة طبية"));
        m_prescription->setChecked(start.requiresPrescription);
        switchRow->addWidget(m_prescription);
        column->addLayout(switchRow);
        column->addStretch(1);
        addFooter(frame, [this] { save(); });
        // Focus given to the sheet goes on to the ingredient field, so typing can start there.
        setFocusProxy(m_ingredient);
    }

private:
    // Adds a label and its edit below one another. The edit is a child of the sheet, which
    // therefore owns it; the returned pointer is kept so that save can read the text.
    QLineEdit *field(QVBoxLayout *column, const QString &name, const QString &text, const QString &value)
    {
        column->addWidget(fieldLabel(text, this));
        auto *edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        edit->setAccessibleName(text);
        column->addWidget(edit);
        return edit;
    }

    // Uses `at` as the grid column, with the label in row 0 and the edit in row 1. For example,
    // strength at 0 and dosage form at 1 stand side by side with their labels and edits aligned.
    QLineEdit *gridField(QGridLayout *grid, int at, const QString &name, const QString &text, const QString &value)
    {
        grid->addWidget(fieldLabel(text, this), 0, at);
        auto *edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        edit->setAccessibleName(text);
        grid->addWidget(edit, 1, at);
        return edit;
    }

    void save()
    {
        // A further tap while the sheet is busy is dropped, so it cannot start a second write
        // beside the first.
        if (busy())
            return;
        // All seven values are read from the controls at this moment, changed or not, so a new
        // control needs a line here as well as in the constructor or its value is never sent.
        drug_info_form::Fields fields;
        fields.ingredient = m_ingredient->text();
        fields.strength = m_strength->text();
        fields.dosageForm = m_dosageForm->text();
        fields.manufacturer = m_manufacturer->text();
        fields.registrationNumber = m_registration->text();
        fields.atcCode = m_atc->text();
        fields.requiresPrescription = m_prescription->isChecked();
        // The upsert is addressed by product, so the sheet does not have to know whether a record
        // existed before.
        spawn(write(m_state.api().upsertDrugInfo(m_productId, drug_info_form::recordBody(fields))),
            QStringLiteral("drug info: save"));
    }

    AppState &m_state;
    // Set once by the constructor; nothing on the sheet changes it, so a save goes to the product
    // the sheet was opened for.
    QString m_productId;
    QLineEdit *m_ingredient;
    QLineEdit *m_strength;
    QLineEdit *m_dosageForm;
    QLineEdit *m_manufacturer;
    QLineEdit *m_registration;
    QLineEdit *m_atc;
    QAbstractButton *m_prescription;
};

// ----- the alternatives sheet -------------------------------------------------------------------------

QWidget *alternativesSheet(AppState &state, const QString &ingredient, const QString &productId)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("alternativesSheet"));
    // Leaves the sheet some height while the list is still loading or has turned out short.
    sheet->setMinimumHeight(300);
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    AsyncView<QList<QJsonObject>>::Options options;
    // The values are captured by copy because the load can run after this function has returned. A
    // coroutine lambda keeps its captures in the lambda object, not in the coroutine frame, so
    // they are all read before the co_await.
    options.load = [api = &state.api(), ingredient, productId]() -> QCoro::Task<QList<QJsonObject>> {
        auto request = api->findDrugAlternatives(ingredient, drug_info_form::excludedProduct(productId));
        co_return co_await std::move(request);
    };
    options.builder = [ingredient](const QList<QJsonObject> &alternatives, std::function<void()>) -> QWidget * {
        QVBoxLayout *column = nullptr;
        // uxScrollColumn returns the scroll area and sets `column` to the layout inside it. The
        // layout's parent widget is then the scrolled content, which becomes the heading's parent.
        QScrollArea *scroll = uxScrollColumn(&column, QMargins(2, 2, 2, 2), 8);
        QWidget *content = column->parentWidget();
        QLabel *heading = plainLabel(QStringLiteral("بدائل المادة: ") + ingredient, 17, QFont::ExtraBold, content);
        heading->setObjectName(QStringLiteral("title"));
        heading->setWordWrap(true);
        column->addWidget(heading);
        for (const QJsonObject &alternative : alternatives) {
            auto *body = new QWidget;
            auto *lines = bareColumn(body, 2);
            const QString name = textOf(alternative.value(QStringLiteral("productName")));
            lines->addWidget(plainLabel(name.isEmpty() ? QStringLiteral("منتج") : name, 14, QFont::Bold, body));
            lines->addWidget(mutedLabel(drug_info_form::alternativeForm(alternative), 12, body));
            QLabel *price = mutedLabel(drug_info_form::alternativePrice(alternative), 12, body);
            price->setObjectName(QStringLiteral("price"));
            lines->addWidget(price);
            auto *card = new UxCard(body, QMargins(14, 12, 14, 12));
            card->setObjectName(QStringLiteral("alternative"));
            column->addWidget(card);
        }
        // Takes up the spare height, so that a few cards stay at the top at their own size.
        column->addStretch(1);
        return scroll;
    };
    options.empty = [] { return new EmptyState(QStringLiteral("لا توجد بدائل بنفس المادة الفعّالة."), UxIcon::Search); };
    options.isEmpty = [](const QList<QJsonObject> &alternatives) { return alternatives.isEmpty(); };
    auto *view = new AsyncView<QList<QJsonObject>>(state, std::move(options), sheet);
    view->setObjectName(QStringLiteral("alternatives"));
    outer->addWidget(view);
    return sheet;
}

// ----- the page ---------------------------------------------------------------------------------------

// The choice of a batch-tracked product whose data to add or change; picking one opens its sheet.
QWidget *productChooser(QPointer<DrugInfoScreen> self, BatchProductBox::Find find, const ListPage &products,
    const QMap<QString, QJsonObject> &byProduct)
{
    auto *choose = new QComboBox;
    choose->setObjectName(QStringLiteral("product"));
    choose->setAccessibleName(QStringLiteral("اختر المنتج"));
    auto *offered = new BatchProductBox(choose, std::move(find), products, QStringLiteral("اختر المنتج"));
    // `activated` fires only when the user picks a row, even the row already current. Filling the
    // box from code therefore opens no sheet, and the same product can be picked twice in a row.
    QObject::connect(choose, &QComboBox::activated, choose, [self, choose, offered, byProduct](int index) {
        if (!self || index < 0 || index >= choose->count())
            return;
        const QString id = choose->itemData(index).toString();
        // The row holds only an id, so the product is looked up in the box that offered it; a row
        // whose id yields no product opens nothing.
        const std::optional<QJsonObject> product = offered->product(id);
        if (!product)
            return;
        const QString name = textOf(product->value(QStringLiteral("name")));
        // QMap::value would give an empty object for a missing key, so contains is asked first to
        // keep "no record" apart. With a record for p1 only, picking p2 passes nullopt and the
        // sheet starts as a new entry.
        const std::optional<QJsonObject> record
            = byProduct.contains(id) ? std::optional<QJsonObject>(byProduct.value(id)) : std::nullopt;
        spawn(self->openEdit(record, id, name.isEmpty() ? QStringLiteral("منتج") : name),
            QStringLiteral("drug info: edit"));
    });
    auto *chooser = new QWidget;
    auto *chooserColumn = bareColumn(chooser, 4);
    chooserColumn->addWidget(fieldLabel(QStringLiteral("اختر المنتج")));
    chooserColumn->addWidget(choose);
    return chooser;
}

// One record the server holds: the product, its facts, and its edit and alternatives buttons.
QWidget *recordCard(QPointer<DrugInfoScreen> self, const QJsonObject &record, const QHash<QString, QString> &namesOf)
{
    const QString name = drug_info_form::productName(record, namesOf);
    const QString productId = textOf(record.value(QStringLiteral("productId")));
    auto *body = new QWidget;
    auto *lines = bareColumn(body, 4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    QLabel *title = plainLabel(name, 14, QFont::Bold, body);
    title->setObjectName(QStringLiteral("name"));
    head->addWidget(title);
    if (drug_info_form::requiresPrescription(record)) {
        QLabel *tag = pill(QStringLiteral("بوصفة"), QColor::fromRgba(UxColors::amber), body);
        tag->setObjectName(QStringLiteral("prescriptionTag"));
        head->addWidget(tag);
    }
    head->addStretch(1);
    lines->addLayout(head);
    auto *facts = new QGridLayout;
    facts->setHorizontalSpacing(12);
    facts->addWidget(kv(QStringLiteral("المادة الفعالة"), record.value(QStringLiteral("activeIngredient"))), 0, 0);
    facts->addWidget(kv(QStringLiteral("العيار"), record.value(QStringLiteral("strength"))), 0, 1);
    facts->addWidget(kv(QStringLiteral("الشكل"), record.value(QStringLiteral("dosageForm"))), 1, 0);
    facts->addWidget(kv(QStringLiteral("الشركة"), record.value(QStringLiteral("manufacturer"))), 1, 1);
    lines->addLayout(facts);
    auto *actions = new QHBoxLayout;
    QPushButton *edit = textButton(QStringLiteral("تعديل"), QStringLiteral("edit"));
    // The record, id and name are copied into the handler, since the references passed to this
    // function are not kept for the click. The sheet therefore opens with the data this card
    // shows.
    QObject::connect(edit, &QPushButton::clicked, edit, [self, record, productId, name] {
        if (self)
            spawn(self->openEdit(record, productId, name), QStringLiteral("drug info: edit"));
    });
    actions->addWidget(edit);
    // The search for alternatives goes by ingredient, so a record without one gets no button.
    if (drug_info_form::hasIngredient(record)) {
        QPushButton *alternatives = textButton(QStringLiteral("البدائل"), QStringLiteral("alternatives"));
        const QString ingredient = textOf(record.value(QStringLiteral("activeIngredient")));
        QObject::connect(alternatives, &QPushButton::clicked, alternatives, [self, ingredient, productId] {
            if (self)
                spawn(self->openAlternatives(ingredient, productId), QStringLiteral("drug info: alternatives"));
        });
        actions->addWidget(alternatives);
    }
    actions->addStretch(1);
    lines->addLayout(actions);
    auto *card = new UxCard(body, QMargins(14, 12, 14, 8));
    card->setObjectName(QStringLiteral("drugRecord"));
    // The cards share one object name, so the product id is what tells them apart.
    card->setProperty("productId", productId);
    return card;
}

// Builds the page content from one load result, so the chooser's records and the cards below it
// come from the same data.
QWidget *drugContent(QPointer<DrugInfoScreen> self, BatchProductBox::Find find, const DrugData &data)
{
    const QList<QJsonObject> products = batch_receipt::batchTracked(data.products.items);
    const QMap<QString, QJsonObject> byProduct = drug_info_form::byProduct(data.records);
    // Only the first page of products is known here, so a record may belong to a product missing
    // from this map; productName is given the record as well as the map.
    const QHash<QString, QString> namesOf = drug_info_form::namesById(products);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = uxScrollColumn(&column, QMargins(16, 16, 16, 24), 14);
    column->addWidget(sectionCard(QStringLiteral("إضافة/تعديل بيانات منتج"), QStringLiteral("edit_note"),
        productChooser(self, std::move(find), data.products, byProduct)));

    QWidget *records = nullptr;
    // An empty record list is handled inside its own card, which leaves the chooser above in place
    // for adding the first record.
    if (data.records.isEmpty()) {
        records = inlineEmpty(QStringLiteral("لا توجد بيانات دوائية بعد."));
    } else {
        records = new QWidget;
        auto *list = bareColumn(records, 8);
        for (const QJsonObject &record : data.records)
            list->addWidget(recordCard(self, record, namesOf));
    }
    column->addWidget(sectionCard(QStringLiteral("البيانات المسجّلة"), QStringLiteral("science"), records));
    column->addStretch(1);
    return scroll;
}

} // namespace

DrugInfoScreen::DrugInfoScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("drugInfoScreen"));
    QPointer<DrugInfoScreen> self(this);
    AsyncView<DrugData>::Options options;
    options.key = QStringLiteral("drug-info-0");
    // One finder serves both the first page in the load and the chooser's later searches, so the
    // two ask the server in the same way.
    const BatchProductBox::Find find = productFinder(&m_state.api());
    options.load = [api = &m_state.api(), find]() -> QCoro::Task<DrugData> {
        // Both requests are made before the single wait, and the result is put together only when
        // both lists are there, because the content needs the two at once.
        auto entries = api->listDrugInfo();
        auto products = BatchProductBox::first(find);
        auto both = awaitAllReplies(std::move(entries), std::move(products));
        auto [entryList, productList] = co_await std::move(both);
        co_return DrugData { std::move(entryList), std::move(productList) };
    };
    options.builder = [self, find](const DrugData &data, std::function<void()>) -> QWidget * {
        return drugContent(self, find, data);
    };
    options.follows = RecordKind::products | RecordKind::prescriptions;
    auto *view = new AsyncView<DrugData>(m_state, std::move(options));
    m_view = view;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptiveScaffold(m_state, AppSection::drugInfo, title(), view));
}

void DrugInfoScreen::reload()
{
    // The counter goes up before the key is built, so the new key differs from the last one: from
    // 4, the view gets "drug-info-5". The prefix matches the key set in the constructor.
    ++m_reload;
    m_view->setKey(QStringLiteral("drug-info-") + QString::number(m_reload));
}

// The arguments are taken by value because they must live in the coroutine frame while the sheet
// is open; the lambda below refers to them there. What the sheet returns is not looked at, so
// sheetClosed says that it ended, not that something was saved.
PageTask<> DrugInfoScreen::openEdit(std::optional<QJsonObject> record, QString productId, QString name)
{
    auto sheet = showWriteSheet(this, 0.9, [&] { return new DrugInfoEditSheet(m_state, productId, name, record); });
    co_await std::move(sheet);
    emit sheetClosed();
}

PageTask<> DrugInfoScreen::openAlternatives(QString activeIngredient, QString productId)
{
    // Nothing is written from this sheet, so it is shown as a plain one, limited to nine tenths of
    // the height, and ends with the same signal as the edit sheet.
    auto sheet = uxShowSheet(
        this, { .maxHeightFraction = 0.9 }, [&] { return alternativesSheet(m_state, activeIngredient, productId); });
    co_await std::move(sheet);
    emit sheetClosed();
}
