#include "screens/settings/company_settings_cards.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "format.h"
#include "services/intent_outcome.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/json_text.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/layout_parts.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>

#include <cmath>

using namespace kit;

namespace {

const QString kSaving = QStringLiteral("جارٍ الحفظ…");

QString textOf(const QJsonObject &record, const QString &key)
{
    return json_text::textOf(record.value(key));
}

// The text of a number kept by the server, `fallback` when it is absent.
QString numberText(const QJsonObject &record, const QString &key, const QString &fallback)
{
    const QJsonValue value = record.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    return textOf(record, key);
}

QString coordinatesText(double latitude, double longitude)
{
    return uxLtr(QStringLiteral("%1, %2").arg(QString::number(latitude, 'f', 4), QString::number(longitude, 'f', 4)));
}

QLineEdit *field(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// A label over its field.
QWidget *labelled(const QString &label, QWidget *input, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = bareColumn(box, 6);
    QLabel *name = fieldLabel(label, box);
    name->setWordWrap(true);
    name->setBuddy(input);
    column->addWidget(name);
    column->addWidget(input);
    input->setAccessibleName(label);
    return box;
}

// A number field: digits read left to right.
QLineEdit *numberField(const QString &name, const QString &text, bool decimal, QWidget *parent)
{
    QLineEdit *edit = field(name, text, parent);
    edit->setInputMethodHints(decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    return edit;
}

QWidget *switchLine(ToggleSwitch *toggle, const QString &label, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel *text = plainLabel(label, 14, QFont::DemiBold, line);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    toggle->setParent(line);
    toggle->setAccessibleName(label);
    row->addWidget(toggle);
    return line;
}

// Two fields side by side under their labels, their boxes level at the foot.
void addFieldPair(QVBoxLayout *column, const QString &firstLabel, QLineEdit *first, const QString &secondLabel,
    QLineEdit *second, QWidget *parent)
{
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(labelled(firstLabel, first, parent), 1, Qt::AlignBottom);
    pair->addWidget(labelled(secondLabel, second, parent), 1, Qt::AlignBottom);
    column->addLayout(pair);
}

} // namespace

QJsonObject locationBody(const LocationFields &fields)
{
    QJsonObject body { { QStringLiteral("name"), fields.name.trimmed() } };
    const std::pair<const char *, QString> extras[]
        = { { "contactEmail", fields.email }, { "contactPhone", fields.phone }, { "address", fields.address } };
    for (const auto &[key, text] : extras) {
        if (!text.trimmed().isEmpty())
            body.insert(QString::fromLatin1(key), text.trimmed());
    }
    if (fields.latitude && fields.longitude) {
        body.insert(QStringLiteral("latitude"), *fields.latitude);
        body.insert(QStringLiteral("longitude"), *fields.longitude);
    }
    return body;
}

NumberReading readOptionalNumber(const QString &text)
{
    if (text.trimmed().isEmpty())
        return { true, std::nullopt };
    const std::optional<double> value = readTypedNumber(text);
    if (!value)
        return { false, std::nullopt };
    return { true, value };
}

QJsonObject reorderBody(const ReorderFields &fields)
{
    QJsonObject config { { QStringLiteral("autoReorderEnabled"), fields.enabled } };
    if (fields.threshold)
        config.insert(QStringLiteral("defaultThreshold"), *fields.threshold);
    if (fields.orderQty)
        config.insert(QStringLiteral("defaultOrderQty"), *fields.orderQty);
    config.insert(QStringLiteral("notifyChannel"), fields.channel);
    return { { QStringLiteral("procurementConfig"), config } };
}

std::optional<int> readWholeInRange(const QString &text, int low, int high)
{
    const std::optional<qint64> value = readTypedWhole(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return int(*value);
}

QJsonObject expiryBody(bool enabled, int thresholdPercent, int fallbackDays)
{
    return { { QStringLiteral("expiryAlertConfig"),
        QJsonObject { { QStringLiteral("enabled"), enabled }, { QStringLiteral("thresholdPercent"), thresholdPercent },
            { QStringLiteral("fallbackDays"), fallbackDays } } } };
}

namespace {

// What follows a card's PATCH once the server has taken it: given the company's record as its answer
// gave it, none when that answer was not read.
using AfterPatch = std::function<QCoro::Task<>(std::optional<QJsonObject> company)>;

// The PATCH of the company record, then `after` once the server has taken it (its answer read or not):
// both go to their end whatever becomes of the card that sent them.
QCoro::Task<IntentOutcome> patchThen(ApiClient *api, QJsonObject body, AfterPatch after)
{
    IntentOutcome outcome;
    std::optional<QJsonObject> company;
    try {
        auto patching = api->updateCompany(body);
        company = co_await std::move(patching);
        outcome.saved = true;
    } catch (...) {
        outcome.failure = std::current_exception();
        outcome.saved = serverHolds(outcome.failure);
    }
    if (outcome.saved && after) {
        auto following = after(std::move(company));
        co_await std::move(following);
    }
    co_return outcome;
}

// The expiry settings are saved on the server by now: a failed recomputation of the local state is not
// a failed save, and the next sync recomputes anyway.
QCoro::Task<> recomputeAfterSave(
    SettingsHooks::ExpirySaved recompute, AppState *state, std::optional<QJsonObject> company)
{
    try {
        auto task = recompute(state, std::move(company));
        co_await std::move(task);
    } catch (...) {
        logBackgroundFailure(QStringLiteral("expiry recompute"), std::current_exception());
    }
}

// What the three cards share: the saving and saved flags, the save button with its check mark.
class CardBase : public CompanySettingsCard
{
    Q_OBJECT

protected:
    CardBase(AppState &state, parts::CardSaved onSaved);
    // The card's frame around `body`, with the title, the save button (labelled `saveLabel`, full width
    // when `wide`) and its check mark.
    void finish(const QString &title, QWidget *body, const QString &saveLabel, bool wide);
    bool saving() const { return m_saving; }
    void setSaving(bool saving);
    void setSaved(bool saved);
    virtual void save() = 0;
    // Sends the card's PATCH of the company record, the card busy meanwhile, then `after` once the
    // server has taken it, whatever becomes of the card. True once the server has taken it and `after`
    // has run, its answer read or not (the bar then says how it came). A refusal shows "فشل الحفظ: …"
    // and gives false; so does a save the server may hold, said as such, and the card then shows the
    // record the server holds.
    PageTask<bool> patchCompany(QJsonObject body, AfterPatch after = {});
    // The save went through: the check mark, then the card shows the record read again.
    void markSaved();

    struct SwitchedBody {
        QWidget *body;
        QVBoxLayout *column;
        ToggleSwitch *toggle;
    };
    // The body of a card that a switch turns on: `intro` in small muted lines, then the switch (named
    // `switchName`, labelled `switchLabel`) that marks the card unsaved when the user flips it. The card
    // lays its other fields under them in `column`.
    SwitchedBody switchedBody(const QString &intro, const QString &switchName, const QString &switchLabel);

    AppState &m_state;
    parts::CardSaved m_onSaved;

private:
    bool m_saving = false;
    QString m_saveLabel;
    UxButton *m_save = nullptr;
    IconGlyph *m_check = nullptr;
};

// "تعديل بيانات المتجر": the shop's name, contact data, address and place on the map.
class EditableLocationCard : public CardBase
{
    Q_OBJECT

public:
    EditableLocationCard(AppState &state, const QJsonObject &company, SettingsHooks hooks, parts::CardSaved onSaved);
    void fill(const QJsonObject &company) override;

private:
    void save() override;
    PageTask<> saveTask();
    PageTask<> pickOnMap();
    // The place on the map as one value of the card's fields.
    static QVariant place(std::optional<double> latitude, std::optional<double> longitude);
    void syncMapButton();

    SettingsHooks m_hooks;
    QLineEdit *m_name;
    QLineEdit *m_email;
    QLineEdit *m_phone;
    QLineEdit *m_address;
    IconButton *m_mapButton;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    bool m_picking = false;
};

// "الطلب التلقائي من المورد".
class AutoReorderCard : public CardBase
{
    Q_OBJECT

public:
    AutoReorderCard(AppState &state, const QJsonObject &company, parts::CardSaved onSaved);
    void fill(const QJsonObject &company) override;

private:
    void save() override;
    PageTask<> saveTask(QJsonObject body);

    ToggleSwitch *m_enabled;
    QLineEdit *m_threshold;
    QLineEdit *m_orderQty;
    QComboBox *m_channelBox;
    QString m_channel;
};

// "تنبيهات انتهاء الصلاحية".
class ExpiryAlertCard : public CardBase
{
    Q_OBJECT

public:
    ExpiryAlertCard(AppState &state, const QJsonObject &company, SettingsHooks hooks, parts::CardSaved onSaved);
    void fill(const QJsonObject &company) override;

private:
    void save() override;
    PageTask<> saveTask(QJsonObject body);

    SettingsHooks m_hooks;
    ToggleSwitch *m_enabled;
    QLineEdit *m_thresholdPct;
    QLineEdit *m_fallbackDays;
};

CardBase::CardBase(AppState &state, parts::CardSaved onSaved) : m_state(state), m_onSaved(std::move(onSaved))
{ }

void CardBase::finish(const QString &title, QWidget *body, const QString &saveLabel, bool wide)
{
    m_saveLabel = saveLabel;
    auto *content = new QWidget;
    auto *column = bareColumn(content, 14);
    QLabel *heading = plainLabel(title, 15, QFont::Bold, content);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    body->setParent(content);
    column->addWidget(body);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_check = new IconGlyph(QStringLiteral("check_circle"), 24, Ink::green, content);
    m_check->setObjectName(QStringLiteral("savedMark"));
    m_check->setVisible(false);
    m_save = new UxButton(
        saveLabel, [this] { save(); }, UxButtonVariant::primary, UxButtonSize::md, UxIcon::None, wide, false, content);
    m_save->setObjectName(QStringLiteral("saveButton"));
    if (!wide)
        actions->addStretch(1);
    actions->addWidget(m_check, 0, Qt::AlignVCenter);
    actions->addWidget(m_save, wide ? 1 : 0);
    column->addLayout(actions);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UxCard(content, QMargins(18, 18, 18, 18)));
}

PageTask<bool> CardBase::patchCompany(QJsonObject body, AfterPatch after)
{
    setSaving(true);
    setSaved(false);
    auto saving = patchThen(&m_state.api(), std::move(body), std::move(after));
    const IntentOutcome outcome = co_await std::move(saving);
    if (outcome.failure)
        showBar(this, failureText(outcome.failure, failedTo(QStringLiteral("الحفظ"))));
    if (outcome.saved)
        co_return true;
    setSaving(false);
    if (outcome.mayHaveChanged() && m_onSaved)
        m_onSaved(this);
    co_return false;
}

void CardBase::markSaved()
{
    setSaving(false);
    setSaved(true);
    if (m_onSaved)
        m_onSaved(this);
}

CardBase::SwitchedBody CardBase::switchedBody(
    const QString &intro, const QString &switchName, const QString &switchLabel)
{
    auto *body = new QWidget;
    QVBoxLayout *column = bareColumn(body, 12);
    QLabel *line = mutedLabel(intro, 12, body);
    line->setWordWrap(true);
    column->addWidget(line);

    auto *toggle = new ToggleSwitch;
    toggle->setObjectName(switchName);
    connect(toggle, &QAbstractButton::toggled, this, [this] { setSaved(false); });
    column->addWidget(switchLine(toggle, switchLabel, body));
    return { body, column, toggle };
}

void CardBase::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setLabel(saving ? kSaving : m_saveLabel);
    m_save->setBusy(saving);
}

void CardBase::setSaved(bool saved)
{
    m_check->setVisible(saved);
}

// ----- location -----

EditableLocationCard::EditableLocationCard(
    AppState &state, const QJsonObject &company, SettingsHooks hooks, parts::CardSaved onSaved)
    : CardBase(state, std::move(onSaved)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("locationCard"));
    auto *body = new QWidget;
    auto *column = bareColumn(body, 12);
    m_name = field(QStringLiteral("locationName"), QString(), body);
    m_email = field(QStringLiteral("locationEmail"), QString(), body);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setLayoutDirection(Qt::LeftToRight);
    m_phone = field(QStringLiteral("locationPhone"), QString(), body);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setLayoutDirection(Qt::LeftToRight);
    m_address = field(QStringLiteral("locationAddress"), QString(), body);
    column->addWidget(labelled(QStringLiteral("اسم المتجر"), m_name, body));
    column->addWidget(labelled(QStringLiteral("البريد (اختياري)"), m_email, body));
    column->addWidget(labelled(QStringLiteral("الهاتف (اختياري)"), m_phone, body));
    column->addWidget(labelled(QStringLiteral("العنوان (اختياري)"), m_address, body));
    m_mapButton = new IconButton(QString(), QStringLiteral("map"), QStringLiteral("outlined"), body);
    m_mapButton->setObjectName(QStringLiteral("mapButton"));
    connect(m_mapButton, &QPushButton::clicked, this, [this] { spawn(pickOnMap(), QStringLiteral("map picker")); });
    column->addWidget(m_mapButton);

    finish(QStringLiteral("تعديل بيانات المتجر"), body, QStringLiteral("حفظ التعديلات"), true);
    for (QLineEdit *edit : { m_name, m_email, m_phone, m_address })
        m_fields.add(edit);
    m_fields.add(
        m_mapButton, [this] { return place(m_latitude, m_longitude); },
        [this](const QVariant &shown) {
            const QVariantList parts = shown.toList();
            const auto part = [&parts](int at) {
                return parts.value(at).isValid() ? std::optional<double>(parts.value(at).toDouble()) : std::nullopt;
            };
            m_latitude = part(0);
            m_longitude = part(1);
            syncMapButton();
        });
    fill(company);
}

void EditableLocationCard::fill(const QJsonObject &company)
{
    m_fields.fill(m_name, textOf(company, QStringLiteral("name")));
    m_fields.fill(m_email, textOf(company, QStringLiteral("contactEmail")));
    m_fields.fill(m_phone, textOf(company, QStringLiteral("contactPhone")));
    m_fields.fill(m_address, textOf(company, QStringLiteral("address")));
    m_fields.fill(m_mapButton,
        place(readNumber(company.value(QStringLiteral("latitude"))),
            readNumber(company.value(QStringLiteral("longitude")))));
}

QVariant EditableLocationCard::place(std::optional<double> latitude, std::optional<double> longitude)
{
    const auto part = [](std::optional<double> value) { return value ? QVariant(*value) : QVariant(); };
    return QVariantList { part(latitude), part(longitude) };
}

void EditableLocationCard::syncMapButton()
{
    m_mapButton->setText(
        m_latitude && m_longitude ? coordinatesText(*m_latitude, *m_longitude) : QStringLiteral("تحديد على الخريطة"));
}

PageTask<> EditableLocationCard::pickOnMap()
{
    if (m_picking || !m_hooks.pickLocation)
        co_return;
    m_picking = true;
    auto hook = m_hooks.pickLocation;
    std::optional<MapPickResult> result;
    try {
        auto task = hook(this, m_latitude, m_longitude);
        result = co_await std::move(task);
    } catch (...) {
        logBackgroundFailure(QStringLiteral("map picker"), std::current_exception());
    }
    m_picking = false;
    // Dismissed: the place stays as it was.
    if (!result)
        co_return;
    m_latitude = result->latitude;
    m_longitude = result->longitude;
    setSaved(false);
    syncMapButton();
}

void EditableLocationCard::save()
{
    spawn(saveTask(), QStringLiteral("company location save"));
}

PageTask<> EditableLocationCard::saveTask()
{
    if (saving())
        co_return;
    const QJsonObject body = locationBody(
        { m_name->text(), m_email->text(), m_phone->text(), m_address->text(), m_latitude, m_longitude });
    auto patch = patchCompany(body);
    const bool saved = co_await std::move(patch);
    if (saved)
        markSaved();
}

// ----- automatic reorder -----

AutoReorderCard::AutoReorderCard(AppState &state, const QJsonObject &company, parts::CardSaved onSaved)
    : CardBase(state, std::move(onSaved))
{
    setObjectName(QStringLiteral("reorderCard"));
    const auto [body, column, toggle]
        = switchedBody(QStringLiteral("المفتاح الرئيسي للمتجر. عند تفعيله يُنشأ أمر شراء تلقائياً عند نزول مخزون "
                                      "منتج مُفعَّل تحت حدّه."),
            QStringLiteral("reorderEnabled"), QStringLiteral("تفعيل الطلب التلقائي"));
    m_enabled = toggle;

    m_threshold = numberField(QStringLiteral("reorderThreshold"), QString(), true, body);
    m_orderQty = numberField(QStringLiteral("reorderQty"), QString(), true, body);
    addFieldPair(column, QStringLiteral("الحدّ الافتراضي"), m_threshold, QStringLiteral("كمية الطلب الافتراضية"),
        m_orderQty, body);

    m_channelBox = new DropDown(body);
    m_channelBox->setObjectName(QStringLiteral("reorderChannel"));
    m_channelBox->addItem(QStringLiteral("واتساب"), QStringLiteral("whatsapp"));
    m_channelBox->addItem(QStringLiteral("SMS"), QStringLiteral("sms"));
    // A channel the program does not know stays unselected and is sent back unchanged, unless the user
    // picks one of the two.
    m_channelBox->setPlaceholderText(QStringLiteral("—"));
    connect(m_channelBox, &QComboBox::activated, this, [this](int index) {
        const QString value = m_channelBox->itemData(index).toString();
        m_channel = value.isEmpty() ? QStringLiteral("whatsapp") : value;
        setSaved(false);
    });
    column->addWidget(labelled(QStringLiteral("قناة إشعار المورد"), m_channelBox, body));

    finish(QStringLiteral("الطلب التلقائي من المورد"), body, QStringLiteral("حفظ"), false);
    m_fields.add(m_enabled);
    m_fields.add(m_threshold);
    m_fields.add(m_orderQty);
    m_fields.add(
        m_channelBox, [this] { return QVariant(m_channel); },
        [this](const QVariant &channel) {
            m_channel = channel.toString();
            m_channelBox->setCurrentIndex(m_channelBox->findData(m_channel));
        });
    fill(company);
}

void AutoReorderCard::fill(const QJsonObject &company)
{
    const QJsonObject config = company.value(QStringLiteral("procurementConfig")).toObject();
    const QJsonValue channel = config.value(QStringLiteral("notifyChannel"));
    m_fields.fill(m_enabled, config.value(QStringLiteral("autoReorderEnabled")) == QJsonValue(true));
    m_fields.fill(m_threshold, numberText(config, QStringLiteral("defaultThreshold"), {}));
    m_fields.fill(m_orderQty, numberText(config, QStringLiteral("defaultOrderQty"), {}));
    m_fields.fill(m_channelBox, channel.isString() ? channel.toString() : QStringLiteral("whatsapp"));
}

void AutoReorderCard::save()
{
    if (saving())
        return;
    // A number that does not read whole is refused here: sent as 0 it would silently change the setting.
    const NumberReading threshold = readOptionalNumber(m_threshold->text());
    if (!threshold.ok) {
        showBar(this, QStringLiteral("الحدّ الافتراضي يجب أن يكون رقماً"));
        return;
    }
    const NumberReading orderQty = readOptionalNumber(m_orderQty->text());
    if (!orderQty.ok) {
        showBar(this, QStringLiteral("كمية الطلب الافتراضية يجب أن تكون رقماً"));
        return;
    }
    spawn(saveTask(reorderBody({ m_enabled->isChecked(), threshold.value, orderQty.value, m_channel })),
        QStringLiteral("auto reorder save"));
}

PageTask<> AutoReorderCard::saveTask(QJsonObject body)
{
    auto patch = patchCompany(body);
    const bool saved = co_await std::move(patch);
    if (saved)
        markSaved();
}

// ----- expiry alerts -----

ExpiryAlertCard::ExpiryAlertCard(
    AppState &state, const QJsonObject &company, SettingsHooks hooks, parts::CardSaved onSaved)
    : CardBase(state, std::move(onSaved)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("expiryCard"));
    const auto [body, column, toggle]
        = switchedBody(QStringLiteral("يُنَبَّه العاملون عند دخول منتج نافذة التنبيه — نسبة من عمر صلاحيته. مثال: "
                                      "صلاحية 10 أيام مع 10٪ → التنبيه قبل يوم من الانتهاء."),
            QStringLiteral("expiryEnabled"), QStringLiteral("تفعيل تنبيهات انتهاء الصلاحية"));
    m_enabled = toggle;

    m_thresholdPct = numberField(QStringLiteral("expiryPercent"), QString(), false, body);
    m_fallbackDays = numberField(QStringLiteral("expiryDays"), QString(), false, body);
    addFieldPair(column, QStringLiteral("نسبة التنبيه (%)"), m_thresholdPct,
        QStringLiteral("أيام التنبيه بلا تاريخ إنتاج"), m_fallbackDays, body);

    finish(QStringLiteral("تنبيهات انتهاء الصلاحية"), body, QStringLiteral("حفظ"), false);
    m_fields.add(m_enabled);
    m_fields.add(m_thresholdPct);
    m_fields.add(m_fallbackDays);
    fill(company);
}

void ExpiryAlertCard::fill(const QJsonObject &company)
{
    const QJsonValue stored = company.value(QStringLiteral("expiryAlertConfig"));
    const QJsonObject config = stored.toObject();
    m_fields.fill(m_enabled, !stored.isObject() || config.value(QStringLiteral("enabled")) == QJsonValue(true));
    m_fields.fill(m_thresholdPct, numberText(config, QStringLiteral("thresholdPercent"), QStringLiteral("10")));
    m_fields.fill(m_fallbackDays, numberText(config, QStringLiteral("fallbackDays"), QStringLiteral("7")));
}

void ExpiryAlertCard::save()
{
    if (saving())
        return;
    const std::optional<int> percent = readWholeInRange(m_thresholdPct->text(), 1, 100);
    if (!percent) {
        showBar(this, QStringLiteral("نسبة التنبيه يجب أن تكون عدداً صحيحاً بين 1 و100"));
        return;
    }
    const std::optional<int> days = readWholeInRange(m_fallbackDays->text(), 1, 365);
    if (!days) {
        showBar(this, QStringLiteral("أيام التنبيه يجب أن تكون عدداً صحيحاً بين 1 و365"));
        return;
    }
    spawn(saveTask(expiryBody(m_enabled->isChecked(), *percent, *days)), QStringLiteral("expiry alert save"));
}

PageTask<> ExpiryAlertCard::saveTask(QJsonObject body)
{
    AfterPatch recompute;
    if (m_hooks.expirySettingsSaved) {
        recompute = [hook = m_hooks.expirySettingsSaved, state = &m_state](std::optional<QJsonObject> company) {
            return recomputeAfterSave(hook, state, std::move(company));
        };
    }
    auto patch = patchCompany(body, std::move(recompute));
    const bool saved = co_await std::move(patch);
    if (saved)
        markSaved();
}

} // namespace

QList<CompanySettingsCard *> companySettingsCards(
    AppState &state, const QJsonObject &company, const SettingsHooks &hooks, parts::CardSaved onSaved)
{
    return { new EditableLocationCard(state, company, hooks, onSaved), new AutoReorderCard(state, company, onSaved),
        new ExpiryAlertCard(state, company, hooks, onSaved) };
}

#include "company_settings_cards.moc"
