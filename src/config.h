#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The server's address, fixed when the program is built (CMake cache variable VELMAR_API_BASE_URL).
class AppConfig
{
public:
    static QString apiBaseUrl();
    // Where a delivery's point is looked up (CMake cache variable VELMAR_MAPS_ORIGIN, https only).
    static QString mapsOrigin();

    // True for an https address, or plain http on the machine itself (127.0.0.0/8, localhost, ::1).
    static bool isAllowedBaseUrl(const QString &url);
    static bool isLoopbackHost(const QString &host);

    // Turns a media path from the server into a full address: absent or empty gives none, a full
    // http(s) address (exact case) stays as it is, anything else is glued to the server's origin.
    static std::optional<QString> resolveMediaUrl(
        const std::optional<QString> &path, const QString &baseUrl = apiBaseUrl());

    // The running program's version text and build number.
    static QString version();
    static QString buildNumber();
};
