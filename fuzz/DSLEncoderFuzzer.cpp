// Any bytes (invalid UTF-8 too) through the way from text to part and back, and through the older
// dialect's string parser.
//
// When validateDSL accepts a text whose every sketch carries its extrude or revolve, printing the
// part gives a text that builds again and prints to itself: the same tokens, numbers agreeing to
// nine significant digits, for parts within a million kilometres of the origin (beyond, a cut of a
// millimetre is lost in a double's rounding before anything is printed). Whether the rebuilt part,
// equal to the first within the printed ten decimals, also evaluates is the solid modeller's
// robustness, not the language's, and not checked. (Text carries ten decimals, while a corner or centre the printer derives
// from large or nearly parallel geometry can move in a double's last bits; a sketch without
// operation prints no profiles, which the builder refuses: what the printer cannot say of a part is
// a known gap of the assistant's view, left out here.) The older dialect's parsePart, parseSketch
// and parsePath must end in a value or a parse error, never a crash or a hang.
// Run with the seeds and the word list:
//   DSLEncoderFuzzer -dict=fuzz/DSLEncoderFuzzer.dict fuzz/corpus/DSLEncoderFuzzer
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZintrelCore/Language/DSLLexer.hpp"
#include "ZintrelCore/Language/DSLPRepEncoder.hpp"
#include "ZintrelCore/Language/DSLParser.hpp"
#include "ZintrelCore/Language/DSLStringParser.hpp"
#include "ZintrelCore/Language/Validation.hpp"

namespace zintrel {
namespace {

void require(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Every sketch directly followed by its own extrude or revolve.
bool everySketchHasItsOperation(const DOdi::PartV1_0& part) {
    const auto& features = part.features;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const DOdi::Sketch* sketch = features[i].sketch();
        if (sketch == nullptr) continue;
        if (i + 1 == features.size()) return false;
        const DOdi::Feature& next = features[i + 1];
        const UUID* used = next.extrude() ? &next.extrude()->sketchId : next.revolve() ? &next.revolve()->sketchId : nullptr;
        if (used == nullptr || *used != sketch->id()) return false;
    }
    return true;
}

// The same tokens, numbers within nine significant digits.
bool sameText(const std::string& a, const std::string& b) {
    const std::vector<Token> x = DSLLexer(a).tokenize();
    const std::vector<Token> y = DSLLexer(b).tokenize();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].kind() == Token::Kind::number && y[i].kind() == Token::Kind::number) {
            const double u = x[i].numberValue(), v = y[i].numberValue();
            if (!(std::fabs(u - v) <= 1e-9 * std::max({1.0, std::fabs(u), std::fabs(v)}))) return false;
        } else if (!(x[i] == y[i])) {
            return false;
        }
    }
    return true;
}

// Every number of the part's sketches, profiles and operations below 10^12 in magnitude.
bool withinReach(const DOdi::PartV1_0& part) {
    constexpr double reach = 1e12;
    bool within = true;
    const auto check = [&](double v) { within = within && std::fabs(v) < reach; };
    const auto segments = [&](const std::vector<DOdi::ProfileSegment>& list) {
        for (const DOdi::ProfileSegment& s : list) {
            check(s.start().x), check(s.start().y), check(s.end().x), check(s.end().y), check(s.radius());
        }
    };
    const auto vector = [&](Vec3d v) { check(v.x), check(v.y), check(v.z); };
    for (const DOdi::Feature& feature : part.features) {
        if (const DOdi::Sketch* s = feature.sketch()) {
            vector(s->plane.origin), vector(s->plane.normal), vector(s->plane.xAxis);
            segments(s->segments());
        } else if (const DOdi::Extrude* e = feature.extrude()) {
            check(e->height);
        } else if (const DOdi::Revolve* r = feature.revolve()) {
            vector(r->axis.origin), vector(r->axis.direction);
        }
        if (const auto* cached = part.cache.profile(feature.id())) {
            for (const DOdi::Profile& profile : cached->holeProfiles) segments(profile.segments);
        }
    }
    return within;
}

void checkRoundTrip(const std::string& text) {
    const ValidationResult first = validateDSL(text);
    if (!first.success || !everySketchHasItsOperation(*first.document) || !withinReach(*first.document)) return;
    const std::string printed = DSLPRepEncoder::encode(*first.document);
    const ValidationResult second = validateDSL(printed);
    require(second.document.has_value(), "printed text does not build:\n" + printed + "\n" + second.formattedOutput);
    const std::string again = DSLPRepEncoder::encode(*second.document);
    require(sameText(again, printed), "printed text prints differently:\n" + printed + "\n----\n" + again);
}

template <class Read>
void readOlderDialect(Read&& read) {
    try {
        read();
    } catch (const DSLParseError&) {
    }
}

void check(const std::string& text) {
    checkRoundTrip(text);
    readOlderDialect([&] { DSLStringParser::parsePart(text); });
    readOlderDialect([&] { DSLStringParser::parseSketch(text); });
    readOlderDialect([&] { DSLStringParser::parsePath(text); });
}

}  // namespace
}  // namespace zintrel

// The deepest texts are checked once at start, larger than a fuzz input is allowed to be.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string calls = "Sketch { ";
    for (int i = 0; i < 100'000; ++i) calls += "Point(x: ";
    zintrel::check(calls);
    std::string blocks = "Sketch { ";
    for (int i = 0; i < 100'000; ++i) blocks += "Group { ";
    zintrel::check(blocks);
    std::string chain = "Sketch { Close()";
    for (int i = 0; i < 100'000; ++i) chain += ".fillet(1)";
    zintrel::check(chain + " }.extrude(height: 1)");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zintrel::check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
