// A recording stand-in for the editor state hub behind the document data source, for the tests of
// the scenes that read and write the document through it. It holds one optional part (the current
// part of a part document), notes every call that changes the document, in order, with the values
// handed in, and behaves as the hub does where the scenes rely on it: a written sketch lands in the
// part through DOdi::updateSketch (so a part without that sketch, or no part, fails the same way),
// the document version goes up, and onDocumentChanged runs before the write returns, which is where
// the hub calls the sketch scene's refreshFromViewModel(). Header only; main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"

namespace zintrel::test {

class RecordingDataSource final : public CADDocumentDataSource {
public:
    explicit RecordingDataSource(std::optional<DOdi::PartV1_0> part_ = std::nullopt) : part(std::move(part_)) {}

    // ---- What the scenes read ----
    std::optional<DOdi::PartV1_0> currentPart() const override { return part; }
    std::optional<DOdi::DocumentV1_0> currentDocument() const override {
        if (!part) return std::nullopt;
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part->name), *part};
    }
    std::optional<DOdi::Assembly> currentAssembly() const override { return std::nullopt; }
    bool isAssemblyDocument() const override { return false; }
    // The part's sketch feature whose id is viewedSketchId.
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override {
        if (!part || !viewedSketchId) return std::nullopt;
        const DOdi::Sketch* sketch = part->sketch(*viewedSketchId);
        return sketch ? std::optional<DOdi::Sketch>(*sketch) : std::nullopt;
    }
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override { return {}; }
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override { return {}; }
    const SketchConstraintBridge& constraintBridge() const override { return bridge; }

    // ---- What the scenes change ----
    void updateAssembly(const DOdi::Assembly&, bool notify) override {
        note(notify ? "updateAssembly(notify)" : "updateAssembly");
    }
    void resolveLinkedEntries(DOdi::Assembly&) const override {}
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID&) const override { return std::nullopt; }
    // Noted (and the sketch kept) whether or not it lands; throws PartEditError as the hub throws its
    // error, changing nothing.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override {
        note("updateCurrentSketch");
        writtenSketches.push_back(sketch);
        if (!part) throw DOdi::PartEditError(DOdi::PartEditError::NoCurrentPart{});
        DOdi::updateSketch(*part, sketch);
        ++documentVersion;
        if (onDocumentChanged) onDocumentChanged();
    }
    // The part as it is now is the undo step.
    void pushUndoCheckpoint() override {
        note("pushUndoCheckpoint");
        undoCheckpoints.push_back(part);
        modified = true;
    }
    void pushPartUndoCheckpoint(const DOdi::PartV1_0& checkpoint) override {
        note("pushPartUndoCheckpoint");
        partCheckpoints.push_back(checkpoint);
    }
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0& document) override {
        note("pushDocumentUndoCheckpoint");
        documentCheckpoints.push_back(document);
    }
    void markModified() override {
        note("markModified");
        modified = true;
    }
    void updateGeometryCache(std::shared_ptr<const BRepSnapshot> brep, std::shared_ptr<const Mesh> mesh,
                             const std::optional<DOdi::FeatureHash>& featureHash) override {
        note("updateGeometryCache");
        if (part) part->cache.storeGeometry(std::move(brep), std::move(mesh), featureHash);
    }

    // The calls since the last take, which empties the list.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
    // The sketch feature with the viewed id as the part holds it now.
    const DOdi::Sketch* documentSketch() const {
        return part && viewedSketchId ? part->sketch(*viewedSketchId) : nullptr;
    }

    std::optional<DOdi::PartV1_0> part;
    std::optional<UUID> viewedSketchId;
    SketchConstraintBridge bridge{ConstraintSolver()};
    // Runs after every sketch that landed, before updateCurrentSketch returns.
    std::function<void()> onDocumentChanged;

    // Every document-changing call by name, in order.
    std::vector<std::string> calls;
    std::vector<DOdi::Sketch> writtenSketches;
    std::vector<std::optional<DOdi::PartV1_0>> undoCheckpoints;
    std::vector<DOdi::PartV1_0> partCheckpoints;
    std::vector<DOdi::DocumentV1_0> documentCheckpoints;
    int documentVersion = 0;
    bool modified = false;

private:
    void note(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace zintrel::test
