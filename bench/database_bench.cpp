// The local database's own measures, each printed beside its target: a sale written to the outbox and
// the outbox reads with a long synced history, and the catalog reads of the point of sale over the
// benchmark catalog (VELMAR_BENCH_PRODUCTS products, 100,000 when unset, with one and a half variants
// and three stock rows each, named as the seed's shops name them).

#include "bench_runs.h"
#include "bench_support.h"
#include "data/database.h"
#include "data/database_catalog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

// Shared between the running task and the caller waiting on it. The optional lets T lack a default
// constructor; for a void task the field is only an unused bool.
template<typename T> struct Result {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
};

// Both parameters are taken by value, so the task and the result live in the coroutine's own frame
// and stay valid after the caller's statement ends. An exception is stored here instead of leaving
// with the task, because nobody awaits this outer coroutine.
template<typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Result<T>> result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            result->value.emplace(std::move(value));
        }
    } catch (...) {
        result->error = std::current_exception();
    }
    // Set last and on both paths: when wait sees it, the value or the error is already in place,
    // and a task that threw still ends the loop.
    result->done = true;
}

// A benchmark is not program code: it may spin the event loop until the job's answer is back.
template<typename T> T wait(QCoro::Task<T> task)
{
    auto result = std::make_shared<Result<T>>();
    // The returned task is dropped on purpose. A QCoro task starts at once and keeps running
    // without its handle, so the result object is the only link back to it.
    capture(std::move(task), result);
    // A task that finished without suspending skips the loop. Otherwise each pass sleeps until an
    // event arrives, and there is no time limit.
    while (!result->done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Rethrown in the caller's stack, so a failing database call ends the benchmark instead of
    // being timed as a success.
    if (result->error)
        std::rethrow_exception(result->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result->value);
}

// Picks one existing sample without interpolating, for p between 0 and 1. With 200 samples and p =
// 0.95 the index is 0.95 * 199 = 189.05, cut to 189, the 190th smallest. The samples come by value
// because sorting reorders them.
double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<size_t>(p * double(samples.size() - 1));
    return samples[index];
}

// A sale of eight lines whose total matches its payment: 8 * 12,500 = 100,000. Variant ids do not
// overlap between sales: sale 3 holds v24 to v31.
QString saleJson(int n)
{
    QString items;
    for (int i = 0; i < 8; ++i) {
        if (i)
            items += QLatin1Char(',');
        items += QStringLiteral("{\"variantId\":\"v%1\",\"quantity\":1.0,\"unitPrice\":12500.0}").arg(n * 8 + i);
    }
    return QStringLiteral("{\"clientRef\":\"sale-%1\",\"warehouseId\":\"w1\",\"items\":[%2],"
                          "\"payments\":[{\"method\":\"cash\",\"amount\":100000.0}]}")
        .arg(n)
        .arg(items);
}

// A file whose outbox already holds 100,000 synced rows and a few pending ones.
class OutboxFile
{
public:
    OutboxFile() : db(std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("employee_app.sqlite"))))
    {
        // Starts far enough back that the whole history lies in the past: 100,020 rows 300 seconds
        // apart cover about 347 of the 400 days.
        const qint64 start = QDateTime::currentSecsSinceEpoch() - 400 * 86400;
        wait(db->write(
            [start](SQLite::Database &raw) {
                // Prepared once and reused for every row, which spares parsing the SQL 100,020
                // times.
                SQLite::Statement insert(raw,
                    "INSERT INTO outbox_orders (client_ref, warehouse_id, payload, status, "
                    "server_order_number, created_at) VALUES (?, 'w1', ?, ?, ?, ?)");
                for (int i = 0; i < 100020; ++i) {
                    // The last 20 rows are the pending ones, so they are also the newest of the
                    // history.
                    const bool pending = i >= 100000;
                    // SQLite refuses new bindings on a statement that has been stepped until it is
                    // reset.
                    insert.reset();
                    insert.bind(1, "hist-" + std::to_string(i));
                    insert.bind(2, saleJson(i).toStdString());
                    insert.bind(3, std::string(pending ? "pending" : "synced"));
                    // Binds NULL explicitly. A reset keeps the old bindings, so without this the
                    // pending rows would carry the last synced row's number, ORD-99999.
                    if (pending)
                        insert.bind(4);
                    else
                        insert.bind(4, "ORD-" + std::to_string(i));
                    insert.bind(5, static_cast<int64_t>(start + i * 300));
                    insert.exec();
                }
            },
            { DbTable::OutboxOrders }));
    }

    // Must stay declared before db: the constructor takes the path from it, and destruction in
    // reverse order closes the database before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
};

OutboxFile &outboxFile()
{
    // Built on the first call and shared by the outbox benchmarks, so sales written by one remain
    // in the file for the next. Each benchmark takes its reference before its loop, which keeps
    // the seeding out of the measured time.
    static OutboxFile file;
    return file;
}

void BM_SaleWrittenToOutbox(benchmark::State &state)
{
    AppDatabase &db = *outboxFile().db;
    // Static so that client refs go on rising if the library calls this function more than once on
    // the same file. The "bench-" prefix keeps them apart from the seeded "hist-" refs.
    static int serial = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        ++serial;
        OutboxOrdersCompanion row;
        row.clientRef = QStringLiteral("bench-%1").arg(serial);
        row.warehouseId = QStringLiteral("w1");
        row.payload = saleJson(serial);
        row.createdAt = QDateTime::currentDateTime();
        row.actorUserId = QStringLiteral("u1");
        row.companyId = QStringLiteral("co-1");
        // The clock starts after the row is built, so p95_ms covers only the enqueue and the wait
        // for its answer, while the library's own time also includes building the row.
        const auto begin = std::chrono::steady_clock::now();
        wait(db.enqueueOrder(row));
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.SetLabel("target: p95_ms <= 30 (a sale written, 100,000 synced rows in the outbox)");
}
// Real time is used because the wait sleeps in the event loop, and CPU time would leave that out.
// The same holds for the other benchmarks here.
BENCHMARK(BM_SaleWrittenToOutbox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(200));

void BM_PendingOutboxWithSyncedHistory(benchmark::State &state)
{
    AppDatabase &db = *outboxFile().db;
    size_t rows = 0;
    for (auto _ : state)
        rows = wait(db.pendingOutbox()).size();
    // The count from the last pass, shown so that a reader can tell how many rows the timed read
    // returned.
    state.counters["due_rows"] = double(rows);
    state.SetLabel("target: time_ms <= 30 (the push reads it every sync; 100,000 synced rows)");
}
BENCHMARK(BM_PendingOutboxWithSyncedHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PendingCountWithSyncedHistory(benchmark::State &state)
{
    AppDatabase &db = *outboxFile().db;
    for (auto _ : state)
        benchmark::DoNotOptimize(wait(db.pendingOutboxCount()));
    state.SetLabel("target: time_ms <= 30 (the drawer's count reruns after every sale)");
}
BENCHMARK(BM_PendingCountWithSyncedHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- catalog ------------------------------------------------------------------------------------

class CatalogFile
{
public:
    // Fills the whole catalog through one applyCatalogDelta call, the same path that the delta
    // benchmark measures later.
    CatalogFile() : db(std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("employee_app.sqlite"))))
    {
        const bench::CatalogSize size = bench::catalogSize();
        CatalogDelta delta;
        for (int p = 0; p < size.products; ++p) {
            CachedProduct product;
            product.id = QStringLiteral("p%1").arg(p);
            product.name = bench::productName(p);
            product.sku = QStringLiteral("SKU-%1").arg(p);
            // Padded to eight digits, so product codes have 13 characters for ids below
            // 100,000,000: product 42 gets 6291000000042. Variant codes start with 78 and cannot
            // collide with them.
            product.barcode = QStringLiteral("62910%1").arg(p, 8, 10, QLatin1Char('0'));
            product.basePrice = 1000 + p % 5000;
            product.categoryId = QStringLiteral("c%1").arg(p % 40);
            delta.products.append(product);
        }
        for (int v = 0; v < size.variants; ++v) {
            CachedVariant variant;
            variant.id = QStringLiteral("v%1").arg(v);
            // Variants beyond the product count wrap around. With 100,000 products and 150,000
            // variants, v100007 belongs to p7, and the first 50,000 products have two variants
            // each.
            variant.productId = QStringLiteral("p%1").arg(v % size.products);
            variant.sku = QStringLiteral("VSKU-%1").arg(v);
            variant.barcode = QStringLiteral("78%1").arg(v, 10, 10, QLatin1Char('0'));
            delta.variants.append(variant);
        }
        // Goes through all variants for one warehouse before starting the next. With 150,000
        // variants, row 150,007 is v7 in w1, so 300,000 rows give each variant one row in both
        // warehouses.
        for (int s = 0; s < size.stockRows; ++s)
            delta.stockLevels.append(
                { QStringLiteral("v%1").arg(s % size.variants), QStringLiteral("w%1").arg(s / size.variants), 5 });
        // The ids must match the ones the stock rows above produce. More than two rows per variant
        // would name a w2 that is not listed here.
        delta.warehouses = { { QStringLiteral("w0"), QStringLiteral("رئيسي"), true },
            { QStringLiteral("w1"), QStringLiteral("فرع"), false } };
        wait(db->applyCatalogDelta(delta));
    }

    // Declared before db for the same reason as in OutboxFile.
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
};

CatalogFile &catalogFile()
{
    static CatalogFile file;
    return file;
}

// The database's own name search (the folded copy and its index), keystroke by keystroke as a cashier
// types; the pickers and the grid search in memory instead, this is for comparison.
void BM_NameSearchPerKeystroke(benchmark::State &state)
{
    AppDatabase &db = *catalogFile().db;
    const QStringList typing = bench::keystrokes();
    size_t i = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        // Wraps to the first keystroke when there are more passes than keystrokes. The list must
        // not be empty, since the modulo would divide by zero.
        const QString query = typing[int(i++ % size_t(typing.size()))];
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(wait(db.searchProductIds(query)));
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.SetLabel("for comparison: the database's name search per keystroke (the pickers search in memory)");
}
BENCHMARK(BM_NameSearchPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(82));

void BM_BarcodeLookup(benchmark::State &state)
{
    AppDatabase &db = *catalogFile().db;
    int i = 0;
    for (auto _ : state) {
        // Steps of 7919 scatter the lookups instead of reading neighbouring rows: the first codes
        // are those of variants 0, 7919 and 15838. The prefix and padding must match what
        // CatalogFile writes, or the scans would miss.
        const QString code
            = QStringLiteral("78%1").arg((i++ * 7919) % bench::catalogSize().variants, 10, 10, QLatin1Char('0'));
        auto variants = wait(db.variantsByCode(code));
        // Products are asked only when no variant has the code, so a miss costs two reads in the
        // measured time.
        if (variants.isEmpty())
            benchmark::DoNotOptimize(wait(db.productByCode(code)));
    }
    state.SetLabel("target: time_ms <= 5 (scan to cart, 150,000 variants)");
}
BENCHMARK(BM_BarcodeLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PointOfSaleGridReads(benchmark::State &state)
{
    AppDatabase &db = *catalogFile().db;
    for (auto _ : state) {
        // Each read is awaited before the next one begins, so the measured time is the sum of the
        // four.
        benchmark::DoNotOptimize(wait(db.activeProducts()));
        benchmark::DoNotOptimize(wait(db.categories()));
        benchmark::DoNotOptimize(wait(db.stockByProduct()));
        benchmark::DoNotOptimize(wait(db.variantsByProduct()));
    }
    state.SetLabel("target: time_ms <= 1500 (the grid's database reads, cold)");
}
BENCHMARK(BM_PointOfSaleGridReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

// The same reads one by one, to see where the grid's time goes.
void BM_GridActiveProducts(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(wait(catalogFile().db->activeProducts()));
}
// Repetitions make the library report the mean, median and deviation beside the single runs.
BENCHMARK(BM_GridActiveProducts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::runs(3))
    ->Repetitions(bench::runs(3));

void BM_GridStockByProduct(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(wait(catalogFile().db->stockByProduct()));
}
BENCHMARK(BM_GridStockByProduct)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

void BM_GridVariantsByProduct(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(wait(catalogFile().db->variantsByProduct()));
}
BENCHMARK(BM_GridVariantsByProduct)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

void BM_DeltaOf1000ChangedProducts(benchmark::State &state)
{
    AppDatabase &db = *catalogFile().db;
    int round = 0;
    for (auto _ : state) {
        // Building the delta is kept out of the time; only applying it counts.
        state.PauseTiming();
        CatalogDelta delta;
        for (int p = 0; p < 1000; ++p) {
            // Spreads the changes over the catalog and shifts them by 1,000 each round: in round
            // 1, p = 2 gives product 1194. With 100,000 products the ids within a round are
            // distinct, as 999 * 97 = 96,903 stays below the catalog size.
            const int id = (round * 1000 + p * 97) % bench::catalogSize().products;
            CachedProduct product;
            product.id = QStringLiteral("p%1").arg(id);
            product.name = QStringLiteral("منتج معدّل %1").arg(round);
            product.basePrice = 2000 + round;
            delta.products.append(product);
            // The variant with the product's own number is one that CatalogFile gave to that
            // product, so the delta keeps the existing link.
            delta.variants.append({ QStringLiteral("v%1").arg(id), product.id });
            // Quantity, name and price all follow the round, so a product met again in a later
            // round gets new values.
            delta.stockLevels.append({ QStringLiteral("v%1").arg(id), QStringLiteral("w0"), round });
        }
        ++round;
        state.ResumeTiming();
        wait(db.applyCatalogDelta(delta));
    }
    state.SetLabel("target: time_ms <= 300 (1,000 changed products applied)");
}
BENCHMARK(BM_DeltaOf1000ChangedProducts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(10));

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any benchmark runs, since wait turns its event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags from argv; anything left is a mistyped option
    // and stops the program before a database is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The files are statics and would outlive app, so their databases are closed here while the
    // application object still exists.
    outboxFile().db.reset();
    catalogFile().db.reset();
    return 0;
}
