// The assembly visibility scope of the selected part, and the Edit and View commands routed to the
// scene they belong to, with the parsing of typed constraint values.
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/SceneControls.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"

namespace zintrel {

// ---- Visibility scope ----

AssemblyVisibilityScope EditorHub::computeScope(const PartPath& path, const DOdi::Assembly& assembly,
                                                    const LinkedSessions& linkedSessions,
                                                    const std::vector<UUID>& ancestorIds) {
    // The derived id of a part is its entry id xored with the ids of all the entries that enclose
    // it. Xor ignores order, so the enclosing ids can be folded into one running value here and
    // extended on the way down.
    UUID ancestorsXored;
    for (const UUID& id : ancestorIds) ancestorsXored = ancestorsXored.xored(id);
    const DOdi::Assembly* level = &assembly;
    // Each step into a sub-assembly adds its entry's id to the ancestors; the path is finite, so a
    // linked assembly met again on it is simply entered again.
    for (std::size_t step = 0; step < path.size(); ++step) {
        // An index equal to the entry count is already out of range: with 3 entries, 0 to 2 pass
        // and 3 shows everything. Checking at each level lets a path that no longer fits a changed
        // tree end harmlessly in the full view.
        if (path[step] >= level->entries.size()) return AssemblyVisibilityScope::all();
        const DOdi::AssemblyEntry& entry = level->entries[path[step]];
        const bool last = step + 1 == path.size();
        const DOdi::Assembly* sub = nullptr;
        if (const auto* inline_ = std::get_if<DOdi::InlineAssembly>(&entry.kind)) {
            // Borrowed, like every level of this walk: the pointers lead into the caller's
            // assembly and the linked sessions, which must stay unchanged until the scope is
            // returned.
            sub = &*inline_->assembly;
        } else if (const auto* link = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) {
            // Answered before the session lookup, because the entry's own id is enough: a linked
            // assembly can be scoped to even while its file is not loaded.
            if (last) return AssemblyVisibilityScope::subAssembly(entry.id());
            const OpenFileSession* session = editorhub::linkedSession(linkedSessions, link->reference.partId);
            sub = session != nullptr ? editorhub::assemblyOf(*session) : nullptr;
            if (sub == nullptr) return AssemblyVisibilityScope::all();
        } else {
            // A part: its occurrence when the path ends here, nothing sensible when it goes deeper.
            if (!last) return AssemblyVisibilityScope::all();
            // For path {2, 0}, where root entry 2 is sub-assembly S holding part P as its entry 0,
            // this gives P xor S. That tells apart occurrences of one part reached through
            // different sub-assemblies.
            return AssemblyVisibilityScope::singlePart(entry.id().xored(ancestorsXored));
        }
        // A sub-assembly is named by its plain entry id, without the ancestors xored in, unlike a
        // part.
        if (last) return AssemblyVisibilityScope::subAssembly(entry.id());
        // Folded in only once the walk goes deeper, so the value holds the enclosing entries and
        // not the one the path ends at.
        ancestorsXored = ancestorsXored.xored(entry.id());
        level = sub;
    }
    // Reached only with an empty path, since the last step of any other path returns inside the
    // loop.
    return AssemblyVisibilityScope::all();
}

AssemblyVisibilityScope EditorHub::assemblyVisibilityScope(const PartPath& path) const {
    const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary();
    if (assembly == nullptr || path.empty()) return AssemblyVisibilityScope::all();
    // The walk starts at the root, which no entry encloses, hence the empty ancestor list.
    return computeScope(path, *assembly, documentSessions_.linkedSessions(), {});
}

void EditorHub::applyAssemblyVisibilityScope(const PartPath& path, DocumentSceneControl& scene) const {
    const AssemblyVisibilityScope scope = assemblyVisibilityScope(path);
    if (const auto* part = std::get_if<AssemblyVisibilityScope::SinglePart>(&scope.value())) {
        // The two setters take different ids: this one the derived id of an occurrence, the scoped
        // one a plain entry id.
        scene.setPartVisibility(part->derivedId);
    } else if (const auto* sub = std::get_if<AssemblyVisibilityScope::SubAssembly>(&scope.value())) {
        scene.setScopedVisibility(sub->entryId);
    } else {
        scene.setPartVisibility(std::nullopt);
    }
}

// ---- Edit and View commands ----

bool EditorHub::canPerformEditAction(const EditAction& action) const {
    const bool sketchViewed = documentSessions_.viewedSketch() != nullptr;
    switch (action.kind) {
        case EditAction::Kind::paste: {
            const std::shared_ptr<SketchSceneControl>& scene = sceneSwitching_.sketchScene();
            return sketchViewed && scene && scene->canPaste();
        }
        case EditAction::Kind::copy:
        case EditAction::Kind::cut:
        case EditAction::Kind::delete_:
            return sketchViewed && sceneSwitching_.hasSketchSelection();
        case EditAction::Kind::exitTool: return sketchViewed;
        case EditAction::Kind::resetCamera:
            return sceneSwitching_.documentScene() || sceneSwitching_.sketchScene();
        case EditAction::Kind::focusOnSelection:
            return sketchViewed || sceneSwitching_.documentScene();
        case EditAction::Kind::toggleWireframe:
            return sceneSwitching_.documentScene() != nullptr;
    }
    // Reached only for a kind without a case above; such a command counts as unavailable.
    return false;
}

void EditorHub::performEditAction(const EditAction& action) {
    if (!canPerformEditAction(action)) return;
    // Copies of the shared pointers keep both scenes alive until the command returns, even if
    // running it makes the hub let go of one.
    const std::shared_ptr<SketchSceneControl> sketch = sceneSwitching_.sketchScene();
    const std::shared_ptr<DocumentSceneControl> document = sceneSwitching_.documentScene();
    const bool sketchViewed = documentSessions_.viewedSketch() != nullptr;
    switch (action.kind) {
        case EditAction::Kind::paste:
            if (sketch) action.withConstraints ? sketch->pasteClipboard() : sketch->pasteClipboardGeometryOnly();
            return;
        case EditAction::Kind::copy:
            if (sketch) sketch->copySelection();
            return;
        case EditAction::Kind::cut:
            if (sketch) sketch->cutSelection();
            return;
        case EditAction::Kind::delete_:
            if (sketch) sketch->deleteSelection();
            return;
        case EditAction::Kind::exitTool:
            if (sketch) sketch->exitTool();
            return;
        case EditAction::Kind::resetCamera:
            // The viewed sketch alone picks the camera. While one is viewed, a missing sketch
            // scene means nothing happens, rather than the document camera moving instead.
            if (sketchViewed) {
                if (sketch) sketch->resetCamera();
            } else if (document) {
                document->resetCamera();
            }
            return;
        case EditAction::Kind::focusOnSelection:
            if (sketchViewed) {
                if (sketch) sketch->centerOnSelection();
            } else if (document) {
                document->focusOnSelection();
            }
            return;
        case EditAction::Kind::toggleWireframe:
            sceneSwitching_.toggleWireframe();
            return;
    }
}

std::optional<double> EditorHub::constraintValueResult(std::string_view input,
                                                           std::optional<DOdi::UnitSystem> unitSystem) const {
    if (!unitSystem) {
        // Looked up only when the caller gave no unit system, so an explicit one wins over the
        // current part's.
        const DOdi::PartV1_0* part = documentSessions_.currentPartValue();
        unitSystem = part != nullptr ? part->unitSystem : DOdi::UnitSystem::mmgs;
    }
    const std::optional<DOdi::ParsedValue> parsed = DOdi::parseValue(input);
    if (!parsed) return std::nullopt;
    // A bare number is in document units already: the length unit, or degrees for an angle. The
    // suffix's kind alone decides the conversion, whatever the constraint measures.
    if (!parsed->unit) return parsed->value;
    // Every unit that is not a length is converted to degrees. With millimetres as the length
    // unit, a value of 2 inches comes out as 50.8, while an angle ignores the unit system
    // altogether.
    const DOdi::Unit target = DOdi::kind(*parsed->unit) == DOdi::UnitKind::length ? unitSystem->lengthUnit : DOdi::Unit::deg;
    return DOdi::convert(parsed->value, *parsed->unit, target);
}

}  // namespace zintrel
