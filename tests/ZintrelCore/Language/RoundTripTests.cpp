// Part to text and back over generated documents: every plane kind; profiles of lines, arcs,
// circles and rectangles with fillets and chamfers at chosen corners and on whole groups; circle,
// rectangle and path holes; extrudes and revolves with draft, angle and subtraction. Printing the
// built part, building the text again and printing that gives the same text byte for byte, and the
// rebuilt part equals the first but for its identifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel::roundtriptests {
namespace {

using DOdi::ProfileSegment;

// Generates random documents as text, builds each into a part, prints it, builds the print again
// and compares the two. DocumentGenerator assembles a document from nested helpers that share one
// random engine and one name counter, so adding, removing or reordering a draw changes everything
// generated after it. The expectSame functions walk both parts in step, from features down to
// segments. The test at the end joins the two and stops at the first document that fails.
constexpr double pi = std::numbers::pi;
// An absolute bound, used alike for coordinates, heights and angles in radians. The printed texts
// get no such allowance.
constexpr double tolerance = 1e-9;

// Random part-description texts that the builder accepts.
class DocumentGenerator {
public:
    // A fixed seed repeats the same documents, but the standard leaves the algorithms of the
    // distributions open, so another standard library may produce different ones.
    explicit DocumentGenerator(unsigned seed) : random_(seed) {}

    // The sketch number is passed down so that each sketch can place its profiles in a row of its
    // own.
    std::string document() {
        std::string text = "Document(" + name("Part") + ") {\n";
        const int sketches = integer(1, 3);
        for (int k = 0; k < sketches; ++k) text += sketch(k);
        return text + "}";
    }

private:
    // Both ends are included, so integer(0, 3) has four outcomes; switches and index draws rely on
    // this.
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    bool chance(double p) { return uniform(0, 1) < p; }
    // Values in thousandths, as a person types them.
    double value(double low, double high) { return std::round(uniform(low, high) * 1000) / 1000; }
    // Uses the formatter's own number text, so the generated input is written the way printed
    // numbers are.
    static std::string number(double v) { return DSLPRepStringFormatter::formatNumber(v); }
    static std::string pair(Vec2d p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }
    std::string triple() { return "(" + number(value(-5, 5)) + ", " + number(value(-5, 5)) + ", " + number(value(-5, 5)) + ")"; }

    // A name, now and then with characters that need escaping.
    std::string name(const std::string& stem) {
        // These are already escaped for the document, on top of the C++ escaping. The fifth holds
        // text that looks like the end of one sketch and the start of another, which has to stay
        // inside the name.
        static const std::vector<std::string> odd = {"\\\"", "\\\\", "\\t", "\\n", "\\\") {} Sketch(\\\"y", " ", "_2"};
        // The shared counter keeps names distinct within a generator: the first document starts
        // with Part0, then Sketch1, then Extrude2 or Revolve2. The odd endings do not begin with a
        // digit, so they cannot turn one number into another.
        std::string text = stem + std::to_string(counter_++);
        if (chance(0.3)) text += odd[static_cast<std::size_t>(integer(0, static_cast<int>(odd.size()) - 1))];
        return "\"" + text + "\"";
    }

    std::string plane() {
        static const std::vector<std::string> presets = {"xy", "xz", "yz"};
        const std::string preset = presets[static_cast<std::size_t>(integer(0, 2))];
        // The preset has been drawn by now even for the two explicit forms, which do not use it.
        switch (integer(0, 3)) {
            case 0:
                return "." + preset;
            case 1:
                return "." + preset + ".offset(by: " + number(value(-20, 20)) + ")";
            case 2:
                return "(origin: " + triple() + ", normal: " + triple() + ", xAxis: " + triple() + ")";
            default:
                return "(normal: " + triple() + ", xAxis: " + triple() + ", distance: " + number(value(-9, 9)) + ")";
        }
    }

    // Returns a fillet or chamfer scaled to the given length, or an empty string, so callers can
    // append the result unconditionally. For a length of 2 the size lies between 0.1 and 0.6.
    std::string modifier(double size, bool chamferAllowed) {
        const double d = value(0.05, 0.3) * size;
        // Sizes this small are left out rather than written as a treatment.
        if (d <= 0.001) return "";
        return (chamferAllowed && chance(0.4) ? ".chamfer(" : ".fillet(") + number(d) + ")";
    }

    // The corners of a convex polygon around a centre, counterclockwise or not.
    std::vector<Vec2d> polygon(Vec2d center, double size) {
        const int count = integer(3, 6);
        std::vector<double> angles;
        // Each corner stays within the middle 70% of its own sector, so the angles ascend and
        // neighbours are at least 0.3 of a sector apart. With four corners a sector is 90 degrees
        // and the smallest gap 27.
        for (int i = 0; i < count; ++i) angles.push_back(2 * pi * (i + uniform(0.15, 0.85)) / count);
        std::vector<Vec2d> points;
        for (double a : angles) {
            const double r = size * uniform(0.6, 1);
            points.push_back({std::round((center.x + r * std::cos(a)) * 1000) / 1000,
                              std::round((center.y + r * std::sin(a)) * 1000) / 1000});
        }
        // The points were made counterclockwise; reversing about half of them covers the other
        // winding.
        if (chance(0.5)) std::reverse(points.begin(), points.end());
        return points;
    }

    static double shortestEdge(const std::vector<Vec2d>& points) {
        double shortest = INFINITY;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The remainder pairs the last point with the first, so the closing edge counts too:
            // of three points, index 2 is measured against index 0.
            shortest = std::min(shortest, length(points[(i + 1) % points.size()] - points[i]));
        }
        return shortest;
    }

    // A path of lines and arcs with treatments at some corners (chamfers only after a line, so that
    // every chamfer has a straight side), closed by Close(), a line or an arc.
    std::vector<std::string> path(Vec2d center, double size, bool withArcs, bool withModifiers) {
        const std::vector<Vec2d> points = polygon(center, size);
        const double edge = shortestEdge(points);
        std::vector<std::string> statements = {"Point(x: " + number(points[0].x) + ", y: " + number(points[0].y) + ")"};
        const std::size_t n = points.size();
        // Runs one step past the last index so that the final statement leads back to the first
        // corner: with four points, i = 4 gives 4 % 4 = 0.
        for (std::size_t i = 1; i <= n; ++i) {
            const Vec2d to = points[i % n];
            const bool last = i == n;
            // Sized from the shortest edge of the whole polygon, whichever side it ends up on.
            const std::string mod = withModifiers && chance(0.5) ? modifier(edge, true) : "";
            if (withArcs && chance(0.35)) {
                // An arc needs a radius of at least half its chord to reach both ends. The factor
                // starts at 0.6, so a chord of 4 gets a radius from 2.4 to 8, never below the
                // required 2.
                const double chord = length(to - points[i - 1]);
                const std::string direction = chance(0.5) ? ".clockwise" : ".counterclockwise";
                // A chamfer drawn here is dropped, not replaced by a fillet, so this corner stays
                // untreated.
                const std::string fillet = mod.starts_with(".chamfer") ? "" : mod;
                statements.push_back("Arc(to: " + pair(to) + ", radius: " + number(value(0.6, 2) * chord) +
                                     ", direction: " + direction + ")" + fillet);
            } else if (last && chance(0.6)) {
                // Otherwise the path is closed by an explicit line to the first corner, or by an
                // arc if that was chosen above.
                statements.push_back("Close()" + mod);
            } else {
                statements.push_back("Line(to: " + pair(to) + ")" + mod);
            }
        }
        return statements;
    }

    // Returns two statements: the start point stays outside the braces, and the group's first line
    // continues from it.
    std::vector<std::string> group(Vec2d center, double size) {
        const std::vector<Vec2d> points = polygon(center, size);
        const double edge = shortestEdge(points);
        std::string text = "Group {";
        for (std::size_t i = 1; i < points.size(); ++i) {
            text += " Line(to: " + pair(points[i]) + ")" + (chance(0.3) ? modifier(edge, true) : "");
        }
        // The whole group's treatment follows the brace, while some lines inside may carry their
        // own, so both kinds meet in one profile.
        text += " Close() }" + modifier(edge, true);
        return {"Point(x: " + number(points[0].x) + ", y: " + number(points[0].y) + ")", text};
    }

    std::vector<std::string> rectangle(Vec2d center, double size) {
        const double w = value(0.5, 2) * size, h = value(0.5, 2) * size;
        // Sized from the shorter side. A fillet at a square corner takes its radius from each
        // side, so two at 0.3 use at most 0.6 of that side.
        return {"Rectangle(center: " + pair(center) + ", width: " + number(w) + ", height: " + number(h) + ")" +
                (chance(0.5) ? modifier(std::min(w, h), true) : "")};
    }

    std::vector<std::string> profile(Vec2d center) {
        const double size = value(2, 6);
        // Five outcomes for four shapes: the default takes two of them, so paths come up twice as
        // often as each of the others.
        switch (integer(0, 4)) {
            case 0:
                return rectangle(center, size);
            case 1:
                return {"Circle(center: " + pair(center) + ", radius: " + number(size) + ")"};
            case 2:
                return group(center, size);
            default:
                return path(center, size, true, true);
        }
    }

    std::vector<std::string> hole(Vec2d center) {
        switch (integer(0, 2)) {
            case 0:
                return {"Circle(center: " + pair(center) + ", radius: " + number(value(0.2, 1)) + ")"};
            case 1:
                return rectangle(center, value(0.5, 1));
            default:
                // Holes with a path outline are made of straight sides, without arcs.
                return path(center, value(0.5, 1), false, true);
        }
    }

    static std::string block(const std::vector<std::vector<std::string>>& lists) {
        std::string text;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            // The separator goes between lists, so a single profile has none and three have two.
            if (i > 0) text += "    ---\n";
            for (const std::string& statement : lists[i]) text += "    " + statement + "\n";
        }
        return text;
    }

    std::string operation() {
        if (chance(0.6)) {
            // The magnitude is at least 0.5 before the sign is applied, so negative heights occur
            // but zero does not.
            std::string text = ".extrude(" + name("Extrude") + ", height: " + number(value(0.5, 20) * (chance(0.2) ? -1 : 1));
            // Leaving a clause out is a case of its own: the builder then has to supply the value,
            // and the print has to preserve it.
            if (chance(0.4)) text += chance(0.5) ? ", draftAngle: .deg(" + number(value(-10, 10)) + ")" : ", draftAngle: .rad(0.125)";
            if (chance(0.3)) text += chance(0.7) ? ", operation: .subtract" : ", operation: .none";
            return text + ")";
        }
        std::string text = ".revolve(" + name("Revolve") + ", axis: (" + triple() + ", " + triple() + ")";
        // Written angles stay between 1 and 359 degrees, short of both nothing and a full turn.
        if (chance(0.5)) text += ", angle: .deg(" + number(value(1, 359)) + ")";
        if (chance(0.3)) text += ", operation: .subtract";
        return text + ")";
    }

    std::string sketch(int k) {
        std::vector<std::vector<std::string>> profiles, holes;
        const int profileCount = integer(1, 3);
        // Profiles are spaced 30 apart along x and sketches 30 apart along y, each centre shifted
        // by up to 3. Centres of neighbouring profiles are therefore at least 24 apart: i = 1 in
        // sketch k = 2 lies near (30, 60).
        for (int i = 0; i < profileCount; ++i) profiles.push_back(profile({value(-3, 3) + 30 * i, value(-3, 3) + 30 * k}));
        const int holeCount = integer(0, 3);
        // Hole centres lie near y = -40, far below the profile centres, which do not go under -3.
        // They are 5 apart, shifted by up to 1.
        for (int i = 0; i < holeCount; ++i) holes.push_back(hole({value(-1, 1) + 5 * i, value(-1, 1) - 40}));
        std::string text = "  Sketch(" + name("Sketch") + ", plane: " + plane() + ") {\n" + block(profiles) + "  }";
        // With no holes drawn the whole section is omitted, so documents without one are covered
        // as well.
        if (!holes.empty()) text += " holes: {\n" + block(holes) + "  }";
        return text + "\n  " + operation() + "\n";
    }

    std::mt19937 random_;
    int counter_ = 0;
};

void expectNear(Vec2d a, Vec2d b, const std::string& where) {
    // Measures the distance between the points, not each coordinate, and reports both points on
    // failure.
    EXPECT_LT(length(a - b), tolerance) << where << ": " << a.x << " " << a.y << " vs " << b.x << " " << b.y;
}
void expectNear(Vec3d a, Vec3d b, const std::string& where) { EXPECT_LT(length(a - b), tolerance) << where; }
void expectNear(double a, double b, const std::string& where) { EXPECT_LT(std::fabs(a - b), tolerance) << where; }

void expectSameSegments(const std::vector<ProfileSegment>& a, const std::vector<ProfileSegment>& b,
                        const std::string& where) {
    // Guards the indexing below. A failed ASSERT leaves only this function, so the caller goes on
    // with its next comparison.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string at = where + " segment " + std::to_string(i);
        EXPECT_EQ(a[i].kind(), b[i].kind()) << at;
        expectNear(a[i].start(), b[i].start(), at + " start");
        expectNear(a[i].end(), b[i].end(), at + " end");
        expectNear(a[i].radius(), b[i].radius(), at + " radius");
        // For a segment that is not an arc, a differing direction is not treated as a failure.
        if (a[i].isGeometricallyArc()) {
            EXPECT_EQ(a[i].direction(), b[i].direction()) << at;
        }
    }
}

void expectSameProfiles(const std::vector<DOdi::Profile>& a, const std::vector<DOdi::Profile>& b,
                        const std::string& where) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) {
        expectSameSegments(a[i].segments, b[i].segments, where + " profile " + std::to_string(i));
        // Indices are compared exactly: the rebuilt profile must refer to the same sketch segments
        // in the same order.
        EXPECT_EQ(a[i].sourceSegmentIndices, b[i].sourceSegmentIndices) << where;
    }
}

// Equal except for identifiers, numbers within the tolerance.
void expectSameParts(const DOdi::PartV1_0& a, const DOdi::PartV1_0& b) {
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.features.size(), b.features.size());
    for (std::size_t i = 0; i < a.features.size(); ++i) {
        const std::string where = "feature " + std::to_string(i);
        const DOdi::Feature& f = a.features[i];
        const DOdi::Feature& g = b.features[i];
        // Has to stop on a mismatch. The accessors below are chosen by the first part's kind and
        // their results for the second are dereferenced without another check.
        ASSERT_EQ(f.value().index(), g.value().index()) << where;
        EXPECT_EQ(f.name(), g.name()) << where;
        if (const DOdi::Sketch* s = f.sketch()) {
            const DOdi::Sketch* t = g.sketch();
            expectNear(s->plane.origin, t->plane.origin, where + " origin");
            expectNear(s->plane.normal, t->plane.normal, where + " normal");
            expectNear(s->plane.xAxis, t->plane.xAxis, where + " x axis");
            expectSameSegments(s->segments(), t->segments(), where);
            // Sketches end here; the operation and profile comparisons below are for extrudes and
            // revolves.
            continue;
        }
        if (const DOdi::Extrude* e = f.extrude()) {
            const DOdi::Extrude* x = g.extrude();
            expectNear(e->height, x->height, where + " height");
            expectNear(e->draftAngle.radians(), x->draftAngle.radians(), where + " draft");
            EXPECT_EQ(e->booleanOperation, x->booleanOperation) << where;
        } else {
            // Whatever is neither a sketch nor an extrude is taken to be a revolve, so a new kind
            // of feature needs its own branch before this one.
            const DOdi::Revolve* r = f.revolve();
            const DOdi::Revolve* x = g.revolve();
            expectNear(r->axis.origin, x->axis.origin, where + " axis origin");
            expectNear(r->axis.direction, x->axis.direction, where + " axis direction");
            expectNear(r->angle.radians(), x->angle.radians(), where + " angle");
            EXPECT_EQ(r->booleanOperation, x->booleanOperation) << where;
        }
        // Identifiers differ between the two parts, so each profile is looked up in its own part's
        // cache under its own feature's identifier.
        const auto* p = a.cache.profile(f.id());
        const auto* q = b.cache.profile(g.id());
        // Having no profile on both sides counts as equal; having one on a single side is a
        // failure.
        ASSERT_EQ(p == nullptr, q == nullptr) << where;
        if (p == nullptr) continue;
        expectSameProfiles(p->boundaryProfiles, q->boundaryProfiles, where + " boundary");
        expectSameProfiles(p->holeProfiles, q->holeProfiles, where + " hole");
    }
}

TEST(DSLRoundTrip, GeneratedPartsPrintAndReadBack) {
    DocumentGenerator generator(20240611);
    int treated = 0;
    for (int round = 0; round < 1000; ++round) {
        const std::string source = generator.document();
        const DOdi::PartV1_0 original = languagetest::builtPart(source);
        // The generated source is not compared with this print, since the two may be worded
        // differently. The print is the reference for the second pass.
        const std::string printed = DSLPRepEncoder::encode(original);
        const DOdi::PartV1_0 rebuilt = languagetest::builtPart(printed);
        EXPECT_EQ(DSLPRepEncoder::encode(rebuilt), printed) << source;
        expectSameParts(original, rebuilt);
        // Also sees failures recorded inside the helpers, whose ASSERTs return only from the
        // helper. Stopping here prints the one offending document instead of continuing through
        // the remaining rounds.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round << "\n" << source << "\n----\n" << printed;
            return;
        }
        if (printed.find(".fillet(") != std::string::npos && printed.find(".chamfer(") != std::string::npos) ++treated;
    }
    // Guards the generator, not the printer: if fewer documents came to contain both a fillet and
    // a chamfer, the rounds could pass while testing little. More than 200 of the 1000 prints must
    // have both.
    EXPECT_GT(treated, 200);
}

}  // namespace
}  // namespace zintrel::roundtriptests
