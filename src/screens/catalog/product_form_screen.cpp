/*
 * Builds and drives the page that creates a product or edits an existing one. Typed text lives in
 * the bound form fields, while switches, lists, dates and segments live in m_choices. Handlers
 * change that state first and then call refresh(), which derives visibility, enabled states and
 * labels from it. Loading, saving, barcode generation and label printing are coroutines that raise
 * a busy flag, refresh, wait, then lower it. Loading comes first, because saving and deleting are
 * refused while a load is running or after one has failed.
 */
#include "screens/catalog/product_form_screen.h"

#include "data/api_client.h"
#include "format.h"
#include "services/catalog_writes.h"
#include "services/printer_service.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/navigator.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/question_dialog.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_date_field.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QTimeZone>
#include <QToolButton>

#include <cmath>

using namespace kit;

using product_form::ProductFields;

namespace {

constexpr int kContentWidth = 760;

// In these tables the first string is the stored code and the second is the label for the user.
// The unit codes are also compared literally in packageUnit(), refresh() and setUnit(), so a code
// changed here has to change there too.
const Option kUnits[] = { { "piece", "قِطعَة" }, { "kg", "كيلوغرام (كغ)" }, { "g", "غرام (غ)" }, { "l", "لِتر" },
    { "ml", "مللي لِتر (مل)" } };
const Option kTrackingModes[]
    = { { "none", "بدون تتبّع خاص" }, { "batch", "دفعات وصلاحية (صيدلية)" }, { "serial", "تسلسلي / IMEI (موبايل)" } };
const Option kReorderModes[] = { { "manual", "يحتاج تأكيد (أمر معلّق)" }, { "auto", "تلقائي (يُرسَل فوراً)" } };

// Gives the short sign shown beside the package size. "piece" and unknown codes give an empty
// string, so no sign appears for them.
QString packageUnit(const QString &unit)
{
    if (unit == QLatin1String("kg"))
        return QStringLiteral("كغ");
    if (unit == QLatin1String("g"))
        return QStringLiteral("غ");
    if (unit == QLatin1String("l"))
        return QStringLiteral("لتر");
    if (unit == QLatin1String("ml"))
        return QStringLiteral("مل");
    return {};
}

// Only "USD" gets the dollar sign. Any other code, an empty one included, falls back to the Syrian
// pound sign.
QString currencySign(const QString &currency)
{
    return currency == QLatin1String("USD") ? QStringLiteral("$") : QStringLiteral("ل.س");
}

QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, 15, QFont::ExtraBold, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

QLabel *hint(const QString &text, QWidget *parent)
{
    QLabel *label = mutedLabel(text, 12, parent);
    label->setWordWrap(true);
    return label;
}

// Returns the box and also hands its layout back through the reference, overwriting whatever
// pointer the caller passed. The margins are zero so that nested columns line up and only the
// surrounding card adds padding.
QWidget *column(QWidget *parent, QVBoxLayout *&layout, int spacing = 12)
{
    auto *box = new QWidget(parent);
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// The card is made without a parent, so the caller has to place it in a layout, which then adopts
// it.
UxCard *card(QWidget *content)
{
    return new UxCard(content, QMargins(16, 16, 16, 16));
}

// An amber box with a warning icon.
QWidget *amberBox(const char *name, const QString &text, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QLatin1String(name));
    // The name is both the object name and the style selector, which keeps the border and
    // background off the labels inside the frame. HexArgb matters because the plain colour name
    // would drop the alpha and paint solid amber.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(QLatin1String(name), uxOpacity(UxColors::amber, 0.12).name(QColor::HexArgb),
                               uxOpacity(UxColors::amber, 0.45).name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(Icons::pixmap(QStringLiteral("warning_amber"), QColor::fromRgba(UxColors::amber), 20, 2.0));
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *label = plainLabel(text, 13, QFont::DemiBold, box);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

// An unset day becomes a null QDateTime, and a set one becomes midnight of that day.
QDateTime shownDay(const std::optional<QDate> &day)
{
    // The field shows the date-time's own day; UTC keeps any local clock change away from it.
    return day ? QDateTime(*day, QTime(0, 0), QTimeZone::utc()) : QDateTime();
}

} // namespace

// An empty product id is stored as no id at all, so later code has just one "no product" case to
// test. The form writes into m_choices and calls refresh() when one of its choices changes.
ProductFormScreen::ProductFormScreen(
    AppState &state, std::optional<QString> productId, ProductFormHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_productId(productId && !productId->isEmpty() ? productId : std::nullopt)
    , m_hooks(std::move(hooks))
    , m_form(m_choices, [this] { refresh(); })
{
    setObjectName(QStringLiteral("productForm"));
    setAutoFillBackground(true);
    // The widgets have to exist before showFields(), because it ends in refresh(), which uses most
    // of them without a null check. The blank fields give the form a defined state before the load
    // fills it.
    buildPage();
    showFields(ProductFields {});
    spawn(load(), QStringLiteral("product form: load"));
}

ProductFormScreen::~ProductFormScreen() = default;

QString ProductFormScreen::title() const
{
    return isNew() ? QStringLiteral("منتج جديد") : QStringLiteral("تعديل منتج");
}

// ---------------------------------------------------------------------------------------------
// The page

void ProductFormScreen::buildPage()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const UxBackBar top = uxBackBar(this, [this] { leave(); });
    QFrame *bar = top.bar;
    QHBoxLayout *barRow = top.row;
    barRow->addWidget(plainLabel(title(), 17, QFont::Bold, bar));
    barRow->addStretch(1);
    // The delete button exists only when editing, which is why refresh() tests the pointer before
    // using it.
    if (!isNew()) {
        m_delete = new QToolButton(bar);
        m_delete->setObjectName(QStringLiteral("delete"));
        // White on the navy bar reads the same greyed by the style: the unavailable action is faded.
        QIcon deleteIcon = Icons::icon(QStringLiteral("delete_outline"), Qt::white, 24);
        // Qt picks this pixmap by itself once refresh() disables the button, so no icon has to be
        // swapped by hand.
        deleteIcon.addPixmap(
            Icons::pixmap(QStringLiteral("delete_outline"), uxOpacity(UxColors::white, 0.35), 24, devicePixelRatioF()),
            QIcon::Disabled);
        m_delete->setIcon(deleteIcon);
        m_delete->setIconSize(QSize(24, 24));
        m_delete->setAutoRaise(true);
        m_delete->setToolTip(QStringLiteral("حذف"));
        m_delete->setAccessibleName(QStringLiteral("حذف"));
        // A slot cannot await, so each button starts its coroutine through spawn(), with a label
        // naming the action.
        connect(m_delete, &QToolButton::clicked, this,
            [this] { spawn(deleteProduct(), QStringLiteral("product form: delete")); });
        barRow->addWidget(m_delete);
    }
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    m_pages = new QStackedLayout(body);
    // The order of the two pages counts: refresh() selects index 0 while loading and index 1
    // otherwise, so the waiting page has to be added before the form.
    m_pages->addWidget(uxWaitingPage(body));

    const UxCentredScroll form = uxCentredScroll(kContentWidth, QMargins(16, 16, 16, 16), body);
    QWidget *content = form.content;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(12);

    // Sits at the top of the form instead of replacing it, so after a failed load the user still
    // sees what was entered and can retry. refresh() decides when it shows.
    m_loadFailedBox = new QFrame(content);
    m_loadFailedBox->setObjectName(QStringLiteral("loadFailed"));
    m_loadFailedBox->setStyleSheet(
        QStringLiteral("#loadFailed { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(uxOpacity(UxColors::red, 0.08).name(QColor::HexArgb),
                uxOpacity(UxColors::red, 0.4).name(QColor::HexArgb)));
    auto *failedRow = new QHBoxLayout(m_loadFailedBox);
    failedRow->setContentsMargins(12, 8, 12, 8);
    QLabel *failedText = plainLabel(
        QStringLiteral("تعذّر تحميل بيانات المنتج؛ لا يمكن الحفظ قبل تحميلها."), 13, QFont::DemiBold, m_loadFailedBox);
    failedText->setWordWrap(true);
    failedRow->addWidget(failedText, 1);
    auto *retry = new UxButton(
        QStringLiteral("إعادة المحاولة"), [this] { spawn(reload(), QStringLiteral("product form: retry")); },
        UxButtonVariant::outline, UxButtonSize::sm, UxIcon::Refresh, false, false, m_loadFailedBox);
    retry->setObjectName(QStringLiteral("retryLoad"));
    failedRow->addWidget(retry);
    sections->addWidget(m_loadFailedBox);

    sections->addWidget(buildSmartFillSection());
    sections->addWidget(heading(QStringLiteral("المعلومات الأساسية"), content));
    sections->addWidget(buildBasicSection());
    sections->addWidget(heading(QStringLiteral("التسعير"), content));
    sections->addWidget(buildPricingSection());
    sections->addWidget(heading(QStringLiteral("التصنيف"), content));
    sections->addWidget(buildClassificationSection());
    sections->addWidget(heading(QStringLiteral("الصلاحية"), content));
    sections->addWidget(buildDatesSection());
    // Opening stock is offered only while creating. When editing, this section is not built and
    // m_warehouse is never assigned here, hence the null test in refresh().
    if (isNew())
        sections->addWidget(buildOpeningSection());
    sections->addWidget(heading(QStringLiteral("الطلب التلقائي من المورد"), content));
    sections->addWidget(buildReorderSection());
    sections->addWidget(heading(QStringLiteral("الصور"), content));
    sections->addWidget(buildImagesSection());
    m_save = UxButton::cta(
        QStringLiteral("حفظ المنتج"), [this] { spawn(save(), QStringLiteral("product form: save")); }, UxIcon::Check,
        true, false, content);
    m_save->setObjectName(QStringLiteral("save"));
    sections->addSpacing(8);
    sections->addWidget(m_save);
    if (!isNew())
        sections->addWidget(buildVariantsSection());
    sections->addStretch(1);
    m_pages->addWidget(form.scroll);
    outer->addWidget(body, 1);
}

// m_form.text() ties a field to a ProductFields member and returns the same field, so binding and
// placing are one expression. A field added to the layout without that binding would not be
// reached through the form's member lookups in typed() and type().
QWidget *ProductFormScreen::buildBasicSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, layout);
    layout->addWidget(
        m_form.text(&ProductFields::name, new TextField("name", QStringLiteral("اسم المنتج"), TextKind::plain, box)));

    auto *codes = new QHBoxLayout;
    codes->setSpacing(10);
    codes->addWidget(
        m_form.text(&ProductFields::sku, new TextField("sku", QStringLiteral("SKU"), TextKind::latin, box)), 1);

    // The barcode entry is a composite: the line edit and its buttons share one box, and that box
    // is wrapped in a TextField so the form can treat it like the other text fields.
    auto *barcodeBox = new QWidget(box);
    auto *barcodeRow = new QHBoxLayout(barcodeBox);
    barcodeRow->setContentsMargins(0, 0, 0, 0);
    barcodeRow->setSpacing(4);
    QLineEdit *barcode = kit::lineEdit("barcode", QStringLiteral("الباركود"), TextKind::number, barcodeBox);
    // This only suggests a digit keyboard on devices with an on-screen one; it does not reject
    // other characters.
    barcode->setInputMethodHints(Qt::ImhDigitsOnly);
    barcodeRow->addWidget(barcode, 1);
    // Icon-only buttons have no text, so the tooltip doubles as the accessible name for screen
    // readers.
    const auto iconButton = [barcodeBox](const char *name, const QString &tip, const QString &icon) {
        auto *button = new QToolButton(barcodeBox);
        button->setObjectName(QLatin1String(name));
        uxSetPlainToolTip(button, tip);
        button->setAccessibleName(tip);
        button->setIcon(Icons::icon(icon, QColor::fromRgba(UxColors::gold), 22));
        button->setIconSize(QSize(22, 22));
        button->setFixedSize(40, 40);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_generate = iconButton("generateBarcode", QStringLiteral("توليد"), QStringLiteral("auto_awesome"));
    connect(m_generate, &QToolButton::clicked, this,
        [this] { spawn(generateBarcode(), QStringLiteral("product form: barcode")); });
    barcodeRow->addWidget(m_generate);
    m_generateSpinner = new Spinner(20, 2, QColor::fromRgba(UxColors::gold), barcodeBox);
    m_generateSpinner->setObjectName(QStringLiteral("generatingBarcode"));
    // The spinner has the same 40 by 40 size as the generate button. refresh() shows one or the
    // other, so the scan button beside them does not move.
    m_generateSpinner->setFixedSize(40, 40);
    barcodeRow->addWidget(m_generateSpinner);
    m_scan = iconButton("scanBarcode", QStringLiteral("مسح"), QStringLiteral("qr_code_scanner"));
    connect(m_scan, &QToolButton::clicked, this,
        [this] { spawn(scanIntoBarcode(), QStringLiteral("product form: scan")); });
    barcodeRow->addWidget(m_scan);
    codes->addWidget(
        m_form.text(&ProductFields::barcode, new TextField(barcodeBox, QStringLiteral("الباركود"), box)), 2);
    layout->addLayout(codes);
    // textChanged fires for programmatic changes as well as typing, so a generated or scanned code
    // also updates the print button, which depends on this text.
    connect(barcode, &QLineEdit::textChanged, this, [this] { refresh(); });

    if (!isNew()) {
        m_printLabel = new UxButton(
            QStringLiteral("طباعة ملصق الباركود"),
            [this] { spawn(printBarcodeLabel(), QStringLiteral("product form: label")); }, UxButtonVariant::outline,
            UxButtonSize::md, UxIcon::None, true, false, box);
        m_printLabel->setObjectName(QStringLiteral("printLabel"));
        layout->addWidget(m_printLabel);
    }

    layout->addWidget(m_form.text(
        &ProductFields::description, new MultiLineField("description", QStringLiteral("الوصف (اختياري)"), box)));
    layout->addWidget(m_form.text(&ProductFields::nameEn,
        new TextField("nameEn", QStringLiteral("Product name (English)"), TextKind::latin, box)));
    auto *descriptionEn = m_form.text(&ProductFields::descriptionEn,
        new MultiLineField("descriptionEn", QStringLiteral("Description (English)"), box));
    // English text is laid out left to right here whatever direction the rest of the page has.
    descriptionEn->edit()->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(descriptionEn);
    return card(box);
}

// Builds the currency switch, the two price fields and the block that belongs to dollar pricing.
// All the changing parts are left blank here and filled by refreshPricing().
QWidget *ProductFormScreen::buildPricingSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, layout);

    QVBoxLayout *currencyLayout = nullptr;
    m_currencyBlock = column(box, currencyLayout, 6);
    currencyLayout->addWidget(fieldLabel(QStringLiteral("عُملة التَسعير"), m_currencyBlock));
    m_currency = new QButtonGroup(this);
    currencyLayout->addWidget(uxSegments(m_currency,
        { { 0, QStringLiteral("currency-SYP"), QStringLiteral("ليرة"), QStringLiteral("payments") },
            { 1, QStringLiteral("currency-USD"), QStringLiteral("دولار"), QStringLiteral("attach_money") } },
        "currency", m_currencyBlock));
    // Id 0 is SYP and id 1 is USD, and refreshPricing() uses the same mapping in the other
    // direction. idClicked comes from clicks, not from setChecked(), so checking a button during a
    // refresh does not call back into this handler.
    connect(m_currency, &QButtonGroup::idClicked, this,
        [this](int id) { setPricingCurrency(id == 1 ? QStringLiteral("USD") : QStringLiteral("SYP")); });
    layout->addWidget(m_currencyBlock);

    auto *prices = new QHBoxLayout;
    prices->setSpacing(10);
    for (const auto &[member, name, label] :
        { std::tuple { &ProductFields::basePrice, "basePrice", QStringLiteral("السعر الأساسي") },
            std::tuple { &ProductFields::costPrice, "costPrice", QStringLiteral("سعر التكلفة") } }) {
        auto *price = m_form.text(member, new SignedNumberField(name, label, box));
        // Typing a price affects nothing outside this section, so the smaller refreshPricing()
        // runs on each keystroke instead of the whole refresh().
        connect(price->edit(), &QLineEdit::textChanged, this, [this] { refreshPricing(); });
        m_priceFields.append(price);
        prices->addWidget(price, 1);
    }
    // The first entry is the base price because the loop above starts with it. Reordering that
    // list would give the larger font to the cost price.
    m_priceFields.first()->edit()->setFont(uxFont(17, QFont::Bold));
    layout->addLayout(prices);

    QVBoxLayout *pinLayout = nullptr;
    m_pinBlock = column(box, pinLayout, 10);
    m_pinned = m_form.toggle(&ProductFields::pricePinned,
        new SwitchField("pricePinned", QStringLiteral("تثبيت السعر بالليرة"), m_pinBlock),
        [this] { refreshPricing(); });
    pinLayout->addWidget(m_pinned);

    m_preview = new QFrame(m_pinBlock);
    m_preview->setObjectName(QStringLiteral("usdPreview"));
    m_preview->setStyleSheet(
        QStringLiteral("#usdPreview { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(uxOpacity(UxColors::gold, 0.08).name(QColor::HexArgb),
                uxOpacity(UxColors::gold, 0.5).name(QColor::HexArgb)));
    auto *previewRow = new QHBoxLayout(m_preview);
    previewRow->setContentsMargins(12, 10, 12, 10);
    previewRow->setSpacing(8);
    auto *exchange = new QLabel(m_preview);
    exchange->setPixmap(Icons::pixmap(QStringLiteral("currency_exchange"), QColor::fromRgba(UxColors::gold), 20, 2.0));
    previewRow->addWidget(exchange);
    m_previewAmount = plainLabel(QString(), 14, QFont::Bold, m_preview);
    m_previewAmount->setObjectName(QStringLiteral("previewAmount"));
    m_previewAmount->setWordWrap(true);
    previewRow->addWidget(m_previewAmount, 1);
    m_previewRate = mutedLabel(QString(), 12, m_preview);
    m_previewRate->setObjectName(QStringLiteral("previewRate"));
    previewRow->addWidget(m_previewRate);
    pinLayout->addWidget(m_preview);
    // previewText() reads the message back out of this box, so the wording is kept in one place.
    m_noRate = amberBox("noRate", QStringLiteral("لا يوجد سِعر صَرف مُعتَمَد بَعد — لَن يَظهَر السِعر بِالليرة."), m_pinBlock);
    pinLayout->addWidget(m_noRate);
    layout->addWidget(m_pinBlock);
    return card(box);
}

QWidget *ProductFormScreen::buildClassificationSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, layout);
    // Each m_lists entry pairs a field with its "none" label and a pointer to the FormData list
    // that feeds it. The options stay empty until fillChoices() runs after a load. last() on the
    // next line refers to this entry, so the two statements have to stay together.
    m_lists.append(
        { m_form.choice(&ProductFields::categoryId, new ChoiceField("category", QStringLiteral("الفئة"), box)),
            QStringLiteral("(بلا فئة)"), &product_form::FormData::categories, false });
    layout->addWidget(m_lists.last().field);
    m_lists.append({ m_form.choice(&ProductFields::modelId, new ChoiceField("model", QStringLiteral("الموديل"), box)),
        QStringLiteral("(بلا موديل)"), &product_form::FormData::models, false });
    layout->addWidget(m_lists.last().field);
    // A change of unit goes through setUnit() because it can also reset the package choice. The
    // options are fixed, so they are set here and the field is not added to m_lists.
    ChoiceField *unit
        = m_form.choice(&ProductFields::unitOfMeasure, new ChoiceField("unit", QStringLiteral("وَحدة البَيع"), box),
            QStringLiteral("piece"), [this](const QString &value) { setUnit(value); });
    unit->setOptions(kUnits);
    layout->addWidget(unit);
    ChoiceField *tracking = m_form.choice(&ProductFields::trackingMode,
        new ChoiceField("tracking", QStringLiteral("نمط تتبّع الوحدات"), box), QStringLiteral("none"));
    tracking->setOptions(kTrackingModes);
    layout->addWidget(tracking);

    QVBoxLayout *saleLayout = nullptr;
    m_saleTypeBlock = column(box, saleLayout, 6);
    saleLayout->addWidget(fieldLabel(QStringLiteral("نَوع البَيع"), m_saleTypeBlock));
    m_saleType = new QButtonGroup(this);
    saleLayout->addWidget(uxSegments(m_saleType,
        { { 0, QStringLiteral("saleType-open"), QStringLiteral("وَزن مَفتوح"), QString() },
            { 1, QStringLiteral("saleType-fixed"), QStringLiteral("عُلبة ثابِتَة"), QString() } },
        "saleType", m_saleTypeBlock));
    // Id 1 means a fixed package and id 0 open weight; refresh() checks the button by the same
    // ids.
    connect(m_saleType, &QButtonGroup::idClicked, this, [this](int id) { setFixedPackage(id == 1); });
    m_saleTypeHint = hint(QString(), m_saleTypeBlock);
    m_saleTypeHint->setObjectName(QStringLiteral("saleTypeHint"));
    saleLayout->addWidget(m_saleTypeHint);
    layout->addWidget(m_saleTypeBlock);

    m_packageField = m_form.text(&ProductFields::packageSize,
        new SignedNumberField("packageSize", QStringLiteral("حَجم العُلبة"), box, QStringLiteral("packageUnit")));
    layout->addWidget(m_packageField);

    m_active = m_form.toggle(&ProductFields::active, new SwitchField("active", QStringLiteral("فعّال"), box));
    layout->addWidget(m_active);
    return card(box);
}

// Both fields start empty and without a clear action. Their values live in m_choices, and
// refresh() copies them in, so a field's own value is not the source for saving.
QWidget *ProductFormScreen::buildDatesSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, layout);
    m_productionField = new UxDateField(
        QStringLiteral("تاريخ الإنتاج (اختياري)"), std::nullopt,
        [this] { spawn(pickDate(true), QStringLiteral("product form: date")); }, {}, box);
    m_productionField->setObjectName(QStringLiteral("productionDate"));
    layout->addWidget(m_productionField);
    m_expiryField = new UxDateField(
        QStringLiteral("تاريخ انتهاء الصلاحية (اختياري)"), std::nullopt,
        [this] { spawn(pickDate(false), QStringLiteral("product form: date")); }, {}, box);
    m_expiryField->setObjectName(QStringLiteral("expiryDate"));
    layout->addWidget(m_expiryField);
    layout->addWidget(hint(QStringLiteral("يُنَبَّه العاملون عِند اقتِراب الانتِهاء حَسب النِسبَة في إعدادات المَتجَر."), box));
    return card(box);
}

QWidget *ProductFormScreen::buildOpeningSection()
{
    QVBoxLayout *outer = nullptr;
    m_openingSection = column(this, outer);
    outer->addWidget(heading(QStringLiteral("الرصيد الافتتاحي (اختياري)"), m_openingSection));
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(m_openingSection, layout);
    layout->addWidget(m_form.text(&ProductFields::initialQuantity,
        new TextField("initialQuantity", QStringLiteral("الكمية الأولية"), TextKind::number, box)));
    m_warehouse
        = m_form.choice(&ProductFields::warehouseId, new ChoiceField("warehouse", QStringLiteral("المستودع"), box));
    // Unlike the category, model and supplier lists, this one is flagged to mark its default
    // entry. The field is also kept in m_warehouse because refresh() hides it when there is no
    // real choice.
    m_lists.append({ m_warehouse, QStringLiteral("المستودع الافتراضي"), &product_form::FormData::warehouses, true });
    layout->addWidget(m_warehouse);
    layout->addWidget(hint(QStringLiteral("تُسَجَّل كَحَرَكة استِلام لِلمُنتَج. اترُكها فارِغَة إن لَم يَكُن هُناك "
                                          "رَصيد بَعد."),
        box));
    outer->addWidget(card(box));
    return m_openingSection;
}

QWidget *ProductFormScreen::buildReorderSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(this, layout);
    m_lists.append(
        { m_form.choice(&ProductFields::supplierId, new ChoiceField("supplier", QStringLiteral("المورّد"), box)),
            QStringLiteral("— بلا مورّد —"), &product_form::FormData::suppliers, false });
    layout->addWidget(m_lists.last().field);
    layout->addWidget(m_form.toggle(&ProductFields::autoReorderEnabled,
        new SwitchField("autoReorder", QStringLiteral("تفعيل الطلب التلقائي لهذا المنتج"), box)));
    // Advice only: the switch can stay on with no supplier chosen, and refresh() shows this box
    // for as long as that combination lasts.
    m_noSupplierWarning
        = amberBox("noSupplierWarning", QStringLiteral("لن يعمل الطلب التلقائي بدون اختيار مورّد لهذا المنتج."), box);
    layout->addWidget(m_noSupplierWarning);
    auto *quantities = new QHBoxLayout;
    quantities->setSpacing(10);
    quantities->addWidget(
        m_form.text(&ProductFields::reorderThreshold,
            new TextField("reorderThreshold", QStringLiteral("حَدّ الكمية (متى يُطلَب)"), TextKind::number, box)),
        1);
    quantities->addWidget(
        m_form.text(&ProductFields::reorderQuantity,
            new TextField("reorderQuantity", QStringLiteral("كمية الطلب من المورد"), TextKind::number, box)),
        1);
    layout->addLayout(quantities);
    ChoiceField *mode = m_form.choice(&ProductFields::autoReorderMode,
        new ChoiceField("reorderMode", QStringLiteral("وضع الطلب"), box), QStringLiteral("manual"));
    mode->setOptions(kReorderModes);
    layout->addWidget(mode);
    layout->addWidget(hint(QStringLiteral("يعمل فقط عند تفعيل المفتاح الرئيسي في إعدادات المتجر. اترك الحدّ/الكمية "
                                          "فارغين لاستخدام الافتراضي."),
        box));
    return box;
}

// Makes just the frame: the count and total labels start blank and the row layout empty. The rows
// have a widget of their own, apart from the heading above and the add button below.
QWidget *ProductFormScreen::buildVariantsSection()
{
    QVBoxLayout *layout = nullptr;
    m_variantsSection = column(this, layout, 8);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("المتغيّرات (لون × مقاس)"), m_variantsSection), 1);
    m_variantCount = plainLabel(QString(), 14, QFont::Bold, m_variantsSection);
    m_variantCount->setObjectName(QStringLiteral("variantCount"));
    top->addWidget(m_variantCount);
    layout->addLayout(top);
    m_totalStock = plainLabel(QString(), 13, QFont::DemiBold, m_variantsSection);
    m_totalStock->setObjectName(QStringLiteral("totalStock"));
    layout->addWidget(m_totalStock);
    auto *rows = new QWidget(m_variantsSection);
    m_variantRows = new QVBoxLayout(rows);
    m_variantRows->setContentsMargins(0, 0, 0, 0);
    m_variantRows->setSpacing(8);
    layout->addWidget(rows);
    auto *add = new UxButton(
        QStringLiteral("إضافة متغيّر"), [this] { spawn(addVariant(), QStringLiteral("product form: variant")); },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::Add, true, false, m_variantsSection);
    add->setObjectName(QStringLiteral("addVariant"));
    layout->addWidget(add);
    return m_variantsSection;
}

// ---------------------------------------------------------------------------------------------
// State shown

ProductFields ProductFormScreen::fields() const
{
    return m_form.read();
}

// Filling the fields can already trigger refresh() through the barcode's textChanged while others
// still hold old text. The call at the end runs with the complete form and settles what is shown.
void ProductFormScreen::showFields(const ProductFields &fields)
{
    m_form.show(fields);
    refresh();
}

// The text comes back as typed, so callers that care about surrounding blanks trim it themselves,
// as the label printing does.
QString ProductFormScreen::typed(QString ProductFields::*member) const
{
    return m_form.field(member)->text();
}

void ProductFormScreen::type(QString ProductFields::*member, const QString &text)
{
    m_form.field(member)->setText(text);
}

// Resolves each list's member pointer against m_data at this moment, so the new data has to be
// stored before this is called.
void ProductFormScreen::fillChoices()
{
    for (const ChoiceList &list : m_lists)
        list.field->setItems(list.none, m_data.*(list.items), list.markDefault);
}

// Brings the whole page in line with the flags, m_choices and m_data. Callers change the state
// first and call this afterwards; a flag changed without it leaves the buttons showing the old
// state.
void ProductFormScreen::refresh()
{
    m_pages->setCurrentIndex(m_loading ? 0 : 1);
    // A product whose read failed is not offered for deletion either: the page does not show what
    // would be deleted.
    if (m_delete)
        m_delete->setEnabled(!m_loading && !m_loadFailed);
    // Hidden again during a retry, even though m_loadFailed stays set until that load ends.
    m_loadFailedBox->setVisible(m_loadFailed && !m_loading);

    m_generate->setVisible(!m_generatingBarcode);
    m_generateSpinner->setVisible(m_generatingBarcode);
    if (m_printLabel) {
        m_printLabel->setBusy(m_printingLabel);
        // A barcode of blanks only counts as empty, so there is nothing to print. The button is
        // also off while a label is printing.
        m_printLabel->setEnabled(!typed(&ProductFields::barcode).trimmed().isEmpty() && !m_printingLabel);
    }

    m_form.showChoices();
    // Anything other than "piece" counts as weighed, so litres and millilitres get the sale type
    // choice as well as kilograms and grams.
    const bool weighed = m_choices.unitOfMeasure != QLatin1String("piece");
    m_saleTypeBlock->setVisible(weighed);
    // button() returns null for an id the group does not know, hence the test.
    if (QAbstractButton *type = m_saleType->button(m_choices.fixedPackage ? 1 : 0))
        type->setChecked(true);
    m_saleTypeHint->setText(m_choices.fixedPackage ? QStringLiteral("كُلّ ضَغطَة \"إضافة\" في POS تُضيف الحَجم المُحَدَّد.")
                                                   : QStringLiteral("POS يَفتَح حِوار اختيار الوَزن كُلّ مَرّة."));
    // Both conditions are needed. With "kg" and a fixed package the field appears with the
    // kilogram sign; with "kg" and open weight it is hidden, as it is for "piece".
    m_packageField->setVisible(weighed && m_choices.fixedPackage);
    m_packageField->sign()->setText(packageUnit(m_choices.unitOfMeasure));
    // Chooses between two example texts: kilograms and grams get the half-kilogram bag, other
    // units the one-litre bottle.
    const bool byWeight
        = m_choices.unitOfMeasure == QLatin1String("kg") || m_choices.unitOfMeasure == QLatin1String("g");
    m_packageField->setHint(byWeight ? QStringLiteral("مَثَلاً 0.5 لِكيس 500غ") : QStringLiteral("مَثَلاً 1 لِزُجاجَة لِتر"));
    m_active->setSubtitle(m_choices.active ? QStringLiteral("يظهر في POS والمتجر") : QStringLiteral("مخفي عن البيع"));

    m_productionField->setValue(shownDay(m_choices.productionDate));
    // The clear action is given only while a day is set; otherwise an empty action replaces the
    // earlier one. Clearing changes m_choices and refreshes, which in turn takes the action away.
    m_productionField->setOnClear(m_choices.productionDate ? UxDateField::Action([this] {
        m_choices.productionDate.reset();
        refresh();
    })
                                                           : UxDateField::Action());
    m_expiryField->setValue(shownDay(m_choices.expiryDate));
    m_expiryField->setOnClear(m_choices.expiryDate ? UxDateField::Action([this] {
        m_choices.expiryDate.reset();
        refresh();
    })
                                                   : UxDateField::Action());

    // With no warehouse or just one there is nothing to choose, so the field appears from two
    // upwards. It does not exist when editing.
    if (m_warehouse) {
        m_warehouse->setVisible(m_data.warehouses.size() >= 2);
    }
    // A missing supplier id and an empty one both count as no supplier.
    m_noSupplierWarning->setVisible(
        m_choices.autoReorderEnabled && !(m_choices.supplierId && !m_choices.supplierId->isEmpty()));

    m_save->setLabel(m_saving ? QStringLiteral("جارٍ الحفظ...") : QStringLiteral("حفظ المنتج"));
    m_save->setBusy(m_saving);
    // Nothing is saved over a product that has not been read: a save would write the empty form on it.
    m_save->setEnabled(!m_loading && !m_loadFailed && !m_saving);

    // These run for new products too, although the variants section is built only when editing, so
    // refreshVariants() has to cope with that section being absent.
    refreshVariants();
    refreshImages();
    refreshSmartFill();
    refreshPricing();
}

// Runs at the end of refresh() and also alone when a price or the pin switch changes. It therefore
// has to set everything in this section that depends on the typed price.
void ProductFormScreen::refreshPricing()
{
    const bool dollar = m_choices.pricingCurrency == QLatin1String("USD");
    m_currencyBlock->setVisible(m_data.company.secondaryCurrencyEnabled);
    if (QAbstractButton *chosen = m_currency->button(dollar ? 1 : 0))
        chosen->setChecked(true);
    for (SignedNumberField *price : m_priceFields)
        price->sign()->setText(currencySign(m_choices.pricingCurrency));
    // This follows the product's own currency, not the company setting above. A product priced in
    // dollars keeps its preview even when the currency switch is hidden.
    m_pinBlock->setVisible(dollar);
    m_pinned->setOn(m_choices.pricePinned);
    m_pinned->setSubtitle(m_choices.pricePinned ? QStringLiteral("السِعر بِالليرة ثابِت لا يَتبَع سِعر الصَرف")
                                                : QStringLiteral("السِعر بِالليرة يَتحَدَّث تلقائياً مَع سِعر الصَرف"));
    // An empty result means no pound amount can be shown. Exactly one of the two boxes below is
    // switched on: the preview with an amount, or the warning without one.
    const std::optional<double> syp
        = product_form::usdPreviewSyp(typed(&ProductFields::basePrice), m_rate, m_data.company.sypRoundingUnit);
    m_preview->setVisible(syp.has_value());
    m_noRate->setVisible(!syp);
    if (syp) {
        m_previewAmount->setText(QStringLiteral("يُقابِل بِالليرة: ") + formatSyp(*syp)
            + (m_choices.pricePinned ? QStringLiteral(" (سيُثبَّت)") : QString()));
        // m_rate is read without a check here, which relies on usdPreviewSyp() returning an amount
        // only when there is a rate.
        m_previewRate->setText(QStringLiteral("صرف: ") + formatMoney(m_rate->sell));
    }
}

// Gives the text of whichever box is switched on, or an empty string when the product is not
// priced in dollars. isHidden() is used because isVisible() would also be false while the page
// itself is not on screen.
QString ProductFormScreen::previewText() const
{
    if (m_pinBlock->isHidden())
        return {};
    if (!m_preview->isHidden())
        return m_previewAmount->text();
    // amberBox() creates the icon label before the text label, so the last label found is the
    // message.
    return m_noRate->findChildren<QLabel *>().last()->text();
}

// Pinning only has meaning for dollar prices, so moving to pounds drops it. A pinned dollar
// product switched to pounds and back to dollars returns unpinned.
void ProductFormScreen::setPricingCurrency(const QString &currency)
{
    m_choices.pricingCurrency = currency;
    if (currency != QLatin1String("USD"))
        m_choices.pricePinned = false;
    refresh();
}

void ProductFormScreen::setUnit(const QString &unit)
{
    m_choices.unitOfMeasure = unit;
    if (unit == QLatin1String("piece")) {
        m_choices.fixedPackage = false;
        type(&ProductFields::packageSize, {});
    }
    refresh();
}

void ProductFormScreen::setFixedPackage(bool fixed)
{
    m_choices.fixedPackage = fixed;
    // The size field is hidden for open weight, so a size left in it would stay in the form
    // unseen.
    if (!fixed)
        type(&ProductFields::packageSize, {});
    refresh();
}

void ProductFormScreen::snack(const QString &text)
{
    showBar(this, text);
}

bool ProductFormScreen::mounted() const
{
    return pageStands(this);
}

void ProductFormScreen::leave()
{
    RootNavigator::close(this);
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

PageTask<> ProductFormScreen::reload()
{
    auto task = load();
    co_await std::move(task);
}

// Reads the product, if there is one, and the lists the form needs. Either outcome ends in
// loadEnded, except for a load overtaken by a newer one, which finishes silently.
PageTask<> ProductFormScreen::load(bool inPlace)
{
    // Each load takes the next number and compares it after waiting. If one load takes 1 and a
    // retry takes 2, the answer to the first finds 1 against 2 and is dropped, even when it
    // arrives last.
    const quint64 generation = ++m_loadGeneration;
    // In place, the form stays on screen as it is while the product is read, its scroll and focus kept.
    if (!inPlace) {
        m_loading = true;
        refresh();
    }
    std::exception_ptr failure;
    std::optional<product_form::FormData> data;
    try {
        auto task = product_form::load(m_state.api(), m_productId);
        data = co_await std::move(task);
    } catch (...) {
        // The failure is carried out of the catch so that the generation check comes first; an
        // error from an overtaken load is then not reported or marked on the page.
        failure = std::current_exception();
    }
    // Returns without touching m_loading, which now belongs to the newer load.
    if (generation != m_loadGeneration)
        co_return;
    m_loading = false;
    if (failure) {
        // What the form held stays; nothing can be saved over it until a load succeeds.
        m_loadFailed = true;
        refresh();
        snack(QStringLiteral("فشل التحميل: ") + errorText(failure));
    } else {
        // Has to be cleared before applyLoaded(), because the refresh at its end reads the flag to
        // enable saving and deleting.
        m_loadFailed = false;
        applyLoaded(std::move(*data));
    }
    emit loadEnded();
}

void ProductFormScreen::applyLoaded(product_form::FormData data)
{
    // Starts from what is on screen, so text typed into a new product survives a load. For a new
    // product only the pricing currency is replaced, by the company default; for an existing one
    // the product's values are laid over the form.
    ProductFields shown = fields();
    if (isNew())
        shown.pricingCurrency = data.company.defaultPricingCurrency;
    m_rate = data.rate;
    if (data.product) {
        m_product = data.product;
        product_form::fillFromProduct(*data.product, shown);
    }
    // The rate and the product are taken from data above because it is moved from here. The lists
    // are then filled before the fields are shown, so that a stored category or supplier has its
    // option available for selection.
    m_data = std::move(data);
    fillChoices();
    showFields(shown);
}

// Validates, then creates or updates. Each return path emits saveEnded, including a refused call,
// so a listener waiting for the signal is not left hanging.
PageTask<> ProductFormScreen::save()
{
    // Guards against a second save while one is running. The disabled button alone would not cover
    // calls that do not come from it.
    if (m_saving || m_loading || m_loadFailed) {
        emit saveEnded();
        co_return;
    }
    // A missing body means the input was rejected, and problem holds the text to show. This
    // happens before m_saving is raised, so there is no busy state to undo.
    const product_form::SaveBody built = product_form::buildSaveBody(fields(), isNew());
    if (!built.body) {
        snack(built.problem);
        emit saveEnded();
        co_return;
    }
    m_saving = true;
    refresh();

    if (isNew()) {
        // The pictures picked before the product existed go up with it, in the one call, whatever
        // becomes of this page meanwhile.
        QList<PickedImage> pictures;
        for (const PendingImage &image : m_pendingImages)
            pictures.append(PickedImage { image.filename, image.bytes });
        auto task = catalog_writes::createProduct(m_state.api(), *built.body, pictures);
        const catalog_writes::NewProduct made = co_await std::move(task);
        // Has to come before the plain failure test: made.failure is set in this case too, and the
        // test below would keep the form open and invite a second creation.
        if (serverHolds(made.failure)) {
            // The server had made this product before (its first answer was lost): the form is done,
            // and says that the pictures picked with it did not go up.
            snack(made.failureSaid() + catalog_writes::picturesLeftText(made.failedPictures));
            emit saveEnded();
            leave();
            co_return;
        }
        if (made.failure) {
            m_saving = false;
            refresh();
            snack(made.failureSaid());
            emit saveEnded();
            co_return;
        }
        // Failed pictures do not undo the product: it counts as created, the message says what was
        // left out, and the page closes. m_saving stays set on the closing paths, so another click
        // cannot create the product again.
        snack(made.failedPictures == 0
                ? QStringLiteral("تم إنشاء المنتج")
                : QStringLiteral("أُنشئ المنتج") + catalog_writes::picturesLeftText(made.failedPictures));
        emit saveEnded();
        leave();
        co_return;
    }

    std::exception_ptr failure;
    try {
        auto task = product_form::update(m_state.api(), *m_productId, *built.body);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // A change the server holds without its answer is saved: the form shows it as after a save.
    if (failure && !serverHolds(failure)) {
        m_saving = false;
        refresh();
        snack(failureText(failure));
        emit saveEnded();
        co_return;
    }
    // Reads the stored product back while m_saving is still set, so the button stays busy until
    // the form shows what the server has. If this read fails, load() sets m_loadFailed and the
    // last refresh keeps saving disabled.
    auto reloading = load(true);
    co_await std::move(reloading);
    // A failure that reaches this point is one where the server holds the change; the others
    // returned above. Its own text is shown in place of the usual success message.
    snack(failure ? failureText(failure) : QStringLiteral("حُفظت التعديلات"));
    m_saving = false;
    refresh();
    emit saveEnded();
}

// ---------------------------------------------------------------------------------------------
// Barcode, label, dates and delete

PageTask<> ProductFormScreen::generateBarcode()
{
    // The flag stops a second request while one is running. On failure the barcode already typed
    // stays untouched, and the flag is lowered on both outcomes so the button comes back.
    if (m_generatingBarcode)
        co_return;
    m_generatingBarcode = true;
    refresh();
    try {
        auto task = m_state.api().nextProductBarcode();
        const QString code = co_await std::move(task);
        type(&ProductFields::barcode, code);
    } catch (...) {
        snack(QStringLiteral("تعذّر توليد الباركود: ") + errorText(std::current_exception()));
    }
    m_generatingBarcode = false;
    refresh();
}

PageTask<> ProductFormScreen::scanIntoBarcode()
{
    // A hook supplied by the opener takes precedence; otherwise the setup is derived from the
    // application state.
    const ScannerSetup setup = m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    auto task = scanBarcode(QStringLiteral("مسح باركود المنتج"), setup);
    const std::optional<QString> code = co_await std::move(task);
    // No code means nothing was scanned, and the existing barcode stays. No refresh() call is
    // needed, since the textChanged connection of the barcode edit does that.
    if (code)
        type(&ProductFields::barcode, *code);
}

PageTask<> ProductFormScreen::printBarcodeLabel()
{
    // Prints what is in the form now, saved or not. Both texts are copied before the wait, so
    // later typing does not affect the label, and a blank name is replaced by a general word for
    // "product".
    const QString barcode = typed(&ProductFields::barcode).trimmed();
    const QString name = typed(&ProductFields::name).trimmed();
    if (barcode.isEmpty() || m_printingLabel)
        co_return;
    m_printingLabel = true;
    refresh();
    try {
        auto task
            = PrinterService::instance().printBarcodeLabel(barcode, name.isEmpty() ? QStringLiteral("منتج") : name);
        co_await std::move(task);
    } catch (...) {
        snack(QStringLiteral("فشلت الطباعة: ") + errorText(std::current_exception()));
    }
    m_printingLabel = false;
    refresh();
}

PageTask<> ProductFormScreen::pickDate(bool production)
{
    // Opens on the day already chosen, or on today by the application's clock when there is none.
    // The flag selects the production or the expiry day, both here and when the result is stored.
    const std::optional<QDate> current = production ? m_choices.productionDate : m_choices.expiryDate;
    // The kit:: prefix is required: inside this class the plain name would find the member
    // function instead.
    auto task = kit::pickDate(
        this, current.value_or(m_state.clock().now().date()), product_form::kFirstDay, product_form::kLastDay);
    const std::optional<QDate> picked = co_await std::move(task);
    // A picker closed without a choice leaves the current day as it was. Removing a day is done by
    // the field's clear action.
    if (!picked)
        co_return;
    (production ? m_choices.productionDate : m_choices.expiryDate) = *picked;
    refresh();
}

PageTask<> ProductFormScreen::deleteProduct()
{
    // Without a navigator the question cannot be asked, so nothing is deleted. The load flags are
    // checked again here and not left to the button's disabled state alone.
    RootNavigator *navigator = RootNavigator::of(this);
    if (!m_productId || !navigator || m_loading || m_loadFailed)
        co_return;
    auto asked = awaitRoute<bool>(
        navigator->showDialog(new QuestionDialog({ QStringLiteral("حذف المنتج"),
                                                     QStringLiteral("سيتم حذف المنتج وكل متغيّراته وصوره. متابعة؟"),
                                                     QStringLiteral("إلغاء"), QStringLiteral("حذف") },
                                  binLook(QStringLiteral("deleteProductDialog"))),
            OverlayOptions { true, 420 }));
    const std::optional<bool> answer = co_await std::move(asked);
    // A dialog that closes without an answer counts as a refusal; only an explicit yes goes on.
    if (!answer.value_or(false))
        co_return;
    try {
        auto task = m_state.api().deleteProduct(*m_productId);
        co_await std::move(task);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Held or unsure, the product may be gone: the form has nothing left to save over, and ends as
        // after the delete.
        snack(failureText(failure));
        // The message is shown for each failure, but the page closes only for those that
        // reloadAfter() picks out. After the others it stays open and the delete can be tried
        // again.
        if (reloadAfter(failure))
            leave();
        co_return;
    }
    leave();
}

// Pushes the form and completes when it is closed, so a caller can await it and then reload its
// own list. The route's result is ignored, so the caller does not learn whether anything was
// saved. Without a navigator around context it returns at once and opens nothing.
QCoro::Task<> openProductForm(
    QWidget *context, AppState &state, std::optional<QString> productId, ProductFormHooks hooks)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return;
    const SharedFuture<QVariant> closed
        = navigator->push(new ProductFormScreen(state, std::move(productId), std::move(hooks)));
    co_await closed;
}
