// The sessions section's construction and its current values: the document, assembly and part of
// the window, the writes of the document, the selected feature (also when the tree names it through
// linked sub-assemblies and part instances) and the sketch being viewed.
#include "SharedUIModel/EditorHub/DocumentSessions.hpp"

#include "SharedUIModel/EditorHub/SceneSwitching.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"

namespace zintrel {

// Both sections are held by reference and must outlive this object. The observers capture this, so
// the object has to stay at its address; copying is deleted.
DocumentSessions::DocumentSessions(UndoCheckpoints& undoCheckpoints, SceneSwitching& scenes)
    : undoCheckpoints_(undoCheckpoints), scenes_(scenes) {
    primarySession_.setChangeObserver([this] { scenes_.primarySessionAssigned(); });
    selectedFeatureID_.setChangeObserver([this] { scenes_.switchScene(); });
}

// Null covers two cases, no session and a session without a document. The pointer aims into the
// session's own optional, so replacing the document invalidates it.
const DOdi::DocumentV1_0* DocumentSessions::documentOfPrimary() const {
    const std::shared_ptr<OpenFileSession>& session = primarySession();
    if (!session) return nullptr;
    const std::optional<DOdi::DocumentV1_0>& document = session->document();
    return document ? &*document : nullptr;
}

const DOdi::Assembly* DocumentSessions::assemblyOfPrimary() const {
    const std::shared_ptr<OpenFileSession>& session = primarySession();
    return session ? editorhub::assemblyOf(*session) : nullptr;
}

// The copy stays usable across later writes, which lets modifyCurrentDocument edit it and hand it
// back to setCurrentDocument.
std::optional<DOdi::DocumentV1_0> DocumentSessions::currentDocument() const {
    const DOdi::DocumentV1_0* document = documentOfPrimary();
    return document != nullptr ? std::optional<DOdi::DocumentV1_0>(*document) : std::nullopt;
}

void DocumentSessions::setCurrentDocument(std::optional<DOdi::DocumentV1_0> document) {
    // Declared first so that it ends last: the session write and the version bump both fall inside
    // the batch and lead to one refresh.
    const SceneSwitching::DocumentRefreshBatch batch(scenes_);
    // The pointer is held by value, which keeps the session alive through the write. Without a
    // session the document is dropped, yet the version is still bumped.
    if (const std::shared_ptr<OpenFileSession> session = primarySession()) session->setDocument(std::move(document));
    documentWritten();
}

void DocumentSessions::documentWritten() {
    scenes_.bumpDocumentVersion();
}

std::optional<DOdi::Assembly> DocumentSessions::currentAssembly() const {
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    return assembly != nullptr ? std::optional<DOdi::Assembly>(*assembly) : std::nullopt;
}

std::optional<DOdi::PartV1_0> DocumentSessions::currentPart() const {
    const DOdi::PartV1_0* part = currentPartValue();
    return part != nullptr ? std::optional<DOdi::PartV1_0>(*part) : std::nullopt;
}

std::optional<UUID> DocumentSessions::editingLinkedPartId() const {
    const DOdi::Assembly* level = assemblyOfPrimary();
    if (level == nullptr) return std::nullopt;
    // Through inline sub-assemblies to a linked part: reading only the first index would send the
    // checkpoint of a linked part inside a sub-assembly to the document, which does not hold it.
    for (const std::size_t index : selectedPartPath()) {
        // A path that no longer fits the tree yields none instead of reading past the entries.
        if (index >= level->entries.size()) return std::nullopt;
        const DOdi::AssemblyEntryKind& kind = level->entries[index].kind;
        if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&kind)) {
            level = &*sub->assembly;
            continue;
        }
        // The first linked part ends the walk. For path {2, 0}, entry 2 being an inline
        // sub-assembly and its entry 0 a linked part, the result is that link's part id.
        if (const auto* link = std::get_if<DOdi::ExternalPart>(&kind)) return link->reference.partId;
        return std::nullopt;
    }
    // Reached when the path is empty or stops on an inline sub-assembly.
    return std::nullopt;
}

// Xor undoes itself, so applying each namespacing entry's id once more restores the local id. With
// small numbers, local 9 under linked sub-assembly 3 and instance 4 appears as 9^3^4 = 14; the
// walk computes 14^3 = 13, then 13^4 = 9.
UUID DocumentSessions::unnamespaceFeatureID(const UUID& id, const PartPath& path, const DOdi::Assembly& assembly,
                                         const LinkedSessions& linkedSessions) {
    UUID current = id;
    const DOdi::Assembly* level = &assembly;
    for (const std::size_t index : path) {
        if (index >= level->entries.size()) return current;
        const DOdi::AssemblyEntry& entry = level->entries[index];
        if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            // Inline sub-assemblies add nothing to the id; only the level changes.
            level = &*sub->assembly;
        } else if (const auto* link = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) {
            current = current.xored(entry.id());
            const OpenFileSession* session = editorhub::linkedSession(linkedSessions, link->reference.partId);
            level = session != nullptr ? editorhub::assemblyOf(*session) : nullptr;
            // Without a loaded session or an assembly in it the walk cannot go deeper, so the id
            // comes back with only the entries passed so far removed.
            if (level == nullptr) return current;
        } else if (std::holds_alternative<DOdi::PartInstance>(entry.kind)) {
            return current.xored(entry.id());
        } else {
            return current;
        }
    }
    return current;
}

const DOdi::Feature* DocumentSessions::selectedFeatureValue() const {
    const DOdi::PartV1_0* part = currentPartValue();
    const std::optional<UUID>& id = selectedFeatureID();
    if (part == nullptr || !id) return nullptr;
    // The plain id is tried first, since the selection may hold either form.
    if (const DOdi::Feature* feature = editorhub::findFeature(*part, *id)) return feature;
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    if (assembly == nullptr) return nullptr;
    const UUID local = unnamespaceFeatureID(*id, selectedPartPath(), *assembly, linkedSessions());
    // An unchanged id means no entry on the path namespaced it, and a second search would repeat
    // the one that just failed.
    return local == *id ? nullptr : editorhub::findFeature(*part, local);
}

std::optional<DOdi::Feature> DocumentSessions::selectedFeature() const {
    const DOdi::Feature* feature = selectedFeatureValue();
    return feature != nullptr ? std::optional<DOdi::Feature>(*feature) : std::nullopt;
}

// Null both when no feature is selected and when the selected one is not a sketch.
const DOdi::Sketch* DocumentSessions::viewedSketch() const {
    const DOdi::Feature* feature = selectedFeatureValue();
    return feature != nullptr ? feature->sketch() : nullptr;
}

std::optional<DOdi::Sketch> DocumentSessions::currentlyViewingSketch() const {
    const DOdi::Sketch* sketch = viewedSketch();
    return sketch != nullptr ? std::optional<DOdi::Sketch>(*sketch) : std::nullopt;
}

}  // namespace zintrel
