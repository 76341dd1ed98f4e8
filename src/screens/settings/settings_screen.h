#pragma once

#include "widgets/map_picker.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class AppState;
class QScrollArea;
template<typename T> class AsyncView;
namespace parts {
template<typename T> class CardRefresh;
} // namespace parts

// What the settings page calls in neighbouring parts of the program. `defaults()` is what the program
// runs; tests replace single hooks. A hook that is a coroutine lambda must not capture: the page may
// be gone while it runs.
struct SettingsHooks {
    // Shows the dialog of an offered release over `context`; completes when it has closed.
    using UpdateOffer = std::function<QCoro::Task<>(QWidget *context)>;

    // The manual update check: asks the release feed, offering again a release the user put off.
    // None when the running build is the newest, and on any failure.
    std::function<QCoro::Task<std::optional<UpdateOffer>>(ApiClient *api)> checkForUpdate;
    // The sign-out button: asks, offers to end an open work shift first, then signs out.
    std::function<QCoro::Task<>(QWidget *context, AppState *state)> signOut;
    // After the expiry alert settings were saved: recompute the local expiry state with them, taken from
    // `company` (the record the save's answer gave), or fetched again when that answer was not read.
    using ExpirySaved = std::function<QCoro::Task<>(AppState *state, std::optional<QJsonObject> company)>;
    ExpirySaved expirySettingsSaved;
    // The location card's map button.
    std::function<QCoro::Task<std::optional<MapPickResult>>(
        QWidget *context, std::optional<double> latitude, std::optional<double> longitude)>
        pickLocation;

    static SettingsHooks defaults();
};

// The settings section: the company's record, the hub of further sections, the company settings
// cards for owners and managers, this device's settings, the version with the update check, and
// sign-out. Only the company's record and its cards need the server; the rest works without it.
class SettingsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsScreen(
        AppState &state, SettingsHooks hooks = SettingsHooks::defaults(), QWidget *parent = nullptr);
    ~SettingsScreen() override;

    static QString title() { return QStringLiteral("الإعدادات"); }

    int reloadCounter() const { return m_reloadCounter; }
    bool updateCheckRunning() const { return m_updateCheckRunning; }
    bool featuresRefreshing() const { return m_switchRefreshRunning; }
    AsyncView<QJsonObject> *view() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Pull to refresh and F5: the company record, behind the spinner, and the platform-store switch again.
    PageTask<> reload();
    PageTask<> refreshFeatures();
    // The about line's tap.
    PageTask<> checkForUpdate();
    QWidget *buildPage();
    // The company part: the record's card, and the store cards further down once it has loaded.
    QWidget *buildCompanyPart(const QJsonObject &company);
    void showStoreCards(const std::optional<QJsonObject> &company);
    static QWidget *companyCard(const QJsonObject &company);
    // The hub's box; its groups follow the state's role.
    QWidget *hub();
    void fillHub();
    // A card with a device setting's switch (named `name`) and its texts.
    QWidget *deviceSwitch(const QString &name, const QString &title, const QString &subtitle, const QString &icon,
        bool value, std::function<void(bool)> onChange);
    QWidget *scannerCameraCard();
    QWidget *aboutCard();
    void syncDeviceSettings();
    void syncAboutLine();

    AppState &m_state;
    SettingsHooks m_hooks;
    AsyncView<QJsonObject> *m_view = nullptr;
    // The record's card and the store cards, shown again in place after a card's save.
    parts::CardRefresh<QJsonObject> *m_cards = nullptr;
    QWidget *m_storeCardsBox = nullptr;
    int m_reloadCounter = 0;
    bool m_updateCheckRunning = false;
    bool m_switchRefreshRunning = false;
    bool m_shownOnce = false;

    // Parts of the loaded content, updated in place when the state changes.
    QPointer<QWidget> m_hubBox;
    QString m_hubSignature;
    QPointer<QWidget> m_usdSwitch;
    QPointer<QWidget> m_railSwitch;
    QPointer<QWidget> m_backCamera;
    QPointer<QWidget> m_frontCamera;
    QPointer<QWidget> m_aboutLine;
};
