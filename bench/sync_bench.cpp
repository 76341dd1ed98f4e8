// The catalog pull's measures against the real stand-in holding the benchmark catalog (VELMAR_BENCH_PRODUCTS
// products, 100,000 when unset, with one and a half variants and three stock rows each), each printed
// beside its target (DESIGN 5): the full pull's local work (the reply parsed and written into a new
// catalog file, which is then switched in), into an empty cache and over one that holds the catalog,
// each beside raw SQLite inserting the same rows into the cache's tables in the same run, the longest
// the UI thread is held during a whole pull, the pull's peak extra memory, a delta of 1,000 changed
// products (the client's local work apart from the stand-in's), and a scan and a sale made while a full
// pull is being applied.
//
// The stand-in is started from VELMAR_STANDIN, or from ../standin/velmar-standin beside this program.

#include "bench_runs.h"
#include "bench_support.h"
#include "data/api_client.h"
#include "data/database.h"
#include "data/sync_pull_reader.h"
#include "data/sync_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

namespace {

using bench::catalogSize;
using bench::grouped;
using bench::msSince;
using bench::percentile;
using bench::Started;
using bench::wait;

// ---- process memory -------------------------------------------------------------------------------

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Resets the kernel's peak resident size of this process to its current size.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// ---- the stand-in ---------------------------------------------------------------------------------

class Standin
{
public:
    Standin() { m_port = bench::startStandin(m_process, m_data.path()); }
    ~Standin()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString baseUrl() const { return root() + QStringLiteral("/api"); }

    QJsonObject control(const QString &path, const QJsonObject &body)
    {
        QNetworkRequest request(QUrl(root() + QStringLiteral("/_control") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(600000);
        QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status < 200 || status > 299)
            throw std::runtime_error("control " + path.toStdString() + " failed: " + answer.toStdString());
        return QJsonDocument::fromJson(answer).object();
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QNetworkAccessManager m_network;
    int m_port = 0;
};

// The stand-in with the large catalog in the grocery company, and a client signed in to it.
class World
{
public:
    World()
    {
        QElapsedTimer clock;
        clock.start();
        const bench::CatalogSize size = catalogSize();
        standin.control(QStringLiteral("/catalog/bulk"),
            QJsonObject { { QStringLiteral("companyId"), QStringLiteral("co-grocery") },
                { QStringLiteral("products"), size.products }, { QStringLiteral("variants"), size.variants },
                { QStringLiteral("stockLevels"), size.stockRows } });
        std::fprintf(stderr, "stand-in seeded with %d products, %d variants, %d stock rows in %.1f s\n", size.products,
            size.variants, size.stockRows, double(clock.elapsed()) / 1000.0);
        api = std::make_unique<ApiClient>(standin.baseUrl());
        wait(api->login(QStringLiteral("+963900000001"), QStringLiteral("demo1234")));
    }

    Standin standin;
    std::unique_ptr<ApiClient> api;
};

// Made at first use and ended before the application object (the client's network manager with it).
std::unique_ptr<World> theWorld;

World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

// A database file of its own, already opened (its schema made) so that is not measured.
struct FreshFile {
    FreshFile() : db(std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("employee_app.sqlite"))))
    {
        wait(db->run([](SQLite::Database &) {}));
    }
    ~FreshFile() { db.reset(); }
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
};

// What the runs found, for the summary at the end.
struct Findings {
    double fullLocalSeconds = 0;
    double fullOverCacheSeconds = 0;
    double rawSeconds = 0;
    double pullRowsPerSecond = 0;
    double rawRowsPerSecond = 0;
    double fullEndToEndSeconds = 0;
    double maxUiGapMs = 0;
    double maxUiBusyMs = 0;
    double peakExtraMb = 0;
    double replyMb = 0;
    double deltaLocalMs = 0;
    double deltaRequestMs = 0;
    double scanP95Ms = 0;
    double scanMaxMs = 0;
    double scanOnWriterP95Ms = 0;
    double saleMaxMs = 0;
    double saleP95Ms = 0;
    double pullDuringMs = 0;
};
Findings findings;

// The full pull's reply, fetched once into a file as the program fetches it.
QString replyFile()
{
    static std::unique_ptr<QTemporaryFile> file = [] {
        auto f = std::make_unique<QTemporaryFile>();
        if (!f->open())
            throw std::runtime_error("no temporary file for the reply");
        wait(world().api->pullInto(std::nullopt, f.get()));
        f->close();
        findings.replyMb = double(f->size()) / (1024.0 * 1024.0);
        return f;
    }();
    return file->fileName();
}

// The full pull of the reply in the file, built into a new catalog file and switched in: the pull's
// local work.
QCoro::Task<> stageAndSwitch(AppDatabase &db, QString path)
{
    auto stage = db.stagePull(path);
    PulledCatalog pulled = co_await std::move(stage);
    auto switching = db.switchToPulledCatalog(std::move(pulled));
    co_await std::move(switching);
}

qint64 catalogRows(AppDatabase &db)
{
    return wait(db.run([](SQLite::Database &connection) -> qint64 {
        qint64 rows = 0;
        for (const char *table : { "cached_products", "cached_variants", "cached_stock" })
            rows += connection.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
        return rows;
    }));
}

// ---- the measures ----------------------------------------------------------------------------------

// Parse and apply of the full reply into an empty cache, as the pull runs it: written into a new
// catalog file, then switched in.
void BM_FullPullLocalWork(benchmark::State &state)
{
    const QString path = replyFile();
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshFile file;
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        wait(stageAndSwitch(*file.db, path));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        rows = catalogRows(*file.db);
        // The least disturbed run counts: other work on the machine only ever adds time.
        if (findings.fullLocalSeconds == 0 || seconds < findings.fullLocalSeconds)
            findings.fullLocalSeconds = seconds;
        findings.pullRowsPerSecond = double(rows) / findings.fullLocalSeconds;
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["reply_MB"] = findings.replyMb;
    state.counters["rows_per_s"] = findings.pullRowsPerSecond;
    state.SetLabel("target: time_ms <= 5000 (parse + apply at 300,000 products, DESIGN 5)");
}
BENCHMARK(BM_FullPullLocalWork)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

// The same over a cache that already holds the catalog: the usual case.
void BM_FullPullOverAFullCache(benchmark::State &state)
{
    const QString path = replyFile();
    for (auto _ : state) {
        state.PauseTiming();
        FreshFile file;
        wait(stageAndSwitch(*file.db, path));
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        wait(stageAndSwitch(*file.db, path));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        if (findings.fullOverCacheSeconds == 0 || seconds < findings.fullOverCacheSeconds)
            findings.fullOverCacheSeconds = seconds;
    }
    state.SetLabel("target: time_ms <= 5000 (parse + apply at 300,000 products, DESIGN 5)");
}
BENCHMARK(BM_FullPullOverAFullCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

// The same rows inserted with plain prepared INSERTs in one transaction, values already in hand.
void BM_RawInsertOfTheSameRows(benchmark::State &state)
{
    using Value = std::variant<std::monostate, int64_t, double, std::string>;
    struct Table {
        std::string insert;
        std::vector<std::vector<Value>> rows;
    };
    std::vector<Table> tables;
    {
        FreshFile source;
        wait(stageAndSwitch(*source.db, replyFile()));
        tables = wait(source.db->run([](SQLite::Database &db) {
            std::vector<Table> out;
            for (const char *name : { "cached_products", "cached_variants", "cached_stock" }) {
                SQLite::Statement query(db, std::string("SELECT * FROM ") + name);
                Table table;
                const int columns = query.getColumnCount();
                table.insert = std::string("INSERT INTO ") + name + " VALUES (";
                for (int i = 0; i < columns; ++i)
                    table.insert += i ? ", ?" : "?";
                table.insert += ")";
                while (query.executeStep()) {
                    std::vector<Value> row;
                    for (int i = 0; i < columns; ++i) {
                        const SQLite::Column column = query.getColumn(i);
                        if (column.isNull())
                            row.emplace_back(std::monostate {});
                        else if (column.isInteger())
                            row.emplace_back(column.getInt64());
                        else if (column.isFloat())
                            row.emplace_back(column.getDouble());
                        else
                            row.emplace_back(column.getString());
                    }
                    table.rows.push_back(std::move(row));
                }
                out.push_back(std::move(table));
            }
            return out;
        }));
    }
    qint64 rows = 0;
    for (const Table &table : tables)
        rows += qint64(table.rows.size());

    for (auto _ : state) {
        state.PauseTiming();
        FreshFile file;
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        wait(file.db->write(
            [&tables](SQLite::Database &db) {
                for (const Table &table : tables) {
                    SQLite::Statement insert(db, table.insert);
                    for (const auto &row : table.rows) {
                        insert.reset();
                        for (size_t i = 0; i < row.size(); ++i) {
                            const int index = int(i) + 1;
                            if (const auto *n = std::get_if<int64_t>(&row[i]))
                                insert.bind(index, *n);
                            else if (const auto *d = std::get_if<double>(&row[i]))
                                insert.bind(index, *d);
                            else if (const auto *s = std::get_if<std::string>(&row[i]))
                                insert.bind(index, *s);
                            else
                                insert.bind(index);
                        }
                        insert.exec();
                    }
                }
            },
            {}));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        if (findings.rawSeconds == 0 || seconds < findings.rawSeconds)
            findings.rawSeconds = seconds;
        findings.rawRowsPerSecond = double(rows) / findings.rawSeconds;
    }
    state.counters["rows"] = double(rows);
    state.counters["rows_per_s"] = findings.rawRowsPerSecond;
    if (findings.pullRowsPerSecond > 0)
        state.counters["pull_vs_raw"] = findings.pullRowsPerSecond / findings.rawRowsPerSecond;
    state.SetLabel("target: pull_vs_raw >= 0.5 (the pull's apply rate against this raw rate, DESIGN 5)");
}
BENCHMARK(BM_RawInsertOfTheSameRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

// The whole pull as the program runs it (request, reply written to a file, parse, apply) with the UI
// thread watched: a timer every 2 ms records the longest gap between its ticks and the thread's own CPU
// time in it. The peak resident size comes from the kernel's high-water mark (reading
// /proc/self/status from the timer would itself hold the thread while the worker faults pages in).
void BM_FullPullWatchingTheUiThread(benchmark::State &state)
{
    World &w = world();
    double maxGapMs = 0;
    double maxBusyMs = 0;
    double peakExtraMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto file = std::make_unique<FreshFile>();
        SyncService sync(*w.api, *file->db);
        QElapsedTimer sinceTick;
        double gap = 0;
        double busy = 0;
        double cpuAtTick = 0;
        qint64 peakKb = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double wallMs = double(sinceTick.nsecsElapsed()) / 1e6;
            const double cpuMs = bench::threadCpuMs() - cpuAtTick;
            gap = std::max(gap, wallMs);
            busy = std::max(busy, std::min(wallMs, cpuMs));
            sinceTick.restart();
            cpuAtTick = bench::threadCpuMs();
        });
        const qint64 baselineKb = statusKb("VmRSS:");
        resetPeakRss();
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        ticker.start();
        sinceTick.start();
        cpuAtTick = bench::threadCpuMs();
        wait(sync.pullCatalog());
        ticker.stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);

        state.PauseTiming();
        peakKb = std::max(peakKb, statusKb("VmHWM:"));
        maxGapMs = std::max(maxGapMs, gap);
        maxBusyMs = std::max(maxBusyMs, busy);
        peakExtraMb = std::max(peakExtraMb, double(peakKb - baselineKb) / 1024.0);
        findings.fullEndToEndSeconds = seconds;
        file.reset();
        state.ResumeTiming();
    }
    findings.maxUiGapMs = maxGapMs;
    findings.maxUiBusyMs = maxBusyMs;
    findings.peakExtraMb = peakExtraMb;
    state.counters["max_ui_gap_ms"] = maxGapMs;
    state.counters["max_ui_busy_ms"] = maxBusyMs;
    state.counters["peak_extra_MB"] = peakExtraMb;
    state.SetLabel("target: max_ui_busy_ms <= 50, peak_extra_MB <= 400 (DESIGN 5)");
}
BENCHMARK(BM_FullPullWatchingTheUiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

// A delta of 1,000 changed products after a full pull: the client's local work (the reply applied on
// the cache in one transaction) is the measure; the request (the stand-in's work and the transfer on
// loopback) is shown apart.
void BM_DeltaOf1000ChangedProducts(benchmark::State &state)
{
    World &w = world();
    FreshFile file;
    wait(stageAndSwitch(*file.db, replyFile()));
    std::vector<double> localMs;
    std::vector<double> requestMs;
    double replyKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.standin.control(QStringLiteral("/catalog/touch"),
            QJsonObject {
                { QStringLiteral("companyId"), QStringLiteral("co-grocery") }, { QStringLiteral("count"), 1000 } });
        const QString since = wait(file.db->getMeta(QStringLiteral("last_pull_at"))).value_or(QString());
        QTemporaryFile delta;
        if (!delta.open())
            throw std::runtime_error("no temporary file for the delta");
        const auto asked = std::chrono::steady_clock::now();
        wait(w.api->pullInto(since, &delta));
        requestMs.push_back(msSince(asked));
        replyKb = double(delta.size()) / 1024.0;
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        wait(file.db->applyPullFile(delta.fileName(), false));
        const double ms = msSince(begin);
        state.SetIterationTime(ms / 1000.0);
        localMs.push_back(ms);
    }
    findings.deltaLocalMs = percentile(localMs, 0.5);
    findings.deltaRequestMs = percentile(requestMs, 0.5);
    state.counters["local_ms"] = findings.deltaLocalMs;
    state.counters["request_ms"] = findings.deltaRequestMs;
    state.counters["delta_KB"] = replyKb;
    state.SetLabel("target: local_ms <= 300 (the client's local work, the stand-in's apart, DESIGN 5)");
}
BENCHMARK(BM_DeltaOf1000ChangedProducts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(10));

// A scan (the variant's code, then the product's when no variant has it) and a sale's outbox write,
// made again and again while a full pull is applied over a cache that already holds the catalog (the
// case where the switch replaces a large file that the scans are reading).
struct DuringPull {
    std::vector<double> scans;
    std::vector<double> sales;
    double pullMs = 0;
};

template<typename Lookup> DuringPull scanAndSellDuringPull(Lookup lookup)
{
    const bench::CatalogSize size = catalogSize();
    FreshFile file;
    wait(stageAndSwitch(*file.db, replyFile()));
    DuringPull out;
    const auto begin = std::chrono::steady_clock::now();
    Started<void> pull(stageAndSwitch(*file.db, replyFile()));
    int n = 0;
    while (!pull.done()) {
        const int i = (n * 7919) % size.variants;
        const QString code = n % 2 ? QStringLiteral("21%1").arg(i, 10, 10, QLatin1Char('0'))
                                   : QStringLiteral("20%1").arg(i % size.products, 10, 10, QLatin1Char('0'));
        const auto scanned = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lookup(*file.db, code));
        out.scans.push_back(msSince(scanned));
        if (n % 10 == 0) {
            OutboxOrdersCompanion row;
            row.clientRef = QStringLiteral("during-pull-%1").arg(n);
            row.warehouseId = QStringLiteral("w1");
            row.payload = QStringLiteral("{\"clientRef\":\"during-pull-%1\",\"items\":[]}").arg(n);
            row.createdAt = QDateTime::currentDateTime();
            const auto sold = std::chrono::steady_clock::now();
            wait(file.db->enqueueOrder(row));
            out.sales.push_back(msSince(sold));
        }
        ++n;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    pull.take();
    out.pullMs = msSince(begin);
    return out;
}

bool scanOnTheReader(AppDatabase &db, const QString &code)
{
    if (!wait(db.variantsByCode(code)).isEmpty())
        return true;
    return wait(db.productByCode(code)).has_value();
}

// The same two lookups queued on the writing connection, as they ran before the reading one.
bool scanOnTheWriter(AppDatabase &db, const QString &code)
{
    return wait(db.run([code](SQLite::Database &connection) {
        SQLite::Statement variant(connection, "SELECT id FROM cached_variants WHERE sku = ?1 OR barcode = ?1");
        variant.bind(1, code.toStdString());
        if (variant.executeStep())
            return true;
        SQLite::Statement product(connection, "SELECT id FROM cached_products WHERE sku = ?1 OR barcode = ?1 LIMIT 1");
        product.bind(1, code.toStdString());
        return product.executeStep();
    }));
}

void BM_ScanAndSaleDuringFullPull(benchmark::State &state)
{
    DuringPull run;
    for (auto _ : state) {
        run = scanAndSellDuringPull(scanOnTheReader);
        state.SetIterationTime(run.pullMs / 1000.0);
    }
    findings.scanP95Ms = percentile(run.scans, 0.95);
    findings.scanMaxMs = percentile(run.scans, 1.0);
    findings.saleP95Ms = percentile(run.sales, 0.95);
    findings.saleMaxMs = percentile(run.sales, 1.0);
    findings.pullDuringMs = run.pullMs;
    state.counters["scans"] = double(run.scans.size());
    state.counters["scan_p95_ms"] = findings.scanP95Ms;
    state.counters["scan_max_ms"] = findings.scanMaxMs;
    state.counters["sales"] = double(run.sales.size());
    state.counters["sale_max_ms"] = findings.saleMaxMs;
    state.SetLabel("target: scan_p95_ms <= 5, sale_max_ms <= 300 (while a full pull is applied, DESIGN 5)");
}
BENCHMARK(BM_ScanAndSaleDuringFullPull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(1));

void BM_ScanOnTheWritingConnectionDuringFullPull(benchmark::State &state)
{
    DuringPull run;
    for (auto _ : state) {
        run = scanAndSellDuringPull(scanOnTheWriter);
        state.SetIterationTime(run.pullMs / 1000.0);
    }
    findings.scanOnWriterP95Ms = percentile(run.scans, 0.95);
    state.counters["scan_p95_ms"] = findings.scanOnWriterP95Ms;
    state.counters["scan_max_ms"] = percentile(run.scans, 1.0);
    state.SetLabel("for comparison: the lookups queued on the writing connection, which the pull leaves free");
}
BENCHMARK(BM_ScanOnTheWritingConnectionDuringFullPull)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::runs(1));

void printSummary()
{
    const bench::CatalogSize size = catalogSize();
    std::printf("\nCatalog pull, %s products / %s variants / %s stock rows (reply %.0f MB)\n",
        grouped(size.products).c_str(), grouped(size.variants).c_str(), grouped(size.stockRows).c_str(),
        findings.replyMb);
    std::printf("  %-52s %10s   %s\n", "measure", "result", "target (DESIGN 5)");
    if (findings.fullLocalSeconds > 0)
        std::printf("  %-52s %8.2f s   <= 5 s (best of the runs)\n", "full pull, local work, into an empty cache",
            findings.fullLocalSeconds);
    if (findings.fullOverCacheSeconds > 0)
        std::printf("  %-52s %8.2f s   <= 5 s (best of the runs)\n", "full pull, local work, over a full cache",
            findings.fullOverCacheSeconds);
    if (findings.rawSeconds > 0) {
        std::printf("  %-52s %8.2f s   (the same rows, values in hand, one transaction)\n",
            "raw SQLite insert into the cache's tables", findings.rawSeconds);
        if (findings.fullLocalSeconds > 0)
            std::printf("  %-52s %8.2f     >= 0.5 (pull %.0f rows/s, raw %.0f rows/s)\n",
                "pull apply rate / raw insert rate, empty cache", findings.rawSeconds / findings.fullLocalSeconds,
                findings.pullRowsPerSecond, findings.rawRowsPerSecond);
        if (findings.fullOverCacheSeconds > 0)
            std::printf("  %-52s %8.2f     >= 0.5\n", "pull apply rate / raw insert rate, full cache",
                findings.rawSeconds / findings.fullOverCacheSeconds);
    }
    if (findings.fullEndToEndSeconds > 0) {
        std::printf(
            "  %-52s %8.1f ms  <= 50 ms\n", "UI thread's longest busy stretch, whole pull", findings.maxUiBusyMs);
        std::printf("  %-52s %8.1f ms  (waits for a processor included)\n",
            "UI thread's longest gap between 2 ms ticks", findings.maxUiGapMs);
        std::printf("  %-52s %8.0f MB  <= 400 MB\n", "peak extra memory during a whole pull", findings.peakExtraMb);
        std::printf("  %-52s %8.2f s   (request, server and transfer included)\n", "whole full pull on loopback",
            findings.fullEndToEndSeconds);
    }
    if (findings.deltaLocalMs > 0)
        std::printf("  %-52s %8.0f ms  <= 300 ms (the stand-in's request apart: %.0f ms)\n",
            "delta of 1,000 changed products, local work (median)", findings.deltaLocalMs, findings.deltaRequestMs);
    if (findings.pullDuringMs > 0) {
        std::printf("  %-52s %8.2f ms  <= 5 ms p95 (longest %.1f ms)\n", "barcode lookup during a full pull (p95)",
            findings.scanP95Ms, findings.scanMaxMs);
        std::printf("  %-52s %8.1f ms  <= 300 ms worst (p95 %.1f ms)\n", "sale's outbox write during a full pull",
            findings.saleMaxMs, findings.saleP95Ms);
        std::printf("  %-52s %8.2f s   (over a cache holding the catalog)\n", "that full pull, local work",
            findings.pullDuringMs / 1000.0);
    }
    if (findings.scanOnWriterP95Ms > 0)
        std::printf("  %-52s %8.2f ms  (for comparison: no read-only connection)\n",
            "lookup on the writing connection during a pull (p95)", findings.scanOnWriterP95Ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    theWorld.reset();
    return 0;
}
