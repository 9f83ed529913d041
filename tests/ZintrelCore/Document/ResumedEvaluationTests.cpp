// Evaluation that goes on from a checkpoint: what it makes is what an evaluation from the start
// makes (the same B-rep record for record and bit for bit, the same faces of the same features,
// only under identifiers of its own), from any checkpoint of the part or of an earlier form of it
// that shares the features before the checkpoint; the keys that tell which checkpoints a part may
// go on from change exactly from the first solid feature whose inputs change; and a cancelled
// evaluation stops with CancellationError, not as a failed feature.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/EvaluationEquality.hpp"

namespace zintrel::DOdi::resumedevaluationtests {
namespace {

using evaluationtest::canonicalForm;
using evaluationtest::firstDifference;

// A bracket as a user draws it: a plate, two through holes, a filleted pocket, a counterbore
// turned about its own axis, a boss standing on the plate (a body of its own) and a blind hole.
PartV1_0 bracket() {
    return DSLPRepParser::parseDocument(R"(Document("Bracket") {
  Sketch("Plate", plane: .xy) {
    Rectangle(center: (40, 30), width: 80, height: 60)
  }
  .extrude("Plate", height: 10)
  Sketch("Hole A", plane: .xy.offset(by: 10)) {
    Circle(center: (15, 15), radius: 3)
  }
  .extrude("Hole A", height: -10, operation: .subtract)
  Sketch("Hole B", plane: .xy.offset(by: 10)) {
    Circle(center: (65, 15), radius: 2.5)
  }
  .extrude("Hole B", height: -10, operation: .subtract)
  Sketch("Pocket", plane: .xy.offset(by: 10)) {
    Rectangle(center: (40, 40), width: 20, height: 10).fillet(2)
  }
  .extrude("Pocket", height: -4, operation: .subtract)
  Sketch("Counterbore", plane: .xz.offset(by: -45)) {
    Rectangle(center: (16.75, 9), width: 3.5, height: 4)
  }
  .revolve("Counterbore", axis: ((15, 45, 0), (0, 0, 1)), operation: .subtract)
  Sketch("Boss", plane: .xy.offset(by: 10)) {
    Circle(center: (65, 45), radius: 4)
  }
  .extrude("Boss", height: 6)
  Sketch("Blind hole", plane: .xy.offset(by: 10)) {
    Circle(center: (40, 15), radius: 2)
  }
  .extrude("Blind hole", height: -6, operation: .subtract)
})");
}

std::string formOf(const EvaluatedPart& evaluated, const PartV1_0& part) {
    return canonicalForm(evaluated.store->snapshot(), part);
}

// Every checkpoint of an evaluation, in order.
std::vector<std::shared_ptr<const EvaluationCheckpoint>> checkpointsOf(const PartV1_0& part) {
    std::vector<std::shared_ptr<const EvaluationCheckpoint>> checkpoints;
    EvaluationOptions options;
    options.afterSolidFeature = [&](std::size_t index, std::size_t, const BRepDocument& store,
                                    const std::vector<ShapeID>& bodies) {
        checkpoints.push_back(EvaluationCheckpoint::of(store, bodies, index + 1));
    };
    evaluate(part, options);
    return checkpoints;
}

EvaluatedPart resumed(const PartV1_0& part, std::shared_ptr<const EvaluationCheckpoint> checkpoint) {
    EvaluationOptions options;
    options.resumeFrom = std::move(checkpoint);
    return evaluate(part, options);
}

// The part with the value of its `index`-th solid feature (counting from 0) changed.
PartV1_0 edited(PartV1_0 part, std::size_t index, const std::function<void(Feature&)>& change) {
    std::size_t seen = 0;
    for (Feature& feature : part.features) {
        if ((feature.isExtrude() || feature.isRevolve()) && seen++ == index) {
            change(feature);
            break;
        }
    }
    return part;
}

TEST(ResumedEvaluation, TwoEvaluationsFromTheStartMakeTheSameForm) {
    const PartV1_0 part = bracket();
    const EvaluatedPart first = evaluate(part);
    const EvaluatedPart second = evaluate(part);
    EXPECT_EQ(first.bodies.size(), 2U);
    EXPECT_EQ(firstDifference(formOf(first, part), formOf(second, part)), "");
    // The identifiers themselves are drawn afresh: the forms compare the records around them.
    EXPECT_NE(first.store->allFaceIDs().front(), second.store->allFaceIDs().front());
}

TEST(ResumedEvaluation, GoingOnFromEveryCheckpointMakesWhatAnEvaluationFromTheStartMakes) {
    const PartV1_0 part = bracket();
    const std::string fresh = formOf(evaluate(part), part);
    const auto checkpoints = checkpointsOf(part);
    ASSERT_EQ(checkpoints.size(), 7U);
    for (const auto& checkpoint : checkpoints) {
        SCOPED_TRACE(checkpoint->solidFeatures);
        const EvaluatedPart again = resumed(part, checkpoint);
        EXPECT_EQ(firstDifference(formOf(again, part), fresh), "");
        EXPECT_EQ(again.bodies.size(), 2U);
    }
}

// The checkpoints of the part as it was serve the part as edited, up to the edited feature: an
// evaluation from there makes what one of the edited part from the start makes.
TEST(ResumedEvaluation, AnEditedPartGoesOnFromTheCheckpointsBeforeItsEdit) {
    const PartV1_0 part = bracket();
    const auto checkpoints = checkpointsOf(part);
    const std::vector<std::uint64_t> keys = solidFeatureKeys(part);
    struct Case {
        const char* name;
        std::size_t feature;
        std::function<void(Feature&)> change;
    };
    const Case cases[] = {
        {"the last hole deeper", 6, [](Feature& f) { f.extrude()->height = -8; }},
        {"the boss taller", 5, [](Feature& f) { f.extrude()->height = 9; }},
        {"the counterbore a half turn", 4, [](Feature& f) { f.revolve()->angle = Angle::deg(180); }},
        {"the first hole drafted", 1, [](Feature& f) { f.extrude()->draftAngle = Angle::deg(5); }},
        {"the plate thicker", 0, [](Feature& f) { f.extrude()->height = 12; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PartV1_0 changed = edited(part, c.feature, c.change);
        const std::vector<std::uint64_t> changedKeys = solidFeatureKeys(changed);
        const std::string fresh = formOf(evaluate(changed), changed);
        for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(changedKeys[k] == keys[k], k < c.feature) << k;
        // Every checkpoint whose key the edited part shares.
        for (std::size_t k = 0; k < c.feature; ++k)
            EXPECT_EQ(firstDifference(formOf(resumed(changed, checkpoints[k]), changed), fresh), "") << k;
    }
}

// A cylinder less a quarter whose side lies 1e-7 beside the wall's seam (the cut is made on a copy
// of the cylinder with the seam moved away), two bosses of their own, and a hole drilled through
// the cut wall and on into both bosses (one tool cutting three bodies): going on from every
// checkpoint, and from those before an edited hole, makes what an evaluation from the start makes.
PartV1_0 cutBesideASeam() {
    return DSLPRepParser::parseDocument(R"(Document("Beside the seam") {
  Sketch("Cylinder", plane: .xy) {
    Circle(center: (0, 0), radius: 5)
  }
  .extrude("Cylinder", height: 10)
  Sketch("Quarter", plane: .xy.offset(by: -1)) {
    Rectangle(center: (10, 10.0000001), width: 20, height: 20)
  }
  .extrude("Quarter", height: 12, operation: .subtract)
  Sketch("Bosses", plane: .xy) {
    Rectangle(center: (0, -9), width: 4, height: 4)
    ---
    Rectangle(center: (0, -15), width: 4, height: 4)
  }
  .extrude("Bosses", height: 10)
  Sketch("Hole", plane: (origin: (0, -20, 5), normal: (0, 1, 0), xAxis: (1, 0, 0))) {
    Circle(center: (0, 0), radius: 1)
  }
  .extrude("Hole", height: 17, operation: .subtract)
})");
}

TEST(ResumedEvaluation, ACutBesideASeamGoesOnAsFromTheStart) {
    const PartV1_0 part = cutBesideASeam();
    const EvaluatedPart first = evaluate(part);
    EXPECT_EQ(first.bodies.size(), 3U);
    const std::string fresh = formOf(first, part);
    EXPECT_EQ(firstDifference(formOf(evaluate(part), part), fresh), "");
    const auto checkpoints = checkpointsOf(part);
    ASSERT_EQ(checkpoints.size(), 4U);
    for (const auto& checkpoint : checkpoints) {
        SCOPED_TRACE(checkpoint->solidFeatures);
        EXPECT_EQ(firstDifference(formOf(resumed(part, checkpoint), part), fresh), "");
    }
    const PartV1_0 deeper = edited(part, 3, [](Feature& f) { f.extrude()->height = 19; });
    const std::string freshDeeper = formOf(evaluate(deeper), deeper);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(firstDifference(formOf(resumed(deeper, checkpoints[k]), deeper), freshDeeper), "") << k;
}

TEST(ResumedEvaluation, KeysChangeFromTheFirstSolidFeatureWhoseInputsChange) {
    const PartV1_0 part = bracket();
    const std::vector<std::uint64_t> keys = solidFeatureKeys(part);
    ASSERT_EQ(keys.size(), 7U);
    const auto sketchOf = [](PartV1_0& p, const char* name) -> Sketch& {
        for (Feature& feature : p.features)
            if (Sketch* sketch = feature.sketch(); sketch && sketch->name == name) return *sketch;
        throw std::logic_error("no such sketch");
    };
    const auto solidId = [](const PartV1_0& p, std::size_t index) {
        std::size_t seen = 0;
        for (const Feature& feature : p.features)
            if ((feature.isExtrude() || feature.isRevolve()) && seen++ == index) return feature.id();
        throw std::logic_error("no such feature");
    };
    struct Case {
        const char* name;
        std::function<void(PartV1_0&)> change;
        // The first key that changes; the number of keys when none does.
        std::size_t firstChanged;
        std::size_t count = 7;
    };
    const Case cases[] = {
        {"nothing", [](PartV1_0&) {}, 7},
        {"a sketch no feature uses added", [](PartV1_0& p) { p.features.push_back(p.features[0]); p.features.back().setName("Loose"); }, 7},
        {"the pocket's sketch moved, its profiles re-resolved",
         [&](PartV1_0& p) {
             Sketch sketch = sketchOf(p, "Pocket");
             sketch.plane.origin.z = 9;
             updateSketch(p, sketch);
         },
         3},
        {"the pocket's profile dropped (no body)",
         [&](PartV1_0& p) { p.cache.setProfile(solidId(p, 3), {}, {}); }, 3},
        {"a stale flag alone",
         [&](PartV1_0& p) { p.cache.featureProfiles.at(solidId(p, 2)).isStale = true; }, 7},
        {"the boss's height", [&](PartV1_0& p) { p = edited(p, 5, [](Feature& f) { f.extrude()->height = 7; }); }, 5},
        {"the blind hole's height not a number",
         [&](PartV1_0& p) { p = edited(p, 6, [](Feature& f) { f.extrude()->height = std::nan(""); }); }, 6, 6},
        {"the last two features swapped",
         [&](PartV1_0& p) { std::swap(p.features[10], p.features[12]); std::swap(p.features[11], p.features[13]); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartV1_0 changed = part;
        c.change(changed);
        const std::vector<std::uint64_t> changedKeys = solidFeatureKeys(changed);
        ASSERT_EQ(changedKeys.size(), c.count);
        for (std::size_t k = 0; k < changedKeys.size(); ++k) EXPECT_EQ(changedKeys[k] == keys[k], k < c.firstChanged) << k;
    }
}

TEST(ResumedEvaluation, ACancelledEvaluationStopsWithCancellation) {
    const PartV1_0 part = bracket();
    EvaluationOptions options;
    options.cancellation.cancel();
    EXPECT_THROW(evaluate(part, options), CancellationError);
    // Cancelled between two features: the evaluation stops at the next one.
    EvaluationOptions later;
    later.afterSolidFeature = [&](std::size_t index, std::size_t, const BRepDocument&, const std::vector<ShapeID>&) {
        if (index == 2) later.cancellation.cancel();
    };
    EXPECT_THROW(evaluate(part, later), CancellationError);
}

}  // namespace
}  // namespace zintrel::DOdi::resumedevaluationtests
