// Generating the receipt PDF of a typical sale (12 lines, two payments). Target: 50 ms.
#include "bench_runs.h"
#include "services/receipt_pdf.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QLocale>

#include <benchmark/benchmark.h>

namespace {

QJsonObject typicalOrder()
{
    QJsonArray items;
    // The loop below makes one line per name, so adding or dropping a name here changes how many
    // lines the receipt has.
    const QStringList names = QStringLiteral("زيت زيتون,سكر أبيض,جبنة بيضاء,خبز عربي,أرز بسمتي,شاي أسود,قهوة,"
                                             "عدس أحمر,معكرونة,حليب,لبنة,تمر")
                                  .split(QLatin1Char(','));
    for (int i = 0; i < names.size(); ++i) {
        // Every third line is a weighed one: i = 0 gives 0.75 with unit kg, i = 1 gives 2 and i =
        // 2 gives 3, both with a null unit.
        const double quantity = i % 3 == 0 ? 0.75 : i % 3 + 1;
        items.append(
            QJsonObject { { "productName", names[i] }, { "variantLabel", i % 2 ? QJsonValue("1 كغ") : QJsonValue() },
                { "quantity", quantity }, { "unit", i % 3 == 0 ? QJsonValue("kg") : QJsonValue() },
                { "unitPrice", 1500 + 250 * i }, { "lineTotal", quantity * (1500 + 250 * i) } });
    }
    // The amounts are fixed: 98000 less 1000 is 97000, and cash 40000 plus wallet 10000 pays
    // 50000, leaving 47000 due, hence "partial".
    return QJsonObject { { "orderNumber", "ORD-1042" }, { "createdAt", "2025-03-07T09:05:00Z" },
        { "status", "confirmed" }, { "paymentStatus", "partial" }, { "customerName", "سمير حداد" },
        { "customerPhone", "+963 944 123 456" }, { "items", items }, { "subtotal", 98000 }, { "discountTotal", 1000 },
        { "grandTotal", 97000 }, { "paidTotal", 50000 },
        { "payments",
            QJsonArray { QJsonObject { { "method", "cash" }, { "amount", 40000 } },
                QJsonObject { { "method", "wallet" }, { "amount", 10000 } } } } };
}

void ReceiptPdfGeneration(benchmark::State &state)
{
    const QJsonObject company { { "name", "متجر النور" }, { "address", "دمشق - شارع بغداد" } };
    const QJsonObject order = typicalOrder();
    // The order is built before the loop, so only constructing the document and rendering it are
    // timed.
    for (auto _ : state) {
        const QByteArray pdf = ReceiptDocument(company, order).toPdf();
        benchmark::DoNotOptimize(pdf.data());
    }
    // The label is only printed beside the result; a slower run still exits with 0.
    state.SetLabel("target: time_ms <= 50");
}
BENCHMARK(ReceiptPdfGeneration)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts and text layout need a GUI application; a window system does not.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argv here, before the benchmark library parses the rest.
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
