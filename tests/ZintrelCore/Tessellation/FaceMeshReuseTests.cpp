// Tessellating an edited part again at the cost of what changed: a plate drilled hole by hole, its
// last hole's depth edited and evaluated on from the checkpoint before it (or from the start: the
// boolean renames every face either way), meshes again only the faces the edit changed (the hole's
// wall and floor), and the mesh is exactly the one a tessellation from scratch
// makes, at every preset; other settings, the UV layout and faces whose records hold something
// else are meshed again.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Tessellation/FaceMeshReuse.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::Triangulation {
namespace face_mesh_reuse_tests {

// A 40 x 20 x 10 plate drilled from its top by one subtraction per hole (radius 2), the holes as
// deep as given; 10 goes through.
DOdi::PartV1_0 drilledPlate(const std::vector<double>& depths) {
    std::string text = "Document(\"Drilled\") {\n  Sketch(\"Plate\", plane: .xy) {\n"
                       "    Rectangle(center: (20, 10), width: 40, height: 20)\n  }\n"
                       "  .extrude(\"Plate\", height: 10)\n";
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const std::string name = "Hole " + std::to_string(i + 1);
        text += "  Sketch(\"" + name + "\", plane: .xy.offset(by: 10)) {\n    Circle(center: (" +
                formatDouble(5.0 + 10.0 * static_cast<double>(i)) + ", 10), radius: 2)\n  }\n  .extrude(\"" + name +
                "\", height: " + formatDouble(-depths[i]) + ", operation: .subtract)\n";
    }
    return DSLPRepParser::parseDocument(text + "}");
}

std::shared_ptr<const BRepSnapshot> snapshotOf(const DOdi::EvaluatedPart& evaluated) {
    return std::make_shared<const BRepSnapshot>(evaluated.store->snapshot());
}

// What a tessellation from scratch makes of the B-rep.
Mesh fromScratch(const BRepSnapshot& snapshot, const Options& options) {
    return triangulate(BRepDocument(snapshot, DOdi::evaluationTolerance), options);
}

// The plate with three holes through and a fourth 6 deep, evaluated keeping the checkpoint before
// the fourth hole; the same part with the fourth hole 7 deep, evaluated on from that checkpoint.
struct Edit {
    std::shared_ptr<const BRepSnapshot> before;
    std::shared_ptr<const BRepSnapshot> after;
    DOdi::PartV1_0 edited;
};

Edit lastHoleDeepened() {
    const DOdi::PartV1_0 part = drilledPlate({10, 10, 10, 6});
    std::shared_ptr<const DOdi::EvaluationCheckpoint> checkpoint;
    DOdi::EvaluationOptions keeping;
    keeping.afterSolidFeature = [&](std::size_t index, std::size_t count, const BRepDocument& store,
                                    const std::vector<ShapeID>& bodies) {
        if (index + 2 == count) checkpoint = DOdi::EvaluationCheckpoint::of(store, bodies, index + 1);
    };
    Edit edit{snapshotOf(DOdi::evaluate(part, keeping)), nullptr, drilledPlate({10, 10, 10, 7})};
    EXPECT_TRUE(checkpoint);
    DOdi::EvaluationOptions resuming;
    resuming.resumeFrom = checkpoint;
    edit.after = snapshotOf(DOdi::evaluate(edit.edited, resuming));
    return edit;
}

TEST(FaceMeshReuse, AnEditOfTheLastHoleMeshesOnlyTheFacesItChanged) {
    const Edit edit = lastHoleDeepened();
    // Top, bottom, four sides, four walls and the blind hole's floor.
    ASSERT_EQ(edit.after->faces().size(), 11U);
    for (const Options& options : {Options::preview(), Options::semiPreview(), Options::defaultOptions()}) {
        SCOPED_TRACE(options.maxError());
        const ReusingTessellation first = triangulateReusing(edit.before, options, nullptr);
        EXPECT_EQ(first.reusedFaces, 0U);
        EXPECT_TRUE(first.mesh == fromScratch(*edit.before, options));
        const ReusingTessellation second = triangulateReusing(edit.after, options, first.kept.get());
        // All but the deepened hole's wall and floor: its rim on the top stays where it was.
        EXPECT_EQ(second.reusedFaces, 9U);
        const Mesh expected = fromScratch(*edit.after, options);
        EXPECT_TRUE(second.mesh == expected) << second.mesh.indices.size() / 3 << " triangles against "
                                             << expected.indices.size() / 3;
        // Nothing changed: every face is taken as it is.
        const ReusingTessellation again = triangulateReusing(edit.after, options, second.kept.get());
        EXPECT_EQ(again.reusedFaces, 11U);
        EXPECT_TRUE(again.mesh == expected);
    }
}

TEST(FaceMeshReuse, FacesAreMatchedByWhatTheyHoldAtTheSameSettingsOutsideTheUVLayout) {
    const Edit edit = lastHoleDeepened();
    const Options& options = Options::preview();
    const ReusingTessellation kept = triangulateReusing(edit.before, options, nullptr);
    struct Case {
        const char* name;
        std::shared_ptr<const BRepSnapshot> snapshot;
        Options options;
        std::size_t reused;
    };
    // The same edit evaluated from the start: every record under an identifier of its own, the
    // faces the last cut left as they were found by what they hold.
    const auto fresh = snapshotOf(DOdi::evaluate(edit.edited));
    // The plate's bottom corner moved a little: the faces that meet there read other records.
    BRepMaps moved = edit.before->maps();
    std::size_t atCorner = 0;
    for (const auto& [id, vertex] : edit.before->vertices()) {
        if (vertex.position == Vec3d{0, 0, 0}) {
            moved.vertices.insertOrAssign(id, Vertex{id, {0, 0, -0.25}});
            ++atCorner;
        }
    }
    ASSERT_EQ(atCorner, 1U);
    const Options uvLayout = Options::uvDebug(2, 4);
    const ReusingTessellation keptUV = triangulateReusing(edit.before, uvLayout, nullptr);
    const Case cases[] = {
        {"evaluated from the start", fresh, options, 9},
        // The bottom and the two sides at the corner read the moved vertex; the other eight not.
        {"a vertex moved", std::make_shared<const BRepSnapshot>(std::move(moved)), options, 8},
        {"other settings", edit.before, Options::semiPreview(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReusingTessellation made = triangulateReusing(c.snapshot, c.options, kept.kept.get());
        EXPECT_EQ(made.reusedFaces, c.reused);
        EXPECT_TRUE(made.mesh == fromScratch(*c.snapshot, c.options));
    }
    const ReusingTessellation uv = triangulateReusing(edit.before, uvLayout, keptUV.kept.get());
    EXPECT_EQ(uv.reusedFaces, 0U);
    EXPECT_TRUE(uv.mesh == fromScratch(*edit.before, uvLayout));
}

// A sequence of edits as a user makes them (holes deepened, drilled through, added and taken
// away, in an order a seeded generator picks), each step's part evaluated and tessellated on from
// the step before: every mesh is the one a tessellation from scratch makes of that step's B-rep.
TEST(FaceMeshReuse, EveryStepOfAnEditSequenceMeshesAsFromScratch) {
    std::vector<double> depths{10, 6, 10, 4};
    std::mt19937 random(105);
    std::shared_ptr<const KeptFaceMeshes> kept;
    std::size_t reused = 0;
    for (int step = 0; step < 12; ++step) {
        switch (random() % 4) {
            case 0:
            case 1: depths[random() % depths.size()] = 3 + static_cast<double>(random() % 8); break;
            case 2:
                if (depths.size() < 4) depths.push_back(5);
                break;
            default:
                if (depths.size() > 1) depths.erase(depths.begin() + static_cast<std::ptrdiff_t>(random() % depths.size()));
        }
        SCOPED_TRACE("step " + std::to_string(step) + ", " + std::to_string(depths.size()) + " holes");
        const auto snapshot = snapshotOf(DOdi::evaluate(drilledPlate(depths)));
        const ReusingTessellation made = triangulateReusing(snapshot, Options::semiPreview(), kept.get());
        EXPECT_TRUE(made.mesh == fromScratch(*snapshot, Options::semiPreview()));
        reused += made.reusedFaces;
        kept = made.kept;
    }
    EXPECT_GT(reused, 0U);
}

// A tube (a ring extruded) and a washer (a section turned a full turn), radius 5, whose bore is
// edited from well inside to a hair from the outer wall (where the circles of its end faces lie
// closer than their chords stray at the view's coarse pass, and are sampled finer) and back. The
// outer wall holds what it held, but the circles it shares with the changed end faces (edges of the
// tube, rows of the washer's surfaces) are sampled otherwise: every step's mesh is still the one a
// tessellation from scratch makes.
TEST(FaceMeshReuse, AnEditBringingABoreCloseToTheWallMeshesAsFromScratch) {
    const auto tube = [](double bore) {
        return "Document(\"Tube\") {\n  Sketch(\"Tube\", plane: .xy) {\n    Circle(center: (0, 0), radius: "
               "5)\n  } holes: {\n"
               "    Circle(center: (0, 0), radius: " +
               formatDouble(bore) + ")\n  }\n  .extrude(\"Tube\", height: 30)\n}";
    };
    const auto washer = [](double bore) {
        return "Document(\"Washer\") {\n  Sketch(\"Section\", plane: .xz) {\n    Rectangle(center: (" +
               formatDouble((5 + bore) / 2) + ", 0.25), width: " + formatDouble(5 - bore) +
               ", height: 0.5)\n  }\n  .revolve(\"Washer\", axis: ((0, 0, 0), (0, 0, 1)))\n}";
    };
    for (const bool turned : {false, true}) {
        std::shared_ptr<const KeptFaceMeshes> kept;
        std::size_t reused = 0;
        for (const double bore : {4.0, 4.98, 4.9, 4.0, 3.0}) {
            SCOPED_TRACE(std::string(turned ? "washer" : "tube") + " with a bore of " + formatDouble(bore));
            const auto snapshot =
                snapshotOf(DOdi::evaluate(DSLPRepParser::parseDocument(turned ? washer(bore) : tube(bore))));
            const ReusingTessellation made = triangulateReusing(snapshot, Options::preview(), kept.get());
            EXPECT_TRUE(made.mesh == fromScratch(*snapshot, Options::preview()));
            reused += made.reusedFaces;
            kept = made.kept;
        }
        EXPECT_GT(reused, 0U);
    }
}

}  // namespace face_mesh_reuse_tests
}  // namespace zintrel::Triangulation
