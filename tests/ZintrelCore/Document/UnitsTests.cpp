// Units, unit systems and typed values: suffix order, blanks, exact conversions, and refusal of
// everything that is not a finite number.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Units.hpp"

namespace zintrel {
namespace {

using namespace DOdi;

// The suffix matches in any letter case, with blanks allowed before, between and after. A number
// without a suffix gives an empty unit rather than a default one, leaving that choice to the
// caller.
TEST(ParseValue, NumbersWithAndWithoutUnitSuffixes) {
    struct Case {
        const char* text;
        double value;
        std::optional<Unit> unit;
    };
    const Case cases[] = {
        {"  12.5 ", 12.5, std::nullopt},
        {"12.5mm", 12.5, Unit::mm},
        {"12.5 mm", 12.5, Unit::mm},
        {"25MM", 25, Unit::mm},
        {"25 Mm", 25, Unit::mm},
        {"3 IN", 3, Unit::in},
        {"90deg", 90, Unit::deg},
        {"1.5 rad", 1.5, Unit::rad},
        {"2e3m", 2000, Unit::m},
        {"1cm", 1, Unit::cm},
        {"4 ft", 4, Unit::ft},
        {"+5mm", 5, Unit::mm},
        {"-0.25in", -0.25, Unit::in},
        {"\t7\xC2\xA0mm\xE3\x80\x80", 7, Unit::mm},  // tab, no-break space, ideographic space
        {"0x10", 16, std::nullopt},
        {"1e-400", 0, std::nullopt},  // underflows to zero, which is finite
    };
    for (const Case& c : cases) {
        const auto parsed = parseValue(c.text);
        // This has to stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, (ParsedValue{c.value, c.unit})) << c.text;
    }
}

// A line break is refused although a tab counts as a blank, and "10min" must not pass as a number
// followed by a known unit such as "m" or "in". Overflow is refused, as in 0x1p2000, which lies
// beyond the double range, while underflow to zero is accepted in the table above.
TEST(ParseValue, GivesNothingForBlankTextMissingNumbersAndNonFiniteResults) {
    for (const char* text : {"", "   ", "mm", "12x", "10min", "12\n", "\n12", "1 2 mm", "nan", "NaN mm", "inf",
                             "-infinity", "1e999", "1e999 mm", "-1e400deg", "0x1p2000", "nan(1)"})
        EXPECT_FALSE(parseValue(text)) << '"' << text << '"';
    // The explicit length keeps the NUL and the letters after it in the view. Without it the view
    // would end at the NUL and hold just "5", a valid number.
    EXPECT_FALSE(parseValue(std::string_view("5\0mm", 4)));
}

TEST(Convert, MultipliesThenDividesAndLeavesEqualOrMismatchedUnitsAlone) {
    EXPECT_EQ(convert(25.4, Unit::mm, Unit::in), 1.0);
    EXPECT_EQ(convert(180, Unit::deg, Unit::rad), std::numbers::pi);
    // A NaN never compares equal to itself, so the bits are compared instead. The low bits 0x123
    // show that a conversion between equal units hands back the very same value.
    const double nan = std::bit_cast<double>(0x7FF8000000000123ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(convert(nan, Unit::in, Unit::in)), 0x7FF8000000000123ULL);
    // Only a damaged unit system can ask for these; the value comes back unchanged.
    EXPECT_EQ(convert(3, Unit::mm, Unit::deg), 3);
    EXPECT_EQ(convert(3, Unit::rad, Unit::ft), 3);
    for (const Unit from : allUnits)
        for (const Unit to : allUnits)
            if (kind(from) == kind(to)) {
                // Two roundings may leave a tiny error, hence a tolerance here where the single
                // conversions above are exact.
                EXPECT_NEAR(convert(convert(2, from, to), to, from), 2, 1e-12);
            }
}

TEST(UnitSystem, DocumentUnitsAreTheLengthUnitAndDegrees) {
    // A document stores lengths in the system's length unit and angles in degrees: 1 m becomes
    // 1000 mm, and 1 rad becomes 180/pi degrees. The other direction turns 2 in into 50.8 mm.
    EXPECT_EQ(UnitSystem::mmgs.toDocUnits(1, Unit::m), 1000.0);
    EXPECT_EQ(UnitSystem::mmgs.toDocUnits(1, Unit::rad), 57.29577951308232);
    EXPECT_EQ(UnitSystem::ips.fromDocUnits(2, Unit::mm), 50.8);
    EXPECT_EQ(UnitSystem::mks.angleUnit(), Unit::deg);
    EXPECT_EQ(UnitSystem::mks.lengthUnit, Unit::m);
    // A stored system whose length unit is an angle decodes, and conversions against it never fail.
    const UnitSystem damaged = doctest::fromJSON<UnitSystem>(R"({"lengthUnit":"deg"})");
    EXPECT_EQ(damaged.lengthUnit, Unit::deg);
    // Millimetres and degrees differ in kind, so convert returns the 5 as it is.
    EXPECT_EQ(damaged.toDocUnits(5, Unit::mm), 5);
    EXPECT_EQ(damaged.fromDocUnits(5, Unit::in), 5);
}

TEST(UnitCoding, RawValuesAreExactAndCaseSensitive) {
    for (const Unit unit : allUnits) {
        EXPECT_EQ(unitFromRawValue(abbreviation(unit)), unit);
        EXPECT_EQ(testing::payloadRoundTrip(unit), unit);
        // Every unit is tried as the length unit, angles included, since coding does not check the
        // kind.
        EXPECT_EQ(testing::payloadRoundTrip(UnitSystem{unit}), UnitSystem{unit});
    }
    // Stored names are matched exactly, unlike typed text, where parseValue takes "25MM".
    EXPECT_FALSE(unitFromRawValue("MM"));
    EXPECT_EQ(kind(Unit::ft), UnitKind::length);
    EXPECT_EQ(kind(Unit::rad), UnitKind::angle);
    EXPECT_EQ(doctest::toJSON(UnitKind::angle), "\"angle\"");
    EXPECT_THROW(doctest::fromJSON<UnitKind>("\"Angle\""), DecodingError);
    // The error must carry the key it arose under as well as the rejected text.
    testing::expectDecodingError([] { doctest::fromJSON<UnitSystem>(R"({"lengthUnit":"MM"})"); },
                                 {DecodingError::Kind::dataCorrupted, "Cannot initialize Unit from invalid String value MM",
                                  "lengthUnit"});
    // A missing length unit is an error; no default system is assumed.
    testing::expectDecodingError([] { doctest::fromJSON<UnitSystem>("{}"); }, doctest::missingKey("lengthUnit"));
}

}  // namespace
}  // namespace zintrel
