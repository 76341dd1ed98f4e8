/*
 * Maps delivery statuses and actions to their look in the kit. Status codes are text and go
 * through tables with a fallback, while actions and styles are enums and go through switches.
 * actionButton joins actionVariant and actionIcon into a finished button; nothing here keeps
 * state.
 */
#include "screens/logistics/delivery_status.h"

#include "utils/code_table.h"
#include "widgets/ux/ux_style.h"

#include <QLabel>

using namespace kit;

namespace logistics {

UxTone toneFor(const QString &status)
{
    return valueOfCode(status,
        { std::pair { "assigned", UxTone::warning }, { "in_transit", UxTone::info }, { "delivered", UxTone::success },
            { "failed", UxTone::danger }, { "canceled", UxTone::danger } },
        UxTone::neutral);
}

QString listIconFor(const QString &status)
{
    // A code without a row gets the truck, the same icon as "in_transit".
    return valueOfCode<QString>(status,
        { { "pending", QStringLiteral("schedule") }, { "assigned", QStringLiteral("assignment_ind") },
            { "in_transit", QStringLiteral("local_shipping") }, { "delivered", QStringLiteral("check_circle_outline") },
            { "failed", QStringLiteral("error_outline") }, { "canceled", QStringLiteral("highlight_off") } },
        QStringLiteral("local_shipping"));
}

UxIcon actionIcon(delivery_view::Action action)
{
    // With no default case, a compiler that checks switches can point out an action added to the
    // enum but not here. The return below serves values outside the enum.
    switch (action) {
    case delivery_view::Action::assign:
        return UxIcon::Person;
    case delivery_view::Action::start:
        return UxIcon::Inventory;
    case delivery_view::Action::deliver:
        return UxIcon::Check;
    case delivery_view::Action::fail:
        return UxIcon::Error;
    case delivery_view::Action::cancel:
        return UxIcon::Close;
    case delivery_view::Action::reopen:
        return UxIcon::Refresh;
    }
    return UxIcon::None;
}

UxButtonVariant actionVariant(delivery_view::ActionStyle style)
{
    // The same pattern as in actionIcon: primary is the result just for a value that is none of
    // the listed styles.
    switch (style) {
    case delivery_view::ActionStyle::outline:
        return UxButtonVariant::outline;
    case delivery_view::ActionStyle::cta:
        return UxButtonVariant::cta;
    case delivery_view::ActionStyle::success:
        return UxButtonVariant::success;
    case delivery_view::ActionStyle::danger:
        return UxButtonVariant::danger;
    }
    return UxButtonVariant::primary;
}

UxButton *actionButton(const delivery_view::ActionSpec &spec, UxButtonSize size, bool expanded,
    std::function<void()> onPressed, QWidget *parent)
{
    auto *button = new UxButton(spec.label, std::move(onPressed), actionVariant(spec.style), size,
        actionIcon(spec.action), expanded, false, parent);
    // The object name contains the displayed label, so rewording an action also changes the name
    // its button is found by.
    button->setObjectName(QStringLiteral("action-") + spec.label);
    return button;
}

} // namespace logistics
