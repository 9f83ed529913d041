// The current assembly flattened into its part occurrences, with derived ids, world placements and
// component paths. Nothing is cached: every call walks the tree afresh.
#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/EditorHub/internal/AssemblyWalk.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

using editorhub::enterLinkedAssembly;
using editorhub::linkedSession;
using editorhub::LinkedTrail;

// Every part occurrence below `assembly`, depth first in entry order, a sub-assembly's where its
// entry stands: visit(derived id, part, world transform, component path, leaf entry id).
// `ancestorsXored` is the exclusive-or of every id of `ancestors`.
template <class Visit>
void forEachOccurrence(const DOdi::Assembly& assembly, const DOdi::EntryTransform& parent, std::vector<UUID>& ancestors,
                       const UUID& ancestorsXored, const LinkedSessions& sessions, LinkedTrail& trail, Visit& visit) {
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        // Placements accumulate on the way down: each entry's transform is applied within its
        // parent's world placement, so the visitor receives the full one.
        const DOdi::EntryTransform world = parent.composed(entry.transform);
        const auto descend = [&](const DOdi::Assembly& sub) {
            // One vector serves the whole walk, so the push must be undone after the recursion or
            // the next sibling would get this entry in its path. The combined id needs no undoing,
            // as each level is handed its own.
            ancestors.push_back(entry.id());
            forEachOccurrence(sub, world, ancestors, ancestorsXored.xored(entry.id()), sessions, trail, visit);
            ancestors.pop_back();
        };
        const auto leaf = [&](const DOdi::PartV1_0& part) {
            // The derived id tells apart occurrences of one entry reached by different ways: an
            // assembly file linked by entries E1 and E2 and holding part entry P yields P^E1 and
            // P^E2. The path is lent read-only and changes as the walk goes on, so a visitor that
            // keeps it must copy it.
            visit(entry.id().xored(ancestorsXored), part, world, static_cast<const std::vector<UUID>&>(ancestors),
                  entry.id());
        };
        std::visit(Overloaded{[&](const DOdi::InlinePart& inline_) { leaf(inline_.part); },
                              [&](const DOdi::InlineAssembly& inline_) { descend(*inline_.assembly); },
                              [&](const DOdi::ExternalPart& link) {
                                  // A linked part without a session is left out silently, so the
                                  // results can hold fewer parts than the tree has part entries.
                                  if (const OpenFileSession* session = linkedSession(sessions, link.reference.partId))
                                      leaf(session->part());
                              },
                              [&](const DOdi::ExternalAssembly& link) {
                                  // Null skips the link and everything below it. The trail is left
                                  // only after a successful entry and once the subtree is done,
                                  // which keeps entries and leaves paired.
                                  if (const DOdi::Assembly* linked = enterLinkedAssembly(sessions, link.reference, trail)) {
                                      descend(*linked);
                                      trail.leave();
                                  }
                              },
                              [&](const DOdi::PartInstance& instance) {
                                  // Instances are looked up in the assembly that directly holds
                                  // them, not in one further up. An id missing there yields no
                                  // occurrence.
                                  const auto shared = assembly.sharedParts.find(instance.partId);
                                  if (shared != assembly.sharedParts.end()) leaf(shared->second);
                              }},
                   entry.kind);
    }
}

// Starts the walk: copies the path so that the recursion can push and pop on it, and combines its
// ids first. A walk started below ancestors A and B therefore gives entry P the id P^A^B, as a
// walk from the root would.
template <class Visit>
void forEachOccurrence(const DOdi::Assembly& assembly, const DOdi::EntryTransform& parent,
                       const std::vector<UUID>& ancestorPath, const LinkedSessions& sessions, Visit visit) {
    std::vector<UUID> ancestors = ancestorPath;
    UUID xored;
    for (const UUID& id : ancestorPath) xored = xored.xored(id);
    // The trail starts afresh for each walk; linked files that ancestorPath already passes through
    // are not entered in it.
    LinkedTrail trail;
    forEachOccurrence(assembly, parent, ancestors, xored, sessions, trail, visit);
}

}  // namespace

// Yields one copy per occurrence, not per distinct part: a shared part with three instances
// appears three times. Links are resolved through this hub's sessions, whichever assembly is
// passed.
std::vector<DOdi::PartV1_0> EditorHub::collectParts(const DOdi::Assembly& assembly) const {
    std::vector<DOdi::PartV1_0> parts;
    forEachOccurrence(assembly, DOdi::EntryTransform::identity, {}, documentSessions_.linkedSessions(),
                      [&](const UUID&, const DOdi::PartV1_0& part, const DOdi::EntryTransform&,
                          const std::vector<UUID>&, const UUID&) { parts.push_back(part); });
    return parts;
}

// For ids and placements that agree with a walk from the root, parentTransform must be the world
// placement of the assembly that ancestorPath leads to.
std::vector<EditorHub::CollectedPart> EditorHub::collectPartsWithIds(const DOdi::Assembly& assembly,
                                                                            const DOdi::EntryTransform& parentTransform,
                                                                            const std::vector<UUID>& ancestorPath) const {
    std::vector<CollectedPart> records;
    forEachOccurrence(assembly, parentTransform, ancestorPath, documentSessions_.linkedSessions(),
                      [&](const UUID& id, const DOdi::PartV1_0& part, const DOdi::EntryTransform& world,
                          const std::vector<UUID>& componentPath, const UUID& leafEntryId) {
                          records.push_back(CollectedPart{id, part, world, componentPath, leafEntryId});
                      });
    return records;
}

// Without a primary assembly the result is empty, even if a single part is open.
std::vector<DOdi::PartV1_0> EditorHub::allAssemblyParts() const {
    const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary();
    return assembly != nullptr ? collectParts(*assembly) : std::vector<DOdi::PartV1_0>{};
}

// The ids come from the same walk as those of the other queries here, so results can be matched by
// id while the document and its sessions stay unchanged.
std::vector<EditorHub::PartWithId> EditorHub::allAssemblyPartsWithIds() const {
    std::vector<PartWithId> parts;
    if (const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary()) {
        forEachOccurrence(*assembly, DOdi::EntryTransform::identity, {}, documentSessions_.linkedSessions(),
                          [&](const UUID& id, const DOdi::PartV1_0& part, const DOdi::EntryTransform&,
                              const std::vector<UUID>&, const UUID&) {
                              parts.push_back(PartWithId{id, part});
                          });
    }
    return parts;
}

// The walk starts from identity, so the transforms are relative to the top assembly.
std::vector<CADDocumentDataSource::PartWithTransform> EditorHub::allAssemblyPartsWithTransforms() const {
    std::vector<PartWithTransform> parts;
    if (const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary()) {
        forEachOccurrence(*assembly, DOdi::EntryTransform::identity, {}, documentSessions_.linkedSessions(),
                          [&](const UUID& id, const DOdi::PartV1_0& part, const DOdi::EntryTransform& world,
                              const std::vector<UUID>&, const UUID&) {
                              parts.push_back(PartWithTransform{id, part, world});
                          });
    }
    return parts;
}

DocumentLook EditorHub::lookOfDocument() const {
    DocumentLook look;
    // The part and the assembly are read independently; whichever is absent leaves its field of
    // the look as constructed.
    if (const DOdi::PartV1_0* part = documentSessions_.currentPartValue()) look.part = part->properties;
    if (const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary()) {
        forEachOccurrence(*assembly, DOdi::EntryTransform::identity, {}, documentSessions_.linkedSessions(),
                          [&](const UUID& id, const DOdi::PartV1_0& part, const DOdi::EntryTransform& world,
                              const std::vector<UUID>&, const UUID&) {
                              // Should two occurrences derive the same id, the later one in walk
                              // order replaces the earlier, whereas the list queries keep both.
                              look.assemblyParts.insert_or_assign(id, DocumentLook::PlacedPart{part.properties, world});
                          });
    }
    return look;
}

// The way back from a derived id to its entries, since an exclusive-or cannot be split into the
// ids it was made of. Part entry P inside sub-assembly entry S is stored under P^S with path [S]
// and leaf P; a top-level part has an empty path.
std::map<UUID, CADDocumentDataSource::ComponentPath> EditorHub::assemblyComponentPathMap() const {
    std::map<UUID, ComponentPath> paths;
    if (const DOdi::Assembly* assembly = documentSessions_.assemblyOfPrimary()) {
        forEachOccurrence(*assembly, DOdi::EntryTransform::identity, {}, documentSessions_.linkedSessions(),
                          [&](const UUID& id, const DOdi::PartV1_0&, const DOdi::EntryTransform&,
                              const std::vector<UUID>& componentPath, const UUID& leafEntryId) {
                              paths.insert_or_assign(id, ComponentPath{componentPath, leafEntryId});
                          });
    }
    return paths;
}

}  // namespace zintrel
