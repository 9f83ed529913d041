// The window's part evaluation going on from the checkpoints of earlier evaluations, over random
// sequences of what users do to a part (fixed seeds): values of features edited (the last one most,
// as a slider drags it), sketches edited and their profiles re-resolved, features added and deleted
// anywhere, features suppressed (no profile chosen) and brought back, and steps undone. After every
// step the service's answer is what an evaluation from the start makes: the same B-rep record for
// record and bit for bit, the same faces of the same features, or the same error. The checkpoints
// kept stay within their budget, and edits of the last feature go on from the one before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/EvaluationEquality.hpp"

namespace zintrel {
namespace {

using DOdi::Feature;
using DOdi::PartV1_0;

// A part as a user builds it on an 80 x 60 x 10 plate: holes through it and blind ones, filleted
// pockets, counterbores turned about their axes, bosses and rings standing on it (bodies of their
// own), each feature on a 10 mm cell of its own so that none runs into another. Each feature is
// made from the part language, as the assistant's and the user's parts are.
class PartEditor {
public:
    explicit PartEditor(unsigned seed) : random_(seed), part_(plate()) {
        for (int k = 0; k < 5; ++k) insert();
        history_.clear();
    }

    const PartV1_0& part() const { return part_; }
    const std::string& lastStep() const { return lastStep_; }

    // One random step; what it was in lastStep().
    void step() {
        const int roll = integer(0, 99);
        if (roll < 15 && !history_.empty()) {
            part_ = history_.back();
            history_.pop_back();
            lastStep_ = "undo";
            return;
        }
        history_.push_back(part_);
        if (roll < 45) {
            // A slider's drag edits the last feature most.
            editValue(chance(0.5) ? solidCount() - 1 : static_cast<std::size_t>(integer(0, solidCount() - 1)));
        } else if (roll < 55) {
            editSketch();
        } else if (roll < 70) {
            insert();
        } else if (roll < 80 && solidCount() > 2) {
            remove();
        } else {
            toggleSuppression();
        }
    }

    // The last solid feature's height or angle changed, as one drag tick changes it.
    void editLastValue() {
        history_.push_back(part_);
        editValue(solidCount() - 1);
    }

private:
    enum class Kind { throughHole, blindHole, pocket, counterbore, boss, ring };

    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    int integer(int low, std::size_t high) { return integer(low, static_cast<int>(high)); }
    // Values in hundredths, as a person types them.
    double value(double low, double high) {
        return std::round(std::uniform_real_distribution<double>(low, high)(random_) * 100) / 100;
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    static std::string number(double v) { return formatDouble(v); }

    static PartV1_0 plate() {
        return DSLPRepParser::parseDocument(
            "Document(\"Bracket\") {\n  Sketch(\"Plate\", plane: .xy) {\n    Rectangle(center: (40, 30), width: 80, "
            "height: 60)\n  }\n  .extrude(\"Plate\", height: 10)\n}");
    }

    // The sketch and operation of one feature on the cell, as text.
    std::string featureText(Kind kind, Vec2d c) {
        const std::string centre = "(" + number(c.x) + ", " + number(c.y) + ")";
        const std::string top = "plane: .xy.offset(by: 10)";
        const std::string name = "\"F" + std::to_string(made_++) + "\"";
        switch (kind) {
            case Kind::throughHole:
                return "Sketch(" + name + ", " + top + ") { Circle(center: " + centre + ", radius: " +
                       number(value(1.5, 3)) + ") }\n.extrude(" + name + ", height: -10, operation: .subtract)";
            case Kind::blindHole:
                return "Sketch(" + name + ", " + top + ") { Circle(center: " + centre + ", radius: " +
                       number(value(1.5, 3)) + ") }\n.extrude(" + name + ", height: " + number(-value(2, 8)) +
                       ", operation: .subtract)";
            case Kind::pocket:
                return "Sketch(" + name + ", " + top + ") { Rectangle(center: " + centre + ", width: " +
                       number(value(5, 7)) + ", height: " + number(value(3, 5)) + ").fillet(1) }\n.extrude(" + name +
                       ", height: " + number(-value(1, 4)) + ", operation: .subtract)";
            case Kind::counterbore: {
                const double radius = value(2.5, 4);
                const double depth = value(1, 3);
                return "Sketch(" + name + ", plane: .xz.offset(by: " + number(-c.y) + ")) { Rectangle(center: (" +
                       number(c.x + radius / 2) + ", " + number(10 - depth / 2 + 0.5) + "), width: " + number(radius) +
                       ", height: " + number(depth + 1) + ") }\n.revolve(" + name + ", axis: ((" + number(c.x) + ", " +
                       number(c.y) + ", 0), (0, 0, 1)), operation: .subtract)";
            }
            case Kind::boss:
                return "Sketch(" + name + ", " + top + ") { Circle(center: " + centre + ", radius: " +
                       number(value(2, 3.5)) + ") }\n.extrude(" + name + ", height: " + number(value(2, 6)) + ")";
            case Kind::ring:
                return "Sketch(" + name + ", plane: .xz.offset(by: " + number(-c.y) + ")) { Rectangle(center: (" +
                       number(c.x + 2.75) + ", 11), width: 1.5, height: 2) }\n.revolve(" + name + ", axis: ((" +
                       number(c.x) + ", " + number(c.y) + ", 0), (0, 0, 1)))";
        }
        return {};
    }

    std::size_t solidCount() const {
        return static_cast<std::size_t>(std::count_if(part_.features.begin(), part_.features.end(),
                                                       [](const Feature& f) { return f.isExtrude() || f.isRevolve(); }));
    }
    // The position in the feature list of the solid feature at `index`.
    std::size_t positionOf(std::size_t index) const {
        std::size_t seen = 0;
        for (std::size_t i = 0; i < part_.features.size(); ++i) {
            const Feature& feature = part_.features[i];
            if ((feature.isExtrude() || feature.isRevolve()) && seen++ == index) return i;
        }
        return part_.features.size();
    }

    // A new feature on a free cell inside the plate's rim, its sketch right before it, at a random
    // place after the plate.
    void insert() {
        std::vector<Vec2d> free;
        for (int i = 1; i <= 6; ++i) {
            for (int j = 1; j <= 4; ++j) {
                const Vec2d c{10.0 * i + 5, 10.0 * j + 5};
                if (!cells_.contains({c.x, c.y})) free.push_back(c);
            }
        }
        if (free.empty()) return;
        const Vec2d cell = free[static_cast<std::size_t>(integer(0, free.size() - 1))];
        const auto kind = static_cast<Kind>(integer(0, 5));
        const PartV1_0 made = DSLPRepParser::parseDocument("Document(\"F\") {\n" + featureText(kind, cell) + "\n}");
        // Before the sketch of the solid feature at that index, or at the end.
        const std::size_t before = static_cast<std::size_t>(integer(1, solidCount()));
        const std::size_t position = before == solidCount() ? part_.features.size() : positionOf(before) - 1;
        const Feature& solid = made.features[1];
        part_.features.insert(part_.features.begin() + static_cast<std::ptrdiff_t>(position), made.features.begin(),
                              made.features.end());
        part_.cache.featureProfiles.emplace(solid.id(), made.cache.featureProfiles.at(solid.id()));
        cells_.insert({cell.x, cell.y});
        cellOf_.emplace(solid.id(), std::pair{cell.x, cell.y});
        lastStep_ = "insert " + solid.name() + " at " + std::to_string(position);
    }

    // A feature other than the plate deleted with its sketch.
    void remove() {
        const std::size_t position = positionOf(static_cast<std::size_t>(integer(1, solidCount() - 1)));
        const UUID id = part_.features[position].id();
        lastStep_ = "delete " + part_.features[position].name();
        part_.features.erase(part_.features.begin() + static_cast<std::ptrdiff_t>(position) - 1,
                             part_.features.begin() + static_cast<std::ptrdiff_t>(position) + 1);
        part_.cache.featureProfiles.erase(id);
        cells_.erase(cellOf_.at(id));
    }

    void editValue(std::size_t index) {
        Feature& feature = part_.features[positionOf(index)];
        lastStep_ = "edit " + feature.name();
        if (DOdi::Revolve* revolve = feature.revolve()) {
            // A counterbore's section reaches its axis, which only a whole turn can sweep.
            const bool ring = revolve->booleanOperation != DOdi::BooleanOperation::subtract;
            revolve->angle = ring && chance(0.5) ? Angle::deg(value(90, 300)) : Angle::fullRotation();
            return;
        }
        DOdi::Extrude& extrude = *feature.extrude();
        if (index == 0) {
            extrude.height = value(9, 14);
        } else if (extrude.booleanOperation == DOdi::BooleanOperation::subtract) {
            // A through hole stays one; a blind hole or pocket gets another floor.
            if (extrude.height > -9.5) extrude.height = -value(1, 8);
        } else {
            extrude.height = value(2, 6);
        }
        if (chance(0.2)) extrude.draftAngle = Angle::deg(value(-3, 3));
    }

    // A circle's radius changed, written as the sketch editor writes it: the features on the
    // sketch have their profiles re-resolved.
    void editSketch() {
        std::vector<std::size_t> circles;
        for (std::size_t i = 1; i < part_.features.size(); ++i) {
            const DOdi::Sketch* sketch = part_.features[i].sketch();
            if (sketch != nullptr && sketch->segments().front().isCircle()) circles.push_back(i);
        }
        if (circles.empty()) return editValue(solidCount() - 1);
        DOdi::Sketch sketch = *part_.features[circles[static_cast<std::size_t>(integer(0, circles.size() - 1))]].sketch();
        lastStep_ = "edit sketch " + sketch.name;
        sketch.updateSegment(0, sketch.segments().front().withRadius(value(1.5, 3)));
        DOdi::updateSketch(part_, sketch);
    }

    // A feature's profiles taken away (it makes no body), or given back.
    void toggleSuppression() {
        const std::size_t position = positionOf(static_cast<std::size_t>(integer(1, solidCount() - 1)));
        const UUID id = part_.features[position].id();
        auto& entry = part_.cache.featureProfiles.at(id);
        if (const auto found = suppressed_.find(id); found != suppressed_.end() && entry.boundaryProfiles.empty()) {
            entry = found->second;
            lastStep_ = "unsuppress " + part_.features[position].name();
            return;
        }
        suppressed_.insert_or_assign(id, entry);
        entry.boundaryProfiles.clear();
        entry.holeProfiles.clear();
        lastStep_ = "suppress " + part_.features[position].name();
    }

    std::mt19937 random_;
    PartV1_0 part_;
    std::vector<PartV1_0> history_;
    std::set<std::pair<double, double>> cells_;
    std::map<UUID, std::pair<double, double>> cellOf_;
    std::map<UUID, DOdi::DocCache::CachedFeatureProfile> suppressed_;
    std::string lastStep_;
    int made_ = 0;
};

// What an evaluation from the start makes of the part: its canonical form, or its error's text.
std::string freshForm(const PartV1_0& part) {
    try {
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
        return evaluationtest::canonicalForm(evaluated.store->snapshot(), part);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

std::string formOf(const PartEvaluation& evaluation, const PartV1_0& part) {
    if (evaluation.error) return "error: " + evaluation.errorText();
    return evaluationtest::canonicalForm(*evaluation.snapshot, part);
}

// Runs `steps` random steps from the seed, comparing every answer with a fresh evaluation; how
// many answers went on from a checkpoint.
int runSequence(unsigned seed, int steps, std::size_t budget) {
    PartEvaluationService service({}, budget);
    PartEditor editor(seed);
    int resumed = 0;
    for (int step = 0; step < steps; ++step) {
        if (step > 0) editor.step();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + editor.lastStep());
        const std::shared_ptr<const PartEvaluation> answer = service.evaluate(editor.part());
        EXPECT_EQ(evaluationtest::firstDifference(formOf(*answer, editor.part()), freshForm(editor.part())), "");
        resumed += answer->solidFeaturesReused > 0;
        // Within the budget, or one checkpoint over it alone.
        const PartEvaluationService::CheckpointUse kept = service.keptCheckpoints();
        EXPECT_TRUE(kept.records <= budget || kept.count == 1) << kept.records << " in " << kept.count;
    }
    return resumed;
}

TEST(RegenerationSequence, EveryStepMakesWhatAnEvaluationFromTheStartMakes) {
    EXPECT_GT(runSequence(105, 24, PartEvaluationService::defaultCheckpointRecordBudget), 0);
}

// A budget that holds a checkpoint or two: they are let go of all the time, and what is left
// still serves only the parts it belongs to.
TEST(RegenerationSequence, ACheckpointBudgetTooSmallForTheSequenceChangesNoAnswer) {
    runSequence(1050, 16, 2000);
}

TEST(RegenerationSequence, AnEditOfTheLastFeatureEvaluatesThatFeatureAlone) {
    PartEvaluationService service;
    PartEditor editor(7);
    service.evaluate(editor.part());
    for (int tick = 0; tick < 4; ++tick) {
        editor.editLastValue();
        SCOPED_TRACE(editor.lastStep());
        const std::shared_ptr<const PartEvaluation> answer = service.evaluate(editor.part());
        const std::vector<std::uint64_t> keys = DOdi::solidFeatureKeys(editor.part());
        EXPECT_EQ(answer->solidFeaturesReused + 1, keys.size());
        EXPECT_EQ(evaluationtest::firstDifference(formOf(*answer, editor.part()), freshForm(editor.part())), "");
    }
}

TEST(RegenerationSequenceLongRun, ManySequencesMakeWhatEvaluationsFromTheStartMake) {
    for (unsigned seed = 1; seed <= 6; ++seed) runSequence(seed, 80, seed % 2 == 0 ? 3000 : PartEvaluationService::defaultCheckpointRecordBudget);
}

}  // namespace
}  // namespace zintrel
