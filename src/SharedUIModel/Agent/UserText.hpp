// Text as a reader sees it: user-perceived characters (grapheme clusters: "é" written as "e" and a
// combining accent, a flag, a family emoji, CR LF) found by ICU's character break iterator, and
// case-insensitive matching under the case rules of the user's locale. The assistant's workspace
// counts and replaces in whole characters with it and searches lines with it; conversation titles
// are cut with it.
//
// Texts are UTF-8; an invalid byte counts as one character of its own (U+FFFD to ICU) and is kept
// as it is. Offsets are byte offsets into the given text. Texts longer than ICU's 32-bit offsets
// (2 GiB) are not supported: every caller handles texts of at most tens of megabytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct UCaseMap;

namespace zintrel {

// The character boundaries of one text, found lazily: building it scans nothing, and each question
// looks only near the offset asked about. Holds a view of the text, which must outlive it.
class CharacterBoundaries {
public:
    explicit CharacterBoundaries(std::string_view text);
    ~CharacterBoundaries();
    CharacterBoundaries(const CharacterBoundaries&) = delete;
    CharacterBoundaries& operator=(const CharacterBoundaries&) = delete;

    // Whether a character starts (or the text ends) at the byte offset; 0 and the text's length are
    // boundaries, offsets past the end are not.
    bool isBoundary(std::size_t offset);
    // The byte length of the text's first `count` characters (the whole text when it has fewer),
    // and how many characters that is.
    struct Prefix {
        std::size_t bytes = 0;
        std::size_t characters = 0;
    };
    Prefix prefix(std::size_t count);

private:
    struct State;
    std::string_view text_;
    std::unique_ptr<State> state_;
};

// The number of user-perceived characters of the text.
std::size_t characterCount(std::string_view text);

// The occurrences of `needle` in `haystack` that begin and end on character boundaries, counted from
// the start, each search resuming after the end of the occurrence found, so occurrences never
// overlap ("aaa" holds "aa" once). Bytes are compared exactly. An empty needle has no occurrence.
struct CharacterOccurrences {
    std::size_t count = 0;
    std::size_t firstOffset = 0;  // of the first occurrence, when there is one
};
CharacterOccurrences findWholeCharacterOccurrences(std::string_view haystack, std::string_view needle);

// Matches lines that contain a pattern ignoring case, by the full case folding of the user's
// current locale (Turkish and Azeri fold the dotted and dotless i apart; "STRASSE" holds "straße").
// The pattern is plain text, no wildcards; the empty pattern matches nothing. Folding the pattern
// happens once, here; ASCII lines fold without ICU.
class CaseInsensitiveMatcher {
public:
    // `locale` is an ICU locale id; empty takes the process's default locale.
    explicit CaseInsensitiveMatcher(std::string_view pattern, std::string_view locale = {});
    bool matches(std::string_view line) const;

private:
    std::shared_ptr<UCaseMap> caseMap_;
    std::string foldedPattern_;
    bool turkic_ = false;
};

}  // namespace zintrel
