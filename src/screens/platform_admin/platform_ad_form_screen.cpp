/*
 * Builds the form for one new or existing ad, checks what was entered and sends it. Drop-downs,
 * type chips, company boxes and dates write to m_values at once, while typed texts and button rows
 * are gathered by collect() when saving. The refresh methods each bring one part of the page in
 * line with the current state and must run after whatever changes that state. Saving, picking a
 * file or a date and loading companies run as coroutines, so the page can change while one of them
 * waits.
 */
#include "screens/platform_admin/platform_ad_form_screen.h"

#include "config.h"
#include "data/api_client.h"
#include "format.h"
#include "screens/platform_admin/flow_row.h"
#include "services/image_picker.h"
#include "state/app_state.h"
#include "theme/icons.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/company_types.h"
#include "widgets/file_dialog_looks.h"
#include "widgets/image_picker_native.h"
#include "widgets/navigator.h"
#include "widgets/parts/product_image.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/date_picker.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_form_page.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>

using namespace kit;

using ad_form::Values;

namespace {

constexpr int kMaxButtons = 3;

QString escapedForButton(QString text)
{
    // A name with "&" would otherwise turn the next letter into a keyboard shortcut.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return plainLabel(text, 13, QFont::Bold, parent);
}

// Wraps a section's content in a padded card. The name is what the section is found by in the
// widget tree.
QWidget *card(QWidget *content, const char *name)
{
    auto *box = new UxCard(content, QMargins(16, 16, 16, 16));
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Hour and minute of a picked day; none when cancelled.
class TimeDialog final : public FieldsDialog
{
public:
    // Starts from the given time. The dialog's frame and buttons come from FieldsDialog, set up by
    // look(); only the two spin boxes are added here, and focus goes to the hour first.
    explicit TimeDialog(QTime start) : FieldsDialog(QStringLiteral("اختيار الوقت"), look())
    {
        setObjectName(QStringLiteral("timeDialog"));
        auto *row = new QHBoxLayout;
        // Hours then minutes, read left to right as a clock is.
        auto *clock = new QWidget(this);
        clock->setLayoutDirection(Qt::LeftToRight);
        auto *clockRow = new QHBoxLayout(clock);
        clockRow->setContentsMargins(0, 0, 0, 0);
        QSpinBox *hour = spinBox(&Fields::hour, QStringLiteral("hour"), 23, start.hour(), clock);
        QSpinBox *minute = spinBox(&Fields::minute, QStringLiteral("minute"), 59, start.minute(), clock);
        clockRow->addWidget(hour);
        clockRow->addWidget(new QLabel(QStringLiteral(":"), clock));
        clockRow->addWidget(minute);
        row->addStretch(1);
        row->addWidget(clock);
        row->addStretch(1);
        column()->addLayout(row);
        addButtons();
        setFocusProxy(hour);
    }

protected:
    // Closes the dialog with the chosen QTime as its result, which pickDateThenTime() awaits.
    void save() override { RootNavigator::close(this, m_form.read().time()); }

private:
    struct Fields {
        int hour = 0;
        int minute = 0;
        QTime time() const { return QTime(hour, minute); }
    };

    static FieldsLook look()
    {
        FieldsLook look;
        look.column = FieldsLook::Column::plain;
        look.margins = { 24, 20, 24, 16 };
        look.titleWeight = QFont::Bold;
        look.fieldSpacing = 12;
        look.buttonSpacing = 12;
        look.cancelName.clear();
        look.saveText = QStringLiteral("اختيار");
        look.saveName = QStringLiteral("choose");
        look.saveSize = UxButtonSize::lg;
        look.saveIcon = UxIcon::None;
        return look;
    }

    // Makes a box for 0 to `most` and registers how its value is read back into the given member.
    // With limits of 23 and 59 the two boxes can only form a valid QTime.
    QSpinBox *spinBox(int Fields::*member, const QString &name, int most, int value, QWidget *parent)
    {
        auto *box = new QSpinBox(parent);
        box->setObjectName(name);
        box->setRange(0, most);
        box->setValue(value);
        m_form.value(member, [box] { return box->value(); });
        return box;
    }

    Fields m_record;
    // Takes m_record on construction, so it has to be declared after it.
    kit::FormBinding<Fields> m_form { m_record };
};

// Asks for the day, then for the time, starting from the current value or from now. Leaving either
// dialog gives no value at all, so a day without a time is never returned.
PageTask<std::optional<QDateTime>> pickDateThenTime(QWidget *context, std::optional<QDateTime> current)
{
    const QDateTime initial = current.value_or(QDateTime::currentDateTime());
    const QDate today = QDate::currentDate();
    // Days from 365 back to 1095 ahead of today can be chosen, which is three times 365.
    auto picking = pickDate(context, initial.date(), today.addDays(-365), today.addDays(1095));
    const std::optional<QDate> day = co_await std::move(picking);
    if (!day)
        co_return std::nullopt;
    RootNavigator *navigator = RootNavigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto timing
        = awaitRoute<QTime>(navigator->showDialog(new TimeDialog(initial.time()), OverlayOptions { true, 360 }));
    const std::optional<QTime> time = co_await std::move(timing);
    if (!time)
        co_return std::nullopt;
    // The result is in local time and falls on a whole minute: a choice of 14:30 gives 14:30:00.
    co_return QDateTime(*day, QTime(time->hour(), time->minute()));
}

class LocalFileChooser
{
public:
    // Opens a file dialog without blocking and waits for its outcome. The result is a null pointer
    // when no file was chosen, which pickMedia() takes as nothing to do.
    static QCoro::Task<std::unique_ptr<ad_form::PickedFile>> pick(QWidget *context)
    {
        QWidget *parent = context ? context->window() : nullptr;
        auto *dialog = new QFileDialog(parent, QStringLiteral("اختيار فيديو MP4"),
            QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
            QStringLiteral("فيديو MP4 (*.mp4 *.MP4)"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        adaptFileDialog(dialog);
        // Completed from three places, so the wait ends whichever way the dialog goes: a file was
        // selected, the dialog was finished without one, or it was destroyed, for instance
        // together with its parent window.
        Completer<std::optional<QString>> chosen;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
            [chosen](const QString &path) mutable { chosen.complete(path); });
        QObject::connect(dialog, &QDialog::finished, dialog, [chosen](int) mutable { chosen.complete(std::nullopt); });
        QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
        dialog->open();
        const auto future = chosen.future();
        const std::optional<QString> path = co_await future;
        if (!path || path->isEmpty())
            co_return std::unique_ptr<ad_form::PickedFile>();
        co_return ad_form::localFile(*path);
    }
};

} // namespace

// The controls of one button row. The pointers do not own anything: the widgets belong to `box`
// and go with it, while m_rows keeps this record for as long as the row counts.
struct PlatformAdFormScreen::ButtonRowWidgets {
    QWidget *box = nullptr;
    QLabel *caption = nullptr;
    QLineEdit *label = nullptr;
    DropDown *target = nullptr;
    QWidget *urlBox = nullptr;
    QLineEdit *url = nullptr;
    QLabel *storeNote = nullptr;
};

// The parameter has been moved into m_ad, so the values and the draft are read from the member,
// which must be initialised before them. An ad gives the draft its id; without an ad the draft
// starts with none, and the page is titled as a new ad.
PlatformAdFormScreen::PlatformAdFormScreen(AppState &state, std::optional<QJsonObject> ad, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_ad(std::move(ad))
    , m_values(ad_form::valuesFromAd(m_ad))
    , m_draft(std::make_shared<ad_form::Draft>(
          m_ad ? std::optional<QString>(m_ad->value(QStringLiteral("id")).toString()) : std::nullopt))
    , m_videoPicker(&LocalFileChooser::pick)
    , m_dateTimePicker([](QWidget *context, std::optional<QDateTime> current) -> QCoro::Task<std::optional<QDateTime>> {
        // Wraps the PageTask in the QCoro::Task that the picker member is given.
        co_return co_await pickDateThenTime(context, current);
    })
    , m_form(m_values, [] {})
{
    setObjectName(QStringLiteral("platformAdForm"));
    build();
}

PlatformAdFormScreen::~PlatformAdFormScreen() = default;

// Asks the draft and not m_ad, so the title can change once a new ad has been created while the
// page stays open.
QString PlatformAdFormScreen::title() const
{
    return m_draft->isEditing() ? QStringLiteral("تعديل إعلان") : QStringLiteral("إعلان جديد");
}

QString PlatformAdFormScreen::shownError() const
{
    // isVisible() is false as long as the page itself is not on the screen, so the text is tested
    // as well; an error set before then is still reported.
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

// Makes a drop-down whose items carry the code as data and the label as text. `chosen` receives
// the code and runs only on later changes, since the signal is connected after the first selection
// is made.
DropDown *PlatformAdFormScreen::dropdown(const QString &objectName, const QString &label, const QList<AdOption> &table,
    const QString &current, std::function<void(const QString &)> chosen)
{
    auto *box = new DropDown;
    box->setObjectName(objectName);
    box->setAccessibleName(label);
    for (const AdOption &option : table)
        box->addItem(option.label, option.code);
    int at = box->findData(current);
    // A stored code that the table does not know is added as a last item under its own name.
    // Without it the box would show another choice, and the ad's value would look changed.
    if (at < 0) {
        box->addItem(current, current);
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    connect(box, &QComboBox::currentIndexChanged, this,
        [box, chosen = std::move(chosen)](int index) { chosen(box->itemData(index).toString()); });
    return box;
}

// Makes all sections first and refreshes last, because the refresh methods reach into widgets of
// several sections, such as the date labels and the chosen count.
void PlatformAdFormScreen::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const UxBackBar top = uxBackBar(this, [this] { RootNavigator::close(this); });
    QFrame *bar = top.bar;
    QHBoxLayout *barRow = top.row;
    m_titleLabel = plainLabel(title(), 17, QFont::Bold, bar);
    m_titleLabel->setObjectName(QStringLiteral("pageTitle"));
    barRow->addWidget(m_titleLabel);
    barRow->addStretch(1);
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    buildFields(column, page);
    column->addWidget(periodSection());
    column->addWidget(buttonsSection());

    m_error = new QLabel(page);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(uxFont(12));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(inkColour(Ink::red).name()));
    m_error->hide();
    column->addWidget(m_error);

    column->addSpacing(4);
    m_save = UxButton::cta(
        m_draft->isEditing() ? QStringLiteral("حفظ التعديلات") : QStringLiteral("إنشاء إعلان"),
        [this] { spawn(save(), QStringLiteral("ad form: save")); }, UxIcon::None, true, false, page);
    m_save->setObjectName(QStringLiteral("save"));
    column->addWidget(m_save);
    // Cancel closes the page with false, where a save closes it with true.
    m_cancel = new UxButton(
        QStringLiteral("إلغاء"), [this] { RootNavigator::close(this, false); }, UxButtonVariant::ghost,
        UxButtonSize::md, UxIcon::None, true, false, page);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    column->addWidget(m_cancel);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    refreshMedia();
    refreshVisibility();
    refreshPeriod();
    refreshButtons();
    setFocusProxy(m_title->edit());
}

// The typed texts and the switch, bound to m_values; each drop-down changes what the page shows at
// once.
void PlatformAdFormScreen::buildFields(QVBoxLayout *column, QWidget *page)
{
    m_title
        = m_form.text(&Values::title, new TextField("title", QStringLiteral("عنوان الإعلان"), TextKind::plain, page));
    column->addWidget(m_title);
    // The new code is written to m_values before `after` runs, because the refresh methods it
    // calls decide from m_values what to show.
    const auto choice = [this, page, column](const char *name, const QString &label, const QList<AdOption> &table,
                            QString Values::*member, std::function<void()> after) {
        column->addWidget(new Field(label,
            dropdown(QLatin1String(name), label, table, m_values.*member,
                [this, member, after = std::move(after)](const QString &code) {
                    m_values.*member = code;
                    if (after)
                        after();
                }),
            page));
    };
    choice("contentType", QStringLiteral("نوع الإعلان"), kAdContentTypes(), &Values::contentType, [this] {
        // A file picked for one content type does not fit another, so a change of type drops it
        // before the section is drawn again.
        m_media.reset();
        refreshMedia();
        refreshVisibility();
    });
    auto *body = m_form.text(&Values::body,
        new kit::MultiLineField("body", QStringLiteral("النص الإعلاني (اختياري)"), page, { 3, 6, false }));
    body->edit()->setPlaceholderText(QStringLiteral("يمكنك تنسيق النص بـ **عريض** أو نقاط تبدأ بـ -"));
    column->addWidget(body);

    m_mediaCard = mediaSection();
    column->addWidget(m_mediaCard);

    choice("audience", QStringLiteral("الاستهداف"), kAdAudiences(), &Values::audience, [this] { refreshVisibility(); });
    m_typesCard = companyTypesSection();
    column->addWidget(m_typesCard);
    m_companiesCard = companiesSection();
    column->addWidget(m_companiesCard);
    choice("frequency", QStringLiteral("التكرار"), kAdFrequencies(), &Values::frequency, {});
    choice("displayMode", QStringLiteral("وضع العرض"), kAdDisplayModes(), &Values::displayMode,
        [this] { refreshVisibility(); });
    m_seconds = m_form.text(&Values::secondsText,
        new TextField("seconds", QStringLiteral("ثواني الاختفاء التلقائي (1-60)"), TextKind::plain, page));
    m_seconds->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(m_seconds);
    auto *priority = m_form.text(
        &Values::priorityText, new TextField("priority", QStringLiteral("الأولوية (0-1000)"), TextKind::plain, page));
    priority->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(priority);
    auto *dismissible = m_form.toggle(&Values::dismissible,
        new kit::SwitchField(
            "dismissible", QStringLiteral("يمكن للمستخدم إغلاق الإعلان"), page, kit::SwitchLook::plain));
    dismissible->layout()->setContentsMargins(0, 0, 0, 4);
    column->addWidget(dismissible);
    // Comes after the last field has been bound, so that the starting values reach all of them.
    m_form.show(m_values);
    m_form.showChoices();
}

// Builds the section for the image or video. Heading, button text and file line start empty
// because refreshMedia() sets them for the current content type.
QWidget *PlatformAdFormScreen::mediaSection()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_mediaHeading = heading(QString(), content);
    column->addWidget(m_mediaHeading);
    m_mediaPreview = new QLabel(content);
    m_mediaPreview->setObjectName(QStringLiteral("mediaPreview"));
    m_mediaPreview->setFixedHeight(120);
    m_mediaPreview->setAlignment(Qt::AlignCenter);
    column->addWidget(m_mediaPreview);
    const QJsonValue url = m_ad ? m_ad->value(QStringLiteral("mediaUrl")) : QJsonValue();
    // The preview of the uploaded file exists only for an ad that has an address for it;
    // refreshMedia() looks it up by name and copes with its absence. For a new ad `url` is not a
    // string, so none is made.
    if (url.isString() && !url.toString().isEmpty()) {
        auto *stored = new ProductImage(m_state.api(),
            AppConfig::resolveMediaUrl(url.toString(), m_state.api().baseUrl()), ImageFit::cover, content);
        stored->setObjectName(QStringLiteral("storedMedia"));
        stored->setFixedHeight(120);
        stored->setCornerRadius(12);
        column->addWidget(stored);
    }
    m_mediaInfo = mutedLabel(QString(), 11, content);
    m_mediaInfo->setObjectName(QStringLiteral("mediaInfo"));
    m_mediaInfo->setWordWrap(true);
    column->addWidget(m_mediaInfo);
    auto *row = new QHBoxLayout;
    m_mediaPick = new UxButton(
        QString(), [this] { spawn(pickMedia(), QStringLiteral("ad form: pick")); }, UxButtonVariant::outline,
        UxButtonSize::sm, UxIcon::Image, false, false, content);
    m_mediaPick->setObjectName(QStringLiteral("pickMedia"));
    row->addWidget(m_mediaPick);
    row->addStretch(1);
    column->addLayout(row);
    return card(content, "mediaCard");
}

// One chip for each known company type, wrapped over several lines by FlowRow. The chips change
// m_values.companyTypes directly, so there is nothing to gather when saving.
QWidget *PlatformAdFormScreen::companyTypesSection()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("اختر أنواع المتاجر"), content));
    auto *chipsBox = new QWidget(content);
    auto *chips = new FlowRow(8, 8, chipsBox);
    for (const CompanyType &type : kCompanyTypes()) {
        auto *chip = new QPushButton(escapedForButton(type.label), chipsBox);
        chip->setObjectName(QStringLiteral("typeChip"));
        chip->setProperty("code", type.code);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setCheckable(true);
        // Set before the signal is connected. The handler ignores the new state and just flips the
        // code in the list, so a signal from this call would take a stored type out again.
        chip->setChecked(m_values.companyTypes.contains(type.code));
        chip->setCursor(Qt::PointingHandCursor);
        const QString code = type.code;
        connect(
            chip, &QPushButton::toggled, this, [this, code](bool) { ad_form::toggle(m_values.companyTypes, code); });
        chips->addWidget(chip);
    }
    column->addWidget(chipsBox);
    return card(content, "typesCard");
}

QWidget *PlatformAdFormScreen::companiesSection()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("اختر الشركات المستهدفة"), content));
    m_companySearch = new QLineEdit(content);
    m_companySearch->setObjectName(QStringLiteral("companySearch"));
    m_companySearch->setPlaceholderText(QStringLiteral("بحث بالاسم"));
    m_companySearch->setAccessibleName(QStringLiteral("بحث بالاسم"));
    connect(m_companySearch, &QLineEdit::textChanged, this, [this] { refreshCompanies(); });
    column->addWidget(m_companySearch);

    // The order in which the pages are added is their meaning: 0 is the spinner, 1 the error, 2
    // the list. refreshCompanies() picks them by these numbers, so a new page belongs at the end.
    m_companiesBox = new QStackedWidget(content);
    m_companiesBox->setObjectName(QStringLiteral("companiesBox"));
    m_companiesBox->setFixedHeight(220);
    auto *waiting = new QWidget;
    auto *waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addWidget(new Spinner(28, 3, QColor::fromRgba(UxColors::gold), waiting), 0, Qt::AlignCenter);
    m_companiesBox->addWidget(waiting);
    m_companiesError = new QLabel;
    m_companiesError->setObjectName(QStringLiteral("companiesError"));
    m_companiesError->setTextFormat(Qt::PlainText);
    m_companiesError->setWordWrap(true);
    m_companiesError->setFont(uxFont(11));
    m_companiesError->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    m_companiesError->setStyleSheet(QStringLiteral("color: %1;").arg(inkColour(Ink::red).name()));
    m_companiesBox->addWidget(m_companiesError);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("companyList"));
    m_companyList = new QVBoxLayout(list);
    m_companyList->setContentsMargins(0, 0, 0, 0);
    m_companyList->setSpacing(2);
    scroll->setWidget(list);
    m_companiesBox->addWidget(scroll);
    column->addWidget(m_companiesBox);

    m_chosenCount = mutedLabel(QString(), 11, content);
    m_chosenCount->setObjectName(QStringLiteral("chosenCount"));
    column->addWidget(m_chosenCount);
    return card(content, "companiesCard");
}

// Builds the row for the start or the end of the period. `start` decides which date, label and
// clear button the row works on, so both rows share this code.
QWidget *PlatformAdFormScreen::dateRow(const QString &label, bool start)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    QLabel *text = plainLabel(QString(), 12, QFont::Normal, row);
    text->setObjectName(start ? QStringLiteral("startText") : QStringLiteral("endText"));
    // The caption is kept on the label because refreshPeriod() writes the whole text anew each
    // time and needs it for the part before the colon.
    text->setProperty("caption", label);
    line->addWidget(text, 1);
    auto icon = [&](const QString &name, const QString &tip, std::function<void()> action) {
        auto *button = new QToolButton(row);
        button->setIcon(Icons::icon(name, uxMutedText(), 20));
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        uxSetPlainToolTip(button, tip);
        button->setAccessibleName(tip);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, std::move(action));
        line->addWidget(button);
        return button;
    };
    icon(QStringLiteral("event"), QStringLiteral("اختيار"), [this, start] {
        spawn(pickDateTime(start), QStringLiteral("ad form: period"));
    })->setObjectName(start ? QStringLiteral("pickStart") : QStringLiteral("pickEnd"));
    // Empties the date, which means no limit on that side. refreshPeriod() then also hides this
    // button, as there is nothing left to clear.
    QToolButton *clear = icon(QStringLiteral("clear"), QStringLiteral("مسح"), [this, start] {
        (start ? m_values.startsAt : m_values.endsAt).reset();
        refreshPeriod();
    });
    clear->setObjectName(start ? QStringLiteral("clearStart") : QStringLiteral("clearEnd"));
    (start ? m_startText : m_endText) = text;
    (start ? m_startClear : m_endClear) = clear;
    return row;
}

QWidget *PlatformAdFormScreen::periodSection()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(heading(QStringLiteral("فترة العرض (اختيارية)"), content));
    column->addWidget(dateRow(QStringLiteral("تاريخ البدء"), true));
    column->addWidget(dateRow(QStringLiteral("تاريخ الانتهاء"), false));
    return card(content, "periodCard");
}

// The add button is made before the stored rows, so that refreshButtons(), run for each added row,
// can already switch it off at the limit.
QWidget *PlatformAdFormScreen::buttonsSection()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("أزرار الإعلان"), content), 1);
    m_addButton = new UxButton(
        QStringLiteral("+ زر"), [this] { addButtonRow({}); }, UxButtonVariant::ghost, UxButtonSize::sm, UxIcon::None,
        false, false, content);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    top->addWidget(m_addButton);
    column->addLayout(top);
    m_buttonRows = new QVBoxLayout;
    m_buttonRows->setSpacing(12);
    column->addLayout(m_buttonRows);
    // m_values.buttons only fills the first rows. From here on the widgets in m_rows hold the
    // truth, and collect() reads them.
    for (const ad_form::ButtonRow &row : m_values.buttons)
        addButtonRow(row);
    return card(content, "buttonsCard");
}

// Adds one row, filled from `row` or empty for a new button. At the limit it does nothing, whether
// the row comes from the add button or from the stored ad.
void PlatformAdFormScreen::addButtonRow(const ad_form::ButtonRow &row)
{
    if (m_rows.size() >= kMaxButtons)
        return;
    auto widgets = std::make_shared<ButtonRowWidgets>();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("buttonRow"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    widgets->box = box;
    widgets->caption = fieldLabel(QString(), box);
    column->addWidget(widgets->caption);
    widgets->label = new QLineEdit(row.label, box);
    widgets->label->setObjectName(QStringLiteral("buttonLabel"));
    column->addWidget(widgets->label);
    column->addWidget(fieldLabel(QStringLiteral("وجهة الزر"), box));
    // The target is not stored on a change; collect() reads it from the box. The callback only
    // swaps the address field for the store note or back.
    widgets->target = dropdown(QStringLiteral("buttonTarget"), QStringLiteral("وجهة الزر"), kAdButtonTargets(),
        row.target, [this](const QString &) { refreshButtons(); });
    column->addWidget(widgets->target);
    widgets->storeNote = mutedLabel(QStringLiteral("يفتح متجر المنصة داخل التطبيق أو لوحة الشركة."), 11, box);
    column->addWidget(widgets->storeNote);
    auto *url = new TextField("buttonUrl", QStringLiteral("الرابط"), TextKind::plain, box);
    url->setText(row.url);
    column->addWidget(url);
    widgets->urlBox = url;
    widgets->url = url->edit();
    widgets->url->setPlaceholderText(QStringLiteral("https://example.com"));
    widgets->url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    auto *removeRow = new QHBoxLayout;
    auto *remove = new QPushButton(
        Icons::icon(QStringLiteral("delete_outline"), inkColour(Ink::red), 18), QStringLiteral("حذف الزر"), box);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setProperty("variant", QStringLiteral("text"));
    remove->setCursor(Qt::PointingHandCursor);
    // The click handler holds the row weakly, so taking it out of m_rows really ends it. A second
    // click that arrives before the widgets are deleted finds nothing and returns.
    std::weak_ptr<ButtonRowWidgets> weak = widgets;
    connect(remove, &QPushButton::clicked, this, [this, weak] {
        const auto row = weak.lock();
        if (!row)
            return;
        m_rows.removeAll(row);
        // Deleted later because the button being clicked is inside this box; deleting it at once
        // would destroy the button in the middle of its own signal.
        row->box->deleteLater();
        refreshButtons();
    });
    removeRow->addWidget(remove);
    removeRow->addStretch(1);
    column->addLayout(removeRow);
    m_buttonRows->addWidget(box);
    // The row has to be in m_rows before the refresh, which gives it its number and shows either
    // its address field or its note.
    m_rows.append(widgets);
    refreshButtons();
}

// Numbers the rows by their present place: when the first of three is removed, the other two
// become 1 and 2, and the add button is enabled again because 2 is below 3.
void PlatformAdFormScreen::refreshButtons()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const ButtonRowWidgets &row = *m_rows[i];
        row.caption->setText(QStringLiteral("نص الزر ") + QString::number(i + 1));
        row.label->setAccessibleName(row.caption->text());
        const bool store = row.target->currentData().toString() == QLatin1String("platform_store");
        row.storeNote->setVisible(store);
        // A hidden address keeps its text, so it is there again when the target is switched back.
        row.urlBox->setVisible(!store);
    }
    if (m_addButton)
        m_addButton->setEnabled(m_rows.size() < kMaxButtons);
}

// Shows only the sections that the chosen content type, audience and display mode call for. Hidden
// sections keep their values.
void PlatformAdFormScreen::refreshVisibility()
{
    m_mediaCard->setVisible(m_values.contentType != QLatin1String("rich_text"));
    m_typesCard->setVisible(m_values.audience == QLatin1String("by_type"));
    const bool specific = m_values.audience == QLatin1String("specific");
    m_companiesCard->setVisible(specific);
    m_seconds->setVisible(m_values.displayMode == QLatin1String("auto_dismiss"));
    // The companies are fetched the first time they are needed. The flag is set before the
    // coroutine starts and stays set, so switching the audience away and back does not send a
    // second request.
    if (specific && !m_companiesRequested) {
        m_companiesRequested = true;
        spawn(loadCompanies(), QStringLiteral("ad form: companies"));
    }
    refreshCompanies();
}

// Brings the media section in line with the content type and the picked file. It must run after a
// change of either.
void PlatformAdFormScreen::refreshMedia()
{
    const bool video = m_values.contentType == QLatin1String("video");
    m_mediaHeading->setText(video ? QStringLiteral("ملف الفيديو MP4") : QStringLiteral("صورة الإعلان"));
    m_mediaPick->setLabel(video ? QStringLiteral("اختيار فيديو MP4") : QStringLiteral("اختيار صورة"));
    QPixmap preview;
    // Only a picked image is drawn. Bytes that cannot be decoded leave the pixmap null, and the
    // preview is then hidden like for a video.
    if (m_media && !video)
        preview.loadFromData(m_media->bytes);
    if (!preview.isNull()) {
        // Matches the fixed height of the label; a picture of 1920 by 1080 becomes about 213 by
        // 120.
        m_mediaPreview->setPixmap(preview.scaledToHeight(120, Qt::SmoothTransformation));
        m_mediaPreview->show();
    } else {
        m_mediaPreview->clear();
        m_mediaPreview->hide();
    }
    const bool stored = m_ad && !m_ad->value(QStringLiteral("mediaUrl")).toString().isEmpty();
    if (auto *storedView = m_mediaCard ? m_mediaCard->findChild<QWidget *>(QStringLiteral("storedMedia")) : nullptr)
        storedView->setVisible(!m_media && !video);
    // The picked file comes first, then the hint that a file is already uploaded. With neither,
    // the line is emptied and hidden.
    if (m_media)
        m_mediaInfo->setText(m_media->name + QStringLiteral(" — ") + ad_form::sizeLabel(m_media->bytes.size()));
    else if (stored)
        m_mediaInfo->setText(QStringLiteral("يوجد ملف مرفوع — اختر ملفاً جديداً لاستبداله."));
    else
        m_mediaInfo->clear();
    m_mediaInfo->setVisible(!m_mediaInfo->text().isEmpty());
}

// Picks the page of the box from the state of the load and, once the companies are there, builds
// the list anew for the search text. The count is written first because it is shown in each of
// these states.
void PlatformAdFormScreen::refreshCompanies()
{
    m_chosenCount->setText(QStringLiteral("المحدد: ") + QString::number(m_values.companyIds.size()));
    if (!m_companiesRequested)
        return;
    // Tested before m_companies, which also stays empty after a failure; the other way round the
    // spinner would turn for good.
    if (!m_companiesFailure.isEmpty()) {
        m_companiesError->setText(QStringLiteral("تعذّر جلب الشركات: ") + m_companiesFailure);
        m_companiesBox->setCurrentIndex(1);
        return;
    }
    if (!m_companies) {
        m_companiesBox->setCurrentIndex(0);
        return;
    }
    m_companiesBox->setCurrentIndex(2);
    // Deleting a layout item does not delete its widget, so both are handled. The stretch at the
    // end has no widget and only its item goes.
    while (QLayoutItem *item = m_companyList->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QString search = m_companySearch->text().trimmed();
    int shown = 0;
    for (const QJsonObject &company : *m_companies) {
        const QJsonValue nameValue = company.value(QStringLiteral("name"));
        const QString name = nameValue.isString() ? nameValue.toString() : QString();
        // The match respects upper and lower case. A company whose name is not a string counts as
        // nameless: it is listed with a dash while the search is empty and drops out once
        // something is typed.
        if (!search.isEmpty() && !name.contains(search, Qt::CaseSensitive))
            continue;
        ++shown;
        const QString id = company.value(QStringLiteral("id")).toString();
        auto *tile = new QWidget;
        auto *tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(0, 2, 0, 2);
        tileColumn->setSpacing(0);
        auto *check = new QCheckBox(escapedForButton(nameValue.isString() ? name : QStringLiteral("—")), tile);
        check->setObjectName(QStringLiteral("companyCheck"));
        check->setProperty("companyId", id);
        // The tick comes from m_values and not from the old box, so a chosen company that the
        // search hides stays chosen and is ticked again when it comes back.
        check->setChecked(m_values.companyIds.contains(id));
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) {
            // Flips the id only when the list disagrees with the box, so a repeated signal with
            // the same state changes nothing.
            if (on != m_values.companyIds.contains(id))
                ad_form::toggle(m_values.companyIds, id);
            m_chosenCount->setText(QStringLiteral("المحدد: ") + QString::number(m_values.companyIds.size()));
        });
        tileColumn->addWidget(check);
        const QJsonValue type = company.value(QStringLiteral("type"));
        QLabel *subtitle = mutedLabel(
            companyTypeLabel(type.isString() ? std::optional<QString>(type.toString()) : std::nullopt), 11, tile);
        subtitle->setContentsMargins(28, 0, 28, 0);
        tileColumn->addWidget(subtitle);
        m_companyList->addWidget(tile);
    }
    if (shown == 0) {
        QLabel *none = mutedLabel(QStringLiteral("لا توجد شركات مطابقة."), 12);
        none->setObjectName(QStringLiteral("noCompanies"));
        none->setAlignment(Qt::AlignCenter);
        m_companyList->addWidget(none);
    }
    // Keeps the tiles together at the top when they do not fill the box.
    m_companyList->addStretch(1);
}

// Writes both dates after their captions, or the "not set" text for a missing one, and offers the
// clear button only where a date exists. Call it after any change of startsAt or endsAt.
void PlatformAdFormScreen::refreshPeriod()
{
    const std::pair<QLabel *, const std::optional<QDateTime> *> rows[]
        = { { m_startText, &m_values.startsAt }, { m_endText, &m_values.endsAt } };
    for (const auto &[label, value] : rows) {
        label->setText(label->property("caption").toString() + QStringLiteral(": ")
            + (*value ? formatDate(**value) : QStringLiteral("غير محدد")));
    }
    m_startClear->setVisible(m_values.startsAt.has_value());
    m_endClear->setVisible(m_values.endsAt.has_value());
}

void PlatformAdFormScreen::setError(const QString &text)
{
    // Empty text clears the error and hides its line, so the line takes no room while there is
    // nothing to report.
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void PlatformAdFormScreen::setSaving(bool saving)
{
    // save() tests this flag, so a second press while a save is running returns at once.
    m_saving = saving;
    m_save->setBusy(saving);
    m_cancel->setEnabled(!saving);
}

// Joins the bound fields with the button rows in their present order. It changes nothing, so it
// can run before the entries have been checked.
ad_form::Values PlatformAdFormScreen::collect() const
{
    ad_form::Values v = m_form.read();
    // Emptied first, because the rows would otherwise be added after buttons already in the
    // record.
    v.buttons.clear();
    for (const auto &row : m_rows)
        v.buttons.append({ row->label->text(), row->target->currentData().toString(), row->url->text() });
    return v;
}

// Checks the entries, sends them with the media and closes the page with true when the server has
// the ad. settled() is emitted on the paths that leave the page open, after an entry was refused
// or a save failed.
PageTask<> PlatformAdFormScreen::save()
{
    if (m_saving)
        co_return;
    // Checked before the page turns busy: entries that do not pass show their error, and nothing
    // is sent.
    const ad_form::BodyOutcome outcome = ad_form::buildBody(collect());
    if (!outcome.body) {
        setError(outcome.error);
        emit settled();
        co_return;
    }
    setSaving(true);
    setError({});
    std::optional<ad_form::Media> media;
    // A text ad has no media of its own, so none is passed on for it.
    if (m_values.contentType != QLatin1String("rich_text"))
        media = m_media;
    // The failure is kept and not handled in the catch, because the title, the button label and
    // the busy state have to be put right in both outcomes.
    std::exception_ptr failure;
    try {
        auto saving = ad_form::save(m_state.api(), m_draft, *outcome.body, media);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the create has answered, this page edits that ad: its title and button say so.
    m_titleLabel->setText(title());
    if (m_draft->isEditing())
        m_save->setLabel(QStringLiteral("حفظ التعديلات"));
    setSaving(false);
    if (!failure || serverHolds(failure)) {
        // The server holds the ad even when its answer was lost: the form is done, as after a save,
        // and the bar says how its answer came.
        if (failure)
            showBar(this, failureText(failure));
        RootNavigator::close(this, true);
        co_return;
    }
    setError(errorText(failure));
    // The save button gave its focus away while it was busy, and the form scrolled after it: the red
    // line under the fields is brought back into view.
    m_scroll->widget()->layout()->activate();
    m_scroll->ensureWidgetVisible(m_error);
    emit settled();
}

// Asks for a video file or a library image, depending on the content type, and keeps it when it
// passes the checks. Closing the picker without a choice leaves the earlier file and any shown
// error as they are.
PageTask<> PlatformAdFormScreen::pickMedia()
{
    // Remembered before the wait, since the type can be changed while the picker is open. The
    // result is checked against this type.
    const QString type = m_values.contentType;
    std::optional<ad_form::Media> picked;
    QString refusal;
    try {
        if (type == QLatin1String("video")) {
            auto choosing = m_videoPicker(this);
            std::unique_ptr<ad_form::PickedFile> file = co_await std::move(choosing);
            if (file) {
                // The outcome carries either the media or the reason for refusing the file; both
                // are passed on to the common part at the end.
                ad_form::MediaOutcome outcome = ad_form::acceptFile(type, *file);
                picked = std::move(outcome.media);
                refusal = outcome.error;
            }
        } else {
            ImagePicker &picker = imagePickerOr(m_imagePicker);
            auto choosing = picker.pick(ImagePickRequest { ImageSource::library, 85, 1920 });
            const std::optional<PickedImage> image = co_await std::move(choosing);
            if (image) {
                // Name and size are tested before the bytes are taken over; a refusal leaves
                // `picked` empty.
                if (auto refused = ad_form::mediaRefusal(type, image->name, image->bytes.size()))
                    refusal = *refused;
                else
                    picked = ad_form::Media { image->bytes, image->name };
            }
        }
    } catch (const AppError &e) {
        setError(QStringLiteral("تعذّر فتح المعرض: ") + e.text());
        emit settled();
        co_return;
    }
    if (!refusal.isEmpty()) {
        // A refused file does not replace the one picked before, which stays in m_media.
        setError(refusal);
    } else if (picked && m_values.contentType == type) {
        setError({});
        m_media = std::move(picked);
        refreshMedia();
    }
    emit settled();
}

// Offers the present date as the starting point. A cancelled dialog leaves the date as it was;
// clearing it is the job of the row's other button.
PageTask<> PlatformAdFormScreen::pickDateTime(bool start)
{
    auto picking = m_dateTimePicker(this, start ? m_values.startsAt : m_values.endsAt);
    const std::optional<QDateTime> picked = co_await std::move(picking);
    if (!picked)
        co_return;
    (start ? m_values.startsAt : m_values.endsAt) = *picked;
    refreshPeriod();
}

// Fetches the list once for the page, started by refreshVisibility(). Exactly one of m_companies
// and m_companiesFailure is written at the end, and refreshCompanies() reads from them whether to
// leave the spinner for the list or for the error.
PageTask<> PlatformAdFormScreen::loadCompanies()
{
    ApiClient &api = m_state.api();
    QString failure;
    QList<QJsonObject> companies;
    try {
        auto request = api.platformAdminListCompanies();
        companies = co_await std::move(request);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (failure.isEmpty())
        m_companies = std::move(companies);
    else
        m_companiesFailure = failure;
    refreshCompanies();
    emit settled();
}
