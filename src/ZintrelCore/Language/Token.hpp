// Places in part-description text and the tokens the lexer makes of it.
// Lines and columns count from 1, offsets from 0; all three count characters (UTF-8 code points),
// not bytes, so a caret drawn under a column lands on the same character an editor shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/LargeBlocks.hpp"

namespace zintrel {

struct SourceLocation {
    std::int64_t line = 1;
    std::int64_t column = 1;
    std::int64_t offset = 0;
    bool operator==(const SourceLocation&) const = default;
};

// From `start` up to `end`, which lies just after the last character (exclusive).
struct SourceSpan {
    SourceLocation start;
    SourceLocation end;
    bool operator==(const SourceSpan&) const = default;
};

class Token {
public:
    enum class Kind : std::uint8_t {
        identifier,
        number,
        stringLiteral,
        leftParen,
        rightParen,
        leftBrace,
        rightBrace,
        comma,
        colon,
        dot,
        separator,
        newline,
        whitespace,
        eof
    };
    static constexpr std::array<std::string_view, 14> caseNames{
        "identifier", "number", "stringLiteral", "leftParen", "rightParen", "leftBrace", "rightBrace",
        "comma",      "colon",  "dot",           "separator", "newline",   "whitespace", "eof"};

    static Token identifier(std::string text) { return Token(Kind::identifier, std::move(text), 0); }
    static Token number(double value) { return Token(Kind::number, {}, value); }
    static Token stringLiteral(std::string value) { return Token(Kind::stringLiteral, std::move(value), 0); }
    static Token leftParen() { return Token(Kind::leftParen); }
    static Token rightParen() { return Token(Kind::rightParen); }
    static Token leftBrace() { return Token(Kind::leftBrace); }
    static Token rightBrace() { return Token(Kind::rightBrace); }
    static Token comma() { return Token(Kind::comma); }
    static Token colon() { return Token(Kind::colon); }
    static Token dot() { return Token(Kind::dot); }
    static Token separator() { return Token(Kind::separator); }
    static Token newline() { return Token(Kind::newline); }
    static Token whitespace() { return Token(Kind::whitespace); }
    static Token eof() { return Token(Kind::eof); }

    Token() = default;  // eof

    Kind kind() const { return kind_; }
    // The word of an identifier or the value of a string literal; empty for the other kinds.
    const std::string& text() const { return text_; }
    // The value of a number; 0 for the other kinds.
    double numberValue() const { return number_; }

    bool isIdentifier(std::string_view word) const { return kind_ == Kind::identifier && text_ == word; }

    // The token as messages quote it: "identifier 'x'", "number 10.0", "string \"a\"", "'('",
    // "end of input".
    std::string description() const;

    // Same kind and equal payload; numbers compare numerically, so a NaN equals nothing.
    friend bool operator==(const Token& a, const Token& b) {
        if (a.kind_ != b.kind_) return false;
        if (a.kind_ == Kind::number) return a.number_ == b.number_;
        return a.text_ == b.text_;
    }

private:
    explicit Token(Kind kind, std::string text = {}, double number = 0)
        : kind_(kind), text_(std::move(text)), number_(number) {}

    Kind kind_ = Kind::eof;
    std::string text_;
    double number_ = 0;
};

struct LocatedToken {
    Token token;
    SourceSpan span;
    bool operator==(const LocatedToken&) const = default;
};

// A text of a megabyte makes tens of megabytes of located tokens; they live in huge pages where the
// system has them, so that filling the list does not fault on every 4 KiB page.
using LocatedTokenList = std::vector<LocatedToken, detail::BlockAllocator<LocatedToken>>;

}  // namespace zintrel
