// What the hub does for the scenes beyond answering with its current values: storing an assembly a
// scene changed, inlining linked entries into a copy, finding the part of a top-level entry and
// writing back an edited sketch.
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {

void EditorHub::updateAssembly(const DOdi::Assembly& assembly, bool notify) { storeAssembly(assembly, notify); }

void EditorHub::storeAssembly(DOdi::Assembly assembly, bool notify) {
    const std::shared_ptr<OpenFileSession> session = documentSessions_.primarySession();
    const DOdi::DocumentV1_0* document = documentSessions_.documentOfPrimary();
    if (!session || document == nullptr || !std::holds_alternative<DOdi::Assembly>(document->content)) return;
    DOdi::DocumentV1_0 updated{document->metadata, std::move(assembly)};
    if (notify) {
        documentSessions_.setCurrentDocument(std::move(updated));
        return;
    }
    // The caller already shows the result.
    storeShownDocument(std::move(updated));
}

void EditorHub::storeShownDocument(DOdi::DocumentV1_0 document) {
    const std::shared_ptr<OpenFileSession> session = documentSessions_.primarySession();
    if (!session) return;
    // Nothing rebuilds and no version is bumped; the document's observers still hear of it.
    const SceneSwitching::ShownWrite shown(sceneSwitching_);
    session->setDocument(std::move(document));
}

void EditorHub::resolveLinkedEntries(DOdi::Assembly& assembly) const {
    const LinkedSessions& sessions = documentSessions_.linkedSessions();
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

std::optional<DOdi::PartV1_0> EditorHub::resolvePartForEntry(const UUID& entryId) const {
    const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary();
    const DOdi::AssemblyEntry* entry = assembly != nullptr ? assembly->entry(entryId) : nullptr;
    if (entry == nullptr) return std::nullopt;
    if (const auto* inline_ = std::get_if<DOdi::InlinePart>(&entry->kind)) return inline_->part;
    if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry->kind)) {
        const OpenFileSession* session =
            editorhub::linkedSession(documentSessions_.linkedSessions(), link->reference.partId);
        if (session != nullptr) return session->part();
    } else if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry->kind)) {
        const auto shared = assembly->sharedParts.find(instance->partId);
        if (shared != assembly->sharedParts.end()) return shared->second;
    }
    return std::nullopt;
}

void EditorHub::updateCurrentSketch(const DOdi::Sketch& sketch) {
    const DOdi::PartV1_0* current = documentSessions_.currentPartValue();
    if (current == nullptr) throw EditorHubError::noDocument();
    DOdi::PartV1_0 part = *current;
    try {
        DOdi::updateSketch(part, sketch);
    } catch (const DOdi::PartEditError&) {
        throw EditorHubError::sketchNotFound(sketch.id());
    }
    documentSessions_.setCurrentPart(std::move(part));
}

}  // namespace zintrel
