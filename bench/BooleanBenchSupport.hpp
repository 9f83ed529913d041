// What the boolean benchmarks share: operands extruded from hinted profiles (a box, a cylinder), one
// operation timed on operands that stay in the store, its result removed outside the timing, and the
// driver's own stage times summed and reported in ms per iteration, and a fingerprint of what a
// store holds by which runs of two builds are compared.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Base/CRC32.hpp"
#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"

namespace zintrel::benchmarks {

inline constexpr double tolerance = 1e-9;
inline constexpr double pi = std::numbers::pi;

// The box between two corners, extruded up from its bottom square.
inline ShapeID box(BRepDocument& store, Vec3d lo, Vec3d hi) {
    const std::vector<Vec3d> corners{{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    std::vector<NURBSCurve> curves;
    std::vector<CurveElementType> hints;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vec3d to = corners[(i + 1) % corners.size()];
        curves.push_back(NURBSCurve::line(corners[i], to, tolerance));
        hints.push_back(CurveElementType::Line{corners[i], to});
    }
    return extrude(store, curves, {}, Plane{{0, 0, 1}, {0, 0, lo.z}}, hi.z - lo.z, Angle::zero(), hints);
}

// A cylinder about the axis through the base centre along the unit normal, of the given length.
inline ShapeID cylinder(BRepDocument& store, Vec3d baseCentre, Vec3d normal, double radius, double length) {
    const Plane plane{normal, baseCentre};
    const NURBSCurve circle =
        NURBSCurve::arc(baseCentre, radius, Angle::zero(), Angle::rad(2 * pi), plane, tolerance);
    const CurveElementType hint = CurveElementType::Arc{
        baseCentre, radius, Angle::zero(), Angle::fullRotation(), plane, ArcDirection::counterclockwise};
    return extrude(store, std::vector<NURBSCurve>{circle}, {}, plane, length, Angle::zero(),
                   std::vector<CurveElementType>{hint});
}

// Adds the stage times of one operation's result, where it reports them, to the total.
inline void addStages(BooleanTimingInfo& total, const BooleanResult& result) {
    if (!result.timing) return;
    total.ssiMs += result.timing->ssiMs;
    total.trimMs += result.timing->trimMs;
    total.splitMs += result.timing->splitMs;
    total.classifyMs += result.timing->classifyMs;
    total.buildMs += result.timing->buildMs;
}

// Runs the operation once inside the timing; adds its stages' times to the total and removes the shape
// it made (never an operand it handed back) outside it.
inline void timeBoolean(benchmark::State& state, BooleanOp operation, const ShapeID& a, const ShapeID& b,
                        BRepDocument& store, BooleanTimingInfo& total) {
    const BooleanResult result = performBooleanOperation(operation, a, b, store);
    state.PauseTiming();
    addStages(total, result);
    if (result.shape && *result.shape != a && *result.shape != b) store.removeShape(*result.shape);
    state.ResumeTiming();
}

inline void reportStages(benchmark::State& state, const BooleanTimingInfo& total) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ssi_ms"] = total.ssiMs / n;
    state.counters["trim_ms"] = total.trimMs / n;
    state.counters["split_ms"] = total.splitMs / n;
    state.counters["classify_ms"] = total.classifyMs / n;
    state.counters["build_ms"] = total.buildMs / n;
}

// What the store holds, apart from its records' identities (random, so its saved bytes differ at
// every run): the CRC-32 of the sorted CRC-32s of every surface's, curve's and (u, v) curve's saved
// bytes and of every vertex's position, and of the numbers of edges, coedges, loops and faces. Two
// builds that make the same geometry and topology of the same operands give the same value.
inline std::uint32_t geometryCRC(const BRepDocument& store) {
    const BRepSnapshot snapshot = store.snapshot();
    std::vector<std::uint32_t> parts;
    const auto add = [&](const auto& value) {
        parts.push_back(CRC32::compute(PayloadEncoder().encode(value)));
    };
    for (const auto& [id, surface] : snapshot.surfaces()) add(surface.geometry);
    for (const auto& [id, curve] : snapshot.curves()) add(curve.geometry);
    for (const auto& [id, pcurve] : snapshot.pcurves()) add(pcurve.geometry);
    for (const auto& [id, vertex] : snapshot.vertices()) add(vertex.position);
    std::sort(parts.begin(), parts.end());
    for (const std::size_t count : {snapshot.edges().size(), snapshot.coedges().size(),
                                    snapshot.loops().size(), snapshot.faces().size()})
        parts.push_back(static_cast<std::uint32_t>(count));
    return CRC32::compute(
        std::span(reinterpret_cast<const std::uint8_t*>(parts.data()), parts.size() * sizeof(std::uint32_t)));
}

}  // namespace zintrel::benchmarks
