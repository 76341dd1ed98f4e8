// The daily market-rate check: once a day per user, an owner or a manager is offered the dollar's
// market quote that the server relays, to adopt as the shop's own rate.
#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/currency.h"
#include "format.h"
#include "state/app_state.h"
#include "state/session_keys.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcMarketRate, "velmar.market-rate")

namespace {

// The public market-rate website the server takes its quote from.
const QString kDefaultProvider = QStringLiteral("sp-today");

// A JSON value's text form; none for absent, null, a map or a list.
std::optional<QString> textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

MarketRatePrompt buildPrompt(const QJsonObject &quote, double buyRate, double sellRate, const QJsonObject &current)
{
    MarketRatePrompt prompt;
    prompt.buyRate = buyRate;
    prompt.sellRate = sellRate;
    const std::optional<QString> provider = textOf(quote.value(QStringLiteral("providerName")));
    prompt.providerName = provider && !provider->trimmed().isEmpty() ? *provider : kDefaultProvider;
    prompt.fetchedAt = textOf(quote.value(QStringLiteral("fetchedAt"))).value_or(QString());
    prompt.isOwn = current.value(QStringLiteral("isOwn")) == QJsonValue(true);
    const QJsonObject inForce = current.value(QStringLiteral("current")).toObject();
    prompt.currentBuyRate = readNumber(inForce.value(QStringLiteral("buyRate")));
    prompt.currentSellRate = readNumber(inForce.value(QStringLiteral("sellRate")));
    return prompt;
}

} // namespace

QCoro::Task<> AppState::maybeCheckMarketRate()
{
    if (m_rateCheckRunning || !isAuthenticated() || !isManagement() || !m_isOnline || !m_userId
        || !isRatePromptEnabled())
        co_return;
    const QString dayKey = todayKey();
    if (QSettings().value(storage::kMarketRatePromptDate).toString() == dayKey)
        co_return;

    m_rateCheckRunning = true;
    const std::optional<QString> user = m_userId;
    QPointer<AppState> self(this);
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
        if (!isAuthenticated() || m_userId != user) {
            // Signed out or handed to another user while the quote was on its way.
            qCDebug(lcMarketRate) << "market rate prompt: the session changed";
        } else if (!buy || !sell) {
            qCDebug(lcMarketRate) << "market rate prompt: missing rates";
        } else if (!isUsableRate(*buy) || !isUsableRate(*sell)) {
            // A rate of 0 or below would price dollar goods at nothing; such a quote is not offered.
            qCDebug(lcMarketRate) << "market rate prompt: unusable rates";
        } else {
            QSettings().setValue(storage::kMarketRatePromptDate, dayKey);
            m_marketRatePrompt = buildPrompt(quote, *buy, *sell, current);
            m_ratePromptPending = true;
            notifyListeners();
        }
    } catch (const std::exception &e) {
        qCDebug(lcMarketRate).noquote() << "market rate prompt failed: " + errorText(e);
    }
    if (self)
        m_rateCheckRunning = false;
}

void AppState::consumeRatePrompt()
{
    if (!m_ratePromptPending)
        return;
    m_ratePromptPending = false;
    notifyListeners();
}
