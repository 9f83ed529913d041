// The compiled shaders, shader modules from bad input, and the resource locator's search.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "VulkanTestSupport.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanPipeline.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;

// Checks the compiled SPIR-V files, the shader wrapper's handling of good and damaged input, the
// vertex input presets, and the order in which resources are searched for. Failures are compared
// by their full text, caught through one shared helper. The locator tests build a scratch tree
// under the temporary folder and make part of it the working directory, because one searched place
// is a relative path. That directory belongs to the whole process, so it is put back afterwards.
std::vector<std::byte> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Creates missing parent folders and replaces an existing file. The stream closes as the function
// returns, so the bytes are on hand for a reader opened right after.
void writeFile(const fs::path& path, std::span<const std::byte> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Turns a thrown VulkanError into its text so that a test can compare it in one line. An action
// that succeeds gives "(no error)", which then shows up in the failed comparison; other exception
// types pass through and fail the test.
std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const VulkanError& error) {
        return error.description();
    }
    return "(no error)";
}

TEST(ShaderBuildTest, EveryCompiledShaderPassesSpirvVal) {
    std::size_t checked = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(test::spirvFolder())) {
        if (entry.path().extension() != ".spv") continue;
        // The quotes keep a path with spaces as one shell argument. The validator reports a bad
        // module through a non-zero exit status.
        const std::string command = std::string(ZINTREL_SPIRV_VAL) + " --target-env vulkan1.2 '" +
                                    entry.path().string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
        // The library's own check must accept the real modules too, so that it does not turn down
        // what the validator passes.
        EXPECT_NO_THROW(checkSPIRV(readFile(entry.path()))) << entry.path();
        ++checked;
    }
    // Guards against a pass on an empty folder, where the loop would have checked nothing.
    EXPECT_GE(checked, 2U);
}

TEST(VulkanShaderTest, ModulesFromResourcesAndFiles) {
    const auto device = test::sharedDevice();
    const auto vertex = VulkanShader::fromResource(device, "triangle_vert", VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_NE(vertex->module(), VK_NULL_HANDLE);
    EXPECT_EQ(vertex->stage(), VK_SHADER_STAGE_VERTEX_BIT);
    const VkPipelineShaderStageCreateInfo stage = vertex->stageCreateInfo();
    EXPECT_STREQ(stage.pName, "main");
    EXPECT_EQ(stage.module, vertex->module());
    const auto fragment =
        VulkanShader::fromFile(device, test::spirvFolder() / "triangle_frag.spv", VK_SHADER_STAGE_FRAGMENT_BIT);
    EXPECT_NE(fragment->module(), VK_NULL_HANDLE);
}

TEST(VulkanShaderTest, BadSpirvIsATypedErrorBeforeVulkanSeesIt) {
    const auto device = test::sharedDevice();
    const std::vector<std::byte> good = readFile(test::spirvFolder() / "triangle_vert.spv");
    // The slices and iterators below reach up to byte 24, so a file that could not be read, which
    // gives an empty vector, has to stop the test here.
    ASSERT_GT(good.size(), 100U);
    const auto make = [&](std::span<const std::byte> bytes) {
        return errorText([&] { VulkanShader shader(device, bytes, VK_SHADER_STAGE_VERTEX_BIT); });
    };
    std::vector<std::byte> wrongMagic = good;
    // The first word of a module is its magic number, so changing one of its bytes is enough to
    // spoil it.
    wrongMagic[0] = std::byte{0};
    std::vector<std::byte> zeroLength = good;
    // The header takes five words, 20 bytes, so bytes 20 to 23 are the first word of the first
    // instruction. Its upper half holds the instruction's length in words; with a length of 0, a
    // walk from one instruction to the next would never advance.
    std::fill(zeroLength.begin() + 20, zeroLength.begin() + 24, std::byte{0});
    // The rows show the order of the checks: length in whole words first, then header and magic,
    // then the instructions. Zero bytes is a multiple of 4 and so fails as "not a SPIR-V module",
    // as do 16 bytes, short of the 20-byte header. The bare header gets past that and is refused
    // as truncated because no instruction follows.
    const struct {
        const char* what;
        std::span<const std::byte> bytes;
        const char* text;
    } cases[] = {
        {"10 bytes", std::span(good).first(10), "Invalid SPIR-V data: must be 4-byte aligned"},
        {"cut mid-word", std::span(good).first(good.size() - 3), "Invalid SPIR-V data: must be 4-byte aligned"},
        {"empty", std::span(good).first(0), "Invalid SPIR-V data: not a SPIR-V module"},
        {"header only in part", std::span(good).first(16), "Invalid SPIR-V data: not a SPIR-V module"},
        {"wrong magic", wrongMagic, "Invalid SPIR-V data: not a SPIR-V module"},
        {"cut at a word", std::span(good).first(good.size() - 4), "Invalid SPIR-V data: truncated module"},
        {"cut in half", std::span(good).first(good.size() / 8 * 4), "Invalid SPIR-V data: truncated module"},
        {"header alone", std::span(good).first(20), "Invalid SPIR-V data: truncated module"},
        {"zero-length instruction", zeroLength, "Invalid SPIR-V data: truncated module"},
    };
    for (const auto& c : cases) EXPECT_EQ(make(c.bytes), c.text) << c.what;
}

TEST(VulkanShaderTest, MissingFilesAndResources) {
    const auto device = test::sharedDevice();
    EXPECT_EQ(errorText([&] { VulkanShader::fromResource(device, "no_such_vert", VK_SHADER_STAGE_VERTEX_BIT); }),
              "Resource not found: no_such_vert.spv in Shaders/spirv");
    EXPECT_EQ(errorText([&] { VulkanShader::fromFile(device, "/nonexistent/x.spv", VK_SHADER_STAGE_VERTEX_BIT); }),
              "Failed to read file: /nonexistent/x.spv");
    // A folder can be named but not read as a file, and has to give the same error as a missing
    // path.
    EXPECT_EQ(errorText([&] { VulkanShader::fromFile(device, test::spirvFolder(), VK_SHADER_STAGE_VERTEX_BIT); }),
              "Failed to read file: " + test::spirvFolder().string());

    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path scratch = fs::temp_directory_path() / ("zintrel-shader-" + std::to_string(::getpid()));
    const std::vector<std::byte> good = readFile(test::spirvFolder() / "triangle_vert.spv");
    // Dividing by 4 and multiplying again cuts at a whole word, e.g. 1004 bytes give 502 / 4 * 4 =
    // 500. Otherwise the alignment error could come first and hide the truncation.
    writeFile(scratch / "truncated.spv", std::span(good).first(good.size() / 2 / 4 * 4));
    EXPECT_EQ(errorText([&] { VulkanShader::fromFile(device, scratch / "truncated.spv", VK_SHADER_STAGE_VERTEX_BIT); }),
              "Invalid SPIR-V data: truncated module");
    fs::remove_all(scratch);
}

TEST(VertexInputTest, Presets) {
    using D = VulkanVertexInputDescription;
    // Attributes are listed as location, binding, format and byte offset. Each offset follows from
    // the sizes before it: in polygon() two floats take 8 bytes, so the integer sits at 8 and the
    // stride is 12. The textGlyph() attributes end at 36 + 16 = 52 within a stride of 60, and the
    // record advances per instance, not per vertex.
    const struct {
        D description;
        uint32_t stride;
        VkVertexInputRate rate;
        std::vector<D::Attribute> attributes;
    } cases[] = {
        {D::unitQuad(), 8, VK_VERTEX_INPUT_RATE_VERTEX, {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}}},
        {D::polygon(), 12, VK_VERTEX_INPUT_RATE_VERTEX,
         {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32_UINT, 8}}},
        {D::mesh(), 24, VK_VERTEX_INPUT_RATE_VERTEX,
         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12}}},
        {D::textGlyph(), 60, VK_VERTEX_INPUT_RATE_INSTANCE,
         {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
          {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
          {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 20},
          {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 36}}},
    };
    for (const auto& c : cases) {
        // Has to stop the test on failure, since the next line indexes the first binding.
        ASSERT_EQ(c.description.bindings.size(), 1U);
        EXPECT_EQ(c.description.bindings[0], (D::Binding{0, c.stride, c.rate}));
        EXPECT_EQ(c.description.attributes, c.attributes);
    }
}

// A scratch tree standing in for an executable's folder and a working directory.
class ResourceLocatorTest : public ::testing::Test {
protected:
    // The old working directory is saved before it is changed. Moving into "work" makes the
    // locator's relative source path resolve inside the scratch tree and not in the real one.
    ResourceLocatorTest()
        : root_(fs::temp_directory_path() / ("zintrel-locator-" + std::to_string(::getpid()))),
          previous_(fs::current_path()) {
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "work");
        fs::current_path(root_ / "work");
    }
    // Leaves the scratch tree before deleting it. Otherwise the process would stand in a removed
    // folder, and asking for the current path in the next test would fail.
    ~ResourceLocatorTest() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    // The temporary stream closes at the end of the statement, so the file exists when this
    // returns.
    void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    fs::path bin() const { return root_ / "bin"; }
    fs::path bundle() const { return bin() / "Zintrel_ZintrelGraphics.bundle" / "Contents" / "Resources"; }
    fs::path folder() const { return bin() / "Zintrel_ZintrelGraphics.resources"; }
    // An absolute path to the place that the locator searches relative to the working directory,
    // which is why expected results from there are written as "src/..." and not built from this.
    fs::path sourceTree() const { return root_ / "work" / "src" / "ZintrelGraphics"; }

    fs::path root_;
    fs::path previous_;
};

// Files are added from the lowest priority up and the earlier ones stay, so each change of result
// proves that the new place wins: the bundle before the resources folder, and that before the
// source tree.
TEST_F(ResourceLocatorTest, PlacesInOrder) {
    touch(sourceTree() / "Shaders/spirv/a.spv");
    EXPECT_EQ(ResourceLocator::locate("a", "spv", "Shaders/spirv", bin()), fs::path("src/ZintrelGraphics/Shaders/spirv/a.spv"));
    touch(folder() / "Shaders/spirv/a.spv");
    EXPECT_EQ(ResourceLocator::locate("a", "spv", "Shaders/spirv", bin()), folder() / "Shaders/spirv/a.spv");
    touch(bundle() / "Shaders/spirv/a.spv");
    EXPECT_EQ(ResourceLocator::locate("a", "spv", "Shaders/spirv", bin()), bundle() / "Shaders/spirv/a.spv");
    // Without the executable's folder only the source tree is searched.
    EXPECT_EQ(ResourceLocator::locate("a", "spv", "Shaders/spirv", std::nullopt),
              fs::path("src/ZintrelGraphics/Shaders/spirv/a.spv"));
}

TEST_F(ResourceLocatorTest, SlashesNamesAndFailures) {
    touch(folder() / "Resources/IBL/brdf_lut.bin");
    // Leading, doubled and trailing slashes in the subfolder must not keep the file from being
    // found.
    EXPECT_EQ(ResourceLocator::locate("brdf_lut", "bin", "/Resources//IBL/", bin()), folder() / "Resources/IBL/brdf_lut.bin");
    touch(folder() / "top.json");
    EXPECT_EQ(ResourceLocator::locate("top", "json", "", bin()), folder() / "top.json");
    touch(folder() / "Fonts/default.atlas.json");
    // The name may itself contain a dot; the extension is appended and does not replace ".atlas".
    EXPECT_EQ(ResourceLocator::locate("default.atlas", "json", "Fonts", bin()), folder() / "Fonts/default.atlas.json");
    // The source tree joins the subfolder as text, so an empty one gives two slashes in a row.
    touch(sourceTree() / "root.png");
    EXPECT_EQ(ResourceLocator::locate("root", "png", "", bin()), fs::path("src/ZintrelGraphics//root.png"));

    EXPECT_EQ(errorText([&] { ResourceLocator::locate("x", "spv", "Shaders/spirv", bin()); }),
              "Resource not found: x.spv in Shaders/spirv");
    // The message repeats the subfolder as the caller wrote it, slashes included.
    EXPECT_EQ(errorText([&] { ResourceLocator::locate("x", "spv", "//Shaders/", bin()); }),
              "Resource not found: x.spv in //Shaders/");
    // A folder of that name counts as present, as the file-exists query answers.
    fs::create_directories(folder() / "Fonts/dir.png");
    EXPECT_EQ(ResourceLocator::locate("dir", "png", "Fonts", bin()), folder() / "Fonts/dir.png");
}

// Files of sizes on either side of the usual buffer sizes come back byte for byte; a missing one is
// a typed error naming it.
TEST_F(ResourceLocatorTest, ReadsAFileWhole) {
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
        SCOPED_TRACE(size);
        std::vector<std::byte> bytes(size);
        // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0, while
        // byte 65536 is 261 & 0xff = 5, so a block that is dropped, repeated or read in the wrong
        // order changes the result.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 131 + i / 251) & 0xff);
        const fs::path path = root_ / "read" / ("f" + std::to_string(size));
        writeFile(path, bytes);
        EXPECT_EQ(ResourceLocator::readFile(path), bytes);
    }
    const fs::path missing = root_ / "read" / "missing.bin";
    EXPECT_EQ(errorText([&] { ResourceLocator::readFile(missing); }), "Failed to read file: " + missing.string());
}

// Called without a folder, the locator uses its own default. An absolute result shows that the
// file was not found through the relative source path, and it stays valid once the working
// directory is restored ahead of the checks.
TEST(ResourceLocatorBuildTest, TheBuildsShadersAreFoundFromAnyWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    const fs::path found = ResourceLocator::locate("triangle_frag", "spv", "Shaders/spirv");
    fs::current_path(previous);
    EXPECT_TRUE(found.is_absolute());
    EXPECT_TRUE(fs::exists(found));
}

}  // namespace
}  // namespace zintrel
