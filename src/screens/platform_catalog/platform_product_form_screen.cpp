/*
 * Edits one product of the platform catalog, or creates it, together with its pictures. The
 * constructor builds the widgets, shows empty fields and starts load(), which fetches the
 * categories and any existing product and puts them on the page through showFields(). Saving goes
 * the other way: fields() reads the widgets, productBody() checks and converts them, and
 * saveProduct() sends the result with the pictures waiting in m_draft. The flags m_loading,
 * m_saving and m_loadError decide what can be seen and pressed, and refresh() must run after they
 * change.
 */
#include "screens/platform_catalog/platform_product_form_screen.h"

#include "data/api_client.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/image_picker_native.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_form_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

#include <span>

using namespace kit;

using namespace platform_catalog_admin;
using namespace product_form_parts;

namespace {

constexpr int kContentWidth = 760;
constexpr int kTile = 104;

// The first text of each pair is the stored value and the second is what the user reads. The first
// row is also the fallback of select(), so the order matters.
const kit::Option kUnits[] = { { "piece", "قطعة" }, { "kg", "كغ" }, { "g", "غ" }, { "l", "ل" }, { "ml", "مل" } };
const kit::Option kPurposes[]
    = { { "template", "قالب للإدخال فقط" }, { "wholesale", "للبيع فقط" }, { "both", "كلاهما" } };
const kit::Option kCurrencies[] = { { "SYP", "SYP" }, { "USD", "USD" } };

// The close mark in the top-left corner and, on a picture still waiting, the orange label in the
// bottom-right corner.
const PictureTileLook kTileLook { "savedTile", "removeImage", "close", UxColors::white, 14, 24, 150, 4, false,
    "بانتظار الحفظ", UxColors::amber, UxColors::white };

// With strong focus the box takes the focus by Tab or click, but not from the mouse wheel while
// the form is scrolled.
QComboBox *choices(const char *name, const QString &label, std::span<const kit::Option> options, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(label);
    box->setFocusPolicy(Qt::StrongFocus);
    kit::addOptions(box, options);
    return box;
}

// A value that is not in the list gives -1 from findData(), which becomes row 0. An unknown unit
// is therefore shown as "piece", and that is what the next save sends.
void select(QComboBox *box, const QString &value)
{
    box->setCurrentIndex(std::max(0, box->findData(value)));
}

// The number beside each widget is its share of the width: with 2 and 1, the first gets two thirds
// of what is left after the gap. Top alignment keeps the fields level when one is taller than its
// neighbour.
QWidget *sideBySide(QWidget *parent, std::initializer_list<std::pair<QWidget *, int>> parts)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const auto &[widget, stretch] : parts) {
        widget->setParent(row);
        layout->addWidget(widget, stretch, Qt::AlignTop);
    }
    return row;
}

// A picture waiting for the save, kept at twice the tile's size: the draft holds the bytes for the
// upload.
QWidget *waitingPicture(const QByteArray &bytes)
{
    QImage image;
    // Bytes that cannot be decoded leave a null image of width and height 0, so the scaling below
    // is skipped. A picture of 4000 x 3000 comes out at about 277 x 208: the shorter side meets
    // twice the tile's 104 and the longer one runs over.
    image.loadFromData(bytes);
    if (image.width() > 2 * kTile || image.height() > 2 * kTile)
        image = image.scaled(2 * kTile, 2 * kTile, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return decodedPicture(std::move(image), Qt::KeepAspectRatioByExpanding);
}

QWidget *tile(QWidget *picture, std::function<void()> onDelete, bool waiting, QWidget *parent)
{
    QWidget *made = pictureTile(picture, std::move(onDelete), waiting, kTileLook, parent);
    made->setFixedSize(kTile, kTile);
    return made;
}

using json_text::textOf;

} // namespace

// An empty id counts as none, so both open a form for a new product. The order of the calls
// matters: showFields() writes into widgets that buildPage() makes, and load() reaches them
// through refresh() before its first wait. Showing blank fields first also gives the choices their
// starting values, which load() later reads back for a new product.
PlatformProductFormScreen::PlatformProductFormScreen(
    AppState &state, std::optional<QString> productId, PlatformProductFormHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_hooks(std::move(hooks))
    , m_draft(std::make_shared<ProductDraft>(productId && !productId->isEmpty() ? productId : std::optional<QString>()))
    , m_form(m_live, [] {})
{
    setObjectName(QStringLiteral("platformProductForm"));
    setAutoFillBackground(true);
    buildPage();
    showFields(ProductFields {});
    spawn(load(), QStringLiteral("platform product form: load"));
}

PlatformProductFormScreen::~PlatformProductFormScreen() = default;

// Asked again by each refresh(), so the heading can turn from new to edit while the page stays
// open.
QString PlatformProductFormScreen::title() const
{
    return isNew() ? QStringLiteral("منتج منصة جديد") : QStringLiteral("تعديل منتج منصة");
}

// ---------------------------------------------------------------------------------------------
// The page

void PlatformProductFormScreen::buildPage()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const UxBackBar top = uxBackBar(this, [this] { back(); });
    QFrame *bar = top.bar;
    QHBoxLayout *barRow = top.row;
    m_title = plainLabel(title(), 17, QFont::Bold, bar);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    barRow->addWidget(m_title);
    barRow->addStretch(1);
    m_save = new QPushButton(QStringLiteral("حفظ"), bar);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setFlat(true);
    m_save->setMinimumHeight(40);
    m_save->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; font-weight: 700; font-size: 15px;"
                       " border: none; padding: 6px 12px; min-width: 0; }"
                       " QPushButton:hover { background: rgba(200, 160, 80, 40); border-radius: 8px; }"
                       " QPushButton:disabled { color: %2; }")
            .arg(QColor::fromRgba(UxColors::gold).name(), uxMutedText().name()));
    connect(
        m_save, &QPushButton::clicked, this, [this] { spawn(save(), QStringLiteral("platform product form: save")); });
    barRow->addWidget(m_save);
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    // The order in which pages are added is fixed: refresh() picks them by number, 0 for waiting,
    // 1 for the failed load and 2 for the form.
    m_pages = new QStackedLayout(body);
    m_pages->addWidget(uxWaitingPage(body));

    auto *failed = new QWidget(body);
    failed->setObjectName(QStringLiteral("loadFailed"));
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    m_errorText = plainLabel(QString(), 14, QFont::DemiBold, failed);
    m_errorText->setObjectName(QStringLiteral("loadError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_errorText);
    auto *retry = new UxButton(
        QStringLiteral("إعادة المحاولة"), [this] { spawn(reload(), QStringLiteral("platform product form: retry")); },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::Refresh, false, false, failed);
    retry->setObjectName(QStringLiteral("retryLoad"));
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    m_pages->addWidget(failed);

    const UxCentredScroll form = uxCentredScroll(kContentWidth, QMargins(16, 16, 16, 16), body);
    buildForm(form.content);
    m_pages->addWidget(form.scroll);
    outer->addWidget(body, 1);
}

void PlatformProductFormScreen::buildForm(QWidget *content)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(plainLabel(QStringLiteral("الصور"), 15, QFont::Bold, content));
    m_images = new QWidget(content);
    m_images->setObjectName(QStringLiteral("images"));
    // It has to be a grid layout, as refreshImages() casts it to one. The tiles are put in there,
    // not here.
    new QGridLayout(m_images);
    m_images->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_images);

    // m_form.text() ties the input to a member of ProductFields and hands the widget back for the
    // layout. After that m_form.read() and m_form.show() carry its value, so inputs made this way
    // need no lines of their own in fields() and showFields().
    column->addWidget(m_form.text(
        &ProductFields::name, new kit::TextField("name", QStringLiteral("الاسم *"), kit::TextKind::plain, content)));

    kit::TextField *sku = m_form.text(
        &ProductFields::sku, new kit::TextField("sku", QStringLiteral("SKU"), kit::TextKind::latin, content));
    // The line edit and the scan button share one box, and the labelled field is wrapped around
    // that box instead of around a plain input.
    auto *barcodeBox = new QWidget(content);
    auto *barcodeRow = new QHBoxLayout(barcodeBox);
    barcodeRow->setContentsMargins(0, 0, 0, 0);
    barcodeRow->setSpacing(4);
    barcodeRow->addWidget(kit::lineEdit("barcode", QStringLiteral("الباركود"), kit::TextKind::latin, barcodeBox), 1);
    m_scan = new QToolButton(barcodeBox);
    m_scan->setObjectName(QStringLiteral("scanBarcode"));
    m_scan->setAccessibleName(QStringLiteral("مسح باركود المنتج"));
    m_scan->setToolTip(QStringLiteral("مسح باركود المنتج"));
    m_scan->setIcon(Icons::icon(QStringLiteral("qr_code_scanner"), QColor::fromRgba(UxColors::gold), 22));
    m_scan->setIconSize(QSize(22, 22));
    m_scan->setCursor(Qt::PointingHandCursor);
    m_scan->setAutoRaise(true);
    connect(m_scan, &QToolButton::clicked, this,
        [this] { spawn(scanIntoBarcode(), QStringLiteral("platform product form: scan")); });
    barcodeRow->addWidget(m_scan);
    column->addWidget(sideBySide(content,
        { { sku, 1 },
            { m_form.text(&ProductFields::barcode, new kit::TextField(barcodeBox, QStringLiteral("الباركود"), content)),
                1 } }));

    // Left empty here because its rows come from the server. fillCategories() puts them in
    // whenever the fields are shown.
    m_category = new QComboBox(content);
    m_category->setObjectName(QStringLiteral("category"));
    m_category->setAccessibleName(QStringLiteral("الفئة (اختياري)"));
    m_category->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(new kit::Field(QStringLiteral("الفئة (اختياري)"), m_category, content));

    column->addWidget(sideBySide(content,
        { { numberField(&ProductFields::suggestedPrice, "suggestedPrice", kSuggestedPriceLabel, content), 1 },
            { numberField(&ProductFields::suggestedCostPrice, "suggestedCostPrice", kSuggestedCostLabel, content),
                1 } }));

    m_purpose = choices("purpose", QStringLiteral("غرض المنتج"), kPurposes, content);
    column->addWidget(new kit::Field(QStringLiteral("غرض المنتج"), m_purpose, content));
    // Connected only after choices() has added the rows. Adding them selects the first one, and a
    // refresh() at that moment would use m_wholesaleBox before it exists.
    connect(m_purpose, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    // The wholesale inputs share one parent, so refresh() can show or hide them all in one step.
    m_wholesaleBox = new QWidget(content);
    m_wholesaleBox->setObjectName(QStringLiteral("wholesaleBox"));
    auto *wholesale = new QVBoxLayout(m_wholesaleBox);
    wholesale->setContentsMargins(0, 0, 0, 0);
    wholesale->setSpacing(14);
    kit::TextField *wholesalePrice
        = numberField(&ProductFields::wholesalePrice, "wholesalePrice", kWholesalePriceLabel, m_wholesaleBox);
    m_currency = choices("currency", QStringLiteral("العملة"), kCurrencies, m_wholesaleBox);
    wholesale->addWidget(sideBySide(m_wholesaleBox,
        { { wholesalePrice, 2 }, { new kit::Field(QStringLiteral("العملة"), m_currency, m_wholesaleBox), 1 } }));
    wholesale->addWidget(numberField(&ProductFields::minOrderQty, "minOrderQty", kMinOrderLabel, m_wholesaleBox));
    column->addWidget(m_wholesaleBox);

    m_unit = choices("unit", QStringLiteral("وحدة القياس"), kUnits, content);
    column->addWidget(sideBySide(content,
        { { new kit::Field(QStringLiteral("وحدة القياس"), m_unit, content), 1 },
            { numberField(&ProductFields::defaultQuantity, "defaultQuantity", kDefaultQuantityLabel, content), 1 } }));

    m_description = new QPlainTextEdit(content);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setAccessibleName(QStringLiteral("الوصف"));
    // Tab moves on to the next field instead of putting a tab into the text.
    m_description->setTabChangesFocus(true);
    // Room for three lines plus 24 pixels for the frame and margins: a line spacing of 20 gives a
    // height of 84.
    m_description->setFixedHeight(3 * QFontMetrics(m_description->font()).lineSpacing() + 24);
    column->addWidget(new kit::Field(QStringLiteral("الوصف"), m_description, content));

    auto *activeRow = new QWidget(content);
    auto *activeLine = new QHBoxLayout(activeRow);
    activeLine->setContentsMargins(0, 0, 0, 0);
    activeLine->addWidget(plainLabel(QStringLiteral("فعّال"), 14, QFont::DemiBold, activeRow), 1);
    m_active = new ToggleSwitch(activeRow);
    m_active->setObjectName(QStringLiteral("isActive"));
    m_active->setAccessibleName(QStringLiteral("فعّال"));
    activeLine->addWidget(m_active);
    column->addWidget(activeRow);
    column->addStretch(1);
}

// The number stays text in ProductFields, so a half-typed or wrong value can be kept and shown
// again. It is checked only when save() calls productBody().
kit::TextField *PlatformProductFormScreen::numberField(
    QString ProductFields::*member, const char *name, const char *label, QWidget *parent)
{
    return m_form.text(member, new kit::TextField(name, QString::fromUtf8(label), kit::TextKind::number, parent));
}

// The mirror of showFields(). A control that is not tied to m_form needs a line in both methods:
// left out here its value never reaches the save, left out there a load does not show it.
ProductFields PlatformProductFormScreen::fields() const
{
    ProductFields f = m_form.read();
    f.description = m_description->toPlainText();
    const QString category = m_category->currentData().toString();
    // The "no category" row carries an empty text, which becomes an absent category here.
    f.categoryId = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
    f.unitOfMeasure = m_unit->currentData().toString();
    f.purpose = m_purpose->currentData().toString();
    f.wholesaleCurrency = m_currency->currentData().toString();
    f.isActive = m_active->isChecked();
    return f;
}

// Puts the given values into all the controls. It refills the category list from m_categories, so
// a caller with a newer list must store it first.
void PlatformProductFormScreen::showFields(const ProductFields &f)
{
    m_form.show(f);
    m_description->setPlainText(f.description);
    fillCategories();
    // Row 0 is the "no category" row. With two known categories and a product in a third one,
    // findData() gives -1, a row is added behind rows 0 to 2, and count() - 1 selects it as row 3.
    const int category = f.categoryId ? m_category->findData(*f.categoryId) : 0;
    if (category < 0) {
        // A category that left the list stays chosen rather than being dropped on the next save.
        m_category->addItem(QStringLiteral("—"), *f.categoryId);
        m_category->setCurrentIndex(m_category->count() - 1);
    } else {
        m_category->setCurrentIndex(category);
    }
    select(m_unit, f.unitOfMeasure);
    select(m_purpose, f.purpose);
    select(m_currency, f.wholesaleCurrency);
    m_active->setChecked(f.isActive);
    // Called outright because a purpose equal to the current one emits no change signal, and the
    // pictures of a newly loaded product still have to be drawn.
    refresh();
}

// Clearing the box also loses the current choice, so the caller has to select a category again
// afterwards.
void PlatformProductFormScreen::fillCategories()
{
    m_category->clear();
    m_category->addItem(QStringLiteral("(بلا فئة)"), QString());
    for (const QJsonObject &category : m_categories)
        m_category->addItem(shownName(category), textOf(category.value(QStringLiteral("id"))));
}

// Goes through the box, so a real change runs refresh() just as a choice by hand does.
void PlatformProductFormScreen::setPurpose(const QString &purpose)
{
    select(m_purpose, purpose);
}

// Derives the visible state from the flags and the chosen purpose, so callers set those first and
// then call this. It can be repeated freely, but it also rebuilds the picture tiles each time.
void PlatformProductFormScreen::refresh()
{
    m_title->setText(title());
    m_save->setVisible(!m_loading);
    m_save->setEnabled(!m_saving && m_loadError.isEmpty());
    m_save->setText(m_saving ? QStringLiteral("جارٍ الحفظ…") : QStringLiteral("حفظ"));
    // Loading comes before an error, so a retry shows the waiting page at once.
    m_pages->setCurrentIndex(m_loading ? 0 : !m_loadError.isEmpty() ? 1 : 2);
    m_errorText->setText(m_loadError);
    // Hidden, not cleared: switching back to a sale purpose shows what was typed.
    m_wholesaleBox->setVisible(m_purpose->currentData().toString() != QLatin1String("template"));
    refreshImages();
}

void PlatformProductFormScreen::refreshImages()
{
    auto *grid = static_cast<QGridLayout *>(m_images->layout());
    // takeAt() hands over the layout item but leaves its widget alive, so both have to be disposed
    // of. The widget goes by deleteLater() because the click being handled may come from a button
    // inside that very tile, as when a waiting picture is removed.
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QList<QWidget *> tiles;
    ApiClient &api = m_state.api();
    // Stored pictures come from the last product read, and waiting ones follow from the draft. A
    // form for a product that does not exist yet shows only the latter.
    if (m_product && m_draft->exists()) {
        for (const QJsonValue &value : m_product->value(QStringLiteral("images")).toArray()) {
            const QJsonObject image = value.toObject();
            const QString id = textOf(image.value(QStringLiteral("id")));
            tiles << tile(
                storedPicture(api, textOf(image.value(QStringLiteral("url")))),
                [this, id] { spawn(deleteImage(id), QStringLiteral("platform product form: picture")); }, false,
                m_images);
        }
    }
    for (const PendingImage &image : m_draft->pending()) {
        // The callback remembers the picture's key, not its position, which would shift when an
        // earlier picture is removed.
        const quint64 key = image.key;
        tiles << tile(
            waitingPicture(image.bytes), [this, key] { removePendingImage(key); }, true, m_images);
    }
    auto *add = new QToolButton(m_images);
    add->setObjectName(QStringLiteral("addImage"));
    add->setText(QStringLiteral("إضافة صورة"));
    add->setAccessibleName(QStringLiteral("إضافة صورة"));
    add->setIcon(Icons::icon(QStringLiteral("photo_camera"), QColor::fromRgba(UxColors::gold), 28));
    add->setIconSize(QSize(28, 28));
    add->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    add->setFixedSize(kTile, kTile);
    add->setCursor(Qt::PointingHandCursor);
    add->setFont(uxFont(13, QFont::Bold));
    add->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px dashed %1; border-radius: 12px; }").arg(uxLine().name()));
    connect(add, &QToolButton::clicked, this,
        [this] { spawn(pickAndUploadImage(), QStringLiteral("platform product form: picture")); });
    tiles << add;
    // Three tiles to a row: the fifth has index 4 and lands in row 1, column 1. The button for
    // adding is last in the list, so it follows the pictures.
    for (int i = 0; i < tiles.size(); ++i)
        grid->addWidget(tiles[i], i / 3, i % 3, Qt::AlignLeading | Qt::AlignTop);
    // The unused fourth column takes the spare width, which keeps the three real ones together at
    // the leading edge.
    grid->setColumnStretch(3, 1);
}

void PlatformProductFormScreen::snack(const QString &text)
{
    kit::showBar(this, text);
}

bool PlatformProductFormScreen::mounted() const
{
    return pageStands(this);
}

void PlatformProductFormScreen::back()
{
    RootNavigator::close(this);
}

ImagePicker &PlatformProductFormScreen::picker()
{
    return imagePickerOr(m_hooks.imagePicker);
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

PageTask<> PlatformProductFormScreen::reload()
{
    return load();
}

// Reads the categories and, for an existing product, the product itself. A failure of either shows
// the error page with its text. Results stay in locals until both reads are over, so a failed or
// overtaken load leaves m_categories and m_product as they were.
PageTask<> PlatformProductFormScreen::load()
{
    // Each load takes the next number. If load 1 is still waiting when load 2 starts, load 1 finds
    // 2 in the member on its return and leaves without touching the page or emitting loadEnded().
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_loadError.clear();
    refresh();
    const std::optional<QString> id = m_draft->productId();
    ApiClient &api = m_state.api();
    QList<QJsonObject> categories;
    std::optional<QJsonObject> product;
    QString failure;
    try {
        auto listing = api.platformAdminListCategories();
        categories = co_await std::move(listing);
        if (id) {
            auto reading = api.platformAdminGetProduct(*id);
            product = co_await std::move(reading);
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // A later load has taken over.
    if (generation != m_loadGeneration)
        co_return;
    m_loading = false;
    if (!failure.isEmpty()) {
        m_loadError = failure;
        refresh();
        emit loadEnded();
        co_return;
    }
    // Stored before showFields(), which builds the category box from it. m_product is likewise set
    // first, because the refresh at the end of showFields() draws its pictures.
    m_categories = categories;
    if (product) {
        m_product = product;
        showFields(fieldsFromProduct(*product));
    } else {
        // A new product has nothing to read from the server. What was typed while the categories
        // were loading is read out and shown again, because refilling the category box would
        // otherwise reset that choice.
        const ProductFields typed = fields();
        showFields(typed);
    }
    emit loadEnded();
}

// Reads the product again only for its pictures. Unlike load(), it leaves the input fields alone,
// so what the user typed stays after a save that did not finish.
PageTask<> PlatformProductFormScreen::refreshPictures()
{
    if (!m_draft->exists())
        co_return;
    try {
        auto task = m_state.api().platformAdminGetProduct(*m_draft->productId());
        QJsonObject product = co_await std::move(task);
        m_product = std::move(product);
        refreshImages();
    } catch (...) {
        // The pictures shown stay as they were; the next load brings them.
    }
}

PageTask<> PlatformProductFormScreen::save()
{
    // A second click during a save ends here, as does a save before the fields are loaded. Each
    // way out of this method emits saveEnded(), so a listener is not left waiting.
    if (m_saving || m_loading || !m_loadError.isEmpty()) {
        emit saveEnded();
        co_return;
    }
    const ProductFields typed = fields();
    if (!nameIsLongEnough(typed.name)) {
        snack(QStringLiteral("الاسم مطلوب (حرفان على الأقل)"));
        emit saveEnded();
        co_return;
    }
    // When a value cannot be converted, the result names the field and nothing is sent.
    const ProductBody built = productBody(typed);
    if (!built.ok()) {
        snack(invalidValueText(built.invalidField));
        emit saveEnded();
        co_return;
    }
    // Set before the first wait, so a second save() stops at the check above and a picture picked
    // meanwhile goes to the draft instead of being uploaded on its own.
    m_saving = true;
    refresh();
    // The product and its waiting pictures are one call of the service, which goes on to its end
    // whatever becomes of the page.
    auto task = saveProduct(m_state.api(), m_draft, built.body);
    const SaveOutcome outcome = co_await std::move(task);
    // Done: everything went, or the server holds what was left (a create it cannot name has nothing
    // more to take). The form closes as after a save; the bar says how the last answer came.
    const bool finished = outcome.unnamed() || ((outcome.done() || outcome.held()) && m_draft->pending().isEmpty());
    // A picture added while the save was running is still pending, so the form stays open for it
    // even if all that was sent arrived. Only an unnamed create closes regardless. m_saving stays
    // true on this path, which keeps Save blocked while the page goes away.
    if (finished) {
        if (!outcome.said().isEmpty())
            snack(outcome.said());
        // The message and the signal both need the page, so they come before it is closed.
        emit saveEnded();
        RootNavigator::close(this);
        co_return;
    }
    // The product may exist now: the page goes on as its edit page, with what is still waiting.
    m_saving = false;
    // Enables Save again, updates the heading and drops the tiles of pictures that are no longer
    // pending.
    refresh();
    if (!outcome.said().isEmpty())
        snack(outcome.said());
    // Pictures that were uploaded have left the draft, and the product read before the save does
    // not list them. Reading it again brings them back as stored tiles.
    if (outcome.saved) {
        auto pictures = refreshPictures();
        co_await std::move(pictures);
    }
    emit saveEnded();
}

// ---------------------------------------------------------------------------------------------
// Pictures and the barcode

PageTask<> PlatformProductFormScreen::pickAndUploadImage()
{
    const PictureSourceTexts texts { QStringLiteral("التقاط بالكاميرا"), QStringLiteral("اختيار من المعرض"),
        [](ImageSource source) {
            return QStringLiteral("تعذّر فتح ")
                + (source == ImageSource::camera ? QStringLiteral("الكاميرا") : QStringLiteral("المعرض"))
                + QStringLiteral(": ");
        } };
    auto picking = pickPicture(this, picker(), texts, 85, 1920, [this] { return mounted(); });
    const std::optional<PickedImage> picked = co_await std::move(picking);
    // No picture was chosen, so the draft and the server stay untouched, but the end of the action
    // is still reported.
    if (!picked) {
        emit actionEnded();
        co_return;
    }
    // Until the product exists, and while a save is sending the pictures it began with, a picture
    // waits for the next save.
    if (!m_draft->exists() || m_saving) {
        m_draft->addPending(picked->bytes, picked->name);
        refreshImages();
        emit actionEnded();
        co_return;
    }
    // The product exists here, so the picture is sent at once and does not wait for Save.
    // afterPictureWrite() emits actionEnded() on this path, which is why it is not emitted here.
    auto writing = afterPictureWrite(writeThenShow(this,
        m_state.api().platformAdminAddProductImage(*m_draft->productId(), picked->bytes, picked->name), {},
        { {}, failedTo(QStringLiteral("رفع الصورة")) }));
    co_await std::move(writing);
}

// Handles stored pictures only; those still waiting go through removePendingImage(). The id is a
// copy because the tile whose callback held it may be replaced during the request.
PageTask<> PlatformProductFormScreen::deleteImage(QString imageId)
{
    auto writing = afterPictureWrite(writeThenShow(this, m_state.api().platformAdminDeleteProductImage(imageId), {}));
    co_await std::move(writing);
}

// The common end of adding and deleting a stored picture. It waits for the write and then for the
// reload, so actionEnded() comes when the tiles are up to date.
PageTask<> PlatformProductFormScreen::afterPictureWrite(PageTask<Sent> write)
{
    const Sent sent = co_await std::move(write);
    // The server may hold a picture the form does not show yet: the product is read again.
    if (sent != Sent::failed) {
        auto loading = load();
        co_await std::move(loading);
    }
    emit actionEnded();
}

// Nothing has been sent for this picture yet, so taking it out of the draft is enough and no
// request is made.
void PlatformProductFormScreen::removePendingImage(quint64 key)
{
    m_draft->removePending(key);
    refreshImages();
}

PageTask<> PlatformProductFormScreen::scanIntoBarcode()
{
    // A setup given through the hooks replaces the one derived from the application state.
    const ScannerSetup setup = m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    auto task = scanBarcode(QStringLiteral("مسح باركود المنتج"), setup);
    const std::optional<QString> code = co_await std::move(task);
    // A scan that ends without a code leaves the typed barcode as it was, while a code replaces
    // the whole text.
    if (code)
        m_form.field(&ProductFields::barcode)->setText(*code);
}

QCoro::Task<> openPlatformProductForm(
    QWidget *context, AppState &state, std::optional<QString> productId, PlatformProductFormHooks hooks)
{
    // Without a navigator around the context no form can be shown, and the task ends at once.
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed
        = navigator->push(new PlatformProductFormScreen(state, std::move(productId), std::move(hooks)));
    // The task lasts as long as the form is open, so a caller that awaits it can refresh its own
    // list afterwards.
    co_await closed;
}
