/*
 * Builds scenes by name and renders them to a frame read back from the GPU. Simple scenes are
 * filled directly into a VulkanScene by buildScene; the torus, parts and assemblies come from
 * drivenScene as a DrivenScene, which the viewer controller runs and whose hooks tell when it has
 * settled and what to do then. renderNamedScene ties both together: it sets up the scene, starts
 * the render thread, ticks until the scene is ready, replays the input events, draws until nothing
 * changes and waits for the last frame. Assemblies are first flattened into a list of parts with
 * world transforms, and the document classes serve that data to the view.
 */
#include "RenderScenes.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelGraphics/DocumentScene/TorusTestScene.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "ZintrelGraphics/Model/OrbitCamera.hpp"
#include "ZintrelGraphics/Model/PanZoomCamera.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"
#include "ZintrelGraphics/Scene/AxisGizmo.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Viewer/CADViewerController.hpp"

namespace zintrel::render {

namespace {

// Polygons lie behind lines, lines behind circles.
constexpr float polygonZ = 0.1F, lineZ = 0.3F, circleZ = 0.5F;

void buildFlat(VulkanScene& scene, uint32_t width, uint32_t height) {
    setPixelCamera(scene, width, height);
    const auto at = [&](float x, float y) { return pixelToWorld(x, y, height); };
    // Half a pixel is added so that the line runs through the centre of its pixel row rather than
    // along the edge between two rows.
    const float row = flat::lineRow + 0.5F;
    std::vector<VulkanLineSegment> lines{
        {at(flat::lineStartX, row), at(flat::lineEndX, row), lineZ, flat::lineWidth, flat::lineColor}};
    // A fan of thinner slanted lines under the circle (none horizontal or vertical, so the circle's
    // rim stays clear to the left, right, top and bottom).
    for (int i = 0; i < 6; ++i) {
        // The half step gives 15, 45, 75, 105, 135 and 165 degrees. Half a turn is enough because
        // each line reaches 60 pixels to both sides of the centre.
        const float angle = (static_cast<float>(i) + 0.5F) * renderPi / 6.0F;
        const Vec2f centre = at(flat::circleX, flat::circleY);
        const Vec2f reach{60.0F * std::cos(angle), 60.0F * std::sin(angle)};
        lines.emplace_back(centre - reach, centre + reach, lineZ, 1.5F, Color(0.2F, 0.2F, 0.2F, 1.0F));
    }
    scene.createLineEntity(std::move(lines));
    scene.createCircleEntity({VulkanCircle(at(flat::circleX, flat::circleY), circleZ, flat::circleRadius,
                                           flat::circleFill, flat::circleOutline, flat::circleOutlineWidth),
                              VulkanCircle(at(260, 300), circleZ, 8, Color(1, 1, 1, 1), Color(0.8F, 0.1F, 0.1F, 1), 2)});
    scene.createPolygonEntity({ringPolygon(height), clockwiseClosedSquare(height)});
}

// An axis-aligned box with flat faces (four vertices each).
Mesh box(Vec3f center, float half) {
    Mesh mesh;
    const Vec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0F, 1.0F}) {
            const Vec3f n = axes[axis] * side;
            // Taking the next two axes cyclically gives two directions that span the face: for the
            // x axis they are y and z.
            const Vec3f u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
            const auto base = static_cast<uint32_t>(mesh.vertices.size());
            for (const auto& [a, b] : {std::pair{-1.0F, -1.0F}, {1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}}) {
                // All three terms have length 1 before scaling, so half is half the edge length.
                // For n = (1, 0, 0), a = b = -1 and half = 0.5 the corner is center + (0.5, -0.5,
                // -0.5).
                mesh.vertices.push_back(center + (n + u * a + v * b) * half);
                mesh.normals.push_back(n);
            }
            // Two triangles share the diagonal from corner 0 to corner 2. The indices are offset
            // by base, the vertex count before this face was added, so the finished box has 24
            // vertices and 36 indices.
            mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    return mesh;
}

// The 3D scenes' camera: the orbit camera's pose, at the given distance from the origin.
void lookAtOrigin(VulkanScene& scene, uint32_t width, uint32_t height, float yaw = 0, float pitch = 0) {
    OrbitCamera camera({0, 0, 0}, solid::cameraDistance);
    camera.setViewSize(static_cast<float>(width), static_cast<float>(height));
    const Quatf turn = quaternionAxisAngle({0, 1, 0}, yaw) * quaternionAxisAngle({1, 0, 0}, pitch);
    // The rotation must be set before the matrices and the position are read below, so that all
    // three describe the same pose.
    camera.rotation = turn;
    scene.setCamera(camera.getViewMatrix(), camera.getProjectionMatrix(), camera.getPosition());
}

EntityId addSphere(VulkanScene& scene) {
    using namespace solid;
    return scene.createMeshEntity(uvSphere(1.0F, sphereSlices, sphereStacks), false, false, std::nullopt,
                                  Material::pbr(sphereColor, sphereMetallic, sphereRoughness));
}

void buildSphere(VulkanScene& scene, uint32_t width, uint32_t height) {
    lookAtOrigin(scene, width, height);
    addSphere(scene);
}

void buildSelection(VulkanScene& scene, uint32_t width, uint32_t height) {
    using namespace solid;
    lookAtOrigin(scene, width, height);
    addSphere(scene);
    // The selection: the sphere's front cap (z above 0.8), the same triangles pulled forward by the
    // selection depth bias.
    Mesh cap;
    // Built with the same radius, slices and stacks as addSphere, so the cap's vertices coincide
    // exactly with those of the sphere beneath it.
    const Mesh sphere = uvSphere(1.0F, sphereSlices, sphereStacks);
    // The full vertex arrays are kept, although the cap uses a part of them, so the sphere's
    // indices can be copied without renumbering.
    cap.vertices = sphere.vertices;
    cap.normals = sphere.normals;
    for (std::size_t i = 0; i + 2 < sphere.indices.size(); i += 3) {
        bool front = true;
        // A triangle is kept when all three corners pass, so the cap's edge follows the mesh and
        // stays inside the limit. On the unit sphere, z above 0.8 means within about 37 degrees of
        // the +z axis.
        for (int k = 0; k < 3; ++k) front = front && sphere.vertices[sphere.indices[i + static_cast<std::size_t>(k)]].z > 0.8F;
        if (front) cap.indices.insert(cap.indices.end(), sphere.indices.begin() + static_cast<std::ptrdiff_t>(i),
                                      sphere.indices.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    scene.createMeshEntity(std::move(cap), false, true, std::nullopt, Material::brushedAluminum);
    const EntityId ghost =
        scene.createMeshEntity(box(ghostCenter, ghostHalf), false, false, std::nullopt, Material::brushedAluminum);
    scene.setMeshEntityGhost(ghost, true);
    scene.createMeshEntity(box(cubeCenter, cubeHalf), true, false, std::nullopt, Material::fixedColor(cubeColor));
}

// The yaw of 0.785 is about 45 degrees and the pitch of -0.6 about -34 degrees.
void buildGizmo(const std::shared_ptr<VulkanScene>& scene, uint32_t width, uint32_t height) {
    // Seen from (+x, +y, +z), so all three axes show; on a dark ground, where the blue one shows too.
    lookAtOrigin(*scene, width, height, 0.785F, -0.6F);
    scene->setClearColor({0.12F, 0.12F, 0.14F, 1.0F});
    AxisGizmo gizmo;
    gizmo.attachToScene(scene);
}

void buildText(const std::shared_ptr<VulkanScene>& scene, uint32_t width, uint32_t height) {
    TextTestScene text;
    text.attachToScene(scene);
    text.setViewportSize(static_cast<float>(width), static_cast<float>(height));
    scene->setClearColor({0.1F, 0.1F, 0.12F, 1.0F});
}

// Keep these names in step with partNames. An unknown name gives nothing, which drivenScene passes
// on to its caller.
std::optional<DOdi::PartV1_0> namedPart(std::string_view name) {
    using DOdi::Primitives;
    if (name == "cube") return Primitives::cube(10);
    if (name == "box") return Primitives::box(20, 10, 6);
    if (name == "cylinder") return Primitives::cylinder(5, 10);
    if (name == "pyramid") return Primitives::pyramid(10, 8);
    if (name == "sphere") return Primitives::sphere(5);
    if (name == "torus") return Primitives::torus(6, 2);
    if (name == "cone") return Primitives::cone(5, 10);
    if (name == "testScene") return DOdi::testSceneDocument();
    if (name == "testSimpleBool") return DOdi::testSimpleBoolDocument();
    if (name == "testBooleanScene") return DOdi::testBooleanSceneDocument();
    return std::nullopt;
}

// The camera is set once, straight on the scene, and the height must not be zero because the
// aspect ratio divides by it. The hooks stay empty, so renderNamedScene takes this scene as ready
// at once.
DrivenScene torusScene(VulkanScene& scene, uint32_t width, uint32_t height) {
    PanZoomCamera camera;
    camera.viewWidth = static_cast<float>(width);
    camera.viewHeight = static_cast<float>(height);
    camera.aspectRatio = camera.viewWidth / camera.viewHeight;
    camera.orthographicSize = torusViewHeight;
    scene.setCamera(camera.getViewMatrix(), camera.getProjectionMatrix(), {0, 0, 0});
    return DrivenScene{std::make_shared<TorusTestScene>(), {}, {}, {}};
}

DrivenScene partScene(DOdi::PartV1_0 part, bool faceSelection) {
    auto document = std::make_shared<PartDocument>(std::move(part));
    auto view = std::make_shared<VulkanDocumentScene>(document);
    view->setFaceSelectionEnabled(faceSelection);
    // The hooks below hold the view weakly, so they do not prolong its life; the scene member of
    // DrivenScene is what owns it here.
    const std::weak_ptr<VulkanDocumentScene> weak = view;
    DrivenScene driven;
    driven.scene = view;
    driven.keepAlive = document;
    driven.isReady = [weak] {
        const auto shown = weak.lock();
        // A view that is gone counts as ready, otherwise the settling loop would wait for it until
        // its deadline.
        if (!shown) return true;
        // No task counts as finished, so this test alone would pass before anything is shown. The
        // displayed quality must also have reached standard, which keeps a frame of another
        // quality from being taken as the final one.
        const bool finished = !shown->refreshTask() || shown->refreshTask()->isFinished();
        return finished && !shown->isProcessing() && shown->currentDisplayedQuality() == TriangulationQuality::standard;
    };
    driven.onReady = [weak] {
        if (const auto shown = weak.lock()) shown->resetCamera();
    };
    return driven;
}

DrivenScene assemblyScene(DOdi::DocumentV1_0 assembly, const std::optional<std::string>& scope, bool mateFaces) {
    auto document = std::make_shared<AssemblyDocument>(std::move(assembly));
    auto view = std::make_shared<VulkanDocumentScene>(document);
    // Presses pick the two faces of a new mate of no particular kind (any face a feature made).
    if (mateFaces) view->startSurfacePicking(std::nullopt);
    const std::weak_ptr<VulkanDocumentScene> weak = view;
    std::optional<UUID> scopeKey;
    if (scope) {
        // A name that matches no part scopes to nothing: every part is hidden.
        scopeKey = UUID::random();
        for (const auto& entry : document->allAssemblyPartsWithTransforms()) {
            // The search does not stop at a match, so with several parts of the same name the last
            // one in flattening order is the one kept.
            if (namesMatch(entry.part.name, *scope)) scopeKey = entry.id;
        }
    }
    // Counted once, before any event is replayed. The scene is ready when its mesh cache holds
    // this many entries, so a part that never gets a mesh keeps it from settling.
    const std::size_t partCount = document->allAssemblyPartsWithTransforms().size();
    DrivenScene driven;
    driven.scene = view;
    driven.keepAlive = document;
    driven.isReady = [weak, partCount] {
        const auto shown = weak.lock();
        if (!shown) return true;
        const bool finished = !shown->refreshTask() || shown->refreshTask()->isFinished();
        // The list is read under its lock. Updates still queued there mean that finished meshes
        // have yet to reach the scene, even if the refresh task has ended.
        const bool drained = shown->pendingPartUpdates()->withLock(
            [](const std::vector<PerPartMeshUpdate>& list) { return list.empty(); });
        return finished && drained && shown->assemblyMeshCacheCount() == partCount;
    };
    // Framed over every part, whichever of them the automatic fit's first batch held.
    driven.onReady = [weak, scopeKey] {
        const auto shown = weak.lock();
        if (!shown) return;
        // The camera is reset before the scope is applied, so a scoped picture keeps the framing
        // of the whole assembly.
        shown->resetCamera();
        if (scopeKey) shown->setPartVisibility(scopeKey);
    };
    return driven;
}

// Depth first through inline sub-assemblies, as the hub walks an assembly.
void flattenInto(const DOdi::Assembly& assembly, const DOdi::EntryTransform& parent, const std::vector<UUID>& path,
                 FlattenedAssembly& flattened) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        // Transforms accumulate on the way down: an entry's own transform is relative to the
        // assembly that holds it, and composing it with the parent's gives its place in the world.
        const DOdi::EntryTransform world = parent.composed(entry.transform);
        UUID key = entry.id();
        // The key is the entry's id combined by exclusive or with the id of each enclosing
        // sub-assembly. A top-level entry keeps its own id, while entry E inside sub-assembly S
        // gets E xor S, so copies of a sub-assembly with equal inner ids still give different
        // keys.
        for (const UUID& enclosing : path) key = key.xored(enclosing);
        const DOdi::PartV1_0* part = nullptr;
        if (const auto* inlinePart = std::get_if<DOdi::InlinePart>(&entry.kind)) {
            part = &inlinePart->part;
        } else if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry.kind)) {
            // Shared parts are looked up in the assembly that directly holds the entry, not in the
            // enclosing ones. An unknown id leaves part null, and the entry is skipped below.
            const auto shared = assembly.sharedParts.find(instance->partId);
            if (shared != assembly.sharedParts.end()) part = &shared->second;
        } else if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            // The path is copied before it grows, so the entries that follow this sub-assembly
            // still see their own, shorter path.
            std::vector<UUID> inner = path;
            inner.push_back(entry.id());
            flattenInto(*sub->assembly, world, inner, flattened);
        }
        // A sub-assembly also arrives here with no part: its contents were added by the recursive
        // call, and it gets no element of its own.
        if (part == nullptr) continue;
        flattened.parts.push_back({key, *part, world});
        // If a key occurs twice, the later path replaces the earlier one, whereas the list of
        // parts keeps both elements.
        flattened.componentPaths.insert_or_assign(key, CADDocumentDataSource::ComponentPath{path, entry.id()});
    }
}

}  // namespace

// Starts from the identity transform and an empty path, so top-level parts keep their own
// transforms and ids. The parts come out in depth-first entry order, which assemblyPartNames shows
// to its caller.
FlattenedAssembly flattenAssembly(const DOdi::Assembly& assembly) {
    FlattenedAssembly flattened;
    flattenInto(assembly, DOdi::EntryTransform::identity, {}, flattened);
    return flattened;
}

// A document whose content is not an assembly leaves the list of parts empty; a look is published
// all the same.
AssemblyDocument::AssemblyDocument(DOdi::DocumentV1_0 document) : document_(std::move(document)) {
    if (const auto* assembly = std::get_if<DOdi::Assembly>(&document_.content)) flattened_ = flattenAssembly(*assembly);
    publishLook(look_, lookOf(nullptr, flattened_.parts));
}
std::optional<DOdi::Assembly> AssemblyDocument::currentAssembly() const {
    if (const auto* assembly = std::get_if<DOdi::Assembly>(&document_.content)) return *assembly;
    return std::nullopt;
}
const SketchConstraintBridge& AssemblyDocument::constraintBridge() const {
    // The function returns a reference and this class holds no bridge to refer to, so it throws
    // instead.
    throw std::logic_error("the render tool edits no sketch");
}
// The order matters: the look is computed from flattened_, so the parts must be rebuilt before it
// is published.
void AssemblyDocument::updateAssembly(const DOdi::Assembly& assembly, bool) {
    document_.content = assembly;
    flattened_ = flattenAssembly(assembly);
    publishLook(look_, lookOf(nullptr, flattened_.parts));
}
// Expects the key made by flattenInto, which for a nested entry differs from the entry's own id.
// It searches the list in order and returns a copy of the first match.
std::optional<DOdi::PartV1_0> AssemblyDocument::resolvePartForEntry(const UUID& entryId) const {
    for (const PartWithTransform& entry : flattened_.parts) {
        if (entry.id == entryId) return entry.part;
    }
    return std::nullopt;
}
void AssemblyDocument::updateCurrentSketch(const DOdi::Sketch&) {
    throw DOdi::PartEditError(DOdi::PartEditError::NoCurrentPart{});
}

// Each name listed here needs its branch in namedAssembly.
std::vector<std::string> assemblyNames() { return {"wheel-axle", "wheel-axle-mated"}; }

// An unknown assembly gives an empty list, not an error. The document is held in a local for the
// whole function because assembly points into it.
std::vector<std::string> assemblyPartNames(std::string_view assemblyName) {
    std::vector<std::string> names;
    const std::optional<DOdi::DocumentV1_0> document = namedAssembly(assemblyName);
    const auto* assembly = document ? std::get_if<DOdi::Assembly>(&document->content) : nullptr;
    if (assembly == nullptr) return names;
    for (const auto& entry : flattenAssembly(*assembly).parts) names.push_back(entry.part.name);
    return names;
}

// Passing both ends makes names of different length unequal instead of reading past the shorter
// one. The characters are taken as unsigned char because tolower is undefined for negative values
// other than EOF, which bytes above 127 can be where char is signed.
bool namesMatch(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::optional<DOdi::DocumentV1_0> namedAssembly(std::string_view name) {
    if (name == "wheel-axle") return DOdi::wheelAxleAssemblyDocument();
    if (name == "wheel-axle-mated") return matedWheelAxleDocument();
    return std::nullopt;
}

// Adds two mates to the plain wheel and axle: the first side faces of entries 0 and 1 are made
// coaxial, and the top of entry 0 coincident with the bottom of entry 1. The entries' transforms
// are not touched here. The mates get random ids, so two calls give documents that differ in them.
DOdi::DocumentV1_0 matedWheelAxleDocument() {
    DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    auto& assembly = std::get<DOdi::Assembly>(document.content);
    const auto face = [&](std::size_t index, DOdi::FaceSelector selector) {
        // The entry must exist and hold an inline part: at() and std::get throw otherwise.
        const DOdi::AssemblyEntry& entry = assembly.entries.at(index);
        UUID extrude;
        for (const DOdi::Feature& feature : std::get<DOdi::InlinePart>(entry.kind).part.features) {
            // The loop runs on after a match, so a part with several extrudes is referenced by its
            // last one.
            if (const auto* found = std::get_if<DOdi::Extrude>(&feature.value())) extrude = found->id();
        }
        return DOdi::GeometricReference(entry.id(), extrude, selector);
    };
    const auto mate = [&](DOdi::MateKind kind, DOdi::GeometricReference a, DOdi::GeometricReference b) {
        assembly.mates.emplace_back(UUID::random(), kind, std::move(a), std::move(b), std::nullopt, false);
    };
    mate(DOdi::MateKind::coaxial, face(0, DOdi::FaceSelector::extrudeSide(0)), face(1, DOdi::FaceSelector::extrudeSide(0)));
    mate(DOdi::MateKind::coincident, face(0, DOdi::FaceSelector::extrudeTop()), face(1, DOdi::FaceSelector::extrudeBottom()));
    return document;
}

// Turns "assembly:wheel-axle" or "mates:wheel-axle" into "wheel-axle" and gives nothing for other
// names. The result is a view into name, so it must not outlive that text. Whether the assembly
// exists is left to namedAssembly.
std::optional<std::string_view> assemblyOfScene(std::string_view name) {
    for (const std::string_view prefix : {"assembly:", "mates:"}) {
        if (name.starts_with(prefix)) return name.substr(prefix.size());
    }
    return std::nullopt;
}

// The look is computed from part_, not from the parameter, which has been moved from by then;
// setPart follows the same order.
PartDocument::PartDocument(DOdi::PartV1_0 part) : part_(std::move(part)) { publishLook(look_, lookOf(&part_, {})); }
void PartDocument::setPart(DOdi::PartV1_0 part) {
    part_ = std::move(part);
    publishLook(look_, lookOf(&part_, {}));
}
std::optional<DOdi::PartV1_0> PartDocument::currentPart() const { return part_; }
std::optional<DOdi::DocumentV1_0> PartDocument::currentDocument() const {
    // The metadata is made anew on each call from the part's name, so it is not stored between
    // calls.
    return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part_.name), part_};
}
const SketchConstraintBridge& PartDocument::constraintBridge() const {
    throw std::logic_error("the render tool edits no sketch");
}
void PartDocument::updateCurrentSketch(const DOdi::Sketch& sketch) { DOdi::updateSketch(part_, sketch); }

// These names take no prefix. The torus is listed here although drivenScene builds it and
// buildScene does not know it; "sphere" is the mesh from buildSphere, while "part:sphere" is the
// document part.
std::vector<std::string> sceneNames() { return {"flat", "sphere", "selection", "gizmo", "text", "torus"}; }

std::vector<std::string> partNames() {
    return {"cube", "box", "cylinder", "pyramid", "sphere", "torus", "cone", "testScene", "testSimpleBool",
            "testBooleanScene"};
}

std::optional<DrivenScene> drivenScene(std::string_view name, const std::shared_ptr<VulkanScene>& scene,
                                       uint32_t width, uint32_t height, const std::optional<std::string>& scope) {
    // The assembly prefixes are tried first because they alone accept a scope; a scope with
    // another scene ends at the check below.
    if (const std::optional<std::string_view> assemblyName = assemblyOfScene(name)) {
        std::optional<DOdi::DocumentV1_0> assembly = namedAssembly(*assemblyName);
        if (!assembly) return std::nullopt;
        return assemblyScene(std::move(*assembly), scope, name.starts_with("mates:"));
    }
    if (scope) return std::nullopt;
    if (name == "torus") return torusScene(*scene, width, height);
    for (const std::string_view prefix : {"part:", "faces:"}) {
        if (!name.starts_with(prefix)) continue;
        std::optional<DOdi::PartV1_0> part = namedPart(name.substr(prefix.size()));
        if (!part) return std::nullopt;
        // Both prefixes show the same part; "faces:" also turns on face selection, so replayed
        // presses can pick faces.
        return partScene(std::move(*part), prefix == "faces:");
    }
    return std::nullopt;
}

// Returns false for an unknown name and leaves the scene untouched, which renderNamedScene reports
// as an unknown scene.
bool buildScene(std::string_view name, const std::shared_ptr<VulkanScene>& scene, uint32_t width, uint32_t height) {
    if (name == "flat") {
        buildFlat(*scene, width, height);
    } else if (name == "sphere") {
        buildSphere(*scene, width, height);
    } else if (name == "selection") {
        buildSelection(*scene, width, height);
    } else if (name == "gizmo") {
        buildGizmo(scene, width, height);
    } else if (name == "text") {
        buildText(scene, width, height);
    } else {
        return false;
    }
    return true;
}

// Returns the finished frame, or a message when the name or scope does not fit, the scene does not
// settle or the last frame does not complete. Building happens before the render thread starts,
// and the events are replayed after the scene has settled, so gestures meet the final geometry and
// camera.
std::variant<std::shared_ptr<const ReadbackFrame>, std::string> renderNamedScene(
    const std::shared_ptr<const VulkanDevice>& device, const std::shared_ptr<HeadlessRenderHelper>& helper,
    std::string_view name, uint32_t width, uint32_t height, const std::vector<InputEvent>& events, int64_t frames,
    const std::optional<std::string>& scope) {
    const auto scene = std::make_shared<VulkanScene>(device, helper);
    CADViewerController controller;
    controller.initialize(scene, static_cast<float>(width), static_cast<float>(height));
    const std::optional<DrivenScene> driven = drivenScene(name, scene, width, height, scope);
    if (scope && !driven) return "--scope applies to assembly scenes only";
    if (driven) {
        controller.setScene(driven->scene);
    } else if (!buildScene(name, scene, width, height)) {
        return "unknown scene \"" + std::string(name) + "\"";
    }
    scene->startRenderThread();
    // One controller tick; waits a moment for the render thread when no slot was free.
    const auto tick = [&] {
        // An unchanged frame number means that update submitted nothing. The short wait then keeps
        // the loops that call tick from spinning.
        const int64_t before = scene->currentFrame();
        controller.update();
        if (scene->currentFrame() == before) helper->waitForFrame(before, std::chrono::milliseconds(5));
    };
    const auto finish = [&] {
        controller.cleanup();
        scene->cleanup();
    };
    const auto settleDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // A scene that is not driven, or one without an isReady hook, is ready at once, so the
    // settling loop is skipped.
    const auto ready = [&] { return !driven || !driven->isReady || driven->isReady(); };
    while (!ready() && std::chrono::steady_clock::now() < settleDeadline) tick();
    // Asked again because the loop above ends either when the scene is ready or when the five
    // minutes are over.
    if (!ready()) {
        finish();
        return "scene \"" + std::string(name) + "\" did not come to rest";
    }
    // Must run before the events: it resets the camera, which would undo a replayed orbit or zoom.
    if (driven && driven->onReady) driven->onReady();
    for (const InputEvent& event : events) controller.handleInput(event);
    // At least `frames` ticks, then on while anything is left to draw: the controller draws only
    // changes, so the newest frame then shows the scene at rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 + frames);
    // With frames = 3 this makes at least three ticks, and more while changes remain, but stops
    // starting new ones 63 seconds after the deadline was set. The wait for the frame below shares
    // that deadline.
    for (int64_t k = 0; (k < frames || scene->hasChangesToDraw()) && std::chrono::steady_clock::now() < deadline; ++k)
        tick();
    const int64_t last = scene->currentFrame();
    // Keep the render thread turning until the last frame is out.
    std::shared_ptr<const ReadbackFrame> frame;
    while (!frame && std::chrono::steady_clock::now() < deadline) {
        scene->signalFrame();
        frame = helper->waitForFrame(last, std::chrono::milliseconds(20));
    }
    // Cleanup comes before the check so that it happens on success and on timeout alike; the frame
    // is held by its own shared pointer.
    finish();
    if (!frame) return "frame " + std::to_string(last) + " did not complete";
    return frame;
}

// Makes stacks + 1 rows of slices + 1 vertices from the +y pole to the -y pole. The first and last
// vertex of a row coincide, which closes the seam without wrapping indices. With 4 slices and 2
// stacks there are 15 vertices and 8 triangles. Both counts must be positive, and a single stack
// yields no triangles.
Mesh uvSphere(float radius, int slices, int stacks) {
    Mesh mesh;
    for (int stack = 0; stack <= stacks; ++stack) {
        const float polar = renderPi * static_cast<float>(stack) / static_cast<float>(stacks);
        for (int slice = 0; slice <= slices; ++slice) {
            const float azimuth = 2.0F * renderPi * static_cast<float>(slice) / static_cast<float>(slices);
            // The minus sign on z sets the direction in which the slices advance, and with it the
            // winding: the triangles below run counter-clockwise seen from outside. On a sphere
            // about the origin the unit position is also the normal.
            const Vec3f n{std::sin(polar) * std::cos(azimuth), std::cos(polar), -std::sin(polar) * std::sin(azimuth)};
            mesh.vertices.push_back(n * radius);
            mesh.normals.push_back(n);
        }
    }
    // A row is slices + 1 long because of the repeated seam vertex: with 4 slices, stack 1 and
    // slice 2 give 1 * 5 + 2 = 7.
    const auto at = [&](int stack, int slice) { return static_cast<uint32_t>(stack * (slices + 1) + slice); };
    for (int stack = 0; stack < stacks; ++stack) {
        for (int slice = 0; slice < slices; ++slice) {
            const uint32_t a = at(stack, slice), b = at(stack + 1, slice), c = at(stack + 1, slice + 1),
                           d = at(stack, slice + 1);
            // The pole rows would give a degenerate triangle each: one triangle there.
            if (stack != 0) mesh.indices.insert(mesh.indices.end(), {a, b, d});
            if (stack != stacks - 1) mesh.indices.insert(mesh.indices.end(), {d, b, c});
        }
    }
    return mesh;
}

void setPixelCamera(VulkanScene& scene, uint32_t width, uint32_t height) {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // Bottom and top exchanged: Vulkan's y runs down the screen while world y runs up.
    const Mat4f projection = matrix_ortho_right_hand(0, w, h, 0, 0.1F, 100.0F);
    // Moves the world 10 units away along z, which matches the eye position passed below. The flat
    // layers at z 0.1 to 0.5 then lie 9.9 to 9.5 units in front of the camera, inside the range
    // from 0.1 to 100.
    const Mat4f view = Mat4f::fromRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -10}, {0, 0, 0, 1});
    scene.setCamera(view, projection, {0, 0, 10});
}

// Flips y about the image height: in an image 400 high, pixel y 10 becomes world y 390. One world
// unit stays one pixel.
Vec2f pixelToWorld(float x, float y, uint32_t height) { return {x, static_cast<float>(height) - y}; }

VulkanPolygon ringPolygon(uint32_t height) {
    const auto at = [&](float x, float y) { return pixelToWorld(x, y, height); };
    using namespace flat;
    // Counter-clockwise with y up: bottom-left, bottom-right, top-right, top-left.
    std::vector<Vec2f> outer{at(ringLeft, ringBottom), at(ringRight, ringBottom), at(ringRight, ringTop),
                             at(ringLeft, ringTop)};
    // The hole runs bottom-left, top-left, top-right, bottom-right, which is clockwise with y up
    // and so opposite to the outer ring. Neither ring repeats its first point.
    std::vector<Vec2f> hole{at(holeLeft, holeBottom), at(holeLeft, holeTop), at(holeRight, holeTop),
                            at(holeRight, holeBottom)};
    return VulkanPolygon(std::move(outer), {std::move(hole)}, polygonZ, ringColor);
}

VulkanPolygon clockwiseClosedSquare(uint32_t height) {
    const auto at = [&](float x, float y) { return pixelToWorld(x, y, height); };
    using namespace flat;
    // The fifth point repeats the first, so this outline is closed explicitly, and it runs
    // clockwise with y up. In both respects it differs from the outer ring of ringPolygon, so keep
    // the order and the repeated point when editing.
    std::vector<Vec2f> points{at(squareLeft, squareBottom), at(squareLeft, squareTop), at(squareRight, squareTop),
                              at(squareRight, squareBottom), at(squareLeft, squareBottom)};
    return VulkanPolygon(std::move(points), {}, polygonZ, squareColor);
}

}  // namespace zintrel::render
