// The work shift: the open shift, its prompt once a day and its start and end.
#include "state/app_state.h"

#include "data/api_client.h"
#include "data/api_exception.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "data/sync_service.h"
#include "format.h"
#include "services/expiry_service.h"
#include "services/notification_service.h"
#include "state/app_lifecycle.h"
#include "state/connectivity_monitor.h"
#include "state/session_keys.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QLoggingCategory>
#include <QSettings>

namespace {
std::optional<QString> optionalText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}
} // namespace

QCoro::Task<> AppState::loadCurrentWorkShift(ShiftPromptPolicy prompt)
{
    if (!isAuthenticated())
        co_return;
    QPointer<AppState> self(this);
    try {
        auto request = m_api.currentWorkShift();
        const std::optional<QJsonObject> shift = co_await std::move(request);
        if (!self)
            co_return;
        if (shift) {
            setWorkShift(optionalText(shift->value(QStringLiteral("id"))),
                optionalText(shift->value(QStringLiteral("startedAt"))));
        } else {
            setWorkShift(std::nullopt, std::nullopt);
            maybeRequestShiftPrompt(prompt);
        }
    } catch (const std::exception &e) {
        qCDebug(lcState).noquote() << "load work shift failed:" << errorText(e);
    }
}

void AppState::maybeRequestShiftPrompt(ShiftPromptPolicy policy)
{
    if (policy == ShiftPromptPolicy::never)
        return;
    if (policy == ShiftPromptPolicy::oncePerDay) {
        const QString key = todayKey();
        QSettings settings;
        if (settings.value(storage::kShiftPromptDate).toString() == key)
            return;
        settings.setValue(storage::kShiftPromptDate, key);
    }
    m_shiftPromptRequested = true;
    notifyListeners();
}

QString AppState::todayKey() const
{
    return m_userId.value_or(QString()) + QLatin1Char('|') + isoDay(m_clock.now().date());
}

QCoro::Task<> AppState::startWorkShift(std::optional<QString> note)
{
    QPointer<AppState> self(this);
    auto request = m_api.openWorkShift(note);
    const QJsonObject shift = co_await std::move(request);
    if (self)
        setWorkShift(
            optionalText(shift.value(QStringLiteral("id"))), optionalText(shift.value(QStringLiteral("startedAt"))));
}

QCoro::Task<QJsonObject> AppState::endWorkShift(std::optional<QString> note)
{
    if (!m_workShiftId)
        throw StateError(QStringLiteral("لا توجَد وَردية جارية"));
    QPointer<AppState> self(this);
    auto request = m_api.closeWorkShift(*m_workShiftId, note);
    const QJsonObject reply = co_await std::move(request);
    if (self)
        setWorkShift(std::nullopt, std::nullopt);
    co_return reply;
}

void AppState::consumeShiftPrompt()
{
    if (!m_shiftPromptRequested)
        return;
    m_shiftPromptRequested = false;
    notifyListeners();
}

QCoro::Task<> AppState::loadShiftThenCheckRate(ShiftPromptPolicy prompt)
{
    QPointer<AppState> self(this);
    auto shift = loadCurrentWorkShift(prompt);
    co_await std::move(shift);
    if (!self)
        co_return;
    auto rate = maybeCheckMarketRate();
    co_await std::move(rate);
}

void AppState::setWorkShift(std::optional<QString> id, std::optional<QString> startedAt)
{
    m_workShiftId = id;
    m_workShiftStartedAt.reset();
    if (startedAt) {
        const QDateTime parsed = QDateTime::fromString(*startedAt, Qt::ISODateWithMs);
        if (parsed.isValid())
            m_workShiftStartedAt = parsed.toLocalTime();
    }
    QSettings settings;
    if (!id) {
        settings.remove(storage::kWorkShiftId);
        settings.remove(storage::kWorkShiftStartedAt);
    } else {
        settings.setValue(storage::kWorkShiftId, *id);
        if (startedAt)
            settings.setValue(storage::kWorkShiftStartedAt, *startedAt);
    }
    notifyListeners();
}
