// Lexing: one pass over the bytes, with line, column and offset counted in code points.
#include "ZintrelCore/Language/DSLLexer.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace zintrel {
namespace {

// Turns the source text into tokens in a single forward walk. nextToken skips blanks and comments,
// picks a case from the next byte and leaves longer tokens to readString, readNumber and
// readIdentifier. They all move through advance, which keeps the byte position, line, column and
// offset in step, so currentLocation fits the next unread character. Input that forms no proper
// token comes back as an identifier token instead of an error. tokenize and tokenizeLocated repeat
// this from the current position up to eof and drop newlines.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// The line feed is left out on purpose: nextToken has to see it to return a newline token.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
// True for bytes whose top two bits are 10, that is 0x80 to 0xBF.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The digits and at most one decimal point that readNumber took; the value, or nothing when it
// is not a finite double. A text of zeros with far-away digits underflows to zero, which is a
// value; overflow to infinity is not.
std::optional<double> convertNumber(const std::string& text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Text that was only partly read is refused, so a number is not silently cut short.
    if (result.ptr != text.data() + text.size()) return std::nullopt;
    // from_chars reports the same code for too large and too small, so the digits decide. A
    // nonzero digit before the point means at least 1, which can only be overflow; "0." with
    // hundreds of zeros and then a 1 can only be underflow and gives 0.
    if (result.ec == std::errc::result_out_of_range) {
        for (char c : text) {
            if (c == '.') break;
            if (c != '0') return std::nullopt;
        }
        return 0.0;
    }
    if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// The lead byte sets the length and the range of the second byte; any failed check falls back to
// 1, so a scan moves on past bad bytes. For example E2 82 AC gives 3, while E2 82 at the end of
// the text gives 1 for each byte.
std::size_t utf8CharacterLength(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 to FF
        // end here.
        return 1;
    }
    // This must come before the reads below, which would otherwise run past the end on a cut-off
    // sequence.
    if (i + length > text.size()) return 1;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return 1;
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return 1;
    }
    return length;
}

// begin has to lie on a character boundary. A character that starts before end counts even if it
// reaches beyond it: the bytes 61 C3 A9 give 2 for end 3 and also for end 2.
std::int64_t utf8CharacterCount(const std::string& text, std::size_t begin, std::size_t end) {
    std::int64_t count = 0;
    for (std::size_t i = begin; i < end; i += utf8CharacterLength(text, i)) ++count;
    return count;
}

std::string escapedStringContent(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Going byte by byte is enough, since the bytes of a multi-byte character are all 0x80 or
    // above and cannot match an escaped one.
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            // A raw line feed would end the literal in readString, so this escape is what lets
            // such text be read back.
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::size_t DSLLexer::characterLength(std::size_t i) const { return utf8CharacterLength(input_, i); }

// Counts ahead in characters, not bytes, with 0 for the current one, and returns the first byte of
// the character reached, or '\0' past the end.
char DSLLexer::peek(std::size_t ahead) const {
    std::size_t i = index_;
    for (std::size_t k = 0; k < ahead && i < input_.size(); ++k) i += characterLength(i);
    return i < input_.size() ? input_[i] : '\0';
}

void DSLLexer::advance() {
    if (atEnd()) return;
    // The byte is examined before index_ moves. A line feed also counts in offset_, while only the
    // column starts over.
    if (input_[index_] == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    ++offset_;
    index_ += characterLength(index_);
}

void DSLLexer::skipWhitespace() {
    while (!atEnd() && isBlank(input_[index_])) advance();
}

Token DSLLexer::nextToken() {
    // The loop is there for comments: after one is skipped, scanning starts again from the blanks.
    for (;;) {
        skipWhitespace();
        if (atEnd()) return Token::eof();
        const char c = input_[index_];
        switch (c) {
            case '(':
                advance();
                return Token::leftParen();
            case ')':
                advance();
                return Token::rightParen();
            case '{':
                advance();
                return Token::leftBrace();
            case '}':
                advance();
                return Token::rightBrace();
            case ',':
                advance();
                return Token::comma();
            case ':':
                advance();
                return Token::colon();
            case '.':
                advance();
                return Token::dot();
            case '\n':
                advance();
                return Token::newline();
            case '"':
                return readString();
            case '/':
                // The comment stops before its line feed, which the next round returns as a
                // newline token.
                if (peek(1) == '/') {
                    advance();
                    advance();
                    while (!atEnd() && input_[index_] != '\n') advance();
                    continue;
                }
                advance();
                return Token::identifier("/");
            case '-':
                // Three dashes are tested before a negative number. With "--5" this fails, so the
                // first dash becomes an identifier and "-5" a number.
                if (peek(1) == '-' && peek(2) == '-') {
                    advance();
                    advance();
                    advance();
                    return Token::separator();
                }
                // A minus directly before a digit belongs to the number, so "5-3" yields 5 and -3,
                // and "-.5" yields a dash, a dot and 5.
                if (isAsciiDigit(peek(1))) {
                    advance();
                    return readNumber(true, "-");
                }
                advance();
                return Token::identifier("-");
            default:
                break;
        }
        if (isAsciiDigit(c)) return readNumber(false, std::string(1, c));
        if (isAsciiLetter(c) || c == '_') return readIdentifier();
        // The whole code point is copied before advance moves index_ past it.
        std::string single = input_.substr(index_, characterLength(index_));
        advance();
        return Token::identifier(std::move(single));
    }
}

// The caller has already consumed the minus and checked that a digit comes next, so text is not
// empty. firstCharacter matters only when conversion fails.
Token DSLLexer::readNumber(bool negative, const std::string& firstCharacter) {
    std::string text;
    bool sawPoint = false;
    while (!atEnd()) {
        const char c = input_[index_];
        if (isAsciiDigit(c)) {
            text += c;
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
            text += c;
        } else {
            break;
        }
        advance();
    }
    if (const auto value = convertNumber(text)) return Token::number(negative ? -*value : *value);
    // A number that does not convert: the lexer moves on by one more character and yields the
    // token's first character, which the parser reports where it stands.
    advance();
    return Token::identifier(firstCharacter);
}

// The caller has checked the first character, so digits can be accepted here without a number
// being taken for a name.
Token DSLLexer::readIdentifier() {
    const std::size_t begin = index_;
    while (!atEnd()) {
        const char c = input_[index_];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') break;
        advance();
    }
    return Token::identifier(input_.substr(begin, index_ - begin));
}

Token DSLLexer::readString() {
    advance();  // the opening quote
    std::string value;
    for (;;) {
        // An unclosed string drops the text gathered so far and yields a lone quote as an
        // identifier.
        if (atEnd()) return Token::identifier("\"");
        const char c = input_[index_];
        if (c == '"') {
            advance();
            return Token::stringLiteral(std::move(value));
        }
        if (c == '\\') {
            advance();
            // A backslash at the very end goes back to the atEnd test above.
            if (atEnd()) continue;
            const char e = input_[index_];
            if (e == 'n') {
                value += '\n';
            } else if (e == 't') {
                value += '\t';
            } else {
                // Any other escaped character stands for itself, which covers quotes and
                // backslashes and also lets an escaped line feed into the value.
                value.append(input_, index_, characterLength(index_));
            }
            advance();
            continue;
        }
        // The line feed stays unread, so lexing resumes with the newline token.
        if (c == '\n') return Token::identifier("\"");
        value.append(input_, index_, characterLength(index_));
        advance();
    }
}

LocatedToken DSLLexer::nextLocatedToken() {
    const SourceLocation start = currentLocation();
    Token token = nextToken();
    return {std::move(token), {start, currentLocation()}};
}

std::vector<Token> DSLLexer::tokenize() {
    std::vector<Token> tokens;
    // As in tokenizeLocated: the list grows without moving every token it holds, each time it fills,
    // to a new place.
    tokens.reserve(input_.size() / 2 + 1);
    for (;;) {
        Token token = nextToken();
        // The kind is kept because the token is moved away before the eof test.
        const Token::Kind kind = token.kind();
        if (kind == Token::Kind::newline || kind == Token::Kind::whitespace) continue;
        tokens.push_back(std::move(token));
        if (kind == Token::Kind::eof) return tokens;
    }
}

DSLLexer::LocatedTokens DSLLexer::tokenizeLocated() {
    LocatedTokens result;
    // Room for a token every other character, more than any real text holds: the list never moves
    // while it grows, and pages of the reservation that are never written cost nothing.
    result.tokens.reserve(input_.size() / 2 + 1);
    for (;;) {
        LocatedToken located = nextLocatedToken();
        while (located.token.kind() == Token::Kind::newline || located.token.kind() == Token::Kind::whitespace) {
            const SourceLocation start = located.span.end;
            located.token = nextToken();
            located.span = {start, currentLocation()};
        }
        const bool end = located.token.kind() == Token::Kind::eof;
        result.tokens.push_back(std::move(located));
        if (end) break;
    }
    // A copy, so the lexer keeps its own text and further calls still return eof.
    result.source = input_;
    return result;
}

}  // namespace zintrel
