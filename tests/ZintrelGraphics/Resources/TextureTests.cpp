// 2D textures on lavapipe: the white placeholder, texel bytes, PNG pictures of every colour type,
// undecodable files, the size checks that keep the copy inside the data, and the descriptor update.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "SamplingProbe.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Resources/HalfFloat.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

#include <png.h>

namespace zintrel {
namespace {

namespace fs = std::filesystem;

using Sample = std::array<float, 4>;

// Compares the four channels one by one, so a failure names the channel. The default tolerance is
// finer than one 8-bit step (1/255, about 0.004), so a texel that is off by one still fails.
void expectNear(const Sample& actual, const Sample& expected, float tolerance = 1e-3F) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// One probe serves the whole suite, while the scratch folder belongs to a single test and exists
// only if that test writes a file.
class TextureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { probe_ = std::make_unique<test::SamplingProbe>(test::sharedDevice()); }
    // Released here and not during static destruction, whose order relative to statics in other
    // translation units is not defined.
    static void TearDownTestSuite() { probe_.reset(); }

    // Creates the folder on first use. The process id keeps parallel runs apart and the test name
    // keeps tests of one run apart. Call it only while a test is running, because
    // current_test_info() is null otherwise.
    fs::path folder() {
        if (folder_.empty()) {
            folder_ = fs::temp_directory_path() /
                      ("zintrel-texture-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::create_directories(folder_);
        }
        return folder_;
    }
    void TearDown() override {
        // An empty path means folder() was never called, so there is nothing to delete.
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    fs::path write(const std::string& name, std::span<const std::byte> bytes) {
        const fs::path path = folder() / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // flushed before a caller opens the returned path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::unique_ptr<test::SamplingProbe> probe_;
    fs::path folder_;
};

std::unique_ptr<test::SamplingProbe> TextureTest::probe_;

TEST_F(TextureTest, WhitePlaceholderSamplesWhiteEverywhere) {
    const auto white = VulkanTexture::createWhiteTexture(test::sharedDevice());
    EXPECT_EQ(white->width(), 1U);
    EXPECT_EQ(white->height(), 1U);
    EXPECT_EQ(white->format(), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_TRUE(white->image() && white->memory() && white->view() && white->sampler());
    // Two of the points lie outside 0..1. Repeating or clamping a single white texel still gives
    // white, whereas a black border would show up here.
    for (const auto& [u, v] : {std::pair{0.5F, 0.5F}, {-3.0F, 0.2F}, {7.0F, 9.0F}}) {
        expectNear(probe_->sample(*white, u, v), {1, 1, 1, 1});
    }
}

TEST_F(TextureTest, BytesAreRowsFromTheTopAndSamplingIsBilinear) {
    // 2 x 2 half floats: row 0 (0, 1), row 1 (2, 3) in red.
    std::vector<std::byte> data;
    // Half floats hold 2 and 3 unclamped, so each of the four texels keeps its own red value.
    for (const float red : {0.0F, 1.0F, 2.0F, 3.0F}) {
        for (const float c : {red, 0.0F, 0.0F, 1.0F}) {
            const uint16_t h = floatToHalf(c);
            // Low byte first, as a little-endian host stores it: 1.0 is 0x3C00 and goes in as 00,
            // 3C. Four channels make 8 bytes per texel, 32 in all.
            data.push_back(static_cast<std::byte>(h & 0xFFU));
            data.push_back(static_cast<std::byte>(h >> 8U));
        }
    }
    const VulkanTexture texture(test::sharedDevice(), 2, 2, data, VK_FORMAT_R16G16B16A16_SFLOAT);
    // With two texels per axis the centres lie at 0.25 and 0.75, so these samples hit one texel
    // with no blending.
    expectNear(probe_->sample(texture, 0.25F, 0.25F), {0, 0, 0, 1});
    expectNear(probe_->sample(texture, 0.75F, 0.25F), {1, 0, 0, 1});
    expectNear(probe_->sample(texture, 0.25F, 0.75F), {2, 0, 0, 1});
    // The middle weighs all four texels equally: (0 + 1 + 2 + 3) / 4 = 1.5.
    expectNear(probe_->sample(texture, 0.5F, 0.5F), {1.5F, 0, 0, 1}, 1e-2F);
}

TEST_F(TextureTest, SizesNoCopyCanServeAreRefused) {
    const auto device = test::sharedDevice();
    const std::vector<std::byte> fifteen(15);
    // Turns the outcome into text, so that each case is one comparison. A texture that does get
    // built is a temporary and is destroyed at once; an exception of another type escapes and
    // fails the test.
    const auto refusal = [&](uint32_t w, uint32_t h, std::span<const std::byte> data, VkFormat format) {
        try {
            VulkanTexture(device, w, h, data, format);
        } catch (const VulkanError& error) {
            return error.description();
        }
        return std::string("accepted");
    };
    // 2 x 2 texels of 4 bytes need 16, one more than is given.
    EXPECT_EQ(refusal(2, 2, fifteen, VK_FORMAT_R8G8B8A8_UNORM), "Texture data too small: expected 16 bytes, got 15");
    // A zero side needs zero bytes, so a byte count check alone would let this and the next case
    // through.
    EXPECT_EQ(refusal(0, 4, fifteen, VK_FORMAT_R8G8B8A8_UNORM), "Texture size must be at least 1x1");
    EXPECT_EQ(refusal(4, 0, {}, VK_FORMAT_R8G8B8A8_UNORM), "Texture size must be at least 1x1");
    EXPECT_EQ(refusal(1, 1, fifteen, VK_FORMAT_BC1_RGB_UNORM_BLOCK), "Unsupported texture format: 131");
    // The full byte count is close to 2^68 and does not fit in 64 bits, so only the start of the
    // message is compared: rfind(..., 0) returns 0 exactly when the text begins with the prefix.
    EXPECT_EQ(refusal(0xFFFFFFFFU, 0xFFFFFFFFU, fifteen, VK_FORMAT_R32G32B32A32_SFLOAT).rfind("Texture data too small", 0),
              0U);
    // Beyond the device's size limit (lavapipe: 16384) the image is refused before Vulkan sees it.
    const std::vector<std::byte> wideRow(std::size_t{40000} * 4);
    // The row holds all 160000 bytes the picture needs, so the refusal comes from the device limit
    // and not from the data size.
    EXPECT_EQ(refusal(40000, 1, wideRow, VK_FORMAT_R8G8B8A8_UNORM).rfind("Image size 40000x1 exceeds the device limit of ", 0),
              0U);
    // More bytes than needed: the texels are the first ones.
    EXPECT_EQ(refusal(2, 2, std::vector<std::byte>(20, std::byte{0xFF}), VK_FORMAT_R8G8B8A8_UNORM), "accepted");
}

// A picture written with libpng in the given colour type.
std::vector<std::byte> png(uint32_t width, uint32_t height, png_uint_32 format, const std::vector<uint8_t>& pixels,
                           const std::vector<uint8_t>& colormap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // Three bytes per entry, so a colormap passed here must be RGB: six bytes make two entries.
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
    png_alloc_size_t size = 0;
    const void* map = colormap.empty() ? nullptr : colormap.data();
    // With no buffer given, libpng only reports the size needed; the second call then writes into
    // a buffer of that size. The row stride of 0 means tightly packed rows.
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map), 0);
    std::vector<std::byte> bytes(size);
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, map), 0);
    return bytes;
}

TEST_F(TextureTest, PNGPicturesOfEveryKindBecomeRGBA) {
    const auto device = test::sharedDevice();
    // Grey 2 x 1: 0 and 255, no alpha.
    const VulkanTexture grey(device, write("grey.png", png(2, 1, PNG_FORMAT_GRAY, {0, 255})));
    EXPECT_EQ(grey.format(), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(grey.width(), 2U);
    expectNear(probe_->sample(grey, 0.25F, 0.5F), {0, 0, 0, 1});
    expectNear(probe_->sample(grey, 0.75F, 0.5F), {1, 1, 1, 1});
    // Palette 1 x 2: red above blue.
    const VulkanTexture palette(
        device, write("palette.png", png(1, 2, PNG_FORMAT_RGB_COLORMAP, {0, 1}, {255, 0, 0, 0, 0, 255})));
    EXPECT_EQ(palette.height(), 2U);
    // Index 0 is the upper row and picks the first colormap entry, red; v = 0.25 is the centre of
    // that row.
    expectNear(probe_->sample(palette, 0.5F, 0.25F), {1, 0, 0, 1});
    expectNear(probe_->sample(palette, 0.5F, 0.75F), {0, 0, 1, 1});
    // RGBA keeps its alpha; the format is linear, not sRGB.
    const VulkanTexture rgba(device, write("rgba.png", png(1, 1, PNG_FORMAT_RGBA, {51, 102, 153, 204})));
    // 51 / 255 = 0.2, and so on up to 204 / 255 = 0.8. An sRGB format would decode the first
    // channel to about 0.03 instead.
    expectNear(probe_->sample(rgba, 0.5F, 0.5F), {0.2F, 0.4F, 0.6F, 0.8F});
}

TEST_F(TextureTest, UndecodableFilesPrintTheDecoderLineAndNameTheFile) {
    const auto device = test::sharedDevice();
    std::vector<std::byte> truncated = png(4, 4, PNG_FORMAT_RGBA, std::vector<uint8_t>(64, 7));
    // The remaining half still starts with the PNG signature, so this file fails later in decoding
    // than the plain text does.
    truncated.resize(truncated.size() / 2);
    const std::string text = "not a picture";
    const std::vector<std::byte> notPNG(reinterpret_cast<const std::byte*>(text.data()),
                                        reinterpret_cast<const std::byte*>(text.data()) + text.size());
    for (const auto& [name, data] : {std::pair{std::string("cut.png"), truncated}, {"text.png", notPNG}}) {
        const fs::path path = write(name, data);
        const LogCapture capture;
        try {
            VulkanTexture texture(device, path);
            ADD_FAILURE() << name << " decoded";
        } catch (const VulkanError& error) {
            EXPECT_EQ(error.description(), "Failed to decode PNG at " + path.string());
        }
        const auto lines = capture.consoleLines();
        // Stops the test here if nothing was printed, since lines[0] below would then be out of
        // range.
        ASSERT_EQ(lines.size(), 1U) << name;
        EXPECT_EQ(lines[0].rfind("[VulkanTexture] Failed to decode PNG: ", 0), 0U) << lines[0];
    }
    // A missing file is the read error, with nothing printed.
    const LogCapture capture;
    EXPECT_THROW(VulkanTexture(device, folder() / "absent.png"), VulkanError);
    EXPECT_TRUE(capture.consoleLines().empty());
}

TEST(PNGImageTest, EncodedPicturesDecodeToTheSamePixels) {
    RGBAImage image{3, 2, {}};
    // 3 x 2 x 4 = 24 bytes with the distinct values 0 to 230, alpha included, so swapped channels
    // or rows would be noticed.
    for (uint8_t i = 0; i < 24; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 10));
    const auto decoded = decodePNG(encodePNG(image));
    ASSERT_TRUE(std::holds_alternative<RGBAImage>(decoded));
    EXPECT_EQ(std::get<RGBAImage>(decoded).pixels, image.pixels);
    // A picture larger than the limit is refused before its pixels are allocated.
    EXPECT_TRUE(std::holds_alternative<std::string>(decodePNG(encodePNG(image), 5)));
    // Three bytes where 24 are needed: the encoder reports the mismatch through an empty result.
    EXPECT_TRUE(encodePNG(RGBAImage{3, 2, {1, 2, 3}}).empty());
}

}  // namespace
}  // namespace zintrel
