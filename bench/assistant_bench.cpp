// The assistant's chat, measured beside its target: a chat of 300 messages brought up to date after a
// send (the user's message and the answer), from the reloaded conversation to the first frame of the
// list. The list runs offscreen; nothing goes to a server.

#include "bench_runs.h"
#include "bench_window.h"
#include "screens/assistant/assistant_screen.h"
#include "services/assistant_chat.h"
#include "theme/app_theme.h"
#include "widgets/ux/ux_input_rules.h"

#include <QApplication>
#include <QJsonArray>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kMessages = 300;

QJsonObject message(int i)
{
    if (i % 2 == 0)
        return QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
            { QStringLiteral("content"), QStringLiteral("هل عندكم أرز مصري 1 كغ؟ سؤال رقم %1").arg(i) } };
    return QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("content"),
            QStringLiteral("وجدت في الكتالوج: أرز مصري 1 كغ، أرز بسمتي 5 كغ. السعر يتغيّر حسب الكمية، "
                           "والتوصيل خلال يومين داخل المدينة. (%1)")
                .arg(i) },
        { QStringLiteral("toolCalls"),
            QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("search_products") } } } } };
}

// The conversation as the server sends it back: the system prompt and a tool message before each answer.
QJsonObject conversation(int shown)
{
    QJsonArray messages { QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
        { QStringLiteral("content"), QStringLiteral("أنت مساعد المتجر") } } };
    for (int i = 0; i < shown; ++i) {
        if (i % 2 == 1)
            messages.append(QJsonObject { { QStringLiteral("role"), QStringLiteral("tool") },
                { QStringLiteral("content"), QStringLiteral("[]") } });
        messages.append(message(i));
    }
    return QJsonObject { { QStringLiteral("messages"), messages } };
}

void BM_ChatUpdatedAfterASend(benchmark::State &state)
{
    const QJsonObject before = conversation(kMessages);
    const QJsonObject after = conversation(kMessages + 2);
    std::vector<double> updates;
    for (auto _ : state) {
        state.PauseTiming();
        AssistantMessageList list;
        list.resize(420, 700);
        list.show();
        list.setMessages(assistant_chat::visibleMessages(before));
        list.widget()->layout()->activate();
        list.viewport()->repaint();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        list.setMessages(assistant_chat::visibleMessages(after));
        list.scrollToBottom();
        list.viewport()->repaint();
        updates.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(list.bubbleCount());
    }
    if (!updates.empty())
        state.counters["update_ms"] = *std::max_element(updates.begin(), updates.end());
    state.SetLabel("target: update_ms <= 50 (300 messages, 2 new)");
}
BENCHMARK(BM_ChatUpdatedAfterASend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::runs(5));

} // namespace

int main(int argc, char **argv)
{
    return bench::runInWindowLooks(argc, argv);
}
