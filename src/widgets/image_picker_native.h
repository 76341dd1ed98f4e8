#pragma once

#include "services/image_picker.h"

// The system's picture library through the native file dialog, and the rear camera through a
// capture page pushed on the root navigator. The picked file is measured before it is read, then
// processed on a worker.
class NativeImagePicker final : public ImagePicker
{
public:
    QCoro::Task<std::optional<PickedImage>> pick(ImagePickRequest request) override;

    // The one picker of the running program.
    static NativeImagePicker &instance();
};

// The picker a screen uses: `chosen` when a test gave one, otherwise the native one.
inline ImagePicker &imagePickerOr(ImagePicker *chosen)
{
    return chosen ? *chosen : NativeImagePicker::instance();
}

// The bar's prefix for a picker failure, by source: "تَعَذَّر فَتح الكاميرا: " or "تَعَذَّر فَتح المَعرِض: ".
QString imagePickFailurePrefix(ImageSource source);
