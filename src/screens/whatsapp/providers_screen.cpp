/*
 * Lists the WhatsApp provider configurations as cards and lets the user add, change or delete
 * them. The constructor gives the shared list page a loader and a card builder, and each card
 * carries an edit and a delete action. Editing opens a dialog whose inputs are bound to the
 * members of one record; saving reads the inputs back, checks them and closes the dialog with a
 * request body, which the API client then sends. After a write the list is refreshed as a whole;
 * no card is patched in place.
 */
#include "screens/whatsapp/providers_screen.h"

#include "data/api_client.h"
#include "screens/whatsapp/whatsapp_list_parts.h"
#include "screens/whatsapp/whatsapp_parts.h"
#include "services/whatsapp.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/list_page_parts.h"
#include "widgets/parts/pulled_pages.h"
#include "widgets/ux/column_parts.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/fields_dialog.h"
#include "widgets/ux/form_fields.h"
#include "widgets/ux/screen_requests.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>

using namespace kit;

namespace {

// Adds or changes one configuration. Closes with the request body, or with nothing when cancelled;
// a base address that is not https or a limit that is not a whole number keeps it open with a red line.
class ConfigDialog : public FieldsDialog
{
public:
    // Fills the base dialog's column from top to bottom. `existing` decides the title, the token
    // prompts and whether the webhook part appears; the starting values come from configFieldsOf,
    // which also accepts the empty case of a new configuration.
    ConfigDialog(const std::optional<QJsonObject> &existing, const QString &apiBaseUrl)
        : FieldsDialog(existing ? QStringLiteral("تعديل الإعداد") : QStringLiteral("إعداد واتساب جديد"), Look::fitted)
        , m_record(whatsapp::configFieldsOf(existing))
    {
        setObjectName(QStringLiteral("configDialog"));
        QWidget *fields = this->fields();
        QVBoxLayout *column = this->column();
        QLineEdit *name = m_form.text(
            &Fields::name, whatsapp_parts::addField(column, QStringLiteral("nameField"), QStringLiteral("الاسم")));
        name->setText(m_record.name);
        // The saved token is not put into the input. For an existing configuration the dots are
        // only a placeholder, so an untouched input still reads as empty, which the label tells
        // the user keeps the current token.
        whatsapp_parts::maskField(m_form.text(&Fields::token,
            whatsapp_parts::addField(column, QStringLiteral("tokenField"),
                existing ? QStringLiteral("Token (اتركه فارغاً لإبقاء الحالي)") : QStringLiteral("Token WaSenderAPI"),
                existing ? QStringLiteral("••••••••") : QStringLiteral("مطلوب"), true)));
        m_form.text(&Fields::baseUrl,
            whatsapp_parts::addField(column, QStringLiteral("baseUrlField"), QStringLiteral("Base URL (اختياري)"),
                QStringLiteral("https://www.wasenderapi.com/api"), true));
        // The line takes its place in the column now, directly under its input; showError later
        // changes only its text.
        m_baseUrlError = whatsapp_parts::errorLine(QStringLiteral("baseUrlError"), fields);
        column->addWidget(m_baseUrlError);
        whatsapp_parts::maskField(m_form.text(&Fields::webhookSecret,
            whatsapp_parts::addField(
                column, QStringLiteral("secretField"), QStringLiteral("Webhook Secret (اختياري)"), {}, true)));
        column->addSpacing(6);

        addSwitch(&Fields::isActive, QStringLiteral("activeSwitch"), QStringLiteral("نشط"));
        addSwitch(&Fields::isDefault, QStringLiteral("defaultSwitch"), QStringLiteral("افتراضي (واحد فقط للشركة)"));
        addSwitch(&Fields::botEnabled, QStringLiteral("botSwitch"), QStringLiteral("تفعيل البوت للرد التلقائي"));
        column->addSpacing(6);

        // Both halves get stretch 1, so the two limits share the width equally, and the single
        // error line below serves both.
        auto *limits = new QHBoxLayout;
        limits->setSpacing(10);
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        column->addLayout(limits);
        limits->addLayout(left, 1);
        limits->addLayout(right, 1);
        limitField(&Fields::messageLimit, left, QStringLiteral("limitField"), QStringLiteral("حدّ رسائل جلسة البوت"));
        limitField(&Fields::idleMinutes, right, QStringLiteral("idleField"), QStringLiteral("فجوة الخمول (دقائق)"));
        m_limitError = whatsapp_parts::errorLine(QStringLiteral("limitError"), fields);
        column->addWidget(m_limitError);

        // The address is built from the id of a saved configuration. A new one has no id yet, so
        // this part is left out and m_webhook stays empty.
        if (existing) {
            column->addWidget(kit::divider(fields));
            column->addWidget(mutedLabel(QStringLiteral("رابط الـ Webhook (انسخه إلى WaSenderAPI)"), 12, fields));
            m_webhook = whatsapp::webhookUrl(apiBaseUrl, existing->value(QStringLiteral("id")));
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            auto *url = new QLabel(m_webhook, fields);
            url->setObjectName(QStringLiteral("webhookUrl"));
            // QLabel otherwise guesses the format from the text and could read it as markup.
            url->setTextFormat(Qt::PlainText);
            url->setTextInteractionFlags(Qt::TextSelectableByMouse);
            url->setWordWrap(true);
            url->setFont(uxFont(12));
            // An address reads left to right whatever the page's direction.
            url->setLayoutDirection(Qt::LeftToRight);
            // Qt mirrors AlignLeft in a right-to-left layout; AlignAbsolute keeps it at the
            // physical left.
            url->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
            row->addWidget(url, 1);
            auto *copy = new kit::IconButton(QString(), QStringLiteral("content_copy"), QStringLiteral("text"), fields);
            connect(copy, &QPushButton::clicked, this, [this] { copyWebhook(); });
            copy->setObjectName(QStringLiteral("copyWebhook"));
            copy->setToolTip(QStringLiteral("نسخ"));
            copy->setAccessibleName(QStringLiteral("نسخ"));
            row->addWidget(copy, 0, Qt::AlignVCenter);
            column->addLayout(row);
            QLabel *note
                = mutedLabel(QStringLiteral("ضعه في WaSenderAPI ← Manage Webhook وفعّل الحدث messages.received. "
                                            "لكي يردّ البوت فعّل «تفعيل البوت» أعلاه واحفظ."),
                    11, fields);
            note->setWordWrap(true);
            column->addWidget(note);
        }
        addButtons();
        // Focus given to the dialog goes on to the name input, the first one to fill in.
        setFocusProxy(name);
    }

    QString webhook() const { return m_webhook; }

private:
    using Fields = whatsapp::ConfigFields;

    // Adds a labelled switch for one boolean of the record. The member pointer is used twice: to
    // read the starting value from m_record, and to tell m_form which field the switch stands for
    // when save() reads the form.
    void addSwitch(bool Fields::*member, const QString &name, const QString &label)
    {
        QWidget *fields = this->fields();
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(label, 14, QFont::Normal, fields), 1);
        auto *toggle = new ToggleSwitch(fields);
        toggle->setObjectName(name);
        toggle->setAccessibleName(label);
        toggle->setChecked(m_record.*member);
        row->addWidget(m_form.toggle(member, toggle));
        column()->addLayout(row);
    }

    // The text counterpart of addSwitch. The parameter `column` hides the base's column() on
    // purpose of layout: the input goes into one half of the limits row, not into the dialog's
    // main column.
    void limitField(QString Fields::*member, QVBoxLayout *column, const QString &name, const QString &label)
    {
        QWidget *fields = this->fields();
        column->addWidget(fieldLabel(label, fields));
        auto *field = new QLineEdit(fields);
        field->setObjectName(name);
        field->setAccessibleName(label);
        // This is a hint to on-screen keyboards and no validator: other characters can still be
        // typed or pasted, so readConfig has to check the number.
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setLayoutDirection(Qt::LeftToRight);
        field->setText(m_record.*member);
        column->addWidget(m_form.text(member, field));
    }

    // Reads the form, shows what the check found and closes only with a usable body. Both error
    // lines are set on each attempt, so a message from an earlier attempt goes away once its cause
    // is gone.
    void save() override
    {
        const whatsapp::ConfigReading reading = whatsapp::readConfig(m_form.read());
        using whatsapp::ConfigField;
        showError(m_baseUrlError, &Fields::baseUrl, reading.field == ConfigField::baseUrl ? reading.error : QString());
        const bool limitWrong = reading.field == ConfigField::messageLimit || reading.field == ConfigField::idleMinutes;
        // One line serves two inputs, so the member passed here picks which of them is marked.
        // With wrong idle minutes it is idleMinutes; with a wrong message limit it is
        // messageLimit; with neither, the text is empty and the choice marks nothing.
        showError(m_limitError,
            reading.field == ConfigField::idleMinutes ? &Fields::idleMinutes : &Fields::messageLimit,
            limitWrong ? reading.error : QString());
        // The missing body, not an error text, is what keeps the dialog open; the typed values
        // stay in the inputs for another try.
        if (!reading.body)
            return;
        // The body travels as the dialog's result to saveFromDialog in addOrEdit, whose callback
        // hands it to the API client.
        RootNavigator::close(this, QVariant::fromValue(*reading.body));
    }

    // `text` on `line` and a red frame on the field of `member`; empty clears both.
    void showError(QLabel *line, QString Fields::*member, const QString &text)
    {
        line->setText(text);
        for (QString Fields::*checked : { &Fields::baseUrl, &Fields::messageLimit, &Fields::idleMinutes }) {
            if (checked == member || text.isEmpty()) {
                QWidget *field = m_form.editor(checked);
                field->setProperty("error", checked == member && !text.isEmpty());
                // Changing a dynamic property does not restyle a widget by itself; polishing
                // applies the style rules for the new value.
                field->style()->polish(field);
            }
        }
        // Only a real error moves the focus; a call that clears leaves it where the user has it.
        if (!text.isEmpty())
            m_form.editor(member)->setFocus();
    }

    void copyWebhook()
    {
        QGuiApplication::clipboard()->setText(m_webhook);
        // The address is already on the clipboard here, so without a navigator only the
        // confirmation is dropped.
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(QStringLiteral("تم نسخ رابط الـ Webhook"));
    }

    // Must stay declared before m_form: members are initialised in declaration order, and m_form
    // is built from this record.
    Fields m_record;
    kit::FormBinding<Fields> m_form { m_record };
    QString m_webhook;
    // The check's messages: under the base address, and under the two limits.
    QLabel *m_baseUrlError;
    QLabel *m_limitError;
};

} // namespace

WhatsappProvidersScreen::WhatsappProvidersScreen(AppState &state, QWidget *parent)
    : ListPage(state, QStringLiteral("wa-configs-"), parent)
{
    setObjectName(QStringLiteral("whatsappProviders"));
    ApiClient *api = &state.api();
    // The loader captures the API client and not the page, while the card builder needs the page,
    // because configCard is its member and wires actions to it.
    fillPage({ .title = title(),
        .viewName = QStringLiteral("configsView"),
        .load = [api] { return api->listWhatsappConfigs(); },
        .builder = list_page_parts::cardListBuilder(
            this, QStringLiteral("configsList"), [this](const QJsonObject &config) { return configCard(config); },
            whatsapp_list_parts::kCardListShape),
        .empty = pulled_pages::namedEmptyState(QStringLiteral("لا يوجد مزوّد بعد. أضِف توكن WaSenderAPI للبدء."),
            UxIcon::Phone, QStringLiteral("configsEmpty")),
        .addLabel = QStringLiteral("إعداد جديد"),
        .addName = QStringLiteral("addConfigButton"),
        .add = list_page_parts::editAction(this, std::nullopt, QStringLiteral("add whatsapp config")) });
}

// Builds one card in three steps: startCard supplies the content widget and its text column, the
// rows are added here, and finishCard adds the delete and edit actions. Both actions carry this
// card's `config`, so they work on the record as it was loaded.
QWidget *WhatsappProvidersScreen::configCard(const QJsonObject &config)
{
    const whatsapp_list_parts::CardParts parts = whatsapp_list_parts::startCard();
    QWidget *content = parts.content;
    QVBoxLayout *texts = parts.texts;
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // Only a missing or non-text name becomes a dash; an empty string is shown as it is.
    const QJsonValue nameValue = config.value(QStringLiteral("name"));
    auto *name = new kit::ElidedLabel(nameValue.isString() ? nameValue.toString() : QStringLiteral("—"), 15, content);
    name->setObjectName(QStringLiteral("configName"));
    QFont bold = name->font();
    bold.setWeight(QFont::Bold);
    name->setFont(bold);
    titleRow->addWidget(name, 0);
    // A missing or non-boolean value counts as not default, so no star is drawn.
    if (config.value(QStringLiteral("isDefault")).toBool(false)) {
        auto *star = new IconGlyph(QStringLiteral("star"), 16, Ink::gold, content);
        star->setObjectName(QStringLiteral("defaultStar"));
        titleRow->addWidget(star, 0, Qt::AlignVCenter);
    }
    // The stretch takes up the spare width, so the star stays next to the name instead of drifting
    // to the far edge.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *summary = new kit::ElidedLabel(whatsapp::configSummary(config), 12, content);
    summary->setObjectName(QStringLiteral("configSummary"));
    summary->setProperty("role", "muted");
    texts->addWidget(summary);
    const bool active = whatsapp::isActiveConfig(config);
    auto *badge = new UxBadge(active ? QStringLiteral("نشط") : QStringLiteral("متوقف"),
        active ? UxTone::success : UxTone::neutral, UxIcon::None, content);
    badge->setObjectName(QStringLiteral("configBadge"));
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badge);
    // Without this stretch the badge could be widened to fill the row.
    badgeRow->addStretch(1);
    texts->addLayout(badgeRow);
    return whatsapp_list_parts::finishCard(parts, QStringLiteral("deleteConfig"), QStringLiteral("configCard"),
        list_page_parts::deleteAction(this, config, QStringLiteral("delete whatsapp config")),
        list_page_parts::editAction(this, config, QStringLiteral("edit whatsapp config")));
}

// Runs the dialog and the save for a new configuration (`existing` empty) or a changed one. The
// argument is taken by value because a coroutine keeps its own copy across suspension, where a
// reference could dangle.
PageTask<> WhatsappProvidersScreen::addOrEdit(std::optional<QJsonObject> existing)
{
    ApiClient &api = m_state.api();
    auto editing = list_page_parts::saveFromDialog(this, new ConfigDialog(existing, api.baseUrl()),
        OverlayOptions { true, 520, 0.92 }, [&api](QJsonObject body) { return api.saveWhatsappConfig(body); });
    const list_page_parts::Written written = co_await std::move(editing);
    // The outcome decides: when mayHaveChanged turns it down, the list keeps what it shows and no
    // request is made.
    if (list_page_parts::mayHaveChanged(written))
        refresh();
}

// Asks first, then deletes. `config` is by value for the same reason as in addOrEdit: its id is
// read only after the user has answered.
PageTask<> WhatsappProvidersScreen::remove(QJsonObject config)
{
    auto asking = whatsapp_list_parts::askDeleteForGood(this, QStringLiteral("حذف الإعداد"), config);
    const bool yes = co_await std::move(asking);
    if (!yes)
        co_return;
    // The id must be a JSON string, since toString gives an empty string for any other type. The
    // refresh is handed over as a callback, so writeThenShow decides when it runs.
    auto deleting = writeThenShow(
        this, m_state.api().deleteWhatsappConfig(config.value(QStringLiteral("id")).toString()), [this] { refresh(); });
    co_await std::move(deleting);
}
