/*
 * Times two pages against an HTTP server that lives in the same process and event loop, so the
 * spinning that waits for a page also serves its requests. The server and its bodies are built
 * once, while every pass gets a new Page holding the client, database and state that the screen
 * needs. A pass creates the screen, spins until it leaves its loading phase, forces a repaint and
 * stores one sample; the worst sample becomes the counter. The server's reply time must be cleared
 * before a deliveries screen is created, because that sample is counted from it.
 */
#include "bench_runs.h"
#include "bench_window.h"
// The dispatch pages' own measures, each printed beside its target: 500 deliveries from the moment
// the reply has arrived to the first painted frame of the list, and the new-delivery form from its
// creation to its first painted frame with 5,000 orders, the drivers and the vehicles to read. The
// pages run offscreen; the server is a small local one that answers each path with a canned body.

#include "data/api_client.h"
#include "data/database.h"
#include "screens/logistics/deliveries_screen.h"
#include "screens/logistics/new_delivery_screen.h"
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The labels and printed lines spell these sizes out as text, so they have to be changed together.
constexpr int kDeliveries = 500;
constexpr int kOrders = 5000;

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    // The 50 ms bounds one pass, not the whole wait: a condition that never becomes true spins
    // forever. Callers therefore wait for the end of loading, which a failed load can also reach,
    // and check the outcome afterwards.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray deliveriesReply()
{
    // Taken in turn by i % 6, so all six states appear nearly equally often: 84 pending, 84
    // assigned and 83 of each other one.
    const char *const statuses[] = { "pending", "assigned", "in_transit", "delivered", "failed", "canceled" };
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
    QJsonArray out;
    for (int i = 0; i < kDeliveries; ++i) {
        // The list is newest first and lies wholly in the past: delivery 0 is 500 * 900 s, about
        // 5.2 days, after a start ten days ago, and delivery 499 only 15 minutes after it.
        QJsonObject delivery { { QStringLiteral("id"), QStringLiteral("del-%1").arg(i) },
            { QStringLiteral("status"), QString::fromLatin1(statuses[i % 6]) },
            { QStringLiteral("order"),
                QJsonObject {
                    { QStringLiteral("orderNumber"), QStringLiteral("YAS-%1").arg(i, 5, 10, QLatin1Char('0')) } } },
            { QStringLiteral("createdAt"), start.addSecs(qint64(kDeliveries - i) * 900).toString(Qt::ISODateWithMs) },
            { QStringLiteral("deliveryAddress"), QStringLiteral("دمشق — المزة، شارع الجلاء، بناء %1").arg(i) },
            { QStringLiteral("recipientPhone"), QStringLiteral("+9639440%1").arg(10000 + i) } };
        // Every third delivery has no driver key at all, so the list also draws rows without a
        // driver.
        if (i % 3 != 0)
            delivery.insert(
                QStringLiteral("driver"), QJsonObject { { QStringLiteral("name"), QStringLiteral("خالد العلي") } });
        out.append(delivery);
    }
    return compact(out);
}

QByteArray ordersReply()
{
    // "confirmed" stands twice on purpose: half of the orders get it, and the form's check for
    // kOrders / 2 loaded orders depends on that share.
    const char *const statuses[] = { "confirmed", "confirmed", "fulfilled", "canceled" };
    QJsonArray out;
    for (int i = 0; i < kOrders; ++i) {
        out.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("ord-%1").arg(i) },
            { QStringLiteral("orderNumber"), QStringLiteral("YAS-%1").arg(i, 5, 10, QLatin1Char('0')) },
            { QStringLiteral("status"), QString::fromLatin1(statuses[i % 4]) },
            { QStringLiteral("grandTotal"), 1000.0 + (i * 37) % 250000 },
            { QStringLiteral("customerName"), QStringLiteral("سامر الخطيب") },
            { QStringLiteral("customerPhone"), QStringLiteral("+963944123456") },
            { QStringLiteral("customerAddress"), QJsonValue::Null } });
    }
    return compact(out);
}

// Answers each path with its canned body and notes when the last byte of a reply went out.
class CannedServer : public QTcpServer
{
public:
    explicit CannedServer(std::map<QByteArray, QByteArray> bodies) : m_bodies(std::move(bodies))
    {
        // Port 0 lets the system pick a free one, so baseUrl is only meaningful after this call.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Both values belong to one connection. The lambdas share them, and they are freed
                // when the socket and its connections go.
                auto request = std::make_shared<QByteArray>();
                auto pending = std::make_shared<qint64>(0);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, pending] {
                    *request += socket->readAll();
                    // A request can arrive in pieces; nothing is answered until the blank line
                    // that ends its headers is there.
                    if (!request->contains("\r\n\r\n"))
                        return;
                    // Takes the second word of the request line and cuts the query: "GET
                    // /api/me/sales/orders?limit=50 HTTP/1.1" gives /api/me/sales/orders, the form
                    // in which the map's keys are written.
                    const QByteArray path = request->split(' ').value(1).split('?').value(0);
                    request->clear();
                    // An unlisted path gets an empty JSON array with status 200, so a page's side
                    // requests do not fail.
                    const QByteArray body = m_bodies.count(path) ? m_bodies.at(path) : QByteArray("[]");
                    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
                    *pending = head.size() + body.size();
                    // The count of pending bytes already covers head and body here, so sending the
                    // head alone cannot bring it to zero and close the socket early.
                    socket->write(head);
                    socket->write(body);
                });
                // May fire several times for a large body; only the call that brings the count to
                // zero notes the time and closes the connection.
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, pending](qint64 written) {
                    *pending -= written;
                    if (*pending <= 0) {
                        replied = std::chrono::steady_clock::now();
                        socket->disconnectFromHost();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(serverPort()); }

    // Holds the time of the latest finished reply, whatever its path, and is empty until there is
    // one after a reset.
    std::optional<std::chrono::steady_clock::time_point> replied;

private:
    std::map<QByteArray, QByteArray> m_bodies;
};

CannedServer &server()
{
    // Created on first use, which the Page constructor makes while timing is paused, so generating
    // the bodies is not measured. The second driver has no phone, which covers that case in the
    // form.
    static CannedServer instance(
        { { "/api/me/logistics/deliveries", deliveriesReply() }, { "/api/me/sales/orders", ordersReply() },
            { "/api/me/logistics/deliveries/drivers",
                compact(QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("u-1") },
                                         { QStringLiteral("name"), QStringLiteral("خالد العلي") },
                                         { QStringLiteral("phone"), QStringLiteral("+963900000004") } },
                    QJsonObject { { QStringLiteral("id"), QStringLiteral("u-2") },
                        { QStringLiteral("name"), QStringLiteral("مازن الحمصي") } } }) },
            { "/api/me/logistics/vehicles/available",
                compact(QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("veh-1") },
                    { QStringLiteral("plate"), QStringLiteral("دمشق 512344") },
                    { QStringLiteral("type"), QStringLiteral("van") } } }) } });
    return instance;
}

struct Page {
    explicit Page(const QString &folder) : api(server().baseUrl()), db(folder + QStringLiteral("/employee_app.sqlite"))
    {
        // Any text will do, since the server looks only at the path.
        api.accessToken = QStringLiteral("bench");
    }
    ~Page()
    {
        // The screen was built on state, so it goes before any member does; deleting null is
        // harmless if no screen was made. The database is then shut down while the rest of the
        // page still exists.
        delete screen;
        db.shutdown();
    }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    // Declared after everything it is built from: members are created in this order and destroyed
    // in reverse, so state goes before them.
    AppState state { api, db, credentials, clock, connectivity, lifecycle };
    QWidget *screen = nullptr;
};

void BM_DeliveriesListedFromTheReply(benchmark::State &state)
{
    // Shared by all passes, so later ones open the database file that the first one left.
    QTemporaryDir dir;
    std::vector<double> fromReply;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>(dir.path());
        // Without this, a pass that got no reply would be measured from the previous pass's time.
        server().replied.reset();
        state.ResumeTiming();
        auto *screen = new DeliveriesScreen(page->state);
        // From here the page deletes the screen, also when the loop is left early.
        page->screen = screen;
        screen->resize(1280, 820);
        screen->show();
        spinUntil([&] { return screen->view()->phase() != AsyncViewBase::Phase::loading; });
        // A list shown without any reply has no starting point to measure from, and replied is
        // dereferenced below.
        if (screen->view()->phase() != AsyncViewBase::Phase::content || !server().replied) {
            state.SkipWithError("the list did not load from the server");
            // SkipWithError only marks the run as failed; leaving the loop is up to this code.
            break;
        }
        // Paints before returning, unlike update, which would only queue the frame and end the
        // sample too early.
        screen->repaint();
        fromReply.push_back(msBetween(*server().replied, std::chrono::steady_clock::now()));
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    // Empty when the first pass failed, and max_element would then give an end iterator that must
    // not be read.
    if (!fromReply.empty()) {
        const double worst = *std::max_element(fromReply.begin(), fromReply.end());
        state.counters["from_reply_ms"] = worst;
        std::printf("  %-52s %8.1f ms  <= 300 ms\n", "500 deliveries, reply to painted list", worst);
    }
    state.SetLabel("target: from_reply_ms <= 300 (500 deliveries)");
}
BENCHMARK(BM_DeliveriesListedFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

void BM_NewDeliveryFormReady(benchmark::State &state)
{
    QTemporaryDir dir;
    std::vector<double> ready;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>(dir.path());
        state.ResumeTiming();
        // Starts before the form is constructed, so the sample covers its setup, all its requests,
        // the server's work on the same thread and the first frame. Opening the database is left
        // out.
        const auto begin = std::chrono::steady_clock::now();
        auto *form = new NewDeliveryScreen(page->state);
        page->screen = form;
        form->resize(1280, 820);
        form->show();
        spinUntil([&] { return form->phase() != NewDeliveryScreen::Phase::loading; });
        // Checks the number of orders too: 2,500 of the 5,000 are confirmed, and a form with fewer
        // would look faster than it is.
        if (form->phase() != NewDeliveryScreen::Phase::loaded || form->orders().size() != kOrders / 2) {
            state.SkipWithError("the form did not load the orders");
            break;
        }
        form->repaint();
        ready.push_back(msBetween(begin, std::chrono::steady_clock::now()));
        state.PauseTiming();
        // Tearing the form and its database down happens while timing is paused.
        page.reset();
        state.ResumeTiming();
    }
    if (!ready.empty()) {
        const double worst = *std::max_element(ready.begin(), ready.end());
        state.counters["ready_ms"] = worst;
        std::printf("  %-52s %8.1f ms  <= 1000 ms\n", "new-delivery form ready, 5,000 orders", worst);
    }
    state.SetLabel("target: ready_ms <= 1000 (5,000 orders)");
}
BENCHMARK(BM_NewDeliveryFormReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
