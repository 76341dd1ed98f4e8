// The stand-in's side of a full pull of the benchmark catalog (VELMAR_BENCH_PRODUCTS products, 100,000
// when unset, with one and a half variants and three stock rows each), each measure printed beside its
// target (DESIGN 5): how soon the first bytes of the reply leave, how long the whole reply takes on
// loopback compressed and not, its size on the wire, the stand-in's peak memory while it serves one
// whole pull and several pulls whose clients go away early, and how soon it stops making a reply once
// its client has gone. Last, a sign-in through the application state as the program makes it, from the
// sign-in request to the end of the first sync that brings the whole catalog.
//
// The stand-in is started from VELMAR_STANDIN, or from ../standin/velmar-standin beside this program.

#include "bench_runs.h"
#include "bench_support.h"
#include "data/api_client.h"
#include "data/database.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using bench::catalogSize;
using bench::grouped;

// printSummary spells this number out in the label of its peak memory row, so the two have to
// change together.
constexpr int kAbandoned = 5;

// Runs the event loop of this thread until done() holds. The condition is tested before each wait,
// and the wait sleeps until an event arrives, so what done() looks at has to be changed by an
// event handled here, or by done() itself.
void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class Standin
{
public:
    Standin() { m_port = bench::startStandin(m_process, m_data.path()); }
    ~Standin()
    {
        // Closing the channel gives the process an end of file on its standard input. It then has
        // 10 s to end by itself, and is killed only when that runs out.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Sends one request and blocks until it has finished, while the event loop keeps serving the
    // other replies of this thread. The body is left out for a GET. A reply that is not a JSON
    // object comes back as an empty object.
    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(root() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(600000);
        QNetworkReply *reply = m_network.sendCustomRequest(
            request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
        spinUntil([reply] { return reply->isFinished(); });
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The answer and the status are copied out by now, so the reply is released on both paths,
        // the throwing one included.
        reply->deleteLater();
        // A request that never got an HTTP answer has no status attribute, which reads as 0 and so
        // fails here too.
        if (status < 200 || status > 299)
            throw std::runtime_error(path.toStdString() + " failed: " + answer.toStdString());
        return QJsonDocument::fromJson(answer).object();
    }

    // The stand-in's resident memory now and at its peak since the last reset, in MB.
    double residentMb(const char *field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The field is passed with its colon. With "VmHWM:", a line holding "VmHWM:   524288
            // kB" is cut to "524288 kB", its first word is 524288, and 524288 / 1024 gives 512 MB.
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
        }
        // 0 stands for a figure that could not be read. For the given-up pulls, printSummary then
        // leaves out both of their rows.
        return 0;
    }
    void resetPeak() const
    {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(m_process.processId()));
        // Writing 5 brings the kernel's peak (VmHWM) down to the present resident size. If the
        // file cannot be opened nothing is reported, and the peak goes on counting from before.
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QNetworkAccessManager m_network;
    int m_port = 0;
};

struct World {
    World()
    {
        QElapsedTimer clock;
        clock.start();
        const bench::CatalogSize size = catalogSize();
        standin.call("POST", QStringLiteral("/_control/catalog/bulk"),
            QJsonObject { { QStringLiteral("companyId"), QStringLiteral("co-grocery") },
                { QStringLiteral("products"), size.products }, { QStringLiteral("variants"), size.variants },
                { QStringLiteral("stockLevels"), size.stockRows } });
        // The clock starts after the standin member has been built, so the time is that of the
        // seeding without the start of the process. It goes to stderr, apart from the results on
        // stdout.
        std::fprintf(stderr, "stand-in seeded with %d products, %d variants, %d stock rows in %.1f s\n", size.products,
            size.variants, size.stockRows, double(clock.elapsed()) / 1000.0);
        token = standin
                    .call("POST", QStringLiteral("/api/auth/login"),
                        QJsonObject { { QStringLiteral("phone"), QStringLiteral("+963900000001") },
                            { QStringLiteral("password"), QStringLiteral("demo1234") } })
                    .value(QStringLiteral("accessToken"))
                    .toString()
                    .toUtf8();
    }

    // Declared first, so the process is up before the constructor body calls it and outlives the
    // network manager below.
    Standin standin;
    QNetworkAccessManager network;
    QByteArray token;
};

std::unique_ptr<World> theWorld;

// Builds the world on first use, when main has already made the application object that processes
// and network requests need. Should the constructor throw, the pointer stays empty and the next
// call tries again.
World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

// One pull as the bytes come off the connection, none of them kept.
struct Pull {
    // -1 means not seen yet, which is how the handlers in pullOnce recognise the first time.
    double headersMs = -1;
    double firstBytesMs = -1;
    double wholeMs = 0;
    qint64 bytes = 0;
};

// Returns at once with the pull under way. The caller has to keep reading the reply and release it
// with deleteLater.
QNetworkReply *startPull(World &w, bool gzip)
{
    QNetworkRequest request(QUrl(w.standin.root() + QStringLiteral("/api/me/sync/pull")));
    request.setRawHeader("Authorization", "Bearer " + w.token);
    // Named here, the body comes as it went on the wire: Qt inflates only what it asked for itself.
    request.setRawHeader("Accept-Encoding", gzip ? "gzip" : "identity");
    request.setTransferTimeout(120000);
    QNetworkReply *reply = w.network.get(request);
    // At most 1 MB waits in the reply, so the client's memory stays small. The transfer stalls
    // once that is full, which is why the callers drain it on readyRead.
    reply->setReadBufferSize(1 << 20);
    return reply;
}

Pull pullOnce(bool gzip)
{
    // Fetched before the clock starts, so that seeding on the first use is not counted in the
    // pull.
    World &w = world();
    Pull pull;
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = startPull(w, gzip);
    // The signal can come more than once for a reply, so only its first time is kept. The handlers
    // refer to locals of this method, which is sound because the reply has finished before they go
    // out of scope.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        if (pull.headersMs < 0)
            pull.headersMs = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // skip() drops the bytes without handing them over and gives -1 on an error, hence the
        // test for more than 0 and the floor of 0 in the sum.
        const qint64 got = reply->skip(reply->bytesAvailable());
        if (got > 0 && pull.firstBytesMs < 0)
            pull.firstBytesMs = double(clock.nsecsElapsed()) / 1e6;
        pull.bytes += std::max<qint64>(got, 0);
    });
    spinUntil([reply] { return reply->isFinished(); });
    // Takes what was still buffered when the reply finished, so that the byte count is complete.
    pull.bytes += std::max<qint64>(reply->skip(reply->bytesAvailable()), 0);
    pull.wholeMs = double(clock.nsecsElapsed()) / 1e6;
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("the pull failed: " + reply->errorString().toStdString());
    reply->deleteLater();
    return pull;
}

// Here 0, not -1, means that no progress has been seen.
struct SignIn {
    double firstProgressMs = 0;
    double wholeMs = 0;
    double standinPeakMb = 0;
    qint64 products = 0;
    QString message;
};

// The figures of each benchmark's last iteration, kept for printSummary. A benchmark left out by a
// filter leaves its zeros, and its rows are not printed.
struct Findings {
    Pull gzip;
    Pull identity;
    double peakMb = 0;
    double stopMs = 0;
    SignIn signIn;
} findings;

void BM_FullPullCompressed(benchmark::State &state)
{
    Pull pull;
    for (auto _ : state) {
        pull = pullOnce(true);
        // The library takes seconds: a pull of 2500 ms is set as 2.5. The reported time averages
        // the iterations, while the counters below come from the last pull alone.
        state.SetIterationTime(pull.wholeMs / 1000.0);
    }
    findings.gzip = pull;
    state.counters["headers_ms"] = pull.headersMs;
    state.counters["first_bytes_ms"] = pull.firstBytesMs;
    state.counters["wire_MB"] = double(pull.bytes) / (1 << 20);
    state.SetLabel("target: first_bytes_ms <= 1000 (at any catalog size)");
}
// Manual time makes the library report the times set in the loop, and the fixed number of
// iterations keeps it from repeating whole pulls to fill its minimum running time.
BENCHMARK(BM_FullPullCompressed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

void BM_FullPullUncompressed(benchmark::State &state)
{
    Pull pull;
    for (auto _ : state) {
        pull = pullOnce(false);
        state.SetIterationTime(pull.wholeMs / 1000.0);
    }
    findings.identity = pull;
    state.counters["first_bytes_ms"] = pull.firstBytesMs;
    state.counters["body_MB"] = double(pull.bytes) / (1 << 20);
    state.SetLabel("target: first_bytes_ms <= 1000 (for a client that does not take gzip)");
}
BENCHMARK(BM_FullPullUncompressed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(1));

// Five clients that give up after their first megabyte, then one that takes the whole reply: the
// stand-in's peak resident memory over all of it, and how soon the given-up replies stop being made.
void BM_StandinMemoryWithAbandonedPulls(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        // Without this the peak would still hold that of the seeding and of earlier benchmarks.
        w.standin.resetPeak();
        const auto began = std::chrono::steady_clock::now();
        std::vector<QNetworkReply *> abandoned;
        for (int i = 0; i < kAbandoned; ++i) {
            QNetworkReply *reply = startPull(w, true);
            // Shared with the handler, which runs long after this turn of the loop has ended.
            auto seen = std::make_shared<qint64>(0);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, seen] {
                *seen += std::max<qint64>(reply->skip(reply->bytesAvailable()), 0);
                // abort() finishes the reply at once, which is what the wait below looks for. A
                // reply shorter than this ends by itself and satisfies that wait as well.
                if (*seen > (1 << 20))
                    reply->abort();
            });
            abandoned.push_back(reply);
        }
        spinUntil([&] {
            return std::all_of(abandoned.begin(), abandoned.end(), [](QNetworkReply *r) { return r->isFinished(); });
        });
        // Starts when the last of the pulls has ended on the client's side, so the figure leaves
        // out the time the others had already been gone.
        QElapsedTimer stopping;
        stopping.start();
        spinUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return w.standin.call("GET", QStringLiteral("/_control/streams")).value(QStringLiteral("open")).toInt()
                == 0;
        });
        findings.stopMs = double(stopping.nsecsElapsed()) / 1e6;
        for (QNetworkReply *reply : abandoned)
            reply->deleteLater();
        // Comes after the given-up pulls and before the peak is read, so anything still held for
        // them adds to what this pull needs.
        pullOnce(true);
        findings.peakMb = w.standin.residentMb("VmHWM:");
        state.SetIterationTime(bench::msSince(began) / 1000.0);
    }
    state.counters["standin_peak_MB"] = findings.peakMb;
    state.counters["stopped_after_ms"] = findings.stopMs;
    state.SetLabel("target: standin_peak_MB <= 1024 (a reply whose client has gone stops being made)");
}
BENCHMARK(BM_StandinMemoryWithAbandonedPulls)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::runs(1));

// The owner signs in on a device with an empty cache; the sign-in starts the sync that pulls the
// catalog whole, compressed (the client asks for gzip), written to a file as it comes and applied.
void BM_SignInThroughTheApplicationState(benchmark::State &state)
{
    World &w = world();
    SignIn run;
    for (auto _ : state) {
        // A new directory for each iteration gives an empty cache. Being declared first, it is
        // removed after the database in it is closed, and app, declared last, goes before the
        // objects it was given.
        QTemporaryDir device;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, device.path());
        QSettings().clear();
        AppDatabase db(device.filePath(QStringLiteral("employee_app.sqlite")));
        ApiClient api(w.standin.root() + QStringLiteral("/api"));
        MemoryCredentialStore credentials;
        FakeConnectivity connectivity;
        FakeLifecycle lifecycle;
        AppState app(api, db, credentials, Clock::system(), connectivity, lifecycle);
        w.standin.resetPeak();
        QElapsedTimer clock;
        clock.start();
        // run outlives the iteration and the handler records only while this is 0, so without the
        // reset a second iteration would keep the first one's time.
        run.firstProgressMs = 0;
        QObject::connect(&app, &AppState::changed, &app, [&] {
            // Looks for the Arabic word for "download" in the message shown to the user, so a
            // change of that wording has to be followed here.
            if (run.firstProgressMs == 0 && app.syncMessage().value_or(QString()).contains(QStringLiteral("تنزيل")))
                run.firstProgressMs = double(clock.nsecsElapsed()) / 1e6;
        });
        bench::wait(app.login(QStringLiteral("+963900000001"), QStringLiteral("demo1234"), false));
        // The end of login() is not the end of the sync. Not syncing is also true before the sync
        // begins, so the message must start with "done" or "failed" in Arabic as well. A failed
        // sync ends the wait too, and its message shows in the label.
        spinUntil([&] {
            const QString message = app.syncMessage().value_or(QString());
            return !app.syncing()
                && (message.startsWith(QStringLiteral("تمّت")) || message.startsWith(QStringLiteral("فشلت")));
        });
        // Taken before the memory is read and the rows are counted, so neither is part of the
        // time.
        run.wholeMs = double(clock.nsecsElapsed()) / 1e6;
        run.standinPeakMb = w.standin.residentMb("VmHWM:");
        run.message = app.syncMessage().value_or(QString());
        // Counts what reached the cache, to be held against the number of products seeded.
        run.products = bench::wait(db.run([](SQLite::Database &connection) {
            return qint64(connection.execAndGet("SELECT COUNT(*) FROM cached_products").getInt64());
        }));
        state.SetIterationTime(run.wholeMs / 1000.0);
        // The work the session start leaves running (the shift load, the rate check) ends first.
        spinUntil([&] { return !app.syncing(); });
    }
    findings.signIn = run;
    state.counters["first_progress_ms"] = run.firstProgressMs;
    state.counters["standin_peak_MB"] = run.standinPeakMb;
    state.counters["products"] = double(run.products);
    state.SetLabel(run.message.toStdString());
}
BENCHMARK(BM_SignInThroughTheApplicationState)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::runs(1));

// Uses only the findings and the catalog size, not the world. Each group of rows depends on a
// figure above 0, so a run of selected benchmarks prints just their rows.
void printSummary()
{
    const bench::CatalogSize size = catalogSize();
    std::printf("\nThe stand-in's full pull, %s products / %s variants / %s stock rows\n",
        grouped(size.products).c_str(), grouped(size.variants).c_str(), grouped(size.stockRows).c_str());
    std::printf("  %-48s %10s   %s\n", "measure", "result", "target (DESIGN 5)");
    if (findings.gzip.wholeMs > 0) {
        std::printf("  %-48s %8.0f ms  <= 1000 ms (headers after %.0f ms)\n", "first bytes of the reply, gzip",
            findings.gzip.firstBytesMs, findings.gzip.headersMs);
        std::printf("  %-48s %8.1f s   (%.1f MB on the wire)\n", "whole reply on loopback, gzip",
            findings.gzip.wholeMs / 1000, double(findings.gzip.bytes) / (1 << 20));
    }
    if (findings.identity.wholeMs > 0) {
        std::printf(
            "  %-48s %8.0f ms  <= 1000 ms\n", "first bytes of the reply, uncompressed", findings.identity.firstBytesMs);
        std::printf("  %-48s %8.1f s   (%.1f MB)\n", "whole reply on loopback, uncompressed",
            findings.identity.wholeMs / 1000, double(findings.identity.bytes) / (1 << 20));
    }
    if (findings.signIn.wholeMs > 0) {
        std::printf("  %-48s %8.1f s   (%lld products cached; \"%s\")\n", "sign-in to the end of its first sync",
            findings.signIn.wholeMs / 1000, static_cast<long long>(findings.signIn.products),
            findings.signIn.message.toUtf8().constData());
        std::printf("  %-48s %8.0f ms  (the strip's first download figure)\n", "sign-in to the first progress shown",
            findings.signIn.firstProgressMs);
        std::printf("  %-48s %8.0f MB  <= 1024 MB\n", "stand-in peak memory during that sign-in",
            findings.signIn.standinPeakMb);
    }
    if (findings.peakMb > 0) {
        std::printf("  %-48s %8.0f MB  <= 1024 MB\n", "stand-in peak memory (5 given up + 1 whole)", findings.peakMb);
        std::printf("  %-48s %8.0f ms  (replies whose client went)\n", "until no given-up reply is being made",
            findings.stopMs);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before any benchmark runs, since the waits, the process and the network
    // requests all rely on it.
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
