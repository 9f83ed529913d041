/*
 * Pins down which edit actions the hub offers, which scene call each one turns into, and how typed
 * constraint values become stored numbers. The routing test runs each action through all sixteen
 * combinations of four window conditions and compares the factory's log with a small model of the
 * rules. The remaining tests cover a clipboard that empties between asking and running, equality
 * and hashing of actions, and unit suffixes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using EditActionTest = HubFixture;
using Calls = std::vector<std::string>;

// Each action under each state of the window: whether it is offered, and what running it calls.
TEST_F(EditActionTest, ActionsAreOfferedAndRoutedByWhatTheWindowShows) {
    struct State {
        bool sketchViewed;
        bool scenes;
        bool selection;
        bool clipboard;
    };
    struct Expected {
        EditAction action;
        bool available;
        Calls calls;
    };
    // Being offered and having an effect are separate rules here. Copy, cut, delete and exitTool
    // depend on the viewed sketch and not on the scenes, so without scenes they are offered and
    // then call nothing. Paste needs the sketch scene even to be offered, because the clipboard is
    // asked through it.
    const auto expectations = [](const State& s) {
        const bool sketch = s.sketchViewed && s.scenes;
        const bool inSketch = s.sketchViewed;
        return std::vector<Expected>{
            {EditAction::paste(true), sketch && s.clipboard, {"sketch.pasteClipboard()"}},
            {EditAction::paste(false), sketch && s.clipboard, {"sketch.pasteClipboardGeometryOnly()"}},
            {EditAction::copy(), inSketch && s.selection, sketch ? Calls{"sketch.copySelection()"} : Calls{}},
            {EditAction::cut(), inSketch && s.selection, sketch ? Calls{"sketch.cutSelection()"} : Calls{}},
            {EditAction::delete_(), inSketch && s.selection, sketch ? Calls{"sketch.deleteSelection()"} : Calls{}},
            {EditAction::exitTool(), inSketch, sketch ? Calls{"sketch.exitTool()"} : Calls{}},
            {EditAction::resetCamera(), s.scenes, {inSketch ? "sketch.resetCamera()" : "document.resetCamera()"}},
            {EditAction::focusOnSelection(), inSketch || s.scenes,
             s.scenes ? Calls{inSketch ? "sketch.centerOnSelection()" : "document.focusOnSelection()"} : Calls{}},
            {EditAction::toggleWireframe(), s.scenes, {"document.showWireframe = true"}},
        };
    };
    // Each bit sets one condition. For example, 5 is a viewed sketch with a selection but without
    // scenes or clipboard: copy is offered, yet running it logs no call.
    for (int bits = 0; bits < 16; ++bits) {
        const State state{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        const DOdi::PartV1_0 body = part("Body");
        // A new hub for each state, so that no selection, scene or wireframe setting carries over
        // from the one before.
        const auto h = hub();
        h->documentSessions().setPrimarySession(partSession(body));
        if (state.scenes) h->setupScenes();
        // The part's first feature is its sketch and the second its extrude; selecting the extrude
        // leaves the window without a viewed sketch.
        h->documentSessions().setSelectedFeatureID(state.sketchViewed ? firstFeature(body)
                                                                      : body.features[1].id());
        h->sceneSwitching().setHasSketchSelection(state.selection);
        if (state.scenes) factory->sketchScene()->clipboard = state.clipboard;
        for (const Expected& e : expectations(state)) {
            SCOPED_TRACE(e.action.description() + " in state " + std::to_string(bits));
            factory->log->take();
            EXPECT_EQ(h->canPerformEditAction(e.action), e.available);
            // Asking whether paste is available may itself log sketch.canPaste, so the log is
            // emptied again before the action runs.
            factory->log->take();
            h->performEditAction(e.action);
            Calls calls = factory->log->take();
            std::erase(calls, "sketch.canPaste");  // asked again when it runs
            // Running an action that is not offered must call nothing: performEditAction checks
            // availability for itself and does not rely on the caller having asked.
            EXPECT_EQ(calls, e.available ? e.calls : Calls{});
            if (e.action == EditAction::toggleWireframe() && e.available)
                h->sceneSwitching().toggleWireframe();  // back off
        }
    }
}

TEST_F(EditActionTest, PasteAsksTheClipboardAgainWhenItRuns) {
    const DOdi::PartV1_0 body = part("Body");
    const auto h = hub();
    h->documentSessions().setPrimarySession(partSession(body));
    h->setupScenes();
    h->documentSessions().setSelectedFeatureID(firstFeature(body));
    factory->sketchScene()->clipboard = true;
    EXPECT_TRUE(h->canPerformEditAction(EditAction::paste(true)));
    factory->sketchScene()->clipboard = false;  // emptied by another window meanwhile
    factory->log->take();
    h->performEditAction(EditAction::paste(true));
    // The question is the only call logged. An earlier yes is not remembered, so no paste follows
    // once the clipboard is empty.
    EXPECT_EQ(factory->log->take(), Calls{"sketch.canPaste"});
}

TEST_F(EditActionTest, ActionsCompareAndHashByTheirPayloadOnlyForPaste) {
    EXPECT_EQ(EditAction::paste(true), EditAction::paste(true));
    EXPECT_NE(EditAction::paste(true), EditAction::paste(false));
    // The flag means something for paste alone, so a copy that carries it is still the same
    // action.
    EXPECT_EQ(EditAction::copy(), (EditAction{EditAction::Kind::copy, true}));
    const std::unordered_set<EditAction> all{EditAction::copy(), EditAction::cut(), EditAction::paste(true),
                                             EditAction::paste(false), EditAction::delete_(), EditAction::exitTool(),
                                             EditAction::resetCamera(), EditAction::focusOnSelection(),
                                             EditAction::toggleWireframe(), EditAction{EditAction::Kind::copy, true}};
    // Ten actions go in and nine remain, since the two copies fall together. This holds only while
    // the hash ignores the flag wherever equality does.
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(EditAction::delete_().description(), "delete");
}

// Typed values in the units constraint values are stored in: the suffix's kind decides.
TEST_F(EditActionTest, TypedConstraintValuesAreConvertedByTheirSuffix) {
    const auto h = hub();
    DOdi::PartV1_0 inches = part("Imperial");
    inches.unitSystem = DOdi::UnitSystem::ips;
    // Without explicit units the part's own apply, inches here, so 25.4mm gives 1; explicit units
    // win, so 1ft in mmgs gives 304.8. A bare number is taken as it stands, and angles come out in
    // degrees. Text that is no number, nan and the overflowing 1e999 all give no value.
    const struct {
        const char* input;
        std::optional<DOdi::UnitSystem> units;
        std::optional<double> value;
    } cases[] = {
        {"25.4mm", std::nullopt, 1.0},
        {"2", std::nullopt, 2.0},
        {"3.14159265rad", std::nullopt, 180.0},
        {"90deg", std::nullopt, 90.0},
        {" 10 cm ", DOdi::UnitSystem::mmgs, 100.0},
        {"1ft", DOdi::UnitSystem::mmgs, 304.8},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
    };
    h->documentSessions().setPrimarySession(partSession(inches));
    for (const auto& c : cases) {
        const std::optional<double> value = h->constraintValueResult(c.input, c.units);
        // Must stop the test on a mismatch, because the value is dereferenced next.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.input;
        if (value) {
            // The tolerance leaves room for the shortened pi in the table: 3.14159265 rad misses
            // 180 degrees by about 2e-7.
            EXPECT_NEAR(*value, *c.value, 1e-6) << c.input;
        }
    }
    // Without a part, millimetres.
    EXPECT_NEAR(*hub()->constraintValueResult("1in"), 25.4, 1e-12);
}

}  // namespace
}  // namespace zintrel
