#include "widgets/devices/device_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace devices {

QStringList searchFolders()
{
    const QString chosen = qEnvironmentVariable("VELMAR_DEVICES_DIR");
    if (!chosen.isEmpty())
        return { chosen };
    const QString own = QCoreApplication::applicationDirPath();
    QStringList folders { own, QDir(own).filePath(QStringLiteral("../lib/velmar")) };
#ifdef VELMAR_DEVICES_BUILD_DIR
    // Tests and benchmarks run from their own folders of the build tree.
    folders << QStringLiteral(VELMAR_DEVICES_BUILD_DIR);
#endif
    return folders;
}

Library *library(QString *error)
{
    // Kept per list of folders, so a test that points VELMAR_DEVICES_DIR elsewhere looks again.
    static Library *loaded = nullptr;
    static QStringList loadedFrom;
    const QStringList folders = searchFolders();
    if (loaded && folders == loadedFrom)
        return loaded;
    QStringList reasons;
    for (const QString &folder : folders) {
        // Without a suffix QLibrary adds the platform's own prefix and suffix (libvelmar_devices.so).
        const QString path = QDir(folder).filePath(QStringLiteral("velmar_devices"));
        // Kept loaded for the rest of the process: its objects may live until the very end.
        auto *lib = new QLibrary(path);
        const auto entry = reinterpret_cast<VelmarDevicesEntry *>(lib->resolve("velmar_devices_library"));
        if (!entry) {
            reasons << lib->errorString();
            delete lib;
            continue;
        }
        Library *candidate = entry();
        if (!candidate || candidate->interfaceVersion() != kInterfaceVersion) {
            reasons << path + QStringLiteral(": built for another version of the program");
            continue;
        }
        loaded = candidate;
        loadedFrom = folders;
        return loaded;
    }
    if (error)
        *error = reasons.join(QStringLiteral("; "));
    return nullptr;
}

QString missingText()
{
    return QStringLiteral("مكتبة الكاميرا والطباعة غير مثبّتة مع البرنامج");
}

} // namespace devices
