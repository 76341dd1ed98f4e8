#include "screens/whatsapp/providers_screen.h"

#include "data/api_client.h"
#include "screens/accounting/accounting_parts.h"
#include "screens/screen_requests.h"
#include "screens/settings/settings_parts.h"
#include "screens/whatsapp/whatsapp_parts.h"
#include "services/whatsapp.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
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

using settings_parts::fieldLabel;
using settings_parts::IconGlyph;
using settings_parts::Ink;
using settings_parts::mutedLabel;
using settings_parts::plainLabel;
using settings_parts::ToggleSwitch;
using whatsapp_parts::addField;

namespace {

// A scroll area as tall as its content wants, and shorter only when the window is.
class FieldsScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() + QSize(0, 2) : QScrollArea::sizeHint(); }
};

// Adds or changes one configuration. Closes with the request body, or with nothing when cancelled;
// a base address that is not https or a limit that is not a whole number keeps it open with a red line.
class ConfigDialog : public QWidget
{
public:
    ConfigDialog(const std::optional<QJsonObject> &existing, const QString &apiBaseUrl)
        : m_start(whatsapp::configFieldsOf(existing))
    {
        setObjectName(QStringLiteral("configDialog"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(12);
        outer->addWidget(plainLabel(existing ? QStringLiteral("تعديل الإعداد") : QStringLiteral("إعداد واتساب جديد"),
            17, QFont::ExtraBold, this));

        auto *scroll = new FieldsScroll(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *fields = new QWidget;
        auto *column = new QVBoxLayout(fields);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);

        m_name = addField(column, QStringLiteral("nameField"), QStringLiteral("الاسم"));
        m_name->setText(m_start.name);
        m_token = addField(column, QStringLiteral("tokenField"),
            existing ? QStringLiteral("Token (اتركه فارغاً لإبقاء الحالي)") : QStringLiteral("Token WaSenderAPI"),
            existing ? QStringLiteral("••••••••") : QStringLiteral("مطلوب"), true);
        whatsapp_parts::maskField(m_token);
        m_baseUrl = addField(column, QStringLiteral("baseUrlField"), QStringLiteral("Base URL (اختياري)"),
            QStringLiteral("https://www.wasenderapi.com/api"), true);
        m_baseUrlError = whatsapp_parts::errorLine(QStringLiteral("baseUrlError"), fields);
        column->addWidget(m_baseUrlError);
        m_secret
            = addField(column, QStringLiteral("secretField"), QStringLiteral("Webhook Secret (اختياري)"), {}, true);
        whatsapp_parts::maskField(m_secret);
        column->addSpacing(6);

        m_isActive = addSwitch(column, QStringLiteral("activeSwitch"), QStringLiteral("نشط"), m_start.isActive);
        m_isDefault = addSwitch(
            column, QStringLiteral("defaultSwitch"), QStringLiteral("افتراضي (واحد فقط للشركة)"), m_start.isDefault);
        m_botEnabled = addSwitch(
            column, QStringLiteral("botSwitch"), QStringLiteral("تفعيل البوت للرد التلقائي"), m_start.botEnabled);
        column->addSpacing(6);

        auto *limits = new QHBoxLayout;
        limits->setSpacing(10);
        auto *left = new QVBoxLayout;
        auto *right = new QVBoxLayout;
        column->addLayout(limits);
        limits->addLayout(left, 1);
        limits->addLayout(right, 1);
        m_limit = limitField(left, fields, QStringLiteral("limitField"), QStringLiteral("حدّ رسائل جلسة البوت"));
        m_limit->setText(m_start.messageLimit);
        m_idle = limitField(right, fields, QStringLiteral("idleField"), QStringLiteral("فجوة الخمول (دقائق)"));
        m_idle->setText(m_start.idleMinutes);
        m_limitError = whatsapp_parts::errorLine(QStringLiteral("limitError"), fields);
        column->addWidget(m_limitError);

        if (existing) {
            column->addWidget(settings_parts::divider(fields));
            column->addWidget(mutedLabel(QStringLiteral("رابط الـ Webhook (انسخه إلى WaSenderAPI)"), 12, fields));
            m_webhook = whatsapp::webhookUrl(apiBaseUrl, existing->value(QStringLiteral("id")));
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            auto *url = new QLabel(m_webhook, fields);
            url->setObjectName(QStringLiteral("webhookUrl"));
            url->setTextFormat(Qt::PlainText);
            url->setTextInteractionFlags(Qt::TextSelectableByMouse);
            url->setWordWrap(true);
            url->setFont(uxFont(12));
            // An address reads left to right whatever the page's direction.
            url->setLayoutDirection(Qt::LeftToRight);
            url->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
            row->addWidget(url, 1);
            auto *copy = new settings_parts::IconButton(
                QString(), QStringLiteral("content_copy"), QStringLiteral("text"), fields);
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
        column->addStretch(1);
        scroll->setWidget(fields);
        outer->addWidget(scroll, 1);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto *cancel = new UxButton(
            QStringLiteral("إلغاء"), [this] { RootNavigator::close(this); }, UxButtonVariant::ghost, UxButtonSize::md,
            UxIcon::None, false, false, this);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto *save = new UxButton(
            QStringLiteral("حفظ"), [this] { this->save(); }, UxButtonVariant::cta, UxButtonSize::md, UxIcon::Check,
            false, false, this);
        save->setObjectName(QStringLiteral("saveButton"));
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        outer->addLayout(buttons);
        setFocusProxy(m_name);
    }

    QString webhook() const { return m_webhook; }

private:
    ToggleSwitch *addSwitch(QVBoxLayout *column, const QString &name, const QString &label, bool on)
    {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(label, 14, QFont::Normal, column->parentWidget()), 1);
        auto *toggle = new ToggleSwitch(column->parentWidget());
        toggle->setObjectName(name);
        toggle->setAccessibleName(label);
        toggle->setChecked(on);
        row->addWidget(toggle);
        column->addLayout(row);
        return toggle;
    }

    QLineEdit *limitField(QVBoxLayout *column, QWidget *parent, const QString &name, const QString &label)
    {
        column->addWidget(fieldLabel(label, parent));
        auto *field = new QLineEdit(parent);
        field->setObjectName(name);
        field->setAccessibleName(label);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setLayoutDirection(Qt::LeftToRight);
        column->addWidget(field);
        return field;
    }

    void save()
    {
        whatsapp::ConfigFields fields = m_start;
        fields.name = m_name->text();
        fields.token = m_token->text();
        fields.baseUrl = m_baseUrl->text();
        fields.webhookSecret = m_secret->text();
        fields.messageLimit = m_limit->text();
        fields.idleMinutes = m_idle->text();
        fields.isActive = m_isActive->isChecked();
        fields.isDefault = m_isDefault->isChecked();
        fields.botEnabled = m_botEnabled->isChecked();
        const whatsapp::ConfigReading reading = whatsapp::readConfig(fields);
        using whatsapp::ConfigField;
        showError(m_baseUrlError, m_baseUrl, reading.field == ConfigField::baseUrl ? reading.error : QString());
        const bool limitWrong = reading.field == ConfigField::messageLimit || reading.field == ConfigField::idleMinutes;
        showError(m_limitError, reading.field == ConfigField::idleMinutes ? m_idle : m_limit,
            limitWrong ? reading.error : QString());
        if (!reading.body)
            return;
        RootNavigator::close(this, QVariant::fromValue(*reading.body));
    }

    void showError(QLabel *line, QLineEdit *field, const QString &text)
    {
        line->setText(text);
        for (QLineEdit *f : { m_baseUrl, m_limit, m_idle }) {
            if (f == field || text.isEmpty()) {
                f->setProperty("error", f == field && !text.isEmpty());
                f->style()->polish(f);
            }
        }
        if (!text.isEmpty())
            field->setFocus();
    }

    void copyWebhook()
    {
        QGuiApplication::clipboard()->setText(m_webhook);
        if (RootNavigator *navigator = RootNavigator::of(this))
            navigator->showSnackBar(QStringLiteral("تم نسخ رابط الـ Webhook"));
    }

    whatsapp::ConfigFields m_start;
    QString m_webhook;
    QLineEdit *m_name;
    QLineEdit *m_token;
    QLineEdit *m_baseUrl;
    QLineEdit *m_secret;
    QLineEdit *m_limit;
    QLineEdit *m_idle;
    QLabel *m_baseUrlError;
    QLabel *m_limitError;
    ToggleSwitch *m_isActive;
    ToggleSwitch *m_isDefault;
    ToggleSwitch *m_botEnabled;
};

} // namespace

WhatsappProvidersScreen::WhatsappProvidersScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("whatsappProviders"));
    ApiClient *api = &state.api();
    AsyncView<QList<QJsonObject>>::Options options;
    options.key = QStringLiteral("wa-configs-0");
    options.load = [api] { return api->listWhatsappConfigs(); };
    options.builder = [this](const QList<QJsonObject> &configs, AsyncView<QList<QJsonObject>>::Reload reload) {
        return buildContent(configs, std::move(reload));
    };
    m_view = new AsyncView<QList<QJsonObject>>(state, options);
    m_view->setObjectName(QStringLiteral("configsView"));

    QPointer<WhatsappProvidersScreen> self(this);
    m_addButton = new UxButton(
        QStringLiteral("إعداد جديد"),
        [self] {
            if (self)
                spawn(self->addOrEdit(std::nullopt), QStringLiteral("add whatsapp config"));
        },
        UxButtonVariant::cta, UxButtonSize::lg, UxIcon::Add, false, false);
    m_addButton->setObjectName(QStringLiteral("addConfigButton"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new whatsapp_parts::PageFrame(title(), m_view, {}, m_addButton));
}

void WhatsappProvidersScreen::refresh()
{
    ++m_reloadKey;
    m_view->setKey(QStringLiteral("wa-configs-") + QString::number(m_reloadKey));
}

QWidget *WhatsappProvidersScreen::buildContent(const QList<QJsonObject> &configs, std::function<void()> reload)
{
    QVBoxLayout *column = nullptr;
    // Room under the last card for the floating button.
    QScrollArea *scroll = accounting_parts::pageColumn(&column, 760, 96);
    scroll->setObjectName(QStringLiteral("configsList"));
    column->setSpacing(8);
    if (configs.isEmpty()) {
        column->addSpacing(64);
        auto *empty = new EmptyState(QStringLiteral("لا يوجد مزوّد بعد. أضِف توكن WaSenderAPI للبدء."), UxIcon::Phone);
        empty->setObjectName(QStringLiteral("configsEmpty"));
        column->addWidget(empty);
    }
    for (const QJsonObject &config : configs)
        column->addWidget(configCard(config));
    column->addStretch(1);
    new accounting_parts::PullToRefresh(scroll, std::move(reload));
    return scroll;
}

QWidget *WhatsappProvidersScreen::configCard(const QJsonObject &config)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    const QJsonValue nameValue = config.value(QStringLiteral("name"));
    auto *name = new accounting_parts::ElidedLabel(
        nameValue.isString() ? nameValue.toString() : QStringLiteral("—"), 15, content);
    name->setObjectName(QStringLiteral("configName"));
    QFont bold = name->font();
    bold.setWeight(QFont::Bold);
    name->setFont(bold);
    titleRow->addWidget(name, 0);
    if (config.value(QStringLiteral("isDefault")).toBool(false)) {
        auto *star = new IconGlyph(QStringLiteral("star"), 16, Ink::gold, content);
        star->setObjectName(QStringLiteral("defaultStar"));
        titleRow->addWidget(star, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    auto *summary = new accounting_parts::ElidedLabel(whatsapp::configSummary(config), 12, content);
    summary->setObjectName(QStringLiteral("configSummary"));
    summary->setProperty("role", "muted");
    texts->addWidget(summary);
    const bool active = whatsapp::isActiveConfig(config);
    auto *badge = new UxBadge(active ? QStringLiteral("نشط") : QStringLiteral("متوقف"),
        active ? UxTone::success : UxTone::neutral, UxIcon::None, content);
    badge->setObjectName(QStringLiteral("configBadge"));
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badge);
    badgeRow->addStretch(1);
    texts->addLayout(badgeRow);
    row->addLayout(texts, 1);

    QPointer<WhatsappProvidersScreen> self(this);
    auto *remove = new UxButton(
        QString(),
        [self, config] {
            if (self)
                spawn(self->remove(config), QStringLiteral("delete whatsapp config"));
        },
        UxButtonVariant::danger, UxButtonSize::sm, UxIcon::Delete, false, false, content);
    remove->setObjectName(QStringLiteral("deleteConfig"));
    remove->setToolTip(QStringLiteral("حذف"));
    remove->setAccessibleName(QStringLiteral("حذف"));
    row->addWidget(remove, 0, Qt::AlignVCenter);

    auto *card = new UxCard(content, QMargins(16, 12, 16, 12), std::nullopt, std::nullopt, false, [self, config] {
        if (self)
            spawn(self->addOrEdit(config), QStringLiteral("edit whatsapp config"));
    });
    card->setObjectName(QStringLiteral("configCard"));
    return card;
}

QCoro::Task<> WhatsappProvidersScreen::addOrEdit(std::optional<QJsonObject> existing)
{
    QPointer<WhatsappProvidersScreen> self(this);
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    auto dialog = awaitRoute<QJsonObject>(
        navigator->showDialog(new ConfigDialog(existing, m_state.api().baseUrl()), OverlayOptions { true, 520, 0.92 }));
    const std::optional<QJsonObject> body = co_await std::move(dialog);
    if (!self || !body)
        co_return;
    auto sending = sendOrSayFailure(this, m_state.api().saveWhatsappConfig(*body));
    if (co_await std::move(sending) && self)
        refresh();
}

QCoro::Task<> WhatsappProvidersScreen::remove(QJsonObject config)
{
    QPointer<WhatsappProvidersScreen> self(this);
    RootNavigator *navigator = RootNavigator::of(this);
    if (!navigator)
        co_return;
    const QJsonValue name = config.value(QStringLiteral("name"));
    auto confirm = awaitRoute<bool>(
        navigator->showDialog(new accounting_parts::ConfirmDialog(QStringLiteral("حذف الإعداد"),
                                  QStringLiteral("سيُحذف «") + (name.isString() ? name.toString() : QString())
                                      + QStringLiteral("» نهائياً. متابعة؟"),
                                  QStringLiteral("حذف")),
            OverlayOptions { true, 420, 0.9 }));
    const std::optional<bool> yes = co_await std::move(confirm);
    if (!self || !yes.value_or(false))
        co_return;
    auto sending
        = sendOrSayFailure(this, m_state.api().deleteWhatsappConfig(config.value(QStringLiteral("id")).toString()));
    if (co_await std::move(sending) && self)
        refresh();
}
