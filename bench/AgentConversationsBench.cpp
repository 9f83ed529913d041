// The saved conversations of the assistant, as the chat reads and writes them on the main thread.
//
// - ListConversations: a folder of 200 conversations of 40 messages each (about 10 MB in all),
//   listed for one document: every file read and decoded in full. Goal: under 200 ms.
// - SaveConversation: one conversation of 2 MB written (encoded, flushed to the disk, renamed into
//   place). Goal: under 30 ms.
#include <benchmark/benchmark.h>

#include "BenchmarkDocuments.hpp"
#include "SharedUIModel/Agent/ConversationStore.hpp"

namespace zintrel {
namespace {

// `messages` messages of about `bytesPerMessage` bytes each, half of them the user's, with the
// same in the wire history.
ConversationData conversationOf(int messages, std::size_t bytesPerMessage, const std::string& documentId) {
    std::vector<ConversationMessage> display;
    std::vector<ChatMessage> history;
    for (int i = 0; i < messages; ++i) {
        std::string text = "Message " + std::to_string(i) + ": ";
        while (text.size() < bytesPerMessage) text += "make the plate 20 mm wider and round its corners; ";
        text.resize(bytesPerMessage);
        if (i % 2 == 0) {
            display.push_back(ConversationMessage::user(text));
            history.push_back(ChatMessage::user(text));
        } else {
            display.push_back(ConversationMessage::assistant(text, Model::claudeOpus46, false));
            history.push_back(ChatMessage::assistant(text));
        }
    }
    return ConversationData(UUID::random(), "Plate", std::move(display), std::move(history), Date::now(), Date::now(),
                            documentId);
}

void ListConversations(benchmark::State& state) {
    const auto folder = benchmarks::scratchFolder("conversations-list");
    const ConversationStore store(folder);
    // 200 files of 40 messages whose text and history copy come to about 50 KB a file.
    for (int i = 0; i < 200; ++i) store.save(conversationOf(40, 600, i % 2 ? "/a.zpart" : "/b.zpart"));
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) bytes += entry.file_size();
    for (auto _ : state) benchmark::DoNotOptimize(store.list(std::string("/a.zpart")));
    state.counters["folderMB"] = static_cast<double>(bytes) / 1e6;
    std::filesystem::remove_all(folder);
}
BENCHMARK(ListConversations)->Unit(benchmark::kMillisecond);

void SaveConversation(benchmark::State& state) {
    const auto folder = benchmarks::scratchFolder("conversations-save");
    const ConversationStore store(folder);
    const ConversationData data = conversationOf(100, 10'000, "/a.zpart");
    for (auto _ : state) store.save(data);
    state.counters["fileMB"] = static_cast<double>(std::filesystem::file_size(store.fileURL(data.id))) / 1e6;
    std::filesystem::remove_all(folder);
}
BENCHMARK(SaveConversation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
