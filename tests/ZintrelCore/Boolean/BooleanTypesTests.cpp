// The boolean's error texts and the classification values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZintrelCore/Boolean/BooleanTypes.hpp"

namespace zintrel {
namespace {

// Checks that a BooleanError built from each listed case gives the same text through description()
// and what() and hands the case back through value(), and that comparing FaceClassification values
// takes in the boundary sense as well as the kind.
TEST(BooleanTypes, ErrorDescriptionIsThePrefixThenTheMessage) {
    using E = BooleanError;
    // The last row has an empty message: the text is then the bare prefix, its colon and trailing
    // space kept.
    const std::vector<std::pair<E::Case, std::string>> cases{
        {E::EmptyDocument{"m"}, "Empty document: m"},
        {E::EmptyShape{"Shape A has no faces"}, "Empty shape: Shape A has no faces"},
        {E::SSIFailure{"m"}, "SSI failure: m"},
        {E::ClassificationFailure{"m"}, "Classification failure: m"},
        {E::SplittingFailure{"m"}, "Splitting failure: m"},
        {E::ReconstructionFailure{"m"}, "Reconstruction failure: m"},
        {E::OperationFailed{""}, "Boolean operation failed: "},
    };
    for (const auto& [value, text] : cases) {
        const E error(value);
        EXPECT_EQ(error.description(), text);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), text.c_str());
        EXPECT_EQ(error.value(), value);
    }
}

TEST(BooleanTypes, ClassificationsCompareByCaseAndSense) {
    EXPECT_EQ(FaceClassification::onBoundary(true), FaceClassification::onBoundary(true));
    // Both are on the boundary, so the sense alone must make them unequal.
    EXPECT_NE(FaceClassification::onBoundary(true), FaceClassification::onBoundary(false));
    EXPECT_NE(FaceClassification::inside(), FaceClassification::outside());
    EXPECT_EQ(FaceClassification::onBoundary(false).onBoundarySense(), false);
    EXPECT_FALSE(FaceClassification::inside().onBoundarySense());
}

}  // namespace
}  // namespace zintrel
