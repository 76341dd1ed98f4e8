#pragma once

#include "screens/platform_admin/ad_options.h"
#include "services/platform_ad_form.h"
#include "widgets/page_task.h"
#include "widgets/ux/form_fields.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ImagePicker;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kit {
class DropDown;
class ToggleSwitch;
class UxButton;
class UxCard;
} // namespace kit

// The operator's page for a new ad or an edited one. It closes with true once the ad is saved (and
// its media uploaded), with false on "إلغاء"; the back arrow leaves without a result.
class PlatformAdFormScreen : public QWidget
{
    Q_OBJECT

public:
    // A video file chosen on the computer: none when the choice is cancelled; throws AppError when
    // the chooser cannot open.
    using VideoPicker = std::function<QCoro::Task<std::unique_ptr<ad_form::PickedFile>>(QWidget *context)>;
    // A local date and time picked from `current` (now when none): none when cancelled.
    using DateTimePicker
        = std::function<QCoro::Task<std::optional<QDateTime>>(QWidget *context, std::optional<QDateTime> current)>;

    PlatformAdFormScreen(AppState &state, std::optional<QJsonObject> ad, QWidget *parent = nullptr);
    ~PlatformAdFormScreen() override;

    // For tests: what stands in for the computer's choosers.
    void setImagePicker(ImagePicker *picker) { m_imagePicker = picker; }
    void setVideoPicker(VideoPicker picker) { m_videoPicker = std::move(picker); }
    void setDateTimePicker(DateTimePicker picker) { m_dateTimePicker = std::move(picker); }

    bool isEditing() const { return m_draft->isEditing(); }
    QString title() const;
    QString shownError() const;
    bool isSaving() const { return m_saving; }
    const std::optional<ad_form::Media> &pickedMedia() const { return m_media; }

signals:
    // A save, a pick or the companies' load has ended (tests wait on it).
    void settled();

private:
    void build();
    void buildFields(QVBoxLayout *column, QWidget *page);
    QWidget *mediaSection();
    QWidget *companyTypesSection();
    QWidget *companiesSection();
    QWidget *periodSection();
    QWidget *buttonsSection();
    QWidget *dateRow(const QString &label, bool start);
    kit::DropDown *dropdown(const QString &objectName, const QString &label, const QList<AdOption> &table,
        const QString &current, std::function<void(const QString &)> chosen);
    void addButtonRow(const ad_form::ButtonRow &row);
    void refreshVisibility();
    void refreshMedia();
    void refreshCompanies();
    void refreshPeriod();
    void refreshButtons();
    void setError(const QString &text);
    void setSaving(bool saving);
    ad_form::Values collect() const;
    PageTask<> save();
    PageTask<> pickMedia();
    PageTask<> pickDateTime(bool start);
    PageTask<> loadCompanies();

    struct ButtonRowWidgets;

    AppState &m_state;
    std::optional<QJsonObject> m_ad;
    ad_form::Values m_values;
    // Shared with a save on its way, which ends whatever becomes of the page.
    std::shared_ptr<ad_form::Draft> m_draft;
    std::optional<ad_form::Media> m_media;
    bool m_saving = false;
    ImagePicker *m_imagePicker = nullptr;
    VideoPicker m_videoPicker;
    DateTimePicker m_dateTimePicker;
    // The typed texts and the switch, bound to m_values.
    kit::FormBinding<ad_form::Values> m_form;

    // The companies' request, started once, the first time the audience is "specific".
    bool m_companiesRequested = false;
    std::optional<QList<QJsonObject>> m_companies;
    QString m_companiesFailure;

    QLabel *m_titleLabel = nullptr;
    kit::TextField *m_title = nullptr;
    kit::TextField *m_seconds = nullptr;
    QWidget *m_mediaCard = nullptr;
    QLabel *m_mediaHeading = nullptr;
    QLabel *m_mediaPreview = nullptr;
    QLabel *m_mediaInfo = nullptr;
    kit::UxButton *m_mediaPick = nullptr;
    QWidget *m_typesCard = nullptr;
    QWidget *m_companiesCard = nullptr;
    QLineEdit *m_companySearch = nullptr;
    QStackedWidget *m_companiesBox = nullptr;
    QVBoxLayout *m_companyList = nullptr;
    QLabel *m_companiesError = nullptr;
    QLabel *m_chosenCount = nullptr;
    QLabel *m_startText = nullptr;
    QLabel *m_endText = nullptr;
    QWidget *m_startClear = nullptr;
    QWidget *m_endClear = nullptr;
    QVBoxLayout *m_buttonRows = nullptr;
    kit::UxButton *m_addButton = nullptr;
    QList<std::shared_ptr<ButtonRowWidgets>> m_rows;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_error = nullptr;
    kit::UxButton *m_save = nullptr;
    kit::UxButton *m_cancel = nullptr;
};
