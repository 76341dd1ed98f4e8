// WhatsApp: reading the numbers field on every keystroke (500 numbers; target 5 ms) and a pasted list
// of 10,000 (target 50 ms), and the stand-in's log page of 50 among 100,000 rows (target 20 ms; the
// handler's query and reply building, without the HTTP exchange).
// Campaigns: a run's summary of 5,000 customers built, laid out and painted (target 200 ms), and the
// stand-in's preview of a bulk reminder over 10,000 customers (target 200 ms; the handler alone).
#include "api.h"
#include "bench_runs.h"
#include "screens/campaigns/campaign_summary_view.h"
#include "services/whatsapp.h"
#include "store.h"
#include "theme/app_theme.h"
#include "whatsapp.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Numbers one a line after an Arabic comma, with an unreadable piece now and then.
QString numbers(int count)
{
    QStringList list;
    // With a count of 500, the pieces at 49, 99 and so on up to 499 are cut short, ten in all.
    // Piece 0 is +963910000000.
    for (int i = 0; i < count; ++i)
        list << (i % 50 == 49 ? QStringLiteral("+963 99") : QStringLiteral("+9639%1").arg(10000000 + i));
    return list.join(QStringLiteral("،\n"));
}

void ParseRecipientsPerKeystroke500(benchmark::State &state)
{
    // Built ahead of the loop, so that joining the text does not count towards the parsing time.
    const QString text = numbers(500);
    for (auto _ : state) {
        const whatsapp::Recipients parsed = whatsapp::parseRecipients(text);
        // The count line is made inside the loop because it belongs to the work of one keystroke,
        // along with the parsing.
        const QString line = whatsapp::recipientsCountLine(parsed);
        benchmark::DoNotOptimize(line.size());
    }
    // The target is only reported as a counter beside the result; a slower run does not fail
    // because of it.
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
    // dir is declared before store, so the folder exists when the path is taken from it, and it is
    // removed only after store has been destroyed.
    LogStore() : store(dir.filePath(QStringLiteral("standin.sqlite")))
    {
        const QStringList statuses { QStringLiteral("read"), QStringLiteral("delivered"), QStringLiteral("sent"),
            QStringLiteral("failed"), QStringLiteral("pending") };
        const qint64 now = store.now();
        // All 100,000 rows go in between one begin() and one commit(), so the filling does not pay
        // for a commit per row.
        store.begin();
        for (int i = 0; i < 100000; ++i) {
            standin::whatsapp::LogRow row;
            row.recipient = QStringLiteral("+9639%1").arg(30000000 + i);
            row.status = statuses.at(i % statuses.size());
            row.messageType = QStringLiteral("text");
            row.messageBody = QStringLiteral("عروض نهاية الأسبوع: خصم 10% على الخضار والفواكه.");
            // Row 0 is the newest and each later row is 1,000 older, down to 99,999,000 before now
            // for the last. now is read once, so the spacing is exact.
            row.createdAt = now - qint64(i) * 1000;
            // The statuses go round in fives, so rows 2, 7, 12 and so on are "sent", 20,000 in
            // all. Only these get a sending time, which the derived statuses depend on.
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
    // Filled on the first call and then shared by all the argument pairs. The benchmark makes that
    // call before its loop, so the filling is not timed.
    static LogStore s;
    return s;
}

// Arguments: the offset, and the status filter (0 none; 1 "delivered" and 2 "read", which the delivery
// reports derive from "sent" rows and the sending time; 3 "failed", as stored).
void StandinLogsPage(benchmark::State &state)
{
    standin::Store &store = logStore().store;
    const int offset = int(state.range(0));
    const QString statuses[] { QString(), QStringLiteral("delivered"), QStringLiteral("read"),
        QStringLiteral("failed") };
    // The second argument is an index into the array above and must stay within 0 to 3. A new
    // filter needs an entry there as well as its Args line.
    const QString status = statuses[state.range(1)];
    for (auto _ : state) {
        const standin::whatsapp::LogPage page
            = standin::whatsapp::readLogs(store, QStringLiteral("co-bench"), status, QString(), 50, offset);
        benchmark::DoNotOptimize(page.items.size());
    }
    state.counters["target_ms"] = 20;
    state.SetLabel("target: time_ms <= 20 (50 of 100,000 rows"
        + (status.isEmpty() ? std::string() : ", status " + status.toStdString()) + ")");
}
BENCHMARK(StandinLogsPage)
    ->Args({ 0, 0 })
    ->Args({ 50000, 0 })
    ->Args({ 0, 1 })
    ->Args({ 0, 2 })
    ->Args({ 0, 3 })
    ->Unit(benchmark::kMillisecond);

QJsonObject campaignReply(int rows)
{
    QJsonArray results;
    for (int i = 0; i < rows; ++i) {
        QJsonObject row { { QStringLiteral("customerName"), QStringLiteral("عميل رقم %1 من حي الميدان").arg(i) },
            { QStringLiteral("customerPhone"), QStringLiteral("+9639%1").arg(40000000 + i) },
            { QStringLiteral("outstanding"), 1500 + i * 25.5 } };
        // Rows 0, 7, 14 and so on have no whatsapp result at all. Of the others, multiples of five
        // failed: row 5 holds success false, row 6 true, and row 35 has no entry because it is
        // also a multiple of seven.
        if (i % 7 != 0)
            row.insert(QStringLiteral("whatsapp"), QJsonObject { { QStringLiteral("success"), i % 5 != 0 } });
        row.insert(QStringLiteral("sms"), QJsonObject { { QStringLiteral("success"), true } });
        results.append(row);
    }
    return QJsonObject { { QStringLiteral("totalTargeted"), rows }, { QStringLiteral("totalSent"), rows },
        { QStringLiteral("totalFailed"), 0 }, { QStringLiteral("totalSkipped"), 0 },
        { QStringLiteral("results"), results } };
}

// From the reply in hand to the first frame of the page holding its summary.
void CampaignSummaryShown5000(benchmark::State &state)
{
    const QJsonObject reply = campaignReply(5000);
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    page.resize(420, 900);
    page.show();
    for (auto _ : state) {
        auto *view = new SummaryView(reply, &page);
        column->addWidget(view);
        // grab() lays the page out and paints it within the call, so the frame is finished without
        // a turn of the event loop.
        benchmark::DoNotOptimize(page.grab().width());
        // Deleting the view also takes it out of the column, so the next pass starts from an empty
        // page. The time it takes to free is part of the measurement.
        delete view;
    }
    state.counters["target_ms"] = 200;
}
BENCHMARK(CampaignSummaryShown5000)->Unit(benchmark::kMillisecond)->UseRealTime();

class CustomerStore
{
public:
    CustomerStore() : store(dir.filePath(QStringLiteral("standin.sqlite")))
    {
        store.begin();
        for (int i = 0; i < 10000; ++i) {
            // Every 20th customer has no phone (500 of them) and every third owes nothing (3,334).
            // Customer 0 is both, while customer 1 has a phone and owes 1,001.
            QJsonObject customer { { QStringLiteral("name"), QStringLiteral("عميل %1").arg(i) },
                { QStringLiteral("phone"), i % 20 == 0 ? QString() : QStringLiteral("+9639%1").arg(50000000 + i) },
                { QStringLiteral("outstanding"), i % 3 == 0 ? 0.0 : 1000.0 + i } };
            store.insert(QStringLiteral("customers"), QStringLiteral("co-bench"), customer);
        }
        store.commit();
        standin::registerAllRoutes(api);
    }
    QTemporaryDir dir;
    standin::Store store;
    standin::Api api;
};

void StandinDebtReminderPreview10000(benchmark::State &state)
{
    static CustomerStore customers;
    const QStringList path { QStringLiteral("me"), QStringLiteral("campaigns"), QStringLiteral("debt-reminders"),
        QStringLiteral("bulk") };
    // The route is looked up once, before the loop, and its params serve every pass, so matching
    // is left out of the measured time.
    const std::optional<standin::RouteMatch> route = customers.api.match("POST", path);
    if (!route) {
        state.SkipWithError("no route");
        return;
    }
    standin::Request request;
    request.method = "POST";
    request.body = R"({"channels": ["whatsapp", "sms"], "minOutstanding": 0, "dryRun": true})";
    standin::Session session;
    // This has to be the company the customers were inserted under, or the preview would not be
    // about those 10,000 rows.
    session.companyId = QStringLiteral("co-bench");
    session.role = standin::kOwner;
    for (auto _ : state) {
        // Each pass gets a context of its own, as each request would; building it is part of the
        // measured time.
        standin::Context ctx(request, customers.store, route->params, session);
        const standin::Reply reply = route->route->handler(ctx);
        benchmark::DoNotOptimize(reply.body.size());
    }
    state.counters["target_ms"] = 200;
}
BENCHMARK(StandinDebtReminderPreview10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is being constructed, so this has to come
    // first. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    AppTheme::loadFonts();
    AppTheme::apply(app, false);
    kit::installUxInputRules(app);
    // Fixes the default locale, so that text formatted with it does not vary with the settings of
    // the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
