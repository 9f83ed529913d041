// The interface through which the 3D document scene and the sketch scene read the open document,
// have it shown (the hub asks its part evaluation, whose passes reach the scene), reach the window's
// part evaluation and hand their edits back (never evaluated geometry: what the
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

// Whether any feature of the part is an extrude or a revolve: a part of sketches alone shows nothing.
bool hasSolidFeature(const DOdi::PartV1_0& part);

// How the parts a window shows look and where they sit: what the 3D scene needs of the document
// besides the meshes the part evaluation hands it. The data source publishes it whenever the
// document changes it, and the scene follows what is published, so it never reads a part for its
// material or an assembly for its placements.
struct DocumentLook {
    // An assembly part: its material and its world placement.
    struct PlacedPart {
        DOdi::PartProperties properties;
        DOdi::EntryTransform transform;

        bool operator==(const PlacedPart&) const = default;
    };
    // The current part's material; nothing without a current part.
    std::optional<DOdi::PartProperties> part;
    // Every part of the current assembly, by the key allAssemblyPartsWithTransforms gives it.
    std::map<UUID, PlacedPart> assemblyParts;

    bool operator==(const DocumentLook&) const = default;
};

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
    // What a window shows of its document, as showDocument answers.
    struct Display {
        enum class Kind {
            part,                   // the current part's passes run
            partWithoutSolids,      // a current part of sketches alone: nothing runs
            noPart,                 // a part document with no current part
            assembly,               // the passes of every assembly part with a solid feature run
            assemblyWithoutSolids,  // assembly parts, none with a solid feature: nothing runs
            emptyAssembly,          // an assembly without entries
            noAssemblyParts,        // an assembly whose entries give no part (none resolved yet)
        };
        // An assembly part as shown: its entry key and world placement.
        struct Entry {
            UUID key;
            DOdi::EntryTransform transform;
        };
        Kind kind = Kind::noPart;
        // The passes while they run (part and assembly only).
        std::optional<DetachedTask> task;
        // For an assembly: the parts shown, in the order of the request's passes, and where each
        // sits in the assembly (keyed by every part's key, shown or not).
        std::vector<Entry> entries;
        std::map<UUID, ComponentPath> componentPaths;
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
    // The document's look as last published: each change of a material or of a placement reaches
    // this observable value on the main thread (read with tracking to follow it). Null before the
    // first publication. Main thread only.
    virtual const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const = 0;
    // The sketch solver, owned by the implementation with its settings fixed.
    virtual const SketchConstraintBridge& constraintBridge() const = 0;
    // The window's part evaluation, never null; shared, so that work outliving a call (the document
    // scene's refresh passes, an export on its worker) keeps it. Safe to use from any thread once
    // handed out.
    virtual std::shared_ptr<PartEvaluator> partEvaluator() const = 0;
    // Shows the document: the current part, or every part of the current assembly with a solid
    // feature, each under its key, are set in the request and shown by the window's part
    // evaluation (showDisplayOf), which hands their passes to the request's deliver and fail.
    // The caller chooses those by isAssemblyDocument(), read just before. Every implementation so
    // far shows what its own reads give, with its own part evaluation.
    virtual Display showDocument(DisplayRequest request);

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

// The look of a current part (none without one) and of an assembly's flattened parts.
DocumentLook lookOf(const DOdi::PartV1_0* part, const std::vector<CADDocumentDataSource::PartWithTransform>& assemblyParts);
// Publishes the look unless the one published equals it: most writes of a document (every feature
// edit) change neither a material nor a placement, and the scene hears only of those that do.
void publishLook(ObservableProperty<std::shared_ptr<const DocumentLook>>& published, DocumentLook look);

// What showDocument does, reading the document through `source` and asking `evaluator`.
CADDocumentDataSource::Display showDisplayOf(const CADDocumentDataSource& source, PartEvaluator& evaluator,
                                             DisplayRequest request);

}  // namespace zintrel
