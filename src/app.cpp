#include "app.h"

#include "screens/home/dashboard_screen.h"
#include "screens/login/login_screen.h"
#include "section_screens.h"
#include "state/app_state.h"
#include "widgets/brand_logo.h"
#include "widgets/market_rate_prompt.h"
#include "widgets/navigator.h"
#include "widgets/shift_prompts.h"
#include "widgets/ux/spinner.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QPropertyAnimation>
#include <QSettings>
#include <QStackedLayout>
#include <QTranslator>

using namespace kit;

namespace {

constexpr auto kThemeModeKey = "theme_mode";

ThemeMode readThemeMode()
{
    const QString saved = QSettings().value(QLatin1String(kThemeModeKey)).toString();
    if (saved == QLatin1String("light"))
        return ThemeMode::Light;
    if (saved == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::System;
}

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

// The file dialog's type column names a folder through a context that Qt 6 moved its texts to; the
// Arabic catalogue has them only under the file dialog's own context, where Qt 5 kept them.
class FileTypeTexts final : public QTranslator
{
public:
    FileTypeTexts(const QTranslator &qt, QObject *parent) : QTranslator(parent), m_qt(qt) { }

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return m_qt.translate("QFileDialog", sourceText, nullptr, n);
    }

private:
    const QTranslator &m_qt;
};

// The splash: the navy page with the logo and a spinner while the saved session is restored.
class SplashScreen : public QWidget
{
public:
    explicit SplashScreen(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("splash"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#splash { background: #0B1D3A; }"));
        auto *layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(new BrandLogo(BrandLogoVariant::lockup, 56, QColor(Qt::white), QColor(0xFFE8C77A), this), 0,
            Qt::AlignHCenter);
        layout->addSpacing(20);
        layout->addWidget(new Spinner(26, 2.5, QColor::fromRgba(Brand::gold), this), 0, Qt::AlignHCenter);
        layout->addStretch();
    }
};

} // namespace

bool installQtArabicTexts(QCoreApplication &app)
{
    auto *qt = new QTranslator(&app);
    // "qt_ar" brings the catalogues of the modules with it (qtbase_ar, qtmultimedia_ar).
    if (!qt->load(QLocale(QLocale::Arabic), QStringLiteral("qt"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    QCoreApplication::installTranslator(new FileTypeTexts(*qt, &app));
    return true;
}

EmployeeApp::EmployeeApp(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setWindowTitle(QStringLiteral("VELMAR — إدارة المتجر"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumSize(360, 560);
    resize(1280, 800);
    // The look is in place before the first page is made: set afterwards, it would polish, restyle and
    // re-font every widget made so far, once for the style, the palette, the font and the sheet each.
    m_mode = readThemeMode();
    applyTheme(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new RootNavigator(RootNavigator::RootFactory());
    m_navigator->setAppState(&m_state);
    m_navigator->setSectionFactory(createSectionScreen);
    setRouteTable(programRoutes());
    // The prompt gates sit once around the whole page stack, the work-shift gate outside the
    // market-rate gate, and open their dialogs through the navigator.
    layout->addWidget(new WorkShiftPromptGate(m_state, new MarketRatePromptGate(m_state, m_navigator), this));
    // The first page is built once the navigator is in its place: moved there afterwards, each of its
    // widgets would be styled again, once per move.
    m_navigator->setRootFactory([this] { return new RootScreen(m_state); });
}

EmployeeApp::~EmployeeApp() = default;

EmployeeApp *EmployeeApp::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *root = qobject_cast<EmployeeApp *>(const_cast<QWidget *>(w)))
            return root;
    }
    return nullptr;
}

void EmployeeApp::setMode(ThemeMode mode)
{
    m_mode = mode;
    applyTheme(isVisible());
    QSettings().setValue(QLatin1String(kThemeModeKey), themeModeName(mode));
}

void EmployeeApp::applyTheme(bool animate)
{
    const bool dark = m_mode == ThemeMode::Dark || (m_mode == ThemeMode::System && AppTheme::systemPrefersDark());
    if (animate && dark != AppTheme::isDark()) {
        // A 200 ms cross-fade: the old look fades out over the new one.
        auto *snapshot = new QLabel(this);
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        snapshot->show();
        snapshot->raise();
        auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
        fade->setDuration(200);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start();
    }
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        AppTheme::apply(*app, dark);
        installUxInputRules(*app);
    }
}

RootScreen::RootScreen(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_layout(new QStackedLayout(this))
{
    connect(&m_state, &AppState::changed, this, &RootScreen::follow);
    follow();
}

QWidget *RootScreen::current() const
{
    return m_layout->currentWidget();
}

void RootScreen::follow()
{
    Showing next = Showing::Dashboard;
    if (m_state.restoring())
        next = Showing::Splash;
    else if (!m_state.isAuthenticated())
        next = Showing::Login;

    if (next == m_showing && current())
        return;
    m_showing = next;
    QWidget **slot = next == Showing::Splash ? &m_splash : next == Showing::Login ? &m_login : &m_dashboard;
    if (!*slot) {
        if (next == Showing::Splash)
            *slot = new SplashScreen(this);
        else if (next == Showing::Login)
            *slot = new LoginScreen(m_state, this);
        else
            *slot = new DashboardScreen(m_state, this);
        m_layout->addWidget(*slot);
    }
    m_layout->setCurrentWidget(*slot);
    // A page that is left behind is dropped, so the next visit starts fresh.
    for (QWidget **other : { &m_splash, &m_login, &m_dashboard }) {
        if (other != slot && *other) {
            m_layout->removeWidget(*other);
            (*other)->deleteLater();
            *other = nullptr;
        }
    }
}
