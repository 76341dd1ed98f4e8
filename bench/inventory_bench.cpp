// The stock side's measures, each printed beside its target:
// - the expiry summary over a cache of 100,000 products (it runs after every sync), with the longest
//   time the UI thread is held while it runs;
// - 30,000 stock levels on the inventory page, from the server's reply to a painted list. A small
//   HTTP server inside this program answers the page; the time is counted from the moment its reply
//   is written, so it covers the transfer, the parse, the tiles and the first frame;
// - the inventory page against the stand-in holding the benchmark catalog (VELMAR_BENCH_PRODUCTS
//   products, 100,000 when unset, with three stock rows each): the first page of levels painted, the
//   low-stock filter, the next page when scrolled to the end and the home page's reads, with the memory
//   the page adds and the longest time the UI thread is held. The stand-in is started from
//   VELMAR_STANDIN, or from ../standin/velmar-standin beside this program, and seeded; or
//   VELMAR_SEEDED_STANDIN_PORT names one already running and seeded.

#include "bench_runs.h"
#include "bench_support.h"
#include "bench_window.h"
#include "data/api_client.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "screens/inventory/inventory_screen.h"
#include "services/dashboard_data.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kProducts = 100000;
constexpr int kLevels = 30000;

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

void waitVoid(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(std::move(task), done);
    spinUntil([&] { return *done; });
}

// The longest gap between two turns of the event loop while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_tick.isValid())
                m_longest = std::max(m_longest, double(m_tick.nsecsElapsed()) / 1e6);
            m_tick.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_tick.invalidate();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    double m_longest = 0;
};

// ----- the expiry summary -----------------------------------------------------------------------------

// A cache of 100,000 products: two in three carry dates, one in ten is inactive, and the expiry days
// spread from two months ago to two years ahead, so a few thousand are expiring or expired.
class CacheFile
{
public:
    CacheFile()
    {
        path = dir.filePath(QStringLiteral("employee_app.sqlite"));
        AppDatabase db(path);
        CatalogDelta delta;
        const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 0));
        for (int p = 0; p < kProducts; ++p) {
            CachedProduct product;
            product.id = QStringLiteral("p%1").arg(p);
            product.name = QStringLiteral("صنف رقم %1").arg(p);
            product.sku = QStringLiteral("SKU-%1").arg(p);
            product.basePrice = 1000 + p % 5000;
            product.isActive = p % 10 != 0;
            if (p % 3 != 0) {
                product.expiryDate = today.addDays(-60 + (p * 7919) % 790);
                if (p % 2 == 0)
                    product.productionDate = product.expiryDate->addDays(-(30 + p % 700));
            }
            delta.products.append(product);
        }
        waitVoid(db.applyCatalogDelta(delta));
    }

    QTemporaryDir dir;
    QString path;
};

CacheFile &cacheFile()
{
    static CacheFile file;
    return file;
}

struct Device {
    explicit Device(const QString &path, const QString &baseUrl = QStringLiteral("http://127.0.0.1:9/api"))
        : api(baseUrl), db(path), state(api, db, credentials, clock)
    { }
    ~Device() { db.shutdown(); }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    AppState state;
};

void BM_ExpirySummary(benchmark::State &state)
{
    Device device(cacheFile().path);
    waitVoid(device.state.recomputeExpiry()); // the connection opened, as after a sync
    StallProbe probe;
    std::vector<double> stalls;
    for (auto _ : state) {
        probe.start();
        waitVoid(device.state.recomputeExpiry());
        stalls.push_back(probe.stop());
    }
    const ExpirySummary &summary = device.state.expirySummary();
    state.counters["max_ui_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["expiring"] = summary.expiringCount;
    state.counters["expired"] = summary.expiredCount;
    state.SetLabel("target: time_ms <= 150, max_ui_stall_ms <= 50 (100,000 cached products)");
}
BENCHMARK(BM_ExpirySummary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(10));

// ----- 30,000 levels ----------------------------------------------------------------------------------

QByteArray levelsReply()
{
    const QString colours[] = { QStringLiteral("أحمر"), QStringLiteral("أسود"), QStringLiteral("أبيض") };
    const QString sizes[] = { QStringLiteral("صغير"), QStringLiteral("وسط"), QStringLiteral("كبير") };
    QJsonArray levels;
    for (int i = 0; i < kLevels; ++i) {
        QJsonObject variant { { QStringLiteral("id"), QStringLiteral("v%1").arg(i) },
            { QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(i) },
            { QStringLiteral("product"),
                QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i / 3) },
                    { QStringLiteral("name"), QStringLiteral("صنف تجريبي رقم %1").arg(i / 3) } } } };
        if (i % 2 == 0)
            variant.insert(QStringLiteral("color"), QJsonObject { { QStringLiteral("name"), colours[i % 3] } });
        if (i % 3 == 0)
            variant.insert(QStringLiteral("size"), QJsonObject { { QStringLiteral("name"), sizes[i % 3] } });
        levels.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("l%1").arg(i) },
            { QStringLiteral("variantId"), QStringLiteral("v%1").arg(i) },
            { QStringLiteral("warehouseId"), QStringLiteral("w%1").arg(i % 2) },
            { QStringLiteral("quantity"), double(i % 40) },
            { QStringLiteral("reorderPoint"), i % 4 == 0 ? QJsonValue(5) : QJsonValue(QJsonValue::Null) },
            { QStringLiteral("autoReorderEnabled"), QJsonValue::Null },
            { QStringLiteral("reorderQuantity"), QJsonValue::Null }, { QStringLiteral("variant"), variant },
            { QStringLiteral("warehouse"),
                QJsonObject { { QStringLiteral("id"), QStringLiteral("w%1").arg(i % 2) },
                    { QStringLiteral("name"), QStringLiteral("مستودع %1").arg(i % 2) } } } });
    }
    return QJsonDocument(levels).toJson(QJsonDocument::Compact);
}

// Answers the page's two reads: the warehouses, and the levels (noting when that reply is written).
class LevelsServer : public QObject
{
public:
    explicit LevelsServer(QByteArray levels) : m_levels(std::move(levels))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_server.serverPort()); }
    std::optional<std::chrono::steady_clock::time_point> levelsSent;

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray target = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        buffer.remove(0, end + 4);
        const bool levels = target.contains("/stock/levels");
        const QByteArray body = levels ? m_levels
            : target.contains("/warehouses")
            ? QByteArray(R"([{"id":"w0","name":"مستودع 0","isDefault":true},{"id":"w1","name":"مستودع 1"}])")
            : QByteArray("[]");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        if (levels)
            levelsSent = std::chrono::steady_clock::now();
    }

    QTcpServer m_server;
    QByteArray m_levels;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

void BM_LevelsReadyFromTheReply(benchmark::State &state)
{
    LevelsServer server(levelsReply());
    QTemporaryDir dir;
    std::vector<double> fromReply;
    std::vector<double> fromOpen;
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(dir.filePath(QStringLiteral("employee_app.sqlite")), server.baseUrl());
        server.levelsSent.reset();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        auto *screen = new InventoryScreen(device->state);
        screen->resize(1280, 820);
        screen->show();
        spinUntil([&] {
            return screen->levelsView()->phase() == AsyncViewBase::Phase::content && screen->levelsList()
                && screen->levelsList()->model()->rowCount() == kLevels;
        });
        screen->levelsList()->repaint(); // the first frame of the list
        const auto ready = std::chrono::steady_clock::now();
        fromOpen.push_back(std::chrono::duration<double, std::milli>(ready - begin).count());
        if (server.levelsSent)
            fromReply.push_back(std::chrono::duration<double, std::milli>(ready - *server.levelsSent).count());
        state.PauseTiming();
        delete screen;
        device.reset();
        state.ResumeTiming();
    }
    if (fromReply.empty()) {
        state.SkipWithError("the levels were never asked for");
        return;
    }
    state.counters["from_reply_max_ms"] = *std::max_element(fromReply.begin(), fromReply.end());
    state.counters["from_open_max_ms"] = *std::max_element(fromOpen.begin(), fromOpen.end());
    state.SetLabel("target: from_reply_max_ms <= 1500 (30,000 levels)");
}
BENCHMARK(BM_LevelsReadyFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

// ----- the page against the stand-in at the catalog's size --------------------------------------------

// The stand-in on a free port, seeded with the benchmark catalog for the grocery; `token` is its
// owner's.
class SeededStandin
{
public:
    SeededStandin()
    {
        // A stand-in already running and seeded (its port), to measure again without seeding again.
        m_port = qEnvironmentVariableIntValue("VELMAR_SEEDED_STANDIN_PORT");
        if (m_port <= 0)
            startAndSeed();
        token = QJsonDocument::fromJson(post(QStringLiteral("/api/auth/login"),
                                            { { QStringLiteral("phone"), QStringLiteral("+963900000001") },
                                                { QStringLiteral("password"), QStringLiteral("demo1234") } }))
                    .object()
                    .value(QStringLiteral("accessToken"))
                    .toString();
    }
    ~SeededStandin()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_port); }
    QString token;

private:
    void startAndSeed()
    {
        m_port = bench::startStandin(m_process, m_data.path());

        const bench::CatalogSize size = bench::catalogSize();
        QElapsedTimer clock;
        clock.start();
        post(QStringLiteral("/_control/catalog/bulk"),
            { { QStringLiteral("companyId"), QStringLiteral("co-grocery") },
                { QStringLiteral("products"), size.products }, { QStringLiteral("variants"), size.variants },
                { QStringLiteral("stockLevels"), size.stockRows } });
        std::fprintf(stderr, "stand-in seeded with %s products, %s stock rows in %.1f s\n",
            bench::grouped(size.products).c_str(), bench::grouped(size.stockRows).c_str(),
            double(clock.elapsed()) / 1000.0);
    }

    QByteArray post(const QString &path, const QJsonObject &body)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(900000);
        QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        spinUntil([&] { return reply->isFinished(); });
        const QByteArray out = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(path.toStdString() + " failed: " + out.left(300).toStdString());
        reply->deleteLater();
        return out;
    }

    QTemporaryDir m_data;
    QProcess m_process;
    QNetworkAccessManager m_network;
    int m_port = 0;
};

SeededStandin &seededStandin()
{
    static SeededStandin standin;
    return standin;
}

// A device whose catalog is taken as up to date: no pull of the whole catalog starts beside the page.
struct QuietDevice {
    explicit QuietDevice(const QString &path, const QString &baseUrl)
        : api(baseUrl), db(path), state(api, db, credentials, clock, connectivity, lifecycle)
    { }
    ~QuietDevice() { db.shutdown(); }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state;
};

bool showsRows(InventoryScreen *screen)
{
    return screen->levelsView()->phase() == AsyncViewBase::Phase::content && screen->levelsList()
        && screen->levelsList()->model()->rowCount() > 0;
}

void BM_LevelsPagesAtCatalogSize(benchmark::State &state)
{
    SeededStandin &standin = seededStandin();
    QTemporaryDir dir;
    StallProbe probe;
    std::vector<double> first;
    std::vector<double> low;
    std::vector<double> next;
    std::vector<double> memory;
    std::vector<double> bare;
    double stall = 0;
    for (auto _ : state) {
        auto device
            = std::make_unique<QuietDevice>(dir.filePath(QStringLiteral("employee_app.sqlite")), standin.baseUrl());
        device->api.accessToken = standin.token;
        // The same first read without the page: what of the page's time is the stand-in's.
        auto bareBegin = std::chrono::steady_clock::now();
        bench::wait(device->api.getStockLevelsPage(false, QString(), 50, 0));
        bare.push_back(bench::msSince(bareBegin));
        const double before = bench::residentMb();
        probe.start();
        auto begin = std::chrono::steady_clock::now();
        auto *screen = new InventoryScreen(device->state);
        screen->resize(1280, 820);
        screen->show();
        spinUntil([&] { return showsRows(screen); });
        screen->levelsList()->repaint();
        first.push_back(bench::msSince(begin));

        begin = std::chrono::steady_clock::now();
        screen->toggleLowOnly();
        spinUntil([&] { return showsRows(screen); });
        screen->levelsList()->repaint();
        low.push_back(bench::msSince(begin));

        QListView *list = screen->levelsList();
        const int rows = list->model()->rowCount();
        begin = std::chrono::steady_clock::now();
        list->scrollToBottom();
        spinUntil([&] { return list->model()->rowCount() > rows; });
        list->repaint();
        next.push_back(bench::msSince(begin));
        memory.push_back(bench::residentMb() - before);
        const double held = probe.stop();
        stall = std::max(stall, held);
        std::fprintf(stderr,
            "bare read %.0f ms, first page %.0f ms, low filter %.0f ms, next page %.0f ms, +%.1f MB, UI held %.1f ms\n",
            bare.back(), first.back(), low.back(), next.back(), memory.back(), held);
        delete screen;
        device.reset();
    }
    state.counters["first_page_max_ms"] = *std::max_element(first.begin(), first.end());
    state.counters["low_filter_max_ms"] = *std::max_element(low.begin(), low.end());
    state.counters["next_page_max_ms"] = *std::max_element(next.begin(), next.end());
    state.counters["extra_memory_max_mb"] = *std::max_element(memory.begin(), memory.end());
    state.counters["max_ui_stall_ms"] = stall;
    state.counters["bare_read_max_ms"] = *std::max_element(bare.begin(), bare.end());
    state.SetLabel("target: first_page_max_ms <= 1500, low_filter_max_ms <= 1500, extra_memory_max_mb <= 50, "
                   "max_ui_stall_ms <= 50 ("
        + bench::grouped(bench::catalogSize().stockRows) + " stock rows)");
}
BENCHMARK(BM_LevelsPagesAtCatalogSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

// The home page's low-stock card: its few rows, read beside nothing else.
void BM_HomeLowStockAtCatalogSize(benchmark::State &state)
{
    SeededStandin &standin = seededStandin();
    QTemporaryDir dir;
    QuietDevice device(dir.filePath(QStringLiteral("employee_app.sqlite")), standin.baseUrl());
    device.api.accessToken = standin.token;
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const dashboard_data::DashboardData data = bench::wait(dashboard_data::loadDashboard(&device.api));
        times.push_back(bench::msSince(begin));
        benchmark::DoNotOptimize(data.lowStock.size());
    }
    state.counters["load_max_ms"] = *std::max_element(times.begin(), times.end());
    state.SetLabel("the home page's three reads, its low stock a page of "
        + std::to_string(dashboard_data::kLowStockRows) + " rows");
}
BENCHMARK(BM_HomeLowStockAtCatalogSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
