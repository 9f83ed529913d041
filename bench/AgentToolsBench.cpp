// The assistant's tools as the model calls them, on a real hub with a part session.
//
// - ReadDocument/First: "document.dsl" of a part of 50 features (25 plates, each extruded) read
//   with the cache dropped before every read, so each read prints the part; /Cached: read again.
//   Goal for the cached read: under 5 ms.
// - SearchWorkspace: "search_file" over a buffer of 10,000 lines, every hundredth matching.
//   Goal: under 5 ms.
// - Validate, Apply: "validate" and "apply" (auto-accept) of a 20-feature part: a plate with nine
//   holes cut through it. ValidateParseAndBuild and ValidateEvaluate split where validation spends
//   its time (text to part; part to solids). Goal: no call holds the main thread over 100 ms.
#include <benchmark/benchmark.h>

#include "SharedUIModel/Agent/AgentToolHandler.hpp"
#include "SharedUIModel/Agent/AgentWorkspace.hpp"
#include "SharedUIModel/Agent/PendingAgentParts.hpp"
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/Validation.hpp"

namespace zintrel {
namespace {

std::string number(int value) { return std::to_string(value); }

// Plates side by side, each its own body.
std::string platesText(int count) {
    std::string text = "Document(\"Plates\") {\n";
    for (int i = 0; i < count; ++i) {
        text += "  Sketch(\"S" + number(i) + "\", plane: .xy) {\n    Rectangle(center: (" + number(i * 30) +
                ", 0), width: 20, height: 10)\n  }\n  .extrude(\"E" + number(i) + "\", height: 5)\n";
    }
    return text + "}";
}

// A 100 x 100 plate with nine holes of radius 4 cut through it: 20 features.
std::string perforatedPlateText() {
    std::string text =
        "Document(\"Perforated\") {\n  Sketch(\"Plate\", plane: .xy) {\n    Rectangle(center: (0, 0), width: 100, "
        "height: 100)\n  }\n  .extrude(\"Body\", height: 10)\n";
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const std::string name = number(row * 3 + column);
            text += "  Sketch(\"H" + name + "\", plane: .xy) {\n    Circle(center: (" + number(column * 30 - 30) + ", " +
                    number(row * 30 - 30) + "), radius: 4)\n  }\n  .extrude(\"Cut" + name +
                    "\", height: 10, operation: .subtract)\n";
        }
    }
    return text + "}";
}

struct Window {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<EditorHub> hub =
        EditorHub::create(std::make_shared<EditorProcess>(FileRegistry::Configuration{main}));
    std::shared_ptr<AgentWorkspace> workspace = std::make_shared<AgentWorkspace>(hub);
    std::shared_ptr<PendingAgentParts> parked = std::make_shared<PendingAgentParts>();
    AgentToolHandler handler{workspace, hub, std::make_shared<AutoAcceptModeRef>(true), parked};

    explicit Window(const DOdi::PartV1_0& part) {
        SessionServices services;
        services.main = main;
        hub->documentSessions().setPrimarySession(OpenFileSession::create(part, std::nullopt, services));
        AgentWorkspace::followWindowDocument(workspace);
    }
    ~Window() {
        if (hub->documentSessions().primarySession()) hub->documentSessions().primarySession()->stopAll();
        main->runReady();
    }
};

std::string writeArgs(const std::string& content) {
    return JSONEncoder().encode(std::map<std::string, std::string>{{"path", "workspace.dsl"}, {"content", content}});
}

void ReadDocument(benchmark::State& state, bool cached) {
    Window window(DSLPRepParser::parseDocument(platesText(25)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (!cached) window.workspace->invalidateDocumentCache();
        bytes = window.handler.handleToolCall("c", "read_file", R"({"path":"document.dsl"})").size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(ReadDocument, First, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadDocument, Cached, true)->Unit(benchmark::kMillisecond);

void SearchWorkspace(benchmark::State& state) {
    AgentWorkspace workspace({});
    std::string buffer;
    for (int i = 0; i < 10'000; ++i) {
        buffer += i % 100 == 0 ? "    Circle(center: (" + number(i) + ", 0), radius: 4)\n"
                               : "    Line(to: (" + number(i) + ", " + number(i * 2) + "))\n";
    }
    workspace.writeFile("workspace.dsl", buffer);
    for (auto _ : state) benchmark::DoNotOptimize(workspace.searchFile("workspace.dsl", "CIRCLE"));
}
BENCHMARK(SearchWorkspace)->Unit(benchmark::kMillisecond);

void Validate(benchmark::State& state) {
    Window window(DSLPRepParser::parseDocument(platesText(1)));
    window.handler.handleToolCall("c", "write_file", writeArgs(perforatedPlateText()));
    for (auto _ : state) {
        const std::string result = window.handler.handleToolCall("c", "validate", R"({"path":"workspace.dsl"})");
        if (result != "Validation passed. No errors found.") state.SkipWithError(result.c_str());
    }
}
BENCHMARK(Validate)->Unit(benchmark::kMillisecond);

void ValidateParseAndBuild(benchmark::State& state) {
    const std::string text = perforatedPlateText();
    for (auto _ : state) benchmark::DoNotOptimize(DSLPRepParser::parseDocument(text));
}
BENCHMARK(ValidateParseAndBuild)->Unit(benchmark::kMillisecond);

void ValidateEvaluate(benchmark::State& state) {
    const DOdi::PartV1_0 part = DSLPRepParser::parseDocument(perforatedPlateText());
    for (auto _ : state) benchmark::DoNotOptimize(DOdi::evaluate(part));
}
BENCHMARK(ValidateEvaluate)->Unit(benchmark::kMillisecond);

void Apply(benchmark::State& state) {
    Window window(DSLPRepParser::parseDocument(platesText(1)));
    window.handler.handleToolCall("c", "write_file", writeArgs(perforatedPlateText()));
    for (auto _ : state) {
        const std::string result = window.handler.handleToolCall("c", "apply", "{}");
        if (result != "Document applied successfully.") state.SkipWithError(result.c_str());
    }
}
BENCHMARK(Apply)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
