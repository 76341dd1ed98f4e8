// WhatsApp: reading the numbers field on every keystroke (500 numbers; target 5 ms) and a pasted list
// of 10,000 (target 50 ms), and the stand-in's log page of 50 among 100,000 rows (target 20 ms; the
// handler's query and reply building, without the HTTP exchange).
#include "services/whatsapp.h"
#include "store.h"
#include "whatsapp.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Numbers one a line after an Arabic comma, with an unreadable piece now and then.
QString numbers(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << (i % 50 == 49 ? QStringLiteral("+963 99") : QStringLiteral("+9639%1").arg(10000000 + i));
    return list.join(QStringLiteral("،\n"));
}

void ParseRecipientsPerKeystroke500(benchmark::State &state)
{
    const QString text = numbers(500);
    for (auto _ : state) {
        const whatsapp::Recipients parsed = whatsapp::parseRecipients(text);
        const QString line = whatsapp::recipientsCountLine(parsed);
        benchmark::DoNotOptimize(line.size());
    }
    state.counters["target_ms"] = 5;
}
BENCHMARK(ParseRecipientsPerKeystroke500)->Unit(benchmark::kMillisecond);

void ParseRecipientsPaste10000(benchmark::State &state)
{
    const QString text = numbers(10000);
    for (auto _ : state) {
        const whatsapp::Recipients parsed = whatsapp::parseRecipients(text);
        benchmark::DoNotOptimize(parsed.valid.size());
    }
    state.counters["target_ms"] = 50;
}
BENCHMARK(ParseRecipientsPaste10000)->Unit(benchmark::kMillisecond);

class LogStore
{
public:
    LogStore() : store(dir.filePath(QStringLiteral("standin.sqlite")))
    {
        const QStringList statuses { QStringLiteral("read"), QStringLiteral("delivered"), QStringLiteral("sent"),
            QStringLiteral("failed"), QStringLiteral("pending") };
        const qint64 now = store.now();
        store.begin();
        for (int i = 0; i < 100000; ++i) {
            standin::whatsapp::LogRow row;
            row.recipient = QStringLiteral("+9639%1").arg(30000000 + i);
            row.status = statuses.at(i % statuses.size());
            row.messageType = QStringLiteral("text");
            row.messageBody = QStringLiteral("عروض نهاية الأسبوع: خصم 10% على الخضار والفواكه.");
            row.createdAt = now - qint64(i) * 1000;
            if (row.status == QLatin1String("sent"))
                row.sentAt = row.createdAt;
            standin::whatsapp::appendLog(store, QStringLiteral("co-bench"), row);
        }
        store.commit();
    }
    QTemporaryDir dir;
    standin::Store store;
};

LogStore &logStore()
{
    static LogStore s;
    return s;
}

void StandinLogsPage(benchmark::State &state)
{
    standin::Store &store = logStore().store;
    const int offset = int(state.range(0));
    const QString status = state.range(1) ? QStringLiteral("delivered") : QString();
    for (auto _ : state) {
        const standin::whatsapp::LogPage page
            = standin::whatsapp::readLogs(store, QStringLiteral("co-bench"), status, QString(), 50, offset);
        benchmark::DoNotOptimize(page.items.size());
    }
    state.counters["target_ms"] = 20;
}
BENCHMARK(StandinLogsPage)->Args({ 0, 0 })->Args({ 50000, 0 })->Args({ 0, 1 })->Unit(benchmark::kMillisecond);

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
