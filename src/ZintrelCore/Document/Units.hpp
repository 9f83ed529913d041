// Units of length and angle, a part's unit system, and the parsing of typed values such as
// "25 mm" or "1.5in" into a number and an optional unit.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zintrel {
class Encoder;
class Decoder;
template <class T>
struct Codec;
}  // namespace zintrel

namespace zintrel::DOdi {

enum class UnitKind { length, angle };

// In case order; the raw value of each is its abbreviation.
enum class Unit { mm, cm, m, in, ft, deg, rad };

inline constexpr std::array<Unit, 7> allUnits{Unit::mm, Unit::cm, Unit::m, Unit::in,
                                              Unit::ft, Unit::deg, Unit::rad};

std::string_view abbreviation(Unit unit);
UnitKind kind(Unit unit);
// The size of one unit in the base unit of its kind: metres or radians.
double factor(Unit unit);
// The unit whose abbreviation is exactly the text (case-sensitive).
std::optional<Unit> unitFromRawValue(std::string_view text);

// The length unit in which a part's numbers are meant; angles are always in degrees.
struct UnitSystem {
    Unit lengthUnit = Unit::mm;

    static const UnitSystem mks;
    static const UnitSystem mmgs;
    static const UnitSystem ips;

    Unit angleUnit() const { return Unit::deg; }
    // A value given in `unit` in document units: the length unit for lengths, degrees for angles.
    double toDocUnits(double value, Unit unit) const;
    // The reverse of toDocUnits.
    double fromDocUnits(double value, Unit unit) const;

    bool operator==(const UnitSystem&) const = default;
};

inline constexpr UnitSystem UnitSystem::mks{Unit::m};
inline constexpr UnitSystem UnitSystem::mmgs{Unit::mm};
inline constexpr UnitSystem UnitSystem::ips{Unit::in};

struct ParsedValue {
    double value = 0;
    std::optional<Unit> unit;  // absent when the text had no unit suffix
    bool operator==(const ParsedValue&) const = default;
};

// The number and optional unit suffix of a typed value, or nothing when the text is not a finite
// number followed by an optional unit. Blanks around the text and between number and unit are
// ignored; the suffix is matched without regard to case, angle units first and "mm"/"cm" before "m".
// "nan", "inf" and numbers too large for a double give nothing: a non-finite dimension would poison
// every solve and hash it reached.
std::optional<ParsedValue> parseValue(std::string_view text);

// The value in another unit of the same kind: (value × factor(from)) ÷ factor(to), or the value
// itself when the units are equal. Between a length and an angle unit, which only a damaged file's
// unit system can ask for, the value comes back unchanged.
double convert(double value, Unit from, Unit to);

}  // namespace zintrel::DOdi

namespace zintrel {
// The raw value text; any other text fails as corrupted data.
template <>
struct Codec<DOdi::Unit> {
    static void encode(Encoder& encoder, DOdi::Unit unit);
    static DOdi::Unit decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::UnitKind> {
    static void encode(Encoder& encoder, DOdi::UnitKind kind);
    static DOdi::UnitKind decode(const Decoder& decoder);
};
// The record {"lengthUnit": raw value}; the key is required.
template <>
struct Codec<DOdi::UnitSystem> {
    static void encode(Encoder& encoder, const DOdi::UnitSystem& system);
    static DOdi::UnitSystem decode(const Decoder& decoder);
};
}  // namespace zintrel
