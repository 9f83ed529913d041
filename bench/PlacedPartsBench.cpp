// Everyday parts evaluated where they are drawn and turned about slanted axes (the same text with
// every plane and axis turned, as a user drawing on a turned face writes it): the CPU time of each
// turn against the unturned part's. Each iteration evaluates the part once at every placement in
// turn, so the placements share the machine's load alike; the figures are the medians over the
// iterations. Counters: `unturned_ms`, `turned_ms` (the median over the turns of each turn's median),
// `ratio` (the median over the turns of turned / unturned) and `worst_ratio`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "Support/BenchmarkRun.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/PartTextPlacement.hpp"

namespace zintrel {
namespace {

using placementtest::Placement;

struct PlacedPart {
    const char* name;
    std::string text;
};

// A sketch on the custom plane through `origin` with the normal and x axis (the placement rewrites
// them), its profiles separated by "---", and the feature made of it.
std::string sketch(const std::string& name, const std::string& origin, const std::string& normal,
                   const std::string& xAxis, const std::vector<std::string>& profiles, const std::string& feature) {
    std::string text = "  Sketch(\"" + name + "\", plane: (origin: " + origin + ", normal: " + normal +
                       ", xAxis: " + xAxis + ")) {\n";
    for (std::size_t k = 0; k < profiles.size(); ++k) text += (k > 0 ? "    ---\n    " : "    ") + profiles[k] + "\n";
    return text + "  }\n  ." + feature + "\n";
}

std::string upward(const std::string& name, const std::string& origin, const std::vector<std::string>& profiles,
                   const std::string& feature) {
    return sketch(name, origin, "(0, 0, 1)", "(1, 0, 0)", profiles, feature);
}

std::string document(const std::string& features) { return "Document(\"Part\") {\n" + features + "}"; }

// A 60 x 30 plate 10 thick, its top at z = 10.
const std::string plate = upward("Plate", "(0, 0, 0)", {"Rectangle(center: (0, 0), width: 60, height: 30)"},
                                 "extrude(\"Plate\", height: 10)");

// The parts as drawn.
const std::vector<PlacedPart> parts{
    {"BoxLessACylinderAlongAnAxis",
     document(upward("Box", "(0, 0, 0)", {"Rectangle(center: (5, 5), width: 10, height: 10)"},
                     "extrude(\"Box\", height: 10)") +
              upward("Hole", "(0, 0, -1)", {"Circle(center: (5, 5), radius: 2)"},
                     "extrude(\"Hole\", height: 12, operation: .subtract)"))},
    {"PlateWithTwoHoles",
     document(plate + upward("Holes", "(0, 0, 10)",
                             {"Circle(center: (-20, 0), radius: 4)", "Circle(center: (20, 0), radius: 4)"},
                             "extrude(\"Holes\", height: -10, operation: .subtract)"))},
    {"Counterbore",
     document(plate +
              upward("Bore", "(0, 0, 10)", {"Circle(center: (0, 0), radius: 6)"},
                     "extrude(\"Bore\", height: -3, operation: .subtract)") +
              upward("Hole", "(0, 0, 7)", {"Circle(center: (0, 0), radius: 3)"},
                     "extrude(\"Hole\", height: -7, operation: .subtract)"))},
    {"ClosedKeyway",
     document(upward("Shaft", "(0, 0, 0)", {"Circle(center: (0, 0), radius: 10)"}, "extrude(\"Shaft\", height: 40)") +
              sketch("Keyway", "(8, 0, 0)", "(1, 0, 0)", "(0, 1, 0)", {"Rectangle(center: (0, 20), width: 4, height: 20)"},
                     "extrude(\"Keyway\", height: 5, operation: .subtract)"))},
    {"HalfRoundGroove",
     document(plate + sketch("Groove", "(-31, 0, 10)", "(1, 0, 0)", "(0, 1, 0)", {"Circle(center: (0, 0), radius: 3)"},
                             "extrude(\"Groove\", height: 62, operation: .subtract)"))},
    {"FlangeWithBoltHoles",
     document(sketch("Flange", "(0, 0, 0)", "(0, -1, 0)", "(1, 0, 0)",
                     {"Rectangle(center: (20, 5), width: 20, height: 10)"},
                     "revolve(\"Flange\", axis: ((0, 0, 0), (0, 0, 1)))") +
              upward("Holes", "(0, 0, -1)",
                     {"Circle(center: (20, 0), radius: 3)", "Circle(center: (0, 20), radius: 3)",
                      "Circle(center: (-20, 0), radius: 3)", "Circle(center: (0, -20), radius: 3)"},
                     "extrude(\"Holes\", height: 12, operation: .subtract)"))},
};

// Eight turns about axes drawn from a fixed seed, by angles up to a half turn.
std::vector<Placement> turns() {
    std::mt19937_64 random(98);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> angle(0.05, 3.1);
    std::vector<Placement> list;
    for (int k = 0; k < 8; ++k) {
        const Vec3d axis{normal(random), normal(random), normal(random)};
        list.push_back({"turned", axis, angle(random), {0, 0, 0}});
    }
    return list;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_TurnedAgainstUnturned(benchmark::State& state) {
    const PlacedPart& part = parts[state.range(0)];
    state.SetLabel(part.name);
    std::vector<std::string> texts{part.text};
    for (const Placement& placement : turns()) texts.push_back(placementtest::placedText(part.text, placement));
    std::vector<DOdi::PartV1_0> documents;
    for (const std::string& text : texts) documents.push_back(DSLPRepParser::parseDocument(text));
    std::vector<std::vector<double>> seconds(documents.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < documents.size(); ++k) {
            const double start = bench::threadCPUSeconds();
            benchmark::DoNotOptimize(DOdi::evaluate(documents[k]));
            seconds[k].push_back(bench::threadCPUSeconds() - start);
        }
    }
    const double unturned = median(seconds[0]);
    std::vector<double> turned, ratios;
    for (std::size_t k = 1; k < seconds.size(); ++k) {
        turned.push_back(median(seconds[k]));
        ratios.push_back(turned.back() / unturned);
    }
    state.counters["unturned_ms"] = unturned * 1e3;
    state.counters["turned_ms"] = median(turned) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["worst_ratio"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_TurnedAgainstUnturned)
    ->DenseRange(0, static_cast<int>(parts.size()) - 1)
    ->Iterations(bench::iterations(15))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
