// The lexer of the part-description language: text to tokens, never failing.
//
// Characters are UTF-8 code points judged by ASCII rules: letters are A-Z and a-z, numeric
// characters the digits 0-9, whitespace space, tab, carriage return, vertical tab and form feed.
// Every other code point, non-ASCII ones included, is one character of its own (an identifier
// token of that one character, never split); a byte that starts no valid UTF-8 sequence counts as
// one character too. A line feed ends a line whether or not a carriage return stands before it, and
// the carriage return is plain whitespace, so text with CR LF line ends lexes like text with LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Language/Token.hpp"

namespace zintrel {

class DSLLexer {
public:
    struct LocatedTokens {
        LocatedTokenList tokens;  // ends with the located eof
        std::string source;
    };

    explicit DSLLexer(std::string input) : input_(std::move(input)) {}

    // The next token; eof again and again after the end.
    Token nextToken();
    // The next token with its span, which starts where the lexer stood before the call (before the
    // whitespace and comments the call skips) and ends after the token.
    LocatedToken nextLocatedToken();

    // All tokens without newline and whitespace, ending with exactly one eof.
    std::vector<Token> tokenize();
    // The same with spans; a dropped line feed moves the next span's start past it.
    LocatedTokens tokenizeLocated();

    SourceLocation currentLocation() const { return {line_, column_, offset_}; }
    std::int64_t line() const { return line_; }
    std::int64_t column() const { return column_; }
    std::int64_t offset() const { return offset_; }

private:
    bool atEnd() const { return index_ >= input_.size(); }
    // Byte length of the character at byte position i (1 for ASCII and for invalid bytes).
    std::size_t characterLength(std::size_t i) const;
    char current() const { return atEnd() ? '\0' : input_[index_]; }
    char peek(std::size_t ahead) const;
    void advance();
    void skipWhitespace();
    Token readNumber(bool negative, const std::string& firstCharacter);
    Token readIdentifier();
    Token readString();

    std::string input_;
    std::size_t index_ = 0;  // byte position of the next unread character
    std::int64_t line_ = 1;
    std::int64_t column_ = 1;
    std::int64_t offset_ = 0;
};

// Byte length of the UTF-8 character starting at text[i]: 2 to 4 for a well-formed multi-byte
// sequence, else 1. Shared by the lexer and the column counting of reports.
std::size_t utf8CharacterLength(const std::string& text, std::size_t i);
std::int64_t utf8CharacterCount(const std::string& text, std::size_t begin, std::size_t end);

// The text as it is written between double quotes so that the lexer reads it back unchanged: a
// backslash, a double quote, a line feed and a tab are escaped (\\, \", \n, \t).
std::string escapedStringContent(std::string_view text);

}  // namespace zintrel
