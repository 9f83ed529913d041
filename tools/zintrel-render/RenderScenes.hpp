// The pictures the render tool draws, by name, each at known pixel places so tests can check them
// by their pixels. Every scene sets the camera for the given view size and creates its entities.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::render {

// The names `buildScene` knows, in the order the tool lists them.
std::vector<std::string> sceneNames();

// The parts "part:NAME" shows: the primitives (cube 10, box 20 x 10 x 6, cylinder, pyramid,
// sphere, torus, cone) and the built-in test documents ("testScene", "testSimpleBool",
// "testBooleanScene").
std::vector<std::string> partNames();

// A part document the way the editor hub presents one to the scenes: the part read back, evaluated
// by a part evaluation of its own, geometry written into its cache; nothing else is asked of it by
// the tool and its benchmarks.
class PartDocument final : public CADDocumentDataSource {
public:
    explicit PartDocument(DOdi::PartV1_0 part);

    std::optional<DOdi::PartV1_0> currentPart() const override;
    std::optional<DOdi::DocumentV1_0> currentDocument() const override;
    std::optional<DOdi::Assembly> currentAssembly() const override { return std::nullopt; }
    bool isAssemblyDocument() const override { return false; }
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override { return std::nullopt; }
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override { return {}; }
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override { return {}; }
    // Throws: no sketch is edited here.
    const SketchConstraintBridge& constraintBridge() const override;
    void updateAssembly(const DOdi::Assembly&, bool) override {}
    void resolveLinkedEntries(DOdi::Assembly&) const override {}
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID&) const override { return std::nullopt; }
    void updateCurrentSketch(const DOdi::Sketch& sketch) override;
    void pushUndoCheckpoint() override {}
    void pushPartUndoCheckpoint(const DOdi::PartV1_0&) override {}
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0&) override {}
    void markModified() override {}
    std::shared_ptr<PartEvaluator> partEvaluator() const override { return evaluations_; }
    // The part's material, as last set.
    const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const override { return look_; }
    // Replaces the part, as an edit of the open document does (the caller refreshes the scene).
    void setPart(DOdi::PartV1_0 part);

private:
    DOdi::PartV1_0 part_;
    ObservableProperty<std::shared_ptr<const DocumentLook>> look_;
    std::shared_ptr<PartEvaluationService> evaluations_ = std::make_shared<PartEvaluationService>();
};

// An assembly's leaf parts as the editor hub flattens them for the scenes: inline parts, shared-part
// instances and inline sub-assemblies walked depth first, entries in order, each part under its
// entry key (its entry id xored with every enclosing entry's id) at its world placement. Linked
// entries are left out: the tool has no files open.
struct FlattenedAssembly {
    std::vector<CADDocumentDataSource::PartWithTransform> parts;
    std::map<UUID, CADDocumentDataSource::ComponentPath> componentPaths;
};
FlattenedAssembly flattenAssembly(const DOdi::Assembly& assembly);

// An assembly document the way the editor hub presents one to the scenes, its parts evaluated by a
// part evaluation of its own; a stored assembly is flattened again, and nothing else is recorded.
class AssemblyDocument final : public CADDocumentDataSource {
public:
    explicit AssemblyDocument(DOdi::DocumentV1_0 document);

    std::optional<DOdi::PartV1_0> currentPart() const override { return std::nullopt; }
    std::optional<DOdi::DocumentV1_0> currentDocument() const override { return document_; }
    std::optional<DOdi::Assembly> currentAssembly() const override;
    bool isAssemblyDocument() const override { return true; }
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override { return std::nullopt; }
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override { return flattened_.parts; }
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override { return flattened_.componentPaths; }
    // Throws: no sketch is edited here.
    const SketchConstraintBridge& constraintBridge() const override;
    void updateAssembly(const DOdi::Assembly& assembly, bool notify) override;
    void resolveLinkedEntries(DOdi::Assembly&) const override {}
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID& entryId) const override;
    // Throws: an assembly has no current part.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override;
    void pushUndoCheckpoint() override {}
    void pushPartUndoCheckpoint(const DOdi::PartV1_0&) override {}
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0&) override {}
    void markModified() override {}
    std::shared_ptr<PartEvaluator> partEvaluator() const override { return evaluations_; }
    // The flattened parts' materials and placements, as last stored.
    const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const override { return look_; }

private:
    DOdi::DocumentV1_0 document_;
    FlattenedAssembly flattened_;
    ObservableProperty<std::shared_ptr<const DocumentLook>> look_;
    std::shared_ptr<PartEvaluationService> evaluations_ = std::make_shared<PartEvaluationService>();
};

// The assemblies "assembly:NAME" and "mates:NAME" show: "wheel-axle" (the built-in test assembly)
// and "wheel-axle-mated" (the same with its mates).
std::vector<std::string> assemblyNames();
std::optional<DOdi::DocumentV1_0> namedAssembly(std::string_view name);
// The wheel-axle with a coaxial mate on the two cylinder sides and a coincident mate from the
// axle's top to the wheel's bottom; the axle comes first, so a solve keeps it in place.
DOdi::DocumentV1_0 matedWheelAxleDocument();
// The assembly name of an "assembly:NAME" or "mates:NAME" scene; none for other scenes.
std::optional<std::string_view> assemblyOfScene(std::string_view name);
// The names of the named assembly's parts, in order; none for an unknown name.
std::vector<std::string> assemblyPartNames(std::string_view assemblyName);
// Part names match whatever the case of their letters.
bool namesMatch(std::string_view a, std::string_view b);

// A scene the viewer controller drives: the render tool sets it on a controller over the renderer
// scene, pumps frames until it is ready, lets it finish (onReady) and then replays input and
// captures.
struct DrivenScene {
    std::shared_ptr<Scene> scene;
    std::function<bool()> isReady;  // none: ready at once
    std::function<void()> onReady;
    std::shared_ptr<void> keepAlive;  // what the scene reads while it lives (a part's document)
};
// "torus" (the torus test scene under a 2D camera showing +-6 units vertically), "part:NAME" (the
// document scene refreshing the part until its standard mesh shows, then resetCamera()),
// "faces:NAME" (the same with face selection on, so that replayed clicks and moves pick faces) and
// "assembly:NAME" (the document scene showing the assembly until every part's standard mesh shows,
// framed by its first fit, then narrowed to the part whose name `scope` gives, when given) and
// "mates:NAME" (the same picking mate surfaces, so that replayed presses fill references A and B);
// nothing for any other name, or for a scope on a scene that is not an assembly.
std::optional<DrivenScene> drivenScene(std::string_view name, const std::shared_ptr<VulkanScene>& scene,
                                       uint32_t width, uint32_t height,
                                       const std::optional<std::string>& scope = std::nullopt);
inline constexpr float torusViewHeight = 12;

// Draws the named scene as the tool does, through a viewer controller over a renderer scene on the
// helper: a driven scene is brought to rest, then `events` are replayed, then the controller ticks
// `frames` times and on until nothing is left to draw (it draws only changes). The last frame, or
// why there is none.
std::variant<std::shared_ptr<const ReadbackFrame>, std::string> renderNamedScene(
    const std::shared_ptr<const VulkanDevice>& device, const std::shared_ptr<HeadlessRenderHelper>& helper,
    std::string_view name, uint32_t width, uint32_t height, const std::vector<InputEvent>& events, int64_t frames,
    const std::optional<std::string>& scope = std::nullopt);

// Sets up `scene` for the named picture at width x height pixels; false for an unknown name
// (nothing changed).
bool buildScene(std::string_view name, const std::shared_ptr<VulkanScene>& scene, uint32_t width, uint32_t height);

// The flat scenes' camera: an orthographic view in which one world unit is one pixel, world x to
// the right and world y up from the bottom edge; so pixel (x, y) from the top-left corner is world
// (x, height - y).
void setPixelCamera(VulkanScene& scene, uint32_t width, uint32_t height);
Vec2f pixelToWorld(float x, float y, uint32_t height);

// Where the flat scene puts things, in pixels from the top-left corner (y down).
namespace flat {
inline constexpr Color lineColor{0.9F, 0.1F, 0.1F, 1.0F};
inline constexpr float lineRow = 100;  // a horizontal line along the centre of this row
inline constexpr float lineWidth = 3;
inline constexpr float lineStartX = 40, lineEndX = 600;

inline constexpr Color circleFill{1.0F, 0.85F, 0.1F, 1.0F};
inline constexpr Color circleOutline{0.1F, 0.1F, 0.3F, 1.0F};
inline constexpr float circleX = 160, circleY = 300, circleRadius = 20, circleOutlineWidth = 3;

inline constexpr Color ringColor{0.1F, 0.6F, 0.2F, 1.0F};
// A square from (360, 180) to (560, 380) with a square hole from (420, 240) to (500, 320).
inline constexpr float ringLeft = 360, ringTop = 180, ringRight = 560, ringBottom = 380;
inline constexpr float holeLeft = 420, holeTop = 240, holeRight = 500, holeBottom = 320;

inline constexpr Color squareColor{0.5F, 0.2F, 0.7F, 1.0F};
// The same kind of square listed clockwise and closed by a repeated first point.
inline constexpr float squareLeft = 60, squareTop = 380, squareRight = 140, squareBottom = 460;
}  // namespace flat

// A sphere about the origin with smooth normals: `slices` around, `stacks` from pole to pole,
// 2 x slices x (stacks - 1) triangles.
Mesh uvSphere(float radius, int slices, int stacks);

// The 3D scenes: the sphere (radius 1 at the origin, 100,000 triangles, a physically based
// material) seen from +z under the generated sky; the selection scene adds a selection patch over
// the sphere's front, a ghost box in front of its upper left (partly over the sphere) and a
// fixed-colour cube with its wireframe at the lower right.
namespace solid {
inline constexpr int sphereSlices = 250, sphereStacks = 201;
inline constexpr Vec3f sphereColor{0.8F, 0.22F, 0.1F};
inline constexpr float sphereMetallic = 0.1F, sphereRoughness = 0.3F;
inline constexpr float cameraDistance = 3.2F;
inline constexpr Vec3f cubeColor{0.2F, 0.7F, 0.3F};
inline constexpr Vec3f cubeCenter{1.2F, -0.8F, 0.0F};
inline constexpr float cubeHalf = 0.25F;
inline constexpr Vec3f ghostCenter{-0.75F, 0.55F, 0.8F};
inline constexpr float ghostHalf = 0.25F;
}  // namespace solid

// The flat scene's polygons: the square with a hole (counter-clockwise, holes clockwise) and the
// clockwise closed square.
VulkanPolygon ringPolygon(uint32_t height);
VulkanPolygon clockwiseClosedSquare(uint32_t height);

}  // namespace zintrel::render
