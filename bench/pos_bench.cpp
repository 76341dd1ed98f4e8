// The selling page's own measures over a generated cache of 100,000 products, 150,000 variants and
// 300,000 stock rows, each printed beside its target: the grid ready from a cold connection, the name
// search per keystroke, and a scanned code into the cart. The page runs offscreen with its real
// database worker; the longest stall of the UI thread while the grid loads is reported too.

#include "data/api_client.h"
#include "data/currency.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "screens/pos/pos_home_screen.h"
#include "screens/pos/pos_product_grid.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

template<typename T> T wait(QCoro::Task<T> task)
{
    struct Slot {
        bool done = false;
        std::optional<T> value;
    };
    auto slot = std::make_shared<Slot>();
    [](QCoro::Task<T> t, std::shared_ptr<Slot> s) -> QCoro::Task<> {
        s->value.emplace(co_await std::move(t));
        s->done = true;
    }(std::move(task), slot);
    spinUntil([&] { return slot->done; });
    return std::move(*slot->value);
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

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[size_t(p * double(samples.size() - 1))];
}

double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

const char *const kWords[] = { "قهوة", "شاي", "أرز", "سكر", "حليب", "إبريق", "عسل", "زيت", "مكتبة", "مستشفى" };

// The generated cache, written once.
class CacheFile
{
public:
    CacheFile()
    {
        path = dir.filePath(QStringLiteral("employee_app.sqlite"));
        AppDatabase db(path);
        CatalogDelta delta;
        for (int c = 0; c < 40; ++c)
            delta.categories.append({ QStringLiteral("c%1").arg(c), QStringLiteral("فئة %1").arg(c), std::nullopt });
        for (int p = 0; p < 100000; ++p) {
            CachedProduct product;
            product.id = QStringLiteral("p%1").arg(p);
            product.name = QStringLiteral("%1 %2 صنف %3")
                               .arg(QString::fromUtf8(kWords[p % 10]), QString::fromUtf8(kWords[(p / 10) % 10]))
                               .arg(p);
            product.sku = QStringLiteral("SKU-%1").arg(p);
            product.barcode = QStringLiteral("62910%1").arg(p, 8, 10, QLatin1Char('0'));
            product.basePrice = 1000 + p % 5000;
            product.pricingCurrency = p % 7 == 0 ? QStringLiteral("USD") : QStringLiteral("SYP");
            if (p % 7 == 0)
                product.basePrice = 1 + (p % 50) / 10.0;
            product.unitOfMeasure = p % 11 == 0 ? QStringLiteral("kg") : QStringLiteral("piece");
            product.categoryId = QStringLiteral("c%1").arg(p % 40);
            delta.products.append(product);
        }
        for (int v = 0; v < 150000; ++v) {
            CachedVariant variant;
            variant.id = QStringLiteral("v%1").arg(v);
            variant.productId = QStringLiteral("p%1").arg(v % 100000);
            variant.sku = QStringLiteral("VSKU-%1").arg(v);
            variant.barcode = QStringLiteral("78%1").arg(v, 10, 10, QLatin1Char('0'));
            delta.variants.append(variant);
        }
        for (int s = 0; s < 300000; ++s)
            delta.stockLevels.append(
                { QStringLiteral("v%1").arg(s % 150000), QStringLiteral("w%1").arg(s / 150000), 5 });
        waitVoid(db.applyCatalogDelta(delta));
        waitVoid(db.setMeta(QStringLiteral("usd_buy_rate"), QStringLiteral("14600")));
        waitVoid(db.setMeta(QStringLiteral("usd_sell_rate"), QStringLiteral("14750")));
    }

    QTemporaryDir dir;
    QString path;
};

CacheFile &cacheFile()
{
    static CacheFile file;
    return file;
}

// An application state over the cache file on a connection of its own.
struct Page {
    Page() : db(cacheFile().path), state(api, db, credentials, clock) { }
    ~Page()
    {
        delete screen;
        db.shutdown();
    }
    PosHomeScreen *open()
    {
        screen = new PosHomeScreen(state);
        screen->resize(1280, 820);
        screen->show();
        return screen;
    }

    ApiClient api { QStringLiteral("http://127.0.0.1:9/api") };
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock;
    AppState state;
    PosHomeScreen *screen = nullptr;
};

void BM_PosGridReadyCold(benchmark::State &state)
{
    cacheFile();
    std::vector<double> stalls;
    std::vector<double> builds;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>(); // a new connection: nothing of the catalog is held in memory
        state.ResumeTiming();
        double longestStall = 0;
        QElapsedTimer tick;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (tick.isValid())
                longestStall = std::max(longestStall, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        const auto begin = std::chrono::steady_clock::now();
        PosHomeScreen *screen = page->open();
        builds.push_back(msSince(begin));
        // From here the catalog loads; the page itself was built above.
        probe.start();
        spinUntil([&] { return !screen->loading(); });
        QCoreApplication::processEvents(); // the first frame of the grid
        probe.stop();
        stalls.push_back(longestStall);
        if (screen->grid()->count() != 100000)
            state.SkipWithError("the grid does not show the whole catalog");
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["max_ui_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["page_build_ms"] = *std::max_element(builds.begin(), builds.end());
    state.SetLabel("target: <= 1500 ms cold (DESIGN 5); UI thread never blocked > 50 ms");
}
BENCHMARK(BM_PosGridReadyCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same page's database reads alone on a new connection, to see what the page adds to them.
void BM_PosGridDatabaseReadsCold(benchmark::State &state)
{
    cacheFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<AppDatabase>(cacheFile().path);
        state.ResumeTiming();
        auto variants = wait(db->variantsByProduct());
        auto categories = wait(db->categories());
        auto rate = wait(loadStoredRate(*db));
        auto stock = wait(db->stockByProduct());
        auto products = wait(db->activeProducts());
        benchmark::DoNotOptimize(products.size() + variants.size() + categories.size() + stock.size());
        benchmark::DoNotOptimize(rate);
        state.PauseTiming();
        products.clear();
        variants.clear();
        db.reset();
        state.ResumeTiming();
    }
    state.SetLabel("for comparison: the reads of the grid on a new connection");
}
BENCHMARK(BM_PosGridDatabaseReadsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PosSearchPerKeystroke(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return !screen->loading(); });
    const QStringList typing { QStringLiteral("ق"), QStringLiteral("قه"), QStringLiteral("قهو"), QStringLiteral("قهوه"),
        QStringLiteral("قهوه "), QStringLiteral("قهوه ش"), QStringLiteral("قهوه شا"), QStringLiteral("قهوه شاي"),
        QStringLiteral("ابريق"), QStringLiteral("ابريق عسل") };
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        bool applied = false;
        auto connection = QObject::connect(screen, &PosHomeScreen::filterApplied, [&] { applied = true; });
        const auto begin = std::chrono::steady_clock::now();
        screen->setSearchText(typing[i++ % typing.size()]);
        spinUntil([&] { return applied; });
        QCoreApplication::processEvents(); // the grid's new tiles
        samples.push_back(msSince(begin));
        QObject::disconnect(connection);
        if (i % typing.size() == 0) {
            state.PauseTiming();
            bool cleared = false;
            auto clearing = QObject::connect(screen, &PosHomeScreen::filterApplied, [&] { cleared = true; });
            screen->setSearchText(QString());
            spinUntil([&] { return cleared; });
            QObject::disconnect(clearing);
            state.ResumeTiming();
        }
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.SetLabel("target: <= 30 ms per keystroke (DESIGN 5): folded name filter off the UI thread and the grid, "
                   "100,000 products");
}
BENCHMARK(BM_PosSearchPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

void BM_PosBarcodeToCart(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return !screen->loading(); });
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        // Alternately a variant's own code and a product's code (found after the variant lookup misses).
        const int n = (i++ * 7919) % 100000;
        const QString code = i % 2 ? QStringLiteral("78%1").arg(n, 10, 10, QLatin1Char('0'))
                                   : QStringLiteral("62910%1").arg(n, 8, 10, QLatin1Char('0'));
        const auto begin = std::chrono::steady_clock::now();
        const ScanFeedback feedback = wait(screen->applyBarcodeDelta(code, 1));
        samples.push_back(msSince(begin));
        benchmark::DoNotOptimize(feedback.ok);
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["cart_lines"] = double(screen->cart().size());
    state.SetLabel("target: <= 5 ms scan to cart (DESIGN 5), 150,000 variants");
}
BENCHMARK(BM_PosBarcodeToCart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::loadFonts();
    AppTheme::apply(app, false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
