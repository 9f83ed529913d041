// What a user sees: sketches from files drawn at 640 × 480 (a visible height of 100, so 4.8 pixels
// per unit, the origin at pixel (320, 240)), checked by their pixels; and the render tool run on
// good and bad sketch files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "RenderEvents.hpp"
#include "SketchRenderScene.hpp"
#include "SketchViewTestSupport.hpp"
#include "Support/BuildPaths.hpp"

namespace zintrel::sketchviewtest {
namespace {

// A file in the temporary folder under a name of this process's own: other runs of these tests on
// the same machine, at the same time, use the same names.
std::filesystem::path temporaryFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("zintrel-" + std::to_string(::getpid()) + "-" + name);
}

const std::string dataFolder = std::string(buildpaths::sourceDir) + "/tests/ZintrelGraphics/SketchView/data";

constexpr float pixelsPerUnit = 4.8F;
// The pixel whose centre a sketch point lands nearest to.
uint32_t columnOf(double x) { return static_cast<uint32_t>(std::lround(320 + x * pixelsPerUnit - 0.5)); }
uint32_t rowOf(double y) { return static_cast<uint32_t>(std::lround(240 - y * pixelsPerUnit - 0.5)); }

struct DrawnSketch {
    LogCapture quiet;  // first made, last gone: the renderer's lines at its end too
    test::SceneUnderTest renderer{640, 480};
    render::SketchRenderScene sketchScene;
    std::shared_ptr<const ReadbackFrame> frame;

    DrawnSketch(const std::string& file, const SketchThemeColors& theme, const std::string& events = {})
        : sketchScene(render::readSketchFile(dataFolder + "/" + file), theme) {
        sketchScene.attach(renderer.scene, 640, 480);
        const auto parsed = render::parseEvents(events);
        sketchScene.replay(std::get<std::vector<InputEvent>>(parsed), *renderer.scene);
        frame = drawView(renderer, sketchScene.view());
    }
    Pixel at(uint32_t x, uint32_t y) const { return frame->rgba(x, y); }
};

#define EXPECT_PIXEL(actual, expected, tolerance)                                                   \
    EXPECT_TRUE(near(actual, expected, tolerance)) << describe(actual) << " instead of " << describe(expected)

// The centres of the runs of pixels along a row that differ from the background.
std::vector<double> inkRunCentres(const DrawnSketch& drawn, uint32_t row, Pixel background) {
    std::vector<double> centres;
    int runStart = -1;
    for (uint32_t x = 0; x <= 640; ++x) {
        const bool ink = x < 640 && !near(drawn.at(x, row), background, 4);
        if (ink && runStart < 0) runStart = static_cast<int>(x);
        if (!ink && runStart >= 0) {
            centres.push_back((runStart + static_cast<double>(x)) / 2);
            runStart = -1;
        }
    }
    return centres;
}

TEST(SketchPicture, TheGridAxesAndARectangleInItsStatusColour) {
    const DrawnSketch drawn("constrained-rectangle.json", dark);
    ASSERT_TRUE(drawn.frame);
    const Pixel background = pixelOf(dark.background);
    EXPECT_PIXEL(background, (Pixel{28, 31, 38, 255}), 0);
    EXPECT_PIXEL(drawn.at(columnOf(5), rowOf(-5)), background, 2);  // between grid lines
    EXPECT_PIXEL(drawn.at(320, 100), pixelOf(dark.axisY), 2);
    EXPECT_PIXEL(drawn.at(319, 100), pixelOf(dark.axisY), 2);
    EXPECT_PIXEL(drawn.at(600, 240), pixelOf(dark.axisX), 2);
    EXPECT_PIXEL(drawn.at(600, 239), pixelOf(dark.axisX), 2);
    // Minor grid lines 48 pixels apart along a row away from the rectangle and the axes.
    const std::vector<double> columns = inkRunCentres(drawn, rowOf(-37), background);
    ASSERT_GE(columns.size(), 12U);
    for (std::size_t k = 1; k < columns.size(); ++k) EXPECT_NEAR(columns[k] - columns[k - 1], 48, 1) << k;
    // The rectangle (-25, -15) to (25, 15), fully constrained: its edges in the colour of that status.
    EXPECT_PIXEL(drawn.at(columnOf(12.5), rowOf(15)), pixelOf(dark.sketchGeometry), 2);
    EXPECT_PIXEL(drawn.at(columnOf(-25), rowOf(-7.5)), pixelOf(dark.sketchGeometry), 2);
    // Five-pixel end markers at its corners, in the colour of points, outlined in black.
    for (const auto& [x, y] : {std::pair{-25.0, -15.0}, {25.0, -15.0}, {25.0, 15.0}, {-25.0, 15.0}}) {
        const uint32_t column = columnOf(x);
        const uint32_t row = rowOf(y);
        EXPECT_PIXEL(drawn.at(column, row), pixelOf(dark.point), 3);
        EXPECT_PIXEL(drawn.at(column + 1, row - 2), pixelOf(dark.point), 3);
        EXPECT_FALSE(near(drawn.at(column + 5, row + 1), pixelOf(dark.point), 30));
    }
}

// A run of pixels that differ from the background along a row or a column.
struct InkRun {
    uint32_t first = 0;
    uint32_t width = 0;
    std::vector<Pixel> pixels;
};

std::vector<InkRun> inkRuns(const DrawnSketch& drawn, bool alongRow, uint32_t at, Pixel background) {
    const uint32_t length = alongRow ? 640 : 480;
    std::vector<InkRun> runs;
    for (uint32_t i = 0; i < length; ++i) {
        const Pixel pixel = alongRow ? drawn.at(i, at) : drawn.at(at, i);
        if (near(pixel, background, 2)) continue;
        if (runs.empty() || runs.back().first + runs.back().width != i) runs.push_back({i, 0, {}});
        ++runs.back().width;
        runs.back().pixels.push_back(pixel);
    }
    return runs;
}

// Lines of a whole pixel width sit on whole pixels, wherever zoom and pan put them: along a row and
// a column away from the sketch, every grid line is one pixel of its full colour between background
// pixels, and the axis across it two pixels of the axis colour (at 4.8 pixels per unit, the grid's
// lines at whole units fall on pixel boundaries).
TEST(SketchPicture, GridLinesAndAxesAreCrispAtEveryZoomAndPan) {
    const Pixel background = pixelOf(dark.background);
    const Pixel minor = pixelOf(dark.gridMinor);
    const Pixel major = pixelOf(dark.gridMajor);
    for (const char* events : {"", "scroll -1 301 203", "scroll -2 97 411", "pan 13.3 7.6", "scroll 1 320 240"}) {
        SCOPED_TRACE(events);
        const DrawnSketch drawn("rectangle.json", dark, events);
        ASSERT_TRUE(drawn.frame);
        for (const bool alongRow : {true, false}) {
            SCOPED_TRACE(alongRow ? "along row 470" : "along column 8");
            const Pixel axis = pixelOf(alongRow ? dark.axisY : dark.axisX);
            const std::vector<InkRun> runs = inkRuns(drawn, alongRow, alongRow ? 470 : 8, background);
            ASSERT_GE(runs.size(), 4U);
            int axes = 0;
            for (const InkRun& run : runs) {
                if (near(run.pixels.front(), axis, 2)) {
                    ++axes;
                    EXPECT_EQ(run.width, 2U) << "axis at " << run.first;
                    EXPECT_PIXEL(run.pixels.back(), axis, 2);
                    continue;
                }
                EXPECT_EQ(run.width, 1U) << "grid line at " << run.first << ": " << describe(run.pixels.front());
                EXPECT_TRUE(near(run.pixels.front(), minor, 2) || near(run.pixels.front(), major, 2))
                    << "grid line at " << run.first << ": " << describe(run.pixels.front());
            }
            EXPECT_LE(axes, 1);
        }
    }
}

TEST(SketchPicture, TheLightThemeChangesTheBackground) {
    const DrawnSketch drawn("constrained-rectangle.json", SketchThemeColors::light);
    ASSERT_TRUE(drawn.frame);
    EXPECT_PIXEL(drawn.at(columnOf(5), rowOf(-5)), pixelOf(SketchThemeColors::light.background), 2);
    EXPECT_PIXEL(drawn.at(columnOf(12.5), rowOf(15)), pixelOf(SketchThemeColors::light.sketchGeometry), 2);
}

TEST(SketchPicture, ADraggedCornerIsDrawnWhereTheSolvedSketchPutsIt) {
    // The top-right corner's handle at view (440, 168) dragged 48 pixels right and up: 10 units.
    const DrawnSketch drawn("rectangle.json", dark, "down 440 168; drag 24 -24; drag 24 -24; up 488 120");
    ASSERT_TRUE(drawn.frame);
    const Sketch& sketch = drawn.sketchScene.documentSketch();
    EXPECT_EQ(sketch, drawn.sketchScene.view().sketch());
    const Vec2d corner = sketch.position(EndpointRef::end(1));
    EXPECT_NEAR(corner.x, 35, 1e-6);
    EXPECT_NEAR(corner.y, 25, 1e-6);
    EXPECT_PIXEL(drawn.at(columnOf(corner.x), rowOf(corner.y)), pixelOf(dark.point), 3);
    // Its edges followed, still horizontal and vertical, in the under-constrained colour.
    EXPECT_PIXEL(drawn.at(columnOf(5), rowOf(25)), pixelOf(dark.underConstrainedGeometry), 2);
    EXPECT_PIXEL(drawn.at(columnOf(35), rowOf(-5)), pixelOf(dark.underConstrainedGeometry), 2);
    EXPECT_PIXEL(drawn.at(columnOf(25), rowOf(15)), pixelOf(dark.background), 2);
}

// The tool's exit status and what it wrote to its error stream.
struct ToolRun {
    int status;
    std::string errors;
};

ToolRun runTool(const std::string& arguments) {
    const std::filesystem::path errors = temporaryFile("sketch-render-errors.txt");
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(buildpaths::renderTool) + " " + arguments +
                                " >/dev/null 2>" + errors.string();
    const int status = std::system(command.c_str());
    std::ifstream file(errors);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(SketchRenderTool, DrawsASketchFileAndRefusesABadOne) {
    const std::filesystem::path out = temporaryFile("sketch-render.png");
    std::filesystem::remove(out);
    ToolRun run = runTool("--scene sketch:" + dataFolder + "/rectangle.json --theme light --size 160x120 --frames 1 " +
                          "--events 'move 80 60; scroll 1 80 60' --out " + out.string());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);

    const std::filesystem::path corrupt = temporaryFile("corrupt-sketch.json");
    std::ofstream(corrupt) << R"({"id": "not a uuid", "name": "Sketch"})";
    run = runTool("--scene sketch:" + corrupt.string() + " --out " + out.string());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("is not a sketch: "), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(out));
    run = runTool("--scene sketch:" + dataFolder + "/no-such-file.json --out " + out.string());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("cannot read"), std::string::npos) << run.errors;
    run = runTool("--scene sketch:" + dataFolder + "/rectangle.json --events 'down 1' --out " + out.string());
    EXPECT_NE(run.errors.find("invalid event \"down 1\""), std::string::npos) << run.errors;
    run = runTool("--scene flat --theme dark --out " + out.string());
    EXPECT_EQ(run.status, 2);
    std::filesystem::remove(corrupt);
}

TEST(RenderEvents, ParsesEveryKindAndRefusesTheRest) {
    const auto parsed = render::parseEvents(
        "down 1 2 right shift alt double; up 3 4 middle\n drag -1.5 2; move 5 6; scroll 0.5 7 8; pan 1 2; key escape;");
    const auto* events = std::get_if<std::vector<InputEvent>>(&parsed);
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->size(), 7U);
    const auto& down = std::get<InputEvent::PointerDown>((*events)[0].value);
    EXPECT_EQ(down.button, PointerButton::right);
    EXPECT_EQ(down.modifiers.rawValue, 5);
    EXPECT_EQ(down.clickCount, 2);
    EXPECT_EQ(std::get<InputEvent::PointerUp>((*events)[1].value).button, PointerButton::middle);
    EXPECT_EQ(std::get<InputEvent::PointerDrag>((*events)[2].value).deltaX, -1.5F);
    EXPECT_EQ(std::get<InputEvent::Scroll>((*events)[4].value).y, 8.0F);
    EXPECT_EQ(std::get<InputEvent::KeyDown>((*events)[6].value).key, KeyCode::escape);
    for (const char* bad : {"down 1", "up 1 2 sideways", "move 1 nan", "key f1", "scroll 1 2", "jump 1 2", "move 1 2 3"})
        EXPECT_TRUE(std::holds_alternative<std::string>(render::parseEvents(bad))) << bad;
    EXPECT_TRUE(std::get<std::vector<InputEvent>>(render::parseEvents("")).empty());
}

}  // namespace
}  // namespace zintrel::sketchviewtest
