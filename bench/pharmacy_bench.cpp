/*
 * Each benchmark sets up a catalog server once and then, for every iteration, a fresh set of
 * application objects whose API client points at it. It opens one page and spins the event loop
 * until that page is ready and painted. The server lives on the same thread, so it can answer only
 * while that loop runs. Both sides share one timestamp: the server sets it, and the benchmark
 * clears it before the measured step and subtracts it afterwards. Widgets are destroyed before the
 * application objects they were given.
 */
#include "bench_runs.h"
#include "bench_window.h"
// The pharmacy pages over a large catalog, each printed beside its target: the batch receive sheet and
// the drug information page, from the server's reply of 10,000 products to a filled form. A small HTTP
// server inside this program answers; the time is counted from the moment the products reply is
// written, so it covers the transfer, the parse, the batch-tracked filter and the filled choice.

#include "data/api_client.h"
#include "data/database.h"
#include "screens/inventory/batches_screen.h"
#include "screens/inventory/drug_info_screen.h"
#include "state/app_state.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kProducts = 10000;

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    // The condition is tested again after each pass of the event loop. The wait as a whole has no
    // limit, so the condition must be one that events will bring about.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

// Odd numbers are batch-tracked and even ones are not: p7 is, p8 is not, which leaves 5,000 of the
// 10,000 products to a batch filter. Each product has two variants, such as v7-0 and v7-1.
QByteArray productsReply()
{
    QJsonArray products;
    for (int i = 0; i < kProducts; ++i) {
        QJsonArray variants;
        for (int v = 0; v < 2; ++v)
            variants.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("v%1-%2").arg(i).arg(v) },
                { QStringLiteral("size"),
                    QJsonObject { { QStringLiteral("name"), QStringLiteral("حجم %1").arg(v) } } } });
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("دواء تجريبي رقم %1").arg(i) },
            { QStringLiteral("trackingMode"), i % 2 ? QStringLiteral("batch") : QStringLiteral("none") },
            { QStringLiteral("basePrice"), 1000 + i }, { QStringLiteral("variants"), variants } });
    }
    return QJsonDocument(products).toJson(QJsonDocument::Compact);
}

QByteArray drugInfoReply()
{
    QJsonArray records;
    // Stepping by two from 1 to 399 gives 200 records, all with odd numbers, so each one belongs
    // to a batch-tracked product of the other reply.
    for (int i = 1; i < 400; i += 2)
        records.append(QJsonObject { { QStringLiteral("productId"), QStringLiteral("p%1").arg(i) },
            { QStringLiteral("activeIngredient"), QStringLiteral("Ingredient %1").arg(i % 40) },
            { QStringLiteral("strength"), QStringLiteral("500 mg") },
            { QStringLiteral("requiresPrescription"), i % 3 == 0 } });
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

// Answers the pages' reads, noting when the products reply is written.
class CatalogServer : public QObject
{
public:
    // Both bodies are serialized once, here, so building the JSON never falls inside a measured
    // time.
    CatalogServer() : m_products(productsReply()), m_drugInfo(drugInfoReply())
    {
        // Port 0 lets the system pick a free port, so baseUrl() is meaningful only after this
        // call.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_server.serverPort()); }
    // Empty until the products are asked for after a reset. If they are asked for twice, the later
    // reply's time replaces the earlier one.
    std::optional<std::chrono::steady_clock::time_point> productsSent;

private:
    void answer(QTcpSocket *socket)
    {
        // A request may arrive in pieces, so its bytes are kept per socket until the blank line
        // that ends the headers is found.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The second word of the request line: "GET /api/catalog/products HTTP/1.1" gives
        // "/api/catalog/products".
        const QByteArray target = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        // Only the headers are dropped, so requests must carry no body: anything after the blank
        // line is taken as the start of the next request.
        buffer.remove(0, end + 4);
        const bool products = target.contains("/catalog/products");
        // A path that matches none of these gets an empty array, so the page's other reads still
        // succeed.
        const QByteArray body = products    ? m_products
            : target.contains("/drug-info") ? m_drugInfo
            : target.contains("/warehouses")
            ? QByteArray(R"([{"id":"w0","name":"مستودع 0","isDefault":true},{"id":"w1","name":"مستودع 1"}])")
            : QByteArray("[]");
        // The length is counted in UTF-8 bytes, not characters, which differ for the Arabic names.
        // The connection stays open, so the client needs it to know where the body ends.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // write() only queues the bytes, so the time taken here comes before the transfer.
        if (products)
            productsSent = std::chrono::steady_clock::now();
    }

    QTcpServer m_server;
    QByteArray m_products;
    QByteArray m_drugInfo;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The state is built from the four members above it, so it must stay declared last: it is then
// constructed after them and destroyed before them.
struct Device {
    Device(const QString &path, const QString &baseUrl) : api(baseUrl), db(path), state(api, db, credentials, clock)
    {
        api.accessToken = QStringLiteral("T");
    }
    // This body runs before any member is destroyed, so the database shuts down while the state
    // still exists.
    ~Device() { db.shutdown(); }
    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    AppState state;
};

void report(benchmark::State &state, const std::vector<double> &fromReply, const char *label)
{
    // With no samples there is no maximum to read, so the run is marked as failed instead.
    if (fromReply.empty()) {
        state.SkipWithError("the products were never asked for");
        return;
    }
    // The slowest iteration counts: samples of 310, 280 and 295 ms report 310.
    state.counters["from_reply_max_ms"] = *std::max_element(fromReply.begin(), fromReply.end());
    state.SetLabel(label);
}

void BM_ReceiveSheetReadyFromTheReply(benchmark::State &state)
{
    CatalogServer server;
    QTemporaryDir dir;
    std::vector<double> fromReply;
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(dir.filePath(QStringLiteral("employee_app.sqlite")), server.baseUrl());
        auto navigator = std::make_unique<RootNavigator>([] { return new QWidget; });
        navigator->setAppState(&device->state);
        navigator->resize(1280, 820);
        navigator->show();
        auto *screen = new BatchesScreen(device->state);
        navigator->push(screen);
        spinUntil([&] { return screen->view()->phase() != AsyncViewBase::Phase::loading; });
        // Forgets any products reply sent while the page itself was loading, so only the sheet's
        // own request is timed.
        server.productsSent.reset();
        state.ResumeTiming();
        spawn(screen->openReceiveSheet(), QStringLiteral("bench: receive sheet"));
        // The sheet can be on top while still loading, so both its name and its loading flag are
        // checked.
        spinUntil([&] {
            QWidget *sheet = navigator->topRoute();
            return sheet && sheet->objectName() == QLatin1String("receiveBatchSheet")
                && !sheet->property("loading").toBool();
        });
        QWidget *sheet = navigator->topRoute();
        // repaint() paints at once rather than queuing an update, which puts the painting inside
        // the measured time.
        sheet->repaint();
        const auto ready = std::chrono::steady_clock::now();
        if (server.productsSent)
            fromReply.push_back(std::chrono::duration<double, std::milli>(ready - *server.productsSent).count());
        state.PauseTiming();
        // The navigator goes first, since its pages use the device's state.
        navigator.reset();
        device.reset();
        state.ResumeTiming();
    }
    report(state, fromReply, "target: from_reply_max_ms <= 1000 (receive sheet, 10,000 products)");
}
BENCHMARK(BM_ReceiveSheetReadyFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

void BM_DrugInfoReadyFromTheReply(benchmark::State &state)
{
    CatalogServer server;
    QTemporaryDir dir;
    std::vector<double> fromReply;
    for (auto _ : state) {
        state.PauseTiming();
        auto device = std::make_unique<Device>(dir.filePath(QStringLiteral("employee_app.sqlite")), server.baseUrl());
        // Cleared before the screen exists. An iteration that never asks for the products then
        // adds no sample, rather than one measured from the previous iteration's reply.
        server.productsSent.reset();
        state.ResumeTiming();
        auto *screen = new DrugInfoScreen(device->state);
        screen->resize(1280, 820);
        screen->show();
        // Only the content phase ends this wait, whereas the batches page above may leave loading
        // for any other phase.
        spinUntil([&] { return screen->view()->phase() == AsyncViewBase::Phase::content; });
        screen->repaint();
        const auto ready = std::chrono::steady_clock::now();
        if (server.productsSent)
            fromReply.push_back(std::chrono::duration<double, std::milli>(ready - *server.productsSent).count());
        state.PauseTiming();
        // The screen has no parent to delete it, and it must go before the device whose state it
        // uses.
        delete screen;
        device.reset();
        state.ResumeTiming();
    }
    report(state, fromReply, "target: from_reply_max_ms <= 1000 (drug information, 10,000 products)");
}
BENCHMARK(BM_DrugInfoReadyFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
