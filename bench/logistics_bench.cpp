// A delivery status change's local work, printed beside its target: the outbox row written ahead and
// the read of the changes still waiting (which decides whether the change may go live), with 1,000
// unsent delivery changes of other deliveries already in the outbox.

#include "bench_runs.h"
#include "bench_support.h"

#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "data/sync_service.h"
#include "data/write_ahead.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Two and a half times the 400 ids the filling loop uses, so its deliveries have more than one
// change waiting each.
constexpr int kUnsentChanges = 1000;

// Members are built in the order they are declared, whatever the constructor's list says: clock
// has to stay above sync and writer, which take it, and sync above writer, which takes sync.
struct Outbox {
    explicit Outbox(const QString &folder)
        : api(QStringLiteral("http://127.0.0.1:9/api"))
        , db(folder + QStringLiteral("/employee_app.sqlite"))
        , sync(api, db, clock)
        , writer(api, db, sync, clock)
    { }

    WriteAheadEntry change(const QString &deliveryId, const QString &status)
    {
        // The second field, where the orders bench passes a clientRef, stays empty here, so the
        // reference the benchmark checks is the one store() hands back.
        return WriteAheadEntry { QString(kOutboxKindDeliveryStatus), {},
            QJsonObject { { QStringLiteral("deliveryId"), deliveryId }, { QStringLiteral("status"), status },
                { QStringLiteral("actor"), QStringLiteral("driver") } },
            QString(), std::nullopt };
    }

    ApiClient api;
    AppDatabase db;
    const Clock &clock = Clock::system();
    SyncService sync;
    WriteAheadWriter writer;
    WriterSession session { QStringLiteral("co-bench"), QStringLiteral("u-driver"), std::nullopt, false };
};

void BM_DeliveryChangeLocalWork(benchmark::State &state)
{
    QTemporaryDir dir;
    Outbox outbox(dir.path());
    // The ids repeat after 400, so the 1,000 rows leave del-0 to del-199 with three changes and
    // del-200 to del-399 with two. None of them begins with del-new-, the ids the timed loop uses.
    for (int i = 0; i < kUnsentChanges; ++i)
        bench::wait(outbox.writer.store(outbox.session,
            outbox.change(QStringLiteral("del-%1").arg(i % 400),
                i % 2 ? QStringLiteral("in_transit") : QStringLiteral("delivered"))));
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // i moves on inside this call, so the read below needs i - 1 to ask for the same delivery:
        // the first pass writes del-new-0 and, with i now 1, reads del-new-0.
        const QString ref = bench::wait(outbox.writer.store(
            outbox.session, outbox.change(QStringLiteral("del-new-%1").arg(i++), QStringLiteral("in_transit"))));
        const QStringList waiting = bench::wait(SyncService::waitingChangesOf(
            outbox.db, outbox.session.companyId, QStringLiteral("del-new-%1").arg(i - 1)));
        const double ms = bench::msSince(begin);
        samples.push_back(ms);
        // UseManualTime makes this the time the library counts. It wants seconds, so 12 ms goes in
        // as 0.012.
        state.SetIterationTime(ms / 1000.0);
        benchmark::DoNotOptimize(waiting.size());
        if (ref.isEmpty())
            state.SkipWithError("no row written");
    }
    const double p95 = bench::percentile(samples, 0.95);
    state.counters["p95_ms"] = p95;
    state.SetLabel("target: p95_ms <= 30");
    std::printf("  %-52s %8.1f ms  <= 30 ms p95\n", "delivery change, row and waiting read (1,000 unsent)", p95);
}
BENCHMARK(BM_DeliveryChangeLocalWork)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(200));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
