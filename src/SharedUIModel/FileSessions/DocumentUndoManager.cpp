/*
 * Implements the undo history: converts live parts and documents into shared, immutable snapshots
 * and moves them between the undo and redo stacks. A push stores its value against the top
 * snapshot, to share what is equal, then adds a serial, empties the redo stack and trims. An undo
 * or redo runs through one of the exchange functions, which swaps the value on screen for the
 * stored one, and then through afterUndo or afterRedo, which bring the serials and bounds back in
 * line. The undo stack and its serials are parallel vectors, so whatever changes the length of one
 * must change the other before the step ends.
 */
#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"

#include <algorithm>
#include <map>

namespace zintrel {

namespace {

using Stack = std::vector<DocumentUndoManager::Snapshot>;
using PartSnapshot = DocumentUndoManager::PartSnapshot;
using DocumentSnapshot = DocumentUndoManager::DocumentSnapshot;
using LinkedPartSnapshot = DocumentUndoManager::LinkedPartSnapshot;

// Made as a mutable object and handed out as const, so that the last holder may move it out.
template <class T>
std::shared_ptr<const T> stored(T value) {
    // make_shared<T>, not make_shared<const T>: released() casts the const away and moves from the
    // object, which is defined only when the object itself was not created const.
    return std::make_shared<T>(std::move(value));
}

// The value of a snapshot leaving the stacks: moved out when nothing else shares it.
template <class T>
T released(std::shared_ptr<const T> value) {
    // The count is 1 only if the caller moved its own pointer in. A copy of the manager that still
    // holds the snapshot raises it, and the value is then copied so that the other history stays
    // intact.
    if (value.use_count() == 1) return std::move(const_cast<T&>(*value));
    return *value;
}

// The hash goes together with the geometry it was made for. Feature profiles stay, so a stripped
// part still carries them.
void dropGeometry(DOdi::PartV1_0& part) {
    part.cache.cachedBRep.reset();
    part.cache.cachedMesh.reset();
    part.cache.featureHash.reset();
}

// Reaches every inline part at any nesting depth, by recursion through inline sub-assemblies, and
// the shared parts kept beside the entries. Entries of other kinds are left as they are.
void dropGeometry(DOdi::Assembly& assembly) {
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (auto* inline_ = std::get_if<DOdi::InlinePart>(&entry.kind)) {
            dropGeometry(inline_->part);
        } else if (auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            dropGeometry(*sub->assembly);
        }
    }
    for (auto& [id, part] : assembly.sharedParts) dropGeometry(part);
}

}  // namespace

// ---- Stored parts ----

StoredPart::StoredPart(const DOdi::PartV1_0& part, const StoredPart* neighbour)
    : id_(part.id()),
      name_(part.name),
      brep_(part.cache.cachedBRep),
      mesh_(part.cache.cachedMesh),
      featureHash_(part.cache.featureHash),
      unitSystem_(part.unitSystem),
      properties_(part.properties) {
    // The neighbour's features by id, to be shared when equal: an edit changes one or two of them
    // and leaves the others as they were.
    std::map<UUID, const std::shared_ptr<const DOdi::Feature>*> earlierFeatures;
    // Both maps point at the neighbour's own shared pointers, so they are good only while this
    // constructor runs and the neighbour stays unchanged.
    std::map<UUID, const std::shared_ptr<const Profile>*> earlierProfiles;
    if (neighbour != nullptr) {
        for (const auto& feature : neighbour->features_) earlierFeatures.emplace(feature->id(), &feature);
        for (const auto& [featureId, profile] : neighbour->profiles_) earlierProfiles.emplace(featureId, &profile);
    }
    features_.reserve(part.features.size());
    for (const DOdi::Feature& feature : part.features) {
        const auto earlier = earlierFeatures.find(feature.id());
        // The id only finds the candidate; the comparison by value decides, since an edited
        // feature may keep its id. With fifty features and one changed, 49 pointers are copied and
        // one feature is allocated.
        if (earlier != earlierFeatures.end() && **earlier->second == feature) {
            features_.push_back(*earlier->second);
        } else {
            features_.push_back(std::make_shared<const DOdi::Feature>(feature));
        }
    }
    profiles_.reserve(part.cache.featureProfiles.size());
    // Profiles are kept in the cache's own iteration order, which holds() relies on when it walks
    // both side by side.
    for (const auto& [featureId, profile] : part.cache.featureProfiles) {
        const auto earlier = earlierProfiles.find(featureId);
        if (earlier != earlierProfiles.end() && **earlier->second == profile) {
            profiles_.emplace_back(featureId, *earlier->second);
        } else {
            profiles_.emplace_back(featureId, std::make_shared<const Profile>(profile));
        }
    }
}

// Builds an independent part: features and profiles are copied by value, so the caller may edit
// them without touching the history. The geometry is handed over by pointer.
DOdi::PartV1_0 StoredPart::value() const {
    std::vector<DOdi::Feature> features;
    features.reserve(features_.size());
    for (const auto& feature : features_) features.push_back(*feature);
    DOdi::DocCache cache;
    for (const auto& [featureId, profile] : profiles_) cache.featureProfiles.emplace(featureId, *profile);
    cache.cachedBRep = brep_;
    cache.cachedMesh = mesh_;
    cache.featureHash = featureHash_;
    return DOdi::PartV1_0(id_, name_, std::move(features), std::move(cache), unitSystem_, properties_);
}

std::shared_ptr<const StoredPart> StoredPart::withoutGeometry() const {
    // Works on a copy because this object is const and may sit in several snapshots at once. The
    // copy duplicates pointers to features and profiles, not their contents.
    auto copy = std::shared_ptr<StoredPart>(new StoredPart(*this));
    copy->brep_.reset();
    copy->mesh_.reset();
    copy->featureHash_.reset();
    return copy;
}

bool StoredPart::holds(const DOdi::PartV1_0& part) const {
    // Cheap fields and sizes come first, and the equal sizes also keep the loops below in range.
    // Geometry is compared by pointer, so an equal mesh built anew counts as different and the
    // part is stored again.
    if (id_ != part.id() || name_ != part.name || brep_ != part.cache.cachedBRep || mesh_ != part.cache.cachedMesh ||
        featureHash_ != part.cache.featureHash || unitSystem_ != part.unitSystem || !(properties_ == part.properties) ||
        features_.size() != part.features.size() || profiles_.size() != part.cache.featureProfiles.size()) {
        return false;
    }
    for (std::size_t i = 0; i < features_.size(); ++i) {
        if (!(*features_[i] == part.features[i])) return false;
    }
    auto profile = part.cache.featureProfiles.begin();
    for (const auto& [featureId, stored] : profiles_) {
        // A profile met in another order gives false, which costs store() some sharing but no
        // correctness.
        if (featureId != profile->first || !(*stored == profile->second)) return false;
        ++profile;
    }
    return true;
}

// Compares pointers only, without looking into a feature. Equal features in separate allocations
// therefore give false.
bool StoredPart::sharesStorageWith(const StoredPart& other) const {
    if (features_.size() != other.features_.size() || profiles_.size() != other.profiles_.size()) return false;
    for (std::size_t i = 0; i < features_.size(); ++i) {
        if (features_[i] != other.features_[i]) return false;
    }
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        if (profiles_[i].second != other.profiles_[i].second) return false;
    }
    return true;
}

bool StoredPart::sameButForGeometry(const StoredPart& other) const {
    return id_ == other.id_ && name_ == other.name_ && unitSystem_ == other.unitSystem_ &&
           properties_ == other.properties_ && sharesStorageWith(other);
}

// ---- The history ----

std::shared_ptr<const StoredPart> DocumentUndoManager::partOf(const Snapshot& snapshot) {
    // A document snapshot yields null, so a part checkpoint pushed on top of one has no neighbour
    // and shares nothing.
    if (const auto* p = std::get_if<PartSnapshot>(&snapshot)) return p->part;
    if (const auto* l = std::get_if<LinkedPartSnapshot>(&snapshot)) return l->part;
    return nullptr;
}

std::shared_ptr<const StoredPart> DocumentUndoManager::topPart(const Stack& stack) {
    return stack.empty() ? nullptr : partOf(stack.back());
}

std::shared_ptr<const StoredPart> DocumentUndoManager::store(const DOdi::PartV1_0& part,
                                                             const std::shared_ptr<const StoredPart>& neighbour) {
    // Returning the neighbour itself is what makes a repeated checkpoint of an unchanged part cost
    // one pointer. Otherwise a new part is built, with a null neighbour allowed.
    if (neighbour && neighbour->holds(part)) return neighbour;
    return std::make_shared<const StoredPart>(part, neighbour.get());
}

void DocumentUndoManager::dropGeometryBelowTop(Stack& stack) {
    // Entries deeper than the boundary lost theirs when they passed it, so the walk down from it
    // stops at the first one without geometry.
    for (std::size_t depth = stepsKeepingGeometry; depth < stack.size(); ++depth) {
        // Depth counts from the top, which is 0. With six entries and four keeping geometry, depth
        // 4 is index 1 and depth 5 is index 0.
        Snapshot& snapshot = stack[stack.size() - 1 - depth];
        bool dropped = false;
        std::visit(
            [&dropped](auto& entry) {
                using Entry = std::decay_t<decltype(entry)>;
                if constexpr (std::is_same_v<Entry, DocumentSnapshot>) {
                    // The flag answers at once what would otherwise take a walk through the whole
                    // document.
                    if (entry.geometryDropped) {
                        dropped = true;
                        return;
                    }
                    // The document is copied before it is stripped, because the stored one is
                    // immutable and a copy of the manager may share it.
                    DOdi::DocumentV1_0 document = *entry.document;
                    if (auto* part = std::get_if<DOdi::PartV1_0>(&document.content)) dropGeometry(*part);
                    if (auto* assembly = std::get_if<DOdi::Assembly>(&document.content)) dropGeometry(*assembly);
                    entry.document = stored(std::move(document));
                    entry.geometryDropped = true;
                } else {
                    if (!entry.part->hasGeometry()) {
                        dropped = true;
                        return;
                    }
                    entry.part = entry.part->withoutGeometry();
                }
            },
            snapshot);
        // The return inside the visitor leaves only the lambda, so the flag carries the decision
        // to end the walk out here.
        if (dropped) return;
        // Checkpoints of an unchanged part that lost their geometry one after another share one
        // stored part again, as they did while they had it.
        const std::size_t index = stack.size() - 1 - depth;
        // The bottom entry has nothing deeper to share with, and index - 1 would wrap around.
        if (index == 0) continue;
        const std::shared_ptr<const StoredPart> deeper = partOf(stack[index - 1]);
        const std::shared_ptr<const StoredPart> stripped = partOf(stack[index]);
        // Two checkpoints sharing one stored part cross the boundary on separate pushes, and each
        // gets its own stripped copy. The second finds the first below it, equal and in the same
        // feature storage, and takes over its pointer. Only the part is replaced; a linked
        // snapshot keeps its partId.
        if (deeper && stripped && !deeper->hasGeometry() && deeper->sameButForGeometry(*stripped)) {
            if (auto* p = std::get_if<PartSnapshot>(&stack[index])) p->part = deeper;
            if (auto* l = std::get_if<LinkedPartSnapshot>(&stack[index])) l->part = deeper;
        }
    }
}

void DocumentUndoManager::trim() {
    // With 1001 steps the excess is 1 and index 0 goes from both vectors, which keeps each serial
    // beside its entry. The redo stack needs no cap: a push empties it, and undo and redo only
    // move steps across, so both stacks together stay within maximumUndoSteps.
    if (undoStack_.size() > maximumUndoSteps) {
        const auto excess = static_cast<std::ptrdiff_t>(undoStack_.size() - maximumUndoSteps);
        undoStack_.erase(undoStack_.begin(), undoStack_.begin() + excess);
        undoSerials_.erase(undoSerials_.begin(), undoSerials_.begin() + excess);
    }
    dropGeometryBelowTop(undoStack_);
    dropGeometryBelowTop(redoStack_);
}

void DocumentUndoManager::pushUndo(Snapshot snapshot) {
    undoStack_.push_back(std::move(snapshot));
    // Must be paired with the push above before trim() runs, since trim() erases the same range
    // from both vectors.
    undoSerials_.push_back(nextSerial_++);
    redoStack_.clear();
    trim();
}

void DocumentUndoManager::pushCheckpoint(DOdi::PartV1_0 part) {
    // The neighbour is the top before this push, as the part is stored before pushUndo() runs.
    pushUndo(PartSnapshot{store(part, topPart(undoStack_))});
}

void DocumentUndoManager::pushDocumentCheckpoint(DOdi::DocumentV1_0 document) {
    // Documents are held whole; the sharing by feature applies to parts only.
    pushUndo(DocumentSnapshot{stored(std::move(document))});
}

void DocumentUndoManager::pushLinkedPartCheckpoint(const UUID& partId, DOdi::PartV1_0 part) {
    // The top may hold a different part. That is harmless, since sharing needs both a matching
    // feature id and equal content.
    pushUndo(LinkedPartSnapshot{partId, store(part, topPart(undoStack_))});
}

// One undo or redo step of case `Case`: the top of `from` leaves for the caller, `filed` goes onto
// `to`. Nothing changes when `from` is empty or its top is another case.
template <class Case>
std::optional<Case> DocumentUndoManager::exchange(Stack& from, Stack& to, Case filed) {
    // The check comes before either stack is touched, which is why a refused step leaves the
    // history unchanged.
    if (from.empty() || !std::holds_alternative<Case>(from.back())) return std::nullopt;
    Case taken = std::move(std::get<Case>(from.back()));
    from.pop_back();
    to.emplace_back(std::move(filed));
    return taken;
}

std::optional<DOdi::PartV1_0> DocumentUndoManager::exchangePart(Stack& from, Stack& to, DOdi::PartV1_0 current) {
    // Checked here as well as in exchange(), because std::get below would throw on another case.
    // It also means that exchange() cannot refuse, so its result is used without a test.
    if (from.empty() || !std::holds_alternative<PartSnapshot>(from.back())) return std::nullopt;
    // The part on screen differs from the one taken back by the one step between them: it is
    // stored sharing the rest with it.
    const std::shared_ptr<const StoredPart> neighbour = std::get<PartSnapshot>(from.back()).part;
    auto taken = exchange(from, to, PartSnapshot{store(current, neighbour)});
    return taken->part->value();
}

std::optional<DOdi::DocumentV1_0> DocumentUndoManager::exchangeDocument(Stack& from, Stack& to,
                                                                        DOdi::DocumentV1_0 current) {
    // No check is needed first, since no neighbour is read; on a refusal the wrapped document is
    // simply discarded.
    auto taken = exchange(from, to, DocumentSnapshot{stored(std::move(current))});
    if (!taken) return std::nullopt;
    // The pointer is moved in so that the count can be 1 and the document leaves without a copy.
    return released(std::move(taken->document));
}

std::optional<std::pair<UUID, DOdi::PartV1_0>> DocumentUndoManager::exchangeLinked(Stack& from, Stack& to,
                                                                                   const UUID& currentPartId,
                                                                                   DOdi::PartV1_0 current) {
    if (from.empty() || !std::holds_alternative<LinkedPartSnapshot>(from.back())) return std::nullopt;
    const std::shared_ptr<const StoredPart> neighbour = std::get<LinkedPartSnapshot>(from.back()).part;
    auto taken = exchange(from, to, LinkedPartSnapshot{currentPartId, store(current, neighbour)});
    // The id returned is the one stored with the taken snapshot, while currentPartId went with the
    // filed one.
    return std::pair<UUID, DOdi::PartV1_0>(taken->partId, taken->part->value());
}

// The serials follow the undo stack: an undo drops the top's, a redo gives its entry a new one.
template <class Result>
Result DocumentUndoManager::afterUndo(Result result) {
    // The exchange has already popped the undo stack when this runs, so the serial must go now. An
    // empty result means that nothing moved. The trim is for the redo stack, which has just grown.
    if (result) {
        undoSerials_.pop_back();
        trim();
    }
    return result;
}

template <class Result>
Result DocumentUndoManager::afterRedo(Result result) {
    if (result) {
        // A new serial rather than the old one: a checkpoint pushed as 7, undone and redone comes
        // back as, say, 8, and a token for 7 no longer matches.
        undoSerials_.push_back(nextSerial_++);
        trim();
    }
    return result;
}

std::optional<DOdi::PartV1_0> DocumentUndoManager::undo(DOdi::PartV1_0 current) {
    return afterUndo(exchangePart(undoStack_, redoStack_, std::move(current)));
}

std::optional<DOdi::DocumentV1_0> DocumentUndoManager::undoDocument(DOdi::DocumentV1_0 current) {
    return afterUndo(exchangeDocument(undoStack_, redoStack_, std::move(current)));
}

std::optional<std::pair<UUID, DOdi::PartV1_0>> DocumentUndoManager::undoLinkedPart(const UUID& currentPartId,
                                                                                   DOdi::PartV1_0 current) {
    return afterUndo(exchangeLinked(undoStack_, redoStack_, currentPartId, std::move(current)));
}

std::optional<DOdi::PartV1_0> DocumentUndoManager::redo(DOdi::PartV1_0 current) {
    // The same exchange with the stacks swapped: the redo top is taken and the current part filed
    // for undo.
    return afterRedo(exchangePart(redoStack_, undoStack_, std::move(current)));
}

std::optional<DOdi::DocumentV1_0> DocumentUndoManager::redoDocument(DOdi::DocumentV1_0 current) {
    return afterRedo(exchangeDocument(redoStack_, undoStack_, std::move(current)));
}

std::optional<std::pair<UUID, DOdi::PartV1_0>> DocumentUndoManager::redoLinkedPart(const UUID& currentPartId,
                                                                                   DOdi::PartV1_0 current) {
    return afterRedo(exchangeLinked(redoStack_, undoStack_, currentPartId, std::move(current)));
}

void DocumentUndoManager::clear() {
    undoStack_.clear();
    // nextSerial_ is not reset, so tokens from before the clear cannot match later checkpoints.
    undoSerials_.clear();
    redoStack_.clear();
}

std::optional<UndoCheckpointToken> DocumentUndoManager::topUndoToken() const {
    if (undoSerials_.empty()) return std::nullopt;
    return UndoCheckpointToken{undoSerials_.back()};
}

std::optional<DocumentUndoManager::Snapshot> DocumentUndoManager::takeTopUndo(UndoCheckpointToken token) {
    // Only the top is compared, so a checkpoint under a newer one is not found. A default token,
    // serial 0, matches nothing because numbering starts at 1.
    if (undoSerials_.empty() || undoSerials_.back() != token.serial) return std::nullopt;
    Snapshot taken = std::move(undoStack_.back());
    undoStack_.pop_back();
    // Removed together with the entry to keep the vectors parallel. No trim follows, as neither
    // stack has grown.
    undoSerials_.pop_back();
    return taken;
}

std::optional<DocumentUndoManager::SnapshotKind> DocumentUndoManager::kindOfLast(const std::vector<Snapshot>& stack) {
    if (stack.empty()) return std::nullopt;
    // kindOf() casts the variant's index, so the order of SnapshotKind must follow the order of
    // the alternatives in Snapshot.
    return kindOf(stack.back());
}

std::optional<UUID> DocumentUndoManager::linkedPartIdOfLast(const std::vector<Snapshot>& stack) {
    if (stack.empty()) return std::nullopt;
    if (const auto* linked = std::get_if<LinkedPartSnapshot>(&stack.back())) return linked->partId;
    return std::nullopt;
}

}  // namespace zintrel
