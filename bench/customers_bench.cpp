/*
 * Both measures run client and server on one thread: CannedServer answers from the same event loop
 * that drives the page, and spinUntil turns that loop until the page has what it waits for. A
 * reply body is built once per measure, and the server stamps the moment its last byte is written.
 * The measure then forces a repaint and takes the time from that stamp, so request and connection
 * time stay out of from_reply_ms though they are in the benchmark's own time. The stamp has to be
 * cleared before each run, or an earlier reply's time could be taken for the new one.
 */
#include "bench_runs.h"
#include "bench_window.h"
// The customers section's own measures, each printed beside its target: 10,000 customers listed,
// and an account statement of 5,000 entries shown, each from the moment the reply has arrived to the
// first frame of its list. The pages run offscreen; the server is a small local one that answers
// every request with a canned body.

#include "data/api_client.h"
#include "data/database.h"
#include "screens/customers/customers_list_screen.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/async_view.h"
#include "widgets/navigator.h"
#include "widgets/parts/ledger_sheet.h"
#include "widgets/ux/contact_parts.h"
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

using namespace kit;

namespace {

// Both counts size the canned bodies and are also what the finished lists are checked against. The
// labels spell the numbers out in words of their own, so a change here needs the label text
// changed too.
constexpr int kCustomers = 10000;
constexpr int kEntries = 5000;

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    // The condition is tested before any event is processed, so one that already holds returns at
    // once. There is no time limit: the condition must be one that the events handled here can
    // bring about.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

QByteArray customersReply()
{
    const char *const names[] = { "سامر الخطيب", "ليلى حداد", "مطعم الوردة", "فاطمة الزين", "" };
    QJsonArray customers;
    for (int i = 0; i < kCustomers; ++i) {
        // The index is padded to six digits to keep the phone numbers equally long: customer 42
        // gets +963944000042. Multiples of 13, starting with 0, are inactive.
        QJsonObject customer { { QStringLiteral("id"), QStringLiteral("cus-%1").arg(i) },
            { QStringLiteral("phone"), QStringLiteral("+963944%1").arg(i, 6, 10, QLatin1Char('0')) },
            { QStringLiteral("creditLimit"), 50000 }, { QStringLiteral("isActive"), i % 13 != 0 } };
        const QString name = QString::fromUtf8(names[i % 5]);
        // An empty name leaves the key out of the object altogether, so the page also has to list
        // customers that have no name field.
        if (!name.isEmpty())
            customer.insert(QStringLiteral("name"), name + QLatin1Char(' ') + QString::number(i));
        // Most owe something; some give the debt as text, as the server may.
        if (i % 3 == 0)
            customer.insert(QStringLiteral("outstandingBalance"), QString::number(1500.5 + i));
        else if (i % 3 == 1)
            customer.insert(QStringLiteral("outstandingBalance"), 2000 + i * 7);
        customers.append(customer);
    }
    return QJsonDocument(customers).toJson(QJsonDocument::Compact);
}

QByteArray statementReply()
{
    const char *const types[] = { "opening", "sale_invoice", "collection", "adjustment", "refund" };
    // The entries are one hour apart, so 5,000 of them cover about 208 days. Starting 400 days
    // back keeps the last one in the past.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    QJsonArray entries;
    double balance = 0;
    for (int i = 0; i < kEntries; ++i) {
        // Every fifth entry, from index 2 on, lowers the balance. The first three amounts are
        // 1200.25, 1201.25 and -502, which give running balances of 1200.25, 2401.50 and 1899.50.
        // The amount goes out as a number but balanceAfter as text with two decimals.
        const double amount = i % 5 == 2 ? -(500.0 + i) : 1200.25 + i;
        balance += amount;
        entries.append(QJsonObject { { QStringLiteral("type"), QString::fromLatin1(types[i % 5]) },
            { QStringLiteral("amount"), amount }, { QStringLiteral("balanceAfter"), QString::number(balance, 'f', 2) },
            { QStringLiteral("createdAt"), start.addSecs(qint64(i) * 3600).toString(Qt::ISODateWithMs) } });
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("balance"), balance }, { QStringLiteral("entries"), entries } })
        .toJson(QJsonDocument::Compact);
}

// Answers every request with the canned body and notes when the last byte of it went out.
class CannedServer : public QTcpServer
{
public:
    explicit CannedServer(QByteArray body) : m_body(std::move(body))
    {
        // Port 0 lets the system choose a free port, which baseUrl() then reads back, so the
        // server must be listening before a session is made with its address.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop until none is
            // left.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    // A request can arrive in pieces. The answer waits for the blank line that
                    // ends the headers; the path and method are not looked at.
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n";
                    // Set before the writes, so that bytesWritten has the full count of head and
                    // body to subtract from.
                    m_pending = head.size() + m_body.size();
                    socket->write(head);
                    socket->write(m_body);
                });
                connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 written) {
                    m_pending -= written;
                    if (m_pending <= 0) {
                        // The count reaches zero when the socket has handed over the last byte,
                        // possibly after many signals for a large body. A later reply overwrites
                        // the stamp.
                        replied = std::chrono::steady_clock::now();
                        socket->disconnectFromHost();
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(serverPort()); }

    std::optional<std::chrono::steady_clock::time_point> replied;

private:
    QByteArray m_body;
    QByteArray m_request;
    qint64 m_pending = 0;
};

// AppState is built from the other members, so it is declared last: it is constructed after them
// and destroyed before them. The destructor's body runs ahead of both, so the database is shut
// down while everything still exists.
struct Session {
    Session(const QString &baseUrl, const QString &file) : api(baseUrl), db(file)
    {
        api.accessToken = QStringLiteral("bench");
    }
    ~Session() { db.shutdown(); }

    ApiClient api;
    AppDatabase db;
    MemoryCredentialStore credentials;
    FakeClock clock { QDateTime::currentDateTime() };
    FakeConnectivity connectivity;
    FakeLifecycle lifecycle;
    AppState state { api, db, credentials, clock, connectivity, lifecycle };
};

void BM_CustomersListedFromTheReply(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(customersReply());
    std::vector<double> fromReply;
    for (auto _ : state) {
        state.PauseTiming();
        // A new session per run gives the screen fresh state, though the database file in the
        // shared directory is the same one. Making it is kept out of the benchmark's time.
        auto session = std::make_unique<Session>(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
        server.replied.reset();
        state.ResumeTiming();
        auto *screen = new CustomersListScreen(session->state);
        screen->resize(1280, 820);
        screen->show();
        // Any phase other than loading ends the wait, a failure included, so the list and the
        // stamp are both checked before they are used.
        spinUntil([&] { return screen->view()->phase() != AsyncViewBase::Phase::loading; });
        ContactListView *list = screen->shown();
        if (!list || !server.replied) {
            state.SkipWithError("the list did not come from the server");
            delete screen;
            break;
        }
        // repaint() paints before it returns, where update() would only queue the painting and
        // leave it out of the measured time.
        list->list()->viewport()->repaint();
        fromReply.push_back(msBetween(*server.replied, std::chrono::steady_clock::now()));
        if (list->records().size() != kCustomers)
            state.SkipWithError("the list does not hold every customer");
        state.PauseTiming();
        // The screen works on the session's state and so has to go first.
        delete screen;
        session.reset();
        state.ResumeTiming();
    }
    // The slowest run is reported. The guard matters because a first run that fails leaves the
    // vector empty, and there would be no element to read.
    if (!fromReply.empty())
        state.counters["from_reply_ms"] = *std::max_element(fromReply.begin(), fromReply.end());
    state.SetLabel("target: from_reply_ms <= 500 (10,000 customers)");
}
BENCHMARK(BM_CustomersListedFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

void BM_StatementShownFromTheReply(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(statementReply());
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    // Declared after the session, so the navigator is destroyed while the state it points to still
    // exists.
    RootNavigator navigator([] { return new QWidget; });
    navigator.setAppState(&session.state);
    navigator.resize(1280, 820);
    navigator.show();
    std::vector<double> fromReply;
    for (auto _ : state) {
        server.replied.reset();
        spawn(showLedgerSheet(&navigator, QStringLiteral("cus-1"), QStringLiteral("customer"), QStringLiteral("bench")),
            QStringLiteral("bench: ledger"));
        spinUntil([&] { return navigator.overlayCount() == 1; });
        QWidget *sheet = navigator.topRoute();
        // A property that is not set reads as false and would end this wait at once; the row count
        // below tells a filled sheet from one that is not.
        spinUntil([&] { return !sheet->property("loading").toBool(); });
        auto *entries = sheet->findChild<QListView *>(QStringLiteral("entries"));
        if (!server.replied || !entries || entries->model()->rowCount() != kEntries) {
            state.SkipWithError("the statement did not come from the server whole");
            break;
        }
        entries->viewport()->repaint();
        fromReply.push_back(msBetween(*server.replied, std::chrono::steady_clock::now()));
        state.PauseTiming();
        navigator.pop();
        // The old sheet must be gone before the next run, whose wait for an overlay count of 1
        // would otherwise be met by it.
        spinUntil([&] { return navigator.overlayCount() == 0; });
        state.ResumeTiming();
    }
    if (!fromReply.empty())
        state.counters["from_reply_ms"] = *std::max_element(fromReply.begin(), fromReply.end());
    state.SetLabel("target: from_reply_ms <= 500 (5,000 entries)");
}
BENCHMARK(BM_StatementShownFromTheReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

} // namespace

// The BENCHMARK lines register their functions before main starts, so nothing has to be listed
// here.
int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
