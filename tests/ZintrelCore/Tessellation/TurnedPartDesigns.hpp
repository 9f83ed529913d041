// The turned parts of the tessellation's table, as a designer draws them in the part language: a
// shaft with a flat, a keyway, a slot (a keyway with round ends) or a cross hole, a ring with a flat
// or a radial hole through both walls, the cut placed at an angle round the axis, the whole part at
// any size; with each design's volume and genus from closed formulas. The tests mesh them at every
// quality; the benchmark times them at the export's.
#pragma once

#include <cmath>
#include <string>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel::tessellationtest {

namespace zoo = zootest;

enum class Cut { shaftFlat, shaftKeyway, shaftSlot, shaftCrossHole, ringFlat, ringCrossHole };

inline const char* cutName(Cut cut) {
    switch (cut) {
        case Cut::shaftFlat: return "ShaftFlat";
        case Cut::shaftKeyway: return "ShaftKeyway";
        case Cut::shaftSlot: return "ShaftSlot";
        case Cut::shaftCrossHole: return "ShaftCrossHole";
        case Cut::ringFlat: return "RingFlat";
        case Cut::ringCrossHole: return "RingCrossHole";
    }
    return "";
}

// A designed part: its text, and its volume and genus from the design's closed formulas.
struct Design {
    std::string text;
    double volume;
    double genus;
    // Where the kernel refuses the part today, what its error says (no design is refused now).
    const char* refusal = nullptr;
};

// A sketch plane parallel to the z axis at distance `from` of it (negative: behind it), facing out
// at `angle` round it from +x; its x axis runs round the axis, its y axis along z.
inline std::string planeRound(double angle, double from) {
    const Vec3d out{std::cos(angle), std::sin(angle), 0};
    return zoo::customPlane(from * out, out, {-std::sin(angle), std::cos(angle), 0});
}

// The part of radius r with the cut at the angle. A shaft is 6 r long; a ring's bore is 0.6 r and
// it stands 0.5 r high. Flats, keyways and slots are cut from a plane parallel to the axis over the
// shaft's middle third (a ring's flat over its height); cross holes go right through, across the axis.
inline Design turnedDesign(Cut cut, double r, double angle) {
    const Vec3d origin{0, 0, 0}, zAxis{0, 0, 1};
    const bool shaft = cut == Cut::shaftFlat || cut == Cut::shaftKeyway || cut == Cut::shaftSlot || cut == Cut::shaftCrossHole;
    const double length = 6 * r, bore = 0.6 * r, height = 0.5 * r;
    const zoo::Sketch body = shaft ? zoo::Sketch{"Section", zoo::xz(), {zoo::rectangle(r / 2, length / 2, r, length)}, {},
                                                 zoo::revolve("Shaft", origin, zAxis)}
                                   : zoo::Sketch{"Section", zoo::xz(), {zoo::rectangle((bore + r) / 2, height / 2, r - bore, height)},
                                                 {}, zoo::revolve("Ring", origin, zAxis)};
    const double whole = shaft ? zoo::pi * r * r * length : zoo::pi * (r * r - bore * bore) * height;
    const double third = length / 3;
    const auto cutFrom = [&](double from, const std::string& profile, double depth) {
        return zoo::Sketch{"Cut", planeRound(angle, from), {profile}, {}, zoo::cut("Cut", depth)};
    };
    switch (cut) {
        case Cut::shaftFlat: {
            const double at = r * 5 / 6;
            return {zoo::document("Shaft", {body, cutFrom(at, zoo::rectangle(0, length / 2, 2 * r, third), r)}),
                    whole - zoo::circularSegment(r, at) * third, 0};
        }
        case Cut::shaftKeyway: {
            const double width = 0.4 * r, depth = 0.25 * r;
            return {zoo::document("Shaft", {body, cutFrom(r - depth, zoo::rectangle(0, length / 2, width, third), r)}),
                    whole - zoo::keywaySection(r, width, depth) * third, 0};
        }
        case Cut::shaftSlot: {
            // Round ends of radius b about the ends of the middle third: across the slot at x the
            // slot runs third + 2√(b² − x²) along, the rod standing √(r² − x²) − at above the plane.
            const double at = 0.75 * r, b = 0.2 * r;
            const double removed = zoo::quadrature(-zoo::pi / 2, zoo::pi / 2, [&](double t) {
                const double x = b * std::sin(t);
                return (third + 2 * b * std::cos(t)) * (std::sqrt(r * r - x * x) - at) * b * std::cos(t);
            });
            return {zoo::document("Shaft", {body, cutFrom(at, zoo::slot(0, third, 0, 2 * third, 2 * b).text(), r)}),
                    whole - removed, 0};
        }
        case Cut::shaftCrossHole:
            return {zoo::document("Shaft", {body, cutFrom(-2 * r, zoo::circle(0, length / 2, 0.3 * r), 4 * r)}),
                    whole - zoo::crossedRods(0.3 * r, r), 1};
        case Cut::ringFlat: {
            const double at = 0.9 * r;
            return {zoo::document("Ring", {body, cutFrom(at, zoo::rectangle(0, height / 2, 2 * r, 2 * height), r)}),
                    whole - zoo::circularSegment(r, at) * height, 1};
        }
        case Cut::ringCrossHole:
            return {zoo::document("Ring", {body, cutFrom(-2 * r, zoo::circle(0, height / 2, 0.1 * r), 4 * r)}),
                    whole - 2 * zoo::radialHoleThroughWall(0.1 * r, bore, r), 3};
    }
    return {};
}

inline constexpr Cut everyCut[] = {Cut::shaftFlat, Cut::shaftKeyway, Cut::shaftSlot, Cut::shaftCrossHole, Cut::ringFlat,
                                   Cut::ringCrossHole};

// An eighth of a turn: the table places each cut at the eight multiples of it.
inline constexpr double eighth = zoo::pi / 4;

}  // namespace zintrel::tessellationtest
