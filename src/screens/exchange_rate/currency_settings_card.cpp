/*
 * Shows a company's currency settings for editing and sends them back to the server. The
 * constructor registers four inputs with m_fields, and fill() and the page's later refreshes go
 * through that object instead of setting the widgets directly. settings() reads the widgets and
 * m_defaultCurrency back into one value, and save() turns that value into a request body, with
 * m_saving barring a second request meanwhile. Once the server may hold the write, save() calls
 * m_onSaved so that the page reads the record again. The reminder switch stands apart: it reads
 * and writes AppState and is not registered with m_fields.
 */
#include "screens/exchange_rate/currency_settings_card.h"

#include "data/api_client.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_segments.h"
#include "widgets/ux/ux_style.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>

using namespace kit;

namespace {

const QString kSaveLabel = QStringLiteral("حفظ الإعدادات");

// Ids of the two segments. The chosen handler below turns an id into a currency code, and
// showCurrency() turns a code back into an id.
enum Currency { syp, usd };

} // namespace

// The order inside matters: fill(company) comes last because it goes through m_fields, where the
// inputs must already be registered, and because it touches the options box and the error label.
CurrencySettingsCard::CurrencySettingsCard(
    AppState &state, const QJsonObject &company, exchange_rate::Reload onSaved, QWidget *parent)
    : QWidget(parent), m_state(state), m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("currencySettingsCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *dollarSwitch = new ToggleSwitch;
    dollarSwitch->setObjectName(QStringLiteral("dollarSwitch"));
    m_dollarSwitch = dollarSwitch;
    column->addWidget(exchange_rate::switchLine(m_dollarSwitch, QStringLiteral("تفعيل التسعير بالدولار"),
        QStringLiteral("إظهار السعر بالدولار مع الليرة في المنتجات والمتجر"), content));

    // The choice and the rounding unit show only with dollar pricing on; hidden, they keep their values,
    // which are still sent.
    m_dollarOptions = new QWidget(content);
    m_dollarOptions->setObjectName(QStringLiteral("dollarOptions"));
    auto *options = new QVBoxLayout(m_dollarOptions);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(10);
    options->addWidget(divider(m_dollarOptions));
    options->addWidget(
        plainLabel(QStringLiteral("العُملة الافتراضيّة للمنتجات الجديدة"), 12, QFont::Bold, m_dollarOptions));
    m_currency = new UxSegments({ { syp, QStringLiteral("segmentSyp"), QStringLiteral("ليرة") },
                                    { usd, QStringLiteral("segmentUsd"), QStringLiteral("دولار") } },
        { .look = UxSegmentLook::gold }, "defaultCurrency", m_dollarOptions);
    options->addWidget(m_currency);
    // The choice is kept as a currency code in m_defaultCurrency, which is what settings()
    // returns; the segments themselves are not asked which one is checked.
    connect(m_currency, &UxSegments::chosen, this,
        [this](int id) { m_defaultCurrency = id == syp ? QStringLiteral("SYP") : QStringLiteral("USD"); });

    QLabel *roundingLabel = fieldLabel(QStringLiteral("وحدة التقريب بالليرة"), m_dollarOptions);
    options->addWidget(roundingLabel);
    m_rounding = exchange_rate::numberField(QStringLiteral("roundingField"), QStringLiteral("ل.س"), m_dollarOptions);
    // Replaces the formatted-number hint that numberField() sets. A hint only steers on-screen
    // keyboards and checks nothing, so save() still has to deal with text that is no valid unit.
    m_rounding->setInputMethodHints(Qt::ImhDigitsOnly);
    m_rounding->setPlaceholderText(QStringLiteral("1"));
    m_rounding->setAccessibleName(roundingLabel->text());
    roundingLabel->setBuddy(m_rounding);
    options->addWidget(m_rounding);
    m_roundingError = plainLabel(QString(), 12, QFont::Normal, m_dollarOptions);
    m_roundingError->setObjectName(QStringLiteral("roundingError"));
    m_roundingError->setProperty("role", "error");
    m_roundingError->setWordWrap(true);
    m_roundingError->setVisible(false);
    options->addWidget(m_roundingError);
    // textEdited comes from the user's typing and not from setText(), so a value put in by the
    // program does not clear the message here; fill() decides that for itself.
    connect(m_rounding, &QLineEdit::textEdited, this, [this] { setRoundingError(QString()); });
    column->addWidget(m_dollarOptions);
    connect(m_dollarSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_dollarOptions->setVisible(on); });

    column->addWidget(divider(content));
    auto *autoSwitch = new ToggleSwitch;
    autoSwitch->setObjectName(QStringLiteral("autoUpdateSwitch"));
    m_autoSwitch = autoSwitch;
    column->addWidget(exchange_rate::switchLine(m_autoSwitch, QStringLiteral("تحديث سعر الدولار تلقائياً من المنصة"),
        QStringLiteral("تأخذ المنصة سعر الدولار من سعر السوق المنشور على موقع ") + exchange_rate::marketRateSite()
            + QStringLiteral(". عند الإيقاف يُجمَّد آخر سعر ولا يتغيّر يومياً."),
        content));

    auto *reminderSwitch = new ToggleSwitch;
    reminderSwitch->setObjectName(QStringLiteral("reminderSwitch"));
    // Set before the toggled handler is connected below; otherwise showing the stored state would
    // count as a change and write it straight back.
    reminderSwitch->setChecked(m_state.isRatePromptEnabled());
    m_reminderSwitch = reminderSwitch;
    column->addWidget(exchange_rate::switchLine(m_reminderSwitch, QStringLiteral("تذكيري بسعر السوق يوميّاً"),
        QStringLiteral("عند فتح التطبيق، يُعرَض سعر الدولار من السوق مرّة واحدة في اليوم."), content));
    // A device setting: written at once, whatever becomes of the company settings above.
    connect(m_reminderSwitch, &QAbstractButton::toggled, this, [state = &m_state](bool on) {
        spawn(state->setRatePromptEnabled(on), QStringLiteral("market rate reminder"));
    });

    // The guarded pointer turns null when the card is destroyed, so a press handled after that
    // does nothing.
    QPointer<CurrencySettingsCard> self(this);
    m_save = new UxButton(
        kSaveLabel,
        [self] {
            if (self)
                spawn(self->save(), QStringLiteral("save currency settings"));
        },
        UxButtonVariant::primary, UxButtonSize::lg, UxIcon::None, true, false, content);
    m_save->setObjectName(QStringLiteral("saveSettingsButton"));
    column->addWidget(m_save);

    m_fields.add(m_dollarSwitch);
    // The segments need their own reader and writer because the value lives in m_defaultCurrency.
    // Writing through showCurrency() lets a code with no segment, such as EUR, survive the round
    // trip.
    m_fields.add(
        m_currency, [this] { return QVariant(m_defaultCurrency); },
        [this](const QVariant &currency) { showCurrency(currency.toString()); });
    m_fields.add(m_rounding);
    m_fields.add(m_autoSwitch);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UxCard(content, QMargins(18, 16, 18, 18)));
    fill(company);
}

void CurrencySettingsCard::fill(const QJsonObject &company)
{
    const exchange_rate::CurrencySettings stored = exchange_rate::currencySettingsOf(company);
    m_fields.fill(m_dollarSwitch, stored.dollarPricing);
    m_fields.fill(m_currency, stored.defaultCurrency);
    m_fields.fill(m_rounding, stored.rounding);
    m_fields.fill(m_autoSwitch, stored.autoUpdate);
    // Set directly because toggled fires only on a change: a new switch is off, so filling it with
    // "off" emits nothing and the options box would stay visible.
    m_dollarOptions->setVisible(m_dollarSwitch->isChecked());
    // A message about a unit still typed stays with it.
    if (m_rounding->text() == stored.rounding)
        setRoundingError(QString());
}

// The code is stored first, whatever it is. For EUR, m_defaultCurrency becomes EUR, neither
// segment stays checked, and settings() returns EUR until the user picks one.
void CurrencySettingsCard::showCurrency(const QString &currency)
{
    m_defaultCurrency = currency;
    if (m_defaultCurrency == QLatin1String("SYP") || m_defaultCurrency == QLatin1String("USD")) {
        m_currency->choose(m_defaultCurrency == QLatin1String("SYP") ? syp : usd);
    } else if (QAbstractButton *chosen = m_currency->group()->checkedButton()) {
        // A currency the card does not offer shows no choice, and is sent back as it is.
        m_currency->group()->setExclusive(false);
        // An exclusive QButtonGroup does not let its checked button be unchecked, so exclusivity
        // is lifted around this call and put back after it.
        chosen->setChecked(false);
        m_currency->group()->setExclusive(true);
    }
}

exchange_rate::CurrencySettings CurrencySettingsCard::settings() const
{
    // The values are positional and must keep the member order of CurrencySettings. The options
    // are read whether or not they are visible.
    return { m_dollarSwitch->isChecked(), m_defaultCurrency, m_rounding->text(), m_autoSwitch->isChecked() };
}

void CurrencySettingsCard::sync()
{
    m_save->setLabel(m_saving ? QStringLiteral("جارٍ الحفظ…") : kSaveLabel);
    m_save->setBusy(m_saving);
}

// An empty message clears the error: the label hides and the field loses its error look.
void CurrencySettingsCard::setRoundingError(const QString &message)
{
    m_roundingError->setText(message);
    m_roundingError->setVisible(!message.isEmpty());
    m_rounding->setProperty("error", !message.isEmpty());
    // Style sheet rules that depend on a dynamic property are matched when a widget is polished,
    // so a changed "error" value shows only after this unpolish and polish.
    m_rounding->style()->unpolish(m_rounding);
    m_rounding->style()->polish(m_rounding);
}

PageTask<> CurrencySettingsCard::save()
{
    // Pressing again while a request is under way does nothing; the flag is reset below on success
    // and failure alike.
    if (m_saving)
        co_return;
    // The body is empty when the settings cannot be sent; roundingError then says why, and nothing
    // goes to the server.
    const exchange_rate::CurrencyBody reading = exchange_rate::currencySettingsBody(settings());
    if (!reading.body) {
        setRoundingError(reading.roundingError);
        // Under a hidden field the message would go unseen.
        if (!m_dollarSwitch->isChecked())
            exchange_rate::showMessage(this, reading.roundingError);
        co_return;
    }
    setRoundingError(QString());
    ApiClient &api = m_state.api();
    m_saving = true;
    sync();
    // The exception is kept rather than handled in the catch block, so that both outcomes share
    // the code that frees the button, shows a message and decides about the reload.
    std::exception_ptr failure;
    try {
        auto request = api.updateCurrencySettings(*reading.body);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    m_saving = false;
    sync();
    // Saved, held by the server without its answer read, or maybe saved: said as such, never as a
    // failure, and the page shows the record the server holds. Refused: the edits stay for another try.
    exchange_rate::showMessage(this,
        failure ? failureText(failure, failedTo(QStringLiteral("الحفظ"))) : QStringLiteral("حُفظت إعدادات العملة"));
    // The page reads the record again, and this card shows what the server holds.
    if ((!failure || reloadAfter(failure)) && m_onSaved)
        m_onSaved(this);
}
