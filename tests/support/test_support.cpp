/*
 * Keeps a test process apart from the user's own files and lets a test wait on the event loop.
 * isolateEnvironment picks a root folder for the process and points the home and XDG variables
 * into it. prepareApplication then puts the settings under the same root and removes it at exit,
 * so it has to run second. Temporary folders are made inside that root too, while outputDir stays
 * outside it and outlives the run.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>

namespace testing_support {

namespace {
// Empty until isolateEnvironment fills it; TempFolder tests for that.
QString &processRoot()
{
    static QString root;
    return root;
}
} // namespace

void isolateEnvironment()
{
    // Process 4321 gets a name like velmar-test-4321-1a2b3c4d; the random part keeps a reused
    // process id from meeting an old folder.
    const QString root = QDir::temp().filePath(QStringLiteral("velmar-test-%1-%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
    QDir().mkpath(root + QStringLiteral("/home/Documents"));
    processRoot() = root;
    const QByteArray home = (root + QStringLiteral("/home")).toUtf8();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/run")).toUtf8().constData(), 1);
    QDir().mkpath(root + QStringLiteral("/run"));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VELMAR"));
    QCoreApplication::setApplicationName(QStringLiteral("velmar-tests"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Has to come before the first QSettings object, since existing ones keep their path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, processRoot() + QStringLiteral("/settings"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // The root string was constructed before this registration, so it is destroyed only after the
    // handler has run.
    std::atexit([] { QDir(processRoot()).removeRecursively(); });
}

QDir outputDir(const QString &sub)
{
    QString base = qEnvironmentVariable("VELMAR_TEST_OUTPUT");
    if (base.isEmpty())
        base = QDir::temp().filePath(QStringLiteral("velmar-test-output"));
    QDir dir(sub.isEmpty() ? base : QDir(base).filePath(sub));
    dir.mkpath(QStringLiteral("."));
    return dir;
}

namespace {
bool spin(const std::function<bool()> &done, int timeoutMs, bool deleteClosed)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // makes sure the wait below returns by the deadline
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The condition is tested before the clock, so a timeout of 0 still gets one check, and a
    // result arriving in the last round counts.
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        // Re-armed every round: a wake that came a little early must not leave the wait unbounded.
        wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents leaves deleteLater() deletions pending when no event loop is running, so
        // they are delivered by hand here.
        if (deleteClosed)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
} // namespace

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    return spin(done, timeoutMs, true);
}

bool spinKeepingClosedPages(const std::function<bool()> &done, int timeoutMs)
{
    return spin(done, timeoutMs, false);
}

TempFolder::TempFolder()
{
    // Without a process root the folder goes straight into the system's temporary folder.
    m_path = QDir(processRoot().isEmpty() ? QDir::tempPath() : processRoot())
                 .filePath(QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    QDir().mkpath(m_path);
}

TempFolder::~TempFolder()
{
    QDir(m_path).removeRecursively();
}

} // namespace testing_support
