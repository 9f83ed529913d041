// Message texts of tokens.
#include "ZintrelCore/Language/Token.hpp"

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {

// Each token kind is turned into the wording used in messages: identifiers, numbers and strings
// show their payload, punctuation is quoted, and the rest are named in words.
std::string Token::description() const {
    switch (kind_) {
        case Kind::identifier:
            return "identifier '" + text_ + "'";
        case Kind::number:
            return "number " + formatDouble(number_);
        case Kind::stringLiteral:
            // The value is inserted as stored, without escaping, so a quote inside it appears
            // bare.
            return "string \"" + text_ + "\"";
        case Kind::leftParen:
            return "'('";
        case Kind::rightParen:
            return "')'";
        case Kind::leftBrace:
            return "'{'";
        case Kind::rightBrace:
            return "'}'";
        case Kind::comma:
            return "','";
        case Kind::colon:
            return "':'";
        case Kind::dot:
            return "'.'";
        case Kind::separator:
            return "'---'";
        case Kind::newline:
            return "newline";
        case Kind::whitespace:
            return "whitespace";
        // Leaves the switch for the shared return below, which gives the function a result on
        // every path.
        case Kind::eof:
            break;
    }
    return "end of input";
}

}  // namespace zintrel
