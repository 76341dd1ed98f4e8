#pragma once

// The delivery statuses as the logistics pages show them: the tone of a status's badge, the icon of
// its list tile, and the kit button of an action.

#include "services/delivery_view.h"
#include "widgets/ux/ux_badge.h"
#include "widgets/ux/ux_button.h"

#include <functional>

namespace logistics {

// "pending" and unknown codes are neutral: a delivery waiting for a driver is not yet a warning.
kit::UxTone toneFor(const QString &status);
// The Material icon name of a status's list tile.
QString listIconFor(const QString &status);
kit::UxIcon actionIcon(delivery_view::Action action);
kit::UxButtonVariant actionVariant(delivery_view::ActionStyle style);
// The button of an action; without a handler (busy) it is drawn disabled.
kit::UxButton *actionButton(const delivery_view::ActionSpec &spec, kit::UxButtonSize size, bool expanded,
    std::function<void()> onPressed, QWidget *parent);

} // namespace logistics
