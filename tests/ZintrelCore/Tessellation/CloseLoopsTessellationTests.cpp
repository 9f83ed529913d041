// Solids whose faces hold loops lying close together, meshed at settings coarser than the gap between
// them: a thin tube's end between two circles, the same tube with its bore off centre (the gap
// narrowing on one side), a thin washer turned from its section, a shaft whose steps are narrower
// than the setting, a shaft with a narrow groove turned into it (each side of the groove bounded by
// an edge and by a circle its loop leaves out, the floor's circles shared with both sides), a pulley
// whose lips are narrow bands of its rim, each drawn at sizes from a thousandth to one (a tenth of a
// millimetre at the view's coarse passes is a shaft whose steps are far narrower than the chords of
// its circles). At
// every setting the application offers each mesh must be closed and consistently wound, with no
// collapsed, folded or crossing triangle, the design's genus, and enclose the design's volume to
// within the setting over its area; the export must take it. The chords of each circle, drawn for the
// setting alone, strayed farther than the gap: the two polygons of a ring crossed and its
// triangulation could not close against the walls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;
namespace zoo = zootest;

struct CloseLoopsPart {
    const char* name;
    std::string text;
    double volume;  // from the design's closed formula
    double genus;
};

// Each design at scale s (its lengths multiplied by s).
std::vector<CloseLoopsPart> closeLoopsParts(double s) {
    const Vec3d origin{0, 0, 0}, zAxis{0, 0, 1};
    const double pi = zoo::pi;
    // Tube: radii 5 and 4.8, 30 long; its bore 0.15 off centre leaves a wall of 0.05 on one side.
    const double outer = 5 * s, bore = 4.8 * s, height = 30 * s, off = 0.15 * s;
    const double tube = pi * (outer * outer - bore * bore) * height;
    // Washer: the section from radius 4.9 to 5, 0.5 high, turned a full turn.
    const double washerInner = 4.9 * s, washerHeight = 0.5 * s;
    const double washer = pi * (outer * outer - washerInner * washerInner) * washerHeight;
    // Shaft: steps of radii 5, 4.8, 3 and 2.95, each 5 long.
    const std::vector<double> radii{5 * s, 4.8 * s, 3 * s, 2.95 * s};
    const double step = 5 * s;
    std::vector<Vec2d> outline{{0, 0}};
    double shaft = 0;
    for (std::size_t k = 0; k < radii.size(); ++k) {
        outline.push_back({radii[k], step * static_cast<double>(k)});
        outline.push_back({radii[k], step * static_cast<double>(k + 1)});
        shaft += pi * radii[k] * radii[k] * step;
    }
    outline.push_back({0, step * static_cast<double>(radii.size())});
    // Grooved shaft: radius 5, 30 long, a groove 0.5 deep and 0.3 wide turned into it at 12. Each
    // side of the groove is bounded by the circle the cut leaves on the shaft (an edge) and by the
    // circle its floor meets it along (a row the side's loop leaves out); the floor's two circles
    // lie 0.3 apart.
    const double shaftRadius = 5 * s, shaftLength = 30 * s, grooveDepth = 0.5 * s, grooveWidth = 0.3 * s;
    const double floorRadius = shaftRadius - grooveDepth;
    const double grooved = pi * shaftRadius * shaftRadius * shaftLength -
                           pi * (shaftRadius * shaftRadius - floorRadius * floorRadius) * grooveWidth;
    // Pulley: a ring from radius 1 to 4.7, 1.4 wide, whose rim holds a V groove between two lips
    // 0.1 wide: each lip a band of the rim whose two circles lie 0.1 apart and take as many chords.
    const std::vector<Vec2d> pulley{{1, 0},     {4.7, 0},   {4.7, 0.1}, {4.2, 0.7},
                                    {4.7, 1.3}, {4.7, 1.4}, {1, 1.4}};
    std::vector<Vec2d> pulleySection;
    for (const Vec2d& p : pulley) pulleySection.push_back({p.x * s, p.y * s});
    const zoo::Path pulleyPath = zoo::polygon(pulleySection);
    return {
        {"ThinTube",
         zoo::document("Tube", {{"Tube",
                                 zoo::xy(),
                                 {zoo::circle(0, 0, outer)},
                                 {zoo::circle(0, 0, bore)},
                                 zoo::extrude("Tube", height)}}),
         tube, 1},
        {"TubeWithItsBoreOffCentre",
         zoo::document("Tube", {{"Tube",
                                 zoo::xy(),
                                 {zoo::circle(0, 0, outer)},
                                 {zoo::circle(off, 0, bore)},
                                 zoo::extrude("Tube", height)}}),
         tube, 1},
        {"ThinWasher",
         zoo::document("Washer", {{"Section",
                                   zoo::xz(),
                                   {zoo::rectangle((outer + washerInner) / 2, washerHeight / 2,
                                                   outer - washerInner, washerHeight)},
                                   {},
                                   zoo::revolve("Washer", origin, zAxis)}}),
         washer, 1},
        {"ShaftWithNarrowSteps",
         zoo::document("Shaft", {{"Section",
                                  zoo::xz(),
                                  {zoo::polygon(outline).text()},
                                  {},
                                  zoo::revolve("Shaft", origin, zAxis)}}),
         shaft, 0},
        {"ShaftWithANarrowGroove",
         zoo::document("Shaft",
                       {{"Section",
                         zoo::xz(),
                         {zoo::rectangle(shaftRadius / 2, shaftLength / 2, shaftRadius, shaftLength)},
                         {},
                         zoo::revolve("Shaft", origin, zAxis)},
                        {"Groove",
                         zoo::xz(),
                         {zoo::rectangle(floorRadius + s, 12 * s + grooveWidth / 2, 2 * s, grooveWidth)},
                         {},
                         zoo::revolve("Groove", origin, zAxis, std::nullopt, true)}}),
         grooved, 0},
        {"PulleyWithNarrowLips",
         zoo::document(
             "Pulley",
             {{"Section", zoo::xz(), {pulleyPath.text()}, {}, zoo::revolve("Pulley", origin, zAxis)}}),
         pulleyPath.moments().revolved(), 1},
    };
}

// The view's three passes and the export dialog's slider at its coarse end, its initial position
// and its fine end.
std::vector<Triangulation::Options> everySetting() {
    return {Triangulation::Options::preview(),
            Triangulation::Options::semiPreview(),
            Triangulation::Options::defaultOptions(),
            exportSlider(0),
            exportSlider(67),
            exportSlider(100)};
}

TEST(CloseLoopsTessellation, EveryMeshOfLoopsCloserThanTheSettingIsClosed) {
    TempFolder folder;
    for (const double s : {1e-3, 1e-2, 0.1, 1.0})
        for (const CloseLoopsPart& part : closeLoopsParts(s)) {
            SCOPED_TRACE(std::string(part.name) + " at scale " + std::to_string(s));
            const DOdi::EvaluatedPart evaluated = DOdi::evaluate(DSLPRepParser::parseDocument(part.text));
            double made = 0;
            for (const ShapeID& body : evaluated.bodies)
                made += solidtest::signedVolume(*evaluated.store, body);
            ASSERT_NEAR(made, part.volume, 1e-6 * part.volume) << part.text;
            for (const Triangulation::Options& options : everySetting()) {
                SCOPED_TRACE("maxError " + std::to_string(options.maxError()));
                const Mesh mesh = Triangulation::triangulate(*evaluated.store, options);
                expectFaithfulMesh(*evaluated.store, mesh, options, part.volume, {}, folder / "part.stl");
                EXPECT_EQ(meshGenus(mesh), part.genus);
                EXPECT_NO_THROW(Triangulation::triangulateForExport(*evaluated.store, options));
            }
        }
}

}  // namespace
}  // namespace zintrel
