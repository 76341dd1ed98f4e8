// The wholesale store's grid with 5,000 products: from the list reply's bytes to the grid painted
// (parse, cards bound, first paint), then scrolled from top to bottom while the pictures arrive from a
// local picture server. Targets: the grid shown within 150 ms of the reply, the UI thread never busy
// more than 50 ms at a time while loading or scrolling, never more than 6 pictures requested at once.
#include "bench_runs.h"
#include "config.h"
#include "data/api_client.h"
#include "services/media_loader.h"
#include "services/store_browsing.h"
#include "widgets/parts/store_card_grid.h"
#include "widgets/ux/ux_style.h"

#include "bench_support.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <string>

using namespace kit;

namespace {

constexpr int kProducts = 5000;

// A tiny picture server on 127.0.0.1 that answers every GET with a small BMP after a short wait (as a
// real network would), and counts how many requests it holds at once.
class PictureServer : public QTcpServer
{
public:
    PictureServer()
    {
        listen(QHostAddress::LocalHost, 0);
        QImage image(32, 32, QImage::Format_RGB888);
        image.fill(QColor(200, 150, 60));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        m_body = bytes;
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }
    ~PictureServer() override
    {
        // The sockets go with the server; they must not reach its buffers on their way out.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->disconnect();
    }
    int open = 0;
    int peak = 0;
    int served = 0;

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &pending = m_buffers[socket];
            pending += socket->readAll();
            while (pending.contains("\r\n\r\n")) {
                pending.remove(0, pending.indexOf("\r\n\r\n") + 4);
                peak = std::max(peak, ++open);
                QTimer::singleShot(15, socket, [this, socket] {
                    --open;
                    ++served;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                });
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
    QByteArray m_body;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The list reply as the store gives it.
QByteArray storeReply(quint16 picturePort)
{
    QJsonArray products;
    for (int i = 0; i < kProducts; ++i) {
        products.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("pp-%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("منتج جملة رقم %1").arg(i + 1) },
            { QStringLiteral("sku"), QStringLiteral("BULK-%1").arg(i) },
            { QStringLiteral("images"),
                QJsonArray { QJsonObject { { QStringLiteral("url"),
                    QStringLiteral("http://127.0.0.1:%1/media/p%2.bmp").arg(picturePort).arg(i) } } } },
            { QStringLiteral("availableQty"), i % 7 == 0 ? 0 : 10 + i % 90 },
            { QStringLiteral("purpose"), i % 5 == 0 ? QStringLiteral("both") : QStringLiteral("wholesale") },
            { QStringLiteral("category"),
                QJsonObject { { QStringLiteral("id"), QStringLiteral("c%1").arg(i % 4) },
                    { QStringLiteral("name"), QStringLiteral("فئة %1").arg(i % 4) } } },
            { QStringLiteral("wholesalePrice"), 1000 + 250 * (i % 400) }, { QStringLiteral("variants"), QJsonArray() },
            { QStringLiteral("minOrderQty"), QJsonValue::Null } });
    }
    return QJsonDocument(products).toJson(QJsonDocument::Compact);
}

// Measures the longest gap between turns of the UI thread's event loop.
struct StallMeter {
    QTimer ticker;
    QElapsedTimer tick;
    double longest = 0;
    StallMeter()
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            if (tick.isValid())
                longest = std::max(longest, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
    }
    void start()
    {
        tick.invalidate();
        ticker.start();
    }
    void stop() { ticker.stop(); }
};

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void StoreGrid5000(benchmark::State &state)
{
    PictureServer server;
    const QByteArray reply = storeReply(server.serverPort());
    double shownMs = 0;
    double loadStall = 0;
    double scrollStall = 0;
    int peakLoader = 0;
    for (auto _ : state) {
        ApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(server.serverPort()));
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1280, 800);
        // The page's bar is up, with its text, while the list is on its way.
        QLabel title(QStringLiteral("متجر الجملة"), &window);
        title.setFont(uxFont(18, QFont::Bold));
        title.setGeometry(0, 0, 1280, 56);
        window.show();
        QCoreApplication::processEvents();
        StallMeter meter;
        meter.start();
        spinFor(5);

        // The reply has arrived: the grid is shown when its first frame is painted.
        QElapsedTimer shown;
        shown.start();
        // The client reads a reply's bytes on a worker while the window goes on (ApiClient's reading of
        // large replies); the page gets the list.
        QFuture<QJsonDocument> reading = QtConcurrent::run([&reply] { return QJsonDocument::fromJson(reply); });
        while (!reading.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QList<QJsonObject> products;
        for (const QJsonValue &value : reading.result().array())
            products.append(value.toObject());
        const QString base = api.baseUrl();
        auto *grid = new StoreCardGrid(
            api, 0.66,
            [&products, base](int index) {
                const store_browsing::Card card = store_browsing::cardOf(products.at(index));
                StoreCardData data;
                data.imageUrl = AppConfig::resolveMediaUrl(card.imagePath, base);
                data.startBadge = card.inStock ? QStringLiteral("متوفّر") : QStringLiteral("نفد");
                data.startTone = card.inStock ? UxTone::success : UxTone::danger;
                data.endBadge = card.alsoTemplate ? QStringLiteral("قالب أيضاً") : QString();
                data.name = card.name;
                data.detail = card.detailLine;
                data.price = card.priceLine;
                return data;
            },
            &window);
        grid->setGeometry(window.rect().adjusted(0, 56, 0, 0));
        grid->setCount(int(products.size()));
        grid->show();
        window.repaint();
        shownMs = std::max(shownMs, double(shown.nsecsElapsed()) / 1e6);
        spinFor(200);
        loadStall = std::max(loadStall, meter.longest);

        meter.longest = 0;
        QScrollBar *bar = grid->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 900);
            spinFor(16);
        }
        scrollStall = std::max(scrollStall, meter.longest);
        meter.stop();
        MediaLoader &loader = MediaLoader::of(api);
        spinFor(300);
        peakLoader = std::max(peakLoader, loader.peakActiveCount());
        // Let what is still on its way land before the client goes.
        QElapsedTimer settle;
        settle.start();
        while (loader.activeCount() > 0 && settle.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["grid_shown_ms"] = shownMs;
    state.counters["ui_stall_load_ms"] = loadStall;
    state.counters["ui_stall_scroll_ms"] = scrollStall;
    state.counters["pictures_in_flight_loader"] = peakLoader;
    state.counters["pictures_in_flight_server"] = server.peak;
    state.SetLabel("target: grid_shown_ms <= 150, ui_stall_load_ms <= 50, ui_stall_scroll_ms <= 50, "
                   "pictures_in_flight_loader <= "
        + std::to_string(MediaLoader::kMaxInFlight) + " (5,000 products)");
}
BENCHMARK(StoreGrid5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(3));

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
