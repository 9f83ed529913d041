// The font atlas description: required members and their types, conversion to ems and texture
// coordinates, file order and the placeholder, and the committed atlas of DejaVu Sans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZintrelGraphics/Resources/FontAtlas.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {
namespace {

// The result holds exactly the characters of the text without a terminating zero, since its length
// is text.size().
std::vector<std::byte> bytes(const std::string& text) {
    std::vector<std::byte> out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::byte>(text[i]);
    return out;
}

// Builds a whole description from pieces. The atlas members and metrics are the insides of objects
// without their braces, and glyphs is the inside of an array, so it may be empty. The default
// emSize is 2 rather than 1, so a loader that did not divide by it would give twice the expected
// values.
std::string description(const std::string& atlasMembers, const std::string& glyphs,
                        const std::string& metrics = R"("emSize": 2, "lineHeight": 2.4, "ascender": 1.8,
      "descender": -0.4, "underlineY": -0.2, "underlineThickness": 0.1)") {
    return R"({"atlas": {)" + atlasMembers + R"(}, "metrics": {)" + metrics + R"(}, "glyphs": [)" + glyphs +
           R"(], "kerning": [{"unicode1": 65, "unicode2": 86, "advance": -0.1}]})";
}

// Width and height differ, so mixing up the axes changes the texture coordinates. Tests below edit
// this text by searching for the quoted top, for 200 and for the distanceRangeMiddle member, so
// its spelling and spacing matter to them.
const std::string atlasTop = R"("type": "msdf", "distanceRange": 4, "distanceRangeMiddle": 0, "size": 32,
      "width": 200, "height": 100, "yOrigin": "top")";

// The plane bounds are in the units of emSize and grow upwards. The atlas bounds are pixels, here
// counted down from the top, which is why bottom 60 is larger than top 20.
const std::string glyphA = R"({"unicode": 65, "advance": 1.2,
      "planeBounds": {"left": 0.1, "bottom": -0.2, "right": 1.1, "top": 1.4},
      "atlasBounds": {"left": 10, "bottom": 60, "right": 50, "top": 20}})";

std::shared_ptr<FontAtlas> load(const std::string& text) {
    return FontAtlasLoader::load(bytes(text), FontId{"test"});
}

// Advance and plane bounds are divided by emSize 2: the advance is 1.2 / 2 = 0.6, bearingX is left
// 0.1 / 2 = 0.05, bearingY is top 1.4 / 2 = 0.7, the width is (1.1 - 0.1) / 2 = 0.5 and the height
// is (1.4 + 0.2) / 2 = 0.8.
TEST(FontAtlasTest, ConvertsToEmsAndTextureCoordinates) {
    const auto atlas = load(description(atlasTop, glyphA + R"(, {"unicode": 32, "advance": 0.6})"));
    EXPECT_EQ(atlas->fontId(), FontId{"test"});
    EXPECT_EQ(atlas->atlasWidth(), 200);
    EXPECT_EQ(atlas->atlasHeight(), 100);
    EXPECT_EQ(atlas->pxRange(), 4.0F);
    const GlyphMetrics a = *atlas->glyph(65);
    EXPECT_FLOAT_EQ(a.advance, 0.6F);
    EXPECT_FLOAT_EQ(a.bearingX, 0.05F);
    EXPECT_FLOAT_EQ(a.bearingY, 0.7F);
    EXPECT_FLOAT_EQ(a.width, 0.5F);
    EXPECT_FLOAT_EQ(a.height, 0.8F);
    // Pixels are divided by the atlas size: left 10 / 200 = 0.05 and right 50 / 200 = 0.25.
    // uvMin.y belongs to the bottom edge, 60 / 100 = 0.6, and uvMax.y to the top edge, 20 / 100 =
    // 0.2, so here uvMin.y is the larger of the two.
    EXPECT_FLOAT_EQ(a.uvMin.x, 0.05F);
    EXPECT_FLOAT_EQ(a.uvMin.y, 0.6F);
    EXPECT_FLOAT_EQ(a.uvMax.x, 0.25F);
    EXPECT_FLOAT_EQ(a.uvMax.y, 0.2F);
    // No plane bounds: only the advance.
    EXPECT_EQ(*atlas->glyph(32), (GlyphMetrics{32, 0.3F, 0, 0, 0, 0, {}, {}}));
}

TEST(FontAtlasTest, AnyOtherYOriginMeasuresFromTheBottom) {
    for (const char* origin : {"bottom", "Top", "top ", ""}) {
        std::string members = atlasTop;
        // The five characters replaced include both quotation marks.
        members.replace(members.find("\"top\""), 5, std::string("\"") + origin + "\"");
        // The metrics are copied out because the atlas is a temporary that ends with this
        // statement.
        const GlyphMetrics a = *load(description(members, glyphA))->glyph(65);
        EXPECT_FLOAT_EQ(a.uvMin.y, 0.4F) << origin;
        EXPECT_FLOAT_EQ(a.uvMax.y, 0.8F) << origin;
    }
}

TEST(FontAtlasTest, LaterDuplicatesWinAndThePlaceholderIsQuestionMarkElseSpace) {
    // The second record for 65 replaces the first, so the advance is 3 / 2 = 1.5 and not 1.2 / 2 =
    // 0.6, and the three records leave two glyphs.
    const std::string later = R"({"unicode": 65, "advance": 3})";
    const auto atlas = load(description(atlasTop, glyphA + ", " + later + R"(, {"unicode": 32, "advance": 1})"));
    EXPECT_FLOAT_EQ(atlas->glyph(65)->advance, 1.5F);
    EXPECT_EQ(atlas->glyphs().size(), 2U);
    EXPECT_EQ(atlas->placeholderGlyph()->codepoint, 32U);
    // A lookup of a code point the atlas lacks answers with the placeholder, so callers see the
    // placeholder's own code point in the result.
    EXPECT_EQ(atlas->glyph(0x4E2D)->codepoint, 32U);

    // The question mark is preferred even though the space comes first in the file.
    const auto withQuestion =
        load(description(atlasTop, R"({"unicode": 32, "advance": 1}, {"unicode": 63, "advance": 1})"));
    EXPECT_EQ(withQuestion->glyph(0x2205)->codepoint, 63U);

    // With neither a question mark nor a space there is nothing to fall back on, and the lookup
    // gives an empty optional.
    const auto without = load(description(atlasTop, glyphA));
    EXPECT_FALSE(without->placeholderGlyph().has_value());
    EXPECT_FALSE(without->glyph(66).has_value());

    const auto empty = load(description(atlasTop, ""));
    EXPECT_TRUE(empty->glyphs().empty());
    EXPECT_FALSE(empty->placeholderGlyph().has_value());
}

// The numeric cases sit at the ends of ranges. 1e300 is a valid JSON number but exceeds the
// largest float, about 3.4e38. 4294967296 is 2^32, one more than 32 bits hold, while 2^64 - 1 does
// not fit a signed 64-bit integer and gets the message about integers instead.
TEST(FontAtlasTest, DecodingErrors) {
    std::string noMiddle = atlasTop;
    // The 26 characters include the comma and the space after it, so the text stays valid JSON and
    // the absent member is its only defect.
    noMiddle.replace(noMiddle.find("\"distanceRangeMiddle\": 0, "), 26, "");
    std::string stringWidth = atlasTop;
    // The first "200" in the text is the width, so the height stays intact.
    stringWidth.replace(stringWidth.find("200"), 3, "\"200\"");
    std::string fractionalWidth = atlasTop;
    fractionalWidth.replace(fractionalWidth.find("200"), 3, "200.5");
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"not JSON", "{\"atlas\": ", "The font atlas description is not valid JSON"},
        {"array root", "[]", "The font atlas member \"(root)\" is not an object"},
        {"no middle", description(noMiddle, ""),
         "The font atlas description lacks the member \"atlas.distanceRangeMiddle\""},
        {"string width", description(stringWidth, ""), "The font atlas member \"atlas.width\" is not an integer"},
        {"fractional width", description(fractionalWidth, ""),
         "The font atlas member \"atlas.width\" is not an integer"},
        {"metrics missing", R"({"atlas": {)" + atlasTop + R"(}, "glyphs": []})",
         "The font atlas description lacks the member \"metrics\""},
        {"no underline", description(atlasTop, "", R"("emSize": 1, "lineHeight": 1, "ascender": 1,
          "descender": 0, "underlineY": 0)"),
         "The font atlas description lacks the member \"metrics.underlineThickness\""},
        {"glyphs object", R"({"atlas": {)" + atlasTop + R"(}, "metrics": {"emSize": 1, "lineHeight": 1,
          "ascender": 1, "descender": 0, "underlineY": 0, "underlineThickness": 0}, "glyphs": {}})",
         "The font atlas member \"glyphs\" is not an array"},
        {"bounds number", description(atlasTop, R"({"unicode": 65, "advance": 1, "planeBounds": 3})"),
         "The font atlas member \"glyphs[0].planeBounds\" is not an object"},
        {"bounds lacks top",
         description(atlasTop, R"({"unicode": 65, "advance": 1, "atlasBounds": {"left": 0, "bottom": 0,
          "right": 1}})"),
         "The font atlas description lacks the member \"glyphs[0].atlasBounds.top\""},
        {"advance string", description(atlasTop, R"({"unicode": 65, "advance": "1"})"),
         "The font atlas member \"glyphs[0].advance\" is not a number"},
        {"advance too big", description(atlasTop, R"({"unicode": 65, "advance": 1e300})"),
         "The font atlas member \"glyphs[0].advance\" is not a 32-bit number"},
        {"negative code point", description(atlasTop, R"({"unicode": -1, "advance": 1})"),
         "The font atlas member \"glyphs[0].unicode\" is not a code point"},
        {"code point beyond 32 bits", description(atlasTop, R"({"unicode": 4294967296, "advance": 1})"),
         "The font atlas member \"glyphs[0].unicode\" is not a code point"},
        {"code point beyond 64 bits", description(atlasTop, R"({"unicode": 18446744073709551615, "advance": 1})"),
         "The font atlas member \"glyphs[0].unicode\" is not an integer"},
    };
    // A wrongly accepted text is recorded without ending the loop, so one run reports all failing
    // cases.
    for (const auto& c : cases) {
        try {
            load(c.text);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const FontAtlasError& error) {
            // Only the beginning of the message is compared, which leaves room for further detail
            // after it.
            EXPECT_EQ(error.description().substr(0, c.expected.size()), c.expected) << c.what;
        }
    }
    // The largest code point a 32-bit value holds is taken as it is.
    EXPECT_EQ(load(description(atlasTop, R"({"unicode": 4294967295, "advance": 1})"))->glyphs().count(0xFFFFFFFFU),
              1U);
}

// The encoded texts are compared with each other and not with the input, whose spacing the encoder
// need not keep. A member lost in the first decoding would be absent from both texts, so two
// values are also checked against the input.
TEST(FontAtlasTest, TheRecordsWriteBackAsTheSameDescription) {
    const MSDFAtlasJSON original = MSDFAtlasJSON::decode(bytes(description(atlasTop, glyphA)));
    const MSDFAtlasJSON again = MSDFAtlasJSON::decode(bytes(original.encode()));
    EXPECT_EQ(again.encode(), original.encode());
    EXPECT_EQ(again.atlas.yOrigin, "top");
    ASSERT_EQ(again.glyphs.size(), 1U);
    // The records keep the file's own pixels: the bottom edge is still 60, not a texture
    // coordinate.
    EXPECT_FLOAT_EQ(again.glyphs[0].atlasBounds->bottom, 60.0F);
}

TEST(FontAtlasTest, CommittedAtlasHoldsItsGlyphsAndMatchesItsImage) {
    const auto atlas = FontAtlasLoader::load(ResourceLocator::locate("default-atlas", "json", "Fonts"),
                                             FontId::defaultFont());
    // The map is asked directly, because glyph() would hide a missing character behind the
    // placeholder.
    for (uint32_t c = 32; c <= 126; ++c) EXPECT_EQ(atlas->glyphs().count(c), 1U) << c;
    for (const uint32_t symbol : {0x2205U, 0x22A5U, 0x00B0U}) EXPECT_EQ(atlas->glyphs().count(symbol), 1U) << symbol;
    EXPECT_EQ(atlas->glyph(0x4E2D)->codepoint, 63U);
    EXPECT_GT(atlas->pxRange(), 0.0F);

    const auto decoded =
        decodePNG(ResourceLocator::readFile(ResourceLocator::locate("default-atlas", "png", "Fonts")));
    // Stops the test here if decoding gave the other alternative, since std::get would throw on
    // it.
    ASSERT_TRUE(std::holds_alternative<RGBAImage>(decoded));
    const RGBAImage& image = std::get<RGBAImage>(decoded);
    EXPECT_EQ(int64_t{image.width}, atlas->atlasWidth());
    EXPECT_EQ(int64_t{image.height}, atlas->atlasHeight());
    // Every drawn glyph's rectangle lies inside the image, and its shape is inside it: the centre
    // row of "H" crosses the bar (distance above the edge value 128).
    for (const auto& [codepoint, glyph] : atlas->glyphs()) {
        // Glyphs without bounds pass too, as their coordinates are all zero.
        for (const float uv : {glyph.uvMin.x, glyph.uvMin.y, glyph.uvMax.x, glyph.uvMax.y}) {
            EXPECT_TRUE(uv >= 0.0F && uv <= 1.0F) << codepoint;
        }
    }
    const GlyphMetrics h = atlas->glyphs().at('H');
    // The mean of the two edges is the centre whichever of them is larger, so the row does not
    // depend on the direction of y.
    const auto row = static_cast<uint32_t>((h.uvMin.y + h.uvMax.y) / 2 * static_cast<float>(image.height));
    const auto column = static_cast<uint32_t>((h.uvMin.x + h.uvMax.x) / 2 * static_cast<float>(image.width));
    // Each pixel takes four bytes, so the index is multiplied by 4 and the byte read is the red
    // channel.
    EXPECT_GT(image.pixels[(std::size_t{row} * image.width + column) * 4], 128);
}

}  // namespace
}  // namespace zintrel
