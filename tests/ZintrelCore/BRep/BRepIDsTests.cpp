/*
 * Checks how the typed identifiers print, compare, hash and serialise. Tests that expect literal
 * text build their identifiers from a known UUID string, while those about freshness and ordering
 * generate new ones. The serialised form is followed through encoding, both round trips and the
 * ways decoding can fail.
 */
#include "ZintrelCore/BRep/BRepIDs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

using testing::expectDecodingError;
using testing::jsonRoundTrip;
using testing::payloadRoundTrip;

using breptest::identifierOf;

// One fixed identifier text, so that the expected texts are literals.
constexpr std::string_view fixedUUIDText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Only the first eight digits are printed, so a description is a label and not a unique key:
// identifiers that share those digits print alike.
TEST(BRepID, PrintsItsKindPrefixAndTheFirstEightUpperCaseDigits) {
    EXPECT_EQ(identifierOf<VertexID>(fixedUUIDText).description(), "V-E621E1F8");
    EXPECT_EQ(identifierOf<EdgeID>(fixedUUIDText).description(), "E-E621E1F8");
    EXPECT_EQ(identifierOf<CoedgeID>(fixedUUIDText).description(), "CE-E621E1F8");
    EXPECT_EQ(identifierOf<LoopID>(fixedUUIDText).description(), "L-E621E1F8");
    EXPECT_EQ(identifierOf<FaceID>(fixedUUIDText).description(), "F-E621E1F8");
    EXPECT_EQ(identifierOf<ShellID>(fixedUUIDText).description(), "SH-E621E1F8");
    EXPECT_EQ(identifierOf<ShapeID>(fixedUUIDText).description(), "SP-E621E1F8");
    EXPECT_EQ(identifierOf<SurfaceID>(fixedUUIDText).description(), "SRF-E621E1F8");
    EXPECT_EQ(identifierOf<CurveID>(fixedUUIDText).description(), "CRV-E621E1F8");
    EXPECT_EQ(identifierOf<Pcurve2DID>(fixedUUIDText).description(), "PC2D-E621E1F8");
    // Lower-case text reads as the same UUID and prints in upper case.
    EXPECT_EQ(identifierOf<FaceID>("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d").description(), "F-0A1B2C3D");
}

TEST(BRepID, FreshIdentifiersAreRandomVersion4AndDistinct) {
    const FaceID a = FaceID::generate();
    const FaceID b = FaceID::generate();
    EXPECT_NE(a, b);
    // Descriptions show 32 random bits, so two fresh ones could match by chance about once in four
    // billion runs.
    EXPECT_NE(a.description(), b.description());
    // Eight digits, a dash, four digits and another dash fill positions 0 to 13, so position 14 is
    // the version digit.
    EXPECT_EQ(a.uuid().uuidString()[14], '4');
    const FaceID copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(std::hash<FaceID>{}(a), std::hash<UUID>{}(a.uuid()));
}

TEST(BRepID, SerialisesAsTheUUIDTextUnderOneKey) {
    const CoedgeID id = identifierOf<CoedgeID>("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(JSONEncoder().encode(id), R"({"uuid":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    for (const CoedgeID& back : {payloadRoundTrip(id), jsonRoundTrip(id)}) {
        EXPECT_EQ(back, id);
        // Equal identifiers must hash alike, or a decoded one would not be found in a hash table.
        EXPECT_EQ(std::hash<CoedgeID>{}(back), std::hash<CoedgeID>{}(id));
    }
}

TEST(BRepID, ReadsEitherCaseIgnoresOtherKeysAndRejectsWhatIsNoUUID) {
    const std::string text = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    // The raw strings supply the quotes around the inserted text, giving an object with uuid and
    // an extra note key.
    const VertexID upper = JSONDecoder().decode<VertexID>(R"({"uuid":")" + text + R"(","note":1})");
    EXPECT_EQ(upper.uuid().uuidString(), text);
    EXPECT_EQ(upper.description(), "V-E621E1F8");
    EXPECT_EQ(JSONDecoder().decode<VertexID>(R"({"uuid":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})"), upper);

    breptest::expectDecodingFailure(
        [] { (void)JSONDecoder().decode<VertexID>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"); },
        DecodingError::Kind::keyNotFound, "uuid");
    expectDecodingError(
        [] { (void)JSONDecoder().decode<VertexID>(R"({"uuid":"E621E1F8"})"); },
        {DecodingError::Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.", "uuid"});
    // A bare string is refused even though its text is a valid UUID; only the exception type is
    // checked here.
    EXPECT_THROW((void)JSONDecoder().decode<VertexID>(R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"),
                 DecodingError);
}

TEST(BRepID, ByteOrderOfUUIDsIsTheOrderOfTheirTexts) {
    const UUID::ScopedDeterministicSeed seed(11);
    for (int i = 0; i < 200; ++i) {
        const EdgeID a = EdgeID::generate();
        const EdgeID b = EdgeID::generate();
        // The orders agree because the texts have dashes in fixed places and use one letter case,
        // and digits sort before letters: byte 9F is below A0, as is its text.
        EXPECT_EQ(a.uuid() < b.uuid(), a.uuid().uuidString() < b.uuid().uuidString());
    }
}

}  // namespace
}  // namespace zintrel
