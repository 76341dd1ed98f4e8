#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "services/notification_service.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/printing_dialogs.h"
#include "widgets/update_dialog.h"

#include <QApplication>
#include <QLocale>

namespace {
QCoro::Task<> initNotificationsTwice()
{
    NotificationService &notifications = NotificationService::instance();
    co_await notifications.init();
    co_await notifications.init();
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VELMAR"));
    QCoreApplication::setApplicationName(QStringLiteral("velmar"));
    QCoreApplication::setApplicationVersion(AppConfig::version());
    // Numbers are parsed and written locale-independently; an Arabic default would write Arabic-Indic
    // digits.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::systemPrefersDark();
    AppTheme::loadFonts();
    installDesktopDocumentOutput();

    AppDatabase db;
    ApiClient api;
    KeychainCredentialStore credentials;
    AppState state(api, db, credentials, Clock::system());

    spawn(initNotificationsTwice(), QStringLiteral("notifications"));
    spawn(state.restoreSession(), QStringLiteral("session restore"));

    EmployeeApp window(state);
    window.show();
    checkForUpdateAfterFirstFrame(&window, api);
    return app.exec();
}
