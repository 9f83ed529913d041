// The lexer: token vocabulary, number and string rules, spans, and text that is not plain ASCII.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"

namespace zintrel {
namespace {

using T = Token;

// Tokenizes the text, checks that the last token is eof and removes it, so that expected lists
// need not repeat it. Even empty text yields an eof, which is what makes back() and pop_back()
// valid. The check is an EXPECT because an ASSERT can only be used in a function that returns
// void.
std::vector<Token> withoutEof(const std::string& text) {
    std::vector<Token> tokens = DSLLexer(text).tokenize();
    EXPECT_EQ(tokens.back(), T::eof());
    tokens.pop_back();
    return tokens;
}

struct LexCase {
    std::string text;
    // Leaves out the closing eof, which withoutEof has already checked and removed.
    std::vector<Token> tokens;
};

TEST(DSLLexer, TokensOfShortTexts) {
    // A minus joins a digit right after it, whatever stands before, so "5-3" is 5 and then -3.
    // Three dashes are tried as a separator first: "----" is a separator and one dash. A number
    // takes one dot at most, so "1.2.3" is 1.2, a dot and 3; "10." swallows its dot, and ".5" does
    // not start a number. An unknown escape keeps its letter, so \q gives q. An unterminated
    // string yields one identifier holding the quote, and the text after it on that line is
    // dropped.
    const std::vector<LexCase> cases = {
        {"", {}},
        {"-5", {T::number(-5)}},
        {"- 5", {T::identifier("-"), T::number(5)}},
        {"5-3", {T::number(5), T::number(-3)}},
        {"---", {T::separator()}},
        {"----", {T::separator(), T::identifier("-")}},
        {"--x", {T::identifier("-"), T::identifier("-"), T::identifier("x")}},
        {"-", {T::identifier("-")}},
        {"1.2.3", {T::number(1.2), T::dot(), T::number(3)}},
        {"10.", {T::number(10)}},
        {".5", {T::dot(), T::number(5)}},
        {"1a", {T::number(1), T::identifier("a")}},
        {"a/b", {T::identifier("a"), T::identifier("/"), T::identifier("b")}},
        {"x // note\n", {T::identifier("x")}},
        {"x //", {T::identifier("x")}},
        {"\"a\\qb\"", {T::stringLiteral("aqb")}},
        {"\"a\\nb\"", {T::stringLiteral("a\nb")}},
        {"\"a\\tb\\\\c\\\"d\"", {T::stringLiteral("a\tb\\c\"d")}},
        {"\"abc\n", {T::identifier("\"")}},
        {"\"abc", {T::identifier("\"")}},
        {"\"abc\\", {T::identifier("\"")}},
        {"#", {T::identifier("#")}},
        {"a=[+]", {T::identifier("a"), T::identifier("="), T::identifier("["), T::identifier("+"), T::identifier("]")}},
        {"(){},:.", {T::leftParen(), T::rightParen(), T::leftBrace(), T::rightBrace(), T::comma(), T::colon(),
                     T::dot()}},
        {"Sketch_2 xy clockwise", {T::identifier("Sketch_2"), T::identifier("xy"), T::identifier("clockwise")}},
        {"_a1", {T::identifier("_a1")}},
    };
    for (const LexCase& c : cases) {
        EXPECT_EQ(withoutEof(c.text), c.tokens) << c.text;
    }
}

// nextToken() reports line feeds that tokenize() leaves out. A comment ends before its line feed,
// so the newline token still follows it, and asking again at the end keeps giving eof.
TEST(DSLLexer, NextTokenKeepsLineFeedsAndRepeatsEof) {
    DSLLexer lexer("x // note\ny");
    EXPECT_EQ(lexer.nextToken(), T::identifier("x"));
    EXPECT_EQ(lexer.nextToken(), T::newline());
    EXPECT_EQ(lexer.nextToken(), T::identifier("y"));
    EXPECT_EQ(lexer.nextToken(), T::eof());
    EXPECT_EQ(lexer.nextToken(), T::eof());

    // The failed string consumes "abc" but leaves the line feed, so lexing resumes cleanly on the
    // next line with z.
    DSLLexer unterminated("\"abc\nz");
    EXPECT_EQ(unterminated.nextToken(), T::identifier("\""));
    EXPECT_EQ(unterminated.nextToken(), T::newline());
    EXPECT_EQ(unterminated.nextToken(), T::identifier("z"));
}

TEST(DSLLexer, LocationAfterALineFeed) {
    DSLLexer lexer("ab\nc");
    lexer.nextToken();
    lexer.nextToken();
    EXPECT_EQ(lexer.currentLocation(), (SourceLocation{2, 1, 3}));
}

// A token's span includes the blanks skipped before it, so code that needs the exact first
// character of a token cannot take it from span.start.
TEST(DSLLexer, SpansStartWhereThePreviousTokenEnded) {
    const auto located = DSLLexer("Line(to: x)").tokenizeLocated();
    ASSERT_EQ(located.tokens.size(), 7u);
    EXPECT_EQ(located.tokens[4].token, T::identifier("x"));
    // The colon ends at offset 8, so the span of x starts there, on the space, and not at offset 9
    // where the letter is. The end is exclusive: offset 10, column 11.
    EXPECT_EQ(located.tokens[4].span, (SourceSpan{{1, 9, 8}, {1, 11, 10}}));
    EXPECT_EQ(located.source, "Line(to: x)");

    const auto indented = DSLLexer("a\nb\n    Point(x: 0)").tokenizeLocated();
    EXPECT_EQ(indented.tokens[2].token, T::identifier("Point"));
    EXPECT_EQ(indented.tokens[2].span.start, (SourceLocation{3, 1, 4}));
    EXPECT_EQ(indented.tokens[2].span.end, (SourceLocation{3, 10, 13}));

    const auto empty = DSLLexer("").tokenizeLocated();
    ASSERT_EQ(empty.tokens.size(), 1u);
    // The eof of empty text has zero width and sits at the very first position.
    EXPECT_EQ(empty.tokens[0], (LocatedToken{T::eof(), {{1, 1, 0}, {1, 1, 0}}}));

    const auto trailing = DSLLexer("a  \n").tokenizeLocated();
    EXPECT_EQ(trailing.tokens.back().span, (SourceSpan{{2, 1, 4}, {2, 1, 4}}));
}

TEST(DSLLexer, NeverYieldsNewlineOrWhitespaceAndEndsWithOneEof) {
    // Mixes tabs, CR LF, plain line feeds and blank lines at the end, so that the main kinds of
    // skipped text occur between real tokens.
    const std::string text = "Document(\"P\") {\n\t Sketch(\"S\", plane: .xy) {\r\n  Line(to: (1, -2))\n }\n}\n\n";
    const auto located = DSLLexer(text).tokenizeLocated();
    const auto plain = DSLLexer(text).tokenize();
    ASSERT_EQ(located.tokens.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(located.tokens[i].token, plain[i]);
        EXPECT_NE(plain[i].kind(), Token::Kind::newline);
        EXPECT_NE(plain[i].kind(), Token::Kind::whitespace);
        // Compares two truth values, which covers both directions: the last token must be eof, and
        // no earlier one may be.
        EXPECT_EQ(plain[i].kind() == Token::Kind::eof, i + 1 == plain.size());
    }
}

// Line ends written as CR LF give the same tokens on the same lines and columns as LF alone; a
// comment or an unterminated string stops at the line end.
TEST(DSLLexer, CarriageReturnLineFeedEndsALine) {
    const std::string lf = "Sketch // note\n  \"open\n  Line(to: x)\n";
    const std::string crlf = languagetest::withCRLF(lf);
    const auto a = DSLLexer(lf).tokenizeLocated().tokens;
    const auto b = DSLLexer(crlf).tokenizeLocated().tokens;
    ASSERT_EQ(a.size(), b.size());
    // Tokens and start lines must agree, but offsets cannot: a CR LF pair counts as two characters
    // in an offset.
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].token, b[i].token);
        EXPECT_EQ(a[i].span.start.line, b[i].span.start.line);
    }
    EXPECT_EQ(b[1].token, T::identifier("\""));
    EXPECT_EQ(b[2].token, T::identifier("Line"));
    EXPECT_EQ(b[2].span.start, (SourceLocation{3, 1, 25}));
    EXPECT_EQ(b[2].span.end, (SourceLocation{3, 7, 31}));
}

// A literal whose value is no finite double is a failed number: the digits and one more character
// are consumed and the first character is the token; a long literal of zeros is just zero.
TEST(DSLLexer, NumbersThatDoNotConvert) {
    // 400 nines lie far above the largest double, about 1.8e308, so the conversion overflows.
    const std::string nines(400, '9');
    // The one extra character taken is the space, so the parenthesis after it survives.
    EXPECT_EQ(withoutEof(nines + " )"), (std::vector<Token>{T::identifier("9"), T::rightParen()}));
    // Here the extra character is the parenthesis itself, so no rightParen appears, and the first
    // character is the minus.
    EXPECT_EQ(withoutEof("-" + nines + ")x"), (std::vector<Token>{T::identifier("-"), T::identifier("x")}));
    // Length alone does not make a number fail: leading zeros add nothing to the value.
    EXPECT_EQ(withoutEof(std::string(400, '0') + "1.5"), (std::vector<Token>{T::number(1.5)}));
    // The value is 1e-401, too small for a double. It rounds to 0, which is finite, so this counts
    // as a number and not as a failure.
    EXPECT_EQ(withoutEof("0." + std::string(400, '0') + "1"), (std::vector<Token>{T::number(0)}));
    const auto big = withoutEof("1" + std::string(300, '0'));
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0], T::number(1e300));
}

// Columns and offsets count code points; a non-ASCII code point is one one-character identifier,
// inside strings it is kept whole, and a stray byte is a character of its own.
TEST(DSLLexer, UnicodeCodePointsAreSingleCharacters) {
    const std::string text = "Caf\xC3\xA9 \"\xE2\x82\xAC\" \xF0\x9F\x98\x80x \xFF";
    const auto located = DSLLexer(text).tokenizeLocated().tokens;
    ASSERT_EQ(located.size(), 7u);
    EXPECT_EQ(located[0].token, T::identifier("Caf"));
    EXPECT_EQ(located[1].token, T::identifier("\xC3\xA9"));
    // Four code points give offset 4 and column 5, although the last of them takes two bytes.
    EXPECT_EQ(located[1].span.end, (SourceLocation{1, 5, 4}));
    EXPECT_EQ(located[2].token, T::stringLiteral("\xE2\x82\xAC"));
    // The span covers a space, two quotes and one three-byte character, which makes four steps
    // from offset 4 to 8.
    EXPECT_EQ(located[2].span.end, (SourceLocation{1, 9, 8}));
    EXPECT_EQ(located[3].token, T::identifier("\xF0\x9F\x98\x80"));
    EXPECT_EQ(located[4].token, T::identifier("x"));
    EXPECT_EQ(located[5].token, T::identifier("\xFF"));
    // The stray byte is the thirteenth character, so the end is offset 13, column 14.
    EXPECT_EQ(located[5].span.end, (SourceLocation{1, 14, 13}));
    // A truncated sequence is a run of one-byte characters, never read past the end.
    EXPECT_EQ(withoutEof("\xE2\x82"), (std::vector<Token>{T::identifier("\xE2"), T::identifier("\x82")}));
}

// Descriptions show a whole number as "10.0", unlike DSLError::format, which gives "10", and they
// use an exponent for 1e20.
TEST(Token, DescriptionsAndEquality) {
    const std::vector<std::pair<Token, std::string>> cases = {
        {T::identifier("x"), "identifier 'x'"},
        {T::number(10), "number 10.0"},
        {T::number(-2.5), "number -2.5"},
        {T::number(1e20), "number 1e+20"},
        {T::stringLiteral("a"), "string \"a\""},
        {T::leftParen(), "'('"},
        {T::rightParen(), "')'"},
        {T::leftBrace(), "'{'"},
        {T::rightBrace(), "'}'"},
        {T::comma(), "','"},
        {T::colon(), "':'"},
        {T::dot(), "'.'"},
        {T::separator(), "'---'"},
        {T::newline(), "newline"},
        {T::whitespace(), "whitespace"},
        {T::eof(), "end of input"},
    };
    for (const auto& [token, text] : cases) EXPECT_EQ(token.description(), text);
    // Numbers compare as doubles do: NaN differs from itself, while both zeros are equal. A test
    // that expects a NaN token therefore cannot use plain equality.
    EXPECT_NE(T::number(std::nan("")), T::number(std::nan("")));
    EXPECT_EQ(T::number(-0.0), T::number(0.0));
    EXPECT_NE(T::identifier("x"), T::stringLiteral("x"));
}

}  // namespace
}  // namespace zintrel
