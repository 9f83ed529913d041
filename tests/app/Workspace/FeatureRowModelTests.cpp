// The rules of a sidebar row without its widget: which trailing mark it shows, and which names a
// finished rename asks for.
#include <gtest/gtest.h>

#include <string>

#include "app/Workspace/Logic/FeatureRowModel.hpp"

namespace zintrel {
namespace {

TEST(FeatureRowModel, TheTrailingMarkPrefersStatusThenWarningThenLinkedInstance) {
    using Kind = RowTrailingMark::Kind;
    const std::optional<std::string> status = "Not Saved";
    EXPECT_EQ(RowTrailingMark::choose(status, Color::red, true, true), (RowTrailingMark{Kind::statusText, "Not Saved", Color::red}));
    EXPECT_EQ(RowTrailingMark::choose(status, std::nullopt, false, false).color, std::nullopt);
    EXPECT_EQ(RowTrailingMark::choose(std::nullopt, Color::red, true, true).kind, Kind::warning);
    EXPECT_EQ(RowTrailingMark::choose(std::nullopt, std::nullopt, false, true).kind, Kind::linkedInstance);
    EXPECT_EQ(RowTrailingMark::choose(std::nullopt, std::nullopt, false, false).kind, Kind::none);
}

TEST(FeatureRowModel, RenameTrimsSpacesAndTabsButNotLineBreaks) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  Rim\t", "Rim"},
        {"\t\tTwo words  ", "Two words"},
        {"\u00A0\u2003Rim\u3000\u202F", "Rim"},  // no-break, em and ideographic spaces
        {"Rim\n", "Rim\n"},
        {"\nRim", "\nRim"},
        {"   ", ""},
        {"", ""},
        {"a/b 🚀", "a/b 🚀"},
        {"\u2028Rim", "\u2028Rim"},  // a line separator is a line break, not a blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmedRenameText(c.text), c.trimmed);
    }
    // Not UTF-8: only ASCII blanks go, the stray byte stays.
    EXPECT_EQ(trimmedRenameText(" \xFFRim\t"), "\xFFRim");
}

TEST(FeatureRowModel, OnlyANewNonEmptyNameIsCommitted) {
    EXPECT_EQ(renameToCommit("  Rim\t", "Wheel"), "Rim");
    EXPECT_EQ(renameToCommit("   ", "Wheel"), std::nullopt);
    EXPECT_EQ(renameToCommit("Wheel ", "Wheel"), std::nullopt);
    EXPECT_EQ(renameToCommit("Wheel", "Wheel"), std::nullopt);
    EXPECT_EQ(renameToCommit("wheel", "Wheel"), "wheel");
    const std::string longName(10'000, 'x');
    EXPECT_EQ(renameToCommit(longName, "Wheel"), longName);
}

}  // namespace
}  // namespace zintrel
