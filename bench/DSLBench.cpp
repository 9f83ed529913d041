// Reading a large part-description text: lexing alone, lexing with parsing into the syntax tree,
// and the whole way to a built part, for generated documents of 128 KB to 1 MB. The cost must grow
// linearly with the text; the goal for a 1 MB document, building included, is under 100 ms. And the
// way back: printing the built part as text.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"

namespace zintrel {
namespace {

// A document of sketches in the printed layout, each with a filleted rectangle, a path of lines and
// an arc, a path-form hole and a circle hole, followed by an extrude; about 600 bytes per sketch.
std::string generatedDocument(std::size_t bytes) {
    std::string text = "Document(\"Generated\") {\n";
    for (std::int64_t k = 0; text.size() < bytes; ++k) {
        const std::string x = std::to_string(k * 40);
        text += "  Sketch(\"Sketch " + std::to_string(k) + "\", plane: .xy.offset(by: " + std::to_string(k % 7) +
                ")) {\n";
        text += "    Rectangle(center: (" + x + ", 0), width: 30, height: 20).fillet(2.5)\n\n    ---\n\n";
        text += "    Point(x: " + x + ", y: 30)\n    Line(to: (" + x + ".5, 30))\n    Line(to: (" + x +
                ".5, 45.25)).chamfer(1)\n    Arc(to: (" + x + ", 45.25), radius: 20, direction: .counterclockwise)\n";
        text += "    Close()\n  } holes: {\n    Point(x: " + x + ".25, y: 2)\n    Line(to: (" + x +
                ".75, 2))\n    Line(to: (" + x + ".75, 4))\n    Close()\n    Circle(center: (" + x +
                ", -5), radius: 1.125)\n  }\n";
        text += "  .extrude(\"Extrude " + std::to_string(k) + "\", height: " + std::to_string(5 + k % 3) +
                ", draftAngle: .deg(2), operation: .none)\n\n";
    }
    return text + "}";
}

void BM_Lex(benchmark::State& state) {
    const std::string text = generatedDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto located = DSLLexer(text).tokenizeLocated();
        benchmark::DoNotOptimize(located.tokens.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lex)->RangeMultiplier(2)->Range(128 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

void BM_LexAndParse(benchmark::State& state) {
    const std::string text = generatedDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto located = DSLLexer(text).tokenizeLocated();
        auto collector = std::make_shared<DiagnosticCollector>();
        DSLParser parser(std::move(located.tokens), collector, std::move(located.source));
        const DSLNode document = parser.parseDodiDocument();
        if (collector->hasErrors()) state.SkipWithError("the generated document does not parse");
        benchmark::DoNotOptimize(&document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexAndParse)->RangeMultiplier(2)->Range(128 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

void BM_LexParseAndBuild(benchmark::State& state) {
    const std::string text = generatedDocument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const DOdi::PartV1_0 part = DSLPRepParser::parseDocument(text);
        benchmark::DoNotOptimize(part.features.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexParseAndBuild)->RangeMultiplier(2)->Range(128 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
    const DOdi::PartV1_0 part = DSLPRepParser::parseDocument(generatedDocument(static_cast<std::size_t>(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = DSLPRepEncoder::encode(part);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode)->RangeMultiplier(2)->Range(128 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
