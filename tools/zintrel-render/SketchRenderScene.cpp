/*
 * Shows one stored sketch in a sketch view backed by an in-memory document, so it can be edited
 * and drawn without the application. The view and the document refer to each other: the view gets
 * the document at construction, and an edit stored through `updateCurrentSketch` makes the view
 * refresh from it. The render tool calls `attach` first, then `replay`, then `frame` before each
 * scene update, because the renderer scene gets its camera only from `frame`.
 */
#include "SketchRenderScene.hpp"

#include <fstream>
#include <iterator>

#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::render {

// A part document holding the one sketch, viewed: the least a sketch view needs behind it.
class SketchRenderScene::Document final : public CADDocumentDataSource {
public:
    explicit Document(const DOdi::Sketch& sketch)
        : part(UUID::random(), "Part", {DOdi::Feature(sketch)}, DOdi::DocCache{}, DOdi::UnitSystem{},
               DOdi::PartProperties{}),
          sketchId(sketch.id()) {}

    std::optional<DOdi::PartV1_0> currentPart() const override { return part; }
    // The part is the only state kept; each call wraps it in newly made metadata.
    std::optional<DOdi::DocumentV1_0> currentDocument() const override {
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part.name), part};
    }
    std::optional<DOdi::Assembly> currentAssembly() const override { return std::nullopt; }
    bool isAssemblyDocument() const override { return false; }
    // Looked up by id on each call, so the caller gets a copy of the sketch as last stored, or
    // nothing if the part no longer has that id.
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override {
        const DOdi::Sketch* sketch = part.sketch(sketchId);
        return sketch ? std::optional<DOdi::Sketch>(*sketch) : std::nullopt;
    }
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override { return {}; }
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override { return {}; }
    const SketchConstraintBridge& constraintBridge() const override { return bridge; }
    std::shared_ptr<PartEvaluator> partEvaluator() const override { return evaluations; }
    // The sketch view shows no solid: no look is ever published.
    const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const override { return look; }
    void updateAssembly(const DOdi::Assembly&, bool) override {}
    void resolveLinkedEntries(DOdi::Assembly&) const override {}
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID&) const override { return std::nullopt; }
    // The part must be updated before the refresh, since the view reads the sketch back from here.
    // With no view linked, the sketch is only stored.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override {
        DOdi::updateSketch(part, sketch);
        if (const auto v = view.lock()) v->refreshFromDocument();
    }
    void pushUndoCheckpoint() override {}
    void pushPartUndoCheckpoint(const DOdi::PartV1_0&) override {}
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0&) override {}
    void markModified() override {}

    DOdi::PartV1_0 part;
    UUID sketchId;
    SketchConstraintBridge bridge{ConstraintSolver()};
    ObservableProperty<std::shared_ptr<const DocumentLook>> look;
    std::shared_ptr<PartEvaluationService> evaluations = std::make_shared<PartEvaluationService>();
    // Weak because the view is given shared ownership of this document; an owning pointer back
    // could keep both alive for good.
    std::weak_ptr<VulkanSketchScene> view;
};

DOdi::Sketch readSketchFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw SketchFileError("cannot read \"" + path + "\"");
    // The parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw SketchFileError("cannot read \"" + path + "\"");
    try {
        return JSONDecoder().decode<DOdi::Sketch>(text);
    } catch (const ZintrelError& error) {
        // Rethrown as the one error type the argument parser catches, so a malformed sketch ends
        // as a usage message.
        throw SketchFileError("\"" + path + "\" is not a sketch: " + error.description());
    }
}

// The match is exact: "Dark" gives nothing.
std::optional<SketchThemeColors> themeNamed(std::string_view name) {
    if (name == "light") return SketchThemeColors::light;
    if (name == "dark") return SketchThemeColors::dark;
    return std::nullopt;
}

SketchRenderScene::SketchRenderScene(DOdi::Sketch sketch, const SketchThemeColors& theme)
    : document_(std::make_shared<Document>(sketch)), view_(std::make_shared<VulkanSketchScene>(document_)) {
    // The link back can only be made once the view exists, and the view's constructor already
    // needs the document.
    document_->view = view_;
    view_->setThemeColors(theme);
}

SketchRenderScene::~SketchRenderScene() = default;

// Emptying the scene comes first, so that it cannot remove what the view adds on attaching.
void SketchRenderScene::attach(const std::shared_ptr<VulkanScene>& scene, uint32_t width, uint32_t height) {
    scene->clearAllEntities();
    view_->setViewportSize(static_cast<float>(width), static_cast<float>(height));
    view_->attachToScene(scene);
    frame(*scene);
}

// Stepping after every event lets the next one meet an updated view: three events make three
// steps, an empty list none.
void SketchRenderScene::replay(const std::vector<InputEvent>& events, VulkanScene& scene) {
    for (const InputEvent& event : events) {
        view_->handleInput(event);
        frame(scene);
    }
}

// The matrices are read after the update, so the camera matches the view's new state.
void SketchRenderScene::frame(VulkanScene& scene) {
    view_->update();
    scene.setCamera(view_->getViewMatrix(), view_->getProjectionMatrix(), {0, 0, 0});
}

// Requires the sketch to be still in the part under its original id; the reference points into the
// document, so copy it to keep a state across edits.
const DOdi::Sketch& SketchRenderScene::documentSketch() const { return *document_->part.sketch(document_->sketchId); }

}  // namespace zintrel::render
