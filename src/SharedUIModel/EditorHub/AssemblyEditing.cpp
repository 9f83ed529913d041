// The commands that edit the window's assembly: adding inline parts and sub-assemblies, linking
// part and assembly files, removing, renaming and duplicating entries (where shared parts come
// from and go back to inline parts), renaming the document and turning a part into an assembly;
// and its mates, stored at the level that holds both referenced parts, changed by id wherever
// they are, and solved level by level with the assembly mate solver after every change (the
// document scene follows through mateVersion alone). Each edit of the assembly is one undo step
// of the whole document, taken before the change.
#include "SharedUIModel/EditorHub/AssemblyEditing.hpp"

#include "SharedUIModel/EditorHub/EditorHubError.hpp"
#include "SharedUIModel/EditorHub/SceneSwitching.hpp"
#include "SharedUIModel/EditorHub/UndoCheckpoints.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "SharedUIModel/EditorHub/internal/FileWork.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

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

bool AssemblyEditing::hasPrimaryAssembly() const { return document_.primaryAssembly() != nullptr; }

template <class Change>
void AssemblyEditing::commitAssembly(Change&& change) {
    const std::shared_ptr<OpenFileSession> session = document_.primarySession();
    const SceneSwitching::DocumentRefreshBatch batch(scenes_);
    // In place: a copy of a large assembly for one entry would cost more than the edit.
    session->modifyDocument([&](std::optional<DOdi::DocumentV1_0>& document) {
        std::forward<Change>(change)(std::get<DOdi::Assembly>(document->content));
    });
    document_.documentWritten();
    session->setHasUnsavedChanges(true);
    session->scheduleAutoSave();
}

// ---- Adding ----

void AssemblyEditing::addInlinePart() {
    if (!hasPrimaryAssembly()) return;
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    DOdi::AssemblyEntry entry =
        DOdi::AssemblyEntry::inlinePart(editorhub::newEmptyPart("Part " + std::to_string(document_.primaryAssembly()->entries.size() + 1)));
    const UUID id = entry.id();
    commitAssembly([&](DOdi::Assembly& assembly) { assembly.entries.push_back(std::move(entry)); });
    document_.reveal(id);
}

void AssemblyEditing::addInlineSubAssembly() {
    if (!hasPrimaryAssembly()) return;
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlineAssembly(
        DOdi::Assembly("Sub-Assembly " + std::to_string(document_.primaryAssembly()->entries.size() + 1), {}, {}, {}));
    const UUID id = entry.id();
    commitAssembly([&](DOdi::Assembly& assembly) { assembly.entries.push_back(std::move(entry)); });
    document_.reveal(id);
}

// ---- Linking files ----

namespace {

struct LinkedFile {
    DOdi::DocumentV1_0 document;
    std::optional<FileIOActor::ResolveResult> resolved;
};

}  // namespace

void AssemblyEditing::linkExternalFile(const fs::path& url, bool isAssembly, VoidCompletion done) {
    if (!hasPrimaryAssembly()) {
        files_.services().main->post([done = std::move(done)] { done(nullptr); });
        return;
    }
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    const std::weak_ptr<AssemblyEditing> weak = self_;
    auto actor = std::make_shared<FileIOActor>();
    editorhub::runOnOwnWorker(
        files_.services().main,
        [actor, url, isAssembly] {
            FileIOActor::LoadResult loaded = actor->load(url);
            LinkedFile file{std::move(loaded.document), std::nullopt};
            if (const auto* assembly = std::get_if<DOdi::Assembly>(&file.document.content); assembly && isAssembly)
                file.resolved = actor->resolveAssemblyReferencesWithValidation(*assembly, url);
            return file;
        },
        [weak, generation = document_.documentGeneration(), url, isAssembly, done = std::move(done)](
            std::optional<LinkedFile> file, std::exception_ptr error) {
            if (error) {
                done(error);
                return;
            }
            const DOdi::DocumentContent& content = file->document.content;
            if (isAssembly ? !std::holds_alternative<DOdi::Assembly>(content) : !std::holds_alternative<DOdi::PartV1_0>(content)) {
                done(std::make_exception_ptr(EditorHubError::unsupportedDocumentType()));
                return;
            }
            const std::shared_ptr<AssemblyEditing> self = weak.lock();
            // The document the link was meant for is gone: nothing to add it to.
            if (!self || self->document_.documentGeneration() != generation || !self->hasPrimaryAssembly()) {
                done(nullptr);
                return;
            }
            const std::optional<fs::path>& documentPath = self->document_.primarySession()->filePath();
            const std::string relativePath =
                documentPath ? FileIOActor::computeRelativePath(*documentPath, url) : url.filename().string();
            std::shared_ptr<OpenFileSession> session;
            std::optional<DOdi::AssemblyEntry> entry;
            DOdi::FileReference reference{relativePath, UUID::random(), std::nullopt};
            if (isAssembly) {
                // The key of the linked session; it names no part.
                entry = DOdi::AssemblyEntry::externalAssembly(reference);
                self->document_.reportLinks(*file->resolved);
                DOdi::PartV1_0 placeholder = editorhub::newEmptyPart(std::get<DOdi::Assembly>(content).name);
                session = editorhub::makeSession(self->files_, std::move(placeholder), url,
                                                 std::move(file->document));
            } else {
                DOdi::PartV1_0 part = std::get<DOdi::PartV1_0>(content);
                reference.partId = part.id();
                entry = DOdi::AssemblyEntry::externalPart(reference);
                session =
                    editorhub::makeSession(self->files_, std::move(part), url, std::move(file->document));
            }
            const UUID entryId = entry->id();
            // Appended to the assembly as it is now: edits made while the file was read stay.
            self->commitAssembly([&](DOdi::Assembly& assembly) { assembly.entries.push_back(std::move(*entry)); });
            self->document_.addLinkedFile(reference.partId, session, url, isAssembly);
            self->scenes_.invalidateScene();
            if (!isAssembly) self->document_.reveal(entryId);
            done(nullptr);
        });
}

// ---- Converting ----

std::optional<DOdi::DocumentV1_0> AssemblyEditing::convertToAssembly() const {
    const DOdi::PartV1_0* part = document_.currentPart();
    if (part == nullptr || document_.primaryAssembly() != nullptr) return std::nullopt;
    const std::string name = part->name == "Part 1" ? "Assembly 1" : part->name;
    return DOdi::DocumentV1_0{DOdi::newDocumentMetadata(name), DOdi::Assembly(name, {DOdi::AssemblyEntry::inlinePart(*part)}, {}, {})};
}

// ---- Finding, removing, renaming ----

std::optional<DOdi::AssemblyEntry> AssemblyEditing::findEntry(const DOdi::Assembly& assembly, const UUID& id) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (entry.id() == id) return entry;
        if (const DOdi::Assembly* sub = entry.subAssembly()) {
            if (std::optional<DOdi::AssemblyEntry> found = findEntry(*sub, id)) return found;
        }
    }
    return std::nullopt;
}

void AssemblyEditing::removeEntry(DOdi::Assembly& assembly, const UUID& id) {
    std::erase_if(assembly.entries, [&id](const DOdi::AssemblyEntry& entry) { return entry.id() == id; });
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        if (DOdi::Assembly* sub = entry.subAssembly()) removeEntry(*sub, id);
    }
}

void AssemblyEditing::autoUnshare(DOdi::Assembly& assembly, const UUID& partId) {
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

void AssemblyEditing::removeAssemblyEntry(const UUID& id) {
    if (!hasPrimaryAssembly()) return;
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    const DOdi::Assembly& top = *document_.primaryAssembly();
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
            if (!stillLinked) document_.releaseLinkedFile(link->reference.partId);
        }
    }
    commitAssembly([&](DOdi::Assembly& assembly) {
        removeEntry(assembly, id);
        // Only the top level is unshared, also for an instance that was nested.
        if (unshared) autoUnshare(assembly, *unshared);
    });
    if (document_.selectedFeatureID() == id) document_.select(std::nullopt);
}

void AssemblyEditing::renameEntry(DOdi::Assembly& assembly, const UUID& id, const std::string& newName) {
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

void AssemblyEditing::renameAssemblyEntry(const UUID& id, const std::string& newName) {
    if (!hasPrimaryAssembly()) return;
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    commitAssembly([&](DOdi::Assembly& assembly) { renameEntry(assembly, id, newName); });
}

void AssemblyEditing::renameDocument(const std::string& newName) {
    const std::shared_ptr<OpenFileSession> session = document_.primarySession();
    if (!session || !session->document()) return;
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*session->document());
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
    document_.writeCurrentDocument(std::move(document));
    session->setHasUnsavedChanges(true);
    session->scheduleAutoSave();
}

// ---- Duplicating ----

void AssemblyEditing::duplicateAssemblyEntry(const UUID& id) {
    if (!hasPrimaryAssembly()) return;
    const DOdi::Assembly& top = *document_.primaryAssembly();
    const auto source = std::find_if(top.entries.begin(), top.entries.end(), [&id](const DOdi::AssemblyEntry& entry) {
        return entry.id() == id;
    });
    if (source == top.entries.end()) return;
    const std::size_t index = static_cast<std::size_t>(source - top.entries.begin());
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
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
    document_.reveal(copy->id());
}

// ---- Queries ----

std::optional<UUID> AssemblyEditing::partId(const UUID& entryId) const {
    const DOdi::Assembly* assembly = document_.primaryAssembly();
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


// ---- Mates ----


namespace {

// A working copy of the window's assembly, none without one.
std::optional<DOdi::Assembly> assemblyCopy(const DOdi::Assembly* assembly) {
    return assembly != nullptr ? std::optional<DOdi::Assembly>(*assembly) : std::nullopt;
}

std::string shortId(const UUID& id) { return id.uuidString().substr(0, 8); }

// Whether a level holds a linked entry, itself or inside its inline sub-assemblies: only then must
// the solver be given a copy with the linked content read inline.
bool holdsLinks(const DOdi::Assembly& assembly) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (std::holds_alternative<DOdi::ExternalPart>(entry.kind) || std::holds_alternative<DOdi::ExternalAssembly>(entry.kind))
            return true;
        if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind); sub != nullptr && holdsLinks(*sub->assembly))
            return true;
    }
    return false;
}

// The entry that stays put while a level is solved: the part a lock mate holds, else the first entry.
std::optional<UUID> fixedEntry(const DOdi::Assembly& assembly) {
    for (const DOdi::AssemblyMate& mate : assembly.mates) {
        if (mate.kind == DOdi::MateKind::lock) return mate.referenceA.entryId;
    }
    if (assembly.entries.empty()) return std::nullopt;
    return assembly.entries.front().id();
}

}  // namespace

void AssemblyEditing::solveAndApplyMateTransforms(DOdi::Assembly& assembly) const {
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        // Linked sub-assemblies are not entered: their mates belong to their own files.
        if (auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) solveAndApplyMateTransforms(*sub->assembly);
    }
    if (assembly.mates.empty()) return;
    const std::optional<UUID> fixed = fixedEntry(assembly);
    AssemblyMateBridge::MateSolveResult result;
    if (holdsLinks(assembly)) {
        DOdi::Assembly resolved = assembly;
        document_.resolveLinkedEntries(resolved);
        result = AssemblyMateBridge::solve(resolved, fixed, std::nullopt, {});
    } else {
        result = AssemblyMateBridge::solve(assembly, fixed, std::nullopt, {});
    }
    for (const auto& [entryId, transform] : result.transforms) {
        if (DOdi::AssemblyEntry* entry = assembly.entry(entryId)) entry->transform = transform;
    }
}

template <class Change>
void AssemblyEditing::editMates(Change&& change, bool solve, bool takeUndoStep) {
    std::optional<DOdi::Assembly> assembly = assemblyCopy(document_.primaryAssembly());
    if (!assembly) return;
    if (takeUndoStep) {
        undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    } else {
        document_.markModified();
    }
    std::forward<Change>(change)(*assembly);
    if (solve) solveAndApplyMateTransforms(*assembly);
    document_.storeAssemblyQuietly(std::move(*assembly));
    scenes_.bumpMateVersion();
}

void AssemblyEditing::addMate(const DOdi::AssemblyMate& mate) {
    std::optional<DOdi::Assembly> assembly = assemblyCopy(document_.primaryAssembly());
    if (!assembly) {
        PlatformLog::console("[addMate] FAIL: currentAssembly is nil");
        return;
    }
    const std::vector<UUID>& pathA = mate.referenceA.componentPath;
    const std::vector<UUID>& pathB = mate.referenceB ? mate.referenceB->componentPath : pathA;
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(pathA.begin(), pathA.end(), pathB.begin(), pathB.end()).first - pathA.begin());
    DOdi::AssemblyMate stored = mate;
    const auto shorten = [shared](std::vector<UUID>& path) { path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(shared)); };
    shorten(stored.referenceA.componentPath);
    if (stored.referenceB) shorten(stored.referenceB->componentPath);
    // A mate whose shared path leads into a linked sub-assembly (or to no entry) would be stored
    // where it never resolves: it is refused, before the undo step (the insertion changes nothing
    // when it fails).
    DOdi::Assembly& changed = *assembly;  // a copy of the document's
    if (!DOdi::Assembly::insertMateAtPath(changed, std::span(pathA.data(), shared), stored)) {
        PlatformLog::console("[addMate] FAIL: the references' common path does not lead through inline sub-assemblies");
        return;
    }
    undoCheckpoints_.pushWholeDocumentUndoCheckpoint(*document_.primaryDocument());
    PlatformLog::console("[addMate] kind=" + std::string(DOdi::mateKindCaseNames[static_cast<std::size_t>(mate.kind)]) +
                         " refA.entry=" + shortId(mate.referenceA.entryId) +
                         " refB.entry=" + (mate.referenceB ? shortId(mate.referenceB->entryId) : std::string("nil")) +
                         " commonPrefix=" + std::to_string(shared));
    solveAndApplyMateTransforms(changed);
    document_.storeAssemblyQuietly(std::move(changed));
    scenes_.bumpMateVersion();
}

void AssemblyEditing::updateMate(const DOdi::AssemblyMate& mate, MateUndoStep undoStep) {
    editMates([&](DOdi::Assembly& assembly) { assembly.updateMateRecursive(mate); }, true, undoStep == MateUndoStep::take);
}

void AssemblyEditing::flipMate(const UUID& id) {
    editMates([&](DOdi::Assembly& assembly) { assembly.flipMateRecursive(id); }, true);
}

void AssemblyEditing::removeMate(const UUID& id) {
    editMates([&](DOdi::Assembly& assembly) { assembly.removeMateRecursive(id); }, false);
}

}  // namespace zintrel
