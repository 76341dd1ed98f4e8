// The stand-in answering a shop of the benchmark catalog (VELMAR_BENCH_PRODUCTS products, 100,000 when
// unset, with one and a half variants and three stock rows each), each measure printed beside its
// target: a page of 20 products, a page of 50 found by a search, the category chips' counts, a product
// edit, the home page's three requests sent together as the home page sends them, alone and beside a full
// pull in flight, the stand-in's peak memory through a full pull, 20 product edits and the home page, the
// first byte of a whole list, and four whole lists left by their clients: the stand-in's peak memory
// meanwhile and how long it works on once the last has gone.
//
// The stand-in is started from VELMAR_STANDIN, or from ../standin/velmar-standin beside this program;
// VELMAR_STANDIN_CORES ("6,7") pins it to those cores with taskset, so the client can run elsewhere.

#include "bench_runs.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace {

using bench::catalogSize;
using bench::grouped;
using bench::percentile;

constexpr int kEdits = 20;
const char *const kHomePage[] = { "/api/me/analytics/summary", "/api/me/analytics/inventory-valuation",
    "/api/me/inventory/stock/levels?lowOnly=true" };
const char *const kHomeNames[] = { "summary_ms", "valuation_ms", "low_stock_ms" };

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class Standin
{
public:
    Standin()
    {
        QString program = qEnvironmentVariable("VELMAR_STANDIN");
        if (program.isEmpty())
            program
                = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../standin/velmar-standin"));
        QStringList args { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), m_data.path(),
            QStringLiteral("--control") };
        const QString cores = qEnvironmentVariable("VELMAR_STANDIN_CORES");
        if (!cores.isEmpty()) {
            args.prepend(program);
            args.prepend(cores);
            args.prepend(QStringLiteral("-c"));
            program = QStringLiteral("taskset");
        }
        m_process.start(program, args);
        if (!m_process.waitForStarted(15000) || !m_process.waitForReadyRead(15000))
            throw std::runtime_error("velmar-standin did not start: " + program.toStdString());
        const QByteArray line = m_process.readLine().trimmed();
        m_port = line.mid(line.lastIndexOf(':') + 1).toInt();
        if (m_port <= 0)
            throw std::runtime_error("velmar-standin did not report its port: " + line.toStdString());
    }
    ~Standin()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // The stand-in's resident memory now ("VmRSS:") or at its peak since the last reset ("VmHWM:"), in MB.
    double residentMb(const char *field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
        }
        return 0;
    }
    // The CPU time it has used so far, in seconds (user and system, from /proc/PID/stat).
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    int port() const { return m_port; }
    void resetPeak() const
    {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(m_process.processId()));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    int m_port = 0;
};

// One request as the client sees it: sent now, timed until its last byte.
struct Call {
    QNetworkReply *reply = nullptr;
    QElapsedTimer clock;
    double ms = -1;
    QByteArray body;
    qint64 total = -1; // X-Total-Count, when the reply has one
};

struct World {
    World()
    {
        QElapsedTimer clock;
        clock.start();
        const bench::CatalogSize size = catalogSize();
        QJsonObject bulk { { QStringLiteral("companyId"), QStringLiteral("co-grocery") },
            { QStringLiteral("products"), size.products }, { QStringLiteral("variants"), size.variants },
            { QStringLiteral("stockLevels"), size.stockRows } };
        // Seeding 300,000 products takes minutes, and many more beside a build.
        wait(call("POST", QStringLiteral("/_control/catalog/bulk"), bulk, 3600000));
        seedSeconds = double(clock.elapsed()) / 1000.0;
        std::fprintf(stderr, "stand-in seeded with %d products, %d variants, %d stock rows in %.1f s\n", size.products,
            size.variants, size.stockRows, seedSeconds);
        const QJsonObject login { { QStringLiteral("phone"), QStringLiteral("+963900000001") },
            { QStringLiteral("password"), QStringLiteral("demo1234") } };
        token = QJsonDocument::fromJson(wait(call("POST", QStringLiteral("/api/auth/login"), login))->body)
                    .object()
                    .value(QStringLiteral("accessToken"))
                    .toString()
                    .toUtf8();
    }

    std::shared_ptr<Call> call(
        const QByteArray &method, const QString &path, const QJsonObject &body = {}, int timeoutMs = 600000)
    {
        QNetworkRequest request(QUrl(standin.root() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        // As the program asks: a compressed body when the server offers one.
        request.setRawHeader("Accept-Encoding", "gzip");
        request.setTransferTimeout(timeoutMs);
        auto out = std::make_shared<Call>();
        out->clock.start();
        out->reply = network.sendCustomRequest(
            request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
        QObject::connect(out->reply, &QNetworkReply::finished, out->reply, [out] {
            out->ms = double(out->clock.nsecsElapsed()) / 1e6;
            out->body = out->reply->readAll();
            if (out->reply->hasRawHeader("X-Total-Count"))
                out->total = out->reply->rawHeader("X-Total-Count").toLongLong();
            const int status = out->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299)
                std::fprintf(stderr, "%s failed (%d): %s\n", qPrintable(out->reply->url().path()), status,
                    out->body.left(300).constData());
            out->reply->deleteLater();
        });
        return out;
    }
    static std::shared_ptr<Call> wait(std::shared_ptr<Call> call)
    {
        spinUntil([&] { return call->ms >= 0; });
        return call;
    }

    // A full pull whose bytes are taken as they come and dropped, as fast as the connection gives them.
    QNetworkReply *startPull()
    {
        QNetworkRequest request(QUrl(standin.root() + QStringLiteral("/api/me/sync/pull")));
        request.setRawHeader("Authorization", "Bearer " + token);
        request.setRawHeader("Accept-Encoding", "gzip");
        request.setTransferTimeout(600000);
        QNetworkReply *reply = network.get(request);
        reply->setReadBufferSize(1 << 20);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
        return reply;
    }

    // The home page's three requests, sent together; each one's time.
    std::vector<double> homePage()
    {
        std::vector<std::shared_ptr<Call>> calls;
        for (const char *path : kHomePage)
            calls.push_back(call("GET", QString::fromLatin1(path)));
        spinUntil([&] { return std::all_of(calls.begin(), calls.end(), [](const auto &c) { return c->ms >= 0; }); });
        std::vector<double> out;
        for (const auto &c : calls)
            out.push_back(c->ms);
        return out;
    }

    Standin standin;
    QNetworkAccessManager network;
    QByteArray token;
    double seedSeconds = 0;
};

std::unique_ptr<World> theWorld;

World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

struct Findings {
    std::map<std::string, double> figures;
} findings;

void BM_PageOfProducts(benchmark::State &state)
{
    World &w = world();
    const int products = catalogSize().products;
    // The first read after the catalog was written finds nothing of the file in memory yet.
    World::wait(w.call("GET", QStringLiteral("/api/me/catalog/products?limit=20")));
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        // Pages spread over the whole catalog, its first and its last among them.
        const int offset = int((qint64(i) * 7919 * 20) % std::max(1, products - 20));
        const auto page = World::wait(w.call(
            "GET", QStringLiteral("/api/me/catalog/products?limit=20&offset=%1").arg(i == 1 ? products - 20 : offset)));
        samples.push_back(page->ms);
        state.SetIterationTime(page->ms / 1000.0);
        ++i;
    }
    findings.figures["page_p95_ms"] = state.counters["p95_ms"] = percentile(samples, 0.95);
    findings.figures["page_worst_ms"] = state.counters["worst_ms"] = percentile(samples, 1.0);
    state.SetLabel("target: p95_ms <= 50");
}
BENCHMARK(BM_PageOfProducts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(40));

void BM_ProductEdit(benchmark::State &state)
{
    World &w = world();
    const int products = catalogSize().products;
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        const int n = int((qint64(i) * 104729) % products);
        const QJsonObject body { { QStringLiteral("basePrice"), 1500 + i },
            { QStringLiteral("description"), QStringLiteral("تعديل رقم %1").arg(i) } };
        const auto edit
            = World::wait(w.call("PATCH", QStringLiteral("/api/me/catalog/products/bulk-p%1").arg(n), body));
        samples.push_back(edit->ms);
        state.SetIterationTime(edit->ms / 1000.0);
        ++i;
    }
    findings.figures["edit_p95_ms"] = state.counters["p95_ms"] = percentile(samples, 0.95);
    findings.figures["edit_worst_ms"] = state.counters["worst_ms"] = percentile(samples, 1.0);
    state.SetLabel("target: p95_ms <= 100");
}
BENCHMARK(BM_ProductEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(kEdits));

void reportHomePage(benchmark::State &state, const std::vector<std::vector<double>> &runs, const char *prefix)
{
    for (size_t r = 0; r < std::size(kHomeNames); ++r) {
        double worst = 0;
        for (const auto &run : runs)
            worst = std::max(worst, run[r]);
        state.counters[kHomeNames[r]] = worst;
        findings.figures[std::string(prefix) + kHomeNames[r]] = worst;
    }
    state.SetLabel("target: summary_ms <= 2000, valuation_ms <= 2000, low_stock_ms <= 2000 (the worst of the runs)");
}

void BM_HomePageAlone(benchmark::State &state)
{
    World &w = world();
    std::vector<std::vector<double>> runs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        runs.push_back(w.homePage());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    reportHomePage(state, runs, "alone_");
}
BENCHMARK(BM_HomePageAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

void BM_HomePageBesideAFullPull(benchmark::State &state)
{
    World &w = world();
    std::vector<std::vector<double>> runs;
    for (auto _ : state) {
        QNetworkReply *pull = w.startPull();
        // The home page asks while the catalog is still coming, once the pull's first bytes are in.
        bool started = false;
        QObject::connect(pull, &QNetworkReply::readyRead, pull, [&started] { started = true; });
        spinUntil([&] { return started || pull->isFinished(); });
        QElapsedTimer clock;
        clock.start();
        runs.push_back(w.homePage());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (pull->isFinished())
            std::fprintf(stderr, "the pull had ended before the home page had its answers\n");
        spinUntil([&] { return pull->isFinished(); });
        if (pull->error() != QNetworkReply::NoError)
            throw std::runtime_error("the pull failed: " + pull->errorString().toStdString());
        pull->deleteLater();
    }
    reportHomePage(state, runs, "beside_pull_");
}
BENCHMARK(BM_HomePageBesideAFullPull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

// A full pull, the 20 product edits made while it runs, and the home page: the stand-in's peak resident
// memory over all of it, and what it keeps once the large replies have gone.
void BM_StandinMemory(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        w.standin.resetPeak();
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *pull = w.startPull();
        for (int i = 0; i < kEdits; ++i) {
            World::wait(w.call("PATCH", QStringLiteral("/api/me/catalog/products/bulk-p%1").arg(i * 13),
                QJsonObject { { QStringLiteral("basePrice"), 2000 + i } }));
        }
        w.homePage();
        spinUntil([&] { return pull->isFinished(); });
        pull->deleteLater();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        findings.figures["peak_MB"] = w.standin.residentMb("VmHWM:");
        // A last small request on its own: the large replies before it have been sent and released.
        World::wait(w.call("GET", QStringLiteral("/api/app/version")));
        findings.figures["rss_after_MB"] = w.standin.residentMb("VmRSS:");
    }
    state.counters["standin_peak_MB"] = findings.figures["peak_MB"];
    state.counters["standin_rss_after_MB"] = findings.figures["rss_after_MB"];
    state.SetLabel("target: standin_peak_MB <= 1024");
}
BENCHMARK(BM_StandinMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(1));

// ----- searches, counts and whole lists -----

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The longest of these digits that fills a page at the catalog's size.
QString scatteredDigits()
{
    static const QString digits = [] {
        for (const QString &text : { QStringLiteral("6291"), QStringLiteral("629"), QStringLiteral("62") }) {
            const auto found = World::wait(
                world().call("GET", QStringLiteral("/api/me/catalog/products?limit=1&search=") + encoded(text)));
            if (found->total >= 50)
                return text;
        }
        return QStringLiteral("6");
    }();
    return digits;
}

// The searches a shop types: a name fragment that many products share, a product's barcode, a variant's,
// and digits that a few dozen products hold somewhere in their names, codes or their variants' codes,
// spread over the whole catalog ("6291" at 300,000 products; a shorter part of it where the catalog is
// smaller, so that they still fill a page): the page is full only near the end of the list.
std::vector<std::pair<std::string, QString>> searches()
{
    const bench::CatalogSize size = catalogSize();
    return { { "name", QStringLiteral("رقم 12") },
        { "barcode", QStringLiteral("20%1").arg(size.products / 2, 10, 10, QLatin1Char('0')) },
        { "variant_barcode", QStringLiteral("21%1").arg(size.variants - 7, 10, 10, QLatin1Char('0')) },
        { "scattered_digits", scatteredDigits() } };
}

void BM_SearchPage(benchmark::State &state)
{
    World &w = world();
    std::map<std::string, std::vector<double>> samples;
    // The stand-in's own CPU time for each search, which a loaded machine does not stretch as it does
    // the time the client waits.
    std::map<std::string, double> cpuSeconds;
    for (auto _ : state) {
        double total = 0;
        for (const auto &[name, text] : searches()) {
            const double cpuBefore = w.standin.cpuSeconds();
            const auto page = World::wait(
                w.call("GET", QStringLiteral("/api/me/catalog/products?limit=50&offset=0&search=") + encoded(text)));
            cpuSeconds[name] += w.standin.cpuSeconds() - cpuBefore;
            samples[name].push_back(page->ms);
            findings.figures["search_" + name + "_found"] = double(page->total);
            total += page->ms;
        }
        state.SetIterationTime(total / 1000.0);
    }
    for (const auto &[name, values] : samples) {
        findings.figures["search_" + name + "_p95_ms"] = state.counters[name + "_p95_ms"] = percentile(values, 0.95);
        findings.figures["search_" + name + "_worst_ms"] = percentile(values, 1.0);
        findings.figures["search_" + name + "_cpu_ms"] = cpuSeconds[name] * 1000.0 / double(values.size());
    }
    state.SetLabel("target: each p95_ms <= 300");
}
BENCHMARK(BM_SearchPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(10));

void BM_CategoryCounts(benchmark::State &state)
{
    World &w = world();
    std::vector<double> plain, searched;
    for (auto _ : state) {
        const auto all = World::wait(w.call("GET", QStringLiteral("/api/me/catalog/products/counts")));
        const auto found = World::wait(
            w.call("GET", QStringLiteral("/api/me/catalog/products/counts?search=") + encoded(searches()[0].second)));
        plain.push_back(all->ms);
        searched.push_back(found->ms);
        state.SetIterationTime((all->ms + found->ms) / 1000.0);
    }
    findings.figures["counts_p95_ms"] = state.counters["all_p95_ms"] = percentile(plain, 0.95);
    findings.figures["counts_search_p95_ms"] = state.counters["search_p95_ms"] = percentile(searched, 0.95);
    state.SetLabel("target: all_p95_ms <= 300, search_p95_ms <= 300");
}
BENCHMARK(BM_CategoryCounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(10));

const char *const kWholeLists[] = { "/api/me/catalog/products", "/api/me/inventory/stock/levels" };

// A whole list asked for on a connection of its own, as the program asks (compressed), read or not as
// the caller chooses.
class WholeList
{
public:
    WholeList(World &w, const char *path)
    {
        m_clock.start();
        // What is not read stays in the connection: a client that reads nothing holds the server up.
        m_socket.setReadBufferSize(64 * 1024);
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(w.standin.port()));
        if (!m_socket.waitForConnected(5000))
            throw std::runtime_error("cannot connect to the stand-in");
        m_socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + w.token
            + "\r\nAccept-Encoding: gzip\r\n\r\n");
        m_socket.flush();
    }
    // Reads what has come (at most `limit` bytes); true once the first bytes of the body are in.
    bool read(qint64 limit = 1 << 20)
    {
        const QByteArray got = m_socket.read(limit);
        if (m_head.size() < 4096)
            m_head += got.left(4096);
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (m_firstByteMs < 0 && end >= 0 && m_head.size() > end + 4)
            m_firstByteMs = double(m_clock.nsecsElapsed()) / 1e6;
        return m_firstByteMs >= 0;
    }
    double firstByteMs() const { return m_firstByteMs; }
    void close() { m_socket.abort(); }

private:
    QTcpSocket m_socket;
    QElapsedTimer m_clock;
    QByteArray m_head;
    double m_firstByteMs = -1;
};

void BM_WholeListFirstByte(benchmark::State &state)
{
    World &w = world();
    std::vector<double> samples[std::size(kWholeLists)];
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < std::size(kWholeLists); ++i) {
            WholeList list(w, kWholeLists[i]);
            spinUntil([&] { return list.read(); });
            samples[i].push_back(list.firstByteMs());
            total += list.firstByteMs();
            list.close();
        }
        state.SetIterationTime(total / 1000.0);
    }
    findings.figures["first_byte_products_ms"] = state.counters["products_ms"] = percentile(samples[0], 1.0);
    findings.figures["first_byte_levels_ms"] = state.counters["levels_ms"] = percentile(samples[1], 1.0);
    state.SetLabel("target: products_ms <= 1000, levels_ms <= 1000 (the worst of the runs)");
}
BENCHMARK(BM_WholeListFirstByte)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

// Four whole lists (the products and the stock levels, twice each) asked for together and left: two as
// soon as their first bytes are in, two by a client that reads nothing more and gives up after its read
// limit (15 s). The stand-in's peak memory meanwhile, and how long after the last has gone it is idle
// (no whole list left open, under 10 ms of CPU in 200 ms).
void BM_AbandonedWholeLists(benchmark::State &state)
{
    World &w = world();
    constexpr int kReadLimitMs = 15000;
    for (auto _ : state) {
        w.standin.resetPeak();
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<WholeList>> lists;
        for (int i = 0; i < 4; ++i)
            lists.push_back(std::make_unique<WholeList>(w, kWholeLists[i % 2]));
        spinUntil([&] { return std::all_of(lists.begin(), lists.end(), [](const auto &l) { return l->read(4096); }); });
        lists[0]->close();
        lists[1]->close();
        QElapsedTimer waiting;
        waiting.start();
        while (waiting.elapsed() < kReadLimitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        lists[2]->close();
        lists[3]->close();
        QElapsedTimer idle;
        idle.start();
        for (;;) {
            const double before = w.standin.cpuSeconds();
            QThread::msleep(200);
            const double used = w.standin.cpuSeconds() - before;
            const QJsonObject streams
                = QJsonDocument::fromJson(World::wait(w.call("GET", QStringLiteral("/_control/streams")))->body)
                      .object();
            if (used < 0.010 && streams.value(QStringLiteral("open")).toInt() == 0)
                break;
            if (idle.elapsed() > 120000) {
                std::fprintf(stderr, "the stand-in was still busy 120 s after the last list was left\n");
                break;
            }
        }
        // The last 200 ms window was already idle.
        findings.figures["abandoned_idle_ms"] = std::max(0.0, double(idle.elapsed()) - 200.0);
        findings.figures["abandoned_peak_MB"] = w.standin.residentMb("VmHWM:");
        findings.figures["abandoned_rss_after_MB"] = w.standin.residentMb("VmRSS:");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["standin_peak_MB"] = findings.figures["abandoned_peak_MB"];
    state.counters["idle_after_ms"] = findings.figures["abandoned_idle_ms"];
    state.SetLabel("target: standin_peak_MB <= 1024, idle soon after the last list is left");
}
BENCHMARK(BM_AbandonedWholeLists)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(1));

void printSummary()
{
    const bench::CatalogSize size = catalogSize();
    auto figure = [](const char *name) {
        auto it = findings.figures.find(name);
        return it == findings.figures.end() ? -1.0 : it->second;
    };
    std::printf("\nThe stand-in at %s products / %s variants / %s stock rows (seeded in %.0f s)\n",
        grouped(size.products).c_str(), grouped(size.variants).c_str(), grouped(size.stockRows).c_str(),
        theWorld ? theWorld->seedSeconds : 0.0);
    std::printf("  %-52s %10s   %s\n", "measure", "result", "target");
    std::printf("  %-52s %8.1f ms  <= 50 ms (worst %.1f ms)\n", "a page of 20 products, p95", figure("page_p95_ms"),
        figure("page_worst_ms"));
    if (theWorld) {
        for (const auto &[name, text] : searches()) {
            std::printf("  %-52s %8.1f ms  <= 300 ms (worst %.1f ms, stand-in CPU %.0f ms; \"%s\" finds %.0f)\n",
                ("a page of 50 found by a search (" + name + "), p95").c_str(),
                figure(("search_" + name + "_p95_ms").c_str()), figure(("search_" + name + "_worst_ms").c_str()),
                figure(("search_" + name + "_cpu_ms").c_str()), text.toUtf8().constData(),
                figure(("search_" + name + "_found").c_str()));
        }
    }
    std::printf("  %-52s %8.1f ms  <= 300 ms\n", "category counts, p95", figure("counts_p95_ms"));
    std::printf("  %-52s %8.1f ms  <= 300 ms\n", "category counts of a search, p95", figure("counts_search_p95_ms"));
    std::printf("  %-52s %8.1f ms  <= 100 ms (worst %.1f ms)\n", "a product edit, p95", figure("edit_p95_ms"),
        figure("edit_worst_ms"));
    for (const char *when : { "alone_", "beside_pull_" }) {
        for (size_t r = 0; r < std::size(kHomeNames); ++r) {
            const std::string name = std::string(when) + kHomeNames[r];
            std::printf("  %-52s %8.0f ms  <= 2000 ms\n",
                (std::string("home page, ") + (when[0] == 'a' ? "alone: " : "beside a full pull: ") + kHomePage[r])
                    .c_str(),
                figure(name.c_str()));
        }
    }
    std::printf(
        "  %-52s %8.0f MB  <= 1024 MB\n", "stand-in peak memory (pull + 20 edits + home page)", figure("peak_MB"));
    std::printf("  %-52s %8.0f MB\n", "stand-in memory once the large replies have gone", figure("rss_after_MB"));
    std::printf(
        "  %-52s %8.0f ms  <= 1000 ms\n", "first byte of the whole products list", figure("first_byte_products_ms"));
    std::printf(
        "  %-52s %8.0f ms  <= 1000 ms\n", "first byte of the whole stock levels list", figure("first_byte_levels_ms"));
    std::printf(
        "  %-52s %8.0f MB  <= 1024 MB\n", "stand-in peak memory, four whole lists left", figure("abandoned_peak_MB"));
    std::printf("  %-52s %8.0f ms\n", "idle after the last whole list was left", figure("abandoned_idle_ms"));
    std::printf("  %-52s %8.0f MB\n", "stand-in memory once they have gone", figure("abandoned_rss_after_MB"));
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
