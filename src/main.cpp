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
#include <QWidget>

#include <cstdlib>

namespace {
QCoro::Task<> initNotificationsTwice()
{
    NotificationService &notifications = NotificationService::instance();
    co_await notifications.init();
    co_await notifications.init();
}
// For the start-up benchmark: ends the process as soon as the sign-in page has painted once, so
// the CPU it used is what a person waits for before the page shows. The end comes with the first timer
// or queued call after that paint (its flush is done by then), ahead of the work that follows the first
// frame.
class ExitAfterSignInPaint final : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("loginScreen")) {
            m_painted = true;
            QMetaObject::invokeMethod(
                qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
        } else if (m_painted && (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall)) {
            std::_Exit(0);
        }
        return false;
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ExitAfterSignInPaint exitAfterSignIn;
    if (qEnvironmentVariableIsSet("VELMAR_EXIT_AFTER_SIGN_IN_PAINT"))
        app.installEventFilter(&exitAfterSignIn);
    QCoreApplication::setOrganizationName(QStringLiteral("VELMAR"));
    QCoreApplication::setApplicationName(QStringLiteral("velmar"));
    QCoreApplication::setApplicationVersion(AppConfig::version());
    // Numbers are parsed and written locale-independently; an Arabic default would write Arabic-Indic
    // digits.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // Before any window exists: installed later, it would send every widget a language change.
    installQtArabicTexts(app);
    AppTheme::systemPrefersDark();
    // The sign-in page needs only the screen's typefaces; the documents' ones follow its first frame.
    AppTheme::loadInterfaceFonts();
    installDesktopDocumentOutput();

    AppDatabase db;
    ApiClient api;
    KeychainCredentialStore credentials;
    AppState state(api, db, credentials, Clock::system());

    spawn(initNotificationsTwice(), QStringLiteral("notifications"));
    state.holdUntilFirstFrame();
    spawn(state.restoreSession(), QStringLiteral("session restore"));

    EmployeeApp window(state);
    window.show();
    afterFirstFrame(&window, [&state] {
        AppTheme::loadFonts();
        state.firstFrameShown();
    });
    checkForUpdateAfterFirstFrame(&window, api);
    return app.exec();
}
