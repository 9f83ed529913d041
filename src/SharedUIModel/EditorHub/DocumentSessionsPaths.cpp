// The selection's paths through the assembly tree: finding the part that holds a selected id (the
// selected part's path kept until a read it was found from changes), reading and writing the part
// at a path, and the window's document context.
#include <span>
#include <type_traits>

#include "SharedUIModel/EditorHub/DocumentSessions.hpp"
#include "SharedUIModel/EditorHub/SceneSwitching.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

using editorhub::assemblyOf;
using editorhub::enterLinkedAssembly;
using editorhub::linkedSession;
using editorhub::LinkedTrail;
using Path = std::span<const std::size_t>;

using editorhub::sameId;

bool hasFeature(const DOdi::PartV1_0& part, const UUID& id) { return editorhub::findFeature(part, id) != nullptr; }

PartPath prepended(std::size_t index, PartPath rest) {
    rest.insert(rest.begin(), index);
    return rest;
}

// The first entry of `assembly` (and below) that the target names: its own id, its part's id or a
// feature's, a link's partId, or a feature reached through a linked assembly or a shared part
// under the id xored with that entry's id.
std::optional<PartPath> search(const DOdi::Assembly& assembly, const UUID& target, const LinkedSessions& sessions,
                               LinkedTrail& trail) {
    for (std::size_t i = 0; i < assembly.entries.size(); ++i) {
        const DOdi::AssemblyEntry& entry = assembly.entries[i];
        if (sameId(entry.id(), target)) return PartPath{i};
        const auto match = Overloaded{
            [&](const DOdi::InlinePart& inline_) -> std::optional<PartPath> {
                if (sameId(inline_.part.id(), target) || hasFeature(inline_.part, target)) return PartPath{i};
                return std::nullopt;
            },
            [&](const DOdi::InlineAssembly& inline_) -> std::optional<PartPath> {
                if (auto found = search(*inline_.assembly, target, sessions, trail)) return prepended(i, std::move(*found));
                return std::nullopt;
            },
            [&](const DOdi::ExternalPart& link) -> std::optional<PartPath> {
                if (sameId(link.reference.partId, target)) return PartPath{i};
                const OpenFileSession* session = linkedSession(sessions, link.reference.partId);
                if (session != nullptr && hasFeature(session->part(), target)) return PartPath{i};
                return std::nullopt;
            },
            [&](const DOdi::ExternalAssembly& link) -> std::optional<PartPath> {
                if (sameId(link.reference.partId, target)) return PartPath{i};
                const DOdi::Assembly* linked = enterLinkedAssembly(sessions, link.reference, trail);
                if (linked == nullptr) return std::nullopt;
                std::optional<PartPath> found = search(*linked, target.xored(entry.id()), sessions, trail);
                trail.leave();
                if (found) return prepended(i, std::move(*found));
                return std::nullopt;
            },
            [&](const DOdi::PartInstance& instance) -> std::optional<PartPath> {
                if (sameId(instance.partId, target)) return PartPath{i};
                const auto shared = assembly.sharedParts.find(instance.partId);
                if (shared == assembly.sharedParts.end()) return std::nullopt;
                if (hasFeature(shared->second, target.xored(entry.id())) || hasFeature(shared->second, target))
                    return PartPath{i};
                return std::nullopt;
            }};
        if (std::optional<PartPath> found = std::visit(match, entry.kind)) return found;
    }
    return std::nullopt;
}

// The part the path addresses, inside `assembly` or in a linked session; null when it leads nowhere.
const DOdi::PartV1_0* partAtPath(const DOdi::Assembly& assembly, Path path, const LinkedSessions& sessions) {
    if (path.empty() || path[0] >= assembly.entries.size()) return nullptr;
    const DOdi::AssemblyEntry& entry = assembly.entries[path[0]];
    const Path rest = path.subspan(1);
    return std::visit(
        Overloaded{[&](const DOdi::InlinePart& inline_) { return rest.empty() ? &inline_.part : nullptr; },
                   [&](const DOdi::InlineAssembly& inline_) { return partAtPath(*inline_.assembly, rest, sessions); },
                   [&](const DOdi::ExternalPart& link) -> const DOdi::PartV1_0* {
                       // The linked part, whatever the rest of the path says.
                       const OpenFileSession* session = linkedSession(sessions, link.reference.partId);
                       return session != nullptr ? &session->part() : nullptr;
                   },
                   [&](const DOdi::ExternalAssembly& link) -> const DOdi::PartV1_0* {
                       const OpenFileSession* session = linkedSession(sessions, link.reference.partId);
                       const DOdi::Assembly* linked = session != nullptr ? assemblyOf(*session) : nullptr;
                       return linked != nullptr ? partAtPath(*linked, rest, sessions) : nullptr;
                   },
                   [&](const DOdi::PartInstance& instance) -> const DOdi::PartV1_0* {
                       const auto shared = assembly.sharedParts.find(instance.partId);
                       return rest.empty() && shared != assembly.sharedParts.end() ? &shared->second : nullptr;
                   }},
        entry.kind);
}

// Whether the path ends at an inline or shared part of `assembly` itself (through inline
// sub-assemblies only), so that a write there changes this assembly value.
bool landsInside(const DOdi::Assembly& assembly, Path path) {
    if (path.empty() || path[0] >= assembly.entries.size()) return false;
    const DOdi::AssemblyEntryKind& kind = assembly.entries[path[0]].kind;
    const Path rest = path.subspan(1);
    if (const auto* sub = std::get_if<DOdi::InlineAssembly>(&kind)) return landsInside(*sub->assembly, rest);
    return rest.empty() && (std::holds_alternative<DOdi::InlinePart>(kind) || std::holds_alternative<DOdi::PartInstance>(kind));
}

struct PartWrite {
    const DOdi::PartV1_0& part;
    const LinkedSessions& sessions;
    LinkedTrail trail;
    bool landed = false;  // the part was stored somewhere
    // The linked file that refused the part: another process is editing it.
    const OpenFileSession* refusedBy = nullptr;
};

void writeLinkedPart(const DOdi::FileReference& reference, PartWrite& write) {
    OpenFileSession* session = linkedSession(write.sessions, reference.partId);
    if (session == nullptr) return;
    if (!session->beginEditing()) {
        write.refusedBy = session;
        return;
    }
    session->setPart(write.part);
    session->setHasUnsavedChanges(true);
    session->scheduleAutoSave();
    write.landed = true;
}

template <class A>
bool writePart(Path path, A& assembly, PartWrite& write);

// The linked assembly is written as a whole: a copy updated along the rest of the path and stored
// back into its session, which becomes dirty when the part landed inside it.
void writeLinkedAssembly(const DOdi::FileReference& reference, Path rest, PartWrite& write) {
    OpenFileSession* session = linkedSession(write.sessions, reference.partId);
    if (session == nullptr || assemblyOf(*session) == nullptr) return;
    // Its file changes only when the part lands in the linked assembly itself (not in a file it
    // links in turn).
    if (landsInside(*assemblyOf(*session), rest) && !session->beginEditing()) {
        write.refusedBy = session;
        return;
    }
    if (!write.trail.enter(*session)) return;
    DOdi::DocumentV1_0 document = *session->document();
    const bool changed = writePart(rest, std::get<DOdi::Assembly>(document.content), write);
    write.trail.leave();
    session->setDocument(std::move(document));
    if (changed) {
        session->setHasUnsavedChanges(true);
        session->scheduleAutoSave();
    }
}

// Writes the part at the path; true exactly when `assembly` itself changed. Instantiated for a
// const assembly too, for paths known to end in a linked file: only the linked writes happen then.
template <class A>
bool writePart(Path path, A& assembly, PartWrite& write) {
    constexpr bool writable = !std::is_const_v<A>;
    if (path.empty() || path[0] >= assembly.entries.size()) return false;
    auto& entry = assembly.entries[path[0]];
    const Path rest = path.subspan(1);
    if (!rest.empty()) {
        if (auto* sub = std::get_if<DOdi::InlineAssembly>(&entry.kind)) return writePart(rest, *sub->assembly, write);
        if (const auto* link = std::get_if<DOdi::ExternalAssembly>(&entry.kind))
            writeLinkedAssembly(link->reference, rest, write);
        return false;
    }
    if (auto* inline_ = std::get_if<DOdi::InlinePart>(&entry.kind)) {
        if constexpr (writable) {
            inline_->part = write.part;  // the entry keeps its id and transform
            write.landed = true;
            return true;
        }
        return false;
    }
    if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry.kind)) {
        if constexpr (writable) {
            // Every instance of the shared part shows the new part.
            assembly.sharedParts.insert_or_assign(instance->partId, write.part);
            write.landed = true;
            return true;
        }
        return false;
    }
    if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry.kind)) writeLinkedPart(link->reference, write);
    return false;
}

}  // namespace

// ---- Search ----

PartPath DocumentSessions::findPartPath(const DOdi::Assembly& assembly, const UUID& target,
                                     const LinkedSessions& linkedSessions) {
    return findPartPathIfPresent(assembly, target, linkedSessions).value_or(PartPath{});
}

std::optional<PartPath> DocumentSessions::findPartPathIfPresent(const DOdi::Assembly& assembly, const UUID& target,
                                                             const LinkedSessions& linkedSessions) {
    LinkedTrail trail;
    return search(assembly, target, linkedSessions, trail);
}

PartPath DocumentSessions::findSelectedPartPath() const {
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    const std::optional<UUID>& selected = selectedFeatureID();
    if (assembly == nullptr || !selected) return {};
    return findPartPath(*assembly, *selected, linkedSessions());
}

// Whether the selection still lies at `path` once `part` is written there: only the inline part
// at the path changes, so every entry before it still does not match, and the path holds while the
// entry (or the new part) matches. A shared part is left out: its other instances change with it.
bool DocumentSessions::stillSelects(const DOdi::Assembly& assembly, const PartPath& path, const DOdi::PartV1_0& part) const {
    const SelectedPathCache& cache = *selectedPathCache_;
    const std::optional<UUID>& selected = selectedFeatureID_.untracked();
    if (!cache.valid || cache.path != path || !selected || path.empty()) return false;
    const DOdi::Assembly* level = &assembly;
    for (std::size_t step = 0; step + 1 < path.size(); ++step) level = level->entries[path[step]].subAssembly();
    const DOdi::AssemblyEntry& entry = level->entries[path.back()];
    if (!std::holds_alternative<DOdi::InlinePart>(entry.kind)) return false;
    return sameId(entry.id(), *selected) || sameId(part.id(), *selected) || hasFeature(part, *selected);
}

void DocumentSessions::SelectedPathCache::forget() {
    for (const Watch& watched : watches) watched.first->remove(watched.second.get());
    watches.clear();
    valid = false;
}

// One tracking per read, so that a change is told apart by its source: the pinned one keeps the
// path (watched again), any other forgets it and every remaining watch with it.
void DocumentSessions::SelectedPathCache::watch(const std::shared_ptr<SelectedPathCache>& cache,
                                             std::shared_ptr<observation::Registrar> source) {
    auto tracking = std::make_shared<observation::Tracking>();
    tracking->sources.push_back(source);
    tracking->onChange = [weakCache = std::weak_ptr<SelectedPathCache>(cache), weakSource = std::weak_ptr(source)] {
        const auto changed = weakCache.lock();
        if (!changed) return;
        const auto registrar = weakSource.lock();
        if (registrar && changed->pinned == registrar.get()) {
            changed->pinned = nullptr;  // once: a second change while writing is someone else's
            std::erase_if(changed->watches, [&](const Watch& watched) { return watched.first == registrar; });
            watch(changed, registrar);
            return;
        }
        changed->forget();
    };
    source->add(tracking);
    cache->watches.emplace_back(std::move(source), std::move(tracking));
}

PartPath DocumentSessions::selectedPartPath() const {
    SelectedPathCache& cache = *selectedPathCache_;
    if (cache.valid) {
        // A caller that tracks its reads depends on what the path was found from.
        for (const SelectedPathCache::Watch& watched : cache.watches) {
            std::shared_ptr<observation::Registrar> registrar = watched.first;
            observation::recordRead(registrar);
        }
        return cache.path;
    }
    std::vector<std::shared_ptr<observation::Registrar>> reads;
    {
        observation::FrameScope scope;
        cache.path = findSelectedPartPath();
        reads = scope.frame().reads;
    }
    for (std::shared_ptr<observation::Registrar>& registrar : reads) SelectedPathCache::watch(selectedPathCache_, std::move(registrar));
    cache.valid = true;
    return cache.path;
}

DocumentContext DocumentSessions::documentContext() const {
    if (viewedSketch() != nullptr) return DocumentContext::sketch(selectedPartPath());
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    if (assembly == nullptr) return DocumentContext::part({});
    PartPath path = selectedPartPath();
    if (path.empty() || partAtPath(*assembly, path, linkedSessions()) == nullptr) return DocumentContext::assembly();
    return DocumentContext::part(std::move(path));
}

// ---- Reading and writing at a path ----

std::optional<DOdi::PartV1_0> DocumentSessions::resolvePartRecursive(const DOdi::Assembly& assembly,
                                                                  const PartPath& path) const {
    const DOdi::PartV1_0* part = partAtPath(assembly, path, linkedSessions());
    return part != nullptr ? std::optional<DOdi::PartV1_0>(*part) : std::nullopt;
}

const DOdi::PartV1_0* DocumentSessions::currentPartValue() const {
    const DOdi::Assembly* assembly = assemblyOfPrimary();
    if (assembly == nullptr) {
        const std::shared_ptr<OpenFileSession>& session = primarySession();
        return session ? &session->part() : nullptr;
    }
    const PartPath path = selectedPartPath();
    return path.empty() ? nullptr : partAtPath(*assembly, path, linkedSessions());
}

bool DocumentSessions::updatePartAtPath(const PartPath& path, DOdi::Assembly& assembly, const DOdi::PartV1_0& part) {
    PartWrite write{part, linkedSessions(), {}};
    const bool changed = writePart(Path(path), assembly, write);
    if (write.refusedBy != nullptr) refuseEditOf(*write.refusedBy);
    return changed;
}

bool DocumentSessions::setCurrentPart(std::optional<DOdi::PartV1_0> part) {
    const SceneSwitching::DocumentRefreshBatch batch(scenes_);
    bool landed = false;
    const std::shared_ptr<OpenFileSession> session = primarySession();
    if (part && session) {
        if (const DOdi::Assembly* assembly = assemblyOfPrimary()) {
            const PartPath path = selectedPartPath();
            if (path.empty()) return false;  // no part chosen: nothing is written, nothing bumped
            PartWrite write{*part, linkedSessions(), {}};
            if (landsInside(*assembly, path)) {
                // Changed in place: copying a large assembly for one part would cost more than the
                // edit itself. An in-place change always notifies the document's observers.
                struct Pin {
                    SelectedPathCache& cache;
                    ~Pin() { cache.pinned = nullptr; }
                } pin{*selectedPathCache_};
                if (stillSelects(*assembly, path, *part)) {
                    observation::FrameScope scope;
                    session->document();
                    pin.cache.pinned = scope.frame().reads.front().get();
                }
                session->modifyDocument([&](std::optional<DOdi::DocumentV1_0>& document) {
                    writePart(Path(path), std::get<DOdi::Assembly>(document->content), write);
                });
            } else {
                writePart(Path(path), *assembly, write);
            }
            landed = write.landed;
            if (write.refusedBy != nullptr) refuseEditOf(*write.refusedBy);
        } else {
            session->setPart(*part);
            landed = true;
            const std::optional<DOdi::DocumentV1_0>& document = session->document();
            if (document && std::holds_alternative<DOdi::PartV1_0>(document->content))
                session->setDocument(DOdi::DocumentV1_0{document->metadata, std::move(*part)});
        }
    }
    documentWritten();
    return landed;
}

}  // namespace zintrel
