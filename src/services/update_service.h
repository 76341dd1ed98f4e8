#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

#include <functional>
#include <optional>

class ApiClient;

// The preference that holds the build number of the release the user put off.
inline constexpr QLatin1String kDismissedBuildKey("update.dismissed_build");

// A release of the desktop program offered by the server's release feed.
struct AppRelease {
    QString version;
    qint64 buildNumber = 0;
    QString url; // never empty
    bool mandatory = false;
    std::optional<QString> notes;

    // None unless "version" is text, "buildNumber" a JSON number without a fraction (text does not
    // count) and "url" non-empty text; "mandatory" holds only for the boolean true; "notes" must be
    // text or absent.
    static std::optional<AppRelease> tryParse(const std::optional<QJsonObject> &map);
};

// The update check: asks the release feed for the latest Windows release and says whether it is newer
// than the running build. The program never updates itself; the dialog links to the download.
class UpdateService
{
public:
    // The running program's record: its version text and its build number as text. It may throw.
    struct PackageRecord {
        QString version;
        QString buildNumber;
    };
    using PackageReader = std::function<PackageRecord()>;

    // The record built into this program (AppConfig).
    static PackageRecord builtInRecord();

    explicit UpdateService(PackageReader reader = builtInRecord);

    // The one instance of the program, created on first use.
    static UpdateService &instance();

    // A release to offer, or none: none when the running build is unknown, the feed has no valid
    // release, the release is not newer, or (unless `ignoreDismissed` or mandatory) the user put this
    // build off. Never throws.
    QCoro::Task<std::optional<AppRelease>> check(ApiClient &api, bool ignoreDismissed = false);
    // Remembers that this release was put off. Never throws.
    void dismiss(const AppRelease &release);

    // The running build number; none when it cannot be read (a later call tries again).
    std::optional<qint64> currentBuildNumber();
    // "1.4.2 (57)", or "—" when the record cannot be read.
    QString currentVersionLabel();

private:
    PackageReader m_reader;
    std::optional<qint64> m_buildNumber;
};
