// The interface through which the 3D document scene and the sketch scene read the open document,
// reach the window's part evaluation and hand their edits back (never evaluated geometry: what the
// part evaluation publishes reaches the part's cache through the hub alone); the editor state hub implements it,
// on the main thread only (the part evaluation it hands out is safe from any thread). Also the part
// edit behind `updateCurrentSketch`, so the hub and any stand-in make it the same way.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Document/PartEvaluator.hpp"

namespace zintrel {
// The sketch solver lives above the document model; the interface hands it out by reference only.
class SketchConstraintBridge;
}  // namespace zintrel

namespace zintrel::DOdi {

// Why an edited sketch could not be written into the current part. Nothing was changed.
class PartEditError : public ZintrelError {
public:
    struct NoCurrentPart {};
    struct SketchNotFound {
        UUID id;
    };
    using Payload = std::variant<NoCurrentPart, SketchNotFound>;

    explicit PartEditError(Payload payload);
    const Payload& payload() const noexcept { return payload_; }

private:
    Payload payload_;
};

// Writes an edited sketch into the part in the order that keeps the cache in step: the entries of
// the features built on the sketch are marked stale against the feature list as it was, the first
// sketch feature with the sketch's id is replaced in place, and the stale entries are re-resolved
// against the new list. Throws PartEditError::SketchNotFound, changing nothing, when the part has
// no sketch feature with that id. The cached geometry and hash are left alone: the document scene
// tells stale geometry by its hash.
void updateSketch(PartV1_0& part, const Sketch& sketch);

}  // namespace zintrel::DOdi

namespace zintrel {

class CADDocumentDataSource {
public:
    struct PartWithTransform {
        UUID id;  // the scene's tracking id: the leaf entry id xored with every enclosing entry's id
        DOdi::PartV1_0 part;
        DOdi::EntryTransform transform;  // the world placement, enclosing entries' transforms composed
    };
    struct ComponentPath {
        std::vector<UUID> componentPath;  // enclosing sub-assembly entries, outermost first
        UUID leafEntryId;
    };

    virtual ~CADDocumentDataSource() = default;

    // ---- What the scenes read ----
    // The part the window edits or shows; nothing in an assembly without a part chosen for editing.
    virtual std::optional<DOdi::PartV1_0> currentPart() const = 0;
    virtual std::optional<DOdi::DocumentV1_0> currentDocument() const = 0;
    virtual std::optional<DOdi::Assembly> currentAssembly() const = 0;
    // Exactly when currentAssembly() holds an assembly.
    virtual bool isAssemblyDocument() const = 0;
    // The sketch open in the sketch editor; nothing outside sketch editing.
    virtual std::optional<DOdi::Sketch> currentlyViewingSketch() const = 0;
    // Every part of the current assembly, flattened through inline sub-assemblies; empty without an
    // assembly.
    virtual std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const = 0;
    // Keyed by exactly the ids of allAssemblyPartsWithTransforms().
    virtual std::map<UUID, ComponentPath> assemblyComponentPathMap() const = 0;
    // The sketch solver, owned by the implementation with its settings fixed.
    virtual const SketchConstraintBridge& constraintBridge() const = 0;
    // The window's part evaluation, never null; shared, so that work outliving a call (the document
    // scene's refresh passes, an export on its worker) keeps it. Safe to use from any thread once
    // handed out.
    virtual std::shared_ptr<PartEvaluator> partEvaluator() const = 0;

    // ---- What the scenes change ----
    // Replaces the open document's assembly; with notify false the views are not refreshed (the
    // caller already shows the result). Does nothing when the document holds no assembly.
    virtual void updateAssembly(const DOdi::Assembly& assembly, bool notify) = 0;
    // Replaces entries linking other files by the content of those files where they are open.
    virtual void resolveLinkedEntries(DOdi::Assembly& assembly) const = 0;
    // The part shown for a top-level entry of the current assembly, or nothing.
    virtual std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID& entryId) const = 0;
    // Writes the edited sketch into the current part as DOdi::updateSketch does. Throws a ZintrelError
    // of the implementation's own type naming what is missing (no current part, or no sketch feature
    // with the sketch's id: PartEditError here, the editor hub's EditorHubError) and then changes
    // nothing.
    virtual void updateCurrentSketch(const DOdi::Sketch& sketch) = 0;
    // Records the current state for undo, then marks the document modified.
    virtual void pushUndoCheckpoint() = 0;
    // Record the value the caller took before its edit; neither marks the document modified.
    virtual void pushPartUndoCheckpoint(const DOdi::PartV1_0& part) = 0;
    virtual void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) = 0;
    virtual void markModified() = 0;
};

}  // namespace zintrel
