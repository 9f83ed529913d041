// Texts and small helpers that the part-description language's tests share.
#pragma once

#include <string>

namespace zintrel::languagetest {

// One document with a misspelt statement in its first sketch and a missing ")" in its second.
inline const std::string twoBrokenSketches =
    "Document(\"Two\") {\n"
    "  Sketch(\"A\", plane: .xy) {\n"
    "    Circ(center: (0, 0), radius: 5)\n"
    "  }\n"
    "  .extrude(\"E1\", height: 2)\n"
    "  Sketch(\"B\", plane: .xy) {\n"
    "    Point(x: 0, y: 0)\n"
    "    Line(to: (10, 0)\n"
    "  }\n"
    "  .extrude(\"E2\", height: 3)\n"
    "}";

// The parser's located report of those two errors.
inline const std::string twoBrokenSketchesReport =
    "error [line 3, col 9]: Unknown identifier 'Circ'\n"
    " 3 |     Circ(center: (0, 0), radius: 5)\n"
    "             ^\n"
    "  hint: Did you mean 'Circle'?\n\n"
    "error [line 9, col 1]: Expected ')' but found '}'\n"
    " 9 |   }\n"
    "     ^\n"
    "  hint: Add a closing ')' before the '}'.";

// The text with a carriage return before every line feed.
inline std::string withCRLF(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// A document "P" around the given sketch statements, and a sketch "Base" on the XY plane around the
// given profile statements, followed by `after` (holes, an operation).
inline std::string document(const std::string& sketches) { return "Document(\"P\") {\n" + sketches + "\n}"; }
inline std::string sketch(const std::string& body, const std::string& after = "") {
    return "  Sketch(\"Base\", plane: .xy) {\n" + body + "\n  }" + after;
}

}  // namespace zintrel::languagetest
