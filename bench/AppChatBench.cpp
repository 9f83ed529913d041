// The chat sidebar's message list and image road on Qt's offscreen platform: a 20,000-character
// reply streamed in 2,000 deltas (the main thread's time per update, each update shown before the
// next delta), a restored conversation of 1,000 messages until its first bubbles are shown, the
// inline Markdown of a 20,000-character reply, and the JPEG conversion of a pasted 4000 x 3000
// photo (which runs on a worker thread, off the main thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <QApplication>
#include <QVBoxLayout>

#include "app/Chat/CADConversationView.hpp"
#include "app/Chat/ImageRoutes.hpp"
#include "app/Chat/Logic/MessageMarkdown.hpp"
#include "Support/OffscreenApplication.hpp"
#include "Support/QuietConversation.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelChat/Conversation.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;

QApplication& application() { return bench::offscreenApplication("AppChatBench"); }

// A conversation that never sends, shown by the sidebar's list in a window of sidebar size.
struct ShownConversation {
    std::shared_ptr<Conversation> conversation =
        test::quietConversation(std::make_shared<ManualExecutor>(), Model::claudeOpus46);
    QWidget window;
    CADConversationView* list = nullptr;

    void show() {
        window.resize(360, 700);
        auto* layout = new QVBoxLayout(&window);
        list = new CADConversationView(conversation, {}, {}, {}, &window);
        layout->addWidget(list);
        window.show();
    }
};

// A reply of Markdown-rich prose in paragraphs of four sentences (about 400 characters).
std::string replyText(std::size_t length) {
    static const std::string sentence =
        "The **sketch** on `.xy` gets a *rectangle* of 20 mm, then `extrude(height: 10)` makes the body. ";
    std::string text;
    for (int i = 1; text.size() < length; ++i) text += i % 4 == 0 ? sentence + "\n\n" : sentence;
    text.resize(length);
    return text;
}

void StreamedReply(benchmark::State& state) {
    application();
    // A smoke run streams a tenth of a reply in a twentieth of the deltas.
    const std::size_t deltas = bench::workload<std::size_t>(2000, 100);
    const std::string reply = replyText(bench::workload<std::size_t>(20000, 2000));
    const std::size_t piece = reply.size() / deltas;
    double worstMs = 0;
    double worstCPUMs = 0;
    double totalMs = 0;
    double cpu = 0;
    std::vector<double> updateMs(deltas);
    for (auto _ : state) {
        ShownConversation shown;
        shown.conversation->restore({ConversationMessage::user("make a plate"),
                                     ConversationMessage::assistant("", std::nullopt, true)},
                                    {});
        shown.show();
        QApplication::processEvents();
        worstMs = 0;
        worstCPUMs = 0;
        totalMs = 0;
        const double cpuStart = bench::processCPUSeconds();
        for (std::size_t i = 0; i < deltas; ++i) {
            const auto started = std::chrono::steady_clock::now();
            const double threadCPUStart = bench::threadCPUSeconds();
            shown.conversation->messages.modify(
                [&](auto& messages) { messages.back().content.append(reply, i * piece, piece); });
            // The update reaches the screen: the binding's sync and the layout run.
            QApplication::processEvents();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            worstMs = std::max(worstMs, ms);
            worstCPUMs = std::max(worstCPUMs, 1000 * (bench::threadCPUSeconds() - threadCPUStart));
            updateMs[i] = ms;
            totalMs += ms;
        }
        cpu = bench::processCPUSeconds() - cpuStart;
    }
    state.counters["meanMsPerUpdate"] = totalMs / static_cast<double>(deltas);
    state.counters["worstMsPerUpdate"] = worstMs;
    // The most main-thread CPU time one update took: set against the worst wall time, it tells the
    // update's own cost from time spent waiting for a core on a shared machine.
    state.counters["worstCPUMsPerUpdate"] = worstCPUMs;
    std::sort(updateMs.begin(), updateMs.end());
    state.counters["p99MsPerUpdate"] = updateMs[deltas * 99 / 100];
    state.counters["updatesPerSecond"] = 1000.0 * static_cast<double>(deltas) / totalMs;
    state.counters["cpuSeconds"] = cpu;
}
BENCHMARK(StreamedReply)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(1));

void RestoredThousandMessages(benchmark::State& state) {
    application();
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < 1000; ++i) {
        messages.push_back(i % 2 == 0 ? ConversationMessage::user("question " + std::to_string(i))
                                      : ConversationMessage::assistant(replyText(400), std::nullopt, false));
    }
    double cpu = 0;
    for (auto _ : state) {
        ShownConversation shown;
        const double cpuStart = bench::processCPUSeconds();
        shown.conversation->restore(messages, {});
        shown.show();
        while (shown.list->builtBubbleCount() == 0) QApplication::processEvents();
        QApplication::processEvents();
        cpu = bench::processCPUSeconds() - cpuStart;
        state.counters["builtBubbles"] = static_cast<double>(shown.list->builtBubbleCount());
    }
    state.counters["cpuSeconds"] = cpu;
}
BENCHMARK(RestoredThousandMessages)->Unit(benchmark::kMillisecond);

void MarkdownOfAReply(benchmark::State& state) {
    const std::string reply = replyText(20000);
    for (auto _ : state) benchmark::DoNotOptimize(renderMarkdown(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(MarkdownOfAReply)->Unit(benchmark::kMicrosecond);

void PastedPhotoToJPEG(benchmark::State& state) {
    application();
    QImage photo(4000, 3000, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) line[x] = qRgba(x % 256, y % 256, (x + y) % 256, 255);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::optional<ImageContent> block = imageContentFromImage(photo);
        bytes = block ? block->data.size() : 0;
    }
    state.counters["base64MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(PastedPhotoToJPEG)->Unit(benchmark::kMillisecond);

}  // namespace
