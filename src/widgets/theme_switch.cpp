/*
 * Finds the theme mode by walking from a widget up through its parents to the nearest
 * ThemeModeHost. Without one, reading gives no value and setting changes nothing.
 */
#include "widgets/theme_switch.h"

#include <QWidget>

namespace {

ThemeModeHost *hostOf(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *host = dynamic_cast<ThemeModeHost *>(const_cast<QWidget *>(w)))
            return host;
    }
    return nullptr;
}

} // namespace

std::optional<ThemeMode> ThemeSwitch::currentThemeMode(const QWidget *context)
{
    if (ThemeModeHost *host = hostOf(context))
        return host->themeMode();
    return std::nullopt;
}

void ThemeSwitch::setThemeMode(const QWidget *context, ThemeMode mode)
{
    if (ThemeModeHost *host = hostOf(context))
        host->setMode(mode);
}
