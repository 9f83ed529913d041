// The KTX 1 cube-map reader: its refusals and their texts, the key/value skip, level sizes, and the
// files no cube image can be made of (not square, short face blocks, too many levels, overflowing
// sizes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZintrelGraphics/Resources/KTXParser.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel::ktxparsertests {
namespace {

// The defaults describe a file the parser accepts: a 4 x 4 half-float RGBA cube with one level,
// whose faces take 4 * 4 * 8 = 128 bytes each. A test changes only the fields it is about.
struct KTXHeader {
    uint32_t glType = KTXParser::glHalfFloat;
    uint32_t glTypeSize = 2;
    uint32_t glFormat = KTXParser::glRGBA;
    uint32_t glInternalFormat = KTXParser::glRGBA16F;
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t faces = 6;
    uint32_t levels = 1;
    uint32_t keyValueBytes = 0;
    uint32_t endianness = 0x04030201;
};

// Writes the least significant byte first whatever the host's byte order, so the default
// endianness mark appears in the file as 01 02 03 04.
void put(std::vector<std::byte>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFFU));
}

// The 12 identifier bytes and 13 words of 4 bytes make 64 bytes, the offset the tests below use
// for the first imageSize when there is no key/value data. The order of the words is the file
// layout and must not change. The two zeros after the height are the depth and the array element
// count.
std::vector<std::byte> header(const KTXHeader& h) {
    std::vector<std::byte> out;
    for (const uint8_t b : KTXParser::identifier) out.push_back(static_cast<std::byte>(b));
    for (const uint32_t v : {h.endianness, h.glType, h.glTypeSize, h.glFormat, h.glInternalFormat, KTXParser::glRGBA,
                             h.width, h.height, 0U, 0U, h.faces, h.levels, h.keyValueBytes}) {
        put(out, v);
    }
    // The key/value filler is not zero, so reading it as an imageSize or as texels would show up.
    out.resize(out.size() + h.keyValueBytes, std::byte{0x5A});
    return out;
}

// A whole file: every level's imageSize and six faces whose bytes say face, level and offset.
std::vector<std::byte> file(const KTXHeader& h) {
    std::vector<std::byte> out = header(h);
    // A level count of 0 still writes one level, which is what ZeroLevelsReadAsOne needs.
    for (uint32_t level = 0; level < std::max(1U, h.levels); ++level) {
        const uint32_t w = std::max(1U, h.width >> level), hh = std::max(1U, h.height >> level);
        // The size is that of one face, not of all six, at 8 bytes per texel whatever format the
        // header states. Six faces are likewise written whatever h.faces says, so a refusal of
        // such a file comes from its header and not from missing data.
        const uint32_t bytes = w * hh * 8;
        put(out, bytes);
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>(face * 16 + level + i));
        }
    }
    return out;
}

// Gives the parser's message, or "accepted" when nothing is thrown, so a table of cases can
// compare both outcomes as text.
std::string refusal(const std::vector<std::byte>& data) {
    try {
        KTXParser::parse(data);
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.index(), 14U) << "every refusal is Custom";
        return error.description();
    }
    return "accepted";
}

// The cuts fall one step short of what is needed next: 63 bytes is one less than the header, 64
// bytes leave no imageSize, and 68 bytes leave no face. The cut in face 3 keeps three whole faces
// of 128 bytes and 127 bytes of the fourth. The messages print the format constants in decimal, so
// 0x1907 reads as 6407.
TEST(KTXParserTest, RefusalTexts) {
    KTXHeader square;
    std::vector<std::byte> badMagic = file(square);
    badMagic[1] = std::byte{0};
    KTXHeader swapped;
    // Written by put(), this value gives the bytes 04 03 02 01, the mark of a file with the
    // opposite byte order.
    swapped.endianness = 0x01020304;
    KTXHeader oneFace;
    oneFace.faces = 1;
    KTXHeader rgb;
    rgb.glFormat = 0x1907;
    rgb.glInternalFormat = 0x881B;
    KTXHeader compressed;
    compressed.glType = 0;
    compressed.glTypeSize = 1;
    compressed.glFormat = 0;
    compressed.glInternalFormat = 0x8D64;
    KTXHeader bytes;
    bytes.glType = 0x1401;
    bytes.glInternalFormat = 0x8058;
    const std::vector<std::byte> full = file(square);

    const struct {
        const char* what;
        std::vector<std::byte> data;
        std::string expected;
    } cases[] = {
        {"63 bytes", std::vector<std::byte>(full.begin(), full.begin() + 63), "KTX file too small"},
        {"magic", badMagic, "Invalid KTX magic bytes"},
        {"big-endian", file(swapped), "KTX file has unsupported endianness"},
        {"header only", header(square), "KTX truncated at mip 0"},
        {"one face", file(oneFace), "KTX file is not a cubemap (faces=1)"},
        {"half float RGB", file(rgb), "Unsupported KTX format: glType=5131 glFormat=6407 glInternal=34843"},
        {"compressed", file(compressed), "Compressed KTX format not supported (glInternalFormat=36196)"},
        {"unsigned bytes", file(bytes), "Unsupported KTX format: glType=5121 glFormat=6408 glInternal=32856"},
        {"face 3 cut", std::vector<std::byte>(full.begin(), full.begin() + 64 + 4 + 3 * 128 + 127),
         "KTX truncated at face 3 mip 0"},
        {"imageSize only", std::vector<std::byte>(full.begin(), full.begin() + 68), "KTX truncated at face 0 mip 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.data), c.expected) << c.what;
}

// This header has two defects, a single face and a compressed format, and the message shows which
// of them is tested first.
TEST(KTXParserTest, FaceCountIsTestedBeforeTheFormat) {
    KTXHeader h;
    h.faces = 1;
    h.glType = 0;
    h.glTypeSize = 1;
    h.glFormat = 0;
    h.glInternalFormat = 0x8D64;
    EXPECT_EQ(refusal(file(h)), "KTX file is not a cubemap (faces=1)");
}

// Either of two conditions is enough: the internal format RGBA16F alone, or the type half float
// together with the format RGBA.
TEST(KTXParserTest, InternalFormatRGBA16FIsAcceptedWhateverTypeAndFormatSay) {
    KTXHeader h;
    h.glType = 0x1406;
    h.glFormat = 0x1907;
    const ParsedKTX parsed = KTXParser::parse(file(h));
    EXPECT_EQ(parsed.format, VK_FORMAT_R16G16B16A16_SFLOAT);
    // And the half-float RGBA pair without the internal format.
    KTXHeader pair;
    pair.glInternalFormat = 0;
    EXPECT_EQ(KTXParser::parse(file(pair)).faces[5].size(), 1U);
}

TEST(KTXParserTest, SixteenSquareWithFiveLevels) {
    KTXHeader h;
    h.width = h.height = 16;
    h.levels = 5;
    std::vector<std::byte> data = file(h);
    data.resize(data.size() + 13, std::byte{0xEE});  // bytes after the last level are ignored
    const ParsedKTX parsed = KTXParser::parse(data);
    EXPECT_EQ(parsed.width, 16U);
    EXPECT_EQ(parsed.height, 16U);
    EXPECT_EQ(parsed.mipLevels, 5U);
    // The sides are 16, 8, 4, 2 and 1, so a level takes side * side * 8 bytes, from 16 * 16 * 8 =
    // 2048 down to 8.
    const std::size_t expected[] = {2048, 512, 128, 32, 8};
    for (uint32_t face = 0; face < 6; ++face) {
        ASSERT_EQ(parsed.faces[face].size(), 5U);
        for (uint32_t level = 0; level < 5; ++level) {
            const std::vector<std::byte>& block = parsed.faces[face][level];
            ASSERT_EQ(block.size(), expected[level]) << face << " " << level;
            EXPECT_EQ(block[0], static_cast<std::byte>(face * 16 + level));
            // First and last byte together show that a block starts and ends in the right place.
            // The sum wraps to a byte: for face 5, level 0 it is 80 + 2047 = 2127, which leaves
            // 79.
            EXPECT_EQ(block.back(), static_cast<std::byte>(face * 16 + level + expected[level] - 1));
        }
    }
}

TEST(KTXParserTest, ZeroLevelsReadAsOne) {
    KTXHeader h;
    h.levels = 0;
    const ParsedKTX parsed = KTXParser::parse(file(h));
    EXPECT_EQ(parsed.mipLevels, 1U);
    EXPECT_EQ(parsed.faces[0].size(), 1U);
}

TEST(KTXParserTest, KeyValueDataIsSkippedByItsStatedLength) {
    // One byte of key/value data shifts the imageSize and every face by that byte: it is not rounded.
    KTXHeader h;
    h.keyValueBytes = 1;
    // The imageSize now starts at byte 65 and face 0 at byte 69. Byte 1 of face 2 is 2 * 16 + 0 +
    // 1 = 33.
    const ParsedKTX parsed = KTXParser::parse(file(h));
    EXPECT_EQ(parsed.faces[0][0][0], std::byte{0});
    EXPECT_EQ(parsed.faces[2][0][1], std::byte{33});
}

TEST(KTXParserTest, FilesNoCubeImageCanBeMadeOfAreRefused) {
    KTXHeader wide;
    wide.width = 8;
    wide.height = 4;
    KTXHeader empty;
    empty.width = empty.height = 0;
    KTXHeader deep;
    deep.width = deep.height = 4;
    deep.levels = 4;  // 4, 2, 1 is the whole chain
    KTXHeader huge;
    // Only the header is built for the two giant sizes, since their texels could not be held in
    // memory. For a side of 2^31 the texel count 2^62 still fits 64 bits, and only the factor of 8
    // bytes takes it to 2^65.
    huge.width = huge.height = 0xFFFFFFFFU;
    KTXHeader big;
    big.width = big.height = 1U << 31U;
    std::vector<std::byte> shortImage = file(KTXHeader{});
    // Byte 64 is the low byte of the first imageSize. The 128 bytes of each face are still there,
    // so the stated size is the only defect.
    shortImage[64] = std::byte{0x7F};  // imageSize 0x7F instead of 0x80

    const struct {
        const char* what;
        std::vector<std::byte> data;
        std::string expected;
    } cases[] = {
        {"not square", file(wide), "KTX cubemap faces are not square (width=8 height=4)"},
        {"no texels", header(empty), "KTX cubemap has no texels (width=0)"},
        {"too many levels", header(deep), "KTX file has more mip levels than its size allows (levels=4 width=4)"},
        {"short image", shortImage, "KTX image size too small at mip 0 (imageSize=127 expected=128)"},
        {"4G square", header(huge), "KTX level size overflows at mip 0"},
        {"2G square", header(big), "KTX level size overflows at mip 0"},
    };
    for (const auto& c : cases) {
        // The table is const, so each case is padded in a copy. For the cases made of a header
        // alone the padding reads as an imageSize of 0, and the expected message must still be the
        // one about the dimensions.
        std::vector<std::byte> data = c.data;
        // Enough bytes after the header that nothing is refused merely as truncated.
        data.resize(std::max<std::size_t>(data.size(), 64 + 4), std::byte{0});
        if (data.size() == 64) put(data, 0);
        EXPECT_EQ(refusal(data), c.expected) << c.what;
    }
}

TEST(KTXParserTest, OneTexelPlaceholder) {
    KTXHeader h;
    h.width = h.height = 1;
    const ParsedKTX parsed = KTXParser::parse(file(h));
    // All six faces must hold one level of a single 8-byte texel; at() throws if a face has no
    // level.
    for (const auto& face : parsed.faces) EXPECT_EQ(face.at(0).size(), 8U);
}

}  // namespace
}  // namespace zintrel::ktxparsertests
