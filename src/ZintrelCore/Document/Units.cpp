// Unit factors, value parsing and conversion.
#include "ZintrelCore/Document/Units.hpp"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {

namespace {

// The factor leads to metres for lengths and to radians for angles, so dividing two factors of one
// kind converts directly between their units.
struct UnitRow {
    Unit unit;
    std::string_view abbreviation;
    UnitKind kind;
    double factor;
};

// The rows must stand in the order of the enum's values, as row() uses the value as an index.
constexpr std::array<UnitRow, 7> unitRows{{
    {Unit::mm, "mm", UnitKind::length, 0.001},
    {Unit::cm, "cm", UnitKind::length, 0.01},
    {Unit::m, "m", UnitKind::length, 1},
    {Unit::in, "in", UnitKind::length, 0.0254},
    {Unit::ft, "ft", UnitKind::length, 0.3048},
    {Unit::deg, "deg", UnitKind::angle, pi / 180},
    {Unit::rad, "rad", UnitKind::angle, 1},
}};

// at() throws std::out_of_range for a value outside the table instead of reading past it.
const UnitRow& row(Unit unit) { return unitRows.at(static_cast<std::size_t>(unit)); }

// The order in which suffixes are tried: angles first, and the two-letter lengths before "m".
constexpr std::array<Unit, 7> suffixOrder{Unit::deg, Unit::rad, Unit::mm, Unit::cm, Unit::ft, Unit::in, Unit::m};

// The byte length of a blank (tab or a Unicode space separator) ending at `end`, or 0.
std::size_t blankBefore(std::string_view text, std::size_t end) {
    if (end == 0) return 0;
    // Compares as unsigned char: where char is signed, a byte such as 0xC2 would be negative and
    // never match.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text[end - 1] == ' ' || text[end - 1] == '\t') return 1;
    if (end >= 2 && byte(end - 2) == 0xC2 && byte(end - 1) == 0xA0) return 2;  // U+00A0
    // The three-byte forms need three bytes before `end`; this keeps the reads below inside the
    // text.
    if (end < 3) return 0;
    const unsigned char a = byte(end - 3), b = byte(end - 2), c = byte(end - 1);
    if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;                          // U+1680
    if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xAF)) return 3;  // U+2000-200A, U+202F
    if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;                          // U+205F
    if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;                          // U+3000
    return 0;
}

// The byte length of a blank starting at `begin`, or 0.
std::size_t blankAfter(std::string_view text, std::size_t begin) {
    // Tries each possible length and asks whether a blank of just that length ends there. For
    // U+00A0 one byte gives 0 and two bytes give 2, a match.
    for (const std::size_t length : {1, 2, 3}) {
        if (begin + length > text.size()) break;
        if (blankBefore(text.substr(0, begin + length), begin + length) == length) return length;
    }
    return 0;
}

// Returns a view into the caller's text, so that text must outlive the result. Text made only of
// blanks gives an empty view, as `begin` then reaches the end.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (const std::size_t n = blankAfter(text, begin)) begin += n;
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t n = blankBefore(text, end);
        // A blank may not reach back into the part already cut from the front.
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

// Made once on first use and shared for the life of the process. Under a user's locale with a
// decimal comma, "2.5" could otherwise stop at the point.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The whole text as a finite double, in the platform's number syntax (signs, exponents,
// hexadecimal), independent of the user's locale. Non-finite results are refused.
std::optional<double> finiteNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod would skip leading white space, line breaks included; the number must start at once.
    if (std::isspace(first) != 0) return std::nullopt;
    // A string_view need not end in a NUL, which strtod_l relies on.
    const std::string copy(text);
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    // Anything left over, as in "5x", refuses the whole text.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // strtod also accepts "inf" and "nan" and turns an overflow such as "1e999" into infinity.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Lowers only ASCII letters of the text, so the suffix itself must be given in lower case.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view abbreviation(Unit unit) { return row(unit).abbreviation; }
UnitKind kind(Unit unit) { return row(unit).kind; }
double factor(Unit unit) { return row(unit).factor; }

// Case matters here, unlike in parseValue: "MM" finds nothing.
std::optional<Unit> unitFromRawValue(std::string_view text) {
    for (const UnitRow& entry : unitRows)
        if (entry.abbreviation == text) return entry.unit;
    return std::nullopt;
}

// Lengths go to the system's length unit, angles to degrees. With millimetres, 1 in becomes 1 ·
// 0.0254 / 0.001 = 25.4.
double UnitSystem::toDocUnits(double value, Unit unit) const {
    return convert(value, unit, kind(unit) == UnitKind::length ? lengthUnit : Unit::deg);
}

double UnitSystem::fromDocUnits(double value, Unit unit) const {
    return convert(value, kind(unit) == UnitKind::length ? lengthUnit : Unit::deg, unit);
}

// Reads a number with an optional unit and converts nothing: " 2.5 IN " gives 2.5 with inches, and
// "2.5" gives no unit, which leaves that choice to the caller.
std::optional<ParsedValue> parseValue(std::string_view text) {
    const std::string_view clean = trimmed(text);
    if (clean.empty()) return std::nullopt;
    for (const Unit unit : suffixOrder) {
        const std::string_view suffix = abbreviation(unit);
        // The first matching suffix decides. "5mm" ends in "m" too, but taking that first would
        // leave "5m", which is no number.
        if (!endsWithIgnoringCase(clean, suffix)) continue;
        const std::optional<double> number = finiteNumber(trimmed(clean.substr(0, clean.size() - suffix.size())));
        // No other suffix is tried after a failure, so a lone "mm" is refused, its number being
        // empty.
        if (!number) return std::nullopt;
        return ParsedValue{*number, unit};
    }
    const std::optional<double> number = finiteNumber(clean);
    if (!number) return std::nullopt;
    return ParsedValue{*number, std::nullopt};
}

double convert(double value, Unit from, Unit to) {
    // Returns the value untouched, free of the rounding that multiplying and dividing could bring.
    if (from == to) return value;
    // A length and an angle have no common measure, so the number passes through: 90 deg asked for
    // in mm stays 90. Callers that care must compare the kinds themselves.
    if (kind(from) != kind(to)) return value;
    return (value * factor(from)) / factor(to);
}

}  // namespace zintrel::DOdi

namespace zintrel {

namespace {
// The stored spellings, kept apart from unitRows. A new unit needs an entry here, a row there and
// a place in suffixOrder.
constexpr std::array<RawValueCase<DOdi::Unit, std::string_view>, 7> unitRawValues{{
    {DOdi::Unit::mm, "mm"},
    {DOdi::Unit::cm, "cm"},
    {DOdi::Unit::m, "m"},
    {DOdi::Unit::in, "in"},
    {DOdi::Unit::ft, "ft"},
    {DOdi::Unit::deg, "deg"},
    {DOdi::Unit::rad, "rad"},
}};
constexpr std::array<RawValueCase<DOdi::UnitKind, std::string_view>, 2> unitKindRawValues{{
    {DOdi::UnitKind::length, "length"},
    {DOdi::UnitKind::angle, "angle"},
}};
}  // namespace

void Codec<DOdi::Unit>::encode(Encoder& encoder, DOdi::Unit unit) { encodeRawValue(encoder, unit, unitRawValues); }
DOdi::Unit Codec<DOdi::Unit>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "Unit", unitRawValues);
}

void Codec<DOdi::UnitKind>::encode(Encoder& encoder, DOdi::UnitKind kind) {
    encodeRawValue(encoder, kind, unitKindRawValues);
}
DOdi::UnitKind Codec<DOdi::UnitKind>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "UnitKind", unitKindRawValues);
}

// Only the length unit is written, as document angles are fixed to degrees.
void Codec<DOdi::UnitSystem>::encode(Encoder& encoder, const DOdi::UnitSystem& system) {
    encoder.keyed().encode("lengthUnit", system.lengthUnit);
}
DOdi::UnitSystem Codec<DOdi::UnitSystem>::decode(const Decoder& decoder) {
    return {decoder.keyed().decode<DOdi::Unit>("lengthUnit")};
}

}  // namespace zintrel
