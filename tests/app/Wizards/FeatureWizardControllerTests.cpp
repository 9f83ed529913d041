#include <gtest/gtest.h>

#include <numbers>

#include "SharedUIModel/UIModel/FeatureWizardController.hpp"
#include "WizardTestSupport.hpp"

namespace zintrel {
namespace {

using namespace wizardtest;

class FeatureWizardControllerTest : public WizardFixture {
protected:
    std::shared_ptr<FeatureWizardController> wizard(FeatureWizardMode mode = FeatureWizardMode::extrude) {
        FeatureWizardArguments arguments = featureWizardArguments(mode);
        arguments.onFeatureCreated = [this](const DOdi::Feature& feature) { created.push_back(feature); };
        arguments.onSwitchToDocumentView = [this] { switches.push_back("document"); };
        arguments.onSwitchToSketchView = [this] { switches.push_back("sketch"); };
        arguments.editingFeatureBinding = editingFeature;
        arguments.isEditingBinding = isEditing;
        return FeatureWizardController::create(std::move(arguments));
    }

    // An extrude of the sketch already in the part (edit mode's subject), as one undo step.
    DOdi::Feature addExtrude(double height = 5, DOdi::BooleanOperation operation = DOdi::BooleanOperation::none) {
        const DOdi::Feature feature(DOdi::Extrude(UUID::random(), "Extrude 1", sketch.id(), height, Angle::zero(), operation));
        hubRef->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
            part.features.push_back(feature);
            part.cache.setProfile(feature.id(), {rectangleRegion().profile()}, {circleRegion().profile()});
        });
        original = currentPart();
        return feature;
    }

    std::vector<DOdi::Feature> created;
    std::vector<std::string> switches;
    WizardBinding<std::optional<DOdi::Feature>> editingFeature = WizardBinding<std::optional<DOdi::Feature>>::holding(std::nullopt);
    WizardBinding<bool> isEditing = WizardBinding<bool>::holding(false);
};

// The extrude of the table: a click in the ring, a Shift-click on the circle, Next, the
// parameters, Done; one undo step takes it all back.
TEST_F(FeatureWizardControllerTest, AnExtrudeIsPickedPreviewedAndKeptAsOneStep) {
    LogCapture capture;
    const auto w = wizard();
    const auto counter = ChangeCounter::following([&] { (void)w->state(); });
    const int& changes = counter->changes;
    w->appear();
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"sketch.enterRegionSelectionMode()"});
    EXPECT_EQ(w->title(), "Extrude - Select Region");
    EXPECT_FALSE(w->canProceed());
    EXPECT_FALSE(w->handleReturn());

    pickRing();
    EXPECT_TRUE(w->state().hasBoundary);
    EXPECT_EQ(w->state().holeCount, 1);
    EXPECT_GE(changes, 3);
    ASSERT_TRUE(w->canProceed());
    const std::size_t steps = undoSteps();
    w->goToParameters();

    const DOdi::PartV1_0 previewed = currentPart();
    ASSERT_EQ(previewed.features.size(), 2u);
    const DOdi::Extrude* preview = previewed.features.back().extrude();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->name, "Extrude 1");
    EXPECT_EQ(preview->sketchId, sketch.id());
    EXPECT_EQ(preview->height, 5.0);
    EXPECT_EQ(preview->draftAngle.radians(), 0.0);
    EXPECT_EQ(preview->booleanOperation, DOdi::BooleanOperation::none);
    const DOdi::DocCache::CachedFeatureProfile* cached = previewed.cache.profile(preview->id());
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->boundaryProfiles, std::vector<DOdi::Profile>{rectangleRegion().profile()});
    EXPECT_EQ(cached->holeProfiles, std::vector<DOdi::Profile>{circleRegion().profile()});
    EXPECT_FALSE(cached->isStale);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(w->currentPage(), 1);
    EXPECT_EQ(w->title(), "Extrude - Set Parameters");
    EXPECT_TRUE(w->offersBack());
    EXPECT_EQ(switches, std::vector<std::string>{"document"});
    // The write refreshes the document scene once (the sketch stays selected, so the hub's refresh of
    // the active scene goes to the sketch as well).
    EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 1);
    EXPECT_EQ(linesStartingWith(capture, "\u2705 FeatureWizardView: Created preview feature "),
              std::vector<std::string>{"\u2705 FeatureWizardView: Created preview feature " + preview->id().uuidString()});

    // Numbers are stored as typed, angles in radians; each change is written and shown once.
    w->setExtrudeHeight(120);
    w->setDraftAngle(-60);
    EXPECT_EQ(currentPart().features.back().extrude()->height, 120.0);
    EXPECT_EQ(currentPart().features.back().extrude()->draftAngle.radians(), -60 * Angle::pi / 180);
    w->setDraftAngle(10);
    EXPECT_EQ(currentPart().features.back().extrude()->draftAngle.radians(), 0.17453292519943295);
    factory->log->take();
    w->setBooleanOperation(DOdi::BooleanOperation::subtract);
    EXPECT_EQ(currentPart().features.back().extrude()->booleanOperation, DOdi::BooleanOperation::subtract);
    EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 1);
    w->setBooleanOperation(DOdi::BooleanOperation::none);
    EXPECT_EQ(currentPart().features.back().extrude()->booleanOperation, DOdi::BooleanOperation::none);
    EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 1);
    w->setBooleanOperation(DOdi::BooleanOperation::none);  // no change, nothing written
    EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 0);
    EXPECT_EQ(undoSteps(), steps + 1);

    ASSERT_TRUE(w->handleReturn());  // Done
    EXPECT_FALSE(isPresented.get());
    EXPECT_EQ(hubRef->documentSessions().selectedFeatureID(), preview->id());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].id(), preview->id());
    EXPECT_EQ(linesStartingWith(capture, "\u2705 FeatureWizardView: Completed"),
              std::vector<std::string>{"\u2705 FeatureWizardView: Completed extrude feature"});
    w->disappear();
    EXPECT_EQ(currentPart().features.size(), 2u);  // the host's closing takes nothing back after Done
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_FALSE(sketchScene()->regionSelection);
    EXPECT_FALSE(sketchScene()->onRegionSelected);

    hubRef->undoCheckpoints().undo();
    EXPECT_EQ(currentPart(), original);
    EXPECT_EQ(currentPart().cache.featureProfiles.size(), 0u);
}

// Every way out of an opening that does not finish leaves the part and the history as they were.
TEST_F(FeatureWizardControllerTest, AnOpeningThatDoesNotFinishLeavesNothing) {
    const struct {
        const char* what;
        std::function<void(FeatureWizardController&)> leave;
    } cases[] = {
        {"Cancel on page 0", [](FeatureWizardController& w) { w.cancelWizard(); }},
        {"Cancel on page 1", [](FeatureWizardController& w) { w.goToParameters(); w.setExtrudeHeight(9); w.cancelWizard(); }},
        {"Back, then Cancel", [](FeatureWizardController& w) { w.goToParameters(); w.goBack(); w.cancelWizard(); }},
        {"Back, Next, Cancel", [](FeatureWizardController& w) { w.goToParameters(); w.goBack(); w.goToParameters(); w.cancelWizard(); }},
        // The host closes the panel (a drawing tool chosen): only the disappearance runs.
        {"closed from outside on page 1", [](FeatureWizardController& w) { w.goToParameters(); w.setDraftAngle(3); }},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        const std::size_t steps = undoSteps();
        isPresented.set(true);
        const auto w = wizard();
        w->appear();
        pickRing();
        c.leave(*w);
        w->disappear();
        EXPECT_EQ(currentPart(), original) << c.what;
        EXPECT_TRUE(currentPart().cache.featureProfiles.empty()) << c.what;
        EXPECT_EQ(undoSteps(), steps) << c.what;
        const bool previewed = std::string(c.what) != "Cancel on page 0";
        EXPECT_EQ(linesStartingWith(capture, "\U0001f5d1\ufe0f FeatureWizardView: Removed preview feature ").empty(), !previewed)
            << c.what;
    }
}

// Back and Next make a new preview with the first free name and a new id; Done leaves one step.
TEST_F(FeatureWizardControllerTest, BackAndNextMakeANewPreviewInTheSameStep) {
    hubRef->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& part) {
        part.features.emplace_back(DOdi::Extrude(UUID::random(), "Extrude 1", UUID::random(), 1, Angle::zero(), DOdi::BooleanOperation::none));
    });
    original = currentPart();
    const std::size_t steps = undoSteps();
    const auto w = wizard();
    w->appear();
    pickRing();
    w->goToParameters();
    const UUID first = currentPart().features.back().id();
    EXPECT_EQ(currentPart().features.back().name(), "Extrude 2");
    w->goBack();
    EXPECT_EQ(w->currentPage(), 0);
    EXPECT_EQ(switches, (std::vector<std::string>{"document", "sketch"}));
    EXPECT_EQ(currentPart(), original);
    // The panel's lists stay while the scene starts its picks afresh.
    EXPECT_TRUE(w->state().hasBoundary);
    EXPECT_TRUE(w->canProceed());
    sketchScene()->selectedProfiles = SketchSceneControl::SelectedProfiles{{rectangleRegion().profile()}, {}};
    w->goToParameters();
    const DOdi::Feature second = currentPart().features.back();
    EXPECT_NE(second.id(), first);
    EXPECT_EQ(second.name(), "Extrude 2");
    EXPECT_TRUE(currentPart().cache.profile(second.id())->holeProfiles.empty());  // the scene's picks win
    EXPECT_EQ(currentPart().cache.profile(first), nullptr);
    w->createFeature();
    EXPECT_EQ(undoSteps(), steps + 1);
    hubRef->undoCheckpoints().undo();
    EXPECT_EQ(currentPart(), original);
}

// Someone else changes the part while the panel is open (the assistant applies a part): Cancel takes
// only the panel's own change back and leaves theirs, with their step.
TEST_F(FeatureWizardControllerTest, CancelKeepsWhatOthersChangedMeanwhile) {
    const auto w = wizard();
    w->appear();
    pickRing();
    w->goToParameters();
    const UUID preview = currentPart().features.back().id();
    hubRef->pushUndoCheckpoint();
    const DOdi::Sketch theirs = ringSketch("Assistant's Sketch");
    hubRef->documentSessions().modifyCurrentPart(
        [&](DOdi::PartV1_0& part) { part.features.push_back(theirs); });
    const std::size_t steps = undoSteps();
    w->setExtrudeHeight(7);
    w->cancelWizard();
    const DOdi::PartV1_0 after = currentPart();
    ASSERT_EQ(after.features.size(), 2u);
    EXPECT_EQ(after.features[0], original.features[0]);
    EXPECT_EQ(after.features[1].id(), theirs.id());
    EXPECT_EQ(after.cache.profile(preview), nullptr);
    EXPECT_EQ(undoSteps(), steps);
}

// A revolve needs its axis: Next waits for it, the axis comes from the scene, 360 degrees are
// stored as 2π. After Back the axis must be picked again; a failed Next takes no step.
TEST_F(FeatureWizardControllerTest, ARevolveWaitsForItsAxis) {
    LogCapture capture;
    const auto w = wizard(FeatureWizardMode::revolve);
    w->appear();
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"sketch.enterRegionSelectionMode(axis)"});
    EXPECT_EQ(w->title(), "Revolve - Select Region");
    pickRing();
    EXPECT_FALSE(w->canProceed());
    EXPECT_FALSE(w->handleReturn());
    const Axis axis{{20, -10, 0}, {0, 1, 0}};
    sketchScene()->selectedAxis = axis;
    sketchScene()->onAxisSelected(1);
    EXPECT_TRUE(w->state().hasAxis);
    const std::size_t steps = undoSteps();
    ASSERT_TRUE(w->handleReturn());
    const DOdi::PartV1_0 previewed = currentPart();
    const DOdi::Revolve* revolve = previewed.features.back().revolve();
    ASSERT_NE(revolve, nullptr);
    EXPECT_EQ(revolve->name, "Revolve 1");
    EXPECT_EQ(revolve->axis, axis);
    EXPECT_EQ(revolve->angle.radians(), 2 * std::numbers::pi);
    EXPECT_EQ(undoSteps(), steps + 1);
    w->setRevolveAngle(90);
    EXPECT_EQ(currentPart().features.back().revolve()->angle.radians(), 90 * Angle::pi / 180);

    w->goBack();
    EXPECT_TRUE(w->canProceed());  // the panel still lists boundary and axis
    sketchScene()->selectedProfiles = SketchSceneControl::SelectedProfiles{{rectangleRegion().profile()}, {}};
    w->goToParameters();
    EXPECT_EQ(linesStartingWith(capture, "\u26a0\ufe0f FeatureWizardView: "),
              std::vector<std::string>{"\u26a0\ufe0f FeatureWizardView: Missing axis for revolve"});
    EXPECT_FALSE(w->state().selectedAxis.has_value());
    EXPECT_EQ(w->currentPage(), 0);
    EXPECT_EQ(currentPart(), original);
    EXPECT_EQ(undoSteps(), steps);
}

// Picks follow the scene: a hole picked twice is gone again, and a deselection removes every equal
// profile; boundaries pile up.
TEST_F(FeatureWizardControllerTest, PicksFollowTheScene) {
    const auto w = wizard();
    w->appear();
    sketchScene()->onRegionSelected(circleRegion(), true);
    EXPECT_EQ(w->state().holeCount, 1);
    EXPECT_FALSE(w->state().hasBoundary);
    sketchScene()->onRegionSelected(circleRegion(), true);
    EXPECT_EQ(w->state().holeCount, 2);
    sketchScene()->onRegionDeselected(circleRegion(), true);
    EXPECT_EQ(w->state().holeCount, 0);
    sketchScene()->onRegionSelected(rectangleRegion(), false);
    sketchScene()->onRegionSelected(circleRegion(), false);
    EXPECT_EQ(w->state().boundaryProfiles.size(), 2u);
    sketchScene()->onRegionDeselected(rectangleRegion(), false);
    EXPECT_TRUE(w->state().hasBoundary);
    sketchScene()->onRegionDeselected(circleRegion(), false);
    EXPECT_FALSE(w->state().hasBoundary);
    // A parameter on page 0 writes nothing.
    w->setExtrudeHeight(30);
    EXPECT_EQ(currentPart(), original);
    // Handlers of a panel that is gone do nothing.
    w->disappear();
    EXPECT_FALSE(sketchScene()->onRegionSelected);
}

// Next and Done that cannot go on: no sketch viewed (deleted meanwhile, or never), no boundary, no
// feature to complete, the preview removed by other means.
TEST_F(FeatureWizardControllerTest, WhatCannotGoOnChangesNothing) {
    {
        LogCapture capture;
        const auto w = wizard();
        w->appear();
        pickRing();
        hubRef->documentSessions().setSelectedFeatureID(std::nullopt);  // the sketch is no longer viewed
        const std::size_t steps = undoSteps();
        w->goToParameters();
        EXPECT_EQ(linesStartingWith(capture, "\u26a0\ufe0f"),
                  std::vector<std::string>{"\u26a0\ufe0f FeatureWizardView: Cannot create feature - missing sketch, document, or boundary"});
        EXPECT_EQ(w->currentPage(), 0);
        EXPECT_EQ(currentPart(), original);
        EXPECT_EQ(undoSteps(), steps);
        w->cancelWizard();
        w->disappear();
        hubRef->documentSessions().setSelectedFeatureID(sketch.id());
    }
    {
        LogCapture capture;
        isPresented.set(true);
        const auto w = wizard();
        w->appear();
        w->goToParameters();  // no boundary
        EXPECT_EQ(linesStartingWith(capture, "\u26a0\ufe0f").size(), 1u);
        w->createFeature();
        EXPECT_EQ(linesStartingWith(capture, "\u26a0\ufe0f").back(), "\u26a0\ufe0f FeatureWizardView: No feature to complete");
        EXPECT_FALSE(isPresented.get());
        w->disappear();
        EXPECT_EQ(currentPart(), original);
    }
    {
        LogCapture capture;
        isPresented.set(true);
        const auto w = wizard();
        w->appear();
        pickRing();
        w->goToParameters();
        hubRef->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& part) { part.features.pop_back(); });
        primary->setHasUnsavedChanges(false);
        w->createFeature();
        EXPECT_TRUE(linesStartingWith(capture, "\u2705 FeatureWizardView: Completed").empty());
        EXPECT_TRUE(created.empty());
        EXPECT_TRUE(primary->hasUnsavedChanges());
        EXPECT_FALSE(isPresented.get());
        w->disappear();
    }
}

// An existing extrude edited in place: page 1 at once, three changes and one step; Cancel puts the
// old values and the history back, Done keeps the changes as that one step.
TEST_F(FeatureWizardControllerTest, AnEditedExtrudeChangesInPlaceAsOneStep) {
    const DOdi::Feature feature = addExtrude(5, DOdi::BooleanOperation::join);
    for (const bool done : {false, true}) {
        LogCapture capture;
        isPresented.set(true);
        editingFeature.set(feature);
        isEditing.set(true);
        switches.clear();
        const std::size_t steps = undoSteps();
        const auto w = wizard();
        w->appear();
        EXPECT_TRUE(w->isEditMode());
        EXPECT_EQ(w->currentPage(), 1);
        EXPECT_FALSE(w->offersBack());
        EXPECT_EQ(w->title(), "Edit Extrude - Set Parameters");
        EXPECT_EQ(w->state().booleanOperation, DOdi::BooleanOperation::join);
        EXPECT_EQ(w->state().extrudeHeight, 5.0);
        EXPECT_EQ(switches, std::vector<std::string>{"document"});
        EXPECT_TRUE(sketchScene()->regionSelection);  // as the panel has always done
        EXPECT_TRUE(w->canProceed());
        factory->log->take();
        // Each change evaluated once: the write's refresh, none of the panel's own.
        for (double height : {6.0, 7.0, 8.0}) w->setExtrudeHeight(height);
        EXPECT_EQ(count(factory->log->take(), "document.refresh()"), 3);
        EXPECT_EQ(currentPart().features.back().extrude()->height, 8.0);
        EXPECT_EQ(undoSteps(), steps + 1);
        if (done) {
            w->createFeature();
            EXPECT_EQ(linesStartingWith(capture, "\u2705 FeatureWizardView: Completed"),
                      std::vector<std::string>{"\u2705 FeatureWizardView: Completed extrude feature"});
            EXPECT_EQ(hubRef->documentSessions().selectedFeatureID(), feature.id());
        } else {
            w->cancelWizard();
        }
        // The host clears the bindings when the flag turns false; the panel then goes.
        editingFeature.set(std::nullopt);
        isEditing.set(false);
        w->disappear();
        if (done) {
            EXPECT_EQ(currentPart().features.back().extrude()->height, 8.0);
            EXPECT_EQ(undoSteps(), steps + 1);
            hubRef->undoCheckpoints().undo();
        }
        EXPECT_EQ(currentPart(), original);
        EXPECT_EQ(undoSteps(), steps);
    }
}

// Others' change on top of the edit's step: Cancel gives the edited feature its old values back and
// keeps the rest. A feature of the other kind, or the editing flag off, opens in create mode.
TEST_F(FeatureWizardControllerTest, EditModeTakesBackOnlyItsFeatureAndNeedsItsOwnKind) {
    const DOdi::Feature feature = addExtrude(5);
    editingFeature.set(feature);
    isEditing.set(true);
    {
        const auto w = wizard();
        w->appear();
        w->setDraftAngle(12);
        hubRef->pushUndoCheckpoint();
        hubRef->documentSessions().modifyCurrentPart(
            [](DOdi::PartV1_0& part) { part.name = "Renamed by the assistant"; });
        w->cancelWizard();
        w->disappear();
        EXPECT_EQ(currentPart().features, original.features);
        EXPECT_EQ(currentPart().name, "Renamed by the assistant");
        hubRef->undoCheckpoints().undo();
        hubRef->undoCheckpoints().undo();
        EXPECT_EQ(currentPart(), original);
    }
    {
        const auto w = wizard(FeatureWizardMode::revolve);
        w->appear();
        EXPECT_FALSE(w->isEditMode());
        EXPECT_EQ(w->currentPage(), 0);
        EXPECT_EQ(w->title(), "Revolve - Select Region");
        w->disappear();
    }
    {
        isEditing.set(false);
        const auto w = wizard();
        w->appear();
        EXPECT_FALSE(w->isEditMode());
        EXPECT_EQ(w->currentPage(), 0);
        // The flag coming later sets edit mode up then.
        isEditing.set(true);
        w->editingChanged();
        EXPECT_EQ(w->currentPage(), 1);
        EXPECT_EQ(w->wizardFeatureId(), feature.id());
        w->disappear();
        EXPECT_EQ(currentPart(), original);
    }
}

// Without a sketch scene the panel starts nothing; edit mode still opens on page 1.
TEST_F(FeatureWizardControllerTest, WithoutASketchSceneNothingStarts) {
    FeatureWizardArguments arguments;
    arguments.hub = hubRef;
    arguments.isPresented = isPresented;
    const auto w = FeatureWizardController::create(std::move(arguments));
    w->appear();
    EXPECT_EQ(w->currentPage(), 0);
    EXPECT_FALSE(sketchScene()->regionSelection);
    w->goToParameters();
    EXPECT_EQ(currentPart(), original);
    w->cancelWizard();
    w->disappear();
    EXPECT_FALSE(isPresented.get());
}

}  // namespace
}  // namespace zintrel
