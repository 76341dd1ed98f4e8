/*
 * Measures the orders screen through three cooperating pieces. Fixture lives for the whole run: it
 * holds the local server and the database file, and fills the outbox once. Page is a short-lived
 * app around that file, and must be gone before the next one opens it. ListServer stamps the
 * moment its reply has gone out, and the first benchmark subtracts that stamp from the time the
 * list was painted. Everything runs on one event loop, server included, so each wait has to keep
 * processing events rather than block.
 */
#include "bench_runs.h"
#include "bench_window.h"
// The orders list's own measures, each printed beside its target: 10,000 orders from the server and
// 1,000 sales still in the outbox listed, from the moment the reply has arrived to the first frame
// of the list; and a flip of the sort direction to its next frame. The page runs offscreen with its
// real database worker; the server is a small local one that answers the list with a canned body.

#include "data/api_client.h"
#include "data/database.h"
#include "data/outbox.h"
#include "screens/orders/orders_list_screen.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListView>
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

constexpr int kServerOrders = 10000;
constexpr int kUnsentSales = 1000;

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    // The condition is tested before each round, and there is no time limit: it has to be
    // something that events on this thread will bring about.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

template<typename T> void finish(QCoro::Task<T> task)
{
    auto done = std::make_shared<bool>(false);
    // The task and the flag are passed as parameters, not captured. A coroutine keeps its
    // parameters in its own frame, whereas captures would belong to this temporary lambda, which
    // is gone at the end of the statement while the task may still be suspended. The task's result
    // is dropped.
    [](QCoro::Task<T> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(std::move(task), done);
    spinUntil([&] { return *done; });
}

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QByteArray ordersReply()
{
    const char *const names[] = { "سامر الخطيب", "ليلى حداد", "مطعم الوردة", "فاطمة الزين", "" };
    const char *const statuses[] = { "confirmed", "fulfilled", "canceled" };
    // Orders are 517 seconds apart, so the last one, 9,999 * 517 = 5,169,483 seconds after the
    // start, falls about 59.8 days in, just short of the present.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-60);
    QJsonArray orders;
    for (int i = 0; i < kServerOrders; ++i) {
        QJsonObject order { { QStringLiteral("id"), QStringLiteral("ord-%1").arg(i) },
            { QStringLiteral("orderNumber"), QStringLiteral("YAS-%1").arg(i, 5, 10, QLatin1Char('0')) },
            { QStringLiteral("clientRef"), QStringLiteral("ref-%1").arg(i) },
            { QStringLiteral("status"), QString::fromLatin1(statuses[i % 3]) },
            { QStringLiteral("paymentStatus"), i % 4 == 0 ? QStringLiteral("paid") : QStringLiteral("partial") },
            { QStringLiteral("grandTotal"), 1000.0 + (i * 37) % 250000 }, { QStringLiteral("paidTotal"), 500.0 },
            // Every 97th order has no readable time.
            { QStringLiteral("createdAt"),
                i % 97 == 0 ? QStringLiteral("?") : start.addSecs(qint64(i) * 517).toString(Qt::ISODateWithMs) } };
        const QString name = QString::fromUtf8(names[i % 5]);
        // An order whose name is empty gets no customerName key at all, rather than an empty one.
        if (!name.isEmpty())
            order.insert(QStringLiteral("customerName"), name);
        orders.append(order);
    }
    return QJsonDocument(orders).toJson(QJsonDocument::Compact);
}

// Answers every request with the canned list and notes when the last byte of it went out.
class ListServer : public QTcpServer
{
public:
    explicit ListServer(QByteArray body) : m_body(std::move(body))
    {
        // Port 0 lets the system choose a free port; baseUrl() reads the chosen one back, so the
        // server must be listening before a Page is made.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // A request may arrive in several parts, so the text is gathered until the
                    // blank line that ends the headers. Nothing of the request is looked at beyond
                    // that.
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n";
                    // Set before the first write, so that bytesWritten counts down from the full
                    // size of headers and body. At zero the reply is stamped and the connection
                    // closed, as its header announced.
                    m_pending = head.size() + m_body.size();
                    socket->write(head);
                    socket->write(m_body);
                });
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 written) {
                    m_pending -= written;
                    if (m_pending <= 0) {
                        replied = std::chrono::steady_clock::now();
                        socket->disconnectFromHost();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Empty until a reply has gone out completely. The benchmark clears it before each pass, so a
    // stamp from an earlier pass cannot be taken for the current one.
    std::optional<std::chrono::steady_clock::time_point> replied;

private:
    QByteArray m_body;
    QByteArray m_request;
    qint64 m_pending = 0;
};

struct Page {
    Page(const QString &baseUrl, const QString &file) : api(baseUrl), db(file)
    {
        api.accessToken = QStringLiteral("bench");
    }
    ~Page()
    {
        // The screen works on state, a member that is destroyed only after this body, so it has to
        // go first. The database is shut down next, which lets another Page open the same file.
        delete screen;
        db.shutdown();
    }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    // Declared after everything it is given, because members are built in this order and destroyed
    // in reverse.
    AppState state { api, db, credentials, clock, connectivity, lifecycle };
    OrdersListScreen *screen = nullptr;
};

struct Fixture {
    Fixture() : server(ordersReply())
    {
        file = dir.filePath(QStringLiteral("employee_app.sqlite"));
        // This Page exists only to write the unsent sales. It ends with the constructor, so its
        // database is shut down before a benchmark opens the file.
        Page page(baseUrl(), file);
        WriterSession session;
        for (int i = 0; i < kUnsentSales; ++i) {
            QJsonObject sale { { QStringLiteral("clientRef"), newClientRef(QString(kOutboxKindOrder)) },
                { QStringLiteral("warehouseId"), QStringLiteral("wh") },
                { QStringLiteral("items"),
                    QJsonArray { QJsonObject { { QStringLiteral("variantId"), QStringLiteral("v1") },
                        { QStringLiteral("quantity"), 2 }, { QStringLiteral("unitPrice"), 1500 + i } } } } };
            // Moves the fake clock so that the sales get different times: the first 30 seconds
            // after the start, the last 30,000 seconds, or 8 hours 20 minutes.
            page.clock.advanceSecs(30);
            finish(page.state.writer().store(session,
                WriteAheadEntry { QString(kOutboxKindOrder), sale.value(QStringLiteral("clientRef")).toString(), sale,
                    QStringLiteral("wh"), std::nullopt }));
        }
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(server.serverPort()); }

    QTemporaryDir dir;
    QString file;
    ListServer server;
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void BM_OrdersListedFromTheReply(benchmark::State &state)
{
    Fixture &f = fixture();
    std::vector<double> fromReply;
    std::vector<double> whole;
    for (auto _ : state) {
        // Opening the database and building the app state is kept out of the library's time, as is
        // tearing the page down at the end of the pass.
        state.PauseTiming();
        auto page = std::make_unique<Page>(f.baseUrl(), f.file);
        f.server.replied.reset();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        page->screen = new OrdersListScreen(page->state);
        page->screen->resize(1280, 820);
        page->screen->show();
        // Loading can end in content or in an error, so the wait only watches for its end and the
        // next check tells the two apart.
        spinUntil([&] { return page->screen->view()->phase() != AsyncViewBase::Phase::loading; });
        if (page->screen->view()->phase() != AsyncViewBase::Phase::content) {
            state.SkipWithError(page->screen->view()->errorMessage().toUtf8().constData());
            break;
        }
        // repaint() paints before it returns, whereas update() would only ask for a later paint,
        // so the time taken next includes the first frame.
        page->screen->list()->viewport()->repaint();
        const auto shown = std::chrono::steady_clock::now();
        if (!f.server.replied) {
            state.SkipWithError("the list did not come from the server");
            break;
        }
        // Counted from the last byte leaving the server, so it covers receiving, parsing, merging
        // with the outbox and painting, but not the making of the request.
        fromReply.push_back(msBetween(*f.server.replied, shown));
        whole.push_back(msBetween(begin, shown));
        // 10,000 + 1,000 = 11,000 orders must be shown. A smaller list would be quicker and make
        // the figure meaningless.
        if (page->screen->shownOrders().size() != kServerOrders + kUnsentSales)
            state.SkipWithError("the list does not show every order");
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    // A pass that fails leaves the loop before adding its times, so both lists can be empty, and
    // max_element would then return an end iterator that must not be read. The figures are the
    // slowest pass, not the average.
    if (!fromReply.empty()) {
        state.counters["from_reply_ms"] = *std::max_element(fromReply.begin(), fromReply.end());
        state.counters["with_request_ms"] = *std::max_element(whole.begin(), whole.end());
    }
    state.SetLabel("target: from_reply_ms <= 1000 (10,000 orders and 1,000 unsent sales)");
}
BENCHMARK(BM_OrdersListedFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

void BM_OrdersSortFlip(benchmark::State &state)
{
    Fixture &f = fixture();
    Page page(f.baseUrl(), f.file);
    page.screen = new OrdersListScreen(page.state);
    page.screen->resize(1280, 820);
    page.screen->show();
    spinUntil([&] { return page.screen->view()->phase() != AsyncViewBase::Phase::loading; });
    if (!page.screen->list()) {
        state.SkipWithError("the list did not load");
        return;
    }
    // Taken once the first load is over and compared after the loop, which shows that the flips
    // reordered the orders already held instead of asking for them again.
    const int loads = page.screen->view()->loadCount();
    std::vector<double> flips;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        page.screen->flipSort();
        // Painting at once ties each flip to a frame of its own; left to the event loop, the paint
        // would fall outside the measured time.
        page.screen->list()->viewport()->repaint();
        flips.push_back(msBetween(begin, std::chrono::steady_clock::now()));
    }
    if (page.screen->view()->loadCount() != loads)
        state.SkipWithError("a flip loaded the list again");
    state.counters["worst_ms"] = *std::max_element(flips.begin(), flips.end());
    state.SetLabel("target: worst_ms <= 50 (a sort flip, nothing read again)");
}
BENCHMARK(BM_OrdersSortFlip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(20));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
