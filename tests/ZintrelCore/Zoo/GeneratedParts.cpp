// Parts generated from templates, their sizes, counts, angles and placements drawn from a fixed
// seed: each template draws from a generator of its own, so the same parts come out on every run
// and on every machine, and adding a template or raising a count leaves the other parts as they
// were. A part's volume is worked out from the drawn values as the text holds them.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/Zoo/ZooPart.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel::zootest {
namespace generated {

// Values a designer would type, drawn from a fixed seed. The generator's raw output is fixed by the
// standard; the mapping onto values is written out here, not left to a library distribution.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}

    // One of lo, lo + step, ..., up to hi.
    double value(double lo, double hi, double step) {
        // An empty range gives lo, which is then above hi, and takes nothing from the engine.
        // Callers whose upper bound is worked out from other drawn values rely on this.
        if (hi < lo) return snap(lo);
        // The 1e-9 keeps rounding from losing the last step: (0.3 - 0) / 0.1 comes out just below
        // 3 and would floor to 2. If hi isn't a whole number of steps away, the last value lies
        // below it: from 1 to 2.6 by 0.5 ends at 2.5.
        const auto steps = static_cast<std::uint64_t>(std::floor((hi - lo) / step + 1e-9));
        return snap(lo + static_cast<double>(engine_() % (steps + 1)) * step);
    }
    // Both ends can come out. hi must not be less than lo, since hi = lo - 1 would make the
    // divisor zero.
    int integer(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Takes one value from the engine whatever the percentage, so changing a percentage alone
    // doesn't shift the draw itself, though the branch taken may draw more or less.
    bool chance(int percent) { return static_cast<int>(engine_() % 100) < percent; }
    template <class T>
    const T& oneOf(const std::vector<T>& values) {
        // The list must not be empty. The reference points into it, so a caller that passes a
        // temporary list has to copy the value within the same statement.
        return values[engine_() % values.size()];
    }

private:
    std::mt19937_64 engine_;
};

// Numbers start at 1 and are padded to two digits: i = 0 gives 01, i = 8 gives 09, i = 9 gives 10.
std::string numbered(const std::string& stem, int i) { return stem + (i < 9 ? "0" : "") + std::to_string(i + 1); }

const Vec3d origin{0, 0, 0}, zAxis{0, 0, 1};

// The point at angle a (degrees) and radius r about the origin, as the text holds it.
Vec2d polar(double r, double degrees) {
    const double a = degrees * pi / 180;
    return {snap(r * std::cos(a)), snap(r * std::sin(a))};
}

// A plane through the point `at` whose normal points along the direction (cos φ, sin φ, 0) round
// the z axis: its x axis runs round the axis, its y axis along z, as for a cut drawn on a flat
// face of a turned part.
std::string planeFacing(double degrees, double distance, Vec3d along = {0, 0, 0}) {
    const double a = degrees * pi / 180;
    // The normal is rounded first and the rest is built from the rounded values. The x direction
    // (-n.y, n.x, 0) is then perpendicular to it whatever the rounding, and normal cross x points
    // along +z. At 0 degrees the normal is (1, 0, 0), x is (0, 1, 0) and y is z.
    const Vec3d n{snap(std::cos(a)), snap(std::sin(a)), 0};
    const Vec3d at{snap(n.x * distance + along.x), snap(n.y * distance + along.y), along.z};
    return customPlane(at, n, {-n.y, n.x, 0});
}

// ---- Plates -------------------------------------------------------------------------------------

void plateHoleGrids(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0001);
    for (int i = 0; i < 24; ++i) {
        // Every draw moves the family's one generator on, so adding, removing or reordering draws
        // changes the parts that follow. Separate declarators run from left to right; two draws
        // among the arguments of one call would have no fixed order and must be avoided.
        const double w = draw.value(40, 200, 5), h = draw.value(30, 120, 5), t = draw.value(3, 20, 0.5);
        const int nx = draw.integer(1, 6), ny = draw.integer(1, 4);
        const double margin = 8;
        // The outer centres lie 8 from the edges: w = 100 with four columns gives a pitch of 84 /
        // 3 = 28 and centres at -42, -14, 14 and 42. A lone row or column sits in the middle and
        // has the whole side as its pitch.
        const double pitchX = nx > 1 ? (w - 2 * margin) / (nx - 1) : w, pitchY = ny > 1 ? (h - 2 * margin) / (ny - 1) : h;
        // At 0.3 of the pitch a hole's diameter is at most 0.6 of it, which leaves material
        // between neighbours, and margin - 2 leaves 2 to the edge. The tightest pitch, 14 / 3,
        // still allows a radius of 1.4, so the range isn't empty.
        const double r = draw.value(0.75, std::min({0.3 * pitchX, 0.3 * pitchY, margin - 2}), 0.25);
        std::vector<std::string> holes;
        for (int a = 0; a < nx; ++a)
            for (int b = 0; b < ny; ++b) {
                const double x = nx > 1 ? snap(-w / 2 + margin + a * pitchX) : 0, y = ny > 1 ? snap(-h / 2 + margin + b * pitchY) : 0;
                holes.push_back(circle(x, y, r));
            }
        const int n = nx * ny;
        const double volume = w * h * t - n * pi * r * r * t;
        // The same holes are made in three ways: as holes in the plate's own profile, cut down
        // from the top face, or cut up from the bottom. Volume and genus don't depend on the mode.
        const int mode = i % 3;
        std::vector<Sketch> sketches;
        if (mode == 0) {
            sketches.push_back({"Plate", xy(), {rectangle(0, 0, w, h)}, holes, extrude("Plate", t)});
        } else {
            sketches.push_back({"Plate", xy(), {rectangle(0, 0, w, h)}, {}, extrude("Plate", t)});
            if (mode == 1) {
                sketches.push_back({"Drill", xyAt(t), holes, {}, cut("Drill", -t)});
            } else {
                sketches.push_back({"Drill", xy(), holes, {}, cut("Drill", t)});
            }
        }
        ZooPart part{numbered("PlateHoleGrid", i), document("Plate", sketches), {{volume, n}}};
        // True for PlateHoleGrid05 alone, one of the plates drilled down from the top.
        part.inOrdinaryRun = i == 4;
        parts.push_back(part);
    }
}

void slottedPlates(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0002);
    for (int i = 0; i < 16; ++i) {
        const int k = draw.integer(1, 4);
        const double cellW = draw.value(25, 45, 5), h = draw.value(30, 70, 5), t = draw.value(2, 12, 0.5);
        const double w = cellW * k;
        std::vector<std::string> slots;
        double area = 0;
        for (int s = 0; s < k; ++s) {
            // The plate is a row of k equal cells with one slot in the middle of each, so slots
            // need to be kept clear of their own cell's borders only.
            const double cx = -w / 2 + cellW * (s + 0.5);
            const double angle = draw.oneOf(std::vector<double>{0, 90, 30, 45, 60, 135, 17.5});
            const double width = draw.value(2, 8, 0.5);
            const double c = std::abs(std::cos(angle * pi / 180)), sn = std::abs(std::sin(angle * pi / 180));
            // How far the slot's end centre may go from the cell's middle, leaving 2 at the cell's
            // sides and 3 at the plate's. A direction with no component along a side isn't limited
            // by it, hence 1e9. With cellW = 30, width = 4 and angle 0 the room is 15 - 2 - 2 = 11
            // and the length at most 21, so the rounded end reaches 12.5 of 15.
            const double room = std::min(c > 1e-9 ? (cellW / 2 - 2 - width / 2) / c : 1e9, sn > 1e-9 ? (h / 2 - 3 - width / 2) / sn : 1e9);
            const double length = draw.value(2, std::max(2.0, 2 * room - 1), 0.5);
            const Vec2d d = polar(length / 2, angle);
            const Path path = slot(snap(cx - d.x), -d.y, snap(cx + d.x), d.y, width);
            slots.push_back(path.text());
            // The area comes from the path that is written out, so the rounding of its end points
            // is in the expected volume too.
            area += path.moments().area;
        }
        parts.push_back({numbered("SlottedPlate", i),
                         document("Slotted plate", {{"Plate", xy(), {rectangle(0, 0, w, h)}, {}, extrude("Plate", t)},
                                                    {"Slots", xyAt(t), slots, {}, cut("Slots", -t)}}),
                         {{w * h * t - area * t, k}}});
    }
}

void pocketedPlates(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0003);
    for (int i = 0; i < 16; ++i) {
        const double w = draw.value(40, 150, 5), h = draw.value(30, 100, 5), t = draw.value(5, 25, 0.5);
        // The pocket leaves at least 5 of wall on every side.
        const double pw = draw.value(10, w - 10, 1), ph = draw.value(10, h - 10, 1);
        const double r = draw.value(0.5, std::min(pw, ph) / 2 - 1, 0.5);
        const double depth = draw.value(1, t - 1, 0.5);
        std::vector<Sketch> sketches{{"Plate", xy(), {rectangle(0, 0, w, h)}, {}, extrude("Plate", t)},
                                     {"Pocket", xyAt(t), {roundedRectangle(0, 0, pw, ph, r)}, {}, cut("Pocket", -depth)}};
        // Each rounded corner leaves r² - πr² / 4 of the sharp rectangle standing, (4 - π)r² for
        // all four. A 20 by 10 pocket with r = 2 has an area of 200 - 3.43 = 196.57.
        double volume = w * h * t - (pw * ph - (4 - pi) * r * r) * depth;
        int genus = 0;
        // A second, smaller pocket in the first one's floor.
        if (draw.chance(40) && t - depth > 2) {
            // Half the size keeps the sharp corners inside the rounded pocket: r is less than half
            // the shorter side, so a corner that reaches the rounded zone lies within r / √2 of
            // the arc's centre. The depth leaves at least 1 of floor for the hole.
            const double sw = snap(pw / 2), sh = snap(ph / 2), sd = draw.value(0.5, t - depth - 1, 0.5);
            sketches.push_back({"Inner pocket", xyAt(t - depth), {rectangle(0, 0, sw, sh)}, {}, cut("Inner pocket", -sd)});
            volume -= sw * sh * sd;
            // A hole through the rest of the floor.
            const double hr = draw.value(0.5, std::min(sw, sh) / 2 - 0.5, 0.25);
            // Starts on the inner pocket's floor and removes just what is left below it, so the
            // three volumes don't overlap and can be subtracted one by one.
            sketches.push_back({"Hole", xyAt(t - depth - sd), {circle(0, 0, hr)}, {}, cut("Hole", -(t - depth - sd))});
            volume -= pi * hr * hr * (t - depth - sd);
            genus = 1;
        } else if (draw.chance(50)) {
            // Keeps the hole clear of the corner arcs. With r at its largest, half the shorter
            // side less 1, the bound is 0.5 and the range still holds one value.
            const double hr = draw.value(0.5, std::min(pw, ph) / 2 - r - 0.5, 0.25);
            sketches.push_back({"Hole", xyAt(t - depth), {circle(0, 0, hr)}, {}, cut("Hole", -(t - depth))});
            volume -= pi * hr * hr * (t - depth);
            genus = 1;
        }
        parts.push_back({numbered("PocketedPlate", i), document("Pocketed plate", sketches), {{volume, genus}}});
    }
}

void counterbores(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0004);
    for (int i = 0; i < 16; ++i) {
        const int k = draw.integer(1, 6);
        const double pitch = draw.value(15, 30, 1), t = draw.value(6, 20, 0.5);
        const double w = pitch * k, h = draw.value(20, 40, 1);
        // The bounds keep the shape a true counterbore: 2 between a bore and its cell's border, a
        // ledge at least 0.5 wide round the hole, and at least 2 of plain hole below the bore's
        // floor.
        const double rb = draw.value(2, std::min(pitch, h) / 2 - 2, 0.25), r = draw.value(1, rb - 0.5, 0.25), d = draw.value(1, t - 2, 0.5);
        std::vector<std::string> bores, holes;
        for (int s = 0; s < k; ++s) {
            const double x = snap(-w / 2 + pitch * (s + 0.5));
            bores.push_back(circle(x, 0, rb));
            holes.push_back(circle(x, 0, r));
        }
        std::vector<Sketch> sketches{{"Plate", xy(), {rectangle(0, 0, w, h)}, {}, extrude("Plate", t)}};
        // Both orders must give the same solid, so they share one volume: the narrow hole counts
        // over t - d and the bore over d. With t = 10, d = 4, r = 2 and rb = 4 each hole takes 24π
        // + 64π = 88π.
        if (i % 2 == 0) {
            // The bores first, then the holes from their floors.
            sketches.push_back({"Bores", xyAt(t), bores, {}, cut("Bores", -d)});
            sketches.push_back({"Holes", xyAt(t - d), holes, {}, cut("Holes", -(t - d))});
        } else {
            // The holes through first, then the bores over them.
            sketches.push_back({"Holes", xy(), holes, {}, cut("Holes", t)});
            sketches.push_back({"Bores", xyAt(t), bores, {}, cut("Bores", -d)});
        }
        parts.push_back({numbered("CounterboredPlate", i), document("Counterbored plate", sketches),
                         {{w * h * t - k * (pi * r * r * (t - d) + pi * rb * rb * d), k}}});
    }
}

// Countersinks turned about each hole's axis, their cones carried down to the apex inside the
// hole: a cone of half-angle α whose radius at the top face is R takes, beyond a hole of radius r,
// π/tan α ((R³ − r³)/3 − r²(R − r)).
void countersinks(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0005);
    for (int i = 0; i < 10; ++i) {
        const int k = draw.integer(1, 4);
        const double pitch = draw.value(16, 30, 1), t = draw.value(5, 15, 0.5), h = draw.value(20, 40, 1);
        const double w = pitch * k;
        const double r = draw.value(1, 4, 0.25);
        const double half = draw.oneOf(std::vector<double>{30, 41, 45, 50});
        const double tanHalf = std::tan(half * pi / 180);
        // The cone meets the hole's wall above the bottom face.
        const double grow = draw.value(1, std::min({4.0, pitch / 2 - r - 2, (t - 1) * tanHalf}), 0.25);
        const double top = r + grow;  // the radius at the top face
        // Where the cone's radius reaches zero. This can lie below the bottom face, but from the
        // level where the cone is as wide as the hole downwards it is narrower and removes nothing
        // more.
        const double apex = snap(t - top / tanHalf);
        const double wide = snap(top + tanHalf);  // one above the top face
        // The apex and the wide end were rounded, so the slope and the top radius are worked out
        // again from the values drawn. With half = 45, t = 10, r = 3 and grow = 2 the apex is 5,
        // wide is 6, the slope 6 / 6 = 1 and R = 5; the sink is then π(98 / 3 - 18), about 46.1.
        const double tanDrawn = wide / (t + 1 - apex);
        const double R = (t - apex) * tanDrawn;
        std::vector<std::string> holes;
        std::vector<Sketch> sketches;
        for (int s = 0; s < k; ++s) holes.push_back(circle(snap(-w / 2 + pitch * (s + 0.5)), 0, r));
        sketches.push_back({"Plate", xy(), {rectangle(0, 0, w, h)}, holes, extrude("Plate", t)});
        for (int s = 0; s < k; ++s) {
            const double x = snap(-w / 2 + pitch * (s + 0.5));
            const std::string name = "Countersink " + std::to_string(s + 1);
            // The triangle has one side on the hole's axis and goes 1 above the plate, so the cut
            // passes through the top face and doesn't end on it. Its revolve turns about x, not
            // about the origin, and removes material.
            sketches.push_back({name, xz(), {polygon({{x, apex}, {snap(x + wide), t + 1}, {x, t + 1}}).text()}, {},
                                revolve(name, {x, 0, 0}, zAxis, std::nullopt, true)});
        }
        const double sink = pi / tanDrawn * ((R * R * R - r * r * r) / 3 - r * r * (R - r));
        parts.push_back({numbered("CountersunkPlate", i), document("Countersunk plate", sketches),
                         {{w * h * t - k * (pi * r * r * t + sink), k}}});
    }
}

// ---- Turned parts -------------------------------------------------------------------------------

void flanges(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0006);
    for (int i = 0; i < 20; ++i) {
        const double bore = draw.value(3, 15, 0.5), hub = draw.value(bore + 4, bore + 15, 0.5);
        const double hubHeight = draw.value(8, 40, 1), t = draw.value(3, 12, 0.5);
        const int n = draw.integer(3, 12);
        const double bolt = draw.value(1.5, 5, 0.25);
        // The bolt circle runs midway between hub and rim, so this lower bound leaves about 4
        // between a bolt hole and either of them.
        const double outer = draw.value(hub + 2 * bolt + 8, hub + 2 * bolt + 40, 1);
        const double circleRadius = snap((hub + outer) / 2);
        const double start = draw.chance(30) ? 0 : draw.value(0, 359, 0.5);
        const Path section = polygon({{bore, 0}, {outer, 0}, {outer, t}, {hub, t}, {hub, hubHeight}, {bore, hubHeight}});
        std::vector<std::string> holes;
        for (int k = 0; k < n; ++k) {
            const Vec2d c = polar(circleRadius, start + 360.0 * k / n);
            holes.push_back(circle(c.x, c.y, bolt));
        }
        // Bolt holes must not meet: their centres lie 2 R sin(π / n) apart.
        if (2 * circleRadius * std::sin(pi / n) < 2 * bolt + 1) continue;
        // A flange passed over by the test above leaves a gap in the numbers, but the later ones
        // are unaffected because its values had already been drawn. The genus counts the bolt
        // holes and the bore.
        parts.push_back({numbered("Flange", i),
                         document("Flange", {{"Section", xz(), {section.text()}, {}, revolve("Flange", origin, zAxis)},
                                             {"Bolt holes", xyAt(t), holes, {}, cut("Bolt holes", -t)}}),
                         {{section.moments().revolved() - n * pi * bolt * bolt * t, n + 1}}});
    }
}

void steppedShafts(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0007);
    for (int i = 0; i < 20; ++i) {
        const int steps = draw.integer(2, 5);
        std::vector<double> radii, lengths;
        for (int s = 0; s < steps; ++s) {
            radii.push_back(draw.value(3, 25, 0.5));
            lengths.push_back(draw.value(5, 40, 1));
        }
        // The outline starts and ends on the axis and closes along it, so the turned shaft is
        // solid and its genus is 0.
        std::vector<Vec2d> outline{{0, 0}};
        double z = 0, volume = 0;
        for (int s = 0; s < steps; ++s) {
            outline.push_back({radii[s], z});
            z += lengths[s];
            outline.push_back({radii[s], z});
            volume += pi * radii[s] * radii[s] * lengths[s];
        }
        outline.push_back({0, z});
        // Drop corners where neighbouring steps have one radius (a line straight on).
        std::vector<Vec2d> corners;
        // Two steps of radius 5, lengths 10 and 12, give (5, 0), (5, 10), (5, 10), (5, 22). From
        // the third point on, the last two kept corners both have x = 5, so each new point
        // replaces the last and (5, 0), (5, 22) remain. The doubled point goes as well.
        for (const Vec2d& p : outline)
            if (corners.size() < 2 || !(corners.back().x == p.x && corners[corners.size() - 2].x == p.x))
                corners.push_back(p);
            else
                corners.back() = p;
        std::vector<Sketch> sketches{{"Section", xz(), {polygon(corners).text()}, {}, revolve("Shaft", origin, zAxis)}};
        // Grooves turned into the longer steps.
        double at = 0;
        int grooves = 0;
        for (int s = 0; s < steps; ++s) {
            // The order of the tests matters: chance draws only for steps that are long and thick
            // enough while fewer than two grooves exist, so moving it forward would change the
            // later values.
            if (lengths[s] >= 8 && radii[s] >= 4 && grooves < 2 && draw.chance(50)) {
                const double width = draw.value(0.5, 3, 0.25), depth = draw.value(0.25, std::min(2.0, radii[s] / 4), 0.25);
                // Leaves 2 of the step at either end of the groove. The shortest step allowed, 8,
                // with the widest groove, 3, still leaves the range from 2 to 3.
                const double from = snap(at + draw.value(2, lengths[s] - width - 2, 0.5));
                const std::string name = "Groove " + std::to_string(++grooves);
                // The rectangle is given by its centre and reaches from the groove's floor to 1
                // outside the shaft, so no tool edge lies on the surface. Radius 10 and depth 2
                // give a centre of 9.5 and a size of 3, from 8 to 11.
                sketches.push_back({name, xz(), {rectangle(snap(radii[s] - depth / 2 + 0.5), snap(from + width / 2), depth + 1, width)}, {},
                                    revolve(name, origin, zAxis, std::nullopt, true)});
                const double inner = radii[s] - depth;
                volume -= pi * (radii[s] * radii[s] - inner * inner) * width;
            }
            at += lengths[s];
        }
        parts.push_back({numbered("SteppedShaft", i), document("Shaft", sketches), {{volume, 0}}});
    }
}

// A flat or a keyway cut from a plane parallel to a rod's axis, facing a drawn direction round it
// (on the turn's seam now and then), over part of its length.
void shaftFlatsAndKeyways(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0008);
    for (int i = 0; i < 16; ++i) {
        const double r = draw.value(4, 15, 0.5), length = draw.value(30, 100, 5);
        const double facing = draw.oneOf(std::vector<double>{0, 90, 180, 270, 17, 123.5, 301.25, 45});
        // Four parts in turn cover each pairing of a turned or extruded rod with a flat or a
        // keyway.
        const bool turnedRod = i % 2 == 0, keyway = i % 4 >= 2;
        // The cut can start at 0 or end at the rod's full length, so it may run out through an end
        // face as well as stop short of both.
        const double span = draw.value(8, length - 8, 1), from = draw.value(0, length - span, 1);
        Sketch rod = turnedRod ? Sketch{"Section", xz(), {rectangle(r / 2, length / 2, r, length)}, {}, revolve("Rod", origin, zAxis)}
                               : Sketch{"Rod", xy(), {circle(0, 0, r)}, {}, extrude("Rod", length)};
        double removed = 0;
        std::string profile;
        double c = 0;
        if (keyway) {
            const double depth = draw.value(0.5, r / 3, 0.25);
            // No wider than the rod where the keyway's floor meets it.
            const double b = draw.value(1, std::min(r, 2 * std::sqrt(2 * r * depth - depth * depth) - 0.5), 0.5);
            c = r - depth;
            profile = rectangle(0, from + span / 2, b, span);
            removed = span * keywaySection(r, b, depth);
        } else {
            c = draw.value(r / 2, r - 0.5, 0.25);
            // Wider than the rod by 2 on each side, so the flat is bounded by the plane alone. The
            // cut goes outward from c by r, which always takes it past the surface.
            profile = rectangle(0, from + span / 2, 2 * r + 4, span);
            removed = span * circularSegment(r, c);
        }
        parts.push_back({numbered(keyway ? "ShaftKeyway" : "ShaftFlat", i),
                         document("Shaft", {rod, {keyway ? "Keyway" : "Flat", planeFacing(facing, c), {profile}, {},
                                                  cut(keyway ? "Keyway" : "Flat", r)}}),
                         {{pi * r * r * length - removed, 0}}});
    }
}

// A hole right through a rod across its axis, facing a drawn direction. Where the rod is too short
// for the hole's drawn height, the hole breaks through the rod's top, which takes off what of the
// crossing lies above it and leaves no through hole.
void crossHoles(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0009);
    for (int i = 0; i < 12; ++i) {
        const double R = draw.value(4, 20, 0.5), length = draw.value(20, 80, 5);
        // If the hole is too tall for the rod, the range is empty and z becomes r + 2: R = 20,
        // length = 20 and r = 12 give z = 14, and the hole's top at 26 is above the rod. The
        // bottom end keeps its 2 in either case.
        const double r = draw.value(0.5, R * 0.8, 0.25), z = draw.value(r + 2, length - r - 2, 0.5);
        const double facing = draw.oneOf(std::vector<double>{0, 90, 33, 200, 315, 180});
        const Sketch rod = i % 2 == 0 ? Sketch{"Section", xz(), {rectangle(R / 2, length / 2, R, length)}, {}, revolve("Rod", origin, zAxis)}
                                      : Sketch{"Rod", xy(), {circle(0, 0, R)}, {}, extrude("Rod", length)};
        // The plane stands 2 behind the rod and the cut goes 2R + 4, so it leaves 2 beyond the far
        // side. What the hole would take above the rod's end is subtracted from the crossing,
        // since there is no material there.
        parts.push_back({numbered("RodCrossHole", i),
                         document("Rod", {rod, {"Cross hole", planeFacing(facing, -(R + 2)), {circle(0, z, r)}, {}, cut("Cross hole", 2 * R + 4)}}),
                         {{pi * R * R * length - (crossedRods(r, R) - crossedRodsBeyond(r, R, length - z)),
                           z + r < length ? 1 : 0}}});
    }
}

void pulleys(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed000a);
    for (int i = 0; i < 12; ++i) {
        const double bore = draw.value(3, 10, 0.5), outer = draw.value(bore + 12, bore + 60, 1);
        // Leaves at least 6 between the groove's bottom and the bore.
        const double width = draw.value(10, 30, 1), depth = draw.value(3, std::min(outer - bore - 6, width / 2 - 1), 0.5);
        const double lip = draw.value(1, 3, 0.5);
        // Half the groove's opening, so the V is symmetric: width = 20 and lip = 2 give a flank of
        // 8, with the groove from 2 to 18 and its bottom at 10.
        const double flank = snap((width - 2 * lip) / 2);
        std::vector<Vec2d> section{{bore, 0}, {outer, 0}, {outer, lip}, {outer - depth, lip + flank}, {outer, snap(lip + 2 * flank)},
                                   {outer, width}, {bore, width}};
        // A hub standing out on one side.
        if (draw.chance(50)) {
            const double hub = draw.value(bore + 2, outer - depth - 2, 0.5), hubLength = draw.value(3, 15, 1);
            // The last corner, at the bore on the far face, gives way to three that step out along
            // the hub. It must be the one removed, since the outline closes from there back to the
            // start.
            section.pop_back();
            section.push_back({hub, width});
            section.push_back({hub, width + hubLength});
            section.push_back({bore, width + hubLength});
        }
        const Path path = polygon(section);
        parts.push_back({numbered("Pulley", i), document("Pulley", {{"Section", xz(), {path.text()}, {}, revolve("Pulley", origin, zAxis)}}),
                         {{path.moments().revolved(), 1}}});
    }
}

// A gear outline of n teeth with straight flanks between the root and tip circles.
Path gearOutline(int n, double root, double tip) {
    // A tooth rises from the root at 0 to the tip at 0.15 of the pitch, stays there until 0.4 and
    // is back at the root at 0.55; the rest is the gap. For 12 teeth that is 0, 4.5, 12 and 16.5
    // degrees. Tips and gaps are straight chords, so areas have to come from the polygon and not
    // from the circles.
    std::vector<Vec2d> corners;
    for (int k = 0; k < n; ++k)
        for (const auto& [radius, fraction] : {std::pair{root, 0.0}, {tip, 0.15}, {tip, 0.4}, {root, 0.55}})
            corners.push_back(polar(radius, 360.0 * (k + fraction) / n));
    return polygon(corners);
}

void gearBlanks(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed000b);
    const std::vector<int> teeth{12, 15, 18, 20, 24, 30, 36, 40, 48, 60, 72, 90, 100, 120};
    for (int i = 0; i < 20; ++i) {
        // The first 14 parts go through the list in order without drawing; the last six draw their
        // count.
        const int n = i < static_cast<int>(teeth.size()) ? teeth[i] : draw.oneOf(teeth);
        const double module = draw.value(0.5, 3, 0.25);
        const double tip = module * (n + 2) / 2, root = module * (n - 2.5) / 2;
        const double t = draw.value(3, 20, 0.5);
        // For the smallest gears root / 3 is below 1 and the bore is then 1, still inside the
        // root: module 0.5 with 12 teeth has a root of 2.375.
        const double bore = draw.value(1, std::min(root / 3, 20.0), 0.5);
        const Path gear = gearOutline(n, root, tip);
        std::vector<std::string> holes{circle(0, 0, bore)};
        double area = gear.moments().area - pi * bore * bore;
        int genus = 1;
        // Lightening holes on a circle between the bore and the root.
        if (root - bore > 16 && draw.chance(60)) {
            const int k = draw.integer(3, 6);
            // The first limit leaves a quarter of the band between bore and root on each side of a
            // hole. The second is half the distance between neighbouring centres less 1, so holes
            // stay about 2 apart. For root = 40, bore = 10 and k = 6 the ring is 25 and the limit
            // min(7.5, 11.5) = 7.5.
            const double ring = snap((root + bore) / 2), hr = draw.value(1, std::min((root - bore) / 4, ring * std::sin(pi / k) - 1), 0.5);
            for (int h = 0; h < k; ++h) {
                const Vec2d c = polar(ring, 360.0 * h / k + 15);
                holes.push_back(circle(c.x, c.y, hr));
            }
            area -= k * pi * hr * hr;
            genus += k;
        }
        ZooPart part{numbered("GearBlank", i), document("Gear", {{"Gear", xy(), {gear.text()}, holes, extrude("Gear", t)}}), {{area * t, genus}}};
        // Gears with more than 60 teeth have over 240 corners in their outline and get twice the
        // time scale.
        part.timeScale = n > 60 ? 2 : 1;
        part.inOrdinaryRun = i == 4;
        parts.push_back(part);
    }
}

// Gear blanks whose web is cut down around the hub: the tool a ring whose outer wall lies outside the
// blank all round, its hole the hub.
void gearsCutAroundTheHub(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed000c);
    const std::vector<int> teeth{12, 48, 120, 24, 36, 72, 18, 90};
    for (int i = 0; i < 8; ++i) {
        // The list holds one tooth count for each of the eight parts, so the loop's bound and the
        // list have to change together.
        const int n = teeth[i];
        const double module = draw.value(1, 2.5, 0.25);
        const double tip = module * (n + 2) / 2, root = module * (n - 2.5) / 2;
        const double t = draw.value(8, 14, 1), depth = draw.value(2, t / 2, 0.5);
        // For 12 teeth at module 1, 0.6 of the root is 2.85 and the hub falls back to 4, still
        // inside the root of 4.75.
        const double hub = draw.value(4, root * 0.6, 0.5);
        const Path gear = gearOutline(n, root, tip);
        // The tool starts 1 above the blank and goes down depth + 1, so its floor is at t - depth.
        // Over that depth everything but the hub goes, teeth included, and the hub's circle is all
        // that remains of the section.
        ZooPart part{numbered("GearCutAroundItsHub", i),
                     document("Gear", {{"Gear", xy(), {gear.text()}, {}, extrude("Gear", t)},
                                       {"Web", xyAt(t + 1), {circle(0, 0, snap(tip + 5))}, {circle(0, 0, hub)}, cut("Web", -(depth + 1))}}),
                     {{gear.moments().area * t - (gear.moments().area - pi * hub * hub) * depth, 0}}};
        part.timeScale = n > 60 ? 2 : 1;
        parts.push_back(part);
    }
}

void knobs(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed000d);
    for (int i = 0; i < 8; ++i) {
        const double R = draw.value(8, 25, 0.5), height = draw.value(10, 30, 1), round = draw.value(1, std::min(R / 3, height / 3), 0.5);
        Path section(0, 0);
        section.lineTo(R, 0).lineTo(R, height - round).arcTo(R - round, height, round, false).lineTo(0, height).close();
        const int k = draw.integer(5, 12);
        // Half the distance between neighbouring flute centres is more than R sin(π / k), so this
        // bound keeps flutes at least about 1 apart.
        const double fr = draw.value(1, std::min(3.0, R * std::sin(pi / k) - 0.5), 0.25);
        const double fluteRadius = snap(R + fr / 2);
        // The flutes end at least 1 below the rounded edge, so they cut the straight cylinder
        // alone and their volume is a section times a length.
        const double fluteLength = draw.value(3, height - round - 1, 0.5);
        const double start = i % 3 == 0 ? 0 : draw.value(1, 359, 1);
        std::vector<std::string> flutes;
        double fluted = 0;
        for (int f = 0; f < k; ++f) {
            const Vec2d c = polar(fluteRadius, start + 360.0 * f / k);
            flutes.push_back(circle(c.x, c.y, fr));
            // Measured from the rounded centre, so the overlap belongs to the circle as drawn.
            const double d = std::hypot(c.x, c.y);
            // The area common to the flute and the knob: two circular sectors less the kite
            // between the centres and the crossing points. For fr = 2, R = 10 and d = 11 that is
            // about 3.87 + 16.53 - 18.10 = 2.30.
            fluted += fr * fr * std::acos((d * d + fr * fr - R * R) / (2 * d * fr)) + R * R * std::acos((d * d + R * R - fr * fr) / (2 * d * R)) -
                      std::sqrt((-d + fr + R) * (d + fr - R) * (d - fr + R) * (d + fr + R)) / 2;
        }
        const double bore = draw.value(1, R / 3, 0.5);
        // The flutes start 1 below the knob, so the extra 1 in their length removes nothing. The
        // bore, at most R / 3, stays within the flat part of the top, so it is a plain cylinder
        // over the full height.
        parts.push_back({numbered("FlutedKnob", i),
                         document("Knob", {{"Section", xz(), {section.text()}, {}, revolve("Knob", origin, zAxis)},
                                           {"Flutes", xyAt(-1), flutes, {}, cut("Flutes", fluteLength + 1)},
                                           {"Bore", xy(), {circle(0, 0, bore)}, {}, cut("Bore", height)}}),
                         {{section.moments().revolved() - fluted * fluteLength - pi * bore * bore * height, 1}}});
    }
}

// Collars turned or extruded, with one or two set screws through the wall facing drawn directions.
void collars(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed000e);
    for (int i = 0; i < 12; ++i) {
        const double inner = draw.value(4, 20, 0.5), wall = draw.value(2, 8, 0.5), h = draw.value(6, 20, 1);
        const double outer = inner + wall;
        // The screw cut ends at inner - 1 from the axis, and the bore's wall must lie beyond that
        // over the hole's whole width: √(inner² - r²) > inner - 1, or r < √(2·inner - 1). For
        // inner = 5 the limit is 3 - 0.3 = 2.7, where the wall is at 4.21 and the cut ends at 4. A
        // larger r would leave slivers in the corners.
        const double r = draw.value(0.5, std::min({h / 2 - 0.5, std::sqrt(2 * inner - 1) - 0.3, 4.0}), 0.25);
        const Sketch ring = i % 2 == 0 ? Sketch{"Section", xz(), {rectangle(snap((inner + outer) / 2), h / 2, wall, h)}, {}, revolve("Collar", origin, zAxis)}
                                       : Sketch{"Ring", xy(), {circle(0, 0, outer)}, {circle(0, 0, inner)}, extrude("Collar", h)};
        const int screws = draw.integer(1, 2);
        const double facing = draw.oneOf(std::vector<double>{0, 90, 45, 162.5, 270, 11});
        std::vector<Sketch> sketches{ring};
        for (int s = 0; s < screws; ++s) {
            const std::string name = "Set screw " + std::to_string(s + 1);
            // The plane stands 2 outside the collar and the cut ends 1 inside the bore, so it
            // opens one wall and doesn't reach the opposite one.
            sketches.push_back({name, planeFacing(facing + 90 * s, outer + 2), {circle(0, h / 2, r)}, {}, cut(name, -(outer + 3 - inner))});
        }
        parts.push_back({numbered("CollarSetScrew", i), document("Collar", sketches),
                         {{pi * (outer * outer - inner * inner) * h - screws * radialHoleThroughWall(r, inner, outer), 1 + screws}}});
    }
}

// Sections turned by drawn angles: bars and tubes bent into elbows, rectangular and trapezoidal
// rings, partial and full.
void turns(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed000f);
    for (int i = 0; i < 16; ++i) {
        // Every fourth part makes a full turn and draws no angle; the drawn angles stop at 345, so
        // the comparisons with 360 below are exact.
        const double angle = i % 4 == 3 ? 360 : draw.value(15, 345, 2.5);
        const double at = draw.value(10, 80, 1);
        std::vector<std::string> profiles, holes;
        Moments section;
        int genus = 0;
        switch (i % 4) {
            case 0: {
                const double r = draw.value(1, at - 2, 0.5);
                profiles.push_back(circle(at, 0, r));
                section = circleMoments(at, 0, r);
                break;
            }
            case 1: {
                const double r = draw.value(2, std::min(at - 2, 15.0), 0.5), ri = draw.value(1, r - 0.5, 0.25);
                profiles.push_back(circle(at, 0, r));
                holes.push_back(circle(at, 0, ri));
                section = circleMoments(at, 0, r) - circleMoments(at, 0, ri);
                // This case never gets the full turn, so the tube stays open at both ends and has
                // one passage through it.
                genus = 1;
                break;
            }
            default: {
                // The inner edge, at - w / 2, stays off the axis because w is less than at. The
                // taper takes at most a third from each side, so the top is never narrower than
                // about w / 3.
                const double w = draw.value(1, at - 1, 0.5), h = draw.value(1, 30, 0.5), taper = draw.value(0, w / 3, 0.25);
                const Path path = polygon({{at - w / 2, 0}, {at + w / 2, 0}, {snap(at + w / 2 - taper), h}, {snap(at - w / 2 + taper), h}});
                profiles.push_back(path.text());
                section = path.moments();
                genus = angle == 360 ? 1 : 0;
            }
        }
        if (angle == 360 && i % 4 != 1) genus = 1;
        // The volume is the section's area times the path of its centroid. A circle of radius 3 at
        // 20 from the axis, turned by 90 degrees, gives 9π · 20 · π / 2, about 888.
        const double turned = angle == 360 ? 2 * pi : angle * pi / 180;
        parts.push_back({numbered("TurnedSection", i),
                         document("Turned", {{"Section", xz(), profiles, holes,
                                              revolve("Turn", origin, zAxis, angle == 360 ? std::nullopt : std::optional<double>(angle))}}),
                         {{section.revolved(turned), genus}}});
    }
}

// ---- Enclosures, heat sinks, brackets ----------------------------------------------------------

void enclosures(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0010);
    for (int i = 0; i < 12; ++i) {
        const double w = draw.value(40, 150, 5), d = draw.value(30, 100, 5), h = draw.value(15, 60, 5);
        const double wall = draw.value(1, 4, 0.5), floor = draw.value(1, 4, 0.5);
        std::vector<Sketch> sketches{{"Box", xy(), {rectangle(0, 0, w, d)}, {}, extrude("Box", h)},
                                     {"Cavity", xyAt(h), {rectangle(0, 0, snap(w - 2 * wall), snap(d - 2 * wall))}, {}, cut("Cavity", -(h - floor))}};
        double box = w * d * h - (w - 2 * wall) * (d - 2 * wall) * (h - floor);
        // The box comes first, with its values filled in at the end, when the vents are known.
        // Bosses are added after it.
        std::vector<ZooBody> bodies{{0, 0}};
        // Bosses on the floor in the corners, drilled from their tops.
        if (draw.chance(60)) {
            const double br = draw.value(2, 5, 0.5), bh = draw.value(3, h - floor - 1, 0.5), hr = draw.value(0.5, br - 1, 0.25), hd = draw.value(1, bh, 0.5);
            // Leaves a gap of 1 between each boss and the walls beside it.
            const double inset = snap(wall + br + 1);
            std::vector<std::string> bosses, holes;
            for (const Vec2d c : {Vec2d{-w / 2 + inset, -d / 2 + inset}, Vec2d{w / 2 - inset, -d / 2 + inset}, Vec2d{-w / 2 + inset, d / 2 - inset},
                                  Vec2d{w / 2 - inset, d / 2 - inset}}) {
                bosses.push_back(circle(snap(c.x), snap(c.y), br));
                holes.push_back(circle(snap(c.x), snap(c.y), hr));
            }
            sketches.push_back({"Bosses", xyAt(floor), bosses, {}, extrude("Bosses", bh)});
            sketches.push_back({"Boss holes", xyAt(floor + bh), holes, {}, cut("Boss holes", -hd)});
            const bool through = hd == bh;
            // Each boss is expected as a body of its own although it stands on the floor, so its
            // volume goes here and not into the box's.
            for (int b = 0; b < 4; ++b) bodies.push_back({pi * br * br * bh - pi * hr * hr * hd, through ? 1 : 0});
            // A hole down to the floor's top is blind in the box; one cut the boss's full height
            // stops on the floor and opens nothing in it.
        }
        // Vent slots through the wall at +x, drawn on its outer face.
        const int vents = draw.integer(0, 6);
        std::vector<std::string> slots;
        double ventArea = 0;
        const double span = h - floor - 4;
        // Drawn even when there are no vents, so the number of vents doesn't change how much has
        // been drawn by this point.
        const double vw = draw.value(1, 3, 0.5);
        // Each slot needs its width and 1 more within the span, which keeps 2 from the floor and 2
        // from the rim. Otherwise the vents are left out altogether.
        if (vents > 0 && span > vents * (vw + 1)) {
            const double pitch = span / vents;
            const double length = draw.value(2, d - 2 * wall - vw - 6, 1);
            for (int v = 0; v < vents; ++v) {
                const double z = snap(floor + 2 + pitch * (v + 0.5));
                const Path path = slot(-length / 2, z, length / 2, z, vw);
                slots.push_back(path.text());
                ventArea += path.moments().area;
            }
            // Goes 0.5 past the wall's inner face into the cavity, but not as far as the bosses,
            // which stand 1 away. The volume therefore counts the wall's thickness alone.
            sketches.push_back({"Vents", yzAt(w / 2), slots, {}, cut("Vents", -(wall + 0.5))});
        }
        // The genus uses the slots made, not the number drawn, since vents that don't fit are left
        // out. Each one adds an opening to a box that is otherwise open at the top.
        bodies[0] = {box - wall * ventArea, static_cast<std::int64_t>(slots.size())};
        parts.push_back({numbered("Enclosure", i), document("Enclosure", sketches), bodies});
    }
}

void heatSinks(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0011);
    for (int i = 0; i < 20; ++i) {
        const bool cutOne = i % 5 >= 3;
        const int fins = cutOne ? draw.integer(11, 31) : draw.integer(8, 40);
        const double t = draw.value(0.5, 3, 0.25), gap = draw.value(1, 6, 0.25), base = draw.value(2, 8, 0.5);
        const double height = draw.value(10, 50, 1), length = draw.value(20, 100, 5);
        // There is one gap fewer than there are fins: ten fins of 2 with gaps of 3 give 10 · 5 - 3
        // = 47.
        const double pitch = t + gap, w = snap(fins * pitch - gap);
        const double volume = (w * base + fins * t * (height - base)) * length;
        if (!cutOne) {
            std::vector<Vec2d> comb{{0, 0}, {w, 0}};
            // The outline goes along the bottom and comes back over the fins from the last to the
            // first. After a fin's top it drops to the base and crosses the gap to the next fin's
            // right side; the first fin has no gap before it, and closing the polygon draws its
            // left side.
            for (int f = fins - 1; f >= 0; --f) {
                comb.push_back({snap(f * pitch + t), height});
                comb.push_back({snap(f * pitch), height});
                if (f > 0) {
                    comb.push_back({snap(f * pitch), base});
                    comb.push_back({snap(f * pitch - gap), base});
                }
            }
            parts.push_back({numbered("HeatSink", i), document("Heat sink", {{"Comb", xz(), {polygon(comb).text()}, {}, extrude("Fins", length)}}),
                             {{volume, 0}}});
            continue;
        }
        // The gaps cut one by one from a block: a chain of as many cuts.
        std::vector<Sketch> sketches{{"Block", xy(), {rectangle(w / 2, length / 2, w, length)}, {}, extrude("Block", height)}};
        for (int f = 0; f + 1 < fins; ++f) {
            const std::string name = "Gap " + std::to_string(f + 1);
            // The tool is 2 longer than the block and so sticks out 1 at each end, leaving no skin
            // on the end faces.
            sketches.push_back({name, xyAt(height), {rectangle(snap(f * pitch + t + gap / 2), length / 2, gap, length + 2)}, {}, cut(name, -(height - base))});
        }
        ZooPart part{numbered("HeatSinkCutGapByGap", i), document("Heat sink", sketches), {{volume, 0}}};
        part.timeScale = 4;
        parts.push_back(part);
    }
}

void brackets(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0012);
    for (int i = 0; i < 12; ++i) {
        const double a = draw.value(20, 80, 5), b = draw.value(20, 80, 5), t = draw.value(2, 8, 0.5), width = draw.value(15, 60, 5);
        const Path section = polygon({{0, 0}, {a, 0}, {a, t}, {t, t}, {t, b}, {0, b}});
        const int holesA = draw.integer(0, 3), holesB = draw.integer(0, 3);
        const double r = draw.value(1, std::min({width / 4, (a - t) / 8, (b - t) / 8, 5.0}), 0.25);
        std::vector<Sketch> sketches{{"Section", xz(), {section.text()}, {}, extrude("Angle", width)}};
        std::vector<std::string> onA, onB;
        // Divides the leg beyond the corner evenly: a = 40, t = 4 and two holes give 16 and 28.
        // The extrusion runs towards negative y, so -width / 2 is the middle of the bracket.
        for (int h = 0; h < holesA; ++h) onA.push_back(circle(snap(t + (a - t) * (h + 1) / (holesA + 1)), -width / 2, r));
        for (int h = 0; h < holesB; ++h) onB.push_back(circle(-width / 2, snap(t + (b - t) * (h + 1) / (holesB + 1)), r));
        // A sketch is added only if it has something to cut.
        if (!onA.empty()) sketches.push_back({"Base holes", xyAt(t), onA, {}, cut("Base holes", -t)});
        if (!onB.empty()) sketches.push_back({"Upright holes", yz(), onB, {}, cut("Upright holes", t)});
        // A slot along the base now and then.
        double slotArea = 0;
        if (a - t > 30 && draw.chance(40)) {
            const Path s = slot(snap(t + 6), snap(-width / 2), snap(a - 6), snap(-width / 2), snap(std::min(2 * r, width / 3)));
            // Base holes would lie on the same centre line as the slot, so the slot is made only
            // without them. The chance has been drawn by then, which keeps the later values
            // independent of this test.
            if (holesA == 0) {
                sketches.push_back({"Base slot", xyAt(t), {s.text()}, {}, cut("Base slot", -t)});
                slotArea = s.moments().area;
            }
        }
        const int genus = holesA + holesB + (slotArea > 0 ? 1 : 0);
        parts.push_back({numbered("AngleBracket", i), document("Angle bracket", sketches),
                         {{section.moments().area * width - pi * r * r * t * (holesA + holesB) - slotArea * t, genus}}});
    }
}

// Holes drilled into a slab along axes tilted by a drawn angle about a drawn horizontal direction:
// the horizontal sections are ellipses of area πr²/cos θ.
void tiltedHoles(std::vector<ZooPart>& parts) {
    Draw draw(0x5eed0013);
    for (int i = 0; i < 12; ++i) {
        const double tilt = draw.value(3, 55, 0.5), heading = draw.value(0, 359, 1);
        const double t = draw.value(4, 20, 0.5), r = draw.value(1, 6, 0.25);
        const double st = std::sin(tilt * pi / 180), ct = std::cos(tilt * pi / 180);
        const double ch = std::cos(heading * pi / 180), sh = std::sin(heading * pi / 180);
        const Vec3d n{snap(st * ch), snap(st * sh), snap(ct)};
        // The normal tilted a further 90 degrees in the same vertical plane, which makes it
        // perpendicular to n: st·ct - st·ct = 0.
        const Vec3d x{snap(ct * ch), snap(ct * sh), snap(-st)};
        // Rounding leaves n not quite of unit length, so the cosine is taken from the normal as
        // drawn, not from the drawn angle.
        const double cosTilt = n.z / length(n);
        // The hole's axis passes the slab's middle; the slab is wide enough for it at any heading.
        const double reach = (t + 10) * st / ct + r / ct + 10;
        const double w = snap(2 * reach + 10);
        // The sketch circle is tilted, and its lowest point lies less than r below its centre, so
        // the whole circle stays at least 8 above the slab.
        const double above = t + 8 + r;
        // Goes back along the axis from the slab's middle to the sketch's height. With a tilt of
        // 45 degrees along x, t = 10 and r = 2, the height is 20 and the offset 20 - 5 = 15.
        const Vec3d at{snap(n.x / n.z * (above - t / 2)), snap(n.y / n.z * (above - t / 2)), above};
        parts.push_back({numbered("SlabTiltedHole", i),
                         document("Slab", {{"Slab", xy(), {rectangle(0, 0, w, w)}, {}, extrude("Slab", t)},
                                           {"Hole", customPlane(at, n, x), {circle(0, 0, r)}, {}, cut("Hole", -snap(2 * (above + r) / ct + 4))}}),
                         {{w * w * t - pi * r * r * t / cosTilt, 1}}});
    }
}

// One design at sizes from a fiftieth of a millimetre to metres: a plate with a pocket and four
// holes, every length scaled.
void scaledPlates(std::vector<ZooPart>& parts) {
    const std::vector<double> scales{0.02, 0.05, 0.1, 0.25, 0.5, 2, 10, 50, 100};
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const double s = scales[i];
        // Every length passes through here, including those in the volume, so the expected volume
        // follows the rounded sizes. At 0.02 the hole's radius is 0.05 and the pocket's corner
        // radius 0.04.
        const auto v = [s](double x) { return snap(x * s); };
        std::vector<std::string> holes;
        for (const Vec2d c : {Vec2d{-16, -8}, Vec2d{16, -8}, Vec2d{-16, 8}, Vec2d{16, 8}}) holes.push_back(circle(v(c.x), v(c.y), v(2.5)));
        const double w = v(40), h = v(24), t = v(6), pw = v(16), ph = v(10), pr = v(2), depth = v(3), hr = v(2.5);
        // The holes come no nearer the middle than 13.5 in x before scaling and the pocket ends at
        // 8, so the two volumes can be subtracted separately. The pocket is blind; the genus of 4
        // comes from the holes.
        parts.push_back({numbered("ScaledPlate", static_cast<int>(i)),
                         document("Scaled plate", {{"Plate", xy(), {rectangle(0, 0, w, h)}, holes, extrude("Plate", t)},
                                                   {"Pocket", xyAt(t), {roundedRectangle(0, 0, pw, ph, pr)}, {}, cut("Pocket", -depth)}}),
                         {{w * h * t - 4 * pi * hr * hr * t - (pw * ph - (4 - pi) * pr * pr) * depth, 4}},
                         i == 1});
    }
}

}  // namespace generated

std::vector<ZooPart> generatedParts() {
    using namespace generated;
    std::vector<ZooPart> parts;
    // The families share no state, so their order here sets just the order of the list. Each must
    // have the same signature, or the braced list has no single element type and won't compile.
    for (auto* family : {plateHoleGrids, slottedPlates, pocketedPlates, counterbores, countersinks, flanges, steppedShafts,
                         shaftFlatsAndKeyways, crossHoles, pulleys, gearBlanks, gearsCutAroundTheHub, knobs, collars, turns,
                         enclosures, heatSinks, brackets, tiltedHoles, scaledPlates})
        family(parts);
    return parts;
}

}  // namespace zintrel::zootest
