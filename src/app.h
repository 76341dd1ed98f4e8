#pragma once

#include "theme/app_theme.h"
#include "widgets/theme_switch.h"

#include <QWidget>

#include <optional>

class AppState;
class QCoreApplication;
class QStackedLayout;
class RootNavigator;

// Gives Qt's own texts in Arabic (the file dialogs, a text field's context menu, the standard buttons)
// from the system's Qt translations, installed by scripts/bootstrap. False, and Qt keeps its English,
// when they are not installed.
bool installQtArabicTexts(QCoreApplication &app);

// The root view: the window with its one page stack, its theme mode and its title.
class EmployeeApp : public QWidget, public ThemeModeHost
{
    Q_OBJECT

public:
    explicit EmployeeApp(AppState &state, QWidget *parent = nullptr);
    ~EmployeeApp() override;

    // The nearest root above `widget` (its window), or none.
    static EmployeeApp *of(const QWidget *widget);

    ThemeMode themeMode() const override { return m_mode; }
    // Replaces the mode at once (with a short cross-fade) and stores it under "theme_mode".
    void setMode(ThemeMode mode) override;

    RootNavigator *navigator() const { return m_navigator; }
    AppState &state() const { return m_state; }

private:
    void applyTheme(bool animate);

    AppState &m_state;
    // Dark until the saved choice has been read.
    ThemeMode m_mode = ThemeMode::Dark;
    RootNavigator *m_navigator;
};

// The home page of the stack: the splash while the session is restored, the login screen without a
// token, the dashboard otherwise.
class RootScreen : public QWidget
{
    Q_OBJECT

public:
    explicit RootScreen(AppState &state, QWidget *parent = nullptr);

    enum class Showing { Splash, Login, Dashboard };
    Showing showing() const { return m_showing; }
    QWidget *current() const;

private:
    void follow();

    AppState &m_state;
    QStackedLayout *m_layout;
    QWidget *m_splash = nullptr;
    QWidget *m_login = nullptr;
    QWidget *m_dashboard = nullptr;
    Showing m_showing = Showing::Splash;
};
