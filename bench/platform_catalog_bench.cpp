// The shared catalog's grid, printed beside its target: 5,000 shared products, from the reply at hand
// to the first painted frame of the page at 1280 × 800. Only the cards on screen are built.

#include "bench_runs.h"
#include "bench_support.h"
#include "bench_window.h"

#include "data/api_client.h"
#include "screens/platform_catalog/shared_catalog_grid.h"
#include "theme/app_theme.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kProducts = 5000;

// The remainders mix the kinds of card: every third product has the purpose "both", every fifth is
// sold by kg, and the twelve categories repeat, so product 15 is both, in kg, in category c3.
QList<QJsonObject> sharedProducts()
{
    QList<QJsonObject> products;
    products.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        QJsonObject product { { QStringLiteral("id"), QStringLiteral("pp-%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("منتج مشترك رقم %1").arg(i) },
            { QStringLiteral("purpose"), i % 3 ? QStringLiteral("template") : QStringLiteral("both") },
            { QStringLiteral("unitOfMeasure"), i % 5 ? QStringLiteral("piece") : QStringLiteral("kg") },
            { QStringLiteral("suggestedPrice"), 1000 + i },
            { QStringLiteral("category"),
                QJsonObject { { QStringLiteral("id"), QStringLiteral("c%1").arg(i % 12) },
                    { QStringLiteral("name"), QStringLiteral("فئة %1").arg(i % 12) } } },
            { QStringLiteral("images"),
                QJsonArray { QJsonObject { { QStringLiteral("url"), QStringLiteral("/media/p/%1.png").arg(i) } } } } };
        // Every seventh product, starting with 0, also carries an adopted id, which makes 715 of
        // the 5,000.
        if (i % 7 == 0)
            product.insert(QStringLiteral("adoptedProductId"), QStringLiteral("prd-%1").arg(i));
        products.append(product);
    }
    return products;
}

// The product list is built once outside the loop and handed straight to the grid, so no request
// or parsing is part of the figure.
void BM_SharedCatalogGridShown(benchmark::State &state)
{
    ApiClient api(QStringLiteral("http://127.0.0.1:9/api"));
    const QList<QJsonObject> products = sharedProducts();
    std::vector<double> samples;
    for (auto _ : state) {
        QWidget window;
        window.resize(1280, 800);
        const auto begin = std::chrono::steady_clock::now();
        // The window is the grid's parent and deletes it at the end of the iteration, after the
        // time has been taken.
        auto *grid = new SharedCatalogGrid(api, &window);
        grid->setGeometry(window.rect());
        grid->setProducts(products);
        // grab() renders the window and its children into a pixmap without the window being shown,
        // so the sample ends with a finished frame.
        const QPixmap frame = window.grab();
        const double ms = bench::msSince(begin);
        samples.push_back(ms);
        // The library expects seconds: 42 ms is passed as 0.042.
        state.SetIterationTime(ms / 1000.0);
        benchmark::DoNotOptimize(frame.cacheKey());
        // An empty grid would paint quickly and look like a good result, so it is reported as an
        // error.
        if (grid->visibleCards().isEmpty())
            state.SkipWithError("no card shown");
    }
    // The library's own time is an average over the iterations, so the samples are kept separately
    // for the percentile that the target is set on.
    const double p95 = bench::percentile(samples, 0.95);
    state.counters["p95_ms"] = p95;
    state.SetLabel("target: p95_ms <= 150");
    std::printf("  %-52s %8.1f ms  <= 150 ms\n", "shared catalog, 5,000 products to the first frame", p95);
}
// Manual time makes the library use the value given to SetIterationTime, leaving out the window's
// setup and teardown.
BENCHMARK(BM_SharedCatalogGridShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::runs(20));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
