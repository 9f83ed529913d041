// What the hub does for the scenes beyond answering with its current values: storing an assembly a
// scene changed, inlining linked entries into a copy, finding the part of a top-level entry,
// writing back an edited sketch, and the current part's B-rep from the window's part evaluation.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"

namespace zintrel {

std::shared_ptr<const BRepSnapshot> RootViewModel::currentPartSnapshot() const {
    const std::optional<DOdi::PartV1_0> part = currentPart();
    return part ? partEvaluations_->evaluate(*part)->snapshot : nullptr;
}

void RootViewModel::updateAssembly(const DOdi::Assembly& assembly, bool notify) { storeAssembly(assembly, notify); }

void RootViewModel::storeAssembly(DOdi::Assembly assembly, bool notify) {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    const DOdi::DocumentV1_0* document = documentOfPrimary();
    if (!session || document == nullptr || !std::holds_alternative<DOdi::Assembly>(document->content)) return;
    DOdi::DocumentV1_0 updated{document->metadata, std::move(assembly)};
    if (notify) {
        setCurrentDocument(std::move(updated));
        return;
    }
    // The caller already shows the result: the session's part-changed callbacks stay quiet and no
    // version is bumped; the document's observers still hear of it.
    session->setSuppressPartChangedCallbacks(true);
    session->setDocument(std::move(updated));
    session->setSuppressPartChangedCallbacks(false);
}

void RootViewModel::resolveLinkedEntries(DOdi::Assembly& assembly) const {
    const LinkedSessions& sessions = linkedSessions();
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            resolveLinkedEntries(*sub->assembly);
        } else if (const auto* link = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) {
            // One level only: the linked assembly's own links stay as they are.
            const OpenFileSession* session = editorhub::linkedSession(sessions, link->reference.partId);
            if (const DOdi::Assembly* linked = session != nullptr ? editorhub::assemblyOf(*session) : nullptr)
                entry.kind = DOdi::InlineAssembly{DOdi::AssemblyBox(*linked)};
        } else if (const auto* part = std::get_if<DOdi::ExternalPart>(&entry.kind)) {
            if (const OpenFileSession* session = editorhub::linkedSession(sessions, part->reference.partId))
                entry.kind = DOdi::InlinePart{session->part()};
        }
    }
}

std::optional<DOdi::PartV1_0> RootViewModel::resolvePartForEntry(const UUID& entryId) const {
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    const DOdi::AssemblyEntry* entry = assembly != nullptr ? assembly->entry(entryId) : nullptr;
    if (entry == nullptr) return std::nullopt;
    if (const auto* inline_ = std::get_if<DOdi::InlinePart>(&entry->kind)) return inline_->part;
    if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry->kind)) {
        const OpenFileSession* session = editorhub::linkedSession(linkedSessions(), link->reference.partId);
        if (session != nullptr) return session->part();
    } else if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry->kind)) {
        const auto shared = assembly->sharedParts.find(instance->partId);
        if (shared != assembly->sharedParts.end()) return shared->second;
    }
    return std::nullopt;
}

void RootViewModel::updateCurrentSketch(const DOdi::Sketch& sketch) {
    const DOdi::PartV1_0* current = currentPartValue();
    if (current == nullptr) throw RootViewModelError::noDocument();
    DOdi::PartV1_0 part = *current;
    try {
        DOdi::updateSketch(part, sketch);
    } catch (const DOdi::PartEditError&) {
        throw RootViewModelError::sketchNotFound(sketch.id());
    }
    setCurrentPart(std::move(part));
}

}  // namespace zintrel
