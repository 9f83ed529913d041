#include "ZintrelCore/BRep/BRepIDs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

using testing::expectDecodingError;
using testing::jsonRoundTrip;
using testing::payloadRoundTrip;

template <class ID>
void expectPrintedForm(std::string_view prefix) {
    SCOPED_TRACE(std::string(prefix));
    const ID id = ID::generate();
    const std::string printed = id.description();
    EXPECT_EQ(printed.size(), prefix.size() + 8);
    EXPECT_EQ(printed, std::string(prefix) + id.uuid().uuidString().substr(0, 8));
    const std::string digits = printed.substr(prefix.size());
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }));
}

TEST(BRepID, PrintsItsKindPrefixAndTheFirstEightUpperCaseDigits) {
    expectPrintedForm<VertexID>("V-");
    expectPrintedForm<EdgeID>("E-");
    expectPrintedForm<CoedgeID>("CE-");
    expectPrintedForm<LoopID>("L-");
    expectPrintedForm<FaceID>("F-");
    expectPrintedForm<ShellID>("SH-");
    expectPrintedForm<ShapeID>("SP-");
    expectPrintedForm<SurfaceID>("SRF-");
    expectPrintedForm<CurveID>("CRV-");
    expectPrintedForm<Pcurve2DID>("PC2D-");
}

TEST(BRepID, FreshIdentifiersAreRandomVersion4AndDistinct) {
    const FaceID a = FaceID::generate();
    const FaceID b = FaceID::generate();
    EXPECT_NE(a, b);
    EXPECT_NE(a.description(), b.description());
    EXPECT_EQ(a.uuid().uuidString()[14], '4');
    const FaceID copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(std::hash<FaceID>{}(a), std::hash<UUID>{}(a.uuid()));
}

TEST(BRepID, SerialisesAsTheUUIDTextUnderOneKey) {
    UUID::seedRandomGeneratorForTesting(7);
    const CoedgeID id = CoedgeID::generate();
    EXPECT_EQ(JSONEncoder().encode(id), "{\"uuid\":\"" + id.uuid().uuidString() + "\"}");
    for (const CoedgeID& back : {payloadRoundTrip(id), jsonRoundTrip(id)}) {
        EXPECT_EQ(back, id);
        EXPECT_EQ(std::hash<CoedgeID>{}(back), std::hash<CoedgeID>{}(id));
    }
}

TEST(BRepID, ReadsEitherCaseIgnoresOtherKeysAndRejectsWhatIsNoUUID) {
    const std::string text = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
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
    EXPECT_THROW((void)JSONDecoder().decode<VertexID>(R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"),
                 DecodingError);
}

TEST(BRepID, ByteOrderOfUUIDsIsTheOrderOfTheirTexts) {
    UUID::seedRandomGeneratorForTesting(11);
    for (int i = 0; i < 200; ++i) {
        const EdgeID a = EdgeID::generate();
        const EdgeID b = EdgeID::generate();
        EXPECT_EQ(a.uuid() < b.uuid(), a.uuid().uuidString() < b.uuid().uuidString());
    }
}

}  // namespace
}  // namespace zintrel
