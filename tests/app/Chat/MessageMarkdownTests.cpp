// The bubbles' inline Markdown: what is styled, what stays as typed, and that no text makes it slow
// or its rich text malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Chat/Logic/MessageMarkdown.hpp"

namespace zintrel {
namespace {

// These helpers build the expected runs. Each sets just the fields its style needs and leaves the
// others at their defaults, so a run the parser styles too much or too little compares unequal.
StyledRun plain(std::string text) {
    return StyledRun{std::move(text)};
}
StyledRun code(std::string text) {
    StyledRun run{std::move(text)};
    run.code = true;
    return run;
}
// Styles are flags on one run rather than nested nodes, so the code span in "**see `x`**" is a
// single run with both strong and code set.
StyledRun strong(std::string text, bool isCode = false) {
    StyledRun run{std::move(text)};
    run.strong = true;
    run.code = isCode;
    return run;
}
StyledRun emphasis(std::string text) {
    StyledRun run{std::move(text)};
    run.emphasis = true;
    return run;
}
StyledRun struck(std::string text) {
    StyledRun run{std::move(text)};
    run.strikethrough = true;
    return run;
}
// The destination is kept apart from the visible text and without any title: "[x](u \"t\")" gives
// text "x" and destination "u".
StyledRun link(std::string text, std::string destination) {
    StyledRun run{std::move(text)};
    run.link = std::move(destination);
    return run;
}

TEST(MessageMarkdown, InlineSyntaxIsStyledAndBlockSyntaxStaysAsTyped) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<StyledRun> runs;
    };
    // The runs are compared as a whole sequence, so how the text is split counts too. Unstyled
    // text must arrive as one run, even across line breaks or where backslashes were dropped:
    // "\\*not\\*" is the single run "*not*".
    const std::vector<Case> cases{
        {"code span", "use `extrude` here", {plain("use "), code("extrude"), plain(" here")}},
        {"strong", "a **bold** word", {plain("a "), strong("bold"), plain(" word")}},
        {"code span in strong", "**see `x`**", {strong("see "), strong("x", true)}},
        {"emphasis both ways", "*one* _two_", {emphasis("one"), plain(" "), emphasis("two")}},
        {"strikethrough", "~~old~~ new", {struck("old"), plain(" new")}},
        {"single tilde is text", "~5 mm~", {plain("~5 mm~")}},
        {"heading and list", "# Title\n- item\n> quote", {plain("# Title\n- item\n> quote")}},
        {"blanks kept", "  two  spaces\n\n\nthree lines  ", {plain("  two  spaces\n\n\nthree lines  ")}},
        {"unclosed strong", "**open", {plain("**open")}},
        {"html is text", "<b>x</b>", {plain("<b>x</b>")}},
        {"escaped asterisks", "\\*not\\*", {plain("*not*")}},
        {"code keeps its asterisks", "`**x**`", {code("**x**")}},
        {"double backquotes", "``a ` b``", {code("a ` b")}},
        {"unmatched backquotes", "``a`", {plain("``a`")}},
        {"code padding", "` a `", {code("a")}},
        {"intraword underscore", "snake_case_name", {plain("snake_case_name")}},
        {"intraword asterisk", "a*b*c", {plain("a"), emphasis("b"), plain("c")}},
        {"nested", "***both***", {[] {
             // None of the helpers sets strong and emphasis together, so this run is built in
             // place.
             StyledRun run{"both"};
             run.strong = true;
             run.emphasis = true;
             return run;
         }()}},
        {"link",
         "see [the docs](https://example.com/a_b) now",
         {plain("see "), link("the docs", "https://example.com/a_b"), plain(" now")}},
        {"link with title", "[x](u \"t\")", {link("x", "u")}},
        {"autolink", "<https://example.com>", {link("https://example.com", "https://example.com")}},
        {"not a link", "[x] (y) and [z]", {plain("[x] (y) and [z]")}},
        {"less-than is text", "a < b > c", {plain("a < b > c")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::vector<StyledRun>> runs = parseInlineMarkdown(c.text);
        // The check must be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(runs.has_value());
        EXPECT_EQ(*runs, c.runs);
    }
}

TEST(MessageMarkdown, RichTextEscapesEverythingAndStylesOnlyBareCodeSpans) {
    const RichTextStyle style{"#dddddd", "DejaVu Sans Mono"};
    EXPECT_EQ(renderMarkdown("use `x` & <b>y</b>", style),
              "<span style=\"white-space:pre-wrap\">use <span "
              "style=\"font-family:'DejaVu Sans Mono';background-color:#dddddd\">x</span>"
              " &amp; &lt;b&gt;y&lt;/b&gt;</span>");
    // A code span in strong emphasis is bold only: no monospaced font, no tint.
    EXPECT_EQ(renderMarkdown("**`x`**", style), "<span style=\"white-space:pre-wrap\"><b>x</b></span>");
    // The line break becomes a tag even though the surrounding span already preserves white space.
    EXPECT_EQ(renderMarkdown("a\nb", style), "<span style=\"white-space:pre-wrap\">a<br>b</span>");
    // The quote is escaped in the link's text and in its destination; left bare in the
    // destination, it would end the href attribute early.
    EXPECT_EQ(renderMarkdown("[a\"b](x\"y)", style),
              "<span style=\"white-space:pre-wrap\"><a href=\"x&quot;y\">a&quot;b</a></span>");
    // Text that is not UTF-8 cannot be read: shown plain, escaped, with the bad byte replaced.
    EXPECT_FALSE(parseInlineMarkdown("**a\xFF**").has_value());
    // The asterisks stay because nothing was parsed. The one bad byte turns into the three bytes
    // of U+FFFD, and the "<" right after it is still escaped, not swallowed.
    EXPECT_EQ(renderMarkdown("**a\xFF<**", style),
              "<span style=\"white-space:pre-wrap\">**a\xEF\xBF\xBD&lt;**</span>");
}

TEST(MessageMarkdown, BlocksEndAfterBlankLines) {
    using Blocks = std::vector<std::string_view>;
    // Empty text still gives one block, an empty one, not an empty list.
    EXPECT_EQ(markdownBlocks(""), Blocks{""});
    EXPECT_EQ(markdownBlocks("one\ntwo"), Blocks{"one\ntwo"});
    // The blank lines stay with the block before them, so the blocks joined together give the text
    // back.
    EXPECT_EQ(markdownBlocks("a\n\nb"), (Blocks{"a\n\n", "b"}));
    EXPECT_EQ(markdownBlocks("a\n\n\n\nb\n\n"), (Blocks{"a\n\n\n\n", "b\n\n"}));
    // Leading blank lines have no block to belong to and form their own.
    EXPECT_EQ(markdownBlocks("\n\nb"), (Blocks{"\n\n", "b"}));
}

// A megabyte of delimiters in the shapes that make careless parsers quadratic or recurse deeply.
TEST(MessageMarkdown, PathologicalTextsStayLinearAndWellFormed) {
    const std::size_t size = 1 << 20;
    std::string alternating;
    for (std::size_t i = 0; alternating.size() < size; ++i)
        alternating += i % 3 == 0 ? "`" : i % 3 == 1 ? "*" : "a";
    std::string growingTicks;
    // Runs of 2, 3, up to 200 backquotes, then 1, and round again. Neighbouring runs differ in
    // length, so the closer for an opening run lies a full cycle away.
    for (std::size_t n = 1; growingTicks.size() < size; ++n)
        growingTicks += std::string(n % 200 + 1, '`') + "x";
    // A title opened in one copy is closed by the next copy's quote, but "[" follows instead of
    // ")", so no link is completed.
    std::string brackets;
    while (brackets.size() < size) brackets += "[a](b \"";
    std::string openers;
    while (openers.size() < size) openers += "*a _b ";
    // Each side has 524,288 asterisks, an even number, so they pair up as strong with no single
    // one left over.
    std::string nested = std::string(size / 2, '*') + "x" + std::string(size / 2, '*');
    for (const std::string* text : {&alternating, &growingTicks, &brackets, &openers, &nested}) {
        const std::optional<std::vector<StyledRun>> runs = parseInlineMarkdown(*text);
        ASSERT_TRUE(runs.has_value());
        // Parsing may drop delimiters but must not repeat or invent text, so the runs together are
        // no longer than the input.
        std::size_t length = 0;
        for (const StyledRun& run : *runs) length += run.text.size();
        EXPECT_LE(length, text->size());
        const std::string rich = richText(*runs);
        EXPECT_TRUE(rich.starts_with("<span") && rich.ends_with("</span>"));
    }
    // The deep nest comes out as one bold run of "x".
    const std::vector<StyledRun> deep = *parseInlineMarkdown(nested);
    // Fatal, since the lines below index the first run.
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].text, "x");
    EXPECT_TRUE(deep[0].strong);
}

}  // namespace
}  // namespace zintrel
