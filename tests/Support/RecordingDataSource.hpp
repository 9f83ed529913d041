// A recording stand-in for the editor state hub behind the document data source, for the tests of
// the scenes that read and write the document through it. It holds an optional part (the current
// part of a part document) or an assembly with its flattened parts, notes every call in order with
// the arguments handed in, and behaves as the hub does where the scenes rely on it: a written
// sketch lands in the part through DOdi::updateSketch (so a part without that sketch, or no part,
// fails the same way), the document version goes up, and onDocumentChanged runs before the write
// returns, which is where the hub calls the sketch scene's refreshFromDocument(). Nothing evaluated
// comes back through it (the hub stores what the part evaluation publishes). The part evaluator
// is the test's (the window's PartEvaluationService where a scene evaluates). Header only; main
// thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/DocumentDataSource.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"

namespace zintrel::test {

class RecordingDataSource final : public CADDocumentDataSource {
public:
    // One call, reads included: the requirement's name and its arguments as text ("" for none).
    struct Call {
        std::string name;
        std::string arguments;
    };

    explicit RecordingDataSource(std::optional<DOdi::PartV1_0> part_ = std::nullopt) : part(std::move(part_)) {}

    // ---- What the scenes read ----
    std::optional<DOdi::PartV1_0> currentPart() const override {
        read("currentPart");
        return part;
    }
    std::optional<DOdi::DocumentV1_0> currentDocument() const override {
        read("currentDocument");
        if (assembly) return DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Assembly"), *assembly};
        if (!part) return std::nullopt;
        return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part->name), *part};
    }
    std::optional<DOdi::Assembly> currentAssembly() const override {
        read("currentAssembly");
        return assembly;
    }
    bool isAssemblyDocument() const override {
        read("isAssemblyDocument");
        return assembly.has_value();
    }
    // The part's sketch feature whose id is viewedSketchId.
    std::optional<DOdi::Sketch> currentlyViewingSketch() const override {
        read("currentlyViewingSketch");
        if (!part || !viewedSketchId) return std::nullopt;
        const DOdi::Sketch* sketch = part->sketch(*viewedSketchId);
        return sketch ? std::optional<DOdi::Sketch>(*sketch) : std::nullopt;
    }
    std::vector<PartWithTransform> allAssemblyPartsWithTransforms() const override {
        read("allAssemblyPartsWithTransforms");
        return assemblyParts;
    }
    std::map<UUID, ComponentPath> assemblyComponentPathMap() const override {
        read("assemblyComponentPathMap");
        return componentPaths;
    }
    const SketchConstraintBridge& constraintBridge() const override {
        read("constraintBridge");
        return bridge;
    }
    // The look of what the fields hold (the part's material, the assembly parts' materials and
    // placements), published anew whenever it differs from the one published, as the hub publishes
    // at each write that changes it. Not a recorded call: the scene follows it at every frame.
    const ObservableProperty<std::shared_ptr<const DocumentLook>>& documentLook() const override {
        publishLook(look_, lookOf(part ? &*part : nullptr, assemblyParts));
        return look_;
    }
    // Throws std::logic_error when the test set none.
    std::shared_ptr<PartEvaluator> partEvaluator() const override {
        read("partEvaluator");
        if (!evaluator) throw std::logic_error("RecordingDataSource: the test set no part evaluator");
        return evaluator;
    }

    // ---- What the scenes change ----
    // Stored when the document holds an assembly; then onAssemblyStored runs (a test flattens the
    // stored assembly into assemblyParts there, as the hub would).
    void updateAssembly(const DOdi::Assembly& value, bool notify) override {
        note(notify ? "updateAssembly(notify)" : "updateAssembly");
        if (!assembly) return;
        assembly = value;
        storedAssemblies.push_back(value);
        if (onAssemblyStored) onAssemblyStored();
    }
    void resolveLinkedEntries(DOdi::Assembly&) const override { read("resolveLinkedEntries"); }
    // The part of assemblyParts with that id.
    std::optional<DOdi::PartV1_0> resolvePartForEntry(const UUID& entryId) const override {
        read("resolvePartForEntry", entryId.uuidString());
        for (const PartWithTransform& entry : assemblyParts) {
            if (entry.id == entryId) return entry.part;
        }
        return std::nullopt;
    }
    // Noted (and the sketch kept) whether or not it lands; throws PartEditError as the hub throws its
    // error, changing nothing.
    void updateCurrentSketch(const DOdi::Sketch& sketch) override {
        note("updateCurrentSketch", sketch.id().uuidString());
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
        note("pushPartUndoCheckpoint", checkpoint.name);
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

    // The document-changing calls since the last take, which empties the list.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
    // The sketch feature with the viewed id as the part holds it now.
    const DOdi::Sketch* documentSketch() const {
        return part && viewedSketchId ? part->sketch(*viewedSketchId) : nullptr;
    }
    // Every call so far, reads included, with its arguments; how many of a name; their arguments.
    const std::vector<Call>& allCalls() const noexcept { return allCalls_; }
    int count(std::string_view name) const {
        return static_cast<int>(
            std::count_if(allCalls_.begin(), allCalls_.end(), [&](const Call& call) { return call.name == name; }));
    }
    std::vector<std::string> arguments(std::string_view name) const {
        std::vector<std::string> found;
        for (const Call& call : allCalls_) {
            if (call.name == name) found.push_back(call.arguments);
        }
        return found;
    }


    std::optional<DOdi::PartV1_0> part;
    std::optional<UUID> viewedSketchId;
    // An assembly document: the assembly and its parts flattened as the hub flattens them.
    std::optional<DOdi::Assembly> assembly;
    std::vector<PartWithTransform> assemblyParts;
    std::map<UUID, ComponentPath> componentPaths;
    SketchConstraintBridge bridge{ConstraintSolver()};
    std::shared_ptr<PartEvaluator> evaluator;
    // Runs after every sketch that landed, before updateCurrentSketch returns.
    std::function<void()> onDocumentChanged;
    std::function<void()> onAssemblyStored;

    // Every document-changing call by name, in order.
    std::vector<std::string> calls;
    std::vector<DOdi::Sketch> writtenSketches;
    std::vector<std::optional<DOdi::PartV1_0>> undoCheckpoints;
    std::vector<DOdi::PartV1_0> partCheckpoints;
    std::vector<DOdi::DocumentV1_0> documentCheckpoints;
    std::vector<DOdi::Assembly> storedAssemblies;
    int documentVersion = 0;
    bool modified = false;

private:
    void note(std::string name, std::string arguments = {}) {
        calls.push_back(name);
        allCalls_.push_back({std::move(name), std::move(arguments)});
    }
    void read(std::string name, std::string arguments = {}) const {
        allCalls_.push_back({std::move(name), std::move(arguments)});
    }

    mutable std::vector<Call> allCalls_;
    mutable ObservableProperty<std::shared_ptr<const DocumentLook>> look_;
};

}  // namespace zintrel::test
