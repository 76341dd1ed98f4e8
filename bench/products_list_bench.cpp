// The products list at the benchmark catalog's size (VELMAR_BENCH_PRODUCTS, 100,000 when unset), read a
// page at a time, each measure printed beside its target:
//   online   the stand-in seeded with the catalog (POST /_control/catalog/bulk), the list's real client;
//   offline  a server that refuses every connection (nothing listens on port 9), a cache of the same
//            size on disk, and the client's own pauses before it tries an unreachable server again.
// For each: the first page painted from opening the page, the next page painted after scrolling to the
// end, a search's first page painted after Enter (one that many products match and one that few do), a
// category chip's first page painted after its tap, the UI thread's longest busy stretch through all of
// it, and the client's resident memory once the list shows, over what it was before the page opened.
//
// The stand-in is started from VELMAR_STANDIN, or from ../standin/velmar-standin beside this program;
// VELMAR_STANDIN_CORES ("6,7") pins it to those cores with taskset. VELMAR_BENCH_KEEP names a folder
// that keeps the seeded stand-in's data and the cache for the next run of the same size (seeding a few
// hundred thousand products takes minutes). Offline, the page opens after the program has met the
// refusing server once (first_contact_ms: one read of the categories, with the pauses a server not yet
// known to be down is given), as a program that was working when its server went away has; then at
// once (after_s 0), or 31 s later on the client's clock (after_s 31: past the half minute a refusal
// was once known for, as a person working through the list across the minute's sync meets it). The
// offline search of many products is written as people type it, "قهوه" for "قهوة": it finds them
// only folded as the till folds it.

#include "bench_runs.h"
#include "bench_support.h"
#include "bench_window.h"
#include "data/api_client.h"
#include "data/database.h"
#include "data/offline_repository.h"
#include "screens/catalog/products_list_screen.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/ux/ux_input_rules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <time.h>
#include <utility>
#include <vector>

namespace {

using bench::catalogSize;
using bench::msSince;

constexpr int kCategories = 40;
constexpr int kNextPages = 4;

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The heap in use, in MB: unlike the resident size, it does not keep what was freed before.
double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

class Standin
{
public:
    explicit Standin(const QString &dataDir) { m_port = bench::startStandin(m_process, dataDir); }
    ~Standin()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(root() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(7200000);
        QNetworkReply *reply
            = m_network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        spinUntil([reply] { return reply->isFinished(); });
        const QByteArray bytes = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status < 200 || status > 299)
            throw std::runtime_error(path.toStdString() + " failed: " + bytes.left(300).toStdString());
        return QJsonDocument::fromJson(bytes).object();
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_network;
    int m_port = 0;
};

// A cache of the benchmark catalog's size, written once: names as shops write them, a category for
// most products, one and a half variants and three stock rows a product.
void writeCache(const QString &path)
{
    const bench::CatalogSize size = catalogSize();
    AppDatabase db(path);
    CatalogDelta delta;
    for (int c = 0; c < kCategories; ++c)
        delta.categories.append({ QStringLiteral("c%1").arg(c), QStringLiteral("فئة %1").arg(c), std::nullopt });
    for (int p = 0; p < size.products; ++p) {
        CachedProduct product;
        product.id = QStringLiteral("p%1").arg(p);
        product.name = bench::productName(p);
        product.sku = QStringLiteral("SKU-%1").arg(p);
        product.barcode = QStringLiteral("62910%1").arg(p, 8, 10, QLatin1Char('0'));
        product.pricingCurrency = p % 7 == 0 ? QStringLiteral("USD") : QStringLiteral("SYP");
        product.basePrice = p % 7 == 0 ? 1 + (p % 50) / 10.0 : 1000 + p % 5000;
        product.unitOfMeasure = p % 11 == 0 ? QStringLiteral("kg") : QStringLiteral("piece");
        if (p % 23 != 0)
            product.categoryId = QStringLiteral("c%1").arg(p % kCategories);
        product.isActive = p % 17 != 0;
        delta.products.append(std::move(product));
    }
    for (int v = 0; v < size.variants; ++v) {
        CachedVariant variant;
        variant.id = QStringLiteral("v%1").arg(v);
        variant.productId = QStringLiteral("p%1").arg(v % size.products);
        delta.variants.append(std::move(variant));
    }
    for (int s = 0; s < size.stockRows; ++s)
        delta.stockLevels.append(
            { QStringLiteral("v%1").arg(s % size.variants), QStringLiteral("w%1").arg(s / size.variants), 5 });
    bench::wait(db.applyCatalogDelta(std::move(delta)));
    bench::wait(db.setMeta(QStringLiteral("usd_buy_rate"), QStringLiteral("14600")));
    bench::wait(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("14750")));
    db.shutdown();
}

// Where the seeded data is kept: a folder of its own for this run, or VELMAR_BENCH_KEEP.
QDir keptFolder()
{
    static QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("VELMAR_BENCH_KEEP");
    return QDir(kept.isEmpty() ? dir.path() : kept);
}

// The cache file of the catalog's size, written at the first use.
QString cacheFile()
{
    static const QString path = [] {
        const bench::CatalogSize size = catalogSize();
        const QString file = keptFolder().filePath(QStringLiteral("employee_app-%1.sqlite").arg(size.products));
        const QString written = file + QStringLiteral(".written");
        if (!QFile::exists(written)) {
            QFile::remove(file);
            QElapsedTimer clock;
            clock.start();
            writeCache(file);
            std::fprintf(stderr, "cache written with %s products in %.1f s\n", bench::grouped(size.products).c_str(),
                double(clock.elapsed()) / 1000.0);
            QFile mark(written);
            mark.open(QIODevice::WriteOnly);
        }
        // What writing the cache took goes back, so the resident size before a page opens is the program's.
        malloc_trim(0);
        return file;
    }();
    return path;
}

// The stand-in seeded with the catalog, and the grocery owner's token.
struct Server {
    Server()
        : standin((QDir().mkpath(keptFolder().filePath(QStringLiteral("standin"))),
            keptFolder().filePath(QStringLiteral("standin"))))
    {
        const bench::CatalogSize size = catalogSize();
        const QString seeded = keptFolder().filePath(QStringLiteral("seeded-%1").arg(size.products));
        if (!QFile::exists(seeded)) {
            QElapsedTimer clock;
            clock.start();
            standin.call("POST", QStringLiteral("/_control/catalog/bulk"),
                QJsonObject { { QStringLiteral("companyId"), QStringLiteral("co-grocery") },
                    { QStringLiteral("products"), size.products }, { QStringLiteral("variants"), size.variants },
                    { QStringLiteral("stockLevels"), size.stockRows } });
            std::fprintf(stderr, "stand-in seeded with %s products in %.1f s\n", bench::grouped(size.products).c_str(),
                double(clock.elapsed()) / 1000.0);
            QFile mark(seeded);
            mark.open(QIODevice::WriteOnly);
        }
        token = standin
                    .call("POST", QStringLiteral("/api/auth/login"),
                        QJsonObject { { QStringLiteral("phone"), QStringLiteral("+963900000001") },
                            { QStringLiteral("password"), QStringLiteral("demo1234") } })
                    .value(QStringLiteral("accessToken"))
                    .toString();
    }

    Standin standin;
    QString token;
};

Server &server()
{
    static Server instance;
    return instance;
}

// The application state on the cache file, with a client of the stand-in or of a server that refuses.
struct Program {
    enum class Pauses { skipped, real };
    Program(const QString &baseUrl, const QString &dbPath, const QString &token, Pauses pauses = Pauses::skipped)
        : api(baseUrl), db(dbPath), state(api, db, credentials, clock, connectivity, lifecycle)
    {
        api.accessToken = token;
        api.setClock(clock);
        if (pauses == Pauses::skipped)
            api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    }
    ~Program()
    {
        delete screen;
        db.shutdown();
    }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state;
    ProductsListScreen *screen = nullptr;
};

bool loaded(ProductsListScreen *screen)
{
    return screen->view()->phase() != AsyncViewBase::Phase::loading;
}

// Paints the page now, as the window would at its next frame.
void paint(ProductsListScreen *screen)
{
    screen->repaint();
}

// The category of the first chip after "all", as its object name carries it.
std::optional<QString> firstCategoryChip(ProductsListScreen *screen)
{
    const QString prefix = QStringLiteral("chip-");
    for (const QAbstractButton *chip : screen->findChildren<QAbstractButton *>()) {
        const QString name = chip->objectName();
        if (name.startsWith(prefix) && name != prefix + QStringLiteral("all"))
            return name.mid(prefix.size());
    }
    return std::nullopt;
}

struct Findings {
    double firstMs = 0;
    double nextMs = 0;
    double searchAllMs = 0;
    double searchFewMs = 0;
    double chipMs = 0;
    // The UI thread's longest busy stretch while the first page, the next pages and the searches came.
    double openBusyMs = 0;
    double nextBusyMs = 0;
    double searchBusyMs = 0;
    double busyMs = 0;
    // The longest wait between two ticks of the UI thread, throughout.
    double gapMs = 0;
    double residentMb = 0;
    double heapMb = 0;
    int firstRows = 0;
    int chipAll = 0;
    // The rows the search of many products showed on its first page.
    int searchAllRows = 0;
};

Findings measure(Program &program, const QString &searchAll, const QString &searchFew)
{
    Findings found;
    QCoreApplication::processEvents();
    const double before = bench::residentMb();
    const double heapBefore = heapMb();
    bench::UiThreadProbe probe;

    auto begin = std::chrono::steady_clock::now();
    program.screen = new ProductsListScreen(program.state);
    program.screen->resize(1280, 820);
    program.screen->show();
    spinUntil([&] { return loaded(program.screen); });
    paint(program.screen);
    found.firstMs = msSince(begin);
    QListView *list = program.screen->listView();
    if (!list)
        throw std::runtime_error("the list shows no products");
    found.firstRows = list->model()->rowCount();
    std::pair<double, double> stretch = probe.take();
    found.openBusyMs = stretch.first;
    found.gapMs = stretch.second;
    const auto chips = program.screen->chipTexts();
    found.chipAll = chips.isEmpty() ? 0 : chips.first().second;
    for (int settle = 0; settle < 20; ++settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    found.residentMb = bench::residentMb() - before;
    found.heapMb = heapMb() - heapBefore;

    for (int page = 0; page < kNextPages; ++page) {
        const int rows = list->model()->rowCount();
        begin = std::chrono::steady_clock::now();
        list->scrollToBottom();
        spinUntil([&] { return list->model()->rowCount() > rows; });
        paint(program.screen);
        found.nextMs = std::max(found.nextMs, msSince(begin));
    }

    stretch = probe.take();
    found.nextBusyMs = stretch.first;
    found.gapMs = std::max(found.gapMs, stretch.second);
    for (const auto &[search, into] :
        { std::pair { searchAll, &found.searchAllMs }, std::pair { searchFew, &found.searchFewMs } }) {
        program.screen->searchField()->setText(search);
        begin = std::chrono::steady_clock::now();
        program.screen->submitSearch();
        spinUntil([&] { return loaded(program.screen); });
        paint(program.screen);
        *into = msSince(begin);
        if (into == &found.searchAllMs && program.screen->listView())
            found.searchAllRows = program.screen->listView()->model()->rowCount();
    }
    program.screen->clearSearch();
    spinUntil([&] { return loaded(program.screen); });
    const std::optional<QString> category = firstCategoryChip(program.screen);
    if (!category)
        throw std::runtime_error("the list shows no category chip");
    begin = std::chrono::steady_clock::now();
    program.screen->selectCategory(category);
    spinUntil([&] { return loaded(program.screen); });
    paint(program.screen);
    found.chipMs = msSince(begin);
    stretch = probe.take();
    found.searchBusyMs = stretch.first;
    found.gapMs = std::max(found.gapMs, stretch.second);
    found.busyMs = std::max({ found.openBusyMs, found.nextBusyMs, found.searchBusyMs });
    return found;
}

void report(benchmark::State &state, const std::vector<Findings> &runs)
{
    const auto worst = [&runs](double Findings::*field) {
        double out = 0;
        for (const Findings &run : runs)
            out = std::max(out, run.*field);
        return out;
    };
    state.counters["first_page_ms"] = worst(&Findings::firstMs);
    state.counters["next_page_ms"] = worst(&Findings::nextMs);
    state.counters["search_all_ms"] = worst(&Findings::searchAllMs);
    state.counters["search_few_ms"] = worst(&Findings::searchFewMs);
    state.counters["chip_ms"] = worst(&Findings::chipMs);
    state.counters["max_ui_busy_ms"] = worst(&Findings::busyMs);
    state.counters["open_busy_ms"] = worst(&Findings::openBusyMs);
    state.counters["next_busy_ms"] = worst(&Findings::nextBusyMs);
    state.counters["search_busy_ms"] = worst(&Findings::searchBusyMs);
    state.counters["max_ui_gap_ms"] = worst(&Findings::gapMs);
    state.counters["rss_delta_mb"] = worst(&Findings::residentMb);
    state.counters["heap_delta_mb"] = worst(&Findings::heapMb);
    state.counters["first_rows"] = runs.back().firstRows;
    state.counters["chip_all"] = runs.back().chipAll;
    state.counters["search_all_rows"] = runs.back().searchAllRows;
    const QString label = QStringLiteral("targets: first_page_ms <= 1000, search_all_ms <= 1000, search_few_ms <= "
                                         "1000, chip_ms <= 1000, next_page_ms <= 300, max_ui_busy_ms <= 50, "
                                         "rss_delta_mb <= 50 (heap_delta_mb: the heap's share; %1 products)")
                              .arg(QString::fromStdString(bench::grouped(catalogSize().products)));
    state.SetLabel(label.toStdString());
}

void BM_ProductsListOnline(benchmark::State &state)
{
    Server &online = server();
    const QString cache = cacheFile();
    std::vector<Findings> runs;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<Program>(online.standin.root() + QStringLiteral("/api"), cache, online.token);
        state.ResumeTiming();
        // The stand-in names its products "صنف تجريبي رقم <n>".
        runs.push_back(measure(*program, QStringLiteral("تجريبي"), QStringLiteral("رقم 12345")));
        state.SetIterationTime(runs.back().firstMs / 1000);
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    report(state, runs);
}
BENCHMARK(BM_ProductsListOnline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

void BM_ProductsListOffline(benchmark::State &state)
{
    const QString cache = cacheFile();
    std::vector<Findings> runs;
    double firstContactMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Nothing listens on port 9: every connection is refused at once.
        auto program = std::make_unique<Program>(
            QStringLiteral("http://127.0.0.1:9/api"), cache, QString(), Program::Pauses::real);
        const auto contact = std::chrono::steady_clock::now();
        bench::wait(program->state.offline().listCategories());
        firstContactMs = std::max(firstContactMs, msSince(contact));
        program->clock.advanceSecs(state.range(0));
        state.ResumeTiming();
        runs.push_back(measure(*program, QStringLiteral("قهوه"), QStringLiteral("SKU-12345")));
        state.SetIterationTime(runs.back().firstMs / 1000);
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    report(state, runs);
    state.counters["first_contact_ms"] = firstContactMs;
}
BENCHMARK(BM_ProductsListOffline)
    ->ArgName("after_s")
    ->Arg(0)
    ->Arg(31)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::runs(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
