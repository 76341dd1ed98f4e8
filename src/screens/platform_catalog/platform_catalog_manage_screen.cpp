/*
 * Lets an administrator manage the platform's products and categories on two tabs, each with its
 * own loading list. showTab() keeps the tab bar, the page stack and the add button in step, and
 * the button creates a product or a category depending on the page shown. The list builders turn
 * records into cards whose clicks start coroutines for editing or deleting. Those coroutines ask
 * or show a form, write through the API and emit actionEnded when they finish, also when the user
 * backs out. Category edits and both kinds of deletion pass the affected list's refresh along with
 * the write.
 */
#include "screens/platform_catalog/platform_catalog_manage_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "services/platform_catalog_admin.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/async.h"
#include "utils/company_types.h"
#include "widgets/adaptive_scaffold.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/category_parts.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/contact_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/pull_to_refresh.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

using namespace kit;

using namespace platform_catalog_admin;

namespace {

// A missing id, or one that isn't a string, gives a null string; a numeric 7 is not converted to
// "7".
QString idOf(const QJsonObject &record)
{
    const QJsonValue id = record.value(QStringLiteral("id"));
    return id.isString() ? id.toString() : QString();
}

// Maps the service's badge tones to the widget tones one to one. There is no default branch, so a
// compiler with switch warnings on can point out a newly added tone; until mapped it would show as
// neutral.
UxTone toneOf(BadgeTone tone)
{
    switch (tone) {
    case BadgeTone::info:
        return UxTone::info;
    case BadgeTone::gold:
        return UxTone::gold;
    case BadgeTone::success:
        return UxTone::success;
    case BadgeTone::warning:
        return UxTone::warning;
    case BadgeTone::danger:
        return UxTone::danger;
    case BadgeTone::neutral:
        break;
    }
    return UxTone::neutral;
}

// The lists' cards fill the page's width, 8 pixels apart.
constexpr CardListShape kCardShape { .maxWidth = QWIDGETSIZE_MAX, .spacing = 8 };

// ---------------------------------------------------------------------------------------------
// The category dialog

class PlatformCategoryDialog final : public FieldsDialog
{
public:
    // Edits the given category, or starts a new one when none is given. The dialog writes nothing
    // to the server: save() leaves the request body in out, and the caller sends it after the
    // dialog has closed.
    PlatformCategoryDialog(const QList<QJsonObject> &parents, const std::optional<QJsonObject> &category,
        std::shared_ptr<std::optional<QJsonObject>> out)
        : FieldsDialog(category ? QStringLiteral("تعديل فئة") : QStringLiteral("فئة منصة جديدة"), Look::filling)
        , m_out(std::move(out))
        , m_record(fieldsFromCategory(category))
    {
        setObjectName(QStringLiteral("platformCategoryDialog"));
        // Fields made through m_form are tied to a member of CategoryFields, so save() can collect
        // them with one read() instead of asking each widget.
        m_form.text(&CategoryFields::name,
            textField(QStringLiteral("name"), QStringLiteral("الاسم"), m_record.name, QStringLiteral("category")));

        QComboBox *parent = m_form.choice(&CategoryFields::parentId, kit::parentChoice(this));
        for (const QJsonObject &each : parents)
            parent->addItem(shownName(each), idOf(each));
        // The record's parent may be absent from the choices. It then gets a dash entry that
        // carries its id; otherwise the box would fall back to index 0 and saving would change the
        // parent. With choices c1 and c2 and parent c9, a third entry for c9 is added and selected
        // below.
        if (m_record.parentId && parent->findData(*m_record.parentId) < 0)
            parent->addItem(QStringLiteral("—"), *m_record.parentId);
        // Without a parent the box's first entry is selected.
        parent->setCurrentIndex(m_record.parentId ? std::max(0, parent->findData(*m_record.parentId)) : 0);
        addField(QStringLiteral("الفئة الأم (اختياري)"), parent);

        QLineEdit *sort = m_form.text(&CategoryFields::sortOrder,
            textField(QStringLiteral("sortOrder"), QString::fromUtf8(kSortOrderLabel), m_record.sortOrder,
                QStringLiteral("sort")));
        // The hint steers on-screen keyboards but rejects nothing; categoryBody() reports an
        // invalid value on saving. The field runs left to right because it holds a number inside a
        // right-to-left form.
        sort->setInputMethodHints(Qt::ImhDigitsOnly);
        sort->setLayoutDirection(Qt::LeftToRight);

        // activeLine() returns the toggle, which is bound to the form, and puts the row that
        // contains it into activeRow for the layout.
        QWidget *activeRow = nullptr;
        m_form.toggle(&CategoryFields::isActive, kit::activeLine(m_record.isActive, activeRow, this));
        addRow(activeRow);

        QLabel *caption = kit::mutedLabel(QStringLiteral("أنواع المتاجر المستهدفة (بلا اختيار = عام)"), 12, this);
        caption->setWordWrap(true);
        addRow(caption);
        auto *chips = new QWidget(this);
        chips->setObjectName(QStringLiteral("shopKinds"));
        auto *grid = new QGridLayout(chips);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(6);
        // Palette colours, so the chips follow a change of look while the dialog is open.
        const QString style
            = QStringLiteral("QPushButton { background: transparent; color: palette(text); border: 1px solid %1;"
                             " border-radius: 14px; min-height: 30px; padding: 0 10px; font-size: 13px;"
                             " font-weight: 600; }"
                             "QPushButton:hover { background: %2; }"
                             "QPushButton:checked { background: %3; color: palette(text); border: 1px solid %4; }")
                  .arg(uxOpacity(uxMutedText(), 0.5).name(QColor::HexArgb),
                      uxOpacity(UxColors::gold, 0.08).name(QColor::HexArgb),
                      uxOpacity(UxColors::gold, 0.3).name(QColor::HexArgb), QColor::fromRgba(UxColors::gold).name());
        // Counts the chips to place them two to a row: index 0 goes to row 0 column 0, index 1 to
        // row 0 column 1, and index 5 to row 2 column 1.
        int index = 0;
        for (const CompanyType &type : kCompanyTypes()) {
            auto *chip = new QPushButton(type.label, chips);
            chip->setObjectName(QStringLiteral("kind-") + type.code);
            chip->setCheckable(true);
            // Set before the signal is connected, so showing the stored choice does not edit the
            // record's list.
            chip->setChecked(m_record.targetCompanyTypes.contains(type.code));
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(style);
            const QString code = type.code;
            // The chips are not bound through m_form. They change targetCompanyTypes directly in
            // m_record, the record m_form was built over.
            connect(chip, &QPushButton::toggled, this,
                [this, code](bool on) { toggleTarget(m_record.targetCompanyTypes, code, on); });
            grid->addWidget(chip, index / 2, index % 2);
            ++index;
        }
        addRow(chips);
    }

protected:
    // Closes the dialog only with a usable body. On an invalid field it shows the message and
    // stays open with the input intact.
    void save() override
    {
        const CategoryBody built = categoryBody(m_form.read());
        // Runs on success too, when the empty text removes the message of an earlier attempt.
        setError(built.invalidField.isEmpty() ? QString() : invalidValueText(built.invalidField));
        if (!built.body)
            return;
        *m_out = *built.body;
        // The body has to be stored before closing, since the caller reads it as soon as the
        // dialog is done. A cancelled dialog never gets here and leaves the value empty.
        RootNavigator::close(this, true);
    }

private:
    // Shared with editCategory(), so the result remains readable whatever becomes of the dialog.
    std::shared_ptr<std::optional<QJsonObject>> m_out;
    // The target shop kinds are the chips on.
    CategoryFields m_record;
    // Built from m_record, so it must stay declared after it: members are initialised in the order
    // of declaration.
    kit::FormBinding<CategoryFields> m_form { m_record };
};

} // namespace

PlatformCatalogManageScreen::PlatformCatalogManageScreen(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("platformCatalogManageScreen"));
    // The list views keep the builder callbacks and may call them later, so these hold a guarded
    // pointer and build nothing once the screen is gone.
    QPointer<PlatformCatalogManageScreen> self(this);
    ApiClient *api = &m_state.api();

    auto *body = new QWidget;
    auto *column = bareColumn(body, 0);
    m_tabs = new QTabBar(body);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    // The tabs and the pages below must be added in the same order, 0 for products and 1 for
    // categories, because showTab() uses one index for both.
    m_tabs->addTab(QStringLiteral("المنتجات"));
    m_tabs->addTab(QStringLiteral("الفئات"));
    column->addWidget(m_tabs);
    m_pages = new QStackedWidget(body);
    column->addWidget(m_pages, 1);

    // The view is given a loader, a builder for the records and a text for the empty list. The
    // builder receives a reload callback, which buildProducts() passes on to its card list.
    auto *productsView = list_page_parts::recordListView(
        m_state, QStringLiteral("pprod-0"), list_page_parts::loadAll(api, &ApiClient::platformAdminListProducts),
        [self](const QList<QJsonObject> &list, std::function<void()> reload) -> QWidget * {
            return self ? self->buildProducts(list, std::move(reload)) : nullptr;
        },
        QStringLiteral("لا توجد منتجات منصة بعد.\nاضغط + لإضافة منتج."), UxIcon::Cart);
    productsView->setObjectName(QStringLiteral("productsTab"));
    productsView->follow(RecordKind::platformProducts);
    m_productsView = productsView;
    m_pages->addWidget(productsView);

    auto *categoriesView = list_page_parts::recordListView(
        m_state, QStringLiteral("pcats-0"), list_page_parts::loadAll(api, &ApiClient::platformAdminListCategories),
        [self](const QList<QJsonObject> &list, std::function<void()> reload) -> QWidget * {
            return self ? self->buildCategories(list, std::move(reload)) : nullptr;
        },
        QStringLiteral("لا توجد فئات منصة بعد.\nاضغط + لإضافة فئة."), UxIcon::Apps);
    categoriesView->setObjectName(QStringLiteral("categoriesTab"));
    categoriesView->follow(RecordKind::platformCategories);
    m_categoriesView = categoriesView;
    m_pages->addWidget(categoriesView);

    // The starting label matches the products tab, which is current at first, so showTab() need
    // not run during construction.
    m_fab = new ExtendedFab(QStringLiteral("منتج جديد"), QStringLiteral("add"));
    m_fab->setObjectName(QStringLiteral("addButton"));
    // The tab is looked up at the moment of the click, so one connection serves both pages.
    connect(m_fab, &QAbstractButton::clicked, this, [this] {
        if (currentTab() == 0)
            spawn(newProduct(), QStringLiteral("platform catalog: new product"));
        else
            spawn(editCategory(std::nullopt), QStringLiteral("platform catalog: new category"));
    });
    // Connected once the pages and the button exist. Adding the first tab already emits
    // currentChanged, and showTab() would then have used m_pages and m_fab before they were set.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AdaptiveScaffold(state, AppSection::platformCatalogManage, title(), body, {}, m_fab));
}

void PlatformCatalogManageScreen::showTab(int index)
{
    // Ignores indexes without a page, including the -1 that a tab bar uses for no current tab.
    if (index < 0 || index > 1)
        return;
    // When called from code, moving the bar emits currentChanged and enters showTab() again. The
    // nested call finds the bar in place and does the work; the outer one then repeats it with the
    // same values and changes nothing more.
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_pages->setCurrentIndex(index);
    const QString label = index == 0 ? QStringLiteral("منتج جديد") : QStringLiteral("فئة جديدة");
    m_fab->setText(label);
    m_fab->setAccessibleName(label);
    // The frame keeps the button at the reading end of its bottom edge; only its width follows the label.
    const QSize size = m_fab->sizeHint();
    // In a left-to-right layout the right edge must stay put, so x moves by the difference in
    // width. At x 700 with width 140 and a new width of 120, x becomes 720 and the edge stays at
    // 840. This has to come before resize(), as it needs the old width. Right to left, the left
    // edge is the fixed one and x is kept.
    if (m_fab->isVisible() && layoutDirection() == Qt::LeftToRight)
        m_fab->move(m_fab->x() + m_fab->width() - size.width(), m_fab->y());
    m_fab->resize(size);
    m_fab->update();
}

// Reads the page stack and not the tab bar, so the answer is the page actually shown.
int PlatformCatalogManageScreen::currentTab() const
{
    return m_pages->currentIndex();
}

QWidget *PlatformCatalogManageScreen::floatingButton() const
{
    return m_fab;
}

// Without a navigator above this screen the message is dropped silently.
void PlatformCatalogManageScreen::toast(const QString &text)
{
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

// ---------------------------------------------------------------------------------------------
// Products

QWidget *PlatformCatalogManageScreen::buildProducts(const QList<QJsonObject> &products, std::function<void()> reload)
{
    // A new list is built from the records on each call, so the cards hold no state that has to be
    // updated later.
    auto *list = new CardList(std::move(reload), kCardShape);
    list->setObjectName(QStringLiteral("productsList"));
    ApiClient &api = m_state.api();
    for (const QJsonObject &product : products) {
        auto *content = new QWidget;
        auto *row = bareRow(content, 12);
        // The image address is resolved against the API's base address before loading. Cover fit
        // fills the 48-pixel square whatever the picture's proportions.
        auto *picture = new ProductImage(
            api, AppConfig::resolveMediaUrl(firstImageUrl(product), api.baseUrl()), ImageFit::cover, content);
        picture->setObjectName(QStringLiteral("productImage"));
        picture->setCornerRadius(10);
        picture->setFixedSize(48, 48);
        row->addWidget(picture, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel *name = plainLabel(shownName(product), 15, QFont::Bold, content);
        name->setObjectName(QStringLiteral("productName"));
        name->setWordWrap(true);
        texts->addWidget(name);
        auto *facts = new QHBoxLayout;
        facts->setSpacing(6);
        const Badge purpose = purposeBadge(product);
        auto *purposeChip = new UxBadge(purpose.text, toneOf(purpose.tone), UxIcon::None, content);
        purposeChip->setObjectName(QStringLiteral("purposeBadge"));
        facts->addWidget(purposeChip);
        // A missing, non-string or empty SKU gets no label, which avoids an empty gap beside the
        // purpose badge.
        const QJsonValue sku = product.value(QStringLiteral("sku"));
        if (sku.isString() && !sku.toString().isEmpty()) {
            QLabel *skuLabel = kit::mutedLabel(sku.toString(), 12, content);
            skuLabel->setObjectName(QStringLiteral("sku"));
            facts->addWidget(skuLabel);
        }
        // Just an explicit false marks the product as inactive. A missing or null isActive differs
        // from false, so such a product gets no badge.
        if (product.value(QStringLiteral("isActive")) == QJsonValue(false)) {
            auto *inactive = new UxBadge(QStringLiteral("غير فعّال"), UxTone::warning, UxIcon::None, content);
            inactive->setObjectName(QStringLiteral("inactiveBadge"));
            facts->addWidget(inactive);
        }
        facts->addStretch(1);
        texts->addLayout(facts);
        const Badge listing = listingBadge(product);
        auto *listingChip = new UxBadge(listing.text, toneOf(listing.tone), UxIcon::None, content);
        listingChip->setObjectName(QStringLiteral("listingBadge"));
        texts->addWidget(listingChip, 0, Qt::AlignLeading);
        row->addLayout(texts, 1);

        QToolButton *remove = kit::deleteButton("deleteProduct", content);
        // Captures its own copy of the product, because the click comes long after the products
        // parameter has gone out of scope.
        connect(remove, &QToolButton::clicked, this,
            [this, product] { spawn(deleteProduct(product), QStringLiteral("platform catalog: delete product")); });
        row->addWidget(remove);
        row->addWidget(kit::chevron(content));
        // Editing needs just the id, so the card captures that and not the record shown in the
        // list.
        const QString id = idOf(product);
        auto *card = new UxCard(content, QMargins(12, 10, 12, 10), std::nullopt, std::nullopt, false,
            [this, id] { spawn(editProduct(id), QStringLiteral("platform catalog: edit product")); });
        card->setObjectName(QStringLiteral("productCard"));
        card->setProperty("productId", id);
        list->addCard(card);
    }
    return list;
}

// Serves both creating, with no id, and editing. It requests no refresh itself; the products view
// was set to follow platformProducts in the constructor. actionEnded is emitted whatever the
// form's outcome was.
PageTask<> PlatformCatalogManageScreen::openProduct(std::optional<QString> id)
{
    auto opened = openPlatformProductForm(this, m_state, std::move(id), m_formHooks);
    co_await std::move(opened);
    emit actionEnded();
}

// Returns the task of openProduct() as it is instead of awaiting it, so actionEnded is emitted
// once, by openProduct().
PageTask<> PlatformCatalogManageScreen::newProduct()
{
    return openProduct(std::nullopt);
}

PageTask<> PlatformCatalogManageScreen::editProduct(QString id)
{
    return openProduct(std::move(id));
}

// Supplies the title, the API method and the list to refresh; the question and the write are
// shared with categories in deleteAfterAsking().
PageTask<> PlatformCatalogManageScreen::deleteProduct(QJsonObject product)
{
    return deleteAfterAsking(
        QStringLiteral("حذف منتج المنصة"), std::move(product), &ApiClient::platformAdminDeleteProduct, m_productsView);
}

// A coroutine that outlives the click which started it. The title and the record are therefore
// taken by value, so that they stay valid across the waits; list is a plain pointer to one of this
// screen's views.
PageTask<> PlatformCatalogManageScreen::deleteAfterAsking(
    QString title, QJsonObject record, Delete remove, AsyncViewBase *list)
{
    const QJsonValue name = record.value(QStringLiteral("name"));
    // A record without a text name still gets the question, with nothing between the quotation
    // marks.
    const QString shown = name.isString() ? name.toString() : QString();
    auto asking = askDelete(this, title, QStringLiteral("سيتم حذف \"") + shown + QStringLiteral("\". متابعة؟"));
    const bool yes = co_await std::move(asking);
    // Declining sends nothing, but the action still counts as ended, so actionEnded is emitted
    // here as well.
    if (!yes) {
        emit actionEnded();
        co_return;
    }
    // remove is a pointer to an ApiClient method and is called on the current client with the
    // record's id. The refresh goes in as a callback, so writeThenShow() decides when it runs.
    auto writing = writeThenShow(this, (m_state.api().*remove)(idOf(record)), [list] { list->refresh(); });
    co_await std::move(writing);
    emit actionEnded();
}

// ---------------------------------------------------------------------------------------------
// Categories

QWidget *PlatformCatalogManageScreen::buildCategories(
    const QList<QJsonObject> &categories, std::function<void()> reload)
{
    auto *list = new CardList(std::move(reload), kCardShape);
    list->setObjectName(QStringLiteral("categoriesList"));
    for (const QJsonObject &category : categories) {
        auto *icon = new QLabel;
        // The icon is created without a parent and handed to categoryCard() further down, as is
        // the widget under the name.
        icon->setPixmap(Icons::pixmap(QStringLiteral("category"), QColor::fromRgba(UxColors::gold), 24, 2.0));
        icon->setFixedSize(24, 24);
        icon->setScaledContents(true);
        // Stays null when there is nothing to say, and the card is then built without a second
        // line.
        QWidget *under = nullptr;
        Qt::Alignment underAlignment;
        // Takes the complete list besides the record, so the line can be worked out in relation to
        // the other categories.
        const CategoryLine line = categoryLine(category, categories);
        // Each card has room for one line, and the inactive badge wins over the plain text line.
        if (line.inactive) {
            auto *badge = new UxBadge(line.text, UxTone::warning, UxIcon::None);
            badge->setObjectName(QStringLiteral("inactiveBadge"));
            under = badge;
            underAlignment = Qt::AlignLeading;
        } else if (!line.text.isEmpty()) {
            under = kit::mutedLabel(line.text, 12);
            under->setObjectName(QStringLiteral("parentLine"));
        }
        // The first callback belongs to deleting and the second to editing. They have the same
        // signature, so swapping them would still compile. Each captures its own copy of the
        // category.
        UxCard *card = kit::categoryCard(
            icon, shownName(category), under, underAlignment,
            [this, category] { spawn(deleteCategory(category), QStringLiteral("platform catalog: delete category")); },
            [this, category] { spawn(editCategory(category), QStringLiteral("platform catalog: edit category")); },
            nullptr);
        card->setProperty("categoryId", idOf(category));
        list->addCard(card);
    }
    return list;
}

// Creates a category when none is given and edits it otherwise. The categories are fetched anew
// first, so the parent choices come from the server's current list and not from the cards on
// screen.
PageTask<> PlatformCatalogManageScreen::editCategory(std::optional<QJsonObject> category)
{
    QList<QJsonObject> all;
    QString failure;
    try {
        auto listing = m_state.api().platformAdminListCategories();
        all = co_await std::move(listing);
    } catch (const std::exception &e) {
        // Only the text is kept here; reporting it and ending the action happen below, in the
        // branch shared with a missing navigator.
        failure = errorText(e);
    }
    RootNavigator *navigator = RootNavigator::of(this);
    // Without a navigator no dialog can be shown, so the action ends there. A failed listing also
    // stops it, since the parent choices would be incomplete.
    if (!failure.isEmpty() || !navigator) {
        if (!failure.isEmpty())
            toast(QStringLiteral("فشل: ") + failure);
        emit actionEnded();
        co_return;
    }
    // Both the dialog and this coroutine hold the value, so it can be read after the dialog has
    // closed.
    auto out = std::make_shared<std::optional<QJsonObject>>();
    // Its presence later decides between updating and creating. parentChoices() receives it too,
    // so it knows which category is being edited.
    const std::optional<QString> editedId = category ? std::optional<QString>(idOf(*category)) : std::nullopt;
    auto shown = navigator->showDialog(
        new PlatformCategoryDialog(parentChoices(all, editedId), category, out), OverlayOptions { true, 480 });
    co_await shown;
    // Still empty when the dialog was closed without saving; nothing is written then.
    if (!*out) {
        emit actionEnded();
        co_return;
    }
    auto write = editedId ? m_state.api().platformAdminUpdateCategory(*editedId, **out)
                          : m_state.api().platformAdminCreateCategory(**out);
    // The products view is left alone; a changed category reloads just the categories.
    auto writing = writeThenShow(this, std::move(write), [this] { m_categoriesView->refresh(); });
    co_await std::move(writing);
    emit actionEnded();
}

// Works like deleteProduct(), with the category's API method and the categories view.
PageTask<> PlatformCatalogManageScreen::deleteCategory(QJsonObject category)
{
    return deleteAfterAsking(QStringLiteral("حذف فئة المنصة"), std::move(category),
        &ApiClient::platformAdminDeleteCategory, m_categoriesView);
}
