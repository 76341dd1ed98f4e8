// The selling page's own measures over a generated cache of the benchmark catalog (VELMAR_BENCH_PRODUCTS
// products, 100,000 when unset, with one and a half variants and three stock rows each, named as the
// seed's shops name them), each printed beside its target: the grid ready from a cold connection, the
// whole grid complete and the memory its catalog holds, the tiles scrolled to far from the head right
// after the page opens, a scan and a search answered right after the page opens (the first opening of the session and a
// later one), the UI thread's work to follow a delta of 1,000 changed products on an open page, the name search per
// keystroke on the grid and in each picker (the product picker of the sale form and the customer picker), the pickers
// opened, a scanned code into the cart, and the repaints of the page at rest. The page runs offscreen with its real
// database worker; the longest stall of the UI thread while the grid loads is reported too.

#include "bench_runs.h"
#include "bench_support.h"
#include "data/api_client.h"
#include "data/currency.h"
#include "data/database.h"
#include "data/database_catalog.h"
#include "data/sync_pull_reader.h"
#include "screens/pos/new_order_screen.h"
#include "screens/pos/new_order_sheets.h"
#include "screens/pos/pos_home_screen.h"
#include "screens/pos/pos_product_grid.h"
#include "screens/pos/product_picker_sheet.h"
#include "screens/pos/product_tile.h"
#include "screens/pos/scan_banner.h"
#include "services/name_index.h"
#include "services/pos_catalog.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/navigator.h"
#include "widgets/online_status_bar.h"
#include "widgets/page_task.h"
#include "widgets/ux/ux_button.h"
#include "widgets/ux/ux_input_rules.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A benchmark is not program code: it may spin the event loop until a condition holds. It sleeps until
// an event comes (a timer makes sure one does every 50 ms): with a time limit, processEvents polls
// without sleeping, and that busy thread would take a core from the workers being measured.
void spinUntil(const std::function<bool()> &done)
{
    QTimer wake;
    // Not counted among the ticks that wake the page at rest.
    wake.setObjectName(QStringLiteral("benchWake"));
    wake.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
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

// A page's own step, awaited as a plain task.
template<typename T> T wait(PageTask<T> task)
{
    return wait([](PageTask<T> step) -> QCoro::Task<T> { co_return co_await std::move(step); }(std::move(task)));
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

using bench::catalogSize;
using bench::msSince;
using bench::percentile;

// The longest time the UI thread went without handling a 1 ms timer, while it lives.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_tick.isValid())
                longest = std::max(longest, double(m_tick.nsecsElapsed()) / 1e6);
            m_tick.restart();
        });
        m_timer.start();
    }
    double longest = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
};

// What the runs found, for the summary at the end.
struct Findings {
    double gridMs = 0;
    double gridStallMs = 0;
    double completeMs = 0;
    double catalogMb = 0;
    double scrolledFilledMs = 0;
    double scrolledFilledMedianMs = 0;
    double scanAnsweredColdMs = 0;
    double searchAnsweredColdMs = 0;
    double scanAnsweredWarmMs = 0;
    double searchAnsweredWarmMs = 0;
    double followMs = 0;
    double followUiMs = 0;
    double followUiMedianMs = 0;
    double followStallMs = 0;
    double deltaWriteMs = 0;
    double gridSearchP95 = 0;
    double scanP95 = 0;
    double keyboardScanP95 = 0;
    double keyboardScanFromFirstKeyP95 = 0;
    double pickerOpenMs = 0;
    double pickerKeyP95 = 0;
    double pickerKeyMax = 0;
    double customerKeyP95 = 0;
    double customerKeyMax = 0;
    double customerOpenMs = 0;
    int idleRepaints = -1;
    int idleTimers = -1;
};
Findings findings;

// The generated cache, written once.
class CacheFile
{
public:
    CacheFile()
    {
        const bench::CatalogSize size = catalogSize();
        path = dir.filePath(QStringLiteral("employee_app.sqlite"));
        AppDatabase db(path);
        CatalogDelta delta;
        for (int c = 0; c < 40; ++c)
            delta.categories.append({ QStringLiteral("c%1").arg(c), QStringLiteral("فئة %1").arg(c), std::nullopt });
        for (int p = 0; p < size.products; ++p) {
            CachedProduct product;
            product.id = QStringLiteral("p%1").arg(p);
            product.name = bench::productName(p);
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
        for (int v = 0; v < size.variants; ++v) {
            CachedVariant variant;
            variant.id = QStringLiteral("v%1").arg(v);
            variant.productId = QStringLiteral("p%1").arg(v % size.products);
            variant.sku = QStringLiteral("VSKU-%1").arg(v);
            variant.barcode = QStringLiteral("78%1").arg(v, 10, 10, QLatin1Char('0'));
            delta.variants.append(variant);
        }
        for (int s = 0; s < size.stockRows; ++s)
            delta.stockLevels.append(
                { QStringLiteral("v%1").arg(s % size.variants), QStringLiteral("w%1").arg(s / size.variants), 5 });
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
    std::vector<double> ready;
    std::vector<double> complete;
    std::vector<double> memory;
    bool wholeShown = true;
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
        ready.push_back(msSince(begin));
        stalls.push_back(longestStall);
        state.PauseTiming();
        // The rest of the catalog, read in pieces behind the first screen, and what holding it costs.
        const double before = bench::residentMb();
        tick.invalidate();
        probe.start();
        spinUntil([&] { return screen->catalogComplete(); });
        probe.stop();
        stalls.back() = std::max(stalls.back(), longestStall);
        complete.push_back(msSince(begin));
        memory.push_back(bench::residentMb() - before);
        wholeShown = wholeShown && screen->grid()->count() == catalogSize().products;
        page.reset();
        state.ResumeTiming();
    }
    if (!wholeShown)
        state.SkipWithError("the grid does not show the whole catalog");
    findings.gridMs = *std::min_element(ready.begin(), ready.end());
    findings.gridStallMs = *std::max_element(stalls.begin(), stalls.end());
    findings.completeMs = *std::min_element(complete.begin(), complete.end());
    findings.catalogMb = *std::max_element(memory.begin(), memory.end());
    state.counters["max_ui_stall_ms"] = findings.gridStallMs;
    state.counters["page_build_ms"] = *std::max_element(builds.begin(), builds.end());
    state.counters["complete_ms"] = findings.completeMs;
    state.counters["catalog_mb"] = findings.catalogMb;
    state.SetLabel("target: complete_ms <= 1500, max_ui_stall_ms <= 50, catalog_mb <= 300 (the grid cold and the "
                   "catalog held, DESIGN 5)");
}
BENCHMARK(BM_PosGridReadyCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

// A tile filled as the cashier sees it: its product's name and price, and an "إضافة" (or the choice of
// its variants) that can be pressed.
bool tileFilled(ProductTile *tile)
{
    const ProductTileData &data = tile->data();
    if (data.productId.isEmpty() || data.name.isEmpty() || data.priceText.isEmpty() || data.blockedText)
        return false;
    // A product of several variants offers their choice in its place.
    QAbstractButton *add = tile->mainButton();
    return add && add->isEnabled()
        && (add->text() == QStringLiteral("إضافة") || add->text() == data.customActionLabel.value_or(QString()));
}

// The page opened on a new connection and, as soon as its first screen is painted, the grid dragged to
// its end at once: the time from that scroll until every tile on screen is filled (the last product's
// among them), while the rest of the catalog is still being read.
void BM_PosTileScrolledToAfterOpening(benchmark::State &state)
{
    cacheFile();
    std::vector<double> filled;
    std::vector<double> stalls;
    // From the page's opening to the grid's room for every product.
    std::vector<double> room;
    int readRunning = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        wait(page->db.pendingOutboxCount());
        const auto opened = std::chrono::steady_clock::now();
        PosHomeScreen *screen = page->open();
        PosProductGrid *grid = screen->grid();
        // The first screen painted, with room for every product (the scroll bar as the cashier drags it).
        spinUntil([&] { return !screen->loading() && grid->count() == catalogSize().products; });
        QCoreApplication::processEvents();
        room.push_back(msSince(opened));
        const int last = grid->count() - 1;
        state.ResumeTiming();
        StallProbe probe;
        const auto begin = std::chrono::steady_clock::now();
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        spinUntil([&] {
            ProductTile *end = grid->tileFor(last);
            if (!end || !tileFilled(end))
                return false;
            const QList<ProductTile *> shown = grid->visibleTiles();
            return std::all_of(shown.cbegin(), shown.cend(), tileFilled);
        });
        QCoreApplication::processEvents(); // painted
        filled.push_back(msSince(begin));
        stalls.push_back(probe.longest);
        readRunning += screen->catalogComplete() ? 0 : 1;
        state.PauseTiming();
        page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    findings.scrolledFilledMs = percentile(filled, 1.0);
    findings.scrolledFilledMedianMs = percentile(filled, 0.5);
    state.counters["filled_ms"] = findings.scrolledFilledMs;
    state.counters["filled_median_ms"] = findings.scrolledFilledMedianMs;
    state.counters["max_ui_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["read_running_at_filled"] = readRunning;
    state.counters["room_after_open_ms"] = percentile(room, 1.0);
    state.SetLabel("target: filled_ms <= 300, max_ui_stall_ms <= 50 (the tiles scrolled to, far from the head, "
                   "right after the page opens, DESIGN 5; worst run)");
}
BENCHMARK(BM_PosTileScrolledToAfterOpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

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
BENCHMARK(BM_PosGridDatabaseReadsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

// A product code far past the first screen, and a name that a few hundred products hold.
QString farProductCode(int salt)
{
    const int n = catalogSize().products - 1 - (salt * 7919) % (catalogSize().products / 2);
    return QStringLiteral("62910%1").arg(n, 8, 10, QLatin1Char('0'));
}
const QString kAnsweredQuery = QStringLiteral("شاي سيلاني");

// What one opening answered: the time to the answer, or why there was none.
struct Answered {
    double ms = -1;
    std::string failure;
};

// Opens the page and, once its first frame is painted, scans a code (even runs) or types a name (odd
// runs): the time to the scan's answer, or to the grid painted with the search's matches. A scan
// refused or a search that lists nothing says so, with what it was and how the page stood. The page's
// own construction is page_build_ms of the grid's benchmark.
Answered answeredAfterOpen(Page &page, int run)
{
    PosHomeScreen *screen = page.open();
    QCoreApplication::processEvents(); // its first frame
    const auto begin = std::chrono::steady_clock::now();
    const auto stood = [screen] {
        return std::string(screen->loading() ? "before the first screen" : "on the first screen")
            + (screen->catalogComplete() ? ", the whole catalog held" : ", the whole catalog still read");
    };
    if (run % 2 == 0) {
        const QString code = farProductCode(run);
        const ScanFeedback feedback = wait(screen->applyBarcodeDelta(code, 1));
        const double ms = msSince(begin);
        if (feedback.ok)
            return { ms, {} };
        return { -1,
            "run " + std::to_string(run) + ": the scan of " + code.toStdString() + " was refused (\""
                + feedback.message.toStdString() + "\"), answered " + stood() };
    }
    screen->setSearchText(kAnsweredQuery);
    spinUntil([&] { return !screen->loading() && !screen->searchPending(); });
    QCoreApplication::processEvents(); // the grid's tiles
    const double ms = msSince(begin);
    if (!screen->shownProducts().isEmpty())
        return { ms, {} };
    return { -1, "run " + std::to_string(run) + ": the search listed nothing, answered " + stood() };
}

// The session's first opening: nothing of the catalog is held yet.
void BM_PosAnsweredAfterFirstOpening(benchmark::State &state)
{
    cacheFile();
    std::vector<double> scans;
    std::vector<double> searches;
    int run = 0;
    std::string failure;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        // Signed in, the session has written to the cache (its first sync) before the till opens: the
        // file is open, but nothing of the catalog is read.
        wait(page->db.pendingOutboxCount());
        state.ResumeTiming();
        const Answered answered = answeredAfterOpen(*page, run);
        if (failure.empty())
            failure = answered.failure;
        (run++ % 2 == 0 ? scans : searches).push_back(answered.ms);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    findings.scanAnsweredColdMs = percentile(scans, 1.0);
    findings.searchAnsweredColdMs = percentile(searches, 1.0);
    state.counters["scan_after_open_ms"] = findings.scanAnsweredColdMs;
    state.counters["search_after_open_ms"] = findings.searchAnsweredColdMs;
    state.SetLabel("target: scan_after_open_ms <= 100, search_after_open_ms <= 100 (DESIGN 5); the session's "
                   "first opening, worst run");
}
BENCHMARK(BM_PosAnsweredAfterFirstOpening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(6));

// A later opening in the same session: the catalog read for the first one is still held.
void BM_PosAnsweredAfterReopening(benchmark::State &state)
{
    Page page;
    PosHomeScreen *first = page.open();
    spinUntil([&] { return first->catalogComplete(); });
    std::vector<double> scans;
    std::vector<double> searches;
    int run = 0;
    std::string failure;
    for (auto _ : state) {
        state.PauseTiming();
        delete std::exchange(page.screen, nullptr);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const Answered answered = answeredAfterOpen(page, run);
        if (failure.empty())
            failure = answered.failure;
        (run++ % 2 == 0 ? scans : searches).push_back(answered.ms);
    }
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    findings.scanAnsweredWarmMs = percentile(scans, 1.0);
    findings.searchAnsweredWarmMs = percentile(searches, 1.0);
    state.counters["scan_after_open_ms"] = findings.scanAnsweredWarmMs;
    state.counters["search_after_open_ms"] = findings.searchAnsweredWarmMs;
    state.SetLabel("target: scan_after_open_ms <= 100, search_after_open_ms <= 100 (DESIGN 5); opened again in "
                   "the session, worst run");
}
BENCHMARK(BM_PosAnsweredAfterReopening)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(6));

// ---- the sale form from the till's cart --------------------------------------------------------------

// The till as the window holds it: the root page of a navigator, so its cart bar pushes the sale form
// over it, on a connection of its own over the cache.
struct Till {
    Till() : db(cacheFile().path), state(api, db, credentials, clock)
    {
        navigator = std::make_unique<RootNavigator>([this] { return new PosHomeScreen(state); });
        navigator->setAppState(&state);
        navigator->resize(1280, 820);
        navigator->show();
        screen = qobject_cast<PosHomeScreen *>(navigator->topPage());
    }
    ~Till()
    {
        navigator.reset();
        db.shutdown();
    }

    ApiClient api { QStringLiteral("http://127.0.0.1:9/api") };
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock;
    AppState state;
    std::unique_ptr<RootNavigator> navigator;
    PosHomeScreen *screen = nullptr;
};

// Five lines from all over the catalog: a dollar-priced product, a weighed one and pieces, each the
// product's first variant.
QStringList cartVariants()
{
    const int products = catalogSize().products;
    QStringList ids;
    for (const int p :
        { 7 * (products / 70), products / 4 + 3, 11 * (products / 22), 3 * products / 4 + 1, products - 2 })
        ids.append(QStringLiteral("v%1").arg(p));
    return ids;
}

// The sale form once it stands ready: its lines shown and its save enabled; none while it does not.
NewOrderScreen *readyForm(RootNavigator &navigator, qsizetype lines)
{
    auto *form = qobject_cast<NewOrderScreen *>(navigator.topPage());
    if (!form || form->loading() || form->lines().size() != lines)
        return nullptr;
    auto *save = form->findChild<kit::UxButton *>(QStringLiteral("save"));
    return save && save->isVisible() && save->isEnabled() ? form : nullptr;
}

struct FormOpening {
    double ms = 0;
    double mb = 0;
    // The till's store still had no catalog when the form stood ready.
    bool readRunning = false;
};

// Presses the cart bar's "عرض الطلب" (the till's own step) and waits for the form ready and painted.
FormOpening openFormFromCart(Till &till)
{
    const QStringList variants = cartVariants();
    const double before = bench::residentMb();
    const auto begin = std::chrono::steady_clock::now();
    spawn(till.screen->openCartOrder(), QStringLiteral("cart order"));
    NewOrderScreen *form = nullptr;
    spinUntil([&] { return (form = readyForm(*till.navigator, variants.size())) != nullptr; });
    QCoreApplication::processEvents(); // its first frame
    form->repaint();
    FormOpening opening;
    opening.ms = msSince(begin);
    opening.mb = bench::residentMb() - before;
    opening.readRunning = !till.state.posCatalog().hasCatalog();
    return opening;
}

void closeForm(Till &till)
{
    RootNavigator::close(till.navigator->topPage());
    spinUntil([&] { return till.navigator->topPage() == till.screen; });
    QCoreApplication::processEvents();
}

void fillCart(Till &till)
{
    for (const QString &variant : cartVariants())
        till.screen->addVariantQuantity(variant, 1);
}

struct FormFindings {
    double p95 = 0;
    double max = 0;
    double mb = 0;
    int readRunning = 0;
    int runs = 0;
};
FormFindings formHeld;
FormFindings formWhileRead;

void reportForm(benchmark::State &state, FormFindings &out, const std::vector<FormOpening> &openings)
{
    std::vector<double> ms;
    for (const FormOpening &opening : openings) {
        ms.push_back(opening.ms);
        out.mb = std::max(out.mb, opening.mb);
        out.readRunning += opening.readRunning ? 1 : 0;
    }
    out.p95 = percentile(ms, 0.95);
    out.max = percentile(ms, 1.0);
    out.runs = int(openings.size());
    state.counters["p95_ms"] = out.p95;
    state.counters["max_ms"] = out.max;
    state.counters["form_mb"] = out.mb;
    state.counters["read_running_at_ready"] = out.readRunning;
}

// The till holds its catalog (read whole and settled); the form is opened from its cart of 5 lines and
// closed again without a save, as a cashier back for one more item does.
void BM_SaleFormFromTheCartCatalogHeld(benchmark::State &state)
{
    Till till;
    spinUntil([&] { return till.screen->catalogComplete() && !till.state.posCatalog().settling(); });
    fillCart(till);
    // Once, for what any first form builds (fonts, styles), outside the figures.
    openFormFromCart(till);
    closeForm(till);
    std::vector<FormOpening> openings;
    for (auto _ : state) {
        openings.push_back(openFormFromCart(till));
        state.PauseTiming();
        closeForm(till);
        state.ResumeTiming();
    }
    reportForm(state, formHeld, openings);
    state.SetLabel("target: p95_ms <= 300, form_mb <= 50 (the sale form ready from the till's cart, DESIGN 5): "
                   "the till's catalog held");
}
BENCHMARK(BM_SaleFormFromTheCartCatalogHeld)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(20));

// The session's first till, its first screen shown and its cart filled while it still reads the whole
// catalog: the form is opened then. Each run is a new session (a new connection, nothing held). The
// memory counted here holds what the till's own read adds meanwhile.
void BM_SaleFormFromTheCartWhileTheTillReads(benchmark::State &state)
{
    cacheFile();
    std::vector<FormOpening> openings;
    for (auto _ : state) {
        state.PauseTiming();
        auto till = std::make_unique<Till>();
        wait(till->db.pendingOutboxCount());
        spinUntil([&] { return !till->screen->loading(); });
        fillCart(*till);
        state.ResumeTiming();
        openings.push_back(openFormFromCart(*till));
        state.PauseTiming();
        till.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    reportForm(state, formWhileRead, openings);
    state.SetLabel("target: p95_ms <= 300 (the sale form ready from the till's cart, DESIGN 5): the till's first "
                   "read still running (read_running_at_ready counts the runs where it was)");
}
BENCHMARK(BM_SaleFormFromTheCartWhileTheTillReads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::runs(10));

// A delta of 1,000 products changed elsewhere (new prices, and stock for one variant of each), as a
// pull reply.
QByteArray deltaOfThousand(int round)
{
    const bench::CatalogSize size = catalogSize();
    QJsonArray products;
    QJsonArray stock;
    for (int i = 0; i < 1000; ++i) {
        const int p = (round * 1000 + i * 97) % size.products;
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(p) },
            { QStringLiteral("name"), bench::productName(p) },
            { QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(p) },
            { QStringLiteral("barcode"), QStringLiteral("62910%1").arg(p, 8, 10, QLatin1Char('0')) },
            { QStringLiteral("categoryId"), QStringLiteral("c%1").arg(p % 40) },
            { QStringLiteral("basePrice"), 2000 + round * 10 + p % 700 } });
        stock.append(QJsonObject { { QStringLiteral("variantId"), QStringLiteral("v%1").arg(p) },
            { QStringLiteral("warehouseId"), QStringLiteral("w0") }, { QStringLiteral("quantity"), 3 + round } });
    }
    const QJsonObject reply { { QStringLiteral("serverTime"), QStringLiteral("2026-03-05T09:00:00.000Z") },
        { QStringLiteral("products"), products }, { QStringLiteral("stockLevels"), stock } };
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// As the sync does it: the delta written in one transaction, then described to the catalog's holder.
QCoro::Task<> applyAndDescribe(AppState &appState, QByteArray reply)
{
    auto write = appState.db().write([reply](SQLite::Database &raw) { return applyPullReply(raw, reply, false); },
        { DbTable::CachedProducts, DbTable::CachedVariants, DbTable::CachedStock, DbTable::SyncMeta });
    const PullCounts counts = co_await std::move(write);
    appState.posCatalog().follow(counts.touched);
}

// An open page follows a sync that changed 1,000 products: the UI thread's own work (its CPU time) from
// the delta's write to the page painted with the new prices, and the time that takes in all. The
// stall probe wakes the UI thread every millisecond, which costs CPU of its own: it runs only in the
// odd rounds, and the CPU time is taken in the even ones.
void BM_PosFollowsADeltaOfAThousandProducts(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return screen->catalogComplete(); });
    QCoreApplication::processEvents();
    std::vector<double> ui;
    std::vector<double> total;
    std::vector<double> stalls;
    std::vector<double> writes;
    int round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray reply = deltaOfThousand(round);
        const QString firstId = QStringLiteral("p%1").arg((round * 1000) % catalogSize().products);
        const double expected = 2000 + round * 10 + ((round * 1000) % catalogSize().products) % 700;
        ++round;
        const bool probing = round % 2 == 0; // round was moved on above
        state.ResumeTiming();
        std::optional<StallProbe> probe;
        if (probing)
            probe.emplace();
        const double cpuBefore = bench::threadCpuMs();
        const auto begin = std::chrono::steady_clock::now();
        bool written = false;
        spawn(
            [](QCoro::Task<> t, bool *done) -> QCoro::Task<> {
                co_await std::move(t);
                *done = true;
            }(applyAndDescribe(page.state, reply), &written),
            QStringLiteral("delta"));
        spinUntil([&] { return written; });
        writes.push_back(msSince(begin));
        spinUntil([&] {
            const std::optional<CachedProduct> shown = screen->catalog().product(firstId);
            return shown && shown->basePrice == expected;
        });
        QCoreApplication::processEvents(); // the tiles repainted
        total.push_back(msSince(begin));
        if (probing)
            stalls.push_back(probe->longest);
        else
            ui.push_back(bench::threadCpuMs() - cpuBefore);
    }
    findings.followUiMs = percentile(ui, 1.0);
    findings.followUiMedianMs = percentile(ui, 0.5);
    findings.followMs = percentile(total, 1.0);
    findings.followStallMs = *std::max_element(stalls.begin(), stalls.end());
    findings.deltaWriteMs = percentile(writes, 1.0);
    state.counters["delta_ui_ms"] = findings.followUiMs;
    state.counters["delta_ui_median_ms"] = findings.followUiMedianMs;
    state.counters["delta_shown_ms"] = findings.followMs;
    state.counters["max_ui_stall_ms"] = findings.followStallMs;
    state.counters["delta_write_ms"] = findings.deltaWriteMs;
    state.SetLabel("target: delta_ui_ms <= 50 (worst run's UI-thread CPU for a 1,000-product delta on an open page, "
                   "without reading the whole catalog again)");
}
BENCHMARK(BM_PosFollowsADeltaOfAThousandProducts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::runs(10));

void BM_PosSearchPerKeystroke(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return !screen->loading() && screen->catalogComplete(); });
    const QStringList typing = bench::keystrokes();
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        const QString text = typing[i++ % typing.size()];
        if (text == screen->searchField()->text())
            continue;
        bool applied = false;
        auto connection = QObject::connect(screen, &PosHomeScreen::filterApplied, [&] { applied = true; });
        const auto begin = std::chrono::steady_clock::now();
        screen->setSearchText(text);
        spinUntil([&] { return applied || !screen->searchPending(); });
        QCoreApplication::processEvents(); // the grid's new tiles
        samples.push_back(msSince(begin));
        QObject::disconnect(connection);
    }
    findings.gridSearchP95 = percentile(samples, 0.95);
    state.counters["p95_ms"] = findings.gridSearchP95;
    state.SetLabel("target: p95_ms <= 30 (per keystroke, clearing included, DESIGN 5): the grid");
}
BENCHMARK(BM_PosSearchPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(82));

void BM_PosBarcodeToCart(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return !screen->loading() && screen->catalogComplete(); });
    const bench::CatalogSize size = catalogSize();
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        // Alternately a variant's own code and a product's code (found after the variant lookup misses).
        const int n = (i++ * 7919) % size.products;
        const QString code = i % 2 ? QStringLiteral("78%1").arg(n, 10, 10, QLatin1Char('0'))
                                   : QStringLiteral("62910%1").arg(n, 8, 10, QLatin1Char('0'));
        const auto begin = std::chrono::steady_clock::now();
        const ScanFeedback feedback = wait(screen->applyBarcodeDelta(code, 1));
        samples.push_back(msSince(begin));
        benchmark::DoNotOptimize(feedback.ok);
    }
    findings.scanP95 = percentile(samples, 0.95);
    state.counters["p95_ms"] = findings.scanP95;
    state.counters["cart_lines"] = double(screen->cart().size());
    state.SetLabel("target: p95_ms <= 5 (scan to cart, DESIGN 5)");
}
BENCHMARK(BM_PosBarcodeToCart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(300));

// A keyboard scanner's code typed into the till's search key by key, 2 ms apart as a scanner types them,
// then Enter: the time from the Enter to the line in the cart with the field emptied, the name searches
// that the keys started running meanwhile as they would. Alternately a variant's barcode, a variant's
// SKU and a product's barcode.
void BM_PosKeyboardScanToCart(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return !screen->loading() && screen->catalogComplete(); });
    QLineEdit *field = screen->searchField();
    const bench::CatalogSize size = catalogSize();
    std::vector<double> samples;
    std::vector<double> fromFirstKey;
    int refused = 0;
    int i = 0;
    for (auto _ : state) {
        const int n = (i * 7919 + 17) % size.products;
        // A product's own code adds it only when it has one variant, as the products past the first
        // (variants - products) have.
        const int single = size.variants - size.products;
        const int lone = single + n % std::max(1, size.products - single);
        const QString code = i % 3 == 0 ? QStringLiteral("78%1").arg(n, 10, 10, QLatin1Char('0'))
            : i % 3 == 1                ? QStringLiteral("VSKU-%1").arg(n)
                                        : QStringLiteral("62910%1").arg(lone, 8, 10, QLatin1Char('0'));
        ++i;
        const auto firstKey = std::chrono::steady_clock::now();
        for (const QChar c : code) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &up);
            bool next = false;
            QTimer::singleShot(2, Qt::PreciseTimer, [&next] { next = true; });
            spinUntil([&next] { return next; });
        }
        const auto begin = std::chrono::steady_clock::now();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &enter);
        // The field empties once the code has its answer, a refusal included.
        spinUntil([&] { return field->text().isEmpty(); });
        samples.push_back(msSince(begin));
        fromFirstKey.push_back(msSince(firstKey));
        refused += screen->scanBanner()->ok() ? 0 : 1;
        state.PauseTiming();
        // The next code comes once the searches its keys started have ended, as a cashier's next scan does.
        spinUntil([&] { return !screen->searchPending(); });
        state.ResumeTiming();
    }
    if (refused > 0)
        state.SkipWithError("a code typed was refused");
    findings.keyboardScanP95 = percentile(samples, 0.95);
    findings.keyboardScanFromFirstKeyP95 = percentile(fromFirstKey, 0.95);
    state.counters["p95_ms"] = findings.keyboardScanP95;
    state.counters["from_first_key_p95_ms"] = findings.keyboardScanFromFirstKeyP95;
    state.SetLabel("target: p95_ms <= 5 (a keyboard scanner's Enter to the cart, DESIGN 5)");
}
BENCHMARK(BM_PosKeyboardScanToCart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(150));

// ---- the pickers ----------------------------------------------------------------------------------

// A window that hosts sheets and dialogs, as the program's root does.
struct Host {
    Host()
    {
        navigator.resize(1280, 820);
        navigator.show();
        QCoreApplication::processEvents();
    }
    RootNavigator navigator { [] { return new QWidget; } };
};

QCoro::Task<> pickAndForget(QCoro::Task<std::optional<CachedVariant>> picking)
{
    co_await std::move(picking);
}
QCoro::Task<> pickCustomerAndForget(QCoro::Task<std::optional<QJsonObject>> picking)
{
    co_await std::move(picking);
}

// The list of a picker, once it shows rows.
QListView *shownList(RootNavigator &navigator, const char *sheet, const char *list)
{
    QListView *view = nullptr;
    spinUntil([&] {
        QWidget *top = navigator.topRoute();
        view = top && top->objectName() == QLatin1String(sheet) ? top->findChild<QListView *>(QLatin1String(list))
                                                                : nullptr;
        return view && view->isVisible() && view->model()->rowCount() > 0;
    });
    return view;
}

// The name search that answers the picker holding `list`.
NameSearch *searchOf(QListView *list)
{
    for (QObject *holder = list->parent(); holder; holder = holder->parent()) {
        if (auto *names = holder->findChild<NameSearch *>(QString(), Qt::FindDirectChildrenOnly))
            return names;
    }
    throw std::runtime_error("the picker has no name search");
}

// One keystroke: the text set, the list showing that text's matches, painted. The list's rows stay as
// they are when the text lists the same records as the one before, so the wait is for the answer to
// this text, not for the list to be rebuilt.
double keystroke(QLineEdit *field, QListView *list, const QString &text)
{
    NameSearch *names = searchOf(list);
    const auto begin = std::chrono::steady_clock::now();
    field->setText(text);
    spinUntil([&] { return names->text() == text && !names->pending(); });
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    return msSince(begin);
}

// The till's catalog held for the session, as the sale form's picker takes it.
void holdTillCatalog(Page &page, PosCatalogStore::Use &use)
{
    PosCatalogStore &store = page.state.posCatalog();
    use = store.use();
    spinUntil([&] { return store.hasCatalog() && !store.settling(); });
}

// The sale form's product picker over the till's whole catalog, as the form gives it: opened and painted.
void BM_ProductPickerOpen(benchmark::State &state)
{
    Page page;
    PosCatalogStore::Use held;
    holdTillCatalog(page, held);
    std::vector<double> samples;
    for (auto _ : state) {
        Host host;
        PickProductOptions options;
        options.store = &page.state.posCatalog();
        options.rate = RatePair(14600, 14750);
        options.showPrice = true;
        const auto begin = std::chrono::steady_clock::now();
        spawn(pickAndForget(pickProduct(host.navigator.topPage(), page.db, options)), QStringLiteral("picker"));
        QListView *list = shownList(host.navigator, "productPicker", "products");
        list->viewport()->repaint();
        samples.push_back(msSince(begin));
        state.PauseTiming();
        host.navigator.pop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    findings.pickerOpenMs = percentile(samples, 0.5);
    state.counters["median_ms"] = findings.pickerOpenMs;
    state.SetLabel("target: median_ms <= 300 (the picker open and painted)");
}
BENCHMARK(BM_ProductPickerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

void BM_ProductPickerKeystroke(benchmark::State &state)
{
    Page page;
    PosCatalogStore::Use held;
    holdTillCatalog(page, held);
    Host host;
    PickProductOptions options;
    options.store = &page.state.posCatalog();
    options.rate = RatePair(14600, 14750);
    options.showPrice = true;
    spawn(pickAndForget(pickProduct(host.navigator.topPage(), page.db, options)), QStringLiteral("picker"));
    QListView *list = shownList(host.navigator, "productPicker", "products");
    auto *field = host.navigator.topRoute()->findChild<QLineEdit *>(QStringLiteral("search"));
    QCoreApplication::processEvents();
    const QStringList typing = bench::keystrokes();
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        const QString text = typing[i++ % typing.size()];
        if (text == field->text())
            continue;
        samples.push_back(keystroke(field, list, text));
    }
    findings.pickerKeyP95 = percentile(samples, 0.95);
    findings.pickerKeyMax = percentile(samples, 1.0);
    state.counters["p95_ms"] = findings.pickerKeyP95;
    state.counters["max_ms"] = findings.pickerKeyMax;
    state.SetLabel("target: p95_ms <= 30 (keystroke to painted list, clearing included, DESIGN 5): product picker");
    host.navigator.pop();
}
BENCHMARK(BM_ProductPickerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(82));

QCoro::Task<QList<QJsonObject>> customers(int count)
{
    QList<QJsonObject> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("cus-%1").arg(i) },
            { QStringLiteral("name"), bench::customerName(i) },
            { QStringLiteral("phone"), QStringLiteral("+9639%1").arg(33000000 + i * 7, 8, 10, QLatin1Char('0')) } });
    co_return list;
}

// The customer picker over as many customers as a tenth of the catalog's products.
void BM_CustomerPickerKeystroke(benchmark::State &state)
{
    const int count = std::max(1000, catalogSize().products / 10);
    Host host;
    const auto begin = std::chrono::steady_clock::now();
    spawn(pickCustomerAndForget(pickCustomer(host.navigator.topPage(), [count] { return customers(count); })),
        QStringLiteral("customer picker"));
    QListView *list = shownList(host.navigator, "customerPicker", "customers");
    list->viewport()->repaint();
    findings.customerOpenMs = msSince(begin);
    auto *field = host.navigator.topRoute()->findChild<QLineEdit *>(QStringLiteral("customerSearch"));
    QCoreApplication::processEvents();
    const QStringList typing { QStringLiteral("ف"), QStringLiteral("فا"), QStringLiteral("فاط"), QString(),
        QStringLiteral("ا"), QStringLiteral("اح"), QStringLiteral("احم"), QStringLiteral("احمد"), QString(),
        QStringLiteral("9"), QStringLiteral("93"), QStringLiteral("933"), QString(), QStringLiteral("ال"),
        QStringLiteral("الش"), QString() };
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        const QString text = typing[i++ % typing.size()];
        if (text == field->text())
            continue;
        samples.push_back(keystroke(field, list, text));
    }
    findings.customerKeyP95 = percentile(samples, 0.95);
    findings.customerKeyMax = percentile(samples, 1.0);
    state.counters["customers"] = count;
    state.counters["p95_ms"] = findings.customerKeyP95;
    state.SetLabel("target: p95_ms <= 30 (keystroke to painted list, clearing included, DESIGN 5): customer picker");
    host.navigator.pop();
}
BENCHMARK(BM_CustomerPickerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(48));

// ---- at rest --------------------------------------------------------------------------------------

// Counts what wakes the program while the page sits with nothing changing: paints of any widget and
// timer ticks delivered to any object.
class WakeCounter : public QObject
{
public:
    int paints = 0;
    int timers = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)
            ++paints;
        else if (event->type() == QEvent::Timer && watched->objectName() != QLatin1String("benchWake"))
            ++timers;
        return false;
    }
};

void BM_IdlePointOfSaleRepaints(benchmark::State &state)
{
    Page page;
    PosHomeScreen *screen = page.open();
    spinUntil([&] { return !screen->loading() && screen->catalogComplete(); });
    // Settle: the first frames, the pictures' placeholders, and the search field's cursor, which
    // blinks until ten seconds after the last key or click.
    const auto settle = std::chrono::steady_clock::now();
    spinUntil([&] { return msSince(settle) > 11000; });
    WakeCounter counter;
    for (auto _ : state) {
        counter.paints = 0;
        counter.timers = 0;
        qApp->installEventFilter(&counter);
        const auto begin = std::chrono::steady_clock::now();
        spinUntil([&] { return msSince(begin) > 3000; });
        qApp->removeEventFilter(&counter);
    }
    findings.idleRepaints = counter.paints;
    findings.idleTimers = counter.timers;
    state.counters["paints_in_3s"] = counter.paints;
    state.counters["timer_ticks_in_3s"] = counter.timers;
    state.SetLabel("target: paints_in_3s <= 0 (at rest, DESIGN 5), online, nothing changing");
}
BENCHMARK(BM_IdlePointOfSaleRepaints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(1));

void printSummary()
{
    const bench::CatalogSize size = catalogSize();
    std::printf("\nPoint of sale, %s products / %s variants / %s stock rows\n", bench::grouped(size.products).c_str(),
        bench::grouped(size.variants).c_str(), bench::grouped(size.stockRows).c_str());
    std::printf("  %-52s %10s   %s\n", "measure", "result", "target (DESIGN 5)");
    if (findings.gridMs > 0) {
        std::printf("  %-52s %8.0f ms  <= 1500 ms cold (best of the runs)\n", "grid ready", findings.gridMs);
        std::printf("  %-52s %8.1f ms  <= 50 ms\n", "UI thread's longest stall while it loads", findings.gridStallMs);
    }
    if (findings.completeMs > 0) {
        std::printf("  %-52s %8.0f ms  <= 1500 ms cold\n", "whole grid complete", findings.completeMs);
        std::printf("  %-52s %8.0f MB  <= 300 MB\n", "the till's catalog held", findings.catalogMb);
    }
    if (findings.scrolledFilledMs > 0)
        std::printf("  %-52s %8.0f ms  <= 300 ms (median %.0f ms)\n", "tiles scrolled to at the end, filled",
            findings.scrolledFilledMs, findings.scrolledFilledMedianMs);
    if (findings.scanAnsweredColdMs > 0)
        std::printf(
            "  %-52s %8.1f ms  <= 100 ms\n", "scan answered after the first opening", findings.scanAnsweredColdMs);
    if (findings.searchAnsweredColdMs > 0)
        std::printf(
            "  %-52s %8.1f ms  <= 100 ms\n", "search answered after the first opening", findings.searchAnsweredColdMs);
    if (findings.scanAnsweredWarmMs > 0)
        std::printf(
            "  %-52s %8.1f ms  <= 100 ms\n", "scan answered after a later opening", findings.scanAnsweredWarmMs);
    if (findings.searchAnsweredWarmMs > 0)
        std::printf(
            "  %-52s %8.1f ms  <= 100 ms\n", "search answered after a later opening", findings.searchAnsweredWarmMs);
    for (const auto &[name, form] : { std::pair("sale form from the cart, the till's catalog held", &formHeld),
             std::pair("sale form from the cart, the till still reading", &formWhileRead) }) {
        if (form->runs > 0)
            std::printf("  %-52s %8.1f ms  <= 300 ms p95 (longest %.1f ms; + %.1f MB; read running in %d of %d)\n",
                name, form->p95, form->max, form->mb, form->readRunning, form->runs);
    }
    if (findings.followUiMs > 0) {
        std::printf("  %-52s %8.1f ms  <= 50 ms (worst run; median %.1f ms)\n",
            "UI-thread work to follow a 1,000-product delta", findings.followUiMs, findings.followUiMedianMs);
        std::printf("  %-52s %8.1f ms  (delta written in %.0f ms; longest UI stall %.1f ms)\n",
            "  the open page shows it", findings.followMs, findings.deltaWriteMs, findings.followStallMs);
    }
    if (findings.gridSearchP95 > 0)
        std::printf("  %-52s %8.1f ms  <= 30 ms p95\n", "grid name search per keystroke", findings.gridSearchP95);
    if (findings.scanP95 > 0)
        std::printf("  %-52s %8.2f ms  <= 5 ms\n", "barcode scan to cart (p95)", findings.scanP95);
    if (findings.keyboardScanP95 > 0)
        std::printf("  %-52s %8.2f ms  <= 5 ms (from the first key %.1f ms)\n",
            "keyboard scanner's Enter to cart (p95)", findings.keyboardScanP95, findings.keyboardScanFromFirstKeyP95);
    if (findings.pickerOpenMs > 0)
        std::printf(
            "  %-52s %8.0f ms  <= 300 ms\n", "product picker opened and painted (median)", findings.pickerOpenMs);
    if (findings.pickerKeyP95 > 0)
        std::printf("  %-52s %8.1f ms  <= 30 ms p95 (longest %.1f ms)\n", "product picker keystroke to painted list",
            findings.pickerKeyP95, findings.pickerKeyMax);
    if (findings.customerKeyP95 > 0)
        std::printf("  %-52s %8.1f ms  <= 30 ms p95 (longest %.1f ms; opened in %.0f ms)\n",
            "customer picker keystroke to painted list", findings.customerKeyP95, findings.customerKeyMax,
            findings.customerOpenMs);
    if (findings.idleRepaints >= 0)
        std::printf("  %-52s %8d     0 (timer ticks: %d)\n", "repaints of the page at rest over 3 s",
            findings.idleRepaints, findings.idleTimers);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::loadFonts();
    AppTheme::apply(app, false);
    kit::installUxInputRules(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
