// A small stand-in for the editor state hub behind the document data source: one optional current
// part and counters of what the scenes asked for, so tests can drive sketch edits the way the
// sketch scene does.
#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

#include "ZintrelCore/Document/DocumentDataSource.hpp"

namespace zintrel::doctest {

// Keeps one part by value and answers the part and document queries with copies of it, so a caller
// changes it only through the update methods. A sketch edit rewrites the held part in place and
// raises the public version counter, while checkpoints append to a public list that tests read
// directly. Assembly queries answer empty or false, and assembly updates do nothing.
class DataSourceStandIn final : public CADDocumentDataSource {
public:
    explicit DataSourceStandIn(std::optional<DOdi::PartV1_0> part, const SketchConstraintBridge* bridge = nullptr)
        : part_(std::move(part)), bridge_(bridge) {}

    std::optional<DOdi::PartV1_0> currentPart() const override { return part_; }
    // Wraps the part in a document built anew on each call, so edits to the result do not reach
    // the held part.
    std::optional<DOdi::DocumentV1_0> currentDocument() const override {
        if (!part_) return std::nullopt;
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part_->name), *part_};
    }
    std::optional<DOdi::Assembly> currentAssembly() const override { return std::nullopt; }
    bool isAssemblyDocument() const override { return false; }
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override { return viewing; }
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override { return {}; }
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override { return {}; }
    // A reference cannot stand for a missing bridge, so a test that built this without one gets a
    // logic_error.
    const SketchConstraintBridge& constraintBridge() const override {
        if (bridge_ == nullptr) throw std::logic_error("this stand-in holds no sketch solver");
        return *bridge_;
    }

    void updateAssembly(const DOdi::Assembly&, bool) override {}
    void resolveLinkedEntries(DOdi::Assembly&) const override {}
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID&) const override { return std::nullopt; }
    // The version rises only after the update returns: two successful edits take it from 0 to 2,
    // and one that throws leaves it unchanged.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override {
        if (!part_) throw DOdi::PartEditError(DOdi::PartEditError::NoCurrentPart{});
        DOdi::updateSketch(*part_, sketch);
        ++documentVersion;
    }
    // Copies the part as it stands now, so call this before the edit it should precede. Without a
    // part nothing is pushed, yet the modified flag is still set.
    void pushUndoCheckpoint() override {
        if (part_) undoStack.push_back(*part_);
        markModified();
    }
    // Unlike pushUndoCheckpoint, stores the caller's part and leaves the modified flag alone.
    void pushPartUndoCheckpoint(const DOdi::PartV1_0& part) override { undoStack.push_back(part); }
    void pushDocumentUndoCheckpoint(const DOdi::DocumentV1_0&) override {}
    void markModified() override { modified = true; }
    void updateGeometryCache(std::shared_ptr<const BRepSnapshot> brep, std::shared_ptr<const Mesh> mesh,
                             const std::optional<DOdi::FeatureHash>& featureHash) override {
        if (part_) part_->cache.storeGeometry(std::move(brep), std::move(mesh), featureHash);
    }

    std::optional<DOdi::Sketch> viewing;
    std::vector<DOdi::PartV1_0> undoStack;
    int documentVersion = 0;
    bool modified = false;

private:
    std::optional<DOdi::PartV1_0> part_;
    // Not owned: the bridge must outlive this object. Null when none was given.
    const SketchConstraintBridge* bridge_;
};

}  // namespace zintrel::doctest
