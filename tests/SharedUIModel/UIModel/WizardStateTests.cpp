/*
 * Exercises the plain state behind the wizard dialogs without opening a window: extrude and
 * revolve, export, part properties, new sketch, and mates. In the feature wizard, a state holds
 * the fields a user edits in degrees, and an orchestrator holds the mode, sketch id and preview
 * id, then turns the state into a feature with angles in radians. The tests therefore go round
 * trips: configure from a document object, check the fields, build the object again and compare.
 * Several tests reuse one state or orchestrator from step to step, so the order of their
 * statements is part of what they check.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <numbers>

#include "SharedUIModel/UIModel/FeatureWizardState.hpp"
#include "SharedUIModel/UIModel/MateWizardState.hpp"
#include "SharedUIModel/UIModel/WizardStates.hpp"
#include "ZintrelCore/Document/Materials.hpp"

namespace zintrel {
namespace {

// Comparisons with NaN are false, so it shows which way a clamp or a search falls when its tests
// all fail. Being declared inside the namespace, it also hides the C library function nan that
// <cmath> may put in the global scope.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = std::numbers::pi;

// Each call draws a new random id, so two sketches made from equal segments still differ in their
// id. The segments are taken by value and moved on, which lets callers pass a braced list.
DOdi::Sketch sketchOf(std::vector<DOdi::ProfileSegment> segments) {
    return DOdi::Sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, std::move(segments), {}, {}, {});
}

// The draft is given in radians, as the document stores it, while the wizard state shows degrees.
// The sketch id inside is random and belongs to no sketch. The default operation, join, differs
// from a fresh state's none, so a test can see that it was loaded.
DOdi::Feature extrudeFeature(double height, double draftRadians, DOdi::BooleanOperation operation = DOdi::BooleanOperation::join) {
    return DOdi::Feature(DOdi::Extrude(UUID::random(), "E", UUID::random(), height, Angle::rad(draftRadians), operation));
}

TEST(FeatureWizardStateTest, PagesTitlesAndProceeding) {
    // Page 0 has the region title; the other pages tried, 1, 7 and -1, have the parameters title,
    // so a page number out of range still gives a usable text. Edit mode only puts "Edit " in
    // front.
    const struct {
        FeatureWizardMode mode;
        bool edit;
        int page;
        const char* title;
    } titles[] = {{FeatureWizardMode::extrude, false, 0, "Extrude - Select Region"},
                  {FeatureWizardMode::extrude, false, 1, "Extrude - Set Parameters"},
                  {FeatureWizardMode::revolve, true, 1, "Edit Revolve - Set Parameters"},
                  {FeatureWizardMode::revolve, true, 0, "Edit Revolve - Select Region"},
                  {FeatureWizardMode::extrude, false, 7, "Extrude - Set Parameters"},
                  {FeatureWizardMode::extrude, false, -1, "Extrude - Set Parameters"}};
    for (const auto& c : titles) {
        FeatureWizardState state(c.mode);
        state.isEditMode = c.edit;
        EXPECT_EQ(state.pageTitle(c.page), c.title);
    }

    // On page 0 a revolve needs both boundary and axis, while an extrude needs the boundary and
    // ignores the axis. Edit mode lifts these conditions, since the feature already exists: the
    // revolve row with neither flag still proceeds. Page 1 asks for nothing.
    const struct {
        FeatureWizardMode mode;
        int page;
        bool edit, boundary, axis, proceeds;
    } proceeding[] = {
        {FeatureWizardMode::revolve, 0, false, false, false, false}, {FeatureWizardMode::revolve, 0, false, true, false, false},
        {FeatureWizardMode::revolve, 0, false, true, true, true},    {FeatureWizardMode::revolve, 0, true, false, false, true},
        {FeatureWizardMode::extrude, 0, false, false, true, false},  {FeatureWizardMode::extrude, 0, false, true, false, true},
        {FeatureWizardMode::extrude, 1, false, false, false, true},
    };
    for (const auto& c : proceeding) {
        FeatureWizardState state(c.mode);
        state.currentPage = c.page;
        state.isEditMode = c.edit;
        state.hasBoundary = c.boundary;
        state.hasAxis = c.axis;
        // The mode is not part of the message. The revolve and extrude rows with page 0 and just a
        // boundary would print the same text, although one expects false and the other true.
        EXPECT_EQ(state.canProceedToNextPage(), c.proceeds) << c.page << c.edit << c.boundary << c.axis;
    }

    // These defaults matter further down: a height of 5 is how the next test sees that a sketch
    // loaded nothing.
    const FeatureWizardState fresh(FeatureWizardMode::extrude);
    EXPECT_EQ(fresh.extrudeHeight, 5.0);
    EXPECT_EQ(fresh.draftAngle, 0.0);
    EXPECT_EQ(fresh.revolveAngle, 360.0);
    EXPECT_EQ(fresh.booleanOperation, DOdi::BooleanOperation::none);
    EXPECT_FALSE(fresh.selectedAxis);
}

TEST(FeatureWizardStateTest, EditingLoadsParametersInDegreesAndAssemblingConvertsBack) {
    FeatureWizardState state(FeatureWizardMode::extrude);
    // Set before loading, so that the check below can tell whether configureForEdit overwrites it.
    state.holeCount = 2;
    // pi / 12 radians is 15 degrees. The check on the angle allows a small error because the
    // conversion may round; the height is copied without arithmetic and is compared exactly.
    state.configureForEdit(extrudeFeature(12.5, pi / 12));
    EXPECT_TRUE(state.isEditMode);
    EXPECT_TRUE(state.hasBoundary);
    EXPECT_FALSE(state.hasAxis);
    EXPECT_EQ(state.extrudeHeight, 12.5);
    EXPECT_NEAR(state.draftAngle, 15, 1e-12);
    EXPECT_EQ(state.booleanOperation, DOdi::BooleanOperation::join);
    EXPECT_EQ(state.holeCount, 2);  // the chosen regions stay

    // The first triple is a point, the second a direction. The point is off the origin, so losing
    // it on the way through the state would show up in the comparisons.
    const Axis axis{{1, 2, 3}, {0, 1, 0}};
    FeatureWizardState revolve(FeatureWizardMode::revolve);
    // Loading a revolve sets both hasBoundary and hasAxis, where the extrude above set just the
    // first. The quarter turn, pi / 2, becomes 90 degrees.
    revolve.configureForEdit(DOdi::Feature(DOdi::Revolve(UUID::random(), "R", UUID::random(), axis, Angle::rad(pi / 2),
                                                         DOdi::BooleanOperation::subtract)));
    EXPECT_NEAR(revolve.revolveAngle, 90, 1e-12);
    EXPECT_EQ(revolve.selectedAxis, axis);
    EXPECT_TRUE(revolve.hasBoundary && revolve.hasAxis);
    EXPECT_EQ(revolve.booleanOperation, DOdi::BooleanOperation::subtract);

    // A sketch only turns edit mode on.
    FeatureWizardState sketchState(FeatureWizardMode::extrude);
    sketchState.configureForEdit(DOdi::Feature(sketchOf({})));
    EXPECT_TRUE(sketchState.isEditMode);
    EXPECT_FALSE(sketchState.hasBoundary);
    EXPECT_EQ(sketchState.extrudeHeight, 5.0);

    // Assembling: the orchestrator's mode decides, angles go back to radians, ids are fresh.
    const UUID sketchId = UUID::random();
    // The sketch id of the built feature comes from the orchestrator, not from the feature that
    // was loaded into the state; that one carried a random id of its own.
    FeatureWizardOrchestrator extrudes(FeatureWizardMode::extrude, sketchId);
    const std::optional<DOdi::Feature> built = extrudes.assembleFeature(state);
    // An ASSERT, because the lines below dereference both the optional and the pointer to the
    // extrude.
    ASSERT_TRUE(built && built->extrude());
    EXPECT_EQ(built->extrude()->name, "Extrude");
    EXPECT_EQ(built->extrude()->sketchId, sketchId);
    EXPECT_NEAR(built->extrude()->draftAngle.radians(), pi / 12, 1e-15);
    EXPECT_EQ(built->extrude()->height, 12.5);
    FeatureWizardOrchestrator revolves(FeatureWizardMode::revolve, sketchId);
    const std::optional<DOdi::Feature> turned = revolves.assembleFeature(revolve);
    ASSERT_TRUE(turned && turned->revolve());
    EXPECT_EQ(turned->revolve()->name, "Revolve");
    // Compared bit for bit, unlike the draft above. The conversion has to give the same double as
    // 90 * pi / 180; multiplying by a precomputed factor may differ in the last bit and fail here.
    EXPECT_EQ(turned->revolve()->angle.radians(), 90 * pi / 180);
    EXPECT_EQ(turned->revolve()->axis, axis);
    EXPECT_FALSE(revolves.assembleFeature(state));  // an extrude's state has no axis for a revolve
}

TEST(FeatureWizardStateTest, ClampsProfilesAndAxisLines) {
    // The limits are -50 to 50 for the height, -45 to 45 for the draft and 1 to 360 for the
    // revolve angle, so a revolve of 0 becomes 1. NaN ends at the upper limit in all three, so a
    // clamp that lets NaN through fails. The functions share one signature, which lets the table
    // hold them as plain pointers.
    const struct {
        double (*clamp)(double);
        double value, expected;
    } clamps[] = {{FeatureWizardState::clampHeight, -80, -50},     {FeatureWizardState::clampHeight, 80, 50},
                  {FeatureWizardState::clampHeight, 12.5, 12.5},   {FeatureWizardState::clampHeight, nan, 50},
                  {FeatureWizardState::clampDraftAngle, nan, 45},  {FeatureWizardState::clampDraftAngle, -46, -45},
                  {FeatureWizardState::clampRevolveAngle, 0, 1},   {FeatureWizardState::clampRevolveAngle, 720, 360},
                  {FeatureWizardState::clampRevolveAngle, nan, 360}, {FeatureWizardState::clampHeight, -INFINITY, -50}};
    for (const auto& c : clamps) EXPECT_EQ(c.clamp(c.value), c.expected) << c.value;

    using DOdi::ProfileSegment;
    const std::vector<ProfileSegment> segments{ProfileSegment::line({0, 0}, {1, 0}), ProfileSegment::line({1, 0}, {1, 1})};
    // Just the segments count: one profile carries an index list and the other none, and they
    // still match. The two checks below add that the order of the segments and their number must
    // agree.
    EXPECT_TRUE(FeatureWizardState::profilesMatch({segments, std::vector<std::int64_t>{0, 1}}, {segments, std::nullopt}));
    EXPECT_FALSE(FeatureWizardState::profilesMatch({segments, std::nullopt}, {{segments[1], segments[0]}, std::nullopt}));
    EXPECT_FALSE(FeatureWizardState::profilesMatch({segments, std::nullopt}, {{segments[0]}, std::nullopt}));

    const DOdi::Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {0, 5}),
                                          ProfileSegment::arc({0, 5}, {5, 5}, 3, ArcDirection::counterclockwise),
                                          ProfileSegment::chamfer({5, 5}, {9, 5}), ProfileSegment::line({9, 5}, {0, 5}),
                                          ProfileSegment::line({0, 0}, {3, 0})});
    EXPECT_EQ(FeatureWizardState::findAxisSegmentIndex(Axis{{7, 7, 7}, {2, 0, 0}}, sketch), 3);  // antiparallel counts
    EXPECT_EQ(FeatureWizardState::findAxisSegmentIndex(Axis{{0, 0, 0}, {0, -1, 0}}, sketch), 0);
    // A direction without length is parallel to nothing. The next checks cover the normal of the
    // xy plane, a missing axis and a NaN component, which also find no segment instead of falling
    // back to the first.
    EXPECT_FALSE(FeatureWizardState::findAxisSegmentIndex(Axis{{0, 0, 0}, {0, 0, 0}}, sketch));
    EXPECT_FALSE(FeatureWizardState::findAxisSegmentIndex(Axis{{0, 0, 0}, {0, 0, 1}}, sketch));
    EXPECT_FALSE(FeatureWizardState::findAxisSegmentIndex(std::nullopt, sketch));
    EXPECT_FALSE(FeatureWizardState::findAxisSegmentIndex(Axis{{0, 0, 0}, {nan, 0, 0}}, sketch));
}

TEST(FeatureWizardStateTest, TheOrchestratorsPagesPreviewAndCancel) {
    FeatureWizardOrchestrator o(FeatureWizardMode::extrude, UUID::random());
    // The rows are one sequence on one orchestrator, so each depends on the page the row before it
    // left. Going from 0 to 1 shows the preview and from 1 to 0 hides it. Staying on a page does
    // nothing, and neither does reaching page 1 from page 2, so the last row expects none although
    // it ends on the preview's page.
    const struct {
        int to;
        WizardPageAction action;
    } pages[] = {{0, WizardPageAction::none}, {1, WizardPageAction::showPreview}, {1, WizardPageAction::none},
                 {0, WizardPageAction::hidePreview}, {2, WizardPageAction::none}, {1, WizardPageAction::none}};
    for (const auto& c : pages) EXPECT_EQ(o.onPageChanged(c.to), c.action) << c.to;
    EXPECT_EQ(o.currentPage(), 1);

    // Cancelling depends on the preview id: without one there is nothing to take out of the
    // document. With one, the action carries that id, and comparing actions compares the ids too.
    EXPECT_EQ(o.cancelAction(), WizardCancelAction::closeOnly());
    const UUID preview = UUID::random();
    o.setPreviewFeatureId(preview);
    EXPECT_EQ(o.cancelAction(), WizardCancelAction::removeFeature(preview));
    EXPECT_NE(o.cancelAction(), WizardCancelAction::removeFeature(UUID::random()));

    const DOdi::Feature edited = extrudeFeature(3, 0);
    // Editing makes the edited feature its own preview, replacing the id set above. Edit mode must
    // then win over the preview id in cancelAction, or cancelling would delete the user's feature.
    o.configureForEdit(edited);
    EXPECT_TRUE(o.isEditMode());
    EXPECT_EQ(o.previewFeatureId(), edited.id());
    EXPECT_EQ(o.editingFeature(), edited);
    EXPECT_EQ(o.cancelAction(), WizardCancelAction::closeOnly());  // the edited feature stays
    FeatureWizardOrchestrator sketchEdit(FeatureWizardMode::extrude, UUID::random());
    // A sketch is no extrude or revolve, so its id is not taken as a preview.
    sketchEdit.configureForEdit(DOdi::Feature(sketchOf({})));
    EXPECT_FALSE(sketchEdit.previewFeatureId());

    FeatureWizardState noBoundary(FeatureWizardMode::extrude);
    EXPECT_FALSE(o.assembleFeature(noBoundary));
    // The same state gives nothing from a revolve orchestrator, which needs the axis, and a
    // feature from an extrude one. The mode the state was made with does not stop that.
    FeatureWizardState noAxis(FeatureWizardMode::revolve);
    noAxis.hasBoundary = true;
    EXPECT_FALSE(FeatureWizardOrchestrator(FeatureWizardMode::revolve, UUID::random()).assembleFeature(noAxis));
    EXPECT_TRUE(FeatureWizardOrchestrator(FeatureWizardMode::extrude, UUID::random()).assembleFeature(noAxis));
}

TEST(WizardStatesTest, ExportQualityAndItsText) {
    // The scale is logarithmic: the detail is 10 to the power of (-1 - slider / 50), so 50 steps
    // make it ten times finer. Slider 50 gives 10^-2 = 0.01.
    const struct {
        double slider, detail;
    } pairs[] = {{0, 0.1}, {50, 0.01}, {100, 0.001}};
    for (const auto& c : pairs) {
        EXPECT_NEAR(ExportWizardState::sliderValueToDetailLevel(c.slider), c.detail, 1e-15);
        EXPECT_NEAR(ExportWizardState::detailLevelToSliderValue(c.detail), c.slider, 1e-9);
    }
    EXPECT_NEAR(ExportWizardState::sliderValueToDetailLevel(150), 0.0001, 1e-15);  // not clamped
    // This direction is clamped to 0 to 100, unlike the one above. A detail of 0.5 would come out
    // near -35 and gives 0; 0.0001 would be 150 and gives 100. NaN and negative numbers, which
    // have no usable logarithm, get fixed ends as well.
    EXPECT_EQ(ExportWizardState::detailLevelToSliderValue(0.5), 0);
    EXPECT_EQ(ExportWizardState::detailLevelToSliderValue(nan), 0);
    EXPECT_EQ(ExportWizardState::detailLevelToSliderValue(0.0001), 100);
    EXPECT_EQ(ExportWizardState::detailLevelToSliderValue(-1), 100);
    // Four decimals whatever the locale.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // German writes a decimal comma, which would show up in the text. Where this locale is not
    // installed, setlocale changes nothing and the checks run under the previous one. The previous
    // name was copied to a string because a later setlocale call may overwrite the buffer it came
    // from.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ExportWizardState::formatDetailLevel(0.001), "0.0010");
    EXPECT_EQ(ExportWizardState::formatDetailLevel(0.01), "0.0100");
    EXPECT_EQ(ExportWizardState::formatDetailLevel(0.1), "0.1000");
    // The locale belongs to the whole process, so it must be put back for the tests that follow.
    // The checks before it are EXPECTs, which do not leave the function on failure and so cannot
    // skip this.
    std::setlocale(LC_NUMERIC, previous.c_str());
    const ExportWizardState fresh;
    EXPECT_EQ(fresh.detailLevel, 0.01);
    EXPECT_EQ(fresh.selectedFormat, ExportFormat::stl);
}

TEST(WizardStatesTest, PartPropertiesAndOneCheckpointPerOpening) {
    const std::vector<MaterialEntry>& catalogue = MaterialDatabase::allMaterials();
    // Stops the test here if the catalogue is too short, since entry 1 is read below.
    ASSERT_GE(catalogue.size(), 2u);
    PartPropertiesState state;
    // One below the range, one past its end, and the smallest int: an index that selects nothing
    // must give the default material instead of reading outside the catalogue.
    for (const int index : {-1, static_cast<int>(catalogue.size()), std::numeric_limits<int>::min()}) {
        state.selectedMaterialIndex = index;
        EXPECT_EQ(state.currentProperties().materialId, MaterialDatabase::defaultMaterialId) << index;
    }
    state.selectedMaterialIndex = 1;
    EXPECT_EQ(state.currentProperties().materialId, catalogue[1].id());
    EXPECT_FALSE(state.currentProperties().materialTint);

    // A tint round trip keeps the strength in the fourth component.
    const DOdi::PartProperties tinted{catalogue[1].id(), Vec4f{0.1f, 0.2f, 0.3f, 0.9f}};
    state.configureFrom(tinted);
    EXPECT_EQ(state.selectedMaterialIndex, 1);
    EXPECT_TRUE(state.tintEnabled);
    EXPECT_EQ(state.tintStrength, 0.9f);
    EXPECT_EQ(state.currentProperties(), tinted);
    // An unknown material selects the first entry; no tint resets the tint fields.
    state.configureFrom(DOdi::PartProperties{"no.such.material", std::nullopt});
    // The state still held index 1 and an enabled tint from the step before, so these checks see a
    // real reset and not just the initial values.
    EXPECT_EQ(state.selectedMaterialIndex, 0);
    EXPECT_FALSE(state.tintEnabled);
    EXPECT_EQ(state.tintR, 1.0f);
    EXPECT_EQ(state.tintG, 0.0f);
    EXPECT_EQ(state.tintB, 0.0f);
    EXPECT_EQ(state.tintStrength, 0.5f);

    PartPropertiesOrchestrator orchestrator(tinted);
    // The question changes the orchestrator: the first call answers true and marks the checkpoint
    // as pushed, later ones answer false, and each is counted. That is why three calls give a
    // change count of 3. Asking once more, even in a log message, would alter the result.
    EXPECT_TRUE(orchestrator.shouldPushCheckpoint());
    EXPECT_FALSE(orchestrator.shouldPushCheckpoint());
    EXPECT_FALSE(orchestrator.shouldPushCheckpoint());
    EXPECT_EQ(orchestrator.changeCount(), 3);
    EXPECT_TRUE(orchestrator.checkpointPushed());
    EXPECT_EQ(orchestrator.snapshotForCancel(), tinted);
}

TEST(WizardStatesTest, SketchPlanes) {
    SketchCreationState state;
    EXPECT_FALSE(state.canCreate());
    state.selectedPlane = DOdi::SketchPlane::xz;
    EXPECT_TRUE(state.canCreate());
    for (const DOdi::SketchPlane& plane : {DOdi::SketchPlane::xy, DOdi::SketchPlane::xz, DOdi::SketchPlane::yz})
        EXPECT_TRUE(SketchCreationState::isStandardPlane(plane));
    // A copy of a standard plane moved by 1 is no longer standard, so the origin is compared and
    // not just the orientation.
    DOdi::SketchPlane moved = DOdi::SketchPlane::xz;
    moved.origin.y = 1;
    EXPECT_FALSE(SketchCreationState::isStandardPlane(moved));
}

TEST(MateWizardStateTest, ValidityValuesAndTheMateBuilt) {
    const UUID entryA = UUID::random();
    const UUID entryB = UUID::random();
    const UUID sub = UUID::random();
    const DOdi::GeometricReference a(entryA, UUID::random(), DOdi::FaceSelector::extrudeTop());
    const DOdi::GeometricReference b(entryB, UUID::random(), DOdi::FaceSelector::extrudeSide(2));

    MateWizardState state;
    EXPECT_FALSE(state.isValid());
    EXPECT_FALSE(state.buildMate(std::nullopt));  // no first face: no mate
    state.referenceA = a;
    // With just the first face chosen, lock is the one kind that is valid, as it ties down a
    // single part. A value is asked for by coincident and angle alone.
    for (const DOdi::MateKind kind : {DOdi::MateKind::coincident, DOdi::MateKind::coaxial, DOdi::MateKind::angle,
                                      DOdi::MateKind::parallel, DOdi::MateKind::perpendicular, DOdi::MateKind::tangent,
                                      DOdi::MateKind::lock}) {
        state.selectedKind = kind;
        EXPECT_EQ(state.isValid(), kind == DOdi::MateKind::lock);
        EXPECT_EQ(state.needsValue(), kind == DOdi::MateKind::coincident || kind == DOdi::MateKind::angle);
    }
    // The same occurrence twice is no mate; the same entry under another path is another occurrence.
    state.selectedKind = DOdi::MateKind::parallel;
    // Another feature and another face, but the same entry with the same empty path, so both
    // references lie on one occurrence. Adding the path step below is enough to make them two.
    state.referenceB = DOdi::GeometricReference(entryA, UUID::random(), DOdi::FaceSelector::extrudeBottom());
    EXPECT_FALSE(state.isValid());
    state.referenceB = DOdi::GeometricReference(entryA, UUID::random(), DOdi::FaceSelector::extrudeBottom(), {sub});
    EXPECT_TRUE(state.isValid());

    state.referenceB = b;
    // Value and flip stay set while the kind changes below, so each built mate shows what its kind
    // takes over. Angle converts 90 degrees to about 1.571 radians and drops the flip; coincident
    // keeps 90 as it is, and the flip too; parallel drops both.
    state.mateValue = 90;
    state.isFlipped = true;
    state.selectedKind = DOdi::MateKind::angle;
    // Dereferenced without a check, which relies on the two faces set above belonging to different
    // entries.
    const DOdi::AssemblyMate angle = *state.buildMate(std::nullopt);
    EXPECT_EQ(angle.value, 90 * pi / 180);
    EXPECT_FALSE(angle.flipped);
    state.selectedKind = DOdi::MateKind::coincident;
    const UUID existing = UUID::random();
    // Passing an id keeps it on the new mate, so an edited mate can take the place of the old one.
    const DOdi::AssemblyMate coincident = *state.buildMate(existing);
    EXPECT_EQ(coincident.id(), existing);
    EXPECT_EQ(coincident.value, 90);
    EXPECT_TRUE(coincident.flipped);
    EXPECT_EQ(coincident.referenceB, b);
    state.selectedKind = DOdi::MateKind::parallel;
    const DOdi::AssemblyMate parallel = *state.buildMate(std::nullopt);
    EXPECT_FALSE(parallel.value);
    EXPECT_FALSE(parallel.flipped);
    // The second face is still set in the state, yet a lock mate must not carry it.
    state.selectedKind = DOdi::MateKind::lock;
    const DOdi::AssemblyMate lock = *state.buildMate(std::nullopt);
    EXPECT_FALSE(lock.referenceB);
    EXPECT_EQ(lock.referenceA, a);
}

TEST(MateWizardStateTest, FaceNames) {
    const DOdi::Sketch sketch = sketchOf({});
    // All three parts below contain this same extrude, so its id alone does not tell which part is
    // meant; the entry and the path have to.
    const DOdi::Extrude extrude(UUID::random(), "Boss", sketch.id(), 5, Angle::zero(), DOdi::BooleanOperation::none);
    const DOdi::PartV1_0 inner(UUID::random(), "Inner Part", {sketch, extrude}, {}, DOdi::UnitSystem::mmgs, {});
    const DOdi::PartV1_0 shared(UUID::random(), "Shared", {sketch, extrude}, {}, DOdi::UnitSystem::mmgs, {});
    const DOdi::AssemblyEntry innerEntry = DOdi::AssemblyEntry::inlinePart(inner);
    const DOdi::AssemblyEntry instance = DOdi::AssemblyEntry::partInstance(shared.id(), "Copy A");
    // The shared part is defined in this inner assembly, while the top one has no definitions. The
    // instance can therefore be resolved just by looking in the scope the path leads to.
    const DOdi::AssemblyEntry subEntry =
        DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("Frame", {innerEntry, instance}, {{shared.id(), shared}}, {}));
    const DOdi::AssemblyEntry link = DOdi::AssemblyEntry::externalPart({"parts/Wheel.zpart", UUID::random(), std::nullopt});
    const DOdi::Assembly top("Top", {subEntry, link}, {}, {});
    const DOdi::PartV1_0 wheel(UUID::random(), "Wheel", {sketch, extrude}, {}, DOdi::UnitSystem::mmgs, {});
    // Stands in for loading linked files. It is asked with the id of the assembly entry, not the
    // id of the part, and knows the one link.
    const MateWizardState::PartResolver resolver = [&](const UUID& id) -> std::optional<DOdi::PartV1_0> {
        if (id == link.id()) return wheel;
        return std::nullopt;
    };
    const std::string dash = " \u2014 ";
    // Names are the path and part joined by slashes, then feature and face. Side numbers are shown
    // from 1, so index 0 reads "Side 1"; the largest index plus one no longer fits a signed 64-bit
    // integer, so the sum has to be unsigned. An unknown feature reads "Feature" and an unknown
    // entry "Part"; without a part the feature cannot be looked up either, even when its id is a
    // real one.
    const struct {
        DOdi::GeometricReference reference;
        std::string name;
    } cases[] = {
        {DOdi::GeometricReference(innerEntry.id(), extrude.id(), DOdi::FaceSelector::extrudeSide(0), {subEntry.id()}),
         "Frame/Inner Part" + dash + "Boss" + dash + "Side 1"},
        {DOdi::GeometricReference(instance.id(), extrude.id(), DOdi::FaceSelector::revolveTop(), {subEntry.id()}),
         "Frame/Copy A" + dash + "Boss" + dash + "Top"},
        {DOdi::GeometricReference(link.id(), extrude.id(), DOdi::FaceSelector::revolveBottom()), "Wheel" + dash + "Boss" + dash + "Bottom"},
        {DOdi::GeometricReference(link.id(), UUID::random(), DOdi::FaceSelector::revolveOuter()),
         "Wheel" + dash + "Feature" + dash + "Outer"},
        {DOdi::GeometricReference(UUID::random(), extrude.id(), DOdi::FaceSelector::extrudeTop()), "Part" + dash + "Feature" + dash + "Top"},
        // A path step naming nothing adds no name and keeps the scope.
        {DOdi::GeometricReference(link.id(), extrude.id(), DOdi::FaceSelector::revolveInner(), {UUID::random()}),
         "Wheel" + dash + "Boss" + dash + "Inner"},
        {DOdi::GeometricReference(UUID::random(), extrude.id(), DOdi::FaceSelector::extrudeBottom(), {subEntry.id()}),
         "Frame/Part" + dash + "Feature" + dash + "Bottom"},
        {DOdi::GeometricReference(innerEntry.id(), extrude.id(),
                                  DOdi::FaceSelector::extrudeSide(std::numeric_limits<std::int64_t>::max()), {subEntry.id()}),
         "Frame/Inner Part" + dash + "Boss" + dash + "Side 9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(MateWizardState::resolveDisplayName(c.reference, top, resolver), c.name);
}

}  // namespace
}  // namespace zintrel
