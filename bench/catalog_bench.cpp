/*
 * Builds a products reply and a categories reply once, has a server thread hand them out on a free
 * local port, and opens the real products page against it in each iteration. The page's requests
 * travel over HTTP on the loopback address, and the wait for them spins the UI thread's event
 * loop, where a timer records the longest gap between its ticks. The measured time starts before
 * the page is constructed and ends after the forced repaint. The server must be started before a
 * page is made, since the port goes into the page's base URL, and each page is destroyed before
 * the server stops.
 */
#include "bench_runs.h"
#include "bench_window.h"
// The products list against a server that does not page, printed beside its target: 10,000 products
// served whole whatever the limit asked (by a plain HTTP server on its own thread, which has no count of
// products either) to the painted list, every one of them, with the longest stall of the UI thread
// meanwhile. The page runs offscreen with its real client, offline repository and database worker. The
// list read a page at a time, online and from the cache, is measured by products_list_bench.

#include "data/api_client.h"
#include "data/database.h"
#include "screens/catalog/products_list_screen.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// Sizes the reply and is also the row count the painted list must reach for a run to count.
constexpr int kOnlineProducts = 10000;

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    // There is no timeout: WaitForMoreEvents sleeps when nothing is pending, so the condition has
    // to become true through an event handled on this thread.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double msSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// productsReply indexes this with p % 10 and (p / 10) % 10, so it must keep at least ten entries.
const char *const kWords[] = { "قهوة", "شاي", "أرز", "سكر", "حليب", "إبريق", "عسل", "زيت", "مكتبة", "مستشفى" };

// The price is in the product's own currency and the other is derived at 14750 pounds to the
// dollar: a dollar price of 1.7 gives sellPriceSyp 25075, and a pound price of 1475 gives
// sellPriceUsd 0.1.
QJsonObject pricing(bool dollar, double price)
{
    return QJsonObject { { QStringLiteral("pricingCurrency"), dollar ? QStringLiteral("USD") : QStringLiteral("SYP") },
        { QStringLiteral("pricePinned"), false }, { QStringLiteral("sellPriceSyp"), dollar ? price * 14750 : price },
        { QStringLiteral("costPriceSyp"), QJsonValue::Null },
        { QStringLiteral("sellPriceUsd"), dollar ? price : price / 14750 },
        { QStringLiteral("costPriceUsd"), QJsonValue::Null } };
}

// The products reply as the server writes it: every key of a product, its variant and its pricing.
QByteArray productsReply(int count)
{
    QJsonArray products;
    for (int p = 0; p < count; ++p) {
        // One product in seven is priced in dollars, from 1.0 to 5.9, the rest in pounds from 1000
        // to 5999. Product 7 costs 1.7 dollars and product 8 costs 1008 pounds.
        const bool dollar = p % 7 == 0;
        const double price = dollar ? 1 + (p % 50) / 10.0 : 1000 + p % 5000;
        const QString id = QStringLiteral("p%1").arg(p);
        const QString category = QStringLiteral("c%1").arg(p % 40);
        // The barcode pads the index to eight digits, so product 42 gets 6291000000042. The
        // product below repeats the same SKU, barcode, stock and pricing as its only variant, and
        // the two must stay in step.
        const QJsonObject variant { { QStringLiteral("id"), QStringLiteral("v%1").arg(p) },
            { QStringLiteral("productId"), id }, { QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(p) },
            { QStringLiteral("barcode"), QStringLiteral("62910%1").arg(p, 8, 10, QLatin1Char('0')) },
            { QStringLiteral("colorId"), QJsonValue::Null }, { QStringLiteral("sizeId"), QJsonValue::Null },
            { QStringLiteral("priceOverride"), QJsonValue::Null }, { QStringLiteral("isActive"), true },
            { QStringLiteral("stockQuantity"), p % 13 }, { QStringLiteral("pricing"), pricing(dollar, price) } };
        // The name takes its words from the last two digits of the index and ends with the index
        // itself, so names stay distinct although there are only a hundred word pairs.
        products.append(QJsonObject {
            { QStringLiteral("id"), id },
            { QStringLiteral("name"),
                QStringLiteral("%1 %2 صنف %3")
                    .arg(QString::fromUtf8(kWords[p % 10]), QString::fromUtf8(kWords[(p / 10) % 10]))
                    .arg(p) },
            { QStringLiteral("nameEn"), QStringLiteral("Item %1").arg(p) },
            { QStringLiteral("description"), QJsonValue::Null },
            { QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(p) },
            { QStringLiteral("barcode"), QStringLiteral("62910%1").arg(p, 8, 10, QLatin1Char('0')) },
            { QStringLiteral("categoryId"), category },
            { QStringLiteral("category"),
                QJsonObject { { QStringLiteral("id"), category },
                    { QStringLiteral("name"), QStringLiteral("فئة %1").arg(p % 40) },
                    { QStringLiteral("imageUrl"), QJsonValue::Null } } },
            { QStringLiteral("basePrice"), price },
            { QStringLiteral("costPrice"), QJsonValue::Null },
            { QStringLiteral("pricingCurrency"), dollar ? QStringLiteral("USD") : QStringLiteral("SYP") },
            { QStringLiteral("pricePinned"), false },
            { QStringLiteral("unitOfMeasure"), p % 11 == 0 ? QStringLiteral("kg") : QStringLiteral("piece") },
            { QStringLiteral("defaultQuantity"), QJsonValue::Null },
            { QStringLiteral("trackingMode"), QStringLiteral("none") },
            { QStringLiteral("isActive"), p % 17 != 0 },
            { QStringLiteral("productionDate"), QJsonValue::Null },
            { QStringLiteral("expiryDate"), QJsonValue::Null },
            { QStringLiteral("images"),
                QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("img%1").arg(p) },
                    { QStringLiteral("url"), QStringLiteral("/media/p%1.jpg").arg(p) },
                    { QStringLiteral("sortOrder"), 0 } } } },
            { QStringLiteral("stockQuantity"), p % 13 },
            { QStringLiteral("pricing"), pricing(dollar, price) },
            { QStringLiteral("variants"), QJsonArray { variant } },
            { QStringLiteral("updatedAt"), QStringLiteral("2026-03-01T09:00:00.000Z") },
        });
    }
    return QJsonDocument(products).toJson(QJsonDocument::Compact);
}

QByteArray categoriesReply()
{
    QJsonArray categories;
    // The forty ids, c0 to c39, match the p % 40 in productsReply, so each product's category is
    // found in this reply.
    for (int c = 0; c < 40; ++c)
        categories.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("c%1").arg(c) },
            { QStringLiteral("name"), QStringLiteral("فئة %1").arg(c) },
            { QStringLiteral("imageUrl"), QJsonValue::Null } });
    return QJsonDocument(categories).toJson(QJsonDocument::Compact);
}

// A plain HTTP server on a thread of its own, so that serving the reply never stalls the page's
// thread: one fixed body per path, 404 for anything else, one request per connection.
class FixedReplyServer final : public QThread
{
public:
    // The bodies are set before the thread starts and only read after that, so they need no lock.
    explicit FixedReplyServer(QHash<QByteArray, QByteArray> bodies) : m_bodies(std::move(bodies)) { }
    ~FixedReplyServer() override
    {
        // Ends exec() in run() and waits for it to return, because a QThread must not be destroyed
        // while it still runs and run() uses the members.
        quit();
        wait();
    }

    // Blocks until run() has its port, so the value returned is the real one. Call it once: the
    // semaphore is released a single time per run, and a second call while the thread runs would
    // wait forever.
    quint16 start()
    {
        QThread::start();
        m_ready.acquire();
        return m_port;
    }

protected:
    void run() override
    {
        // Created here rather than as a member so that the server and its sockets belong to this
        // thread and their signals are handled by its event loop.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            // Several connections may be waiting behind one signal, so they are taken until none
            // is left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // A request can arrive in several pieces. The handler's copy of the pointer keeps
                // what has come so far for as long as the socket's connection to it lasts.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    // The request line "GET /api/me/catalog/products?limit=50 HTTP/1.1" splits
                    // into three parts, the second being the target. value(1) gives an empty path
                    // when that part is absent, which ends in the 404.
                    const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    QByteArray path = line.value(1);
                    // Dropping the query is what makes the server ignore paging: with or without
                    // "?limit=50" the path finds the same whole body.
                    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
                    const auto found = m_bodies.constFind(path);
                    const QByteArray body = found == m_bodies.constEnd() ? QByteArray(R"({"message": "x"})") : *found;
                    const QByteArray status = found == m_bodies.constEnd() ? "404 Not Found" : "200 OK";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json; charset=utf-8\r\n"
                        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(body);
                    // Closes only after the written bytes have gone out, so a large body is not
                    // cut short; the disconnected signal then deletes the socket.
                    socket->disconnectFromHost();
                });
            }
        });
        // Released only once the port is known and the handler is connected. A client that
        // connects before exec() runs waits in the listening queue.
        m_ready.release();
        exec();
    }

private:
    QHash<QByteArray, QByteArray> m_bodies;
    QSemaphore m_ready;
    quint16 m_port = 0;
};

// The application state on its own database file and client.
struct Page {
    Page(const QString &baseUrl, const QString &dbPath)
        : api(baseUrl), db(dbPath), state(api, db, credentials, clock, connectivity, lifecycle)
    {
        // A read the server never answers is retried after pauses; the cache's own work is measured.
        api.setRetryPause([](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
    }
    // The screen was built on the state, so it goes first, while the state and database still
    // exist. The database is then shut down before the members are destroyed.
    ~Page()
    {
        delete screen;
        db.shutdown();
    }

    // The order matters: members are initialised as declared, and state is built from all those
    // above it, so it must stay below them. It is also destroyed before them.
    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock;
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state;
    ProductsListScreen *screen = nullptr;
};

struct Measure {
    double totalMs = 0;
    double longestStallMs = 0;
    // Stays 0 when the page has no list view, which then fails the benchmark's comparison with
    // kOnlineProducts.
    int rows = 0;
};

// Opens the list and waits for its first painted frame, watching the UI thread with a 1 ms probe.
Measure openList(Page &page)
{
    Measure measure;
    QElapsedTimer tick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The first tick has no earlier one to measure from and only starts the clock. The gap
        // includes the timer's own interval, so even an idle thread reads about 1 ms.
        if (tick.isValid())
            measure.longestStallMs = std::max(measure.longestStallMs, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    const auto begin = std::chrono::steady_clock::now();
    page.screen = new ProductsListScreen(page.state);
    page.screen->resize(1280, 820);
    page.screen->show();
    // Started after the page is constructed and shown, so that work counts in totalMs but not in
    // the longest stall.
    probe.start();
    // Any phase other than loading ends the wait. The probe's ticks also wake the loop, so the
    // phase is looked at again about every millisecond.
    spinUntil([&] { return page.screen->view()->phase() != AsyncViewBase::Phase::loading; });
    if (QListView *list = page.screen->listView()) {
        // Paints at once instead of waiting for a scheduled paint, so that the total covers the
        // first frame with rows.
        list->viewport()->repaint();
        measure.rows = list->model()->rowCount();
    }
    // Lets the overdue probe tick run, so that a long repaint just above is counted as a stall
    // before the probe stops.
    QCoreApplication::processEvents();
    measure.totalMs = msSince(begin);
    probe.stop();
    return measure;
}

void BM_ProductsListOnline10k(benchmark::State &state)
{
    FixedReplyServer server({ { "/api/me/catalog/products", productsReply(kOnlineProducts) },
        { "/api/me/catalog/categories", categoriesReply() } });
    const quint16 port = server.start();
    // One directory serves all iterations and the file name is fixed, so a later page opens on
    // whatever database the earlier one left.
    QTemporaryDir dir;
    std::vector<double> stalls;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>(
            QStringLiteral("http://127.0.0.1:%1/api").arg(port), dir.filePath(QStringLiteral("employee_app.sqlite")));
        state.ResumeTiming();
        const Measure measure = openList(*page);
        // The library takes seconds: a total of 850 ms is passed as 0.85.
        state.SetIterationTime(measure.totalMs / 1000);
        stalls.push_back(measure.longestStallMs);
        if (measure.rows != kOnlineProducts)
            state.SkipWithError("the list does not show every product");
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    // Reports the worst stall of all iterations, not an average. The iteration count is at least
    // 1, so there is an element to read.
    state.counters["max_ui_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.SetLabel("target: time_ms <= 1000, max_ui_stall_ms <= 50 (request to painted list, 10,000 products)");
}
// With manual time the reported figure is the one given to SetIterationTime, not the loop's own
// clock. It runs three times, or once when VELMAR_BENCH_ONCE is set.
BENCHMARK(BM_ProductsListOnline10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(3));

} // namespace

int main(int argc, char **argv)
{
    // Creates the QApplication before running the benchmarks, which the page's widgets and the
    // probe timer need.
    return bench::runInWindowLooks(argc, argv);
}
