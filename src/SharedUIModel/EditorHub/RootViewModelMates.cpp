// The mates of the window's assembly: stored at the level that holds both referenced parts,
// changed by id wherever they are, and solved level by level with the assembly mate solver after
// every change. The document scene follows through mateVersion alone.
#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"

namespace zintrel {

namespace {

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

void RootViewModel::solveAndApplyMateTransforms(DOdi::Assembly& assembly) const {
    for (DOdi::AssemblyEntry& entry : assembly.entries) {
        // Linked sub-assemblies are not entered: their mates belong to their own files.
        if (auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) solveAndApplyMateTransforms(*sub->assembly);
    }
    if (assembly.mates.empty()) return;
    const std::optional<UUID> fixed = fixedEntry(assembly);
    AssemblyMateBridge::MateSolveResult result;
    if (holdsLinks(assembly)) {
        DOdi::Assembly resolved = assembly;
        resolveLinkedEntries(resolved);
        result = AssemblyMateBridge::solve(resolved, fixed, std::nullopt, {});
    } else {
        result = AssemblyMateBridge::solve(assembly, fixed, std::nullopt, {});
    }
    for (const auto& [entryId, transform] : result.transforms) {
        if (DOdi::AssemblyEntry* entry = assembly.entry(entryId)) entry->transform = transform;
    }
}

template <class Change>
void RootViewModel::editMates(Change&& change, bool solve, bool takeUndoStep) {
    std::optional<DOdi::Assembly> assembly = currentAssembly();
    if (!assembly) return;
    if (takeUndoStep) {
        pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    } else {
        markModified();
    }
    std::forward<Change>(change)(*assembly);
    if (solve) solveAndApplyMateTransforms(*assembly);
    storeAssembly(std::move(*assembly), false);
    sceneSwitching_.bumpMateVersion();
}

void RootViewModel::addMate(const DOdi::AssemblyMate& mate) {
    std::optional<DOdi::Assembly> assembly = currentAssembly();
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
    pushWholeDocumentUndoCheckpoint(*documentOfPrimary());
    PlatformLog::console("[addMate] kind=" + std::string(DOdi::mateKindCaseNames[static_cast<std::size_t>(mate.kind)]) +
                         " refA.entry=" + shortId(mate.referenceA.entryId) +
                         " refB.entry=" + (mate.referenceB ? shortId(mate.referenceB->entryId) : std::string("nil")) +
                         " commonPrefix=" + std::to_string(shared));
    solveAndApplyMateTransforms(changed);
    storeAssembly(std::move(changed), false);
    sceneSwitching_.bumpMateVersion();
}

void RootViewModel::updateMate(const DOdi::AssemblyMate& mate, MateUndoStep undoStep) {
    editMates([&](DOdi::Assembly& assembly) { assembly.updateMateRecursive(mate); }, true, undoStep == MateUndoStep::take);
}

void RootViewModel::flipMate(const UUID& id) {
    editMates([&](DOdi::Assembly& assembly) { assembly.flipMateRecursive(id); }, true);
}

void RootViewModel::removeMate(const UUID& id) {
    editMates([&](DOdi::Assembly& assembly) { assembly.removeMateRecursive(id); }, false);
}

}  // namespace zintrel
