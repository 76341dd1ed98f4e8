#pragma once

#include "services/image_picker.h"
#include "services/platform_catalog_admin.h"
#include "widgets/page_task.h"
#include "widgets/scanner/barcode_scanner.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/screen_requests.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace kit {
class ToggleSwitch;
} // namespace kit

// What the form takes from outside (tests give a fake camera and picker).
struct PlatformProductFormHooks {
    std::function<ScannerSetup(AppState &state)> scannerSetup;
    ImagePicker *imagePicker = nullptr;
};

// The operator's page for one product of the shared catalog, new (no id) or stored. A new product's
// pictures wait until the product exists; once the create has answered, the page keeps the new id
// and goes on as the edit page, so saving again never makes a second product; a create the server
// holds without its answer (cut, or a replay) closes the page as after a save, saying so and naming
// the pictures that could not follow. A stored product's pictures are uploaded and deleted at once.
// The page closes with true after a save, and with whether anything reached the server when left
// with Back.
class PlatformProductFormScreen : public QWidget
{
    Q_OBJECT

public:
    PlatformProductFormScreen(AppState &state, std::optional<QString> productId, PlatformProductFormHooks hooks = {},
        QWidget *parent = nullptr);
    ~PlatformProductFormScreen() override;

    bool isNew() const { return !m_draft->exists(); }
    std::optional<QString> productId() const { return m_draft->productId(); }
    QString title() const;
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const std::optional<QJsonObject> &product() const { return m_product; }
    const QList<platform_catalog_admin::PendingImage> &pendingImages() const { return m_draft->pending(); }
    platform_catalog_admin::ProductFields fields() const;

    void setPurpose(const QString &purpose);

    PageTask<> save();
    PageTask<> reload();
    PageTask<> pickAndUploadImage();
    PageTask<> deleteImage(QString imageId);
    PageTask<> scanIntoBarcode();
    void removePendingImage(quint64 key);
    void back();

signals:
    void loadEnded();
    void saveEnded();
    void actionEnded();

private:
    void buildPage();
    void buildForm(QWidget *content);
    void showFields(const platform_catalog_admin::ProductFields &fields);
    // A field of a number, bound to `member`.
    kit::TextField *numberField(
        QString platform_catalog_admin::ProductFields::*member, const char *name, const char *label, QWidget *parent);
    void fillCategories();
    void refresh();
    void refreshImages();
    void snack(const QString &text);
    bool mounted() const;
    ImagePicker &picker();
    PageTask<> refreshPictures();
    // Waits for a write to the stored product's pictures, which says how it went: the product is read
    // again when the server may hold something new. Ends the action.
    PageTask<> afterPictureWrite(PageTask<kit::Sent> write);
    PageTask<> load();

    AppState &m_state;
    PlatformProductFormHooks m_hooks;
    std::shared_ptr<platform_catalog_admin::ProductDraft> m_draft;
    QList<QJsonObject> m_categories;
    std::optional<QJsonObject> m_product;
    bool m_loading = true;
    bool m_saving = false;
    quint64 m_loadGeneration = 0;
    QString m_loadError;
    // The typed texts, bound to what they edit; the choices, the description and the switch are read
    // and shown by hand.
    platform_catalog_admin::ProductFields m_live;
    kit::FormBinding<platform_catalog_admin::ProductFields> m_form;

    QLabel *m_title = nullptr;
    QPushButton *m_save = nullptr;
    QStackedLayout *m_pages = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_images = nullptr;
    QToolButton *m_scan = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_purpose = nullptr;
    QWidget *m_wholesaleBox = nullptr;
    QComboBox *m_currency = nullptr;
    QComboBox *m_unit = nullptr;
    QPlainTextEdit *m_description = nullptr;
    kit::ToggleSwitch *m_active = nullptr;
};

// Pushes the form until it closes.
QCoro::Task<> openPlatformProductForm(
    QWidget *context, AppState &state, std::optional<QString> productId, PlatformProductFormHooks hooks = {});
