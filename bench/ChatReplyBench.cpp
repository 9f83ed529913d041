// A long reply streamed into a conversation, as the chat panel's conversation receives it: the
// stand-in backend on the loopback sends the events, the chat client reads them on its worker and
// the turn writes each piece into the assistant message on the main thread.
//
// - LongReply/<MiB>: one reply of that many MiB of text in pieces of 256 bytes, then its end.
//   The cost should grow in proportion to the text (each piece appended once), so the time per MiB
//   stays flat from 1 to 12 MiB. Goal: under 0.5 s per MiB.
// - EndlessReply: a reply of text pieces that never ends; the client leaves it at its size limit
//   (16 MiB) with "Reply too large". Goal: ended like a 12 MiB reply, memory bounded.
//
// Counters: `msPerMiB` (wall time per MiB of text received), `peakMB` (the process's peak resident
// memory during the turn, less what it held before).
#include <benchmark/benchmark.h>

#include <string>

#include "Support/ResidentMemory.hpp"
#include "Support/StandInBackend.hpp"
#include "ZintrelChat/Conversation.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {
namespace {

using standin::ScriptedReply;

constexpr std::size_t pieceBytes = 256;

// Sends "go" and runs the main thread until the turn has ended; the assistant's text and the wall
// time it took, and the peak memory added meanwhile.
struct TurnResult {
    std::size_t textBytes = 0;
    bool failed = false;
    double seconds = 0;
    double peakMB = 0;
};

TurnResult runTurn(standin::StandInBackend& backend) {
    const auto executor = std::make_shared<ManualExecutor>();
    ManualExecutor& main = *executor;
    ZintrelChatClient client(URL::parse(backend.baseURL()), "1.0.0", std::make_shared<StaticTokenProvider>("t"),
                             std::make_shared<HTTPSession>());
    auto conversation = Conversation::create(executor, std::move(client), Model::gpt4o);
    const long residentBefore = bench::residentStatusKB("VmRSS");
    bench::resetPeakResident();
    const auto started = std::chrono::steady_clock::now();
    const CompletionSignal done = conversation->send("go");
    main.runUntil([&] { return done.isDone(); }, std::chrono::minutes(10));
    TurnResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.peakMB = static_cast<double>(bench::residentStatusKB("VmHWM") - residentBefore) / 1024;
    const auto& messages = conversation->messages.get();
    result.textBytes = messages.size() > 1 ? messages[1].content.size() : 0;
    result.failed = conversation->error.get().has_value();
    // The turn's thread hands its last references back on the main thread.
    main.runUntil([&] { return !conversation->hasStreamingTask() && conversation.use_count() == 1; },
                  std::chrono::minutes(1));
    return result;
}

void report(benchmark::State& state, const TurnResult& turn, double mebibytes) {
    state.counters["msPerMiB"] = turn.seconds * 1000 / mebibytes;
    state.counters["peakMB"] = turn.peakMB;
    state.counters["textMiB"] = static_cast<double>(turn.textBytes) / (1024 * 1024);
}

void LongReply(benchmark::State& state) {
    const auto mebibytes = static_cast<std::size_t>(state.range(0));
    const std::string piece = standin::eventLine(ChatEvent::ContentDelta{std::string(pieceBytes, 'x')});
    std::string body = standin::eventLine(ChatEvent::MessageStart{"m", "gpt-4o"});
    for (std::size_t sent = 0; sent < mebibytes * 1024 * 1024; sent += pieceBytes) body += piece;
    body += standin::eventLine(ChatEvent::MessageEnd{Usage{1, 1}});
    standin::StandInBackend backend;
    TurnResult turn;
    for (auto _ : state) {
        backend.enqueue(ScriptedReply::eventStream(body));
        turn = runTurn(backend);
        if (turn.failed || turn.textBytes < mebibytes * 1024 * 1024) state.SkipWithError("the reply did not arrive whole");
    }
    report(state, turn, static_cast<double>(mebibytes));
}
BENCHMARK(LongReply)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1);

void EndlessReply(benchmark::State& state) {
    standin::StandInBackend backend;
    TurnResult turn;
    for (auto _ : state) {
        backend.enqueue(ScriptedReply::endless("", ChatEvent::ContentDelta{std::string(pieceBytes, 'x')},
                                               std::chrono::milliseconds(0)));
        turn = runTurn(backend);
        if (!turn.failed) state.SkipWithError("the endless reply was not refused");
    }
    report(state, turn, static_cast<double>(ZintrelChatClient::maximumReplyBytes) / (1024 * 1024));
}
BENCHMARK(EndlessReply)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace zintrel
