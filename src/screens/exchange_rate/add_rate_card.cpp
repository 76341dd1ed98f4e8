/*
 * Takes a sell and a buy rate, typed by hand or filled in from a market quote, and saves them to
 * the server. fetchFromMarket() only fills the fields; nothing is stored until save() sends them.
 * Both are coroutines that set their own flag, call sync() to update the buttons, wait for the
 * request, then drop the flag and call sync() again. Once the server holds the rate, the fields
 * are emptied and the page is told to read again through m_reload.
 */
#include "screens/exchange_rate/add_rate_card.h"

#include "data/api_client.h"
#include "services/exchange_rate_form.h"
#include "state/app_state.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/ux/controls.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_card.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using namespace kit;

namespace {

// Shared by the constructor and sync(), so that a button gets its first label back when its
// request ends.
const QString kMarketLabel = QStringLiteral("تحديث سعر الدولار من السوق الآن");
const QString kSaveLabel = QStringLiteral("حفظ السعر");

// A field with its label above and its note below.
QWidget *rateColumn(QLineEdit *field, const QString &label, const QString &note, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *name = fieldLabel(label, box);
    name->setBuddy(field);
    column->addWidget(name);
    // The fields are created in the constructor's initialiser list, before this box exists; here
    // they move into it and are owned by it.
    field->setParent(box);
    field->setAccessibleName(label);
    column->addWidget(field);
    QLabel *hint = mutedLabel(note, 11, box);
    hint->setWordWrap(true);
    column->addWidget(hint);
    return box;
}

} // namespace

AddRateCard::AddRateCard(AppState &state, exchange_rate::Reload reload, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_reload(std::move(reload))
    , m_sell(exchange_rate::numberField(QStringLiteral("sellField"), QStringLiteral("ل.س")))
    , m_buy(exchange_rate::numberField(QStringLiteral("buyField"), QStringLiteral("ل.س")))
{
    setObjectName(QStringLiteral("addRateCard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Both buttons' callbacks reach the card through this guarded pointer, so a press handled
    // after the card is destroyed starts nothing.
    QPointer<AddRateCard> self(this);
    m_market = new UxButton(
        kMarketLabel,
        [self] {
            if (self)
                spawn(self->fetchFromMarket(), QStringLiteral("market quote"));
        },
        UxButtonVariant::outline, UxButtonSize::md, UxIcon::CloudDownload, true, false, content);
    m_market->setObjectName(QStringLiteral("marketButton"));
    column->addWidget(m_market);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    fields->addWidget(rateColumn(m_sell, QStringLiteral("سعر البيع"), QStringLiteral("لاحتساب سعر البيع"), content), 1);
    fields->addWidget(rateColumn(m_buy, QStringLiteral("سعر الشراء"), QStringLiteral("لاحتساب التكلفة"), content), 1);
    column->addLayout(fields);

    m_save = UxButton::cta(
        kSaveLabel,
        [self] {
            if (self)
                spawn(self->save(), QStringLiteral("save exchange rate"));
        },
        UxIcon::Add, true, false, content);
    m_save->setObjectName(QStringLiteral("saveRateButton"));
    column->addWidget(m_save);

    QLabel *note = mutedLabel(QStringLiteral("اعتماد سعر يدوي يوقف التحديث التلقائي من المنصة."), 12, content);
    note->setWordWrap(true);
    column->addWidget(note);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UxCard(content, QMargins(18, 18, 18, 18)));
    // Both fields have to be registered with m_fields before clearFields() fills them through it.
    m_fields.add(m_sell);
    m_fields.add(m_buy);
    clearFields();
    sync();
}

void AddRateCard::clearFields()
{
    m_fields.fill(m_sell, QString());
    m_fields.fill(m_buy, QString());
}

// Derives the buttons' look from m_fetching and m_saving alone, so it has to run after every
// change to either. The market button is disabled during a save as well, since a quote arriving
// then would overwrite the fields being sent.
void AddRateCard::sync()
{
    m_market->setLabel(m_fetching ? QStringLiteral("جارٍ الجلب…") : kMarketLabel);
    m_market->setBusy(m_fetching);
    m_market->setEnabled(!m_fetching && !m_saving);
    m_save->setLabel(m_saving ? QStringLiteral("جارٍ الحفظ…") : kSaveLabel);
    m_save->setBusy(m_saving);
}

PageTask<> AddRateCard::fetchFromMarket()
{
    if (m_fetching || m_saving)
        co_return;
    ApiClient &api = m_state.api();
    m_fetching = true;
    sync();
    // Stays empty both when the request throws and when the quote cannot be read, so the two cases
    // end in the same message.
    std::optional<exchange_rate::QuoteFill> fill;
    try {
        auto request = api.marketUsdQuote();
        const QJsonObject quote = co_await std::move(request);
        fill = exchange_rate::readMarketQuote(quote);
    } catch (...) {
        fill.reset();
    }
    if (fill) {
        // Each side is filled on its own: a quote with just a sell rate leaves the typed buy rate
        // as it was.
        if (fill->sell)
            m_sell->setText(*fill->sell);
        if (fill->buy)
            m_buy->setText(*fill->buy);
        exchange_rate::showMessage(this, QStringLiteral("تم جلب سعر السوق — راجِع ثم احفظ"));
    } else {
        exchange_rate::showMessage(this, QStringLiteral("تعذّر جلب سعر السوق، أدخِل السعر يدوياً"));
    }
    // Reached after success and failure alike, because the handler above catches everything; a
    // flag left set would block later fetches and saves from the market button's side.
    m_fetching = false;
    sync();
}

PageTask<> AddRateCard::save()
{
    if (m_saving)
        co_return;
    // Checked before m_saving is set, so an early return here leaves no button busy.
    const std::optional<QJsonObject> body = exchange_rate::rateBody(m_sell->text(), m_buy->text());
    if (!body) {
        exchange_rate::showMessage(this, QStringLiteral("أدخِل سعرَي البيع والشراء"));
        co_return;
    }
    ApiClient &api = m_state.api();
    m_saving = true;
    sync();
    // Keeping the exception lets one path reset m_saving and the buttons before the outcome is
    // judged.
    std::exception_ptr failure;
    try {
        auto request = api.upsertExchangeRate(*body);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    m_saving = false;
    sync();
    if (failure && !serverHolds(failure)) {
        // Refused: what was typed stays for another try. No definite answer: the page shows whether the
        // server took the rate, and the fields are emptied then.
        exchange_rate::showMessage(this, failureText(failure));
        // m_reload may be empty, hence the test. It gets this card here, where the fields are
        // still filled, and null after a completed save, where they have already been cleared.
        if (reloadAfter(failure) && m_reload)
            m_reload(this);
        co_return;
    }
    // Saved, or held by the server without its answer read: nothing is left to send.
    clearFields();
    exchange_rate::showMessage(this, failure ? failureText(failure) : QStringLiteral("حُفظ سعر الصرف"));
    // A new rate typed while the page reads again stays.
    if (m_reload)
        m_reload(nullptr);
}
