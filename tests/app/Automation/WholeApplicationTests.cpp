// The whole application as a user works it, driven from outside: the real `zintrel` under a virtual
// X server of its own ("--ui-testing", fresh XDG folders), every control found by its object name
// over the automation socket, and every click in the 3D view made at the pixel where the sketch
// camera shows the point meant. A 60 × 30 plate 10 high is sketched (a rectangle dimensioned through
// the value field) and extruded; a circle of diameter 10 at its centre is cut through it; the part is
// exported as STL (checked by admesh and by its volume, 18000 − 250π), saved, its window closed, and
// the application started again on the file: the same feature tree and an export of the same volume.
// After each step the view's picture is taken and looked at where the step shows. Skipped where no
// Xvfb exists.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include <QImage>

#include "ApplicationFixture.hpp"
#include "ZintrelCore/Files/FilesTestSupport.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;
using apptest::AutomationClient;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* viewer = "content.cadViewer";

struct Point {
    double x = 0;
    double y = 0;
};

// The triangle count and enclosed volume of a binary STL file, its facets wound counterclockwise
// seen from outside as the format has them.
struct STLMeasure {
    std::uint32_t triangles = 0;
    double volume = 0;
    std::uintmax_t bytes = 0;
};

STLMeasure measureSTL(const fs::path& file) {
    const Bytes bytes = filestest::readBytes(file);
    STLMeasure measure;
    measure.bytes = bytes.size();
    if (bytes.size() < 84) return measure;
    std::memcpy(&measure.triangles, bytes.data() + 80, sizeof measure.triangles);
    if (bytes.size() < 84 + 50ULL * measure.triangles) return measure;
    double sixTimes = 0;
    for (std::uint32_t t = 0; t < measure.triangles; ++t) {
        float values[12];
        std::memcpy(values, bytes.data() + 84 + 50ULL * t, sizeof values);
        const Vec3d p(values[3], values[4], values[5]);
        const Vec3d q(values[6], values[7], values[8]);
        const Vec3d r(values[9], values[10], values[11]);
        sixTimes += dot(p, cross(q, r));
    }
    measure.volume = sixTimes / 6;
    return measure;
}

// Whether a line of the sketch is drawn within two pixels of the point: a pixel far brighter than
// the view's background and grid (a line's blue, or the orange of a selected one).
bool lineNear(const QImage& picture, Point at) {
    int brightest = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p(static_cast<int>(std::lround(at.x)) + dx, static_cast<int>(std::lround(at.y)) + dy);
            if (!picture.rect().contains(p)) continue;
            const QColor c = picture.pixelColor(p);
            brightest = std::max(brightest, c.red() + c.green() + c.blue());
        }
    }
    return brightest > 350;
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

std::string describe(const QColor& c) {
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ")";
}

class WholeApplicationTest : public apptest::ApplicationFixture {
protected:
    fs::path socketPath = folder.path() / "automation.sock";

    // ---- The sketch, where its view shows it ----

    // The sketch being edited once `ready` holds for it, asked again until then (a minute at most).
    static json sketchWhen(AutomationClient& app, const std::function<bool(const json&)>& ready) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        json last;
        for (;;) {
            last = app.call({{"command", "sketch"}});
            if (last.value("ok", false) && ready(last["result"])) return last["result"];
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the sketch never got there: " << last.dump();
                return last.value("result", json::object());
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    // Where a sketch point shows in the view.
    static Point inView(const json& sketch, Point p) {
        const double scale = sketch["viewScale"].get<double>();
        return {sketch["viewOrigin"][0].get<double>() + scale * p.x, sketch["viewOrigin"][1].get<double>() - scale * p.y};
    }
    static Point point(const json& value) { return {value[0].get<double>(), value[1].get<double>()}; }
    static Point middle(const json& segment) {
        const Point a = point(segment["start"]);
        const Point b = point(segment["end"]);
        return {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    static double lengthOf(const json& segment) {
        const Point a = point(segment["start"]);
        const Point b = point(segment["end"]);
        return std::hypot(b.x - a.x, b.y - a.y);
    }
    // The index of the line lowest down, or furthest right.
    static std::size_t lineWhere(const json& sketch, bool bottom) {
        std::size_t found = 0;
        double best = -1e300;
        for (std::size_t i = 0; i < sketch["segments"].size(); ++i) {
            const json& s = sketch["segments"][i];
            if (s["kind"] != "line") continue;
            const Point m = middle(s);
            const double score = bottom ? -m.y : m.x;
            if (score > best) {
                best = score;
                found = i;
            }
        }
        return found;
    }

    // A click (or two) of the pointer at the sketch point.
    static void clickSketch(AutomationClient& app, const json& sketch, Point p, int count = 1) {
        const Point at = inView(sketch, p);
        app.result({{"command", "click"}, {"name", viewer}, {"at", {at.x, at.y}}, {"count", count}});
    }

    // The value of the constraint typed into its value field, opened by a double click on its
    // value where the view shows it; returns once the sketch holds the value.
    static void typeConstraintValue(AutomationClient& app, std::size_t index, const std::string& text, double value) {
        const json sketch = sketchWhen(app, [&](const json& s) { return s["constraints"].size() > index; });
        ASSERT_TRUE(sketch["constraints"][index].contains("glyph")) << sketch.dump();
        clickSketch(app, sketch, point(sketch["constraints"][index]["glyph"]), 2);
        app.result({{"command", "waitFor"}, {"name", "content.constraintValueField"}, {"property", "visible"},
                    {"value", true}, {"timeoutMs", 30000}});
        app.result({{"command", "setText"}, {"name", "content.constraintValueField"}, {"text", text}});
        app.result({{"command", "key"}, {"name", "content.constraintValueField"}, {"sequence", "Return"}});
        app.result({{"command", "waitFor"}, {"name", "content.constraintValueField"}, {"value", false}, {"timeoutMs", 30000}});
        sketchWhen(app, [&](const json& s) { return std::abs(s["constraints"][index]["value"].get<double>() - value) < 1e-9; });
    }

    // Line Length on the line: clicked to select it, the constraint from the toolbar's menu, its
    // value typed.
    static void dimensionLine(AutomationClient& app, std::size_t line, const std::string& text, double value) {
        const json before = sketchWhen(app, [](const json&) { return true; });
        const std::size_t index = before["constraints"].size();
        clickSketch(app, before, middle(before["segments"][line]));
        EXPECT_EQ(app.result({{"command", "menu"}, {"name", "toolbar.constraints.menu"}, {"item", "Line Length"}})["enabled"],
                  true);
        typeConstraintValue(app, index, text, value);
        const json after = sketchWhen(app, [&](const json& s) { return std::abs(lengthOf(s["segments"][line]) - value) < 1e-4; });
        EXPECT_EQ(after["constraints"][index]["kind"], "lineLength");
    }

    // ---- Panels ----

    static void newSketchOnXY(AutomationClient& app) {
        app.result({{"command", "click"}, {"name", "toolbar.newSketch"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.sketch.planeXY"}, {"timeoutMs", 30000}});
        app.result({{"command", "click"}, {"name", "wizard.sketch.planeXY"}});
        app.result({{"command", "click"}, {"name", "wizard.sketch.create"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.sketch"}, {"value", false}, {"timeoutMs", 30000}});
        app.result({{"command", "waitFor"}, {"name", "toolbar.tool.select"}, {"timeoutMs", 30000}});
        sketchWhen(app, [](const json& s) { return s["segments"].empty(); });
    }

    // Extrude: the region under the sketch point picked (the view's picture then taken, and the
    // region seen filled there), Next, the operation, the height typed, Done; returns once the part
    // is rebuilt.
    void extrude(AutomationClient& app, Point inside, bool subtract, const std::string& height,
                 const std::string& pictureName) {
        app.result({{"command", "click"}, {"name", "toolbar.extrude"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.extrude"}, {"timeoutMs", 30000}});
        const json sketch = sketchWhen(app, [](const json&) { return true; });
        const Point at = inView(sketch, inside);
        const QPoint pixel(static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)));
        const QColor before = viewPicture(app, pictureName + "-before.png").pixelColor(pixel);
        clickSketch(app, sketch, inside);
        app.result({{"command", "waitFor"}, {"name", "wizard.extrude.next"}, {"property", "enabled"}, {"value", true},
                    {"timeoutMs", 30000}});
        const QColor picked = viewPicture(app, pictureName + ".png").pixelColor(pixel);
        EXPECT_GT(distance(picked, before), 20) << "the picked region at " << at.x << ", " << at.y << ": " << describe(picked)
                                                << ", before " << describe(before);
        app.result({{"command", "click"}, {"name", "wizard.extrude.next"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.extrude.heightField"}, {"property", "visible"}, {"value", true},
                    {"timeoutMs", 30000}});
        if (subtract) app.result({{"command", "click"}, {"name", "wizard.extrude.operationPicker.subtract"}});
        app.result({{"command", "setText"}, {"name", "wizard.extrude.heightField"}, {"text", height}});
        app.result({{"command", "key"}, {"name", "wizard.extrude.heightField"}, {"sequence", "Return"}});
        app.result({{"command", "click"}, {"name", "wizard.extrude.done"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.extrude"}, {"value", false}, {"timeoutMs", 30000}});
        app.result({{"command", "waitFor"}, {"state", "isSceneProcessing"}, {"value", false}, {"timeoutMs", 120000}}, 130s);
    }

    // Export as STL into the file, at the panel's initial quality; returns once it is written.
    static void exportTo(AutomationClient& app, const fs::path& stl) {
        app.result({{"command", "click"}, {"name", "toolbar.export"}});
        app.result({{"command", "waitFor"}, {"name", "wizard.export"}, {"timeoutMs", 30000}});
        app.result({{"command", "answerDialog"}, {"path", stl.string()}});
        app.result({{"command", "click"}, {"name", "wizard.export.export"}});
        app.result({{"command", "waitFor"}, {"name", "content.exportSuccessPath"}, {"property", "text"},
                    {"value", "Saved to " + stl.string()}, {"timeoutMs", 120000}}, 130s);
    }

    // ---- Pictures ----

    // The 3D view's picture, of a frame recorded after what was just done.
    QImage viewPicture(AutomationClient& app, const std::string& name) {
        EXPECT_TRUE(app.viewFrameAfterNow({{"name", viewer}})) << "the view paints no more frames";
        return picture(app, name, viewer);
    }
    QImage picture(AutomationClient& app, const std::string& name, const std::string& control) {
        const fs::path path = picturePath(name);
        app.result({{"command", "screenshot"}, {"name", control}, {"path", path.string()}});
        QImage image(QString::fromStdString(path.string()));
        EXPECT_FALSE(image.isNull()) << path;
        return image;
    }

    // The view's centre shows the background through the hole, the plate around it the part.
    static void expectPlateWithHole(const QImage& view) {
        const QColor background = view.pixelColor(10, 10);
        const QPoint centre(view.width() / 2, view.height() / 2);
        const QColor hole = view.pixelColor(centre);
        const QColor plate = view.pixelColor(centre + QPoint(view.width() / 12, 0));
        EXPECT_LT(distance(hole, background), 30) << describe(hole) << " against " << describe(background);
        EXPECT_GT(distance(plate, background), 150) << describe(plate) << " against " << describe(background);
    }
};

TEST_F(WholeApplicationTest, APlateWithAHoleIsSketchedCutExportedSavedAndOpenedAgainAsAUserMakesIt) {
    const fs::path firstSTL = documents / "plate.stl";
    const fs::path secondSTL = documents / "plate-again.stl";
    const fs::path saved = documents / "plate.zpart";
    const double expectedVolume = 18000 - 250 * std::numbers::pi;
    json rowsBeforeClosing;
    STLMeasure first;
    {
        const std::unique_ptr<process::ChildProcess> application = startApplication(socketPath, "first.log", {"--ui-testing"});
        AutomationClient app;
        ASSERT_TRUE(app.connect(socketPath, 120s)) << logTail("first.log");
        app.result({{"command", "waitFor"}, {"state", "title"}, {"value", "Part 1 * - Zintrel CAD"}, {"timeoutMs", 60000}});
        // The chat sidebar out of the way: a wider view.
        app.result({{"command", "click"}, {"name", "toolbar.chatToggle"}});

        // 1. New Sketch on XY; the rectangle tool, one click at the origin; Line Length 60 on the
        // bottom line and 30 on a side through the value field.
        newSketchOnXY(app);
        app.result({{"command", "click"}, {"name", "toolbar.tool.rectangle"}});
        clickSketch(app, sketchWhen(app, [](const json&) { return true; }), {0, 0});
        json sketch = sketchWhen(app, [](const json& s) { return s["segments"].size() == 4; });
        app.result({{"command", "click"}, {"name", "toolbar.tool.select"}});
        const std::string drawnConstraints = app.result({{"command", "state"}})["constraintCount"];
        const std::size_t bottom = lineWhere(sketch, true);
        const std::size_t side = lineWhere(sketch, false);
        dimensionLine(app, bottom, "60", 60);
        dimensionLine(app, side, "30", 30);
        const json stateAfterSketch = app.result({{"command", "state"}});
        EXPECT_EQ(std::stoi(stateAfterSketch["constraintCount"].get<std::string>()), std::stoi(drawnConstraints) + 2)
            << stateAfterSketch.dump();
        EXPECT_EQ(stateAfterSketch["regionCount"], "1");
        sketch = sketchWhen(app, [](const json&) { return true; });
        const Point bottomMiddle = middle(sketch["segments"][bottom]);
        const Point sideMiddle = middle(sketch["segments"][side]);
        {
            // The lines run where the dimensions put them, and no longer where the first 20 × 20
            // rectangle had its bottom line.
            const QImage view = viewPicture(app, "whole-1-rectangle.png");
            const Point lineAt = inView(sketch, {bottomMiddle.x - 15, bottomMiddle.y});
            const Point sideAt = inView(sketch, {sideMiddle.x, sideMiddle.y + 7});
            const Point formerAt = inView(sketch, {5, -10});
            EXPECT_TRUE(lineNear(view, lineAt)) << "bottom line at " << lineAt.x << ", " << lineAt.y;
            EXPECT_TRUE(lineNear(view, sideAt)) << "side at " << sideAt.x << ", " << sideAt.y;
            EXPECT_FALSE(lineNear(view, formerAt));
        }

        // 2. Extrude: a click inside the rectangle, Next, height 10, Done.
        extrude(app, {bottomMiddle.x - 15, bottomMiddle.y + 20}, false, "10", "whole-2-region-picked");
        EXPECT_EQ(app.result({{"command", "state"}})["featureCount"], "2");
        {
            // Seen from above, the plate fills the view's middle.
            const QImage view = viewPicture(app, "whole-2-plate.png");
            const QColor background = view.pixelColor(10, 10);
            const QColor middleColour = view.pixelColor(view.width() / 2, view.height() / 2);
            EXPECT_GT(distance(middleColour, background), 150) << describe(middleColour) << " against " << describe(background);
        }

        // 3. A second sketch on XY with a circle at the origin, Diameter 10, cut through the plate
        // (Subtract, height 20).
        newSketchOnXY(app);
        app.result({{"command", "click"}, {"name", "toolbar.tool.circle"}});
        clickSketch(app, sketchWhen(app, [](const json&) { return true; }), {0, 0});
        sketch = sketchWhen(app, [](const json& s) { return s["segments"].size() == 1; });
        app.result({{"command", "click"}, {"name", "toolbar.tool.select"}});
        const json circle = sketch["segments"][0];
        ASSERT_EQ(circle["kind"], "circle");
        // Selected by a click on its rim (at 45°, off the axes and the grid).
        const double r = circle["radius"].get<double>();
        clickSketch(app, sketch, {r * std::numbers::sqrt2 / 2, r * std::numbers::sqrt2 / 2});
        EXPECT_EQ(app.result({{"command", "menu"}, {"name", "toolbar.constraints.menu"}, {"item", "Diameter"}})["enabled"],
                  true);
        typeConstraintValue(app, 0, "10", 10);
        sketch = sketchWhen(app, [](const json& s) { return std::abs(s["segments"][0]["radius"].get<double>() - 5) < 1e-9; });
        {
            const QImage view = viewPicture(app, "whole-3-circle.png");
            const Point rim = inView(sketch, {5 * std::numbers::sqrt2 / 2, -5 * std::numbers::sqrt2 / 2});
            const Point formerRim = inView(sketch, {10 * std::numbers::sqrt2 / 2, -10 * std::numbers::sqrt2 / 2});
            EXPECT_TRUE(lineNear(view, rim)) << "rim at " << rim.x << ", " << rim.y;
            EXPECT_FALSE(lineNear(view, formerRim));
        }
        extrude(app, {2, -2.5}, true, "20", "whole-3-region-picked");
        const json stateAfterCut = app.result({{"command", "state"}});
        EXPECT_EQ(stateAfterCut["featureCount"], "4") << stateAfterCut.dump();
        // Evaluated on the pool, never while the state is read: the plate, one solid, once it is there.
        app.result({{"command", "waitFor"}, {"state", "evaluationStatus"}, {"value", "ok:1"}, {"timeoutMs", 60000}});
        expectPlateWithHole(viewPicture(app, "whole-3-plate-with-hole.png"));

        // 4. Export: admesh finds nothing to mend, and the file holds the plate's volume.
        exportTo(app, firstSTL);
        {
            const QImage window = picture(app, "whole-4-exported.png", "main-document");
            const json notice = app.result({{"command", "find"}, {"name", "content.exportSuccess"}});
            ASSERT_EQ(notice["visible"], true);
            // The notice's green check mark.
            const QRect box(notice["geometry"][0].get<int>(), notice["geometry"][1].get<int>(),
                            notice["geometry"][2].get<int>(), notice["geometry"][3].get<int>());
            bool green = false;
            for (int y = box.top(); y <= box.bottom() && !green; ++y) {
                for (int x = box.left(); x <= box.right() && !green; ++x) {
                    const QColor c = window.pixelColor(x, y);
                    green = c.green() > c.red() + 60 && c.green() > c.blue() + 40;
                }
            }
            EXPECT_TRUE(green) << "no check mark in the notice at " << box.x() << ", " << box.y();
        }
        const std::string report = tessellationtest::admeshReport(firstSTL);
        ASSERT_NE(report.find("Results produced by ADMesh"), std::string::npos) << "admesh did not run:\n" << report;
        for (const char* label : {"Total disconnected facets", "Backwards edges", "Edges fixed", "Facets added",
                                  "Facets removed", "Facets reversed", "Degenerate facets"}) {
            EXPECT_EQ(tessellationtest::admeshValue(report, label), 0) << label << "\n" << report;
        }
        EXPECT_EQ(tessellationtest::admeshValue(report, "Number of parts"), 1) << report;
        first = measureSTL(firstSTL);
        EXPECT_EQ(first.bytes, 84 + 50ULL * first.triangles);
        EXPECT_NEAR(first.volume, expectedVolume, 0.005 * expectedVolume);
        EXPECT_NEAR(tessellationtest::admeshValue(report, "Volume"), first.volume, 1e-3 * first.volume);

        // 5. Saved (Ctrl+S into a chosen file), the window closed: the application ends, its
        // document saved.
        app.result({{"command", "answerDialog"}, {"path", saved.string()}});
        app.result({{"command", "key"}, {"sequence", "Ctrl+S"}});
        app.result({{"command", "waitFor"}, {"state", "fileURL"}, {"value", saved.string()}, {"timeoutMs", 60000}});
        app.result({{"command", "waitFor"}, {"state", "hasUnsavedChanges"}, {"value", false}, {"timeoutMs", 60000}});
        rowsBeforeClosing = app.result({{"command", "find"}, {"name", "sidebar.featureTree"}})["rows"];
        app.result({{"command", "close"}});
        const std::optional<int> exit = application->waitForExit(120s);
        ASSERT_TRUE(exit) << logTail("first.log");
        EXPECT_EQ(*exit, 0) << logTail("first.log");
    }
    ASSERT_EQ(rowsBeforeClosing.size(), 5U) << rowsBeforeClosing.dump();

    // Started again on the file: the same rows, the same part, an export of the same volume.
    const std::unique_ptr<process::ChildProcess> application =
        startApplication(socketPath, "second.log", {"--ui-testing", saved.string()});
    AutomationClient app;
    ASSERT_TRUE(app.connect(socketPath, 120s)) << logTail("second.log");
    app.result({{"command", "waitFor"}, {"state", "fileURL"}, {"value", saved.string()}, {"timeoutMs", 60000}});
    app.result({{"command", "waitFor"}, {"state", "isSceneProcessing"}, {"value", false}, {"timeoutMs", 120000}}, 130s);
    app.result({{"command", "click"}, {"name", "toolbar.chatToggle"}});
    EXPECT_EQ(app.result({{"command", "windows"}})["windows"].size(), 1U);
    EXPECT_EQ(app.result({{"command", "find"}, {"name", "sidebar.featureTree"}})["rows"], rowsBeforeClosing);
    expectPlateWithHole(viewPicture(app, "whole-5-opened-again.png"));
    exportTo(app, secondSTL);
    const STLMeasure second = measureSTL(secondSTL);
    EXPECT_EQ(second.triangles, first.triangles);
    EXPECT_NEAR(second.volume, first.volume, 1e-9 * first.volume);
    app.result({{"command", "quit"}});
    const std::optional<int> exit = application->waitForExit(120s);
    ASSERT_TRUE(exit) << logTail("second.log");
    EXPECT_EQ(*exit, 0) << logTail("second.log");
}

}  // namespace
}  // namespace zintrel
