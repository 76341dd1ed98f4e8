#include "bench_runs.h"
#include "bench_window.h"
// The home dashboard's and the sales report's own measures, each printed beside its target: the
// page painted from its data with 200 activity rows and 50 best sellers, the reflow when the window
// changes size class, 365 daily bars painted, the picker's filter per keystroke over 100,000 names,
// and the picker ready over 10,000 products from the server. The pages run offscreen; the server is
// a small local one that answers every request with a canned body.

#include "data/api_client.h"
#include "data/database.h"
#include "screens/analytics/sales_report_screen.h"
#include "screens/home/dashboard_screen.h"
#include "state/app_lifecycle.h"
#include "state/app_state.h"
#include "state/connectivity_monitor.h"
#include "state/credential_store.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/navigator.h"
#include "widgets/ux/bar_strip.h"
#include "widgets/ux/ux_card.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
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

// A benchmark is not program code: it may spin the event loop until a condition holds.
void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

double msSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

dashboard_data::DashboardData busyDay()
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray activity;
    const char *types[] = { "order", "canceled", "customer" };
    for (int i = 0; i < 200; ++i)
        activity.append(QJsonObject { { QStringLiteral("type"), QString::fromLatin1(types[i % 3]) },
            { QStringLiteral("title"), QStringLiteral("طلب جديد YAS-%1").arg(1000 + i) },
            { QStringLiteral("subtitle"), QStringLiteral("محمد الأحمد · %1 ل.س").arg(12000 + i * 250) },
            { QStringLiteral("at"), now.addSecs(-i * 900).toUTC().toString(Qt::ISODateWithMs) } });
    QJsonArray top;
    for (int i = 0; i < 50; ++i)
        top.append(QJsonObject { { QStringLiteral("name"), QStringLiteral("منتج رقم %1").arg(i + 1) },
            { QStringLiteral("quantity"), 500 - i * 7 } });
    QJsonArray week;
    for (int i = 6; i >= 0; --i)
        week.append(QJsonObject { { QStringLiteral("date"), now.date().addDays(-i).toString(Qt::ISODate) },
            { QStringLiteral("total"), 150000 + i * 35000 } });
    dashboard_data::DashboardData data;
    data.summary = QJsonObject { { QStringLiteral("revenueToday"), 1250000 },
        { QStringLiteral("revenueYesterday"), 990000 }, { QStringLiteral("ordersToday"), 42 },
        { QStringLiteral("ordersYesterday"), 37 }, { QStringLiteral("weeklySales"), week },
        { QStringLiteral("recentActivity"), activity }, { QStringLiteral("topProducts"), top } };
    data.valuation = QJsonObject { { QStringLiteral("totalSellValue"), 98000000 },
        { QStringLiteral("totalCostValue"), 76000000 }, { QStringLiteral("itemCount"), 1200 } };
    for (int i = 0; i < 10; ++i)
        data.lowStock.append(QJsonObject { { QStringLiteral("quantity"), i } });
    return data;
}

QByteArray productsReply(int count)
{
    QJsonArray products;
    for (int i = 0; i < count; ++i)
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("prd-%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("صنف تجريبي %1 Item").arg(i) } });
    return QJsonDocument(products).toJson(QJsonDocument::Compact);
}

// Answers every request with the canned body.
class CannedServer : public QTcpServer
{
public:
    explicit CannedServer(QByteArray body) : m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    m_request.clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(m_body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(serverPort()); }

private:
    QByteArray m_body;
    QByteArray m_request;
};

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

void BM_DashboardPaintedFromItsData(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(QByteArrayLiteral("{}"));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    const dashboard_data::DashboardData data = busyDay();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QWidget *page = buildDashboardContent(session.state, data, [] {});
        page->resize(1300, 900);
        page->show();
        QCoreApplication::processEvents();
        page->repaint();
        times.push_back(msSince(start));
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
    state.counters["painted_ms"] = *std::max_element(times.begin(), times.end());
    state.SetLabel("target: painted_ms <= 150 (200 activity rows, 50 best sellers)");
}
BENCHMARK(BM_DashboardPaintedFromItsData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

void BM_DashboardReflowOnResize(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(QByteArrayLiteral("{}"));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    QWidget *page = buildDashboardContent(session.state, busyDay(), [] {});
    page->resize(1300, 900);
    page->show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    bool wide = true;
    for (auto _ : state) {
        wide = !wide;
        const auto start = std::chrono::steady_clock::now();
        page->resize(wide ? 1300 : 1000, 900);
        QCoreApplication::processEvents();
        page->repaint();
        times.push_back(msSince(start));
    }
    delete page;
    std::sort(times.begin(), times.end());
    state.counters["reflow_p95_ms"] = times[size_t(double(times.size() - 1) * 0.95)];
    state.SetLabel("target: reflow_p95_ms <= 16 (desktop <-> tablet)");
}
BENCHMARK(BM_DashboardReflowOnResize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(40));

void BM_YearOfDailyBarsPainted(benchmark::State &state)
{
    QList<double> fractions;
    for (int i = 0; i < 365; ++i)
        fractions.append(0.02 + double((i * 37) % 100) / 100);
    BarStrip bars(fractions, {}, 150);
    bars.resize(1200, 150);
    bars.show();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bars.repaint();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    state.counters["paint_p95_ms"] = times[size_t(double(times.size() - 1) * 0.95)];
    state.SetLabel("target: paint_p95_ms <= 2 (365 bars)");
}
BENCHMARK(BM_YearOfDailyBarsPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(50));

// Opens the report's picker over `server` and waits for its list.
QListView *openPicker(RootNavigator &navigator, SalesReportScreen *screen)
{
    spawn(screen->pickEntity(), QStringLiteral("bench: picker"));
    QListView *list = nullptr;
    spinUntil([&] {
        QWidget *top = navigator.topRoute();
        list = top ? top->findChild<QListView *>(QStringLiteral("pickerList")) : nullptr;
        return list != nullptr;
    });
    return list;
}

void BM_PickerFilterPerKeystroke(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(productsReply(100000));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    RootNavigator navigator([] { return new QWidget; });
    navigator.setAppState(&session.state);
    navigator.resize(1280, 820);
    navigator.show();
    auto *screen = new SalesReportScreen(session.state);
    navigator.replace(screen);
    QListView *list = openPicker(navigator, screen);
    auto *search = navigator.topRoute()->findChild<QLineEdit *>(QStringLiteral("pickerSearch"));
    const QStringList queries { QStringLiteral("ص"), QStringLiteral("صن"), QStringLiteral("صنف 9"),
        QStringLiteral("صنف 99"), QStringLiteral("صنف 999"), QStringLiteral("Item"), QString() };
    std::vector<double> times;
    int at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        search->setText(queries[at++ % queries.size()]);
        list->viewport()->repaint();
        times.push_back(msSince(start));
    }
    navigator.pop();
    std::sort(times.begin(), times.end());
    state.counters["keystroke_p95_ms"] = times[size_t(double(times.size() - 1) * 0.95)];
    state.SetLabel("target: keystroke_p95_ms <= 30 (100,000 names)");
}
BENCHMARK(BM_PickerFilterPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(21));

void BM_PickerReadyWithTenThousandProducts(benchmark::State &state)
{
    QTemporaryDir dir;
    CannedServer server(productsReply(10000));
    Session session(server.baseUrl(), dir.filePath(QStringLiteral("bench.sqlite")));
    RootNavigator navigator([] { return new QWidget; });
    navigator.setAppState(&session.state);
    navigator.resize(1280, 820);
    navigator.show();
    auto *screen = new SalesReportScreen(session.state);
    navigator.replace(screen);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QListView *list = openPicker(navigator, screen);
        list->viewport()->repaint();
        times.push_back(msSince(start));
        if (list->model()->rowCount() != 10000)
            state.SkipWithError("the picker does not list every product");
        state.PauseTiming();
        navigator.pop();
        spinUntil([&] { return navigator.overlayCount() == 0; });
        state.ResumeTiming();
    }
    state.counters["ready_ms"] = *std::max_element(times.begin(), times.end());
    state.SetLabel("target: ready_ms <= 1500 (10,000 products)");
}
BENCHMARK(BM_PickerReadyWithTenThousandProducts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::runs(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
