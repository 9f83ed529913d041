#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"

namespace zintrel {

namespace {

using Stack = std::vector<DocumentUndoManager::Snapshot>;
using PartSnapshot = DocumentUndoManager::PartSnapshot;
using DocumentSnapshot = DocumentUndoManager::DocumentSnapshot;
using LinkedPartSnapshot = DocumentUndoManager::LinkedPartSnapshot;

// Made as a mutable object and handed out as const, so that the last holder may move it out.
template <class T>
std::shared_ptr<const T> stored(T value) {
    return std::make_shared<T>(std::move(value));
}

// The value of a snapshot leaving the stacks: moved out when nothing else shares it.
template <class T>
T released(std::shared_ptr<const T> value) {
    if (value.use_count() == 1) return std::move(const_cast<T&>(*value));
    return *value;
}

const std::shared_ptr<const DOdi::PartV1_0>& payload(const PartSnapshot& snapshot) { return snapshot.part; }
const std::shared_ptr<const DOdi::DocumentV1_0>& payload(const DocumentSnapshot& snapshot) { return snapshot.document; }

// One undo or redo step of case `Case`: the top of `from` leaves for the caller, `filed` goes onto
// `to`. Nothing changes when `from` is empty or its top is another case.
template <class Case>
std::optional<Case> exchange(Stack& from, Stack& to, Case filed) {
    if (from.empty() || !std::holds_alternative<Case>(from.back())) return std::nullopt;
    Case taken = std::move(std::get<Case>(from.back()));
    from.pop_back();
    to.emplace_back(std::move(filed));
    return taken;
}

template <class Case, class T>
std::optional<T> exchangeValue(Stack& from, Stack& to, T current) {
    auto taken = exchange(from, to, Case{stored(std::move(current))});
    if (!taken) return std::nullopt;
    return released(payload(*taken));
}

std::optional<std::pair<UUID, DOdi::PartV1_0>> exchangeLinked(Stack& from, Stack& to, const UUID& currentPartId,
                                                              DOdi::PartV1_0 current) {
    auto taken = exchange(from, to, LinkedPartSnapshot{currentPartId, stored(std::move(current))});
    if (!taken) return std::nullopt;
    return std::pair<UUID, DOdi::PartV1_0>(taken->partId, released(std::move(taken->part)));
}

// Identical, not merely equal: part equality leaves the cached geometry out.
bool identical(const DOdi::PartV1_0& a, const DOdi::PartV1_0& b) {
    return a.cache.cachedBRep == b.cache.cachedBRep && a.cache.cachedMesh == b.cache.cachedMesh && a == b;
}

}  // namespace

std::shared_ptr<const DOdi::PartV1_0> DocumentUndoManager::shared(DOdi::PartV1_0 part) const {
    if (!undoStack_.empty()) {
        const std::shared_ptr<const DOdi::PartV1_0>* top = nullptr;
        if (const auto* p = std::get_if<PartSnapshot>(&undoStack_.back())) top = &p->part;
        if (const auto* l = std::get_if<LinkedPartSnapshot>(&undoStack_.back())) top = &l->part;
        if (top != nullptr && identical(**top, part)) return *top;
    }
    return stored(std::move(part));
}

void DocumentUndoManager::pushUndo(Snapshot snapshot) {
    undoStack_.push_back(std::move(snapshot));
    undoSerials_.push_back(nextSerial_++);
}

void DocumentUndoManager::pushCheckpoint(DOdi::PartV1_0 part) {
    auto value = shared(std::move(part));
    pushUndo(PartSnapshot{std::move(value)});
    redoStack_.clear();
}

void DocumentUndoManager::pushDocumentCheckpoint(DOdi::DocumentV1_0 document) {
    pushUndo(DocumentSnapshot{stored(std::move(document))});
    redoStack_.clear();
}

void DocumentUndoManager::pushLinkedPartCheckpoint(const UUID& partId, DOdi::PartV1_0 part) {
    auto value = shared(std::move(part));
    pushUndo(LinkedPartSnapshot{partId, std::move(value)});
    redoStack_.clear();
}

// The serials follow the undo stack: an undo drops the top's, a redo gives its entry a new one.
template <class Result>
Result DocumentUndoManager::afterUndo(Result result) {
    if (result) undoSerials_.pop_back();
    return result;
}

template <class Result>
Result DocumentUndoManager::afterRedo(Result result) {
    if (result) undoSerials_.push_back(nextSerial_++);
    return result;
}

std::optional<DOdi::PartV1_0> DocumentUndoManager::undo(DOdi::PartV1_0 current) {
    return afterUndo(exchangeValue<PartSnapshot>(undoStack_, redoStack_, std::move(current)));
}

std::optional<DOdi::DocumentV1_0> DocumentUndoManager::undoDocument(DOdi::DocumentV1_0 current) {
    return afterUndo(exchangeValue<DocumentSnapshot>(undoStack_, redoStack_, std::move(current)));
}

std::optional<std::pair<UUID, DOdi::PartV1_0>> DocumentUndoManager::undoLinkedPart(const UUID& currentPartId,
                                                                                   DOdi::PartV1_0 current) {
    return afterUndo(exchangeLinked(undoStack_, redoStack_, currentPartId, std::move(current)));
}

std::optional<DOdi::PartV1_0> DocumentUndoManager::redo(DOdi::PartV1_0 current) {
    return afterRedo(exchangeValue<PartSnapshot>(redoStack_, undoStack_, std::move(current)));
}

std::optional<DOdi::DocumentV1_0> DocumentUndoManager::redoDocument(DOdi::DocumentV1_0 current) {
    return afterRedo(exchangeValue<DocumentSnapshot>(redoStack_, undoStack_, std::move(current)));
}

std::optional<std::pair<UUID, DOdi::PartV1_0>> DocumentUndoManager::redoLinkedPart(const UUID& currentPartId,
                                                                                   DOdi::PartV1_0 current) {
    return afterRedo(exchangeLinked(redoStack_, undoStack_, currentPartId, std::move(current)));
}

void DocumentUndoManager::clear() {
    undoStack_.clear();
    undoSerials_.clear();
    redoStack_.clear();
}

std::optional<UndoCheckpointToken> DocumentUndoManager::topUndoToken() const {
    if (undoSerials_.empty()) return std::nullopt;
    return UndoCheckpointToken{undoSerials_.back()};
}

std::optional<DocumentUndoManager::Snapshot> DocumentUndoManager::takeTopUndo(UndoCheckpointToken token) {
    if (undoSerials_.empty() || undoSerials_.back() != token.serial) return std::nullopt;
    Snapshot taken = std::move(undoStack_.back());
    undoStack_.pop_back();
    undoSerials_.pop_back();
    return taken;
}

std::optional<DocumentUndoManager::SnapshotKind> DocumentUndoManager::kindOfLast(const std::vector<Snapshot>& stack) {
    if (stack.empty()) return std::nullopt;
    return kindOf(stack.back());
}

std::optional<UUID> DocumentUndoManager::linkedPartIdOfLast(const std::vector<Snapshot>& stack) {
    if (stack.empty()) return std::nullopt;
    if (const auto* linked = std::get_if<LinkedPartSnapshot>(&stack.back())) return linked->partId;
    return std::nullopt;
}

}  // namespace zintrel
