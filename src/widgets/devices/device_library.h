#pragma once

// The cameras and the printers live in a library of their own (velmar_devices), loaded the first
// time one of them is used. Qt Multimedia and Qt PrintSupport bring some thirty shared libraries
// with them (sound servers, codecs, the print system and its Kerberos); mapping and relocating them
// at every start cost more than the sign-in page itself, while most sessions never print or scan.
//
// Only this header is shared between the program and that library: plain abstract classes and
// callbacks, no QObject of ours, so the library needs no symbol of the program and the program none
// of Qt Multimedia or Qt PrintSupport.

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QWidget;

namespace devices {

// Raised whenever a class below changes, so a library left from an older build is refused rather
// than called through the wrong table.
inline constexpr int kInterfaceVersion = 1;

// What a running camera reports, always on the UI thread. Unset callbacks are skipped.
struct CameraEvents {
    std::function<void(const QImage &)> frame;
    // The system's own words for a camera that stopped or could not start.
    std::function<void(const QString &)> failed;
    // Photo cameras only: whether a photo can be taken now, the photo taken, and why it was not.
    std::function<void(bool)> readyForPhoto;
    std::function<void(const QImage &)> photo;
    std::function<void(const QString &)> photoFailed;
};

class Camera
{
public:
    virtual ~Camera() = default;
    virtual void start(CameraEvents events) = 0;
    virtual void stop() = 0;
    virtual bool canSwitch() const = 0;
    virtual bool hasTorch() const = 0;
    // Moves to the next camera of the system and keeps running there with the same events.
    virtual void switchToNext() = 0;
    virtual void toggleTorch() = 0;
    virtual void takePhoto() = 0;
};

class Library
{
public:
    virtual ~Library() = default;
    virtual int interfaceVersion() const = 0;
    // The camera on the front or back side, or the system's default one when none faces that way;
    // none when the device has no camera. `forPhotos` adds still capture to the video frames.
    virtual std::unique_ptr<Camera> camera(bool front, bool forPhotos) = 0;
    // A high-resolution printer that draws whole pages, for a document called `title`.
    virtual std::shared_ptr<QPagedPaintDevice> printer(const QString &title) = 0;
    // Opens the system print dialog for a printer made by printer(), window-modal over `parent` and
    // without a nested event loop; `finished` is called once, with whether the user chose to print.
    virtual void openPrintDialog(
        std::shared_ptr<QPagedPaintDevice> printer, QWidget *parent, std::function<void(bool)> finished)
        = 0;
};

// The loaded library, or none when it cannot be loaded; `error` then says why (for the log). A
// successful load is kept for the rest of the process; a failed one is tried again on the next call.
Library *library(QString *error = nullptr);

// Where library() looks, first to last: VELMAR_DEVICES_DIR alone when it is set, otherwise the
// program's own folder, the install's lib/velmar folder and the build tree.
QStringList searchFolders();

// What the camera and the print pages tell the user when the library is missing.
QString missingText();

} // namespace devices

// The one entry point of the library, looked up by this name when it is loaded.
extern "C" devices::Library *velmar_devices_library();
using VelmarDevicesEntry = decltype(velmar_devices_library);
