// Every section page of a shop's owner, left alone: the real window (the root, its navigator and the
// page frame) signed in against a stand-in of the back-end that runs in this process on a thread of
// its own, each page opened as the rail opens it, at 420, 1024 and 1366 pixels wide in both looks.
// Once the page has settled (its loads answered, nothing painted for a moment) the UI thread's CPU
// and every paint are counted over 3 s. A page at rest paints nothing and uses no more than 1 % of a
// core; when one does, the widgets that painted or asked for a new layout are named.
//
//   rest_bench                                    every page, every width, both looks
//   rest_bench --benchmark_filter='1366/dark'     one width and look
//
// The stand-in's work runs on its own threads and is not counted.

#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "server.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/app_sections.h"
#include "widgets/navigator.h"
#include "widgets/theme_switch.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using bench::msSince;

// Runs the event loop for `ms` milliseconds, asleep while nothing happens.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QString describe(const QObject *object)
{
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        text += QLatin1Char('#') + object->objectName();
    if (const QObject *parent = object->parent()) {
        text += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
        if (!parent->objectName().isEmpty())
            text += QLatin1Char('#') + parent->objectName();
    }
    return text;
}

// Counts what wakes the UI thread: paints, requests for a new layout and timer ticks, per object.
class WakeCounter : public QObject
{
public:
    int paints = 0;
    int layouts = 0;
    int timers = 0;
    QHash<QString, int> byObject;
    std::chrono::steady_clock::time_point lastPaint = std::chrono::steady_clock::now();

    void reset()
    {
        paints = layouts = timers = 0;
        byObject.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            ++paints;
            lastPaint = std::chrono::steady_clock::now();
            ++byObject[QStringLiteral("paint ") + describe(watched)];
            break;
        case QEvent::LayoutRequest:
            ++layouts;
            ++byObject[QStringLiteral("layout ") + describe(watched)];
            break;
        case QEvent::Timer:
            ++timers;
            ++byObject[QStringLiteral("timer ") + describe(watched)];
            break;
        default:
            break;
        }
        return false;
    }
};

// The signed-in program: a stand-in on its own thread, the state and the root window.
struct Program {
    Program()
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
        // The daily prompts ask once and wait for an answer; they are measured where they show.
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        standin::ServerOptions options;
        options.dataDir = dir.filePath(QStringLiteral("standin"));
        server = std::make_unique<standin::StandinServer>(options);
        const int port = server->bind();
        serving = std::thread([this] { server->run(); });
        api = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, Clock::system(), connectivity, lifecycle);
        window = std::make_unique<EmployeeApp>(*state);
        window->resize(1366, 800);
        window->show();
        const bool signedIn
            = bench::wait(state->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        if (!signedIn)
            std::fprintf(stderr, "rest_bench: the owner could not sign in\n");
        while (state->syncing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The client's replies still running (a reply is a child of its manager until it is deleted).
    qsizetype requestsInFlight() const
    {
        const QList<QNetworkReply *> replies = api->network()->findChildren<QNetworkReply *>();
        return std::count_if(replies.cbegin(), replies.cend(), [](const QNetworkReply *r) { return r->isRunning(); });
    }
    ~Program()
    {
        window.reset();
        state.reset();
        db->shutdown();
        server->stop();
        serving.join();
    }

    QTemporaryDir dir;
    std::unique_ptr<standin::StandinServer> server;
    std::thread serving;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppDatabase> db;
    MemoryCredentialStore credentials;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    std::unique_ptr<AppState> state;
    std::unique_ptr<EmployeeApp> window;
};

Program &program()
{
    static Program *made = new Program; // ends with the process: its threads stop with it
    return *made;
}

// The sections of the rail and the drawer that a shop's owner opens.
const std::vector<AppSection> &ownerSections()
{
    static const std::vector<AppSection> sections { AppSection::dashboard, AppSection::pos, AppSection::orders,
        AppSection::products, AppSection::categories, AppSection::attributes, AppSection::inventory,
        AppSection::warehouses, AppSection::batches, AppSection::drugInfo, AppSection::prescriptions,
        AppSection::customers, AppSection::suppliers, AppSection::purchaseOrders, AppSection::accounting,
        AppSection::cashSession, AppSection::expenses, AppSection::salesReport, AppSection::exchangeRate,
        AppSection::deliveries, AppSection::vehicles, AppSection::staff, AppSection::branches, AppSection::workShift,
        AppSection::switchUser, AppSection::notifications, AppSection::campaigns, AppSection::whatsapp,
        AppSection::assistant, AppSection::knowledge, AppSection::platformStore, AppSection::platformStoreOrders,
        AppSection::platformCatalog, AppSection::account, AppSection::settings, AppSection::outbox };
    return sections;
}

QString sectionName(AppSection section)
{
    return appSectionText(section).section(QLatin1Char('.'), 1);
}

void atRest(benchmark::State &bm, int width, bool dark, AppSection section)
{
    Program &p = program();
    WakeCounter counter;
    qApp->installEventFilter(&counter);
    if ((p.window->themeMode() == ThemeMode::Dark) != dark)
        p.window->setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
    if (p.window->width() != width)
        p.window->resize(width, 800);
    navigateToAppSection(p.window->navigator(), section);
    // Settled: no request in flight and nothing painted for 700 ms, or 12 s gone (a page that never
    // settles is measured as it is). A reply slower than the quiet moment would otherwise be counted
    // as the page's rest on a loaded machine.
    const auto opened = std::chrono::steady_clock::now();
    const auto unsettled = [&](double limitMs) {
        return (msSince(counter.lastPaint) < 700 || p.requestsInFlight() > 0) && msSince(opened) < limitMs;
    };
    counter.lastPaint = opened;
    while (unsettled(12000))
        spinFor(100);
    // The day's ad pops up over the home page once, with its countdown: closed as a user closes it.
    if (p.window->navigator()->overlayCount() > 0) {
        p.window->navigator()->closeAllOverlays();
        counter.lastPaint = std::chrono::steady_clock::now();
        while (unsettled(15000))
            spinFor(100);
    }
    const double settleMs = msSince(opened);
    for (auto _ : bm) {
        // The program's own sync every minute shows its spinner and its outcome, which a page at rest
        // may do: a window that a sync crossed is measured again, up to three times.
        double cpuMs = 0;
        double wallMs = 0;
        int syncsCrossed = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            counter.reset();
            bool synced = p.state->syncing();
            QObject watch;
            QObject::connect(p.state.get(), &AppState::changed, &watch, [&] { synced = synced || p.state->syncing(); });
            const double cpuBefore = threadCpuMs();
            const auto begin = std::chrono::steady_clock::now();
            spinFor(3000);
            cpuMs = threadCpuMs() - cpuBefore;
            wallMs = msSince(begin);
            if (!synced)
                break;
            ++syncsCrossed;
            while (p.state->syncing())
                spinFor(100);
            counter.lastPaint = std::chrono::steady_clock::now();
            while (msSince(counter.lastPaint) < 700)
                spinFor(100);
        }
        bm.counters["syncs_crossed"] = syncsCrossed;
        bm.counters["repaints"] = counter.paints;
        bm.counters["layout_requests"] = counter.layouts;
        bm.counters["timer_ticks"] = counter.timers;
        bm.counters["cpu_pct"] = 100.0 * cpuMs / wallMs;
        bm.counters["settled_ms"] = settleMs;
    }
    qApp->removeEventFilter(&counter);
    const bool quiet = counter.paints == 0 && bm.counters["cpu_pct"] <= 1.0;
    bm.SetLabel(
        quiet ? "at rest (target: repaints <= 0, cpu_pct <= 1)" : "NOT at rest (target: repaints <= 0, cpu_pct <= 1)");
    if (!quiet) {
        QList<std::pair<int, QString>> top;
        for (auto it = counter.byObject.cbegin(); it != counter.byObject.cend(); ++it)
            top.append({ it.value(), it.key() });
        std::sort(top.begin(), top.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (qsizetype i = 0; i < std::min<qsizetype>(top.size(), 6); ++i)
            std::fprintf(stderr, "    %6d  %s\n", top[i].first, qPrintable(top[i].second));
    }
}

void registerPages()
{
    for (int width : { 420, 1024, 1366 }) {
        for (bool dark : { false, true }) {
            for (AppSection section : ownerSections()) {
                const std::string name = "AtRest/" + std::to_string(width) + (dark ? "/dark/" : "/light/")
                    + sectionName(section).toStdString();
                benchmark::RegisterBenchmark(
                    name.c_str(), [width, dark, section](benchmark::State &bm) { atRest(bm, width, dark, section); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(1);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VELMAR-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("rest_bench"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::loadFonts();
    registerPages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    // The stand-in's threads and the database's worker end with the process.
    std::_Exit(0);
}
