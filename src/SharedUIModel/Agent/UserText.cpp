// Character boundaries through ICU's break iterator over a UTF-8 UText (whose native indices are
// byte offsets), and case folding through ICU's UTF-8 case map.
#include "SharedUIModel/Agent/UserText.hpp"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace zintrel {

namespace {

// ICU takes lengths and break positions as signed 32-bit numbers, so longer texts are refused
// before any cast could cut them short.
constexpr std::size_t icuLimit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

bool isPlainASCII(std::string_view text) {
    // Where `char` is signed, bytes from 0x80 up are negative and would pass for ASCII without the
    // cast.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The first occurrence of `needle` in `haystack` at or after `from`, in linear time (glibc's
// two-way search), so a long pattern of repeats cannot make a search quadratic.
std::size_t findBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
    // `from` is compared first, so that the subtraction after it cannot wrap round.
    if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string_view::npos;
    const void* at = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data()) : std::string_view::npos;
}

// This is full folding, where one character may become several: "Straße" and "STRASSE" both give
// "strasse". The result can therefore differ in length from the text, and offsets in it are not
// offsets in the original.
std::string foldCase(const UCaseMap* caseMap, std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > icuLimit / 3) throw std::length_error("text too long to fold");
    std::string folded(text.size() * 3 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            ucasemap_utf8FoldCase(caseMap, folded.data(), static_cast<std::int32_t>(folded.size()), text.data(),
                                  static_cast<std::int32_t>(text.size()), &status);
        // On overflow ICU reports the length it needs, and the second attempt uses a buffer of
        // just that size. A buffer filled to the last byte without a terminator is only a warning
        // to ICU, so it passes the failure check below.
        if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
            folded.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error(std::string("case folding failed: ") + u_errorName(status));
        folded.resize(static_cast<std::size_t>(length));
        return folded;
    }
    throw std::runtime_error("case folding failed");
}

}  // namespace

struct CharacterBoundaries::State {
    UText* text = nullptr;
    UBreakIterator* breaks = nullptr;
    // The iterator is closed first because it reads from the text. Either may still be null when
    // the constructor fails half way.
    ~State() {
        if (breaks) ubrk_close(breaks);
        if (text) utext_close(text);
    }
};

// ICU reads the caller's bytes in place, so they must stay alive and unchanged as long as this
// object. When the constructor throws, `state_` is already a complete member and closes whatever
// had been opened.
CharacterBoundaries::CharacterBoundaries(std::string_view text) : text_(text), state_(std::make_unique<State>()) {
    if (text.size() > icuLimit) throw std::length_error("text too long for character boundaries");
    UErrorCode status = U_ZERO_ERROR;
    state_->text = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    state_->breaks = ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(state_->breaks, state_->text, &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("character break iterator: ") + u_errorName(status));
}

// Defined here, where `State` is complete, as deleting it requires.
CharacterBoundaries::~CharacterBoundaries() = default;

bool CharacterBoundaries::isBoundary(std::size_t offset) {
    if (offset == 0 || offset == text_.size()) return true;
    if (offset > text_.size()) return false;
    return ubrk_isBoundary(state_->breaks, static_cast<std::int32_t>(offset)) != 0;
}

CharacterBoundaries::Prefix CharacterBoundaries::prefix(std::size_t count) {
    Prefix result;
    if (count == 0) return result;
    // `isBoundary` moves the same iterator, so each count starts again from the beginning and the
    // two methods can be called in any order.
    ubrk_first(state_->breaks);
    for (std::int32_t end = ubrk_next(state_->breaks); end != UBRK_DONE; end = ubrk_next(state_->breaks)) {
        result.bytes = static_cast<std::size_t>(end);
        // For "e", a two-byte combining accent and "x", a count of 1 gives 3 bytes and 1
        // character. A count of 5 runs out of text and gives 4 bytes and 2 characters, so callers
        // can tell from `characters` that the text was shorter.
        if (++result.characters == count) break;
    }
    return result;
}

std::size_t characterCount(std::string_view text) {
    // Every ASCII byte but CR (which joins a following LF) is a character of its own.
    if (isPlainASCII(text) && text.find('\r') == std::string_view::npos) return text.size();
    // The count is too large to be reached, so the walk goes to the end of the text.
    return CharacterBoundaries(text).prefix(std::numeric_limits<std::size_t>::max()).characters;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa", at 0 and 2. A match counts only
// when both its ends are character boundaries.
CharacterOccurrences findWholeCharacterOccurrences(std::string_view haystack, std::string_view needle) {
    CharacterOccurrences found;
    if (needle.empty() || needle.size() > haystack.size()) return found;
    std::optional<CharacterBoundaries> boundaries;  // made at the first match that needs it
    std::size_t from = 0;
    for (std::size_t at = findBytes(haystack, needle, from); at != std::string_view::npos;
         at = findBytes(haystack, needle, from)) {
        const std::size_t end = at + needle.size();
        if (!boundaries) boundaries.emplace(haystack);
        if (boundaries->isBoundary(at) && boundaries->isBoundary(end)) {
            if (found.count == 0) found.firstOffset = at;
            ++found.count;
            from = end;
        } else {
            // A rejected match may overlap a good one, so the search moves on by one byte only.
            // Looking for "e" in "e", a two-byte combining accent and "e", the match at 0 is
            // rejected because its end splits a character, and the one at 3 counts.
            from = at + 1;
        }
    }
    return found;
}

CaseInsensitiveMatcher::CaseInsensitiveMatcher(std::string_view pattern, std::string_view locale) {
    const std::string localeId = locale.empty() ? std::string(uloc_getDefault()) : std::string(locale);
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(localeId.c_str(), language, sizeof language, &status);
    turkic_ = U_SUCCESS(status) && (std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0);
    status = U_ZERO_ERROR;
    // In Turkish and Azerbaijani a capital "I" folds to the dotless "ı" and not to "i". If the
    // language cannot be determined, the default folding is used.
    UCaseMap* map = ucasemap_open(localeId.c_str(), turkic_ ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT,
                                  &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("case map: ") + u_errorName(status));
    // Owned before the pattern is folded, so that the map is closed if folding throws.
    caseMap_.reset(map, &ucasemap_close);
    foldedPattern_ = foldCase(caseMap_.get(), pattern);
}

bool CaseInsensitiveMatcher::matches(std::string_view line) const {
    if (foldedPattern_.empty()) return false;
    // Outside Turkic locales an ASCII letter folds to its ASCII lower case and nothing else in
    // ASCII changes, so such lines need no trip through ICU.
    if (!turkic_ && isPlainASCII(line)) {
        // Comparing lengths is valid only on this path, since lowering ASCII keeps the length of
        // the line.
        if (foldedPattern_.size() > line.size()) return false;
        // Reused from call to call to save an allocation per line, and one per thread so that
        // threads do not share the buffer.
        thread_local std::string lowered;
        lowered.assign(line);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return findBytes(lowered, foldedPattern_, 0) != std::string_view::npos;
    }
    return findBytes(foldCase(caseMap_.get(), line), foldedPattern_, 0) != std::string_view::npos;
}

}  // namespace zintrel
