// Cube maps on lavapipe: faces land on their layers and levels on their mips, the zero placeholder,
// files read through the KTX reader, and the lighting set loaded through the locator, all or
// nothing, with texels read back equal to the files'.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SamplingProbe.hpp"
#include "ZintrelGraphics/Resources/HalfFloat.hpp"
#include "ZintrelGraphics/Resources/IBLResources.hpp"
#include "ZintrelGraphics/Resources/KTXParser.hpp"
#include "ZintrelGraphics/Resources/VulkanCubemap.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;
using Sample = std::array<float, 4>;

// Face centres in cube order.
constexpr std::array<std::array<float, 3>, 6> faceAxes = {
    {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};

std::vector<std::byte> solidBlock(uint32_t extent, const Sample& colour) {
    std::vector<std::byte> block;
    for (uint32_t i = 0; i < extent * extent; ++i) {
        for (const float c : colour) {
            const uint16_t h = floatToHalf(c);
            block.push_back(static_cast<std::byte>(h & 0xFFU));
            block.push_back(static_cast<std::byte>(h >> 8U));
        }
    }
    return block;
}

float texelChannel(const std::vector<std::byte>& block, std::size_t texel, std::size_t component) {
    const std::size_t at = texel * 8 + component * 2;
    return halfToFloat(static_cast<uint16_t>(static_cast<uint16_t>(block[at]) |
                                             (static_cast<uint16_t>(block[at + 1]) << 8U)));
}

class CubemapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { probe_ = std::make_unique<test::SamplingProbe>(test::sharedDevice()); }
    static void TearDownTestSuite() { probe_.reset(); }
    static std::unique_ptr<test::SamplingProbe> probe_;
};

std::unique_ptr<test::SamplingProbe> CubemapTest::probe_;

TEST_F(CubemapTest, FacesAndLevelsLandWhereTheyBelong) {
    // 16 x 16 with 5 levels; face f, level l is the solid colour (f, l, 1, 1).
    CubemapFaceData faces;
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t l = 0; l < 5; ++l) {
            faces[f].push_back(solidBlock(16U >> l, {static_cast<float>(f), static_cast<float>(l), 1, 1}));
        }
    }
    const VulkanCubemap cube(test::sharedDevice(), 16, 5, VK_FORMAT_R16G16B16A16_SFLOAT, faces);
    EXPECT_EQ(cube.faceSize(), 16U);
    EXPECT_EQ(cube.mipLevels(), 5U);
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t l = 0; l < 5; ++l) {
            const Sample s = probe_->sample(cube, faceAxes[f], static_cast<float>(l));
            EXPECT_NEAR(s[0], static_cast<float>(f), 1e-3F) << f << " " << l;
            EXPECT_NEAR(s[1], static_cast<float>(l), 1e-3F) << f << " " << l;
        }
    }
    // The sampler reaches the last level (maxLod 4): a larger lod clamps to it.
    EXPECT_NEAR(probe_->sample(cube, faceAxes[0], 9.0F)[1], 4.0F, 1e-3F);
}

TEST_F(CubemapTest, ZeroPlaceholderSamplesZero) {
    CubemapFaceData faces;
    for (auto& face : faces) face.push_back(std::vector<std::byte>(8));
    const VulkanCubemap cube(test::sharedDevice(), 1, 1, VK_FORMAT_R16G16B16A16_SFLOAT, faces);
    for (const auto& axis : faceAxes) EXPECT_EQ(probe_->sample(cube, axis, 0), (Sample{0, 0, 0, 0}));
}

TEST_F(CubemapTest, FaceDataThatDoesNotMatchItsSizeIsRefused) {
    const auto device = test::sharedDevice();
    const auto refused = [&](uint32_t size, uint32_t levels, const CubemapFaceData& faces) {
        try {
            VulkanCubemap(device, size, levels, VK_FORMAT_R16G16B16A16_SFLOAT, faces);
        } catch (const VulkanError& error) {
            return error.description() == "Invalid cubemap face data";
        }
        return false;
    };
    CubemapFaceData one;
    for (auto& face : one) face.push_back(std::vector<std::byte>(8));
    CubemapFaceData shortFace = one;
    shortFace[4][0].resize(7);
    CubemapFaceData missingLevel = one;
    missingLevel[5].clear();
    EXPECT_TRUE(refused(1, 1, shortFace));
    EXPECT_TRUE(refused(1, 1, missingLevel));
    EXPECT_TRUE(refused(0, 1, one));
    EXPECT_TRUE(refused(1, 0, one));
    EXPECT_TRUE(refused(1, 2, one));  // a 1 x 1 face has one level
    EXPECT_TRUE(refused(2, 1, one));  // blocks of 1 texel for a 2 x 2 face
}

class IBLResourcesTest : public CubemapTest {
protected:
    void SetUp() override { start_ = fs::current_path(); }
    void TearDown() override {
        fs::current_path(start_);
        if (!scratch_.empty()) fs::remove_all(scratch_);
    }
    fs::path scratch() {
        scratch_ = fs::temp_directory_path() / ("zintrel-ibl-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
        return scratch_;
    }
    fs::path start_;
    fs::path scratch_;
};

TEST_F(IBLResourcesTest, LoadsFromAnyWorkingDirectoryAndReadsBackTheFilesTexels) {
    // Away from the source tree, the files are found beside the program.
    fs::current_path(scratch());
    for (const char* name : {"irradiance", "prefiltered"}) {
        const fs::path path = ResourceLocator::locate(name, "ktx", IBLResources::subdirectory);
        EXPECT_TRUE(path.is_absolute()) << path;
    }
    const IBLResources ibl(test::sharedDevice());
    EXPECT_EQ(ibl.irradianceMap()->faceSize(), 32U);
    EXPECT_EQ(ibl.prefilteredMap()->mipLevels(), 8U);
    EXPECT_EQ(ibl.brdfLUT()->format(), VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(ibl.brdfLUT()->width(), 128U);

    // The last prefiltered level is one texel per face: sampling it anywhere on a face gives that
    // texel exactly, as the file holds it.
    const ParsedKTX prefiltered = KTXParser::parse(
        ResourceLocator::readFile(ResourceLocator::locate("prefiltered", "ktx", IBLResources::subdirectory)));
    for (uint32_t f = 0; f < 6; ++f) {
        const Sample s = probe_->sample(*ibl.prefilteredMap(), faceAxes[f], 7.0F);
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(s[c], texelChannel(prefiltered.faces[f][7], 0, c)) << f;
    }
    // Level 0 at a texel centre of +Z: (s, t) = (0.5 / 64, 0.5 / 64) from the centre is texel (64, 64).
    const float offset = 1.0F / 128.0F;
    const Sample centre = probe_->sample(*ibl.prefilteredMap(), {offset, -offset, 1.0F}, 0.0F);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(centre[c], texelChannel(prefiltered.faces[4][0], 64 * 128 + 64, c)) << c;
    }
    // The lookup table at a texel centre.
    const std::vector<std::byte> lutFile =
        ResourceLocator::readFile(ResourceLocator::locate("brdf_lut", "bin", IBLResources::subdirectory));
    const BRDFLookupTable lut = BRDFLookupTable::parse(lutFile);
    const std::vector<std::byte> texels(lut.texels.begin(), lut.texels.end());
    const Sample corner = probe_->sample(*ibl.brdfLUT(), 100.5F / 128.0F, 20.5F / 128.0F);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(corner[c], texelChannel(texels, 20 * 128 + 100, c)) << c;
}

TEST_F(IBLResourcesTest, AMissingFileFailsTheWholeSetAndLaterFilesAreNotLookedUp) {
    // A private set in the source-tree place below a scratch working directory, with no program
    // folder searched: the irradiance map loads, the prefiltered map is missing, and a damaged
    // lookup table is never read.
    const fs::path folder = scratch() / "src/ZintrelGraphics/Resources/IBL";
    fs::create_directories(folder);
    fs::copy_file(ResourceLocator::locate("irradiance", "ktx", IBLResources::subdirectory), folder / "irradiance.ktx");
    std::ofstream(folder / "brdf_lut.bin", std::ios::binary).write("bad", 3);
    fs::current_path(scratch());
    const auto expectFailure = [](const std::string& expected) {
        try {
            IBLResources ibl(test::sharedDevice(), std::nullopt);
            ADD_FAILURE() << "loaded";
        } catch (const VulkanError& error) {
            EXPECT_EQ(error.description(), expected);
        }
    };
    expectFailure("Resource not found: prefiltered.ktx in Resources/IBL");
    fs::copy_file(folder / "irradiance.ktx", folder / "prefiltered.ktx");
    expectFailure("BRDF LUT file too small");
    fs::remove(folder / "brdf_lut.bin");
    expectFailure("Resource not found: brdf_lut.bin in Resources/IBL");
}

TEST_F(IBLResourcesTest, ALookupTableFileBecomesAHalfFloatTexture) {
    const fs::path path = scratch() / "lut.bin";
    {
        std::vector<std::byte> data = {std::byte{1}, {}, {}, {}, std::byte{1}, {}, {}, {}};
        const std::vector<std::byte> texel = solidBlock(1, {0.25F, 0.5F, 0, 1});
        data.insert(data.end(), texel.begin(), texel.end());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 16);
    }
    const auto texture = IBLResources::loadBRDFLUT(test::sharedDevice(), path);
    EXPECT_EQ(probe_->sample(*texture, 0.5F, 0.5F), (Sample{0.25F, 0.5F, 0, 1}));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write("\0\0\0\0\0\0\0\0", 8);
    try {
        IBLResources::loadBRDFLUT(test::sharedDevice(), path);
        ADD_FAILURE() << "a 0x0 table made a texture";
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.description(), "BRDF LUT is empty (0x0)");
    }
}

TEST_F(CubemapTest, KTXFilesBuildTheirCubeAndRefusalsPropagate) {
    const fs::path path = fs::temp_directory_path() / ("zintrel-cube-" + std::to_string(::getpid()) + ".ktx");
    std::ofstream(path, std::ios::binary).write("too short", 9);
    try {
        VulkanCubemap cube(test::sharedDevice(), path);
        ADD_FAILURE();
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.description(), "KTX file too small");
    }
    fs::remove(path);
    EXPECT_THROW(VulkanCubemap(test::sharedDevice(), path), VulkanError);  // unreadable
}

}  // namespace
}  // namespace zintrel
