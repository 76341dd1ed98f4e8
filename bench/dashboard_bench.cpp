/*
 * Most measures here follow one pattern: prepare a page and its data outside the loop, time one
 * action with a steady clock up to a forced repaint, and report the slowest or the 95th percentile
 * run as a counter. The sign-in measure differs: it builds the whole program anew for each run,
 * starts a login and lets signals and a polling condition note in Moments when each card's answer
 * came and when the card filled. It must then let the pull, the logout and the open replies end
 * before it takes the objects down in reverse order. Work on the UI thread proceeds through
 * spinUntil or processEvents.
 */
#include "bench_runs.h"
#include "bench_window.h"
// The home dashboard's and the sales report's own measures, each printed beside its target: each card
// of the home page after a sign-in to a shop of the benchmark catalog's size (VELMAR_BENCH_PRODUCTS,
// 100,000 when unset), beside the full pull that sign-in starts; the page painted from its data with
// 200 activity rows and 50 best sellers, the reflow when the window changes size class, 365 daily bars
// painted, the picker's filter per keystroke over 100,000 names, and the picker ready over 10,000
// products from the server. The pages run offscreen. The sign-in is the real program's window against
// the stand-in in a process of its own (VELMAR_STANDIN, or ../standin/velmar-standin beside this
// program; VELMAR_SEEDED_STANDIN_PORT: one already running and seeded); every other measure uses a small
// local server that answers every request with a canned body.

#include "app.h"
#include "data/api_client.h"
#include "data/database.h"
#include "screens/analytics/sales_report_screen.h"
#include "screens/home/dashboard_screen.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/bar_strip.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kit;

namespace {

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    // It returns without processing anything if the condition already holds. The condition is
    // called again after every batch of events, so one with side effects, like the sign-in
    // measure's, has to bear repeated calls.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

double msSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The data is made in memory, so painting can be timed without a request.
dashboard_data::DashboardData busyDay()
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray activity;
    const char *types[] = { "order", "canceled", "customer" };
    // Rows are 15 minutes apart, newest first: the last of the 200 lies 199 * 900 s back, a little
    // under 50 hours, so the list reaches across several calendar days.
    for (int i = 0; i < 200; ++i)
        activity.append(QJsonObject { { QStringLiteral("type"), QString::fromLatin1(types[i % 3]) },
            { QStringLiteral("title"), QStringLiteral("طلب جديد YAS-%1").arg(1000 + i) },
            { QStringLiteral("subtitle"), QStringLiteral("محمد الأحمد · %1 ل.س").arg(12000 + i * 250) },
            { QStringLiteral("at"), now.addSecs(-i * 900).toUTC().toString(Qt::ISODateWithMs) } });
    QJsonArray top;
    // Quantities fall by 7 from 500 to 157, so the best sellers arrive already in descending
    // order.
    for (int i = 0; i < 50; ++i)
        top.append(QJsonObject { { QStringLiteral("name"), QStringLiteral("منتج رقم %1").arg(i + 1) },
            { QStringLiteral("quantity"), 500 - i * 7 } });
    QJsonArray week;
    // Counting down puts the oldest day first. Six days ago has 150000 + 6 * 35000 = 360000, and
    // today 150000.
    for (int i = 6; i >= 0; --i)
        week.append(QJsonObject { { QStringLiteral("date"), now.date().addDays(-i).toString(Qt::ISODate) },
            { QStringLiteral("total"), 150000 + i * 35000 } });
    dashboard_data::DashboardData data;
    data.summary = QJsonObject { { QStringLiteral("revenueToday"), 1250000 },
        { QStringLiteral("revenueYesterday"), 990000 }, { QStringLiteral("ordersToday"), 42 },
        { QStringLiteral("ordersYesterday"), 37 }, { QStringLiteral("weeklySales"), week },
        { QStringLiteral("recentActivity"), activity }, { QStringLiteral("topProducts"), top } };
    data.valuation = QJsonObject { { QStringLiteral("totalSellValue"), 98000000 },
        { QStringLiteral("totalCostValue"), 76000000 }, { QStringLiteral("itemCount"), 1200 } };
    for (int i = 0; i < 10; ++i)
        data.lowStock.append(QJsonObject { { QStringLiteral("quantity"), i } });
    return data;
}

// The id and the number inside the name come from the same index, which makes each product
// distinct. The name mixes Arabic and Latin text, so a filter can be tried with either.
QByteArray productsReply(int count)
{
    QJsonArray products;
    for (int i = 0; i < count; ++i)
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("prd-%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("صنف تجريبي %1 Item").arg(i) } });
    return QJsonDocument(products).toJson(QJsonDocument::Compact);
}

// Answers every request with the canned body.
class CannedServer : public QTcpServer
{
public:
    explicit CannedServer(QByteArray body) : m_body(std::move(body))
    {
        // The system picks a free port, and baseUrl() reports the one it gave.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // Headers may come in several reads, so they are gathered until the blank line
                    // that ends them. The buffer is then emptied for the next connection.
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(m_body);
                    // Closing right after the write loses nothing: the socket first sends what is
                    // still buffered, then disconnects. That matches the Connection: close header.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(serverPort()); }

private:
    QByteArray m_body;
    QByteArray m_request;
};

// The state is the last member because it is built from the ones above it. It is thus destroyed
// before them, while the database is shut down earlier still, in the destructor's body.
struct Session {
    Session(const QString &baseUrl, const QString &file) : api(baseUrl), db(file)
    {
        api.accessToken = QStringLiteral("bench");
    }
    ~Session() { db.shutdown(); }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state { api, db, credentials, clock, connectivity, lifecycle };
};

// ----- the home page after a sign-in, beside the full pull -----

// The stand-in in a process of its own, its grocery seeded with the benchmark catalog once.
class ScaleStandin
{
public:
    ScaleStandin()
    {
        // An unset or non-numeric variable gives 0. With a positive port no process is started and
        // nothing is seeded, so that server has to hold the catalog already.
        m_port = qEnvironmentVariableIntValue("VELMAR_SEEDED_STANDIN_PORT");
        if (m_port > 0)
            return;
        m_port = bench::startStandin(m_process, m_data.path());
        const bench::CatalogSize size = bench::catalogSize();
        QElapsedTimer clock;
        clock.start();
        // One request asks for the whole catalog, with the counts from bench::catalogSize(),
        // instead of a request per product.
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/_control/catalog/bulk").arg(m_port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Seeding 300,000 products takes minutes, and more beside a build.
        request.setTransferTimeout(3600000);
        const QJsonObject bulk { { QStringLiteral("companyId"), QStringLiteral("co-grocery") },
            { QStringLiteral("products"), size.products }, { QStringLiteral("variants"), size.variants },
            { QStringLiteral("stockLevels"), size.stockRows } };
        QNetworkAccessManager network;
        QNetworkReply *reply = network.post(request, QJsonDocument(bulk).toJson(QJsonDocument::Compact));
        // The manager works through this thread's event loop, so the reply can finish only while
        // events are being processed.
        spinUntil([reply] { return reply->isFinished(); });
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error("seeding the stand-in failed: " + reply->readAll().left(300).toStdString());
        delete reply;
        std::fprintf(stderr, "stand-in seeded with %s products, %s stock rows in %.1f s\n",
            bench::grouped(size.products).c_str(), bench::grouped(size.stockRows).c_str(),
            double(clock.elapsed()) / 1000.0);
    }
    ~ScaleStandin()
    {
        // This is also the way out when a server that was already running was used: its process is
        // not this object's to stop.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Closing the child's standard input is the request to end. It gets 30 seconds for that
        // before it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }

private:
    // Declared before the process, so the data directory is removed after the process object is
    // gone.
    QTemporaryDir m_data;
    QProcess m_process;
    int m_port = 0;
};

ScaleStandin &scaleStandin()
{
    // Built at the first call, so a run that filters out the sign-in measure starts no process.
    // Later calls share the same seeded server.
    static ScaleStandin standin;
    return standin;
}

// When something first happened, in ms from the start of a sign-in.
class Moments
{
public:
    // The clock starts with the object, which is why it is made just before the login and after
    // the window has been shown.
    Moments() { m_clock.start(); }
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    void mark(const std::string &what)
    {
        // The first time stands; later marks of the same name are ignored. Callers may therefore
        // mark on every pass of a polling loop.
        if (!m_at.count(what))
            m_at[what] = now();
    }
    std::optional<double> at(const std::string &what) const
    {
        const auto found = m_at.find(what);
        return found == m_at.end() ? std::nullopt : std::optional<double>(found->second);
    }

private:
    QElapsedTimer m_clock;
    std::map<std::string, double> m_at;
};

// The home page's cards, each with the read that fills it: the first of the summary's cards (they fill
// together), the valuation and the low stock.
struct HomeCard {
    // The name is the key for the moments and the prefix of the counters. The view is the object
    // name looked up in the page, and the path is compared with the whole path of a finished
    // request, without its query.
    const char *name;
    const char *view;
    const char *path;
};
const HomeCard kHomeCards[] = { { "summary", "kpiView", "/api/me/analytics/summary" },
    { "valuation", "valuationView", "/api/me/analytics/inventory-valuation" },
    { "low_stock", "lowStockView", "/api/me/inventory/stock/levels" } };

std::string loadNow()
{
    // The first field is the load average over one minute. It is printed with each run so that a
    // slow one can be set against a busy machine; where the file cannot be opened, a question mark
    // stands in.
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toStdString() : std::string("?");
}

// The owner signs in on a device with an empty cache, so the sign-in starts a full pull of the catalog.
// For each card: the time from the start of the sign-in until it shows what its read answered, and until
// that answer had come; whether the pull was still on its way when the last card filled; and the UI
// thread's longest stall meanwhile.
void BM_HomeCardsAfterSignInBesideAFullPull(benchmark::State &state)
{
    ScaleStandin &standin = scaleStandin();
    std::map<std::string, std::vector<double>> shown;
    std::map<std::string, std::vector<double>> answered;
    std::vector<double> signedIn;
    double stall = 0;
    int besidePull = 0;
    int run = 0;
    for (auto _ : state) {
        // A new directory for each run holds both the settings and the database, which is what
        // makes the cache empty every time.
        QTemporaryDir dir;
        // Format and path are set before the first QSettings object of the run, so the value below
        // lands in the temporary directory and not in the user's own settings.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
        QSettings().setValue(QStringLiteral("market_rate_prompt_enabled"), false);
        // The larger objects are held by pointers so that they can be taken down in a chosen order
        // inside the paused part of the loop, rather than at the end of the scope.
        auto api = std::make_unique<ApiClient>(standin.baseUrl());
        auto db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("employee_app.sqlite")));
        MemoryCredentialStore credentials;
        FakeConnectivity connectivity;
        FakeLifecycle lifecycle;
        auto app = std::make_unique<AppState>(*api, *db, credentials, Clock::system(), connectivity, lifecycle);
        // As the program starts: nothing saved to restore, so the sign-in page.
        bench::wait(app->restoreSession());
        auto window = std::make_unique<EmployeeApp>(*app);
        window->resize(1366, 800);
        window->show();
        // A few passes let the window's first events be handled before the clock starts, so they
        // are not charged to the sign-in.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        Moments moments;
        // The window is the connection's context, so the link ends when the window is reset. That
        // happens while moments, which the handler holds by reference, still exists.
        QObject::connect(
            api->network(), &QNetworkAccessManager::finished, window.get(), [&moments](QNetworkReply *reply) {
                for (const HomeCard &card : kHomeCards) {
                    if (reply->url().path() == QLatin1String(card.path))
                        moments.mark(std::string("answer ") + card.name);
                }
            });
        // The wait's condition runs many times; this remembers which views already have a handler,
        // so none is connected twice.
        std::map<std::string, bool> watched;
        bench::UiThreadProbe probe;
        probe.take();
        const std::string load = loadNow();
        bench::Started<bool> login(app->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        bool pullRan = false;
        const char *failed = nullptr;
        spinUntil([&] {
            // Until the home page exists and has content there is nothing to look up. The first
            // pass that finds it sets the signed in moment; repeated marks change nothing.
            auto *screen = window->findChild<DashboardScreen *>();
            if (!screen || !screen->view()->content())
                return false;
            moments.mark("signed in");
            // Once true it stays true, so a pull that starts and ends before the last card fills
            // is still remembered.
            pullRan = pullRan || app->syncing();
            int done = 0;
            for (const HomeCard &card : kHomeCards) {
                auto *view = screen->view()->content()->findChild<AsyncViewBase *>(QLatin1String(card.view));
                if (!view)
                    continue;
                // A failed read ends the wait at once, since that card might not reach its content
                // and the loop has no time limit.
                if (view->phase() == AsyncViewBase::Phase::error) {
                    failed = card.name;
                    return true;
                }
                // Marked as its read fills it, not when this loop next looks.
                if (!watched[card.name]) {
                    watched[card.name] = true;
                    const std::string name = card.name;
                    QObject::connect(
                        view, &AsyncViewBase::phaseChanged, view, [&moments, name](AsyncViewBase::Phase phase) {
                            if (phase == AsyncViewBase::Phase::content)
                                moments.mark(name);
                        });
                    // The view may have been filled before the handler was connected, and that
                    // signal will not come again, so its present phase is checked too.
                    if (view->phase() == AsyncViewBase::Phase::content)
                        moments.mark(name);
                }
                done += moments.at(card.name) ? 1 : 0;
            }
            // With three cards the wait ends when all three have a mark. A view not found yet adds
            // nothing to the count, so the loop goes on.
            return done == int(std::size(kHomeCards));
        });
        // Runs only after a wait without failure, because it reads the marks of the session and of
        // the cards without checking that they are there. An answer that was not seen is recorded
        // as -1.
        const auto report = [&] {
            const auto [busy, gap] = probe.take();
            stall = std::max(stall, gap);
            const bool pulling = app->syncing();
            // Asked after the last card has filled: the counter gives the number of runs in which
            // the pull outlasted the home page, not those in which it merely started.
            besidePull += pulling ? 1 : 0;
            signedIn.push_back(*moments.at("signed in"));
            std::string line = "sign-in " + std::to_string(++run) + " (load " + load + "): session "
                + std::to_string(int(*moments.at("signed in"))) + " ms";
            for (const HomeCard &card : kHomeCards) {
                shown[card.name].push_back(*moments.at(card.name));
                answered[card.name].push_back(moments.at(std::string("answer ") + card.name).value_or(-1));
                line += std::string(", ") + card.name + " " + std::to_string(int(*moments.at(card.name)))
                    + " ms (answer " + std::to_string(int(answered[card.name].back())) + ")";
            }
            line += pulling ? ", the pull still running" : ", the pull already over";
            std::fprintf(stderr, "%s; UI thread's longest gap %.0f ms, busy %.0f ms\n", line.c_str(), gap, busy);
        };
        if (failed)
            state.SkipWithError((std::string("the home page's read failed: ") + failed).c_str());
        else
            report();

        // The pull ends before the next sign-in, so each starts alike.
        state.PauseTiming();
        // The login is finished first, then the pull, then the logout, all while the state and the
        // window they work with still exist.
        login.take();
        spinUntil([&] { return !app->syncing(); });
        bench::wait(app->logout());
        // No reply is left running when its manager goes.
        spinUntil([&] {
            const QList<QNetworkReply *> replies = api->network()->findChildren<QNetworkReply *>();
            return std::none_of(
                replies.cbegin(), replies.cend(), [](const QNetworkReply *r) { return r->isRunning(); });
        });
        // Users go before what they use: the window is built on the state, and the state on the
        // database and the client.
        window.reset();
        app.reset();
        db->shutdown();
        db.reset();
        api.reset();
        state.ResumeTiming();
        // A run without a pull says little about cards filling beside one. It is reported on
        // standard error and does not make the benchmark fail.
        if (!pullRan && !bench::runOnce())
            std::fprintf(stderr, "no pull ran beside the home page\n");
    }
    // The worst value is what the label sets beside the target. The answer's worst time tells
    // whether a slow card waited for the server or for the page itself.
    for (const HomeCard &card : kHomeCards) {
        state.counters[std::string(card.name) + "_p95_ms"] = bench::percentile(shown[card.name], 0.95);
        state.counters[std::string(card.name) + "_worst_ms"] = bench::percentile(shown[card.name], 1.0);
        state.counters[std::string(card.name) + "_answer_worst_ms"] = bench::percentile(answered[card.name], 1.0);
    }
    state.counters["signed_in_worst_ms"] = bench::percentile(signedIn, 1.0);
    state.counters["beside_pull"] = besidePull;
    state.counters["ui_gap_max_ms"] = stall;
    state.SetLabel("target: summary_worst_ms <= 2000, valuation_worst_ms <= 2000, low_stock_worst_ms <= 2000 ("
        + bench::grouped(bench::catalogSize().products) + " products, from the start of the sign-in)");
}
BENCHMARK(BM_HomeCardsAfterSignInBesideAFullPull)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::runs(7));

void BM_DashboardPaintedFromItsData(benchmark::State &state)
{
    QTemporaryDir dir;
    // The page gets its data directly, so the body can be an empty object; the server is there to
    // give the session an address.
    CannedServer server(QByteArrayLiteral("{}"));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    const dashboard_data::DashboardData data = busyDay();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Timing covers building the widgets, the layout, the first show and one full paint. The
        // data is made once outside the loop, and deleting the page is paused out.
        QWidget *page = buildDashboardContent(session.state, dashboard_data::answeredReads(data), [] {});
        page->resize(1300, 900);
        page->show();
        QCoreApplication::processEvents();
        page->repaint();
        times.push_back(msSince(start));
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
    state.counters["painted_ms"] = *std::max_element(times.begin(), times.end());
    state.SetLabel("target: painted_ms <= 150 (200 activity rows, 50 best sellers)");
}
BENCHMARK(BM_DashboardPaintedFromItsData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

void BM_DashboardReflowOnResize(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(QByteArrayLiteral("{}"));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    QWidget *page = buildDashboardContent(session.state, dashboard_data::answeredReads(busyDay()), [] {});
    page->resize(1300, 900);
    page->show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    bool wide = true;
    for (auto _ : state) {
        // The width changes on every run, first from 1300 to 1000 and then back, so no resize is
        // an empty one. Events are processed before the repaint to let the posted layout work
        // happen inside the measured time.
        wide = !wide;
        const auto start = std::chrono::steady_clock::now();
        page->resize(wide ? 1300 : 1000, 900);
        QCoreApplication::processEvents();
        page->repaint();
        times.push_back(msSince(start));
    }
    delete page;
    std::sort(times.begin(), times.end());
    // After sorting, the index is rounded down: with 40 runs, 39 * 0.95 = 37.05 picks index 37,
    // the third slowest. Two outliers can therefore pass the target unseen.
    state.counters["reflow_p95_ms"] = times[size_t(double(times.size() - 1) * 0.95)];
    state.SetLabel("target: reflow_p95_ms <= 16 (desktop <-> tablet)");
}
BENCHMARK(BM_DashboardReflowOnResize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(40));

void BM_YearOfDailyBarsPainted(benchmark::State &state)
{
    QList<double> fractions;
    // Steps of 37 modulo 100 give uneven neighbours without random numbers: the first bars are
    // 0.02, 0.39, 0.76 and 0.13. The pattern is the same on every run, which keeps results
    // comparable.
    for (int i = 0; i < 365; ++i)
        fractions.append(0.02 + double((i * 37) % 100) / 100);
    BarStrip bars(fractions, {}, 150);
    bars.resize(1200, 150);
    bars.show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The strip is shown and laid out before the loop, so this times painting alone.
        bars.repaint();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    state.counters["paint_p95_ms"] = times[size_t(double(times.size() - 1) * 0.95)];
    state.SetLabel("target: paint_p95_ms <= 2 (365 bars)");
}
BENCHMARK(BM_YearOfDailyBarsPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(50));

// Opens the report's picker over `server` and waits for its list.
QListView *openPicker(RootNavigator &navigator, SalesReportScreen *screen)
{
    // The picker is started without waiting for its result, which would come only after a choice;
    // the loop below drives it instead.
    spawn(screen->pickEntity(), QStringLiteral("bench: picker"));
    QListView *list = nullptr;
    spinUntil([&] {
        QWidget *top = navigator.topRoute();
        // The top route may be missing or still be the report page, and then the search gives null
        // and the wait goes on. The list returned is thus not null, but its rows are left for the
        // caller to check.
        list = top ? top->findChild<QListView *>(QStringLiteral("pickerList")) : nullptr;
        return list != nullptr;
    });
    return list;
}

void BM_PickerFilterPerKeystroke(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(productsReply(100000));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    RootNavigator navigator([] { return new QWidget; });
    navigator.setAppState(&session.state);
    navigator.resize(1280, 820);
    navigator.show();
    auto *screen = new SalesReportScreen(session.state);
    navigator.replace(screen);
    // The picker is opened once, before the timing, so the runs measure filtering and not the
    // loading of 100,000 names.
    QListView *list = openPicker(navigator, screen);
    auto *search = navigator.topRoute()->findChild<QLineEdit *>(QStringLiteral("pickerSearch"));
    // Neighbouring queries differ, also from the last back to the first, so setText changes the
    // text each time. They range from a single letter to longer text; with 21 runs each of the
    // seven is used three times.
    const QStringList queries { QStringLiteral("ص"), QStringLiteral("صن"), QStringLiteral("صنف 9"),
        QStringLiteral("صنف 99"), QStringLiteral("صنف 999"), QStringLiteral("Item"), QString() };
    std::vector<double> times;
    int at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        search->setText(queries[at++ % queries.size()]);
        // No events are processed between the new text and this repaint, so the time holds what
        // runs inside setText and the painting of the visible rows.
        list->viewport()->repaint();
        times.push_back(msSince(start));
    }
    navigator.pop();
    std::sort(times.begin(), times.end());
    state.counters["keystroke_p95_ms"] = times[size_t(double(times.size() - 1) * 0.95)];
    state.SetLabel("target: keystroke_p95_ms <= 30 (100,000 names)");
}
BENCHMARK(BM_PickerFilterPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(21));

void BM_PickerReadyWithTenThousandProducts(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(productsReply(10000));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    RootNavigator navigator([] { return new QWidget; });
    navigator.setAppState(&session.state);
    navigator.resize(1280, 820);
    navigator.show();
    auto *screen = new SalesReportScreen(session.state);
    navigator.replace(screen);
    std::vector<double> times;
    for (auto _ : state) {
        // The clock starts before the picker is opened, so the request, the server's answer and
        // the reading of it are part of the time, up to the first paint.
        const auto start = std::chrono::steady_clock::now();
        QListView *list = openPicker(navigator, screen);
        list->viewport()->repaint();
        times.push_back(msSince(start));
        if (list->model()->rowCount() != 10000)
            state.SkipWithError("the picker does not list every product");
        state.PauseTiming();
        navigator.pop();
        // The closed picker must be gone before the next run, or openPicker could find its list at
        // once and the time would be far too short.
        spinUntil([&] { return navigator.overlayCount() == 0; });
        state.ResumeTiming();
    }
    // The slowest run counts, since with so few runs a percentile would say little more.
    state.counters["ready_ms"] = *std::max_element(times.begin(), times.end());
    state.SetLabel("target: ready_ms <= 1500 (10,000 products)");
}
// Real time is used because much of the work is waiting in the event loop, which processor time
// would leave out. The run count is fixed, so the library does not choose its own.
BENCHMARK(BM_PickerReadyWithTenThousandProducts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::runs(3));

} // namespace

// The functions registered above are run from here; the exit code is whatever the shared runner
// returns.
int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
