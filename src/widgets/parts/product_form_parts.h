#pragma once

// What the shop's product form and the platform's product form are both built from: the picture
// tiles, and asking where a picture comes from.

#include "services/image_picker.h"
#include "widgets/page_task.h"

#include <QCoroTask>
#include <QImage>
#include <QRgb>
#include <QString>

#include <functional>
#include <optional>

class ApiClient;
class QWidget;

namespace product_form_parts {

// A picture already decoded, in a square with rounded corners over a faint ground: `fit` is
// Qt::KeepAspectRatio to show it whole, Qt::KeepAspectRatioByExpanding to fill the square.
QWidget *decodedPicture(QImage image, Qt::AspectRatioMode fit, QWidget *parent = nullptr);
// A stored picture of a product, fetched from its address and filling its tile.
QWidget *storedPicture(ApiClient &api, const QString &url);

// How a form marks its picture tiles: the round delete button in one top corner, and the label of a
// picture still waiting for its upload in the opposite bottom corner.
struct PictureTileLook {
    // The object name of a tile whose picture is stored; a waiting one is "pendingTile".
    const char *storedName;
    const char *buttonName;
    const char *buttonIcon;
    QRgb iconColour;
    int iconSize;
    int buttonSize;
    // The alpha of the button's black ground.
    int buttonShade;
    // From the tile's edges.
    int inset;
    // Physical corners, in either reading direction: the button top right and the label bottom left,
    // or the other way round.
    bool buttonAtRight;
    // UTF-8.
    const char *waitingText;
    QRgb waitingGround;
    QRgb waitingInk;
};

// `picture` filling a tile, with its delete button running `onDelete`; `waiting` adds the label.
QWidget *pictureTile(
    QWidget *picture, std::function<void()> onDelete, bool waiting, const PictureTileLook &look, QWidget *parent);

// The two lines of the source sheet, and what the bar says before the picker's error when a source
// cannot be opened.
struct PictureSourceTexts {
    QString camera;
    QString library;
    std::function<QString(ImageSource)> failurePrefix;
};

// Asks in a bottom sheet over `page` whether the picture comes from the camera or the library, then
// picks it from there. None when there is no navigator, the user gave up, the source could not be
// opened (said in the bar) or `stillShown` says the page no longer shows its form. It stops with the
// page.
PageTask<std::optional<PickedImage>> pickPicture(QWidget *page, ImagePicker &picker, PictureSourceTexts texts,
    int quality, int maxWidth, std::function<bool()> stillShown);

} // namespace product_form_parts
