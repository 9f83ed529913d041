// The commands that edit the window's assembly: adding inline parts and sub-assemblies, linking
// part and assembly files, removing, renaming and duplicating entries (where shared parts come
// from and go back to inline parts), renaming the document and turning a part into an assembly.
// Each edit of the assembly is one undo step of the whole document, taken before the change.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "SharedUIModel/EditorHub/internal/FileWork.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

namespace fs = std::filesystem;

namespace {

// A copy of a sub-assembly whose entries, at every depth, and nested assemblies have ids of their
// own; everything else (kinds, placements, shared parts, mates) as in the original.
DOdi::Assembly withFreshIds(const DOdi::Assembly& original) {
    DOdi::Assembly copy(UUID::random(), original.name, {}, original.sharedParts, original.mates);
    copy.entries.reserve(original.entries.size());
    for (const DOdi::AssemblyEntry& entry : original.entries) {
        DOdi::AssemblyEntryKind kind = entry.kind;
        if (auto* sub = std::get_if<DOdi::InlineAssembly>(&kind)) sub->assembly = DOdi::AssemblyBox(withFreshIds(*sub->assembly));
        copy.entries.emplace_back(UUID::random(), std::move(kind), entry.transform);
    }
    return copy;
}

// The reference's ids as they are named in the copy: each step of its path and its entry taken to
// the entry at the same place in the copy (the first entry with the id, level by level). Steps
// that name nothing are kept, and so is the rest of the path.
void followIds(DOdi::GeometricReference& reference, const DOdi::Assembly& original, const DOdi::Assembly& copy) {
    const DOdi::Assembly* from = &original;
    const DOdi::Assembly* to = &copy;
    const auto indexOf = [](const DOdi::Assembly& level, const UUID& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < level.entries.size(); ++i) {
            if (level.entries[i].id() == id) return i;
        }
        return std::nullopt;
    };
    for (UUID& step : reference.componentPath) {
        if (from == nullptr) return;
        const std::optional<std::size_t> index = indexOf(*from, step);
        if (!index) return;
        step = to->entries[*index].id();
        from = from->entries[*index].subAssembly();
        to = to->entries[*index].subAssembly();
    }
    if (from == nullptr) return;
    if (const std::optional<std::size_t> index = indexOf(*from, reference.entryId)) reference.entryId = to->entries[*index].id();
}

// The mates of the copy, at every level, named by the copy's ids.
void remapMates(const DOdi::Assembly& original, DOdi::Assembly& copy) {
    for (DOdi::AssemblyMate& mate : copy.mates) {
        followIds(mate.referenceA, original, copy);
        if (mate.referenceB) followIds(*mate.referenceB, original, copy);
    }
    for (std::size_t i = 0; i < copy.entries.size(); ++i) {
        if (DOdi::Assembly* sub = copy.entries[i].subAssembly()) remapMates(*original.entries[i].subAssembly(), *sub);
    }
}

}  // namespace

// ---- Common steps ----

bool RootViewModel::hasPrimaryAssembly() const { return assemblyOfPrimary() != nullptr; }

template <class Change>
void RootViewModel::commitAssembly(Change&& change) {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    const DocumentRefreshBatch batch(sceneSwitching_);
    // In place: a copy of a large assembly for one entry would cost more than the edit.
    session->modifyDocument([&](std::optional<DOdi::DocumentV1_0>& document) {
        std::forward<Change>(change)(std::get<DOdi::Assembly>(document->content));
    });
    documentWritten();
    setHasUnsavedChanges(true);
    session->scheduleAutoSave();
}

// ---- Adding ----

void RootViewModel::addInlinePart() {
    if (!hasPrimaryAssembly()) return;
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    DOdi::AssemblyEntry entry =
        DOdi::AssemblyEntry::inlinePart(newEmptyPart("Part " + std::to_string(assemblyOfPrimary()->entries.size() + 1)));
    const UUID id = entry.id();
    commitAssembly([&](DOdi::Assembly& assembly) { assembly.entries.push_back(std::move(entry)); });
    setNewlyCreatedFeatureID(id);
}

void RootViewModel::addInlineSubAssembly() {
    if (!hasPrimaryAssembly()) return;
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlineAssembly(
        DOdi::Assembly("Sub-Assembly " + std::to_string(assemblyOfPrimary()->entries.size() + 1), {}, {}, {}));
    const UUID id = entry.id();
    commitAssembly([&](DOdi::Assembly& assembly) { assembly.entries.push_back(std::move(entry)); });
    setNewlyCreatedFeatureID(id);
}

// ---- Linking files ----

namespace {

struct LinkedFile {
    DOdi::DocumentV1_0 document;
    std::optional<FileIOActor::ResolveResult> resolved;
};

}  // namespace

void RootViewModel::linkExternalPart(const fs::path& url, VoidCompletion done) {
    linkExternalFile(url, false, std::move(done));
}

void RootViewModel::linkExternalAssembly(const fs::path& url, VoidCompletion done) {
    linkExternalFile(url, true, std::move(done));
}

void RootViewModel::linkExternalFile(const fs::path& url, bool isAssembly, VoidCompletion done) {
    if (!hasPrimaryAssembly()) {
        FileRegistry::shared().services().main->post([done = std::move(done)] { done(nullptr); });
        return;
    }
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    const std::weak_ptr<RootViewModel> weak = weak_from_this();
    auto actor = std::make_shared<FileIOActor>();
    editorhub::runOnOwnWorker(
        [actor, url, isAssembly] {
            FileIOActor::LoadResult loaded = actor->load(url);
            LinkedFile file{std::move(loaded.document), std::nullopt};
            if (const auto* assembly = std::get_if<DOdi::Assembly>(&file.document.content); assembly && isAssembly)
                file.resolved = actor->resolveAssemblyReferencesWithValidation(*assembly, url);
            return file;
        },
        [weak, generation = documentGeneration_, url, isAssembly, done = std::move(done)](std::optional<LinkedFile> file,
                                                                                         std::exception_ptr error) {
            if (error) {
                done(error);
                return;
            }
            const DOdi::DocumentContent& content = file->document.content;
            if (isAssembly ? !std::holds_alternative<DOdi::Assembly>(content) : !std::holds_alternative<DOdi::PartV1_0>(content)) {
                done(std::make_exception_ptr(RootViewModelError::unsupportedDocumentType()));
                return;
            }
            const std::shared_ptr<RootViewModel> self = weak.lock();
            // The document the link was meant for is gone: nothing to add it to.
            if (!self || self->documentGeneration_ != generation || !self->hasPrimaryAssembly()) {
                done(nullptr);
                return;
            }
            const std::optional<fs::path>& documentPath = self->primarySession()->filePath();
            const std::string relativePath =
                documentPath ? FileIOActor::computeRelativePath(*documentPath, url) : url.filename().string();
            std::shared_ptr<OpenFileSession> session;
            std::optional<DOdi::AssemblyEntry> entry;
            DOdi::FileReference reference{relativePath, UUID::random(), std::nullopt};
            if (isAssembly) {
                // The key of the linked session; it names no part.
                entry = DOdi::AssemblyEntry::externalAssembly(reference);
                FileIOActor::ResolveResult& resolved = *file->resolved;
                self->modifyUnresolvedReferences([&](std::vector<std::string>& paths) {
                    paths.insert(paths.end(), resolved.unresolvedPaths.begin(), resolved.unresolvedPaths.end());
                });
                self->modifyPartIdMismatchWarnings([&](std::vector<FileIOActor::PartIDMismatchWarning>& warnings) {
                    warnings.insert(warnings.end(), resolved.partIdMismatches.begin(), resolved.partIdMismatches.end());
                });
                DOdi::PartV1_0 placeholder = newEmptyPart(std::get<DOdi::Assembly>(content).name);
                session = makeSession(std::move(placeholder), url, std::move(file->document));
            } else {
                DOdi::PartV1_0 part = std::get<DOdi::PartV1_0>(content);
                reference.partId = part.id();
                entry = DOdi::AssemblyEntry::externalPart(reference);
                session = makeSession(std::move(part), url, std::move(file->document));
            }
            const UUID entryId = entry->id();
            // Appended to the assembly as it is now: edits made while the file was read stay.
            self->commitAssembly([&](DOdi::Assembly& assembly) { assembly.entries.push_back(std::move(*entry)); });
            self->addLinkedSession(reference.partId, session);
            // A linked assembly's own links open as they do when the document is opened.
            if (isAssembly) {
                if (const DOdi::Assembly* linked = editorhub::assemblyOf(*session)) self->createLinkedSessions(*linked, url);
            }
            self->invalidateScene();
            if (!isAssembly) self->setNewlyCreatedFeatureID(entryId);
            done(nullptr);
        });
}

// ---- Converting ----

std::optional<DOdi::DocumentV1_0> RootViewModel::convertToAssembly() const {
    const DOdi::PartV1_0* part = currentPartValue();
    if (part == nullptr || assemblyOfPrimary() != nullptr) return std::nullopt;
    const std::string name = part->name == "Part 1" ? "Assembly 1" : part->name;
    return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(name), DOdi::Assembly(name, {DOdi::AssemblyEntry::inlinePart(*part)}, {}, {})};
}

// ---- Finding, removing, renaming ----

std::optional<DOdi::AssemblyEntry> RootViewModel::findEntry(const DOdi::Assembly& assembly, const UUID& id) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (entry.id() == id) return entry;
        if (const DOdi::Assembly* sub = entry.subAssembly()) {
            if (std::optional<DOdi::AssemblyEntry> found = findEntry(*sub, id)) return found;
        }
    }
    return std::nullopt;
}

void RootViewModel::removeEntry(DOdi::Assembly& assembly, const UUID& id) {
    std::erase_if(assembly.entries, [&id](const DOdi::AssemblyEntry& entry) { return entry.id() == id; });
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (DOdi::Assembly* sub = entry.subAssembly()) removeEntry(*sub, id);
    }
}

void RootViewModel::autoUnshare(DOdi::Assembly& assembly, const UUID& partId) {
    std::vector<std::size_t> instances;
    for (std::size_t i = 0; i < assembly.entries.size(); ++i) {
        const auto* instance = std::get_if<DOdi::PartInstance>(&assembly.entries[i].kind);
        if (instance != nullptr && instance->partId == partId) instances.push_back(i);
    }
    if (instances.size() >= 2) return;
    const auto shared = assembly.sharedParts.find(partId);
    if (shared == assembly.sharedParts.end()) return;
    DOdi::PartV1_0 part = std::move(shared->second);
    assembly.sharedParts.erase(shared);
    // The last instance shows the part inline again, under its entry id and placement.
    if (instances.size() == 1) assembly.entries[instances.front()].kind = DOdi::InlinePart{std::move(part)};
}

void RootViewModel::removeAssemblyEntry(const UUID& id) {
    if (!hasPrimaryAssembly()) return;
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    const DOdi::Assembly& top = *assemblyOfPrimary();
    const std::optional<DOdi::AssemblyEntry> found = findEntry(top, id);
    std::optional<UUID> unshared;
    if (found) {
        if (const auto* instance = std::get_if<DOdi::PartInstance>(&found->kind)) {
            unshared = instance->partId;
        } else if (const auto* link = std::get_if<DOdi::ExternalPart>(&found->kind)) {
            // Another top-level entry with the same link keeps the file's session.
            const bool stillLinked = std::any_of(top.entries.begin(), top.entries.end(), [&](const DOdi::AssemblyEntry& entry) {
                return entry.id() != id && entry.kind == DOdi::AssemblyEntryKind(*link);
            });
            const auto session = linkedSessions().find(link->reference.partId);
            if (!stillLinked && session != linkedSessions().end()) {
                const std::shared_ptr<OpenFileSession> released = session->second;
                modifyLinkedSessions([&](LinkedSessions& sessions) { sessions.erase(link->reference.partId); });
                closeLinkedSession(released);
            }
        }
    }
    commitAssembly([&](DOdi::Assembly& assembly) {
        removeEntry(assembly, id);
        // Only the top level is unshared, also for an instance that was nested.
        if (unshared) autoUnshare(assembly, *unshared);
    });
    if (selectedFeatureID() == id) setSelectedFeatureID(std::nullopt);
}

void RootViewModel::renameEntry(DOdi::Assembly& assembly, const UUID& id, const std::string& newName) {
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (entry.id() == id) {
            std::visit(Overloaded{[&](DOdi::InlinePart& inline_) { inline_.part.name = newName; },
                                  [&](DOdi::InlineAssembly& inline_) { inline_.assembly->name = newName; },
                                  [&](DOdi::ExternalPart& link) { link.reference.displayName = newName; },
                                  [&](DOdi::ExternalAssembly& link) { link.reference.displayName = newName; },
                                  [&](DOdi::PartInstance& instance) { instance.displayName = newName; }},
                       entry.kind);
            return;
        }
        if (DOdi::Assembly* sub = entry.subAssembly()) renameEntry(*sub, id, newName);
    }
}

void RootViewModel::renameAssemblyEntry(const UUID& id, const std::string& newName) {
    if (!hasPrimaryAssembly()) return;
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    commitAssembly([&](DOdi::Assembly& assembly) { renameEntry(assembly, id, newName); });
}

void RootViewModel::renameDocument(const std::string& newName) {
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (!session || !session->document()) return;
    pushWholeDocumentUndoCheckpoint(*session->document());
    DOdi::DocumentV1_0 document = *session->document();
    document.metadata.name = newName;
    if (auto* part = std::get_if<DOdi::PartV1_0>(&document.content)) {
        part->name = newName;
        // The session's own part is what the editor shows and what a save writes: renamed too, or
        // the next save would store the old name.
        session->modifyPart([&](DOdi::PartV1_0& shown) { shown.name = newName; });
    } else if (auto* assembly = std::get_if<DOdi::Assembly>(&document.content)) {
        assembly->name = newName;
    }
    setCurrentDocument(std::move(document));
    setHasUnsavedChanges(true);
    session->scheduleAutoSave();
}

// ---- Duplicating ----

void RootViewModel::duplicateAssemblyEntry(const UUID& id) {
    if (!hasPrimaryAssembly()) return;
    const DOdi::Assembly& top = *assemblyOfPrimary();
    const auto source = std::find_if(top.entries.begin(), top.entries.end(), [&id](const DOdi::AssemblyEntry& entry) {
        return entry.id() == id;
    });
    if (source == top.entries.end()) return;
    const std::size_t index = static_cast<std::size_t>(source - top.entries.begin());
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    std::optional<DOdi::AssemblyEntry> copy;
    commitAssembly([&](DOdi::Assembly& assembly) {
        DOdi::AssemblyEntry& entry = assembly.entries[index];
        std::visit(Overloaded{[&](DOdi::InlinePart& inline_) {
                                  // Both entries now show one shared part.
                                  const UUID partId = inline_.part.id();
                                  assembly.sharedParts.insert_or_assign(partId, std::move(inline_.part));
                                  entry.kind = DOdi::PartInstance{partId, std::nullopt};
                                  copy = DOdi::AssemblyEntry::partInstance(partId);
                              },
                              [&](DOdi::InlineAssembly& inline_) {
                                  // Fresh ids at every depth, so that editing one copy leaves the
                                  // other alone; its mates follow, its instances keep their parts.
                                  DOdi::Assembly duplicate = withFreshIds(*inline_.assembly);
                                  remapMates(*inline_.assembly, duplicate);
                                  duplicate.name += " (Copy)";
                                  copy = DOdi::AssemblyEntry::inlineAssembly(std::move(duplicate));
                              },
                              [&](const DOdi::ExternalPart& link) { copy = DOdi::AssemblyEntry::externalPart(link.reference); },
                              [&](const DOdi::ExternalAssembly& link) {
                                  copy = DOdi::AssemblyEntry::externalAssembly(link.reference);
                              },
                              [&](const DOdi::PartInstance& instance) {
                                  copy = DOdi::AssemblyEntry::partInstance(instance.partId);
                              }},
                   entry.kind);
        assembly.entries.insert(assembly.entries.begin() + static_cast<std::ptrdiff_t>(index) + 1, *copy);
    });
    setNewlyCreatedFeatureID(copy->id());
}

// ---- Queries ----

std::optional<UUID> RootViewModel::partId(const UUID& entryId) const {
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    if (assembly == nullptr) return std::nullopt;
    const std::optional<DOdi::AssemblyEntry> entry = findEntry(*assembly, entryId);
    if (!entry) return std::nullopt;
    return std::visit(Overloaded{[](const DOdi::InlinePart& inline_) { return inline_.part.id(); },
                                 [](const DOdi::InlineAssembly& inline_) { return inline_.assembly->id; },
                                 [](const DOdi::ExternalPart& link) { return link.reference.partId; },
                                 [](const DOdi::ExternalAssembly& link) { return link.reference.partId; },
                                 [](const DOdi::PartInstance& instance) { return instance.partId; }},
                      entry->kind);
}

void RootViewModel::resolveFileReference(const std::string& oldPath, const std::string& /*newPath*/) {
    modifyUnresolvedReferences([&](std::vector<std::string>& paths) { std::erase(paths, oldPath); });
}

}  // namespace zintrel
