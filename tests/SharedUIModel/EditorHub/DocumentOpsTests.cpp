#include <gtest/gtest.h>

#include "SharedUIModel/UIModel/FeatureWizardState.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using DocumentOpsTest = HubFixture;

// The sketch with its segments replaced by a rectangle from the origin.
DOdi::Sketch rectangle(const DOdi::Sketch& sketch, double width, double height) {
    using DOdi::ProfileSegment;
    return DOdi::Sketch(sketch.id(), sketch.name, sketch.plane,
                        {ProfileSegment::line({0, 0}, {width, 0}), ProfileSegment::line({width, 0}, {width, height}),
                         ProfileSegment::line({width, height}, {0, height}), ProfileSegment::line({0, height}, {0, 0})},
                        {}, {}, {});
}

// From an empty part to a solid, as the sketch and extrude wizards drive it.
TEST_F(DocumentOpsTest, ASketchAndItsExtrudeFromTheWizards) {
    const auto h = hub();
    const auto s = partSession(DOdi::PartV1_0(UUID::random(), "Part 1", {}, {}, DOdi::UnitSystem::mmgs, {}));
    h->documentSessions().setPrimarySession(s);
    h->setupScenes();

    EXPECT_EQ(h->documentSessions().generateSketchName(), "Sketch 1");
    const std::optional<DOdi::Sketch> sketch =
        h->documentSessions().createSketch(DOdi::SketchPlane::xy, h->documentSessions().generateSketchName());
    ASSERT_TRUE(sketch);
    EXPECT_EQ(sketch->name, "Sketch 1");
    EXPECT_TRUE(sketch->segments().empty());
    EXPECT_EQ(h->documentSessions().selectedFeatureID(), sketch->id());
    EXPECT_EQ(h->documentSessions().newlyCreatedFeatureID(), sketch->id());
    EXPECT_EQ(h->sceneSwitching().activeScene(), factory->sketchScene());
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    EXPECT_EQ(h->documentSessions().generateSketchName(), "Sketch 2");

    // A rectangle drawn in the sketch scene comes back through the data source.
    h->updateCurrentSketch(rectangle(*sketch, 20, 10));
    EXPECT_EQ(h->currentlyViewingSketch()->segments().size(), 4u);

    // The extrude wizard: a region chosen, parameters set, the feature assembled and inserted with
    // its profile after a checkpoint.
    FeatureWizardState state(FeatureWizardMode::extrude);
    EXPECT_EQ(state.pageTitle(0), "Extrude - Select Region");
    EXPECT_FALSE(state.canProceedToNextPage());
    const DOdi::Profile profile{h->currentlyViewingSketch()->segments(), std::vector<std::int64_t>{0, 1, 2, 3}};
    state.boundaryProfiles.push_back(profile);
    state.hasBoundary = true;
    ASSERT_TRUE(state.canProceedToNextPage());
    state.currentPage = 1;
    state.extrudeHeight = 7;
    FeatureWizardOrchestrator orchestrator(FeatureWizardMode::extrude, sketch->id());
    EXPECT_EQ(orchestrator.onPageChanged(1), WizardPageAction::showPreview);
    std::optional<DOdi::Feature> extrude = orchestrator.assembleFeature(state);
    ASSERT_TRUE(extrude);
    extrude->setName(h->documentSessions().generateFeatureName("Extrude"));
    h->pushUndoCheckpoint();
    ASSERT_TRUE(h->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
        part.features.push_back(*extrude);
        part.cache.setProfile(extrude->id(), state.boundaryProfiles, state.holeProfiles);
    }));
    const DOdi::EvaluatedPart solid = DOdi::evaluate(*h->currentPart());
    ASSERT_EQ(solid.bodies.size(), 1u);
    EXPECT_NEAR(std::abs(solidtest::signedVolume(*solid.store, solid.bodies[0])), 20 * 10 * 7, 1e-6);

    // Editing it again: its sketch is shown, the extrude wizard answers; a sketch has no wizard.
    h->documentSessions().setSelectedFeatureID(std::nullopt);
    EXPECT_EQ(h->documentSessions().startEditingFeature(*extrude), WizardRequest::extrude);
    EXPECT_EQ(h->documentSessions().selectedFeatureID(), sketch->id());
    EXPECT_FALSE(h->documentSessions().startEditingFeature(DOdi::Feature(*sketch)));
    // An extrude whose sketch is gone still answers, and the selection stays.
    DOdi::Extrude orphan = *extrude->extrude();
    orphan.sketchId = UUID::random();
    h->documentSessions().setSelectedFeatureID(std::nullopt);
    EXPECT_EQ(h->documentSessions().startEditingFeature(DOdi::Feature(orphan)), WizardRequest::extrude);
    EXPECT_FALSE(h->documentSessions().selectedFeatureID());
    EXPECT_EQ(h->documentSessions().saveFlow(), SaveFlowResult::needsSaveAs);  // never saved
}

TEST_F(DocumentOpsTest, DeletingAFeature) {
    const auto h = hub();
    const DOdi::PartV1_0 body = part("Body");  // [Body Sketch, Body Extrude on it]
    const auto s = partSession(body);
    h->documentSessions().setPrimarySession(s);
    h->documentSessions().setSelectedFeatureID(body.features[1].id());

    // A sketch used by an extrude goes; the extrude stays. The selection stays on another feature.
    h->documentSessions().deleteFeature(body.features[0]);
    ASSERT_EQ(h->currentPart()->features.size(), 1u);
    EXPECT_EQ(h->currentPart()->features[0], body.features[1]);
    EXPECT_EQ(h->documentSessions().selectedFeatureID(), body.features[1].id());
    // Deleting the selected one clears the selection; one undo step each.
    h->documentSessions().deleteFeature(body.features[1]);
    EXPECT_TRUE(h->currentPart()->features.empty());
    EXPECT_FALSE(h->documentSessions().selectedFeatureID());
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 2u);
    h->undoCheckpoints().undo();
    h->undoCheckpoints().undo();
    EXPECT_EQ(*h->currentPart(), body);

    // Read-only: nothing at all.
    s->setIsReadOnly(true);
    h->documentSessions().deleteFeature(body.features[0]);
    EXPECT_EQ(h->currentPart()->features.size(), 2u);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 0u);
    EXPECT_FALSE(h->documentSessions().startEditingFeature(body.features[1]));
    EXPECT_EQ(h->documentSessions().saveFlow(), SaveFlowResult::needsSaveAs);

    // Without a document: nothing to delete, nothing to edit, Save As.
    const auto empty = hub();
    empty->documentSessions().deleteFeature(body.features[0]);
    EXPECT_FALSE(empty->documentSessions().createSketch(DOdi::SketchPlane::xz, "Sketch 1"));
    EXPECT_EQ(empty->documentSessions().saveFlow(), SaveFlowResult::needsSaveAs);
    EXPECT_EQ(empty->documentSessions().generateFeatureName("Revolve"), "Revolve 1");
    const auto saved = hub();
    saved->documentSessions().setPrimarySession(
        session(part("Saved"), std::nullopt, folder.path() / "saved.zpart"));
    EXPECT_EQ(saved->documentSessions().saveFlow(), SaveFlowResult::save);
}

TEST_F(DocumentOpsTest, FeatureNamesFillTheFirstGap) {
    const auto h = hub();
    DOdi::PartV1_0 p = part("Body");
    p.features[0].setName("Sketch 1");
    p.features[1].setName("Sketch 3");
    p.features.emplace_back(square("sketch 2"));
    p.features.emplace_back(square("Extrude 1"));
    h->documentSessions().setPrimarySession(partSession(p));
    EXPECT_EQ(h->documentSessions().generateSketchName(),
              "Sketch 2");  // case matters: "sketch 2" takes nothing
    EXPECT_EQ(h->documentSessions().generateFeatureName("Extrude"), "Extrude 2");
    EXPECT_EQ(h->documentSessions().generateFeatureName("Revolve"), "Revolve 1");
    EXPECT_EQ(h->documentSessions().generateFeatureName(""), " 1");
}

// A palette constraint on the sketch being edited: a coincidence moves the first point onto the
// second before the solve, the sketch is written back and the selection cleared.
TEST_F(DocumentOpsTest, APaletteConstraintMovesThePointFirstAndWritesTheSketchBack) {
    const auto h = hub();
    // Two separate lines whose ends are apart.
    const DOdi::Sketch sketch(UUID::random(), "Open", DOdi::SketchPlane::xy,
                              {DOdi::ProfileSegment::line({0, 0}, {10, 0}), DOdi::ProfileSegment::line({11, 1}, {11, 10})}, {},
                              {}, {});
    DOdi::PartV1_0 p(UUID::random(), "Body", {sketch}, {}, DOdi::UnitSystem::mmgs, {});
    h->documentSessions().setPrimarySession(partSession(p));
    h->setupScenes();
    EXPECT_FALSE(
        h->documentSessions().applyConstraint(SketchEditorConstraintKind::coincident));  // no editor yet
    h->documentSessions().setSelectedFeatureID(sketch.id());
    const auto scene = factory->sketchScene();
    scene->sketchEditor = std::make_unique<SketchEditor>(sketch, std::weak_ptr<const SketchEditorSceneProvider>());
    SketchEditor& editor = *scene->sketchEditor;
    EXPECT_FALSE(
        h->documentSessions().applyConstraint(SketchEditorConstraintKind::coincident));  // nothing selected

    editor.selection = {SketchSelection::endpoint(DOdi::EndpointRef::end(0)), SketchSelection::endpoint(DOdi::EndpointRef::start(1))};
    factory->log->take();
    ASSERT_TRUE(h->documentSessions().applyConstraint(SketchEditorConstraintKind::coincident));
    const DOdi::Sketch written = *h->currentlyViewingSketch();
    EXPECT_EQ(written.constraints().size(), 1u);
    EXPECT_EQ(written.segments()[0].end(), (Vec2d{11, 1}));  // the first point moved onto the second
    EXPECT_EQ(written.segments()[1].start(), (Vec2d{11, 1}));
    const std::vector<std::string> calls = factory->log->take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sketch.updateSketch()"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "sketch.clearEditorSelection()"), calls.end());
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());  // the palette takes no undo step of its own
}

}  // namespace
}  // namespace zintrel
