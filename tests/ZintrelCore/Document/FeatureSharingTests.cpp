// Copies of a part share their features' payloads until one side changes a feature: a copy (an
// undo step, a save's snapshot of a large part) costs a pointer per feature, and a change through
// any accessor that can write reaches neither the other copy nor the sharing of the other features.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel {
namespace {

using namespace DOdi;

const Feature::Value* payload(const Feature& feature) { return &feature.value(); }

TEST(FeatureSharing, ACopySharesEachFeatureUntilOneSideChangesIt) {
    PartV1_0 part = Primitives::box(10, 20, 30);
    for (const Feature& feature : Primitives::sphere(5).features) part.features.push_back(feature);
    ASSERT_EQ(part.features.size(), 4U);
    ASSERT_TRUE(part.features[0].isSketch() && part.features[1].isExtrude() && part.features[2].isSketch() &&
                part.features[3].isRevolve());
    // The part's stored form: what each side must still read as after the other side's change.
    const std::string stored = doctest::toJSON(part);

    struct Change {
        std::string what;
        std::size_t index;
        std::function<void(Feature&)> apply;
    };
    const std::vector<Change> changes{
        {"setName", 0, [](Feature& feature) { feature.setName("Renamed"); }},
        {"sketch", 0, [](Feature& feature) { feature.sketch()->name = "Renamed"; }},
        {"extrude", 1, [](Feature& feature) { feature.extrude()->height = 99; }},
        {"revolve", 3, [](Feature& feature) { feature.revolve()->angle = Angle::deg(90); }},
        {"value", 2, [](Feature& feature) { std::get<Sketch>(feature.value()).name = "Renamed"; }},
        {"assigned", 1, [](Feature& feature) { feature = Feature(*Primitives::cube(3).features[1].extrude()); }},
    };
    for (const Change& change : changes) {
        for (const bool changeTheCopy : {false, true}) {
            SCOPED_TRACE(change.what + (changeTheCopy ? " on the copy" : " on the original"));
            PartV1_0 original = part;
            PartV1_0 copy = original;
            for (std::size_t i = 0; i < part.features.size(); ++i)
                EXPECT_EQ(payload(copy.features[i]), payload(original.features[i])) << i;
            PartV1_0& changed = changeTheCopy ? copy : original;
            const PartV1_0& kept = changeTheCopy ? original : copy;
            change.apply(changed.features[change.index]);
            EXPECT_NE(changed.features[change.index], part.features[change.index]);
            EXPECT_NE(doctest::toJSON(changed), stored);
            EXPECT_EQ(doctest::toJSON(kept), stored);
            EXPECT_EQ(doctest::toJSON(part), stored);
            for (std::size_t i = 0; i < part.features.size(); ++i) {
                if (i != change.index) EXPECT_EQ(payload(changed.features[i]), payload(kept.features[i])) << i;
            }
        }
    }
}

// A read through a feature that is not const gives it no payload of its own; a feature moved from
// is still whole.
TEST(FeatureSharing, ReadsAndMovesKeepTheSharing) {
    const PartV1_0 part = Primitives::box(10, 20, 30);
    PartV1_0 copy = part;
    const Feature& readOnly = copy.features[0];
    EXPECT_EQ(readOnly.sketch()->name, part.features[0].sketch()->name);
    EXPECT_EQ(copy.features[0].name(), part.features[0].name());
    EXPECT_TRUE(copy.features[1].isExtrude());
    EXPECT_EQ(payload(copy.features[0]), payload(part.features[0]));
    EXPECT_EQ(payload(copy.features[1]), payload(part.features[1]));

    Feature moved = std::move(copy.features[0]);
    EXPECT_EQ(moved, part.features[0]);
    EXPECT_EQ(copy.features[0], part.features[0]);  // NOLINT(bugprone-use-after-move): stays a value
    copy.features.erase(copy.features.begin());
    ASSERT_EQ(copy.features.size(), 1U);
    EXPECT_EQ(copy.features[0], part.features[1]);
}

}  // namespace
}  // namespace zintrel
