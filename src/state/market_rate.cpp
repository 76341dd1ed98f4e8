/*
 * Fetches the dollar quote and the rate in force, one after the other, and turns them into a
 * pending prompt. The check is guarded by a running flag, a day key in QSettings and a second look
 * at the session after the network calls. Only a usable quote uses up the day; a failed or
 * unusable one leaves it open for a later call.
 */
#include "state/market_rate.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/currency.h"
#include "format.h"
#include "state/device_settings.h"
#include "state/session_keys.h"
#include "state/session_state.h"
#include "utils/clock.h"
#include "utils/json_text.h"

#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

Q_LOGGING_CATEGORY(lcMarketRate, "velmar.market-rate")

namespace {

// The public market-rate website the server takes its quote from.
const QString kDefaultProvider = QStringLiteral("sp-today");

// A JSON value's text form; none for absent, null, a map or a list.
std::optional<QString> textOf(const QJsonValue &value)
{
    if (!value.isString() && !value.isDouble() && !value.isBool())
        return std::nullopt;
    return json_text::textOf(value, json_text::Numbers::shortest, json_text::Booleans::words);
}

MarketRatePrompt buildPrompt(const QJsonObject &quote, double buyRate, double sellRate, const QJsonObject &current)
{
    MarketRatePrompt prompt;
    prompt.buyRate = buyRate;
    prompt.sellRate = sellRate;
    const std::optional<QString> provider = textOf(quote.value(QStringLiteral("providerName")));
    // A name made of spaces also falls back to the default; a real one is kept untrimmed.
    prompt.providerName = provider && !provider->trimmed().isEmpty() ? *provider : kDefaultProvider;
    prompt.fetchedAt = textOf(quote.value(QStringLiteral("fetchedAt"))).value_or(QString());
    // Only a JSON true counts: a missing key, the text "true" or the number 1 gives false.
    prompt.isOwn = current.value(QStringLiteral("isOwn")) == QJsonValue(true);
    const QJsonObject inForce = current.value(QStringLiteral("current")).toObject();
    prompt.currentBuyRate = readNumber(inForce.value(QStringLiteral("buyRate")));
    prompt.currentSellRate = readNumber(inForce.value(QStringLiteral("sellRate")));
    return prompt;
}

} // namespace

RateState::RateState(ApiClient &api, const SessionState &session, const DeviceSettings &settings, const Clock &clock,
    std::function<bool()> online, QObject *parent)
    : QObject(parent), m_api(api), m_session(session), m_settings(settings), m_clock(clock), m_online(std::move(online))
{ }

QCoro::Task<> RateState::maybeCheck()
{
    // The running flag turns away a second call while the first waits on the network, before the
    // day key has been written.
    if (m_rateCheckRunning || !m_session.isAuthenticated() || !m_session.isManagement() || !m_online()
        || !m_session.userId() || !m_settings.isRatePromptEnabled())
        co_return;
    const QString dayKey = m_session.dayKey(m_clock.now().date());
    if (QSettings().value(storage::kMarketRatePromptDate).toString() == dayKey)
        co_return;

    m_rateCheckRunning = true;
    // Remembered for the comparison after both requests, as the quote must not be offered to
    // another user.
    const std::optional<QString> user = m_session.userId();
    QPointer<RateState> self(this);
    try {
        auto quoteRequest = m_api.marketUsdQuote();
        const QJsonObject quote = co_await std::move(quoteRequest);
        if (!self)
            co_return;
        auto currentRequest = m_api.currentExchangeRate();
        const QJsonObject current = co_await std::move(currentRequest);
        if (!self)
            co_return;

        const std::optional<double> buy = readNumber(quote.value(QStringLiteral("buyRate")));
        const std::optional<double> sell = readNumber(quote.value(QStringLiteral("sellRate")));
        if (!m_session.isAuthenticated() || m_session.userId() != user) {
            // Signed out or handed to another user while the quote was on its way.
            qCDebug(lcMarketRate) << "market rate prompt: the session changed";
        } else if (!buy || !sell) {
            qCDebug(lcMarketRate) << "market rate prompt: missing rates";
        } else if (!isUsableRate(*buy) || !isUsableRate(*sell)) {
            // A rate of 0 or below would price dollar goods at nothing; such a quote is not offered.
            qCDebug(lcMarketRate) << "market rate prompt: unusable rates";
        } else {
            // Written when the prompt is offered, not when it is taken, so one dropped by clear()
            // does not come back under the same day key.
            QSettings().setValue(storage::kMarketRatePromptDate, dayKey);
            m_marketRatePrompt = buildPrompt(quote, *buy, *sell, current);
            m_ratePromptPending = true;
            emit changed();
        }
    } catch (const std::exception &e) {
        qCDebug(lcMarketRate).noquote() << "market rate prompt failed: " + errorText(e);
    }
    // Also reached after a caught exception, when the object may already be gone; the early
    // returns above skip it only in that case.
    if (self)
        m_rateCheckRunning = false;
}

void RateState::consumePrompt()
{
    if (!m_ratePromptPending)
        return;
    // The quote itself stays held after this, until clear() drops it or a newer one replaces it.
    m_ratePromptPending = false;
    emit changed();
}

void RateState::clear()
{
    // Leaves the running flag and the stored day alone and emits nothing, so the caller has to
    // tell listeners.
    m_ratePromptPending = false;
    m_marketRatePrompt.reset();
}
