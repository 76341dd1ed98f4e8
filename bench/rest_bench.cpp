// Every section page of a shop's owner, left alone: the real window (the root, its navigator and the
// page frame) signed in against a stand-in of the back-end that runs in this process on a thread of
// its own, each page opened as the rail opens it, at 420, 1024 and 1366 pixels wide in both looks.
// Once the page has settled (its loads answered, nothing painted for a moment) the UI thread's CPU
// and every paint are counted. A page at rest paints nothing and uses no more than 1 % of a core;
// when one does, the widgets that painted or asked for a new layout are named.
//
//   AtRest/<width>/<look>/<page>                 the grocery's owner, the window 800 px tall, 3 s
//   Lists/<shop>/<data>/<width>/<look>/<page>/<fill>
//       each demo shop's owner (grocery, pharmacy, mobile, and the small second company "other"),
//       its lists as seeded, or cut to no record or one record each; the window 800 px tall
//       ("window"), or at the edge of the page's scrolling content ("edge": as tall as the content
//       needs, then one pixel less, so a list that just fits and one that just does not; the two
//       measures summed). 1 s at each height.
//
//   rest_bench --benchmark_filter='AtRest/1366/dark'     one width and look
//   rest_bench --benchmark_filter='Lists/pharmacy/.*/products'
//
// The stand-in's work runs on its own threads and is not counted.

#include "app.h"
#include "bench_runs.h"
#include "data/api_client.h"
#include "data/database.h"
#include "server.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/app_sections.h"
#include "widgets/navigator.h"
#include "widgets/theme_switch.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Statement.h>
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

// A demo shop and its owner.
struct Shop {
    const char *name;
    const char *ownerPhone;
    const char *companyId;
};
constexpr Shop kShops[] = {
    { "grocery", "+963900000001", "co-grocery" },
    { "pharmacy", "+963900000011", "co-pharmacy" },
    { "mobile", "+963900000021", "co-mobile" },
    { "other", "+963900000101", "co-other" },
};

// What the shop's lists hold: as seeded, or cut to no record or one record each.
enum class Holding { seeded, none, one };

const char *holdingName(Holding holding)
{
    return holding == Holding::seeded ? "seeded" : holding == Holding::none ? "none" : "one";
}

// Cuts every list of the company, and the platform's shared products, to their first `keep` records,
// in the stand-in's file before anyone reads it. The company, its users and its settings stay.
void cutLists(const QString &file, const char *companyId, int keep)
{
    // Through the stand-in's own store: the file's triggers call the functions it registers.
    standin::Store store(file);
    SQLite::Statement cut(store.db(), R"sql(
DELETE FROM docs
WHERE ((company_id = ?1 AND collection NOT IN
          ('companies', 'users', 'expense_categories', 'exchange_rates', 'platform_credit_accounts', 'wa_configs'))
       OR (company_id IS NULL AND collection = 'platform_products'))
  AND rowid NOT IN (SELECT kept.rowid FROM docs kept
                    WHERE kept.collection = docs.collection AND kept.company_id IS docs.company_id
                    ORDER BY kept.created_at, kept.id LIMIT ?2))sql");
    cut.bind(1, companyId);
    cut.bind(2, keep);
    cut.exec();
}

// The signed-in program: a stand-in on its own thread, the state and the root window.
struct Program {
    Program(const Shop &shop, Holding holding) : shop(&shop), holding(holding)
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
        // The daily prompts ask once and wait for an answer; they are measured where they show.
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        standin::ServerOptions options;
        options.dataDir = dir.filePath(QStringLiteral("standin"));
        server = std::make_unique<standin::StandinServer>(options);
        const int port = server->bind();
        if (holding != Holding::seeded)
            cutLists(QDir(options.dataDir).filePath(QStringLiteral("standin.sqlite")), shop.companyId,
                holding == Holding::one ? 1 : 0);
        serving = std::thread([this] { server->run(); });
        api = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("employee_app.sqlite")));
        state = std::make_unique<AppState>(*api, *db, credentials, Clock::system(), connectivity, lifecycle);
        window = std::make_unique<EmployeeApp>(*state);
        window->resize(1366, 800);
        window->show();
        const bool signedIn
            = bench::wait(state->login(QString::fromLatin1(shop.ownerPhone), QStringLiteral("demo1234"), false));
        if (!signedIn)
            std::fprintf(stderr, "rest_bench: the %s owner could not sign in\n", shop.name);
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

    const Shop *shop;
    Holding holding;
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

// One program at a time; another shop or holding signs in a program of its own. A program left
// behind keeps its sync and its pages' timers, so it is closed, its work let finish, and only then
// destroyed.
Program &program(const Shop &shop, Holding holding)
{
    static std::unique_ptr<Program> current;
    if (!current || current->shop != &shop || current->holding != holding) {
        if (current) {
            current->window->hide();
            bench::wait(current->state->logout());
            spinFor(500);
            current.reset();
        }
        current = std::make_unique<Program>(shop, holding);
    }
    return *current;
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

// The sections that show records, in a list, a grid or cards.
const std::vector<AppSection> &listSections()
{
    static const std::vector<AppSection> sections { AppSection::dashboard, AppSection::pos, AppSection::orders,
        AppSection::products, AppSection::categories, AppSection::attributes, AppSection::inventory,
        AppSection::warehouses, AppSection::batches, AppSection::drugInfo, AppSection::prescriptions,
        AppSection::customers, AppSection::suppliers, AppSection::purchaseOrders, AppSection::accounting,
        AppSection::cashSession, AppSection::expenses, AppSection::salesReport, AppSection::deliveries,
        AppSection::vehicles, AppSection::staff, AppSection::branches, AppSection::notifications, AppSection::campaigns,
        AppSection::whatsapp, AppSection::knowledge, AppSection::platformStore, AppSection::platformStoreOrders,
        AppSection::platformCatalog, AppSection::outbox };
    return sections;
}

// How tall the window is while the page rests: 800 px, or at the edge of the page's scrolling
// content: as tall as it needs, then one pixel less (each measured in turn, the figures summed).
enum class Fill { window, edge };

const char *fillName(Fill fill)
{
    return fill == Fill::window ? "window" : "edge";
}

constexpr int kProbeHeight = 360;

// The page's own scrolling list, grid or column: the largest area under the page (the rail and the
// drawer left out) that scrolls, or null.
QAbstractScrollArea *pageScrollArea(QWidget *page)
{
    QAbstractScrollArea *largest = nullptr;
    int largestArea = 0;
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisibleTo(page) || area->viewport()->height() < 100 || area->verticalScrollBar()->maximum() <= 0)
            continue;
        bool inRail = false;
        for (QWidget *up = area; up && up != page; up = up->parentWidget())
            inRail = inRail || up->objectName() == QLatin1String("sideRail")
                || up->objectName() == QLatin1String("drawerHost");
        const int size = area->viewport()->width() * area->viewport()->height();
        if (!inRail && size > largestArea) {
            largest = area;
            largestArea = size;
        }
    }
    return largest;
}

struct Case {
    const Shop *shop;
    Holding holding;
    int width;
    bool dark;
    AppSection section;
    Fill fill;
    int measureMs;
};

void atRest(benchmark::State &bm, const Case &c)
{
    Program &p = program(*c.shop, c.holding);
    WakeCounter counter;
    qApp->installEventFilter(&counter);
    if ((p.window->themeMode() == ThemeMode::Dark) != c.dark)
        p.window->setMode(c.dark ? ThemeMode::Dark : ThemeMode::Light);
    if (p.window->size() != QSize(c.width, 800))
        p.window->resize(c.width, 800);
    navigateToAppSection(p.window->navigator(), c.section);
    // Settled: no request in flight and nothing painted for 700 ms, or `limitMs` gone (a page that
    // never settles is measured as it is). A reply slower than the quiet moment would otherwise be
    // counted as the page's rest on a loaded machine.
    const auto opened = std::chrono::steady_clock::now();
    const auto settle = [&](double limitMs) {
        counter.lastPaint = std::chrono::steady_clock::now();
        const auto from = std::chrono::steady_clock::now();
        while ((msSince(counter.lastPaint) < 700 || p.requestsInFlight() > 0) && msSince(from) < limitMs)
            spinFor(100);
    };
    settle(12000);
    // The day's ad pops up over the home page once, with its countdown: closed as a user closes it.
    if (p.window->navigator()->overlayCount() > 0) {
        p.window->navigator()->closeAllOverlays();
        settle(15000);
    }
    // The heights the page rests at: the window's, or the content's own and one pixel less.
    std::vector<int> heights { 800 };
    if (c.fill == Fill::edge) {
        // The content's height, read where it cannot fit.
        p.window->resize(c.width, kProbeHeight);
        settle(5000);
        QWidget *page = p.window->navigator()->topPage();
        QAbstractScrollArea *area = page ? pageScrollArea(page) : nullptr;
        if (!area) {
            qApp->removeEventFilter(&counter);
            bm.SkipWithError("nothing scrolls on the page at 360 px");
            return;
        }
        const int fits = kProbeHeight + area->verticalScrollBar()->maximum();
        heights = { fits, fits - 1 };
        bm.counters["window_height"] = fits;
    }
    const double settleMs = msSince(opened);
    for (auto _ : bm) {
        double cpuMs = 0;
        double wallMs = 0;
        int paints = 0;
        int layouts = 0;
        int timers = 0;
        int syncsCrossed = 0;
        for (int height : heights) {
            if (p.window->height() != height) {
                p.window->resize(c.width, height);
                settle(12000);
            }
            // The program's own sync every minute shows its spinner and its outcome, which a page at
            // rest may do: a window that a sync crossed is measured again, up to three times.
            for (int attempt = 0; attempt < 3; ++attempt) {
                counter.reset();
                bool synced = p.state->syncing();
                QObject watch;
                QObject::connect(
                    p.state.get(), &AppState::changed, &watch, [&] { synced = synced || p.state->syncing(); });
                const double cpuBefore = bench::threadCpuMs();
                const auto begin = std::chrono::steady_clock::now();
                spinFor(c.measureMs);
                if (!synced || attempt == 2) {
                    cpuMs += bench::threadCpuMs() - cpuBefore;
                    wallMs += msSince(begin);
                    break;
                }
                ++syncsCrossed;
                while (p.state->syncing())
                    spinFor(100);
                settle(5000);
            }
            paints += counter.paints;
            layouts += counter.layouts;
            timers += counter.timers;
        }
        counter.paints = paints;
        bm.counters["syncs_crossed"] = syncsCrossed;
        bm.counters["repaints"] = paints;
        bm.counters["layout_requests"] = layouts;
        bm.counters["timer_ticks"] = timers;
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

void add(const std::string &name, const Case &c)
{
    benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State &bm) { atRest(bm, c); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(bench::runs(1));
}

void registerPages()
{
    // Run once (the test suite's check that the program still ends): every page at one width and look,
    // and the lists of one other shop, each measured briefly.
    const bool once = bench::runOnce();
    const std::vector<int> widths = once ? std::vector<int> { 1366 } : std::vector<int> { 420, 1024, 1366 };
    const std::vector<bool> looks = once ? std::vector<bool> { false } : std::vector<bool> { false, true };
    const Shop &grocery = kShops[0];
    for (int width : widths) {
        for (bool dark : looks) {
            for (AppSection section : ownerSections()) {
                add("AtRest/" + std::to_string(width) + (dark ? "/dark/" : "/light/")
                        + sectionName(section).toStdString(),
                    { &grocery, Holding::seeded, width, dark, section, Fill::window, once ? 100 : 3000 });
            }
        }
    }
    // Grouped by program, so each shop and holding signs in once.
    struct Run {
        const Shop *shop;
        Holding holding;
        std::vector<Fill> fills;
    };
    std::vector<Run> runs {
        { &kShops[1], Holding::seeded, { Fill::window, Fill::edge } },
        { &kShops[0], Holding::seeded, { Fill::edge } },
        { &kShops[2], Holding::seeded, { Fill::window, Fill::edge } },
        { &kShops[3], Holding::seeded, { Fill::window, Fill::edge } },
        { &kShops[1], Holding::none, { Fill::window } },
        { &kShops[0], Holding::one, { Fill::window, Fill::edge } },
    };
    if (once)
        runs = { { &kShops[1], Holding::seeded, { Fill::window } } };
    for (const Run &run : runs) {
        for (int width : widths) {
            for (bool dark : looks) {
                for (AppSection section : listSections()) {
                    for (Fill fill : run.fills) {
                        add(std::string("Lists/") + run.shop->name + "/" + holdingName(run.holding) + "/"
                                + std::to_string(width) + (dark ? "/dark/" : "/light/")
                                + sectionName(section).toStdString() + "/" + fillName(fill),
                            { run.shop, run.holding, width, dark, section, fill, once ? 100 : 1000 });
                    }
                }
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
