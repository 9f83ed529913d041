// Lit meshes, selection, ghost and wireframe, the axis gizmo and text, drawn headless through the
// named scenes and checked against reviewed goldens and by the properties a person would look for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "RenderScenes.hpp"
#include "SceneTestSupport.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Scene/AxisGizmo.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel::solidpicturetests {
namespace {

using test::at;
using test::describe;
using test::near;
using test::Pixel;
using test::pixelOf;
using test::projectToPixel;
using test::SceneUnderTest;

Pixel clearPixel() {
    const ClearColor c = VulkanScene::initialClearColor;
    return pixelOf(Color(c[0], c[1], c[2], c[3]));
}

double luminance(const Pixel& p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; }

// The mean luminance of the pixels inside the given rectangle.
double meanLuminance(const ReadbackFrame& frame, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    double sum = 0;
    int count = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x, ++count) sum += luminance(frame.rgba(x, y));
    }
    return sum / count;
}

std::shared_ptr<const ReadbackFrame> drawNamed(const char* name, uint32_t width, uint32_t height,
                                               LightingLoader lighting = {}) {
    SceneUnderTest scene(width, height);
    if (lighting) scene.scene = std::make_shared<VulkanScene>(test::sharedDevice(), scene.helper, lighting);
    render::buildScene(name, scene.scene, width, height);
    return scene.drawFrame();
}

TEST(SpherePicture, MatchesItsGoldenAndLooksLit) {
    const LogCapture quiet;
    const auto frame = drawNamed("sphere", 640, 480);
    ASSERT_TRUE(frame);
    EXPECT_GE(test::goldenAgreement(*frame, "sphere"), 0.995);
    const Pixel centre = frame->rgba(320, 240);
    EXPECT_NE(centre, clearPixel());
    EXPECT_GT(luminance(centre), 60.0) << describe(centre);
    for (const auto& [x, y] : {std::pair{2U, 2U}, {637U, 2U}, {2U, 477U}, {637U, 477U}}) {
        EXPECT_EQ(frame->rgba(x, y), clearPixel()) << x << "," << y;
    }
    // The generated sky lights the upper half more than the ground lights the lower.
    EXPECT_GT(meanLuminance(*frame, 260, 80, 380, 230), meanLuminance(*frame, 260, 250, 380, 400));
}

TEST(SpherePicture, WithoutTheLightingFilesOneWarningAndStillASphere) {
    const LogCapture capture;
    const auto hidden = [](const std::shared_ptr<const VulkanDevice>&) -> std::shared_ptr<IBLResources> {
        throw VulkanError(VulkanError::Custom{"Resource not found: irradiance.ktx in Resources/IBL"});
    };
    const auto frame = drawNamed("sphere", 320, 240, hidden);
    ASSERT_TRUE(frame);
    EXPECT_NE(frame->rgba(160, 120), clearPixel());
    int warnings = 0;
    for (const std::string& line : capture.consoleLines()) {
        if (line.starts_with("[MeshRenderer] Warning: IBL resources not found")) ++warnings;
    }
    EXPECT_EQ(warnings, 1);
}

TEST(SelectionPicture, HighlightGhostWireframeAndFixedColour) {
    const LogCapture quiet;
    using namespace render::solid;
    SceneUnderTest scene(640, 480);
    render::buildScene("selection", scene.scene, 640, 480);
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    const CameraUniforms& camera = scene.scene->camera;
    const auto pixel = [&](Vec3f p) { return at(*frame, projectToPixel(camera, p, 640, 480)); };
    // The selection patch over the sphere's front shows the selection colour exactly.
    EXPECT_TRUE(near(pixel({0, 0, 1}), Pixel{77, 153, 255, 255}, 1)) << describe(pixel({0, 0, 1}));
    // The ghost box is drawn faded where nothing else is; where the sphere lies behind it, the
    // sphere shows, since the ghost hides nothing drawn after it.
    const Pixel ghostOnly = pixel(ghostCenter + Vec3f{-ghostHalf * 0.8F, ghostHalf * 0.8F, ghostHalf});
    EXPECT_NE(ghostOnly, clearPixel());
    EXPECT_LT(std::abs(int{ghostOnly[0]} - int{ghostOnly[2]}), 30) << describe(ghostOnly);  // greyish
    const Vec3f sphereBehindGhost = ghostCenter + Vec3f{ghostHalf * 0.8F, -ghostHalf * 0.8F, ghostHalf};
    const Vec2f overlap = projectToPixel(camera, sphereBehindGhost, 640, 480);
    const Pixel shown = at(*frame, overlap);
    EXPECT_GT(int{shown[0]}, int{shown[2]} + 20) << "sphere red expected at " << overlap.x << "," << overlap.y << " "
                                                  << describe(shown);
    // The fixed-colour cube shows its exact colour away from its edges.
    const Vec3f face = cubeCenter + Vec3f{-cubeHalf * 0.5F, cubeHalf * 0.6F, cubeHalf};
    EXPECT_TRUE(near(pixel(face), pixelOf(Color(cubeColor.x, cubeColor.y, cubeColor.z, 1)), 1)) << describe(pixel(face));
    // Its wireframe: along the front face's bottom edge, a pixel of the wireframe colour.
    const Vec2f a = projectToPixel(camera, cubeCenter + Vec3f{-cubeHalf, -cubeHalf, cubeHalf}, 640, 480);
    const Vec2f b = projectToPixel(camera, cubeCenter + Vec3f{cubeHalf, -cubeHalf, cubeHalf}, 640, 480);
    const Pixel wire = pixelOf(Color(0.5F, 0.7F, 1.0F, 1));
    bool found = false;
    for (int step = 2; step < 18 && !found; ++step) {
        const Vec2f p = a + (b - a) * (static_cast<float>(step) / 20.0F);
        for (int dy = -2; dy <= 2 && !found; ++dy) found = near(at(*frame, {p.x, p.y + static_cast<float>(dy)}), wire, 8);
    }
    EXPECT_TRUE(found);
}

// The bounding box of the pixels of ink inside the square of half-size `radius` about `centre`;
// empty (min > max) when there are none. Ink is where one channel (`channel`) stands out clearly
// above the other two: small text blends its colour with the ground, so exact colours are rare.
struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool empty() const { return maxX < 0; }
};
Ink inkNear(const ReadbackFrame& frame, Vec2f centre, int radius, std::size_t channel) {
    const auto isInk = [&](const Pixel& p) {
        const int c = p[channel], o1 = p[(channel + 1) % 3], o2 = p[(channel + 2) % 3];
        return c > 120 && c > o1 + 40 && c > o2 + 40;
    };
    Ink ink;
    for (int y = static_cast<int>(centre.y) - radius; y <= static_cast<int>(centre.y) + radius; ++y) {
        for (int x = static_cast<int>(centre.x) - radius; x <= static_cast<int>(centre.x) + radius; ++x) {
            if (x < 0 || y < 0 || x >= static_cast<int>(frame.width) || y >= static_cast<int>(frame.height)) continue;
            if (!isInk(frame.rgba(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))) continue;
            ink.minX = std::min(ink.minX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxX = std::max(ink.maxX, x);
            ink.maxY = std::max(ink.maxY, y);
        }
    }
    return ink;
}

TEST(GizmoPicture, ArrowsAndLabelsStayInTheirCorner) {
    const LogCapture quiet;
    const auto frame = drawNamed("gizmo", 640, 480);
    ASSERT_TRUE(frame);
    // The arrows' colours, loosely (the gizmo shades its arrows a little).
    const auto kind = [](const Pixel& p) {
        if (p[0] > 150 && p[1] < 110 && p[2] < 110) return 0;
        if (p[1] > 150 && p[0] < 110 && p[2] < 110) return 1;
        if (p[2] > 150 && p[0] < 130 && p[1] < 170 && p[2] > p[0] + 60) return 2;
        return -1;
    };
    // The bottom-left corner: a quarter of the height up, a third of the width across.
    int inside[3] = {0, 0, 0}, outside = 0;
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            const int k = kind(frame->rgba(x, y));
            if (k < 0) continue;
            if (x < 213 && y > 300) {
                ++inside[k];
            } else {
                ++outside;
            }
        }
    }
    EXPECT_GT(inside[0], 30);
    EXPECT_GT(inside[1], 30);
    EXPECT_GT(inside[2], 30);
    EXPECT_EQ(outside, 0);
}

TEST(GizmoPicture, LabelsSitBeyondTheTips) {
    const LogCapture quiet;
    SceneUnderTest scene(640, 480);
    render::buildScene("gizmo", scene.scene, 640, 480);
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    // Where the gizmo's shader puts a point given in gizmo units (its corner mapping, replayed).
    const CameraUniforms& camera = scene.scene->camera;
    const float aspect = std::abs(camera.projection(1, 1) / camera.projection(0, 0));
    constexpr float scale = 0.18F, margin = 1.6F;
    const auto place = [&](Vec3f p) {
        const Vec4f turned = camera.view * Vec4f{p.x, p.y, p.z, 0.0F};
        const float x = -1.0F + margin * scale / aspect + turned.x * scale / aspect;
        const float y = 1.0F - margin * scale - turned.y * scale;
        return Vec2f{(x + 1.0F) * 320.0F, (y + 1.0F) * 240.0F};
    };
    // Red, green and blue labels: ink of the label's colour within a few pixels of where the label's
    // centre goes.
    const Vec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(inkNear(*frame, place(axes[i] * AxisGizmo::labelDistance), 6, i).empty());
    }
}

TEST(TextPicture, MatchesItsGoldenAndAnchorsPlaceTheirLabels) {
    const LogCapture quiet;
    SceneUnderTest scene(1280, 720);
    TextTestScene text;
    text.attachToScene(scene.scene);
    text.setViewportSize(1280, 720);
    scene.scene->setClearColor({0.1F, 0.1F, 0.12F, 1.0F});
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    EXPECT_GE(test::goldenAgreement(*frame, "text"), 0.995);

    struct AnchorCase {
        TextAnchor anchor;
        Vec2f origin;
        int horizontal;  // -1: ink left of the origin, 0: around it, 1: right of it
        int vertical;    // -1: ink above the origin, 0: around it, 1: below it (screen y runs down)
    };
    const AnchorCase cases[] = {{TextAnchor::topLeft, {1.5F, -0.5F}, 1, 1},     {TextAnchor::topCenter, {3, -0.5F}, 0, 1},
                                {TextAnchor::topRight, {4.5F, -0.5F}, -1, 1},   {TextAnchor::centerLeft, {1.5F, -1.5F}, 1, 0},
                                {TextAnchor::center, {3, -1.5F}, 0, 0},         {TextAnchor::centerRight, {4.5F, -1.5F}, -1, 0},
                                {TextAnchor::bottomLeft, {1.5F, -2.5F}, 1, -1}, {TextAnchor::bottomCenter, {3, -2.5F}, 0, -1},
                                {TextAnchor::bottomRight, {4.5F, -2.5F}, -1, -1}};
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        const Vec2f origin = projectToPixel(scene.scene->camera, {c.origin.x, c.origin.y, 0}, 1280, 720);
        const Ink ink = inkNear(*frame, origin, 36, 1);
        ASSERT_FALSE(ink.empty());
        const float ox = origin.x, oy = origin.y;
        const float midX = 0.5F * static_cast<float>(ink.minX + ink.maxX), midY = 0.5F * static_cast<float>(ink.minY + ink.maxY);
        constexpr float slack = 2.5F;
        if (c.horizontal > 0) { EXPECT_GE(static_cast<float>(ink.minX), ox - slack); }
        if (c.horizontal < 0) { EXPECT_LE(static_cast<float>(ink.maxX), ox + slack); }
        if (c.horizontal == 0) { EXPECT_NEAR(midX, ox, 3.0F); }
        if (c.vertical > 0) { EXPECT_GE(static_cast<float>(ink.minY), oy - slack); }
        if (c.vertical < 0) { EXPECT_LE(static_cast<float>(ink.maxY), oy + slack); }
        if (c.vertical == 0) { EXPECT_NEAR(midY, oy, 3.0F); }
    }
}

TEST(TextTestScene, AttachingTwiceLeavesNineteenEntities) {
    const LogCapture capture;
    SceneUnderTest scene(64, 48);
    TextTestScene text;
    text.attachToScene(scene.scene);
    text.attachToScene(scene.scene);
    EXPECT_EQ(text.textEntityIds().size(), 19U);
    EXPECT_EQ(scene.scene->textEntityCount(), 19U);
    text.setViewportSize(800, 600);
    EXPECT_FLOAT_EQ(text.camera().aspectRatio, 800.0F / 600.0F);
    EXPECT_EQ(scene.scene->camera.projection, text.getProjectionMatrix());
    const std::vector<std::string> lines = capture.consoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[TextTestScene] Created 19 text entities"), lines.end());
}

// The test scene's part (cubes, cylinders, a sphere, a torus, a cone, a pyramid, a ring and boolean
// cuts) as the window's part evaluation tessellates it, drawn as the document scene draws it (closed:
// without the triangles turned away) and with every triangle: the same picture from every side,
// up to the odd multisample on a silhouette, where a triangle turned away owned a sample on the
// edge. Near enough for the near plane to cut into it, and from inside, it is drawn whole.
TEST(SolidPicture, AClosedPartLooksTheSameWithoutItsBackFaces) {
    const LogCapture quiet;
    const render::PartDocument document(DOdi::testSceneDocument());
    const CancellationToken never;
    const std::shared_ptr<PartEvaluator> evaluator = document.partEvaluator();
    const std::shared_ptr<const Mesh> mesh =
        evaluator->withStandardMesh(evaluator->evaluate(*document.currentPart(), never), never)->mesh;
    ASSERT_TRUE(mesh);
    constexpr uint32_t width = 320, height = 240;
    const auto draw = [&](const OrbitCamera& camera, bool closed) {
        SceneUnderTest scene(width, height);
        const EntityId id = scene.scene->createMeshEntity(std::nullopt, false, false, std::nullopt, Material::brushedAluminum);
        scene.scene->updateMeshEntity(id, mesh);
        scene.scene->setMeshEntityClosed(id, closed);
        scene.scene->setCamera(camera.getViewMatrix(), camera.getProjectionMatrix(), camera.getPosition());
        return scene.drawFrame();
    };
    struct View {
        const char* name;
        float yaw, pitch, distance;
        Vec3f target;
    };
    // The part spans about 140 x 110 x 20 around (-15, -15, 5).
    const View views[] = {
        {"Unturned", 0, 0, 130, {-15, -15, 5}},       {"FromAbove", 0, -1.2F, 130, {-15, -15, 5}},
        {"FromBelow", 0.7F, 1.1F, 130, {-15, -15, 5}}, {"TurnedRound", 3.1F, -0.4F, 130, {-15, -15, 5}},
        {"NearPlaneInTheCube", 0.3F, -0.3F, 5.5F, {-30, 30, 5}}, {"InsideTheCube", 0, 0, 2, {-30, 30, 5}},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        OrbitCamera camera(view.target, view.distance);
        camera.aspectRatio = static_cast<float>(width) / height;
        camera.rotation = quaternionAxisAngle({0, 1, 0}, view.yaw);
        camera.rotation = quaternionAxisAngle(act(camera.rotation, {1, 0, 0}), view.pitch) * camera.rotation;
        const auto whole = draw(camera, false), closed = draw(camera, true);
        ASSERT_TRUE(whole && closed);
        int differing = 0, covered = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                differing += near(whole->rgba(x, y), closed->rgba(x, y), 3) ? 0 : 1;
                covered += whole->rgba(x, y) == clearPixel() ? 0 : 1;
            }
        }
        EXPECT_GT(covered, static_cast<int>(width * height / 20));
        EXPECT_LE(differing, static_cast<int>(width * height / 500)) << differing << " pixels differ";
    }
}

// The test scene's part drawn as the document scene draws it while the camera moves (its preview
// pass's mesh standing in, one sample a pixel) and at rest (the standard mesh, four samples): at
// rest the picture is the one drawn without a stand-in, pixel for pixel; moving, the part covers
// the same pixels up to its silhouette's antialiasing: every pixel covered otherwise lies within
// two pixels of the silhouette at rest, and there are no more of them than the silhouette has
// pixels. With ZINTREL_KEEP_PICTURES set, the three pictures are written to the working folder for
// a look.
TEST(SolidPicture, AMovingFrameDrawsTheCoarseMeshAndTheFrameAtRestTheSamePictureAsBefore) {
    const LogCapture quiet;
    const render::PartDocument document(DOdi::testSceneDocument());
    const CancellationToken never;
    const std::shared_ptr<PartEvaluator> evaluator = document.partEvaluator();
    const std::shared_ptr<const PartEvaluation> evaluation =
        evaluator->withStandardMesh(evaluator->evaluate(*document.currentPart(), never), never);
    ASSERT_TRUE(evaluation->mesh && evaluation->store);
    const std::shared_ptr<const Mesh> mesh = evaluation->mesh;
    const auto preview = std::make_shared<const Mesh>(
        Triangulation::triangulate(*evaluation->store, Triangulation::Options::preview()));
    ASSERT_LT(preview->indices.size(), mesh->indices.size() * 2 / 3);
    constexpr uint32_t width = 480, height = 360;
    OrbitCamera camera({-15, -15, 5}, 150);
    camera.aspectRatio = static_cast<float>(width) / height;
    camera.rotation = quaternionAxisAngle({0, 1, 0}, 0.5F);
    camera.rotation = quaternionAxisAngle(act(camera.rotation, {1, 0, 0}), -0.6F) * camera.rotation;
    const auto show = [&](SceneUnderTest& scene, bool withStandIn) {
        const EntityId id = scene.scene->createMeshEntity(std::nullopt, false, false, std::nullopt, Material::brushedAluminum);
        scene.scene->updateMeshEntity(id, mesh);
        scene.scene->setMeshEntityClosed(id, true);
        if (withStandIn) scene.scene->setMeshEntityStandIn(id, preview, 0.1F);
        scene.scene->setCamera(camera.getViewMatrix(), camera.getProjectionMatrix(), camera.getPosition());
    };
    SceneUnderTest before(width, height);
    show(before, false);
    const auto unchanged = before.drawFrame();
    SceneUnderTest now(width, height);
    double time = 0;
    now.scene->setClock([&] { return time; });
    show(now, true);
    const auto moving = now.drawFrame();
    time += VulkanScene::cameraRestDelay;
    ASSERT_TRUE(now.scene->isFrameDue());
    const auto resting = now.drawFrame();
    ASSERT_TRUE(unchanged && moving && resting);
    if (std::getenv("ZINTREL_KEEP_PICTURES") != nullptr) {
        for (const auto& [name, frame] : {std::pair{"unchanged", unchanged}, {"moving", moving}, {"resting", resting}}) {
            const std::vector<std::byte> png = encodePNG(RGBAImage{frame->width, frame->height, frame->rgbaPixels()});
            std::ofstream(std::string("standin-") + name + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
    }
    EXPECT_TRUE(resting->rgbaPixels() == unchanged->rgbaPixels()) << "the picture at rest changed";
    // Where the part is: whatever is not the ground.
    const auto covered = [&](const ReadbackFrame& frame, int x, int y) {
        if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) return false;
        return frame.rgba(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != clearPixel();
    };
    // Whether the picture at rest has a pixel of the given coverage within two pixels.
    const auto within2 = [&](int x, int y, bool coverage) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (covered(*unchanged, x + dx, y + dy) == coverage) return true;
            }
        }
        return false;
    };
    int coveredPixels = 0, silhouette = 0, otherCoverage = 0, farFromTheSilhouette = 0, shadedOtherwise = 0;
    for (int y = 0; y < static_cast<int>(height); ++y) {
        for (int x = 0; x < static_cast<int>(width); ++x) {
            const bool there = covered(*moving, x, y);
            coveredPixels += covered(*unchanged, x, y) ? 1 : 0;
            // A covered pixel at rest with an uncovered one beside it.
            silhouette += covered(*unchanged, x, y) &&
                                  (!covered(*unchanged, x + 1, y) || !covered(*unchanged, x - 1, y) ||
                                   !covered(*unchanged, x, y + 1) || !covered(*unchanged, x, y - 1))
                              ? 1
                              : 0;
            if (there != covered(*unchanged, x, y)) {
                ++otherCoverage;
                if (!within2(x, y, there)) ++farFromTheSilhouette;
            }
            const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            shadedOtherwise += near(moving->rgba(ux, uy), unchanged->rgba(ux, uy), 3) ? 0 : 1;
        }
    }
    EXPECT_GT(coveredPixels, static_cast<int>(width * height / 20));
    EXPECT_EQ(farFromTheSilhouette, 0);
    EXPECT_LE(otherCoverage, silhouette) << otherCoverage << " pixels covered otherwise";
    // The moving frame did draw the coarse mesh: its facets shade some curved faces otherwise.
    EXPECT_GT(shadedOtherwise, 0);
}

}  // namespace
}  // namespace zintrel::solidpicturetests
