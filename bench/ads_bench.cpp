// The stand-in's choice of the active ad, which every device asks for each minute: 200 ads and
// 100,000 events, the asking user with a hundred views among them (target 5 ms; the handler's
// reads and reply, without the HTTP exchange).
#include "api.h"
#include "bench_runs.h"
#include "platform_ads.h"
#include "store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace Qt::StringLiterals;

class AdStore
{
public:
    AdStore() : store(dir.filePath(u"standin.sqlite"_s))
    {
        const QStringList frequencies { u"once_per_user"_s, u"once_per_day"_s, u"every_open"_s };
        const QStringList types { u"grocery"_s, u"pharmacy"_s, u"bakery"_s };
        store.begin();
        store.insert(u"companies"_s, u"co-bench"_s, { { u"id"_s, u"co-bench"_s }, { u"type"_s, u"grocery"_s } });
        for (int i = 0; i < 200; ++i) {
            store.insert(standin::platform::ads(), QString(),
                { { u"id"_s, u"ad-%1"_s.arg(i) }, { u"title"_s, u"إعلان %1"_s.arg(i) },
                    { u"contentType"_s, u"rich_text"_s }, { u"displayMode"_s, u"sticky"_s },
                    { u"status"_s, i % 10 == 9 ? u"paused"_s : u"active"_s },
                    { u"audience"_s, i % 2 ? u"by_type"_s : u"all"_s },
                    { u"companyTypes"_s, QJsonArray { types.at(i % types.size()) } },
                    { u"frequency"_s, i < 100 ? u"once_per_user"_s : frequencies.at(i % frequencies.size()) },
                    { u"priority"_s, 200 - i }, { u"buttons"_s, QJsonArray() } });
        }
        // A thousand users; the asking one has viewed the hundred ads of highest priority (fewer events, and
        // views, when the program is run once to prove it ends).
        const int events = bench::runOnce() ? 5000 : 100000;
        for (int i = 0; i < events; ++i) {
            const bool asker = i % 1000 == 0;
            store.insert(standin::platform::adEvents(), QString(),
                { { u"adId"_s, u"ad-%1"_s.arg(asker ? i / 1000 : i % 200) }, { u"companyId"_s, u"co-bench"_s },
                    { u"userId"_s, asker ? u"u-asker"_s : u"u-%1"_s.arg(i % 1000) },
                    { u"event"_s, i % 3 == 1 && !asker ? u"click"_s : u"view"_s },
                    { u"at"_s, u"2026-01-01T10:00:00.000Z"_s } });
        }
        store.commit();
        standin::registerAllRoutes(api);
    }
    QTemporaryDir dir;
    standin::Store store;
    standin::Api api;
};

void StandinActiveAd(benchmark::State &state)
{
    static AdStore ads;
    const std::optional<standin::RouteMatch> match = ads.api.match("GET", { u"me"_s, u"ads"_s, u"active"_s });
    if (!match) {
        state.SkipWithError("no route");
        return;
    }
    standin::Request request;
    request.method = "GET";
    standin::Session session;
    session.userId = u"u-asker"_s;
    session.companyId = u"co-bench"_s;
    session.role = standin::kEmployee;
    {
        // The first request builds the events' index and keeps it, as the running server does.
        ads.store.begin();
        standin::Context ctx(request, ads.store, match->params, session);
        match->route->handler(ctx);
        ads.store.commit();
    }
    QString chosen;
    for (auto _ : state) {
        ads.store.begin();
        standin::Context ctx(request, ads.store, match->params, session);
        const standin::Reply reply = match->route->handler(ctx);
        ads.store.rollback();
        benchmark::DoNotOptimize(reply.body.size());
        chosen = QString::fromUtf8(reply.body.left(40));
    }
    state.SetLabel("target: time_ms <= 5 (" + chosen.toStdString() + ")");
}
BENCHMARK(StandinActiveAd)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
