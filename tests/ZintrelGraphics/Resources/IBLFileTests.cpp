// The lookup-table reader and the committed lighting files as the readers see them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ZintrelGraphics/Resources/HalfFloat.hpp"
#include "ZintrelGraphics/Resources/IBLResources.hpp"
#include "ZintrelGraphics/Resources/KTXParser.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {
namespace {

std::vector<std::byte> table(uint32_t width, uint32_t height, std::size_t texelBytes) {
    std::vector<std::byte> out(8 + texelBytes);
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::byte>((width >> (8 * i)) & 0xFFU);
        out[static_cast<std::size_t>(4 + i)] = static_cast<std::byte>((height >> (8 * i)) & 0xFFU);
    }
    return out;
}

std::string refusal(const std::vector<std::byte>& data) {
    try {
        BRDFLookupTable::parse(data);
    } catch (const VulkanError& error) {
        return error.description();
    }
    return "accepted";
}

TEST(BRDFLookupTableTest, SizeMessages) {
    const struct {
        const char* what;
        std::vector<std::byte> data;
        std::string expected;
    } cases[] = {
        {"7 bytes", std::vector<std::byte>(7), "BRDF LUT file too small"},
        {"one more", table(512, 512, 2097153), "BRDF LUT size mismatch: expected 2097152 bytes, got 2097153"},
        {"one less", table(512, 512, 2097151), "BRDF LUT size mismatch: expected 2097152 bytes, got 2097151"},
        {"0x0", table(0, 0, 0), "BRDF LUT is empty (0x0)"},
        {"0 rows", table(16, 0, 0), "BRDF LUT is empty (16x0)"},
        {"0 rows with bytes", table(16, 0, 8), "BRDF LUT size mismatch: expected 0 bytes, got 8"},
        {"4G x 4G", table(0xFFFFFFFFU, 0xFFFFFFFFU, 8), "BRDF LUT size overflows"},
        {"exact", table(512, 512, 2097152), "accepted"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.data), c.expected) << c.what;
}

TEST(BRDFLookupTableTest, TexelsFollowTheHeader) {
    std::vector<std::byte> data = table(2, 1, 16);
    data[8] = std::byte{0xAB};
    const BRDFLookupTable parsed = BRDFLookupTable::parse(data);
    EXPECT_EQ(parsed.width, 2U);
    EXPECT_EQ(parsed.height, 1U);
    ASSERT_EQ(parsed.texels.size(), 16U);
    EXPECT_EQ(parsed.texels[0], std::byte{0xAB});
}

float channel(const std::vector<std::byte>& block, std::size_t texel, std::size_t component) {
    const std::size_t at = texel * 8 + component * 2;
    return halfToFloat(static_cast<uint16_t>(static_cast<uint16_t>(block[at]) |
                                             (static_cast<uint16_t>(block[at + 1]) << 8U)));
}

// The generator's outputs as committed, read by the project's own readers: the sizes it promises
// and values an environment of sky, sun and ground must give.
TEST(IBLFilesTest, CommittedFilesReadBack) {
    const auto read = [](const char* name, const char* ext) {
        return ResourceLocator::readFile(ResourceLocator::locate(name, ext, IBLResources::subdirectory));
    };
    const ParsedKTX irradiance = KTXParser::parse(read("irradiance", "ktx"));
    EXPECT_EQ(irradiance.width, 32U);
    EXPECT_EQ(irradiance.mipLevels, 1U);
    const ParsedKTX prefiltered = KTXParser::parse(read("prefiltered", "ktx"));
    EXPECT_EQ(prefiltered.width, 128U);
    EXPECT_EQ(prefiltered.mipLevels, 8U);
    const std::vector<std::byte> lutFile = read("brdf_lut", "bin");
    const BRDFLookupTable lut = BRDFLookupTable::parse(lutFile);
    EXPECT_EQ(lut.width, 128U);
    EXPECT_EQ(lut.height, 128U);

    // Every texel finite and non-negative, alpha 1.
    for (const ParsedKTX* cube : {&irradiance, &prefiltered}) {
        for (const auto& face : cube->faces) {
            for (const auto& block : face) {
                for (std::size_t t = 0; t < block.size() / 8; ++t) {
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float v = channel(block, t, c);
                        ASSERT_TRUE(std::isfinite(v) && v >= 0.0F) << v;
                    }
                    ASSERT_EQ(channel(block, t, 3), 1.0F);
                }
            }
        }
    }
    // The sky is bluer than the ground: the irradiance facing up (+Y, face 2) has more blue than
    // red; facing down (-Y, face 3) it has less blue than the sky.
    const std::size_t centre = 16 * 32 + 16;
    EXPECT_GT(channel(irradiance.faces[2][0], centre, 2), channel(irradiance.faces[2][0], centre, 0));
    EXPECT_LT(channel(irradiance.faces[3][0], centre, 2), channel(irradiance.faces[2][0], centre, 2));
    // The split-sum table: scale + bias stays within [0, 1]; a smooth surface seen head-on reflects
    // nearly everything through the scale.
    const std::vector<std::byte> texels(lut.texels.begin(), lut.texels.end());
    for (std::size_t t = 0; t < 128 * 128; ++t) {
        const float sum = channel(texels, t, 0) + channel(texels, t, 1);
        ASSERT_TRUE(sum >= 0.0F && sum <= 1.01F) << t;
    }
    EXPECT_GT(channel(texels, 127, 0), 0.95F);
    // A rougher surface reflects no more than a smoother one (scale + bias does not rise with
    // roughness, beyond the half floats' rounding), for every view but the most grazing ones. Below
    // n.v of about 0.14 the model itself (GGX with Smith-Schlick masking) first loses light to a
    // slightly rough lobe that straddles the horizon and then gains some back: a converged
    // integral, which no number of samples makes monotone there (1024 and 65536 samples differ
    // by 0.01 at most anywhere in the table).
    for (std::size_t x = 18; x < 128; ++x) {
        float smoother = 2.0F;
        for (std::size_t y = 0; y < 128; ++y) {
            const std::size_t t = y * 128 + x;
            const float sum = channel(texels, t, 0) + channel(texels, t, 1);
            ASSERT_LE(sum, smoother + 1e-3F) << "n.v " << (x + 0.5) / 128 << ", roughness " << (y + 0.5) / 128;
            smoother = sum;
        }
    }
}

}  // namespace
}  // namespace zintrel
