// One part evaluated at scales from 1 down to 1e-4, as a watch or a sensor is drawn: its time should
// not depend on the scale. Two cylinders crossing at right angles (r 5 along z less r 3 along x,
// their cut a traced curve), a flange less four bolt holes, a ball less a rod and a ball less an
// octant, written in the part language and evaluated into a fresh store, at scale 10^-k for the
// argument k (k = 0 is the part itself; the smoke run takes it).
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

// A ball r 5 turned from a half disk on the XZ plane, the part every ball case starts from.
std::string ball(double s) {
    return "  Sketch(\"Ball\", plane: (origin: (0, 0, 0), normal: (0, -1, 0), xAxis: (1, 0, 0))) {\n    Point(x: 0, y: " + number(-5 * s) + ")\n    Arc(to: (0, " +
           number(5 * s) + "), radius: " + number(5 * s) +
           ", direction: .counterclockwise)\n    Close()\n  }\n  .revolve(\"Ball\", axis: ((0, 0, 0), (0, 0, 1)))\n";
}

// The ball less a rod r 2 through its centre along y: a sphere cut by a cylinder, two traced circles.
std::string ballLessARod(double s) {
    return "Document(\"Part\") {\n" + ball(s) + "  Sketch(\"Rod\", plane: (origin: (0, " + number(-6 * s) +
           ", 0), normal: (0, 1, 0), xAxis: (0, 0, 1))) {\n    Circle(center: (0, 0), radius: " + number(2 * s) +
           ")\n  }\n  .extrude(\"Rod\", height: " + number(12 * s) + ", operation: .subtract)\n}";
}

// The ball less the box [0, 6]³: three quarter circles on the box's faces meeting at three points.
std::string ballLessAnOctant(double s) {
    return "Document(\"Part\") {\n" + ball(s) + "  Sketch(\"Box\", plane: .xy) {\n    Rectangle(center: (" +
           number(3 * s) + ", " + number(3 * s) + "), width: " + number(6 * s) + ", height: " + number(6 * s) +
           ")\n  }\n  .extrude(\"Box\", height: " + number(6 * s) + ", operation: .subtract)\n}";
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
BENCHMARK_TEMPLATE(BM_PartAtScale, ballLessARod)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PartAtScale, ballLessAnOctant)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zintrel
