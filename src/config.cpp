/*
 * Serves values fixed at compile time and judges or joins addresses purely from their text,
 * without touching the network; the base address check relies on the loopback check for plain
 * http.
 */
#include "config.h"

#include "build_info.h"

#include <QHostAddress>
#include <QRegularExpression>

QString AppConfig::apiBaseUrl()
{
    return QStringLiteral(VELMAR_API_BASE_URL);
}

QString AppConfig::mapsOrigin()
{
    return QStringLiteral(VELMAR_MAPS_ORIGIN);
}

bool AppConfig::isLoopbackHost(const QString &host)
{
    // Compared as text because QHostAddress parses only numeric addresses and looks up no names.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool AppConfig::isAllowedBaseUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    // QUrl gives the scheme in lower case, so "HTTPS" passes too.
    if (parsed.scheme() == QLatin1String("https"))
        return true;
    return parsed.scheme() == QLatin1String("http") && isLoopbackHost(parsed.host());
}

std::optional<QString> AppConfig::resolveMediaUrl(const std::optional<QString> &path, const QString &baseUrl)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    if (path->startsWith(QLatin1String("http://")) || path->startsWith(QLatin1String("https://")))
        return *path;
    // With a base ending in "/api" or "/api/", "/uploads/a.png" lands beside the API, not under
    // it. No slash is added, so the path must bring its own.
    static const QRegularExpression apiSuffix(QStringLiteral("/api/?$"));
    QString origin = baseUrl;
    origin.remove(apiSuffix);
    return origin + *path;
}

QString AppConfig::version()
{
    return QStringLiteral(VELMAR_VERSION);
}

QString AppConfig::buildNumber()
{
    return QStringLiteral(VELMAR_BUILD_NUMBER);
}
