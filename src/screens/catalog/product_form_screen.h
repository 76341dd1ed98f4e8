#pragma once

#include "services/image_picker.h"
#include "services/product_form.h"
#include "widgets/page_task.h"
#include "widgets/scanner/barcode_scanner.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/screen_requests.h"

#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class AppState;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace kit {
class DropDown;
class Spinner;
class ToggleSwitch;
class UxButton;
class UxDateField;
} // namespace kit

// What the form takes from outside (tests give a fake camera).
struct ProductFormHooks {
    // The scanner's camera and clock; unset: the device's camera setting.
    std::function<ScannerSetup(AppState &state)> scannerSetup;
    // The picture picker; unset: the system's.
    ImagePicker *imagePicker = nullptr;
};

// The page on which staff create a product (no id) or change one: names and codes, pricing with the
// lira preview of a dollar price, classification and unit, dates, opening stock, automatic
// reordering; a fetched or scanned barcode, its label, and deleting the product. It works with the
// server only. It closes with true after a create or a delete, otherwise with whether anything on the
// server changed while it was open.
class ProductFormScreen : public QWidget
{
    Q_OBJECT

public:
    ProductFormScreen(
        AppState &state, std::optional<QString> productId, ProductFormHooks hooks = {}, QWidget *parent = nullptr);
    ~ProductFormScreen() override;

    std::optional<QString> productId() const { return m_productId; }
    bool isNew() const { return !m_productId; }
    QString title() const;

    bool loading() const { return m_loading; }
    // The last load failed; nothing can be saved until a load succeeds.
    bool loadFailed() const { return m_loadFailed; }
    bool saving() const { return m_saving; }
    bool generatingBarcode() const { return m_generatingBarcode; }
    bool printingLabel() const { return m_printingLabel; }
    // The form as typed now.
    product_form::ProductFields fields() const;
    const std::optional<QJsonObject> &product() const { return m_product; }
    std::optional<RatePair> rate() const { return m_rate; }
    // The pricing card's preview as shown: the lira line, or the notice without a rate; empty when the
    // preview is hidden.
    QString previewText() const;

    void setPricingCurrency(const QString &currency);
    void setUnit(const QString &unit);
    void setFixedPackage(bool fixed);

    // The actions of the page's buttons.
    PageTask<> save();
    PageTask<> generateBarcode();
    PageTask<> scanIntoBarcode();
    PageTask<> printBarcodeLabel();
    PageTask<> deleteProduct();
    PageTask<> pickDate(bool production);
    // Loads the form again (the retry after a failed load).
    PageTask<> reload();

    // A picture picked before the product exists: uploaded after the create, in pick order.
    struct PendingImage {
        QByteArray bytes;
        QString filename;
        // Decoded once, for its tile.
        QImage shown;
    };
    const QList<PendingImage> &pendingImages() const { return m_pendingImages; }
    std::optional<QString> brand() const { return m_brand; }
    bool readingInfo() const { return m_readingInfo; }
    bool readingDates() const { return m_readingDates; }

    // The variants, pictures and photo-reading actions of the page's buttons. A write to a stored
    // product refreshes only its variants, pictures and stock total: fields edited and not saved keep
    // their text.
    PageTask<> addVariant();
    PageTask<> editVariant(QJsonObject variant);
    PageTask<> deleteVariant(QJsonObject variant);
    PageTask<> pickAndUploadImage();
    PageTask<> deleteImage(QString imageId);
    void removePendingImage(int index);
    PageTask<> smartFillInfo();
    PageTask<> smartFillDates();
    void applyBrand();

signals:
    // A load ended, whatever its outcome.
    void loadEnded();
    // A save ended, whatever its outcome (also when a check refused it).
    void saveEnded();
    // A variant, picture or photo-reading action ended, whatever its outcome.
    void actionEnded();

private:
    void buildPage();
    QWidget *buildBasicSection();
    QWidget *buildPricingSection();
    QWidget *buildClassificationSection();
    QWidget *buildDatesSection();
    QWidget *buildOpeningSection();
    QWidget *buildReorderSection();
    QWidget *buildVariantsSection();
    QWidget *buildSmartFillSection();
    QWidget *buildImagesSection();
    void refreshVariants();
    // The row of one variant, its actions bound to it.
    QWidget *variantRow(const QJsonObject &variant);
    void refreshImages();
    void refreshSmartFill();
    ImagePicker &picker();
    PageTask<std::optional<PickedImage>> grabImage();
    // Reads a photo for the smart fill: `reading` is on while the server reads it with `read`, then
    // `apply` fills the form from the reply; a failure of either goes to the bar. Ends the action.
    PageTask<> readPhoto(bool ProductFormScreen::*reading,
        QCoro::Task<QJsonObject> (ApiClient::*read)(QByteArray, QString),
        PageTask<> (ProductFormScreen::*apply)(QJsonObject));
    PageTask<> fillFromInfo(QJsonObject reply);
    PageTask<> fillFromDates(QJsonObject reply);
    // Reads the stored product again and shows only its variants, pictures and stock total.
    PageTask<> refreshProduct();
    PageTask<> writeVariant(std::optional<QJsonObject> variant);
    // Waits for a write to the saved product's variants or pictures, which says how it went (the
    // page's opener told, should the page be left meanwhile); the product is read again whenever the
    // server may hold something new. Ends the action.
    PageTask<> afterWrite(PageTask<kit::Sent> write);
    // Says a write's failure in the bar, and reads the product again when the server may hold a change.
    // Ends the action.
    PageTask<> showWrite(QString failure, bool mayHaveChanged);
    // Reads the product and what the form offers, and shows them; `inPlace`: over the form as it shows,
    // without the waiting page.
    PageTask<> load(bool inPlace = false);
    void applyLoaded(product_form::FormData data);
    void showFields(const product_form::ProductFields &fields);
    void fillChoices();
    // The typed text of a field, and typing into it.
    QString typed(QString product_form::ProductFields::*member) const;
    void type(QString product_form::ProductFields::*member, const QString &text);
    void refresh();
    void refreshPricing();
    void snack(const QString &text);
    bool mounted() const;
    void leave();

    AppState &m_state;
    const std::optional<QString> m_productId;
    ProductFormHooks m_hooks;

    // The choices and switches of the form; the typed texts live in their fields.
    product_form::ProductFields m_choices;
    product_form::FormData m_data;
    std::optional<RatePair> m_rate;
    std::optional<QJsonObject> m_product;
    bool m_loading = true;
    bool m_loadFailed = false;
    quint64 m_loadGeneration = 0;
    bool m_saving = false;
    bool m_generatingBarcode = false;
    bool m_printingLabel = false;

    // The fields, bound to what they edit; those the page changes besides get a pointer.
    kit::FormBinding<product_form::ProductFields> m_form;
    // A drop-down filled from a list of the load.
    struct ChoiceList {
        kit::ChoiceField *field;
        QString none;
        QList<QJsonObject> product_form::FormData::*items;
        bool markDefault;
    };
    QList<ChoiceList> m_lists;
    QList<kit::SignedNumberField *> m_priceFields;
    kit::SignedNumberField *m_packageField = nullptr;
    kit::SwitchField *m_pinned = nullptr;
    kit::SwitchField *m_active = nullptr;
    kit::ChoiceField *m_warehouse = nullptr;

    QStackedLayout *m_pages = nullptr;
    QToolButton *m_delete = nullptr;
    QWidget *m_loadFailedBox = nullptr;
    QToolButton *m_generate = nullptr;
    kit::Spinner *m_generateSpinner = nullptr;
    QToolButton *m_scan = nullptr;
    kit::UxButton *m_printLabel = nullptr;
    QWidget *m_currencyBlock = nullptr;
    QButtonGroup *m_currency = nullptr;
    QWidget *m_pinBlock = nullptr;
    QWidget *m_preview = nullptr;
    QLabel *m_previewAmount = nullptr;
    QLabel *m_previewRate = nullptr;
    QWidget *m_noRate = nullptr;
    QWidget *m_saleTypeBlock = nullptr;
    QButtonGroup *m_saleType = nullptr;
    QLabel *m_saleTypeHint = nullptr;
    kit::UxDateField *m_productionField = nullptr;
    kit::UxDateField *m_expiryField = nullptr;
    QWidget *m_openingSection = nullptr;
    QWidget *m_noSupplierWarning = nullptr;
    kit::UxButton *m_save = nullptr;
    QWidget *m_variantsSection = nullptr;
    QLabel *m_variantCount = nullptr;
    QLabel *m_totalStock = nullptr;
    QVBoxLayout *m_variantRows = nullptr;
    // A variant's row and what it was made from: a refresh keeps every row whose variant did not
    // change.
    struct VariantRow {
        QString id;
        QByteArray from;
        QPointer<QWidget> card;
    };
    QList<VariantRow> m_variantRowsShown;
    // What the picture tiles were last built from: a refresh that does not change it keeps them (and
    // the pictures already fetched).
    QByteArray m_imagesShownFrom;
    quint64 m_pendingGeneration = 0;

    QList<PendingImage> m_pendingImages;
    std::optional<QString> m_brand;
    bool m_readingInfo = false;
    bool m_readingDates = false;
    QWidget *m_imagesGrid = nullptr;
    kit::UxButton *m_readInfo = nullptr;
    kit::UxButton *m_readDates = nullptr;
    QPushButton *m_brandChip = nullptr;
};

// Pushes the product form over `context` until it closes. What it wrote reaches the lists that show
// products as the news of every write does.
QCoro::Task<> openProductForm(
    QWidget *context, AppState &state, std::optional<QString> productId, ProductFormHooks hooks = {});
