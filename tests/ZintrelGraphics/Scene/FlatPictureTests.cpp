// Lines, circles and filled polygons drawn headless at 640x480 with 4x multisampling, checked by
// their pixels at the places the flat scene puts them; and the render tool that writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "RenderScenes.hpp"
#include "SceneTestSupport.hpp"
#include "Support/BuildPaths.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"

namespace zintrel {
namespace {

// A file in the temporary folder under a name of this process's own: other runs of these tests on
// the same machine, at the same time, use the same names.
std::filesystem::path temporaryFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("zintrel-" + std::to_string(::getpid()) + "-" + name);
}

using test::describe;
using test::near;
using test::Pixel;
using test::pixelOf;
using test::SceneUnderTest;

constexpr uint32_t width = 640, height = 480;

Pixel clearPixel() {
    const ClearColor c = VulkanScene::initialClearColor;
    return pixelOf(Color(c[0], c[1], c[2], c[3]));
}

// The flat scene, drawn once for the whole suite.
class FlatScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const LogCapture quiet;
        SceneUnderTest scene(width, height);
        render::buildScene("flat", scene.scene, width, height);
        frame_ = scene.drawFrame();
    }
    static void TearDownTestSuite() { frame_.reset(); }
    static Pixel at(uint32_t x, uint32_t y) { return frame_->rgba(x, y); }

    static std::shared_ptr<const ReadbackFrame> frame_;
};
std::shared_ptr<const ReadbackFrame> FlatScene::frame_;

TEST_F(FlatScene, ALineThreePixelsWideCoversItsRowsOnly) {
    ASSERT_TRUE(frame_);
    const Pixel line = pixelOf(render::flat::lineColor);
    for (uint32_t x : {60U, 300U, 590U}) {
        for (uint32_t row : {99U, 100U, 101U}) EXPECT_TRUE(near(at(x, row), line)) << x << "," << row << " " << describe(at(x, row));
        for (uint32_t row : {97U, 103U}) EXPECT_EQ(at(x, row), clearPixel()) << x << "," << row;
    }
    // Square ends: half a width past each end point, no more.
    EXPECT_TRUE(near(at(39, 100), line));
    EXPECT_EQ(at(36, 100), clearPixel());
}

TEST_F(FlatScene, ACircleIsFilledWithAnOutlineRingInsideItsRadius) {
    ASSERT_TRUE(frame_);
    using namespace render::flat;
    const auto cx = static_cast<uint32_t>(circleX), cy = static_cast<uint32_t>(circleY);
    EXPECT_TRUE(near(at(cx, cy), pixelOf(circleFill))) << describe(at(cx, cy));
    // Two pixels inside the rim, in all four directions.
    const Pixel outline = pixelOf(circleOutline);
    EXPECT_TRUE(near(at(cx + 18, cy), outline)) << describe(at(cx + 18, cy));
    EXPECT_TRUE(near(at(cx - 19, cy), outline)) << describe(at(cx - 19, cy));
    EXPECT_TRUE(near(at(cx, cy + 18), outline)) << describe(at(cx, cy + 18));
    EXPECT_TRUE(near(at(cx, cy - 19), outline)) << describe(at(cx, cy - 19));
    // Three pixels outside it: clear.
    EXPECT_EQ(at(cx + 23, cy), clearPixel());
    EXPECT_EQ(at(cx - 24, cy), clearPixel());
    EXPECT_EQ(at(cx, cy + 23), clearPixel());
}

TEST_F(FlatScene, ASquareWithASquareHoleLeavesTheHoleClear) {
    ASSERT_TRUE(frame_);
    const Pixel ring = pixelOf(render::flat::ringColor);
    EXPECT_EQ(at(460, 280), clearPixel());  // the hole's middle
    EXPECT_EQ(at(421, 241), clearPixel());  // just inside the hole's corner
    for (const auto& [x, y] : {std::pair{380U, 200U}, {540U, 360U}, {390U, 280U}, {460U, 370U}}) {
        EXPECT_TRUE(near(at(x, y), ring)) << x << "," << y << " " << describe(at(x, y));
    }
    EXPECT_EQ(at(358, 280), clearPixel());
    // The clockwise square closed by a repeated first point is filled whole.
    EXPECT_TRUE(near(at(100, 420), pixelOf(render::flat::squareColor)));
    EXPECT_TRUE(near(at(61, 381), pixelOf(render::flat::squareColor)));
    EXPECT_EQ(at(61, 378), clearPixel());
}

// Draws one polygon alone and returns the frame.
std::shared_ptr<const ReadbackFrame> polygonAlone(const VulkanPolygon& polygon) {
    SceneUnderTest scene(width, height);
    render::setPixelCamera(*scene.scene, width, height);
    scene.scene->createPolygonEntity({polygon});
    return scene.drawFrame();
}

TEST(FlatPolygons, OrientationAndAClosingPointDoNotChangeThePixels) {
    const LogCapture quiet;
    const VulkanPolygon given = render::clockwiseClosedSquare(height);
    std::vector<Vec2f> counterClockwise(given.vertices.begin(), given.vertices.end() - 1);
    std::reverse(counterClockwise.begin(), counterClockwise.end());
    const auto a = polygonAlone(given);
    const auto b = polygonAlone(VulkanPolygon(counterClockwise, {}, given.z, given.color));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->bgra, b->bgra);
}

TEST(FlatPolygons, ARejectedPolygonIsReportedOnceAndItsNeighbourStillDrawn) {
    const LogCapture capture;
    SceneUnderTest scene(width, height);
    render::setPixelCamera(*scene.scene, width, height);
    // Three points on one line enclose nothing: the triangulator refuses it.
    const VulkanPolygon flat({{10, 10}, {100, 10}, {200, 10}}, {}, 0.1F, Color(1, 0, 0, 1));
    scene.scene->createPolygonEntity({flat, render::ringPolygon(height)});
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(frame->rgba(380, 200), pixelOf(render::flat::ringColor)));
    // A second frame of the unchanged table triangulates nothing, so says nothing more.
    ASSERT_TRUE(scene.drawFrame());
    std::vector<std::string> failures;
    for (const std::string& line : capture.consoleLines()) {
        if (line.starts_with("[PolygonRenderer] Triangulation failed: ")) failures.push_back(line);
    }
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0], "[PolygonRenderer] Triangulation failed: Boundary must be counter-clockwise");
}

TEST(FlatPrimitives, CoordinatesThatAreNotFiniteCrashNothing) {
    const LogCapture capture;
    SceneUnderTest scene(width, height);
    render::setPixelCamera(*scene.scene, width, height);
    const float nan = std::nanf(""), inf = INFINITY;
    scene.scene->createLineEntity({VulkanLineSegment({nan, 0}, {10, inf}, 0.3F, 3, Color(1, 0, 0, 1)),
                                   VulkanLineSegment({0, 0}, {10, 10}, nan, nan, Color(1, 0, 0, 1))});
    scene.scene->createCircleEntity({VulkanCircle({inf, nan}, 0.5F, nan, Color(1, 1, 0, 1), Color(0, 0, 0, 1), inf)});
    scene.scene->createPolygonEntity({VulkanPolygon({{0, 0}, {nan, 0}, {10, 10}}, {}, 0.1F, Color(0, 1, 0, 1)),
                                      render::ringPolygon(height)});
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(frame->rgba(380, 200), pixelOf(render::flat::ringColor)));
    const std::vector<std::string> lines = capture.consoleLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[PolygonRenderer] Triangulation failed: Polygon has a coordinate that is not finite"),
              1);
}

// Runs the render tool with the given arguments; the exit code.
int runTool(const std::string& arguments) {
    // The driver unloads when the tool's last instance goes and leaves its shader compiler's caches
    // to the leak checker, which the test programs avoid by keeping it loaded; the tool does not.
    // Its standard output stays with the test's (a validation layer reports there); its error
    // messages, expected here, do not.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 " + std::string(buildpaths::renderTool) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderTool, WritesTheFlatSceneAsAPicture) {
    const std::filesystem::path out = temporaryFile("render-flat.png");
    std::filesystem::remove(out);
    ASSERT_EQ(runTool("--scene flat --size 640x480 --frames 2 --out " + out.string()), 0);
    std::ifstream file(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto decoded = decodePNG(std::as_bytes(std::span(bytes.data(), bytes.size())));
    ASSERT_TRUE(std::holds_alternative<RGBAImage>(decoded));
    const RGBAImage& image = std::get<RGBAImage>(decoded);
    EXPECT_EQ(image.width, 640U);
    EXPECT_EQ(image.height, 480U);
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_TRUE(near(pixel(300, 100), pixelOf(render::flat::lineColor)));
    EXPECT_EQ(pixel(460, 280), clearPixel());
    if (std::getenv("ZINTREL_KEEP_PICTURES") == nullptr) std::filesystem::remove(out);
}

TEST(RenderTool, RefusesBadArgumentsWithoutWritingAnything) {
    const std::filesystem::path out = temporaryFile("render-refused.png");
    std::filesystem::remove(out);
    const std::string target = " --out " + out.string();
    struct Case {
        const char* name;
        std::string arguments;
    };
    const Case cases[] = {{"UnknownScene", "--scene nowhere" + target},
                          {"ZeroWidth", "--scene flat --size 0x480" + target},
                          {"NoSize", "--scene flat --size 640" + target},
                          {"BeyondTheDeviceLimit", "--scene flat --size 640x1000000" + target},
                          {"NoFrames", "--scene flat --frames 0" + target},
                          {"NoOutput", "--scene flat"},
                          {"UnwritableOutput", "--scene flat --out /nonexistent-folder/picture.png"},
                          {"UnknownOption", "--scene flat --colour red" + target},
                          {"ScopeOnAPart", "--scene part:cube --scope Cube" + target},
                          {"ScopeNamingNoPart", "--scene mates:wheel-axle-mated --scope Tyre" + target}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTool(c.arguments), 2);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace zintrel
