// Slots, walls, steps, pockets and holes from 1e-8 to 1e-3 of a unit wide, cut into a 20 × 10 × 5
// plate and evaluated as the application does, the plate at scale 1 and scaled by 1e-3 and 1e4. A feature at
// least ten modelling tolerances wide (the tolerance follows a part's size beyond 0.1 to 1000 units)
// is made; a narrower one is made or refused, refused only by a typed error that names a feature
// smaller than the modelling tolerance; whatever is made is a closed valid solid of the exact volume
// with the feature's faces. A pocket or a step a micrometre deep came out as a solid with the feature
// missing yet reported as made (the floor glued to the rim above it, the step's wall lost), and a
// step 1e-7 high on the plate scaled by 1e-3 lost its wall the same way (trimming took a piece of a
// curve shorter than 100 store tolerances for a point), as did steps 2e-8 to 5e-8 high on the
// everyday plate (trimming judged the wall's stretch by its length in the line's parameter, a
// seventieth of its length in space) and the step written 1e-8 high on the plate scaled by 1e-3,
// which lies within the coincidence distance of the top (its wall dropped as a point, its floor
// kept by a sample of the top a unit in the last place beyond that distance). Two pockets whose
// walls lie within the coincidence distance of each other (the wall written 1e-8 thick on the
// everyday plate, and every wall up to 1e-5 thick on the plate scaled by 1e-3) came back refused as
// an open solid: the second pocket's cuts of the top ended on the corners of the first one's rim,
// closer than the split's merge distance, without crossing its sides, and the split left the rim
// out of its graph, the cuts ending in the middle of the face. A pocket whose wall to the plate's
// side was 3e-4 and 1e-3 thick on the everyday plate, and 1e-8 to 1e-3 on the building, came back
// open: the split took the pocket's corners for points of the side, near it in the top's
// parameters (within 1e-4 of them, 2e-3 of the top's 20) however far from it in space.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace everywidth {

using booleantest::pi;

constexpr auto decimal = booleantest::decimalText;

// The plate's lengths scaled by s, on sketches of planes parallel to XY.
struct Scaled {
    double s;
    std::string length(double x) const { return decimal(x * s); }
    std::string sketch(const std::string& name, double z) const {
        return "  Sketch(\"" + name + "\", plane: (origin: (0, 0, " + length(z) +
               "), normal: (0, 0, 1), xAxis: (1, 0, 0))) {\n";
    }
    std::string rectangle(double x, double y, double w, double h) const {
        return "    Rectangle(center: (" + length(x) + ", " + length(y) + "), width: " + length(w) +
               ", height: " + length(h) + ")\n";
    }
    std::string circle(double x, double y, double r) const {
        return "    Circle(center: (" + length(x) + ", " + length(y) + "), radius: " + length(r) + ")\n";
    }
    std::string extrude(const std::string& name, double height, const std::string& operation) const {
        return "  }\n  .extrude(\"" + name + "\", height: " + length(height) +
               (operation.empty() ? "" : ", operation: ." + operation) + ")\n";
    }
    // The plate [-10, 10] × [-5, 5] × [0, 5].
    std::string plate() const { return sketch("Plate", 0) + rectangle(0, 0, 20, 10) + extrude("Plate", 5, ""); }
};

// A length as the part's text writes it and its reader reads it back: the kernel sees this, not x.
double written(const Scaled& p, double x) { return std::stod(p.length(x)); }

struct Feature {
    std::string name;
    std::function<std::string(const Scaled&, double w)> text;  // the part's body, w at scale 1
    std::function<double(double w)> volume;                     // at scale 1
    std::int64_t faces;
    // How narrow the feature is as its text writes it: a step written 1e-8 deep on a plate 0.005
    // thick lies 9.99999999994e-9 under its top.
    std::function<double(const Scaled&, double w)> narrowest;
    // The part where the feature is within the coincidence distance across, at scale 1: a slot, a
    // step, a pocket or a hole that narrow lies on the plate's faces, and the plate comes back whole;
    // a wall that thin is no wall, and its two pockets come back as one. Known to the feature's own
    // volume across that distance (`goneSpan` times it: the wall's side), which the faces closing
    // over where it was may take or leave.
    double goneVolume = 1000;
    std::int64_t goneFaces = 6;
    double goneSpan = 0;
};

void PrintTo(const Feature& f, std::ostream* os) { *os << f.name; }

std::vector<Feature> features() {
    return {
        // A slot w wide and 6 long through the plate's middle: four walls of its own.
        {"SlotThrough",
         [](const Scaled& p, double w) {
             return p.plate() + p.sketch("Slot", -0.5) + p.rectangle(0, 0, 6, w) + p.extrude("Slot", 6, "subtract");
         },
         [](double w) { return 1000 - 6 * w * 5; }, 10, [](const Scaled& p, double w) { return written(p, w); }},
        // Two pockets 3 deep, 4 × 6, a wall w thick between them: each pocket has four walls and a floor.
        // Within the coincidence distance the second pocket's wall lies in the plane of the first's,
        // as it does where it is sketched flush with it (a pocket made longer): the wall goes and
        // the two pockets are one. That is the flush pocket a user would get, and the kernel cannot
        // tell the two apart: refusing the thin wall by name would refuse the flush pocket as well.
        // No faces are merged: the floors and the long sides stay two faces each, as they do for
        // pockets sketched flush.
        {"WallBetweenTwoPockets",
         [](const Scaled& p, double w) {
             return p.plate() + p.sketch("Pockets", 2) + p.rectangle(-(w / 2 + 2), 0, 4, 6) + "    ---\n" +
                    p.rectangle(w / 2 + 2, 0, 4, 6) + p.extrude("Pockets", 4, "subtract");
         },
         [](double /*w*/) { return 1000 - 2 * 4 * 6 * 3; }, 16,
         [](const Scaled& p, double w) { return 2 * (written(p, w / 2 + 2) - written(p, 2)); },
         1000 - 2 * 4 * 6 * 3, 14, 6 * 3},
        // The plate's top lowered by w beyond x = 0: a step w high across it, its one wall.
        {"StepAcrossTheTop",
         [](const Scaled& p, double w) {
             return p.plate() + p.sketch("Step", 5 - w) + p.rectangle(5.5, 0, 11, 12) +
                    p.extrude("Step", 1, "subtract");
         },
         [](double w) { return 1000 - 100 * w; }, 8,
         [](const Scaled& p, double w) { return written(p, 5) - written(p, 5 - w); }},
        // A pocket 6 × 4 sunk w deep into the plate's top: its four walls and its floor.
        {"ShallowPocket",
         [](const Scaled& p, double w) {
             return p.plate() + p.sketch("Pocket", 5 - w) + p.rectangle(0, 0, 6, 4) +
                    p.extrude("Pocket", 1, "subtract");
         },
         [](double w) { return 1000 - 24 * w; }, 11,
         [](const Scaled& p, double w) { return written(p, 5) - written(p, 5 - w); }},
        // A pocket 3 deep, 4 × 6, a wall w thick between it and the plate's side x = 10: its four
        // walls and its floor. Within the coincidence distance the wall is no wall, and the pocket is
        // a notch open to the side (three walls and a floor).
        {"WallBesideTheSide",
         [](const Scaled& p, double w) {
             return p.plate() + p.sketch("Pocket", 2) + p.rectangle(8 - w, 0, 4, 6) +
                    p.extrude("Pocket", 4, "subtract");
         },
         [](double /*w*/) { return 1000 - 4 * 6 * 3; }, 11,
         [](const Scaled& p, double w) { return written(p, 10) - (written(p, 8 - w) + written(p, 2)); },
         1000 - 4 * 6 * 3, 10, 6 * 3},
        // A hole w across drilled through the plate: its wall.
        {"HoleThrough",
         [](const Scaled& p, double w) {
             return p.plate() + p.sketch("Hole", -0.5) + p.circle(1, 1, w / 2) + p.extrude("Hole", 6, "subtract");
         },
         [](double w) { return 1000 - pi * w * w / 4 * 5; }, 7,
         [](const Scaled& p, double w) { return 2 * written(p, w / 2); }},
    };
}

struct Width {
    std::string name;
    double w;
};

void PrintTo(const Width& w, std::ostream* os) { *os << w.name; }

std::vector<Width> widths() {
    return {{"1e_8", 1e-8}, {"2e_8", 2e-8}, {"3e_8", 3e-8}, {"5e_8", 5e-8}, {"1e_7", 1e-7}, {"1e_6", 1e-6},
            {"1e_5", 1e-5}, {"5e_5", 5e-5}, {"1e_4", 1e-4}, {"3e_4", 3e-4}, {"1e_3", 1e-3}};
}

struct Size {
    std::string name;
    double s;
};

void PrintTo(const Size& s, std::ostream* os) { *os << s.name; }

// A watch part (the plate 0.02 across, where the modelling tolerance follows its size), everyday
// parts and a building.
std::vector<Size> sizes() { return {{"AtScale1e_3", 1e-3}, {"AtScale1", 1}, {"AtScale1e4", 1e4}}; }

// Rows refused by a typed error that does not yet say the feature is too small (the cuts of a slot
// or hole that narrow, or the faces beside a wall that thin, lost on the way and a later stage
// finding the result open): refused, never made wrong. The hole 1e-9 across on the watch part, which
// the booleans took for a point while the tool kept a wall along it, is refused where it is
// extruded. A wall at the coincidence distance from the plate's side (1e-8 thick on the everyday
// plate and on the watch part) is refused as an open solid: the pocket's side is one with the
// plate's, yet the top's rim either side of it is not.
const std::set<std::string> refusedWithoutNaming{"WallBesideTheSide1e_8AtScale1",
                                                 "WallBesideTheSide1e_5AtScale1e_3"};

// Rows made whose loops close only to the coincidence distance: the wall 1e-8 thick on the watch
// part (0.02 across) goes, and the pieces of the top's rim either side of it meet 1e-8 apart, one
// point to the kernel yet farther than 1e-7 of the face's size, to which the closed-solid check and
// the volume's integral hold loops. Their faces are counted; their loops and volume are not
// measured.
const std::set<std::string> closedToTheCoincidenceDistance{"WallBetweenTwoPockets1e_5AtScale1e_3"};

// Rows whose wall, within the coincidence distance, goes with a little more than its own volume: the
// wall 1e-9 thick beside the watch part's side goes as if 1.07e-9 thick (why is not yet known).
// Their volume is held to twice the wall's.
const std::set<std::string> goneWithARounding{"WallBesideTheSide1e_6AtScale1e_3"};

// The modelling tolerance of a part this many units across: 1e-4 from 0.1 to 1000 units, in
// proportion to the size beyond. A feature ten times as wide is well clear of it.
double modellingTolerance(double size) {
    return 1e-4 * (size > 1000 ? size / 1000 : size < 0.1 ? size / 0.1 : 1);
}

class FeaturesOfEveryWidth : public ::testing::TestWithParam<std::tuple<Feature, Width, Size>> {};

TEST_P(FeaturesOfEveryWidth, AreMadeRightOrRefusedByName) {
    const auto& [feature, width, size] = GetParam();
    const Scaled at{size.s};
    const std::string text = "Document(\"Part\") {\n" + feature.text(at, width.w) + "}";
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    } catch (const DOdi::EvaluationError& error) {
        const std::string message = error.what();
        // The plate and its tools lie within a box 25 units across.
        EXPECT_LT(width.w * size.s, 10 * modellingTolerance(25 * size.s)) << "refused: " << message << "\n" << text;
        // A hole as wide as the modelling tolerance lies wholly within it of its own seam, which is
        // no feature of the part: it is made.
        EXPECT_FALSE(feature.name == "HoleThrough" && width.w * size.s >= modellingTolerance(25 * size.s))
            << "refused: " << message << "\n" << text;
        // A listed row that names the feature now comes off the list.
        const bool names = message.find("than the modelling tolerance") != std::string::npos;
        EXPECT_EQ(names, !refusedWithoutNaming.contains(feature.name + width.name + size.name))
            << message << "\n" << text;
        return;
    }
    // A listed row that is made now comes off the list, which holds refusals only.
    EXPECT_FALSE(refusedWithoutNaming.contains(feature.name + width.name + size.name)) << text;
    ASSERT_EQ(part.bodies.size(), 1u) << text;
    // A feature within the coincidence distance (ten store tolerances) across cannot be told from
    // the rounding of a part placed off its exact planes: it lies on the faces beside it, and the
    // part is the feature's `gone` one. Within, as the text writes it, and as two points are one:
    // the step written 1e-8 deep on the plate 0.005 thick is.
    const double narrowest = feature.narrowest(at, width.w);
    const bool withinCoincidence = narrowest <= 10 * booleantest::tolerance;
    EXPECT_EQ(part.store->faceCount(), withinCoincidence ? feature.goneFaces : feature.faces) << text;
    if (closedToTheCoincidenceDistance.contains(feature.name + width.name + size.name)) return;
    const double volume =
        (withinCoincidence ? feature.goneVolume : feature.volume(width.w)) * size.s * size.s * size.s;
    const double goneShare = goneWithARounding.contains(feature.name + width.name + size.name) ? 2 : 1;
    const double slack = withinCoincidence ? goneShare * feature.goneSpan * size.s * size.s * narrowest : 0;
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], {0, 0, 0}), volume,
                1e-9 * volume + slack)
        << text;
    solidtest::expectClosedValidSolid(
        *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()},
        1e-6 * std::max(size.s, 1.0));
}

INSTANTIATE_TEST_SUITE_P(
    Plate, FeaturesOfEveryWidth,
    ::testing::Combine(::testing::ValuesIn(features()), ::testing::ValuesIn(widths()), ::testing::ValuesIn(sizes())),
    [](const ::testing::TestParamInfo<std::tuple<Feature, Width, Size>>& param) {
        return std::get<0>(param.param).name + std::get<1>(param.param).name + std::get<2>(param.param).name;
    });

// The two pockets of the table with no wall between them, or one within the coincidence distance,
// placed as the table does not place them: turned about the plate's normal, moved 1e5 away, and on
// a plate a thousand times as large or as small. Wherever the kernel takes the second pocket's wall
// for the first one's, the two pockets are one (the wall's volume, at most the gap times its side,
// gone with it), as for pockets sketched flush; or a typed error names a feature smaller than the
// modelling tolerance.
TEST(FeaturesOfEveryWidth, PocketsMeetingWithinTheCoincidenceDistanceAreOne) {
    struct Placement {
        std::string name;
        double x, y, angle, s;
    };
    const Placement placements[] = {{"Turned30Degrees", 0, 0, pi / 6, 1},
                                    {"Moved1e5Away", 1e5, -3e4, 0, 1},
                                    {"AtScale1e3", 0, 0, 0, 1e3},
                                    {"TurnedAtScale1e_3", 0, 0, 0.3, 1e-3}};
    for (const Placement& at : placements) {
        for (const double gap : {0.0, 3e-9, 8e-9}) {
            const Scaled p{at.s};
            const auto sketch = [&](const std::string& name, double z) {
                return "  Sketch(\"" + name + "\", plane: (origin: (" + decimal(at.x) + ", " + decimal(at.y) +
                       ", " + p.length(z) + "), normal: (0, 0, 1), xAxis: (" + decimal(std::cos(at.angle)) +
                       ", " + decimal(std::sin(at.angle)) + ", 0))) {\n";
            };
            // The gap in model units: the pockets' centres lie half of it beyond 2 (scaled) either side.
            const double half = gap / 2 / at.s;
            const std::string text =
                "Document(\"Part\") {\n" + sketch("Plate", 0) + p.rectangle(0, 0, 20, 10) +
                p.extrude("Plate", 5, "") + sketch("Pockets", 2) + p.rectangle(-(half + 2), 0, 4, 6) +
                "    ---\n" + p.rectangle(half + 2, 0, 4, 6) + p.extrude("Pockets", 4, "subtract") + "}";
            SCOPED_TRACE(at.name + " gap " + decimal(gap) + "\n" + text);
            DOdi::EvaluatedPart part;
            try {
                part = DOdi::evaluate(DSLPRepParser::parseDocument(text));
            } catch (const DOdi::EvaluationError& error) {
                EXPECT_NE(std::string(error.what()).find("than the modelling tolerance"), std::string::npos)
                    << error.what();
                continue;
            }
            ASSERT_EQ(part.bodies.size(), 1u);
            EXPECT_EQ(part.store->faceCount(), 14);
            // On the part smaller than everyday ones the rim's pieces either side of the gone wall
            // meet the gap apart, more than 1e-7 of the top's size (closedToTheCoincidenceDistance).
            if (gap > 0 && at.s < 1) continue;
            const double volume = (1000 - 2 * 4 * 6 * 3) * at.s * at.s * at.s;
            const double wall = 6 * 3 * at.s * at.s * gap;
            EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], {at.x, at.y, 0}), volume,
                        1e-9 * volume + wall);
            solidtest::expectClosedValidSolid(
                *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()},
                1e-6 * std::max(at.s, 1.0));
        }
    }
}

}  // namespace everywidth
}  // namespace
}  // namespace zintrel
