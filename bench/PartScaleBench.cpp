// One part evaluated at scales from 1 down to 1e-4, as a watch or a sensor is drawn: its time should
// not depend on the scale. Two cylinders crossing at right angles (r 5 along z less r 3 along x,
// their cut a traced curve) and a flange less four bolt holes, written in the part language and
// evaluated into a fresh store, at scale 10^-k for the argument k (k = 0 is the part itself; the
// smoke run takes it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel {
namespace {

std::string number(double x) {
    std::ostringstream out;
    out.precision(17);
    out << std::fixed << x;
    return out.str();
}

std::string crossingCylinders(double s) {
    return "Document(\"Part\") {\n"
           "  Sketch(\"A\", plane: .xy) {\n    Circle(center: (0, 0), radius: " + number(5 * s) + ")\n  }\n"
           "  .extrude(\"A\", height: " + number(20 * s) + ")\n"
           "  Sketch(\"B\", plane: (origin: (" + number(-10 * s) + ", 0, 0), normal: (1, 0, 0), xAxis: (0, 1, 0))) {\n"
           "    Circle(center: (0, " + number(10 * s) + "), radius: " + number(3 * s) + ")\n  }\n"
           "  .extrude(\"B\", height: " + number(20 * s) + ", operation: .subtract)\n}";
}

std::string flange(double s) {
    const double a = 30 / std::sqrt(2.0) * s;
    const auto hole = [&](double x, double y) {
        return "    Circle(center: (" + number(x) + ", " + number(y) + "), radius: " + number(3 * s) + ")\n";
    };
    return "Document(\"Part\") {\n"
           "  Sketch(\"Section\", plane: .xz) {\n    Rectangle(center: (" + number(30 * s) + ", " + number(5 * s) +
           "), width: " + number(20 * s) + ", height: " + number(10 * s) + ")\n  }\n"
           "  .revolve(\"Flange\", axis: ((0, 0, 0), (0, 0, 1)))\n"
           "  Sketch(\"Holes\", plane: .xy.offset(by: " + number(-s) + ")) {\n" + hole(a, a) + "    ---\n" +
           hole(-a, a) + "    ---\n" + hole(-a, -a) + "    ---\n" + hole(a, -a) + "  }\n"
           "  .extrude(\"Holes\", height: " + number(12 * s) + ", operation: .subtract)\n}";
}

template <std::string (*Text)(double)>
void BM_PartAtScale(benchmark::State& state) {
    const DOdi::PartV1_0 part = DSLPRepParser::parseDocument(Text(std::pow(10.0, -static_cast<double>(state.range(0)))));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(DOdi::evaluate(part).bodies.size());
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}
BENCHMARK_TEMPLATE(BM_PartAtScale, crossingCylinders)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PartAtScale, flange)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
