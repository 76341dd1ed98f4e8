#include "screens/platform_catalog/platform_product_form_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "screens/settings/settings_parts.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/image_picker_native.h"
#include "widgets/navigator.h"
#include "widgets/spinner.h"
#include "widgets/ux/product_image.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

using namespace platform_catalog_admin;
using settings_parts::fieldLabel;
using settings_parts::plainLabel;
using settings_parts::ToggleSwitch;

namespace {

constexpr int kContentWidth = 760;
constexpr int kTile = 104;

struct Option {
    const char *value;
    const char *label;
};
const Option kUnits[] = { { "piece", "قطعة" }, { "kg", "كغ" }, { "g", "غ" }, { "l", "ل" }, { "ml", "مل" } };
const Option kPurposes[] = { { "template", "قالب للإدخال فقط" }, { "wholesale", "للبيع فقط" }, { "both", "كلاهما" } };
const Option kCurrencies[] = { { "SYP", "SYP" }, { "USD", "USD" } };

QComboBox *choices(const char *name, const QString &label, const Option *options, size_t count, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(label);
    box->setFocusPolicy(Qt::StrongFocus);
    for (size_t i = 0; i < count; ++i)
        box->addItem(QString::fromUtf8(options[i].label), QString::fromLatin1(options[i].value));
    return box;
}

void select(QComboBox *box, const QString &value)
{
    box->setCurrentIndex(std::max(0, box->findData(value)));
}

QLineEdit *textField(const char *name, const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(label);
    return field;
}

// Numbers read left to right and take Arabic-Indic digits as well.
QLineEdit *numberField(const char *name, const QString &label, QWidget *parent)
{
    QLineEdit *field = textField(name, label, parent);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setLayoutDirection(Qt::LeftToRight);
    return field;
}

// A field with its label above it.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *caption = fieldLabel(label, box);
    // A Latin label ("SKU") would otherwise sit at the left of an Arabic page.
    caption->setAlignment(settings_parts::startAlignment(caption) | Qt::AlignVCenter);
    caption->setBuddy(field);
    column->addWidget(caption);
    field->setParent(box);
    column->addWidget(field);
    return box;
}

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

// A picture already decoded, scaled to fill its square and clipped to rounded corners.
class PendingPicture final : public QWidget
{
public:
    PendingPicture(const QByteArray &bytes, QWidget *parent) : QWidget(parent)
    {
        m_image.loadFromData(bytes);
        if (m_image.width() > 2 * kTile || m_image.height() > 2 * kTile)
            m_image = m_image.scaled(2 * kTile, 2 * kTile, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        painter.fillRect(rect(), uxOpacity(uxLine(), 0.5));
        if (m_image.isNull())
            return;
        const QSize covered = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRect(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered), m_image);
    }

private:
    QImage m_image;
};

// A square picture with its close mark in the top-left corner and, for a picture still waiting, the
// orange label in the bottom-right corner.
class PictureTile final : public QWidget
{
public:
    PictureTile(QWidget *picture, std::function<void()> onClose, bool waiting, QWidget *parent)
        : QWidget(parent), m_picture(picture)
    {
        setObjectName(waiting ? QStringLiteral("pendingTile") : QStringLiteral("savedTile"));
        setFixedSize(kTile, kTile);
        picture->setParent(this);
        m_close = new QToolButton(this);
        m_close->setObjectName(QStringLiteral("removeImage"));
        m_close->setAccessibleName(QStringLiteral("حذف الصورة"));
        m_close->setIcon(Icons::icon(QStringLiteral("close"), Qt::white, 14));
        m_close->setFixedSize(24, 24);
        m_close->setCursor(Qt::PointingHandCursor);
        m_close->setStyleSheet(
            QStringLiteral("QToolButton { background: rgba(0,0,0,150); border: none; border-radius: 12px; }"));
        connect(m_close, &QToolButton::clicked, this, std::move(onClose));
        if (waiting) {
            m_label = plainLabel(QStringLiteral("بانتظار الحفظ"), 11, QFont::Bold, this);
            m_label->setObjectName(QStringLiteral("pendingLabel"));
            m_label->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px; padding: 1px 6px;")
                                       .arg(QColor::fromRgba(UxColors::amber).name()));
            m_label->adjustSize();
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_picture->setGeometry(rect());
        // Physical corners, in either reading direction.
        m_close->move(4, 4);
        if (m_label)
            m_label->move(width() - m_label->width() - 4, height() - m_label->height() - 4);
    }

private:
    QWidget *m_picture;
    QToolButton *m_close = nullptr;
    QLabel *m_label = nullptr;
};

// The source sheet: camera or picture library.
class SourceSheet final : public QWidget
{
public:
    SourceSheet()
    {
        setObjectName(QStringLiteral("imageSourceSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        const auto row = [this, column](const char *name, const QString &icon, const QString &label, int value) {
            auto *button = new QPushButton(Icons::icon(icon, uxOnSurface(), 22), label, this);
            button->setObjectName(QLatin1String(name));
            button->setFont(uxFont(15, QFont::DemiBold));
            button->setMinimumHeight(52);
            button->setCursor(Qt::PointingHandCursor);
            button->setFlat(true);
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: right; padding: 0 16px; border: none; }"
                                                 "QPushButton:hover { background: %1; border-radius: 10px; }")
                                      .arg(uxOpacity(UxColors::gold, 0.1).name(QColor::HexArgb)));
            connect(button, &QPushButton::clicked, this, [this, value] { RootNavigator::close(this, value); });
            column->addWidget(button);
        };
        row("fromCamera", QStringLiteral("photo_camera"), QStringLiteral("التقاط بالكاميرا"), 0);
        row("fromLibrary", QStringLiteral("photo_library"), QStringLiteral("اختيار من المعرض"), 1);
    }
};

QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

PlatformProductFormScreen::PlatformProductFormScreen(
    AppState &state, std::optional<QString> productId, PlatformProductFormHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_hooks(std::move(hooks))
    , m_draft(std::make_shared<ProductDraft>(productId && !productId->isEmpty() ? productId : std::optional<QString>()))
    , m_changed(std::make_shared<bool>(false))
{
    setObjectName(QStringLiteral("platformProductForm"));
    setAutoFillBackground(true);
    buildPage();
    showFields(ProductFields {});
    spawn(load(QPointer<PlatformProductFormScreen>(this)), QStringLiteral("platform product form: load"));
}

PlatformProductFormScreen::~PlatformProductFormScreen() = default;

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

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    barRow->setSpacing(8);
    auto *backButton = new QToolButton(bar);
    backButton->setObjectName(QStringLiteral("back"));
    // "arrow_forward" points to the reading start under right to left.
    backButton->setIcon(Icons::icon(QStringLiteral("arrow_forward"), Qt::white, 24));
    backButton->setIconSize(QSize(24, 24));
    backButton->setAutoRaise(true);
    backButton->setToolTip(QStringLiteral("رجوع"));
    backButton->setAccessibleName(QStringLiteral("رجوع"));
    connect(backButton, &QToolButton::clicked, this, [this] { back(); });
    barRow->addWidget(backButton);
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
    m_pages = new QStackedLayout(body);
    auto *waiting = new QWidget(body);
    auto *waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->addWidget(new Spinner(32, 3, QColor::fromRgba(UxColors::gold), waiting), 0, Qt::AlignCenter);
    m_pages->addWidget(waiting);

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

    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("form"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scrolled = new QWidget(scroll);
    auto *centre = new QHBoxLayout(scrolled);
    centre->setContentsMargins(16, 16, 16, 16);
    QWidget *form = buildForm(scrolled);
    form->setMaximumWidth(kContentWidth);
    centre->addWidget(form, 1);
    scroll->setWidget(scrolled);
    m_pages->addWidget(scroll);
    outer->addWidget(body, 1);
}

QWidget *PlatformProductFormScreen::buildForm(QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(plainLabel(QStringLiteral("الصور"), 15, QFont::Bold, content));
    m_images = new QWidget(content);
    m_images->setObjectName(QStringLiteral("images"));
    new QGridLayout(m_images);
    m_images->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_images);

    m_name = textField("name", QStringLiteral("الاسم *"), content);
    column->addWidget(labelled(QStringLiteral("الاسم *"), m_name, content));

    m_sku = textField("sku", QStringLiteral("SKU"), content);
    m_sku->setLayoutDirection(Qt::LeftToRight);
    m_barcode = textField("barcode", QStringLiteral("الباركود"), content);
    m_barcode->setLayoutDirection(Qt::LeftToRight);
    auto *barcodeBox = new QWidget(content);
    auto *barcodeRow = new QHBoxLayout(barcodeBox);
    barcodeRow->setContentsMargins(0, 0, 0, 0);
    barcodeRow->setSpacing(4);
    m_barcode->setParent(barcodeBox);
    barcodeRow->addWidget(m_barcode, 1);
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
        { { labelled(QStringLiteral("SKU"), m_sku, content), 1 },
            { labelled(QStringLiteral("الباركود"), barcodeBox, content), 1 } }));

    m_category = new QComboBox(content);
    m_category->setObjectName(QStringLiteral("category"));
    m_category->setAccessibleName(QStringLiteral("الفئة (اختياري)"));
    m_category->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(labelled(QStringLiteral("الفئة (اختياري)"), m_category, content));

    m_suggestedPrice = numberField("suggestedPrice", QString::fromUtf8(kSuggestedPriceLabel), content);
    m_suggestedCost = numberField("suggestedCostPrice", QString::fromUtf8(kSuggestedCostLabel), content);
    column->addWidget(sideBySide(content,
        { { labelled(QString::fromUtf8(kSuggestedPriceLabel), m_suggestedPrice, content), 1 },
            { labelled(QString::fromUtf8(kSuggestedCostLabel), m_suggestedCost, content), 1 } }));

    m_purpose = choices("purpose", QStringLiteral("غرض المنتج"), kPurposes, std::size(kPurposes), content);
    column->addWidget(labelled(QStringLiteral("غرض المنتج"), m_purpose, content));
    connect(m_purpose, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    m_wholesaleBox = new QWidget(content);
    m_wholesaleBox->setObjectName(QStringLiteral("wholesaleBox"));
    auto *wholesale = new QVBoxLayout(m_wholesaleBox);
    wholesale->setContentsMargins(0, 0, 0, 0);
    wholesale->setSpacing(14);
    m_wholesalePrice = numberField("wholesalePrice", QString::fromUtf8(kWholesalePriceLabel), m_wholesaleBox);
    m_currency = choices("currency", QStringLiteral("العملة"), kCurrencies, std::size(kCurrencies), m_wholesaleBox);
    wholesale->addWidget(sideBySide(m_wholesaleBox,
        { { labelled(QString::fromUtf8(kWholesalePriceLabel), m_wholesalePrice, m_wholesaleBox), 2 },
            { labelled(QStringLiteral("العملة"), m_currency, m_wholesaleBox), 1 } }));
    m_minOrder = numberField("minOrderQty", QString::fromUtf8(kMinOrderLabel), m_wholesaleBox);
    wholesale->addWidget(labelled(QString::fromUtf8(kMinOrderLabel), m_minOrder, m_wholesaleBox));
    column->addWidget(m_wholesaleBox);

    m_unit = choices("unit", QStringLiteral("وحدة القياس"), kUnits, std::size(kUnits), content);
    m_defaultQuantity = numberField("defaultQuantity", QString::fromUtf8(kDefaultQuantityLabel), content);
    column->addWidget(sideBySide(content,
        { { labelled(QStringLiteral("وحدة القياس"), m_unit, content), 1 },
            { labelled(QString::fromUtf8(kDefaultQuantityLabel), m_defaultQuantity, content), 1 } }));

    m_description = new QPlainTextEdit(content);
    m_description->setObjectName(QStringLiteral("description"));
    m_description->setAccessibleName(QStringLiteral("الوصف"));
    m_description->setTabChangesFocus(true);
    m_description->setFixedHeight(3 * QFontMetrics(m_description->font()).lineSpacing() + 24);
    column->addWidget(labelled(QStringLiteral("الوصف"), m_description, content));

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
    return content;
}

ProductFields PlatformProductFormScreen::fields() const
{
    ProductFields f;
    f.name = m_name->text();
    f.sku = m_sku->text();
    f.barcode = m_barcode->text();
    f.description = m_description->toPlainText();
    f.suggestedPrice = m_suggestedPrice->text();
    f.suggestedCostPrice = m_suggestedCost->text();
    f.defaultQuantity = m_defaultQuantity->text();
    f.wholesalePrice = m_wholesalePrice->text();
    f.minOrderQty = m_minOrder->text();
    const QString category = m_category->currentData().toString();
    f.categoryId = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
    f.unitOfMeasure = m_unit->currentData().toString();
    f.purpose = m_purpose->currentData().toString();
    f.wholesaleCurrency = m_currency->currentData().toString();
    f.isActive = m_active->isChecked();
    return f;
}

void PlatformProductFormScreen::showFields(const ProductFields &f)
{
    m_name->setText(f.name);
    m_sku->setText(f.sku);
    m_barcode->setText(f.barcode);
    m_description->setPlainText(f.description);
    m_suggestedPrice->setText(f.suggestedPrice);
    m_suggestedCost->setText(f.suggestedCostPrice);
    m_defaultQuantity->setText(f.defaultQuantity);
    m_wholesalePrice->setText(f.wholesalePrice);
    m_minOrder->setText(f.minOrderQty);
    fillCategories();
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
    refresh();
}

void PlatformProductFormScreen::fillCategories()
{
    m_category->clear();
    m_category->addItem(QStringLiteral("(بلا فئة)"), QString());
    for (const QJsonObject &category : m_categories)
        m_category->addItem(shownName(category), textOf(category.value(QStringLiteral("id"))));
}

void PlatformProductFormScreen::setPurpose(const QString &purpose)
{
    select(m_purpose, purpose);
}

void PlatformProductFormScreen::refresh()
{
    m_title->setText(title());
    m_save->setVisible(!m_loading);
    m_save->setEnabled(!m_saving && m_loadError.isEmpty());
    m_save->setText(m_saving ? QStringLiteral("جارٍ الحفظ…") : QStringLiteral("حفظ"));
    m_pages->setCurrentIndex(m_loading ? 0 : !m_loadError.isEmpty() ? 1 : 2);
    m_errorText->setText(m_loadError);
    // Hidden, not cleared: switching back to a sale purpose shows what was typed.
    m_wholesaleBox->setVisible(m_purpose->currentData().toString() != QLatin1String("template"));
    refreshImages();
}

void PlatformProductFormScreen::refreshImages()
{
    auto *grid = static_cast<QGridLayout *>(m_images->layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QList<QWidget *> tiles;
    ApiClient &api = m_state.api();
    if (m_product && m_draft->exists()) {
        for (const QJsonValue &value : m_product->value(QStringLiteral("images")).toArray()) {
            const QJsonObject image = value.toObject();
            const QString url = textOf(image.value(QStringLiteral("url")));
            auto *picture = new ProductImage(api,
                AppConfig::resolveMediaUrl(url.isEmpty() ? std::nullopt : std::optional<QString>(url), api.baseUrl()),
                ImageFit::cover);
            picture->setCornerRadius(12);
            const QString id = textOf(image.value(QStringLiteral("id")));
            tiles << new PictureTile(
                picture, [this, id] { spawn(deleteImage(id), QStringLiteral("platform product form: picture")); },
                false, m_images);
        }
    }
    for (const PendingImage &image : m_draft->pending()) {
        const quint64 key = image.key;
        tiles << new PictureTile(
            new PendingPicture(image.bytes, nullptr), [this, key] { removePendingImage(key); }, true, m_images);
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
    for (int i = 0; i < tiles.size(); ++i)
        grid->addWidget(tiles[i], i / 3, i % 3, Qt::AlignLeading | Qt::AlignTop);
    grid->setColumnStretch(3, 1);
}

void PlatformProductFormScreen::snack(const QString &text)
{
    if (RootNavigator *navigator = RootNavigator::of(this))
        navigator->showSnackBar(text);
}

bool PlatformProductFormScreen::mounted() const
{
    // A closed page leaves the stack at once and is deleted later.
    RootNavigator *navigator = RootNavigator::of(this);
    return !navigator || navigator->pages().contains(const_cast<PlatformProductFormScreen *>(this));
}

void PlatformProductFormScreen::back()
{
    RootNavigator::close(this, *m_changed);
}

ImagePicker &PlatformProductFormScreen::picker()
{
    return imagePickerOr(m_hooks.imagePicker);
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

QCoro::Task<> PlatformProductFormScreen::reload()
{
    auto task = load(QPointer<PlatformProductFormScreen>(this));
    co_await std::move(task);
}

QCoro::Task<> PlatformProductFormScreen::load(QPointer<PlatformProductFormScreen> self)
{
    const quint64 generation = ++self->m_loadGeneration;
    self->m_loading = true;
    self->m_loadError.clear();
    self->refresh();
    const std::optional<QString> id = self->m_draft->productId();
    ApiClient &api = self->m_state.api();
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
    if (!self || !self->mounted() || generation != self->m_loadGeneration)
        co_return;
    self->m_loading = false;
    if (!failure.isEmpty()) {
        self->m_loadError = failure;
        self->refresh();
        emit self->loadEnded();
        co_return;
    }
    self->m_categories = categories;
    if (product) {
        self->m_product = product;
        self->showFields(fieldsFromProduct(*product));
    } else {
        const ProductFields typed = self->fields();
        self->showFields(typed);
    }
    emit self->loadEnded();
}

QCoro::Task<> PlatformProductFormScreen::refreshPictures()
{
    QPointer<PlatformProductFormScreen> self(this);
    if (!m_draft->exists())
        co_return;
    try {
        auto task = m_state.api().platformAdminGetProduct(*m_draft->productId());
        QJsonObject product = co_await std::move(task);
        if (!self || !mounted())
            co_return;
        m_product = std::move(product);
        refreshImages();
    } catch (...) {
        // The pictures shown stay as they were; the next load brings them.
    }
}

QCoro::Task<> PlatformProductFormScreen::save()
{
    QPointer<PlatformProductFormScreen> self(this);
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
    const ProductBody built = productBody(typed);
    if (!built.ok()) {
        snack(invalidValueText(built.invalidField));
        emit saveEnded();
        co_return;
    }
    m_saving = true;
    refresh();
    auto task = saveProduct(m_state.api(), m_draft, built.body);
    const SaveOutcome outcome = co_await std::move(task);
    if (!self)
        co_return;
    if (outcome.wrote)
        *m_changed = true;
    if (!mounted())
        co_return;
    if (outcome.error.isEmpty() && m_draft->pending().isEmpty()) {
        emit saveEnded();
        RootNavigator::close(this, true);
        co_return;
    }
    // The product may exist now: the page goes on as its edit page, with what is still waiting.
    m_saving = false;
    refresh();
    if (!outcome.error.isEmpty())
        snack(outcome.error);
    if (outcome.wrote) {
        auto pictures = refreshPictures();
        co_await std::move(pictures);
    }
    if (self)
        emit saveEnded();
}

// ---------------------------------------------------------------------------------------------
// Pictures and the barcode

QCoro::Task<std::optional<ImageSource>> PlatformProductFormScreen::chooseImageSource()
{
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return std::nullopt;
    auto sheet = navigator->showBottomSheet(new SourceSheet);
    const QVariant chosen = co_await sheet;
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toInt() == 0 ? ImageSource::camera : ImageSource::library;
}

QCoro::Task<> PlatformProductFormScreen::pickAndUploadImage()
{
    QPointer<PlatformProductFormScreen> self(this);
    auto choosing = chooseImageSource();
    const std::optional<ImageSource> source = co_await std::move(choosing);
    if (!self || !source || !mounted()) {
        if (self)
            emit actionEnded();
        co_return;
    }
    std::optional<PickedImage> picked;
    try {
        auto task = picker().pick({ *source, 85, 1920 });
        picked = co_await std::move(task);
    } catch (const std::exception &error) {
        if (self && mounted())
            snack(QStringLiteral("تعذّر فتح ")
                + (*source == ImageSource::camera ? QStringLiteral("الكاميرا") : QStringLiteral("المعرض"))
                + QStringLiteral(": ") + errorText(error));
        if (self)
            emit actionEnded();
        co_return;
    }
    if (!self || !picked || !mounted()) {
        if (self)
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
    std::exception_ptr failure;
    try {
        auto task = m_state.api().platformAdminAddProductImage(*m_draft->productId(), picked->bytes, picked->name);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure)
        *m_changed = true;
    if (!mounted())
        co_return;
    if (failure) {
        snack(QStringLiteral("فشل رفع الصورة: ") + errorText(failure));
    } else {
        auto loading = load(self);
        co_await std::move(loading);
    }
    if (self)
        emit actionEnded();
}

QCoro::Task<> PlatformProductFormScreen::deleteImage(QString imageId)
{
    QPointer<PlatformProductFormScreen> self(this);
    std::exception_ptr failure;
    try {
        auto task = m_state.api().platformAdminDeleteProductImage(imageId);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure)
        *m_changed = true;
    if (!mounted())
        co_return;
    if (failure) {
        snack(QStringLiteral("فشل: ") + errorText(failure));
    } else {
        auto loading = load(self);
        co_await std::move(loading);
    }
    if (self)
        emit actionEnded();
}

void PlatformProductFormScreen::removePendingImage(quint64 key)
{
    m_draft->removePending(key);
    refreshImages();
}

QCoro::Task<> PlatformProductFormScreen::scanIntoBarcode()
{
    QPointer<PlatformProductFormScreen> self(this);
    const ScannerSetup setup = m_hooks.scannerSetup ? m_hooks.scannerSetup(m_state) : scannerSetupFor(m_state);
    auto task = scanBarcode(QStringLiteral("مسح باركود المنتج"), setup);
    const std::optional<QString> code = co_await std::move(task);
    if (code && self && self->mounted())
        m_barcode->setText(*code);
}

QCoro::Task<bool> openPlatformProductForm(
    QWidget *context, AppState &state, std::optional<QString> productId, PlatformProductFormHooks hooks)
{
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return false;
    auto *page = new PlatformProductFormScreen(state, std::move(productId), std::move(hooks));
    const std::shared_ptr<bool> changed = page->changedFlag();
    auto closed = awaitRoute<bool>(navigator->push(page));
    const std::optional<bool> result = co_await std::move(closed);
    co_return result.value_or(*changed);
}
