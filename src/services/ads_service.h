#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <stdexcept>

class ApiClient;

// One call-to-action button of an ad.
struct PlatformAdButton {
    QString label; // any text, the empty one included
    QString url; // never none; empty for a store button
    QString target; // "external" or "platform_store"; anything else acts as "external"

    bool opensPlatformStore() const { return target == QLatin1String("platform_store"); }
};

// An ad that the operator published, as the server offers it to the signed-in user. Built only by
// tryParse; the shops never see its audience, frequency, priority or period.
struct PlatformAd {
    QString id;
    QString title;
    QString contentType; // "image", "video", "rich_text"; any other text shows neither picture nor video
    QString displayMode; // only "auto_dismiss" counts down; anything else stays
    std::optional<QString> body;
    std::optional<QString> mediaUrl; // absolute, already resolved against the server
    std::optional<int> autoDismissSeconds;
    bool dismissible = true;
    QList<PlatformAdButton> buttons; // a button's position is its index in the click event

    // The ad the object describes, none when it describes none (no object, or "id", "title",
    // "contentType" or "displayMode" not text). A value of the wrong type where the ad cannot do
    // without it throws AdFormatError: callers count that as no ad. A relative media path is turned
    // into an address on `baseUrl`'s server.
    static std::optional<PlatformAd> tryParse(const std::optional<QJsonObject> &object, const QString &baseUrl);
};

class AdFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Asks the server for the ad to show now and keeps the popup from showing one ad twice in a run of
// the program. The one instance lives on the application state (a child of it), so a new state, such
// as a test's, starts afresh.
class AdsService : public QObject
{
public:
    // The instance kept on `owner` (the application state), made at its first use.
    static AdsService &of(QObject &owner);

    // The ad to show now, or none: none also on any failure (network, server, a malformed ad) and for
    // the ad shown last. Never throws and writes nothing to the log: the next check asks again.
    QCoro::Task<std::optional<PlatformAd>> fetchActiveAd(ApiClient &api);

    // The id of the ad whose popup opened last in this run; set only by the launcher. It is not
    // stored and nothing clears it, signing out included.
    std::optional<QString> lastShownId;

private:
    using QObject::QObject;
};
