// Diagnostics: the report's exact bytes, the collector, and finding a feature's operation in text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZintrelCore/Language/Diagnostics.hpp"

namespace zintrel {
namespace {

using Severity = DSLDiagnostic::Severity;

// Fixes the observable behaviour of diagnostics: report text, collection and the search for a
// feature's position. Formatter and mapper are driven by tables of cases, while the collector and
// the error type are exercised step by step. The helper builds an empty span whose start and end
// are the same line and column with a third member of zero, so a mapper result equals it only if
// it has that shape too.
SourceSpan at(std::int64_t line, std::int64_t column) { return {{line, column, 0}, {line, column, 0}}; }

// One row of the report table; the name appears in the failure message to tell the rows apart.
struct FormatCase {
    const char* name;
    std::vector<DSLDiagnostic> diagnostics;
    std::string source;
    std::string report;
};

TEST(DSLDiagnosticFormatter, ReportBytes) {
    const std::string twelve = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\nabcdefgh\n";
    // The caret is indented by the gutter's width plus the column less one: " 12 | " takes 6
    // characters, so column 7 gives 6 + 6 = 12 spaces. Columns below 1 put the caret at column 1,
    // though the heading prints them as given. A line outside the source leaves the excerpt empty
    // but keeps the line break after the heading. Two reports are separated by a blank line.
    const std::vector<FormatCase> cases = {
        {"nothing", {}, "x", ""},
        {"no span, hint", {{Severity::error, {}, "Bad", "Try this."}}, "x", "error: Bad\n  hint: Try this."},
        {"no span", {{Severity::error, {}, "Bad", {}}}, "x", "error: Bad"},
        {"warning on line 2", {{Severity::warning, at(2, 1), "Odd", {}}}, "ab\ncd",
         "warning [line 2, col 1]: Odd\n 2 | cd\n     ^"},
        {"two-digit gutter", {{Severity::error, at(12, 7), "M", {}}}, twelve,
         "error [line 12, col 7]: M\n 12 | abcdefgh\n            ^"},
        {"column 0 and negative", {{Severity::error, at(1, 0), "A", {}}, {Severity::error, at(1, -4), "B", {}}}, "ab",
         "error [line 1, col 0]: A\n 1 | ab\n     ^\n\nerror [line 1, col -4]: B\n 1 | ab\n     ^"},
        {"line 0", {{Severity::error, at(0, 3), "M", {}}}, "ab", "error [line 0, col 3]: M\n"},
        {"past the end, hint", {{Severity::error, at(3, 1), "M", "H"}}, "ab\ncd", "error [line 3, col 1]: M\n\n  hint: H"},
        {"empty last line", {{Severity::error, at(2, 1), "M", {}}}, "ab\n", "error [line 2, col 1]: M\n 2 | \n     ^"},
        {"empty source", {{Severity::error, at(1, 1), "M", {}}}, "", "error [line 1, col 1]: M\n 1 | \n     ^"},
        {"hint after caret", {{Severity::error, at(1, 2), "M", "H"}}, "ab",
         "error [line 1, col 2]: M\n 1 | ab\n      ^\n  hint: H"},
        {"carriage return not printed", {{Severity::error, at(2, 2), "M", {}}}, "ab\r\ncd\r\n",
         "error [line 2, col 2]: M\n 2 | cd\n      ^"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(DSLDiagnosticFormatter::format(c.diagnostics, c.source), c.report) << c.name;
    }
}

TEST(DiagnosticCollector, KeepsOrderAndCountsErrorsOnly) {
    DiagnosticCollector collector;
    EXPECT_FALSE(collector.hasErrors());
    collector.emitWarning(at(1, 1), "w");
    EXPECT_FALSE(collector.hasErrors());
    // An error may have no position, and its hint is kept with it.
    collector.emitError(std::nullopt, "e", "h");
    EXPECT_TRUE(collector.hasErrors());
    // This must stop the test on failure, since the entries are indexed next.
    ASSERT_EQ(collector.allDiagnostics().size(), 2u);
    EXPECT_EQ(collector.allDiagnostics()[0], (DSLDiagnostic{Severity::warning, at(1, 1), "w", {}}));
    EXPECT_EQ(collector.allDiagnostics()[1], (DSLDiagnostic{Severity::error, {}, "e", "h"}));
}

TEST(DiagnosticCollector, KeepsTheFirstHundredAndStillCountsLaterErrors) {
    DiagnosticCollector collector;
    // These 99 and the next warning bring the list exactly to its limit of 100, so the error after
    // them is the first entry without room.
    for (int i = 0; i < 99; ++i) collector.emitWarning(at(1, i), "w" + std::to_string(i));
    collector.emitWarning(at(2, 1), "last kept");
    collector.emitError(at(3, 1), "dropped");
    // The error is not in the list, so the flag has to be kept apart from the stored entries.
    EXPECT_TRUE(collector.hasErrors());
    ASSERT_EQ(collector.allDiagnostics().size(), DiagnosticCollector::maximumDiagnostics);
    // The newest entry is the one discarded; nothing already stored is pushed out to make room.
    EXPECT_EQ(collector.allDiagnostics().back().message, "last kept");
}

TEST(DSLDiagnosticError, DescriptionIsTheReport) {
    const std::vector<DSLDiagnostic> diagnostics = {{Severity::error, at(1, 1), "M", {}}};
    const DSLDiagnosticError error(diagnostics, "abc");
    EXPECT_EQ(error.diagnostics(), diagnostics);
    EXPECT_EQ(error.formattedMessage(), "error [line 1, col 1]: M\n 1 | abc\n     ^");
    // Compares characters, not pointers, so what() need not return the same buffer.
    EXPECT_STREQ(error.what(), error.formattedMessage().c_str());
}

// A row without a span means that the feature must not be found.
struct FindCase {
    const char* name;
    std::string feature;
    std::string source;
    std::optional<SourceSpan> span;
};

TEST(DSLSourceMapper, FindFeature) {
    const std::string seven = "1\n2\n3\n4\n5\n6\n    .extrude(\"Base\", height: 10)\n";
    // The position found is that of the dot. In the row with both operations, .revolve("B") fills
    // columns 1 to 13 and a space column 14, so .extrude is at 15. Two accented letters take four
    // bytes but two columns, which gives column 3. Names are given raw and matched in escaped
    // form, so a quote in the name is looked for as a backslash and a quote.
    const std::vector<FindCase> cases = {
        {"indented extrude", "Base", seven, at(7, 5)},
        {"space before the quote", "Base", "  .extrude( \"Base\", height: 1)", std::nullopt},
        {"case matters", "Base", "  .Extrude(\"Base\", height: 1)", std::nullopt},
        {"revolve", "Ring", "a\n} .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)))", at(2, 3)},
        {"extrude wins on its line", "B", ".revolve(\"B\") .extrude(\"B\")", at(1, 15)},
        {"first line wins", "B", "x .revolve(\"B\"\n.extrude(\"B\"", at(1, 3)},
        {"in a comment", "B", "// .extrude(\"B\"", at(1, 4)},
        {"longer name does not match", "B", ".extrude(\"Base\"", std::nullopt},
        {"columns count code points", "B", "\xC3\xA9\xC3\xA9.extrude(\"B\"", at(1, 3)},
        {"CR LF lines", "B", "a\r\nb\r\n  .extrude(\"B\", height: 1)\r\n", at(3, 3)},
        {"escaped quote and backslash", "a\"b\\c", ".extrude(\"a\\\"b\\\\c\"", at(1, 1)},
        {"escaped line feed and tab", "a\nb\tc", "\n .extrude(\"a\\nb\\tc\"", at(2, 2)},
        {"raw line feed never matches", "a\nb", ".extrude(\"a\nb\"", std::nullopt},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(DSLSourceMapper::findFeature(c.feature, c.source), c.span) << c.name;
    }
}

}  // namespace
}  // namespace zintrel
