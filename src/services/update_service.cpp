/*
 * Finds out whether the server offers a newer build than the running one, and remembers the build
 * the user dismissed. check reads the running build number through the package reader, fetches the
 * latest release, parses it strictly and compares build numbers, not version texts. The dismissed
 * build lives in QSettings, where dismiss writes it and check reads it. Failures along the way are
 * logged and read as no update.
 */
#include "services/update_service.h"

#include "config.h"
#include "data/api_client.h"
#include "data/api_exception.h"

#include <QLoggingCategory>
#include <QSettings>

#include <cmath>

Q_LOGGING_CATEGORY(lcUpdate, "velmar.update")

namespace {

// A whole JSON number that fits a build number; 12.0 counts, 12.5 and "12" do not.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold every integer exactly up to 2^53.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

// Blanks around the digits are accepted; empty text, "12.5" or a number too large for qint64 gives
// none.
std::optional<qint64> readInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<AppRelease> AppRelease::tryParse(const std::optional<QJsonObject> &map)
{
    if (!map)
        return std::nullopt;
    const QJsonValue version = map->value(QStringLiteral("version"));
    const std::optional<qint64> build = wholeNumber(map->value(QStringLiteral("buildNumber")));
    const QJsonValue url = map->value(QStringLiteral("url"));
    const QJsonValue notes = map->value(QStringLiteral("notes"));
    // One unusable required field rejects the whole release, so callers do not meet a half-filled
    // one. The version may be empty text, the url may not.
    if (!version.isString() || !build || !url.isString() || url.toString().isEmpty())
        return std::nullopt;
    // A JSON null counts as missing, as everywhere a record's field may be absent.
    if (!notes.isString() && !notes.isUndefined() && !notes.isNull())
        return std::nullopt;
    AppRelease release;
    release.version = version.toString();
    release.buildNumber = *build;
    release.url = url.toString();
    // Only the boolean true makes a release mandatory; a missing field, 1 or "true" leaves it open
    // to dismissal.
    release.mandatory = map->value(QStringLiteral("mandatory")) == QJsonValue(true);
    if (notes.isString())
        release.notes = notes.toString();
    return release;
}

UpdateService::PackageRecord UpdateService::builtInRecord()
{
    return { AppConfig::version(), AppConfig::buildNumber() };
}

UpdateService::UpdateService(PackageReader reader) : m_reader(std::move(reader))
{ }

UpdateService &UpdateService::instance()
{
    static UpdateService service;
    return service;
}

std::optional<qint64> UpdateService::currentBuildNumber()
{
    // Only a successful reading is kept. After a failure the member stays empty and the next call
    // asks the reader again.
    if (m_buildNumber)
        return m_buildNumber;
    try {
        m_buildNumber = readInteger(m_reader().buildNumber);
    } catch (const std::exception &e) {
        qCDebug(lcUpdate) << "package record unreadable:" << e.what();
    }
    return m_buildNumber;
}

QString UpdateService::currentVersionLabel()
{
    try {
        const PackageRecord record = m_reader();
        // Both parts are needed for a label: "1.4" and "12" give "1.4 (12)". The build number is
        // used as text, so it need not parse as a number here.
        if (record.version.isEmpty() || record.buildNumber.isEmpty())
            return QStringLiteral("—");
        return record.version + QStringLiteral(" (") + record.buildNumber + QLatin1Char(')');
    } catch (const std::exception &) {
        return QStringLiteral("—");
    }
}

QCoro::Task<std::optional<AppRelease>> UpdateService::check(ApiClient &api, bool ignoreDismissed)
{
    try {
        const std::optional<qint64> running = currentBuildNumber();
        // Without a running build number there is nothing to compare with, so the server is not
        // asked.
        if (!running)
            co_return std::nullopt;
        auto request = api.latestRelease();
        const std::optional<QJsonObject> reply = co_await std::move(request);
        const std::optional<AppRelease> release = AppRelease::tryParse(reply);
        // With build 12 running, an offered 12 or 11 gives none and 13 goes on.
        if (!release || release->buildNumber <= *running)
            co_return std::nullopt;
        if (!ignoreDismissed && !release->mandatory) {
            const std::optional<qint64> dismissed = readInteger(QSettings().value(kDismissedBuildKey).toString());
            // An absent or unreadable setting is an empty optional, which equals no build number
            // and so hides nothing. Matching is exact: dismissing 13 hides 13, while 14 is offered
            // again.
            if (dismissed == release->buildNumber)
                co_return std::nullopt;
        }
        co_return release;
    } catch (const std::exception &e) {
        qCDebug(lcUpdate).noquote() << "update check failed:" << errorText(e);
    }
    co_return std::nullopt;
}

void UpdateService::dismiss(const AppRelease &release)
{
    // Holds a single build number, so a later dismissal replaces the earlier one.
    QSettings().setValue(kDismissedBuildKey, release.buildNumber);
}
