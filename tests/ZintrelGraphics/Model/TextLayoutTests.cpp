#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "ZintrelGraphics/Model/TextEntity.hpp"

namespace zintrel {
namespace {

// The built-in test atlas: every printable glyph 0.5 em wide and 1 em tall, 0.05 em right of the
// pen and 0.2 em below the baseline, advancing 0.6 em; the space advances 0.3 em with no quad.
const FontAtlas& testAtlas() {
    static const FontAtlas atlas = FontAtlas::createEmbeddedTestAtlas();
    return atlas;
}

TextEntityData laidOut(const std::string& text, TextAnchor anchor, const FontAtlas& atlas = testAtlas()) {
    TextEntityData entity(EntityState(), text, FontId::defaultFont(), 10, Color(1, 0.5f, 0.25f, 1), anchor, 1.2f,
                          false);
    entity.layoutText(atlas);
    return entity;
}

TEST(FontAtlas, EmbeddedTestAtlasAndPlaceholders) {
    const FontAtlas& atlas = testAtlas();
    EXPECT_EQ(atlas.glyphs().size(), 96u);
    EXPECT_EQ(atlas.fontId(), FontId{"default"});
    EXPECT_EQ(atlas.atlasWidth(), 512);
    EXPECT_EQ(atlas.pxRange(), 4.0f);
    ASSERT_TRUE(atlas.placeholderGlyph().has_value());
    EXPECT_EQ(atlas.placeholderGlyph()->codepoint, uint32_t{'?'});
    const GlyphMetrics last = *atlas.glyph(127);
    EXPECT_EQ(last.codepoint, 127u);  // row 5, column 15
    EXPECT_FLOAT_EQ(last.uvMin.x, 15 * 0.0625f);
    EXPECT_FLOAT_EQ(last.uvMin.y, 5.0f / 6.0f);
    EXPECT_EQ(atlas.glyph(31)->codepoint, uint32_t{'?'});
    EXPECT_EQ(atlas.glyph(' ')->advance, 0.3f);
    EXPECT_EQ(atlas.glyph(' ')->width, 0);

    // Without "?" the space stands in; with neither there is no placeholder. A later duplicate wins.
    const GlyphMetrics a{'A', 1, 0, 1, 1, 1, {0, 0}, {1, 1}};
    const GlyphMetrics space{' ', 0.5f, 0, 0, 0, 0, {}, {}};
    const GlyphMetrics wideA{'A', 2, 0, 1, 1, 1, {0, 0}, {1, 1}};
    EXPECT_EQ(FontAtlas({"x"}, 1, 1, 1, {a, space}).glyph(0x00E9), space);
    const FontAtlas bare({"x"}, 1, 1, 1, {a, wideA});
    EXPECT_FALSE(bare.placeholderGlyph().has_value());
    EXPECT_EQ(bare.glyph(0x00E9), std::nullopt);
    EXPECT_EQ(bare.glyph('A'), wideA);
    EXPECT_FALSE(FontAtlas({"x"}, 1, 1, 1, {}).placeholderGlyph().has_value());
}

struct AnchorRow {
    TextAnchor anchor;
    float minX, minY, maxX, maxY;
};

// One line "AB" at size 10: quads from x 0.5 to 11.5 and y -2 to 8, so 11 wide and 10 tall.
// Three lines "A\nB\nC" with 1.2 spacing: baselines 0, -12, -24; x 0.5 to 5.5, y -26 to 8.
TEST(TextLayout, NineAnchorsPlaceTheBlock) {
    const std::vector<AnchorRow> oneLine{
        {TextAnchor::topLeft, 0, -10, 11, 0},         {TextAnchor::topCenter, -5.5f, -10, 5.5f, 0},
        {TextAnchor::topRight, -11, -10, 0, 0},       {TextAnchor::centerLeft, 0, -5, 11, 5},
        {TextAnchor::center, -5.5f, -5, 5.5f, 5},     {TextAnchor::centerRight, -11, -5, 0, 5},
        {TextAnchor::bottomLeft, 0, 0, 11, 10},       {TextAnchor::bottomCenter, -5.5f, 0, 5.5f, 10},
        {TextAnchor::bottomRight, -11, 0, 0, 10}};
    const std::vector<AnchorRow> threeLines{
        {TextAnchor::topLeft, 0, -34, 5, 0},          {TextAnchor::topCenter, -2.5f, -34, 2.5f, 0},
        {TextAnchor::topRight, -5, -34, 0, 0},        {TextAnchor::centerLeft, 0, -17, 5, 17},
        {TextAnchor::center, -2.5f, -17, 2.5f, 17},   {TextAnchor::centerRight, -5, -17, 0, 17},
        {TextAnchor::bottomLeft, 0, 0, 5, 34},        {TextAnchor::bottomCenter, -2.5f, 0, 2.5f, 34},
        {TextAnchor::bottomRight, -5, 0, 0, 34}};
    for (const auto& [text, rows] : {std::pair{std::string("AB"), oneLine}, std::pair{std::string("A\nB\nC"), threeLines}}) {
        for (const AnchorRow& row : rows) {
            SCOPED_TRACE(text + " anchor " + std::to_string(static_cast<int>(row.anchor)));
            const TextEntityData entity = laidOut(text, row.anchor);
            EXPECT_FALSE(entity.needsLayout);
            EXPECT_NEAR(entity.boundingBox.min.x, row.minX, 1e-5f);
            EXPECT_NEAR(entity.boundingBox.min.y, row.minY, 1e-5f);
            EXPECT_NEAR(entity.boundingBox.max.x, row.maxX, 1e-5f);
            EXPECT_NEAR(entity.boundingBox.max.y, row.maxY, 1e-5f);
            // The quads move with the box: the first glyph's corner keeps its place in the block.
            ASSERT_FALSE(entity.glyphQuads.empty());
            EXPECT_NEAR(entity.glyphQuads.front().posX, row.minX, 1e-5f);
            EXPECT_NEAR(entity.glyphQuads.front().posY + 10, row.maxY, 1e-5f);
            EXPECT_EQ(entity.glyphQuads.front().posZ, 0);
        }
    }
}

TEST(TextLayout, LinesGoDownByFontSizeTimesSpacingAndStayLeftAligned) {
    const TextEntityData entity = laidOut("A\n\nB", TextAnchor::bottomLeft);
    ASSERT_EQ(entity.glyphQuads.size(), 2u);
    // Before anchoring the second letter sat on baseline -2 x 10 x 1.2 = -24, its corner 2 lower.
    EXPECT_NEAR(entity.glyphQuads[0].posY - entity.glyphQuads[1].posY, 24, 1e-5f);
    EXPECT_EQ(entity.glyphQuads[0].posX, entity.glyphQuads[1].posX);
    EXPECT_EQ(entity.glyphQuads[1].width, 5);
    EXPECT_EQ(entity.glyphQuads[1].height, 10);
    // A trailing line feed adds an empty line that changes nothing.
    const TextEntityData trailing = laidOut("A\n\nB\n", TextAnchor::bottomLeft);
    EXPECT_EQ(trailing.boundingBox, entity.boundingBox);
    EXPECT_EQ(trailing.glyphQuads.size(), 2u);
}

TEST(TextLayout, CharactersAreUserPerceivedCharacters) {
    const GlyphMetrics placeholder = *testAtlas().glyph('?');
    const GlyphMetrics e = *testAtlas().glyph('e');
    struct Row {
        const char* name;
        std::string text;
        std::vector<uint32_t> glyphs;  // code points whose uv the quads carry, in order
    };
    const std::vector<Row> rows{
        {"carriage return and line feed are one character, drawn as the placeholder", "A\r\nB", {'A', '?', 'B'}},
        {"a combining mark draws only the base letter", "e\xCC\x81x", {'e', 'x'}},
        {"a letter the atlas lacks takes the placeholder", "\xC3\xA9", {'?'}},
        {"an emoji sequence joined by a joiner is one character", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", {'?'}},
        {"a flag is one character", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {'?'}},
        {"malformed UTF-8 reads one placeholder per byte", "a\xFF\xC3", {'a', '?', '?'}},
        {"a combining mark after a line feed starts the next line", "A\n\xCC\x81", {'A', '?'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TextEntityData entity = laidOut(row.text, TextAnchor::bottomLeft);
        ASSERT_EQ(entity.glyphQuads.size(), row.glyphs.size());
        for (std::size_t i = 0; i < row.glyphs.size(); ++i) {
            const GlyphMetrics expected = *testAtlas().glyph(row.glyphs[i]);
            EXPECT_EQ(entity.glyphQuads[i].uvMinX, expected.uvMin.x);
            EXPECT_EQ(entity.glyphQuads[i].uvMinY, expected.uvMin.y);
        }
    }
    EXPECT_NE(placeholder.uvMin, e.uvMin);
}

TEST(TextLayout, SpacesAndMissingGlyphsWithoutPlaceholder) {
    // A space is a zero-size quad on the baseline at the pen, which widens the box.
    const TextEntityData spaced = laidOut(" A", TextAnchor::bottomLeft);
    ASSERT_EQ(spaced.glyphQuads.size(), 2u);
    EXPECT_EQ(spaced.glyphQuads[0].width, 0);
    EXPECT_NEAR(spaced.boundingBox.max.x - spaced.boundingBox.min.x, 3 + 0.5f + 5, 1e-5f);

    // With no placeholder a missing character is skipped and the pen stays.
    const FontAtlas onlyA({"x"}, 1, 1, 1, {GlyphMetrics{'A', 1, 0, 1, 1, 1, {0, 0}, {1, 1}}});
    const TextEntityData skipped = laidOut("AxA", TextAnchor::bottomLeft, onlyA);
    ASSERT_EQ(skipped.glyphQuads.size(), 2u);
    EXPECT_EQ(skipped.glyphQuads[1].posX - skipped.glyphQuads[0].posX, 10);

    // No quads at all: the empty box whose min lies above its max. The empty text: a zero box.
    constexpr float largest = std::numeric_limits<float>::max();
    for (const std::string text : {"\n\n", "xyz"}) {
        const TextEntityData nothing = laidOut(text, TextAnchor::center, onlyA);
        EXPECT_TRUE(nothing.glyphQuads.empty());
        EXPECT_EQ(nothing.boundingBox, (TextBoundingBox{{largest, largest}, {-largest, -largest}}));
        EXPECT_FALSE(nothing.needsLayout);
    }
    const TextEntityData empty = laidOut("", TextAnchor::center);
    EXPECT_EQ(empty.boundingBox, (TextBoundingBox{{0, 0}, {0, 0}}));
    EXPECT_TRUE(empty.glyphQuads.empty());
}

TEST(TextEntity, SettersMarkStaleOnlyOnChangeAndColourRewritesColoursOnly) {
    TextEntityData entity = laidOut("Hi\nthere", TextAnchor::center);
    const std::vector<GlyphQuadGPU> before = entity.glyphQuads;
    entity.setText("Hi\nthere");
    entity.setFontSize(10);
    entity.setAnchor(TextAnchor::center);
    EXPECT_FALSE(entity.needsLayout);

    entity.setColor(Color(0, 1, 0, 0.5f));
    EXPECT_FALSE(entity.needsLayout);
    ASSERT_EQ(entity.glyphQuads.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        GlyphQuadGPU expected = before[i];
        expected.colorR = 0, expected.colorG = 1, expected.colorB = 0, expected.colorA = 0.5f;
        EXPECT_EQ(std::memcmp(&entity.glyphQuads[i], &expected, sizeof expected), 0) << "quad " << i;
    }
    EXPECT_EQ(entity.color, Color(0, 1, 0, 0.5f));

    // Writing lineSpacing directly leaves the record fresh; layout does nothing until asked.
    entity.lineSpacing = 3;
    entity.layoutText(testAtlas());
    EXPECT_EQ(entity.glyphQuads[0].posY, before[0].posY);

    for (const auto& change : std::vector<std::function<void(TextEntityData&)>>{
             [](TextEntityData& t) { t.setText("other"); }, [](TextEntityData& t) { t.setFontSize(11); },
             [](TextEntityData& t) { t.setAnchor(TextAnchor::topLeft); }}) {
        TextEntityData copy = entity;
        change(copy);
        EXPECT_TRUE(copy.needsLayout);
        copy.layoutText(testAtlas());
        EXPECT_FALSE(copy.needsLayout);
        EXPECT_EQ(copy.glyphQuads[0].colorG, 1);  // laid out in the current colour
    }
}

}  // namespace
}  // namespace zintrel
