// The turned parts of the tessellation's table, as a designer draws them in the part language: a
// shaft with a flat, a keyway, a slot (a keyway with round ends) or a cross hole, a ring with a flat
// or a radial hole through both walls, the cut placed at an angle round the axis, the whole part at
// any size, turned a full turn or part of one; with each design's volume and genus from closed
// formulas (a partial turn's by a quadrature across the cut). The tests mesh them at every quality;
// the benchmark times them at the export's.
#pragma once

#include <cmath>
#include <optional>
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

// An eighth of a turn: the table places each cut at the eight multiples of it.
inline constexpr double eighth = zoo::pi / 4;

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

// The part of radius r with the cut at `eighths` eighths of a turn round the axis, turned from +x
// towards +y by `turnEighths` eighths of a turn (8: a full turn). A shaft is 6 r long; a ring's bore
// is 0.6 r and it stands 0.5 r high. Flats, keyways and slots are cut from a plane parallel to the
// axis over the shaft's middle third (a ring's flat over its height); cross holes go right through,
// across the axis. On a partial turn a cut may straddle an end face (a cross hole along it, a
// keyway half over it) or miss the part.
inline Design turnedDesign(Cut cut, double r, int eighths, int turnEighths = 8) {
    const Vec3d origin{0, 0, 0}, zAxis{0, 0, 1};
    const bool shaft = cut == Cut::shaftFlat || cut == Cut::shaftKeyway || cut == Cut::shaftSlot || cut == Cut::shaftCrossHole;
    const bool full = turnEighths == 8;
    const double angle = eighths * eighth, turn = turnEighths * eighth;
    // A whole turn is written without an angle, as a user writes it. (Not a conditional optional:
    // gcc's optimised build warns that its value may be read uninitialised.)
    const auto revolution = [&](const char* name) {
        return full ? zoo::revolve(name, origin, zAxis) : zoo::revolve(name, origin, zAxis, turnEighths * 45.0);
    };
    const double length = 6 * r, bore = 0.6 * r, height = 0.5 * r;
    const zoo::Sketch body = shaft ? zoo::Sketch{"Section", zoo::xz(), {zoo::rectangle(r / 2, length / 2, r, length)}, {},
                                                 revolution("Shaft")}
                                   : zoo::Sketch{"Section", zoo::xz(), {zoo::rectangle((bore + r) / 2, height / 2, r - bore, height)},
                                                 {}, revolution("Ring")};
    const double fullWhole = shaft ? zoo::pi * r * r * length : zoo::pi * (r * r - bore * bore) * height;
    const double whole = fullWhole * turnEighths / 8;
    const double third = length / 3;
    const zoo::Wedge wedge = zoo::wedgeSeenFrom(angle, turn);
    const auto cutFrom = [&](double from, const std::string& profile, double depth) {
        return zoo::Sketch{"Cut", planeRound(angle, from), {profile}, {}, zoo::cut("Cut", depth)};
    };
    // How many of the two ways out from the axis along the cut's direction run inside the turn, clear
    // of its end faces: each is a hole through a ring's wall, and a cross hole goes through a shaft
    // where one does.
    const auto insideTurn = [&](int way) { return way % 8 > 0 && way % 8 < turnEighths; };
    const int waysInside = full ? 2 : int(insideTurn(eighths)) + int(insideTurn(eighths + 4));
    const double ringGenus = full ? 1 : 0;
    switch (cut) {
        case Cut::shaftFlat: {
            const double at = r * 5 / 6;
            const double section = full ? zoo::circularSegment(r, at) : zoo::sectionBeyondInWedge(r, at, r, wedge);
            return {zoo::document("Shaft", {body, cutFrom(at, zoo::rectangle(0, length / 2, 2 * r, third), r)}),
                    whole - section * third, 0};
        }
        case Cut::shaftKeyway: {
            const double width = 0.4 * r, depth = 0.25 * r;
            const double section = full ? zoo::keywaySection(r, width, depth)
                                        : zoo::sectionBeyondInWedge(r, r - depth, width / 2, wedge);
            return {zoo::document("Shaft", {body, cutFrom(r - depth, zoo::rectangle(0, length / 2, width, third), r)}),
                    whole - section * third, 0};
        }
        case Cut::shaftSlot: {
            // Round ends of radius b about the ends of the middle third: across the slot at x the
            // slot runs third + 2√(b² − x²) along, the rod standing √(r² − x²) − at above the plane.
            const double at = 0.75 * r, b = 0.2 * r;
            const auto acrossTheSlot = [&](double t) {
                const double x = b * std::sin(t);
                return (third + 2 * b * std::cos(t)) * (std::sqrt(r * r - x * x) - at) * b * std::cos(t);
            };
            const double removed = full ? zoo::quadrature(-zoo::pi / 2, zoo::pi / 2, acrossTheSlot)
                                        : zoo::slotBeyondInWedge(r, at, b, third, wedge);
            return {zoo::document("Shaft", {body, cutFrom(at, zoo::slot(0, third, 0, 2 * third, 2 * b).text(), r)}),
                    whole - removed, 0};
        }
        case Cut::shaftCrossHole: {
            const double removed = full ? zoo::crossedRods(0.3 * r, r) : zoo::rodThroughWedge(0.3 * r, 0, r, wedge);
            return {zoo::document("Shaft", {body, cutFrom(-2 * r, zoo::circle(0, length / 2, 0.3 * r), 4 * r)}),
                    whole - removed, waysInside > 0 ? 1.0 : 0.0};
        }
        case Cut::ringFlat: {
            const double at = 0.9 * r;
            const double section = full ? zoo::circularSegment(r, at) : zoo::sectionBeyondInWedge(r, at, r, wedge);
            return {zoo::document("Ring", {body, cutFrom(at, zoo::rectangle(0, height / 2, 2 * r, 2 * height), r)}),
                    whole - section * height, ringGenus};
        }
        case Cut::ringCrossHole: {
            const double removed = full ? 2 * zoo::radialHoleThroughWall(0.1 * r, bore, r)
                                        : zoo::rodThroughWedge(0.1 * r, bore, r, wedge);
            return {zoo::document("Ring", {body, cutFrom(-2 * r, zoo::circle(0, height / 2, 0.1 * r), 4 * r)}),
                    whole - removed, ringGenus + waysInside};
        }
    }
    return {};
}

inline constexpr Cut everyCut[] = {Cut::shaftFlat, Cut::shaftKeyway, Cut::shaftSlot, Cut::shaftCrossHole, Cut::ringFlat,
                                   Cut::ringCrossHole};

}  // namespace zintrel::tessellationtest
