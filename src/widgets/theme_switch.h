#pragma once

#include "theme/app_theme.h"

#include <optional>

class QWidget;

// What holds the window's theme mode (the program's root window); screens reach it through
// ThemeSwitch without knowing the window.
class ThemeModeHost
{
public:
    virtual ~ThemeModeHost() = default;
    virtual ThemeMode themeMode() const = 0;
    // Replaces the mode at once and stores it.
    virtual void setMode(ThemeMode mode) = 0;
};

// Reaches the theme mode of the window that holds `context`; nothing happens without such a window.
namespace ThemeSwitch {
std::optional<ThemeMode> currentThemeMode(const QWidget *context);
void setThemeMode(const QWidget *context, ThemeMode mode);
} // namespace ThemeSwitch
