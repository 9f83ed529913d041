// The message text of a chat bubble as styled text: Markdown read inline only, with the text kept
// as typed. Code spans, emphasis, strong emphasis, strikethrough ("~~") and links are styled; block
// syntax (headings, list markers, quotes, fences), blanks and line breaks stay exactly as typed, and
// HTML is text like any other. Toolkit-free: the runs come out as a value, and `richText` writes
// them as escaped rich text for a label.
//
// The reading is linear in the text's length whatever it holds (a megabyte of backquotes and
// asterisks included): code spans find their closers through a table of backquote runs, emphasis
// follows the usual delimiter-stack rules with a bottom per delimiter kind, and a link's
// destination is looked for only within a bounded stretch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintrel {

// A stretch of text with one style. `code` is a code span; a code span inside another style keeps
// only that style when shown (see richText).
struct StyledRun {
    std::string text;
    bool code = false;
    bool emphasis = false;
    bool strong = false;
    bool strikethrough = false;
    std::optional<std::string> link;  // the destination, as written
    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// The runs of the text in order, adjacent runs of one style merged; their texts joined give the
// text with the Markdown syntax taken out. Nothing when the text cannot be read (it is not UTF-8),
// in which case the text is shown plain.
std::optional<std::vector<StyledRun>> parseInlineMarkdown(std::string_view text);

struct RichTextStyle {
    // The background of a code span that carries no other style, as "#rrggbb" or "rgba(r,g,b,a)".
    std::string codeBackground = "rgba(128,128,128,0.2)";
    // The font family of such a code span. The generic "monospace" is whatever face fontconfig
    // gives, which need not be fixed-pitch; the bubbles name the family they looked up.
    std::string codeFontFamily = "monospace";
};

// The runs as rich text (Qt's HTML subset): every character escaped, blanks and line breaks kept
// (the whole wrapped in a pre-wrap span), code spans without another style in a monospaced font on
// the code background, emphasis as <i>, strong as <b>, strikethrough as <s>, links as <a href>. A
// code span that also carries emphasis, strong emphasis or strikethrough shows only those.
std::string richText(const std::vector<StyledRun>& runs, const RichTextStyle& style = {});

// The bubble's text: the Markdown's rich text, or, when it cannot be read, the text itself escaped
// (invalid bytes shown as U+FFFD).
std::string renderMarkdown(std::string_view text, const RichTextStyle& style = {});

// The text cut into blocks after each blank line (the blank line stays with the block before it),
// so that a bubble shows a long reply block by block and a streamed reply changes only its last
// block. Joined, the blocks are the text; as in Markdown's paragraphs, no style spans a blank line.
std::vector<std::string_view> markdownBlocks(std::string_view text);

}  // namespace zintrel
