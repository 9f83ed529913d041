// Assemblies: entries placing parts and nested assemblies by rigid transforms, shared part
// definitions, and the mates tying components together, with the walks along component paths and
// the recursive bookkeeping of mates.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Document/Mates.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Values/EntryTransform.hpp"

namespace zintrel::DOdi {

class Assembly;

// A link to another document file, by its path relative to the folder of the linking document.
struct FileReference {
    std::string relativePath;
    UUID partId;  // the linked part's id when the link was made (a fresh id for linked assemblies)
    std::optional<std::string> displayName;

    bool operator==(const FileReference&) const = default;
};

// A nested assembly held by value: copying copies the whole subtree, and equality compares it.
class AssemblyBox {
public:
    explicit AssemblyBox(Assembly assembly);
    AssemblyBox(const AssemblyBox& other);
    AssemblyBox(AssemblyBox&&) noexcept;
    AssemblyBox& operator=(const AssemblyBox& other);
    AssemblyBox& operator=(AssemblyBox&&) noexcept;
    ~AssemblyBox();

    const Assembly& operator*() const { return *value_; }
    Assembly& operator*() { return *value_; }
    const Assembly* operator->() const { return value_.get(); }
    Assembly* operator->() { return value_.get(); }

    bool operator==(const AssemblyBox& other) const;

private:
    std::unique_ptr<Assembly> value_;  // never null
};

struct InlinePart {
    PartV1_0 part;
    bool operator==(const InlinePart&) const = default;
};
struct InlineAssembly {
    AssemblyBox assembly;
    bool operator==(const InlineAssembly&) const = default;
};
struct ExternalPart {
    FileReference reference;
    bool operator==(const ExternalPart&) const = default;
};
struct ExternalAssembly {
    FileReference reference;
    bool operator==(const ExternalAssembly&) const = default;
};
// An instance of the shared part stored under partId in the holding assembly's sharedParts.
struct PartInstance {
    UUID partId;
    std::optional<std::string> displayName;  // overrides the shared part's name
    bool operator==(const PartInstance&) const = default;
};

// What an entry holds or links to, in case order.
using AssemblyEntryKind = std::variant<InlinePart, InlineAssembly, ExternalPart, ExternalAssembly, PartInstance>;

class AssemblyEntry {
public:
    AssemblyEntry(UUID id, AssemblyEntryKind entryKind, EntryTransform placement)
        : id_(id), kind(std::move(entryKind)), transform(placement) {}

    // A fresh id and the identity transform.
    static AssemblyEntry inlinePart(PartV1_0 part);
    static AssemblyEntry inlineAssembly(Assembly assembly);
    static AssemblyEntry externalPart(FileReference reference);
    static AssemblyEntry externalAssembly(FileReference reference);
    static AssemblyEntry partInstance(UUID partId, std::optional<std::string> displayName = std::nullopt);

    const UUID& id() const { return id_; }

    // The nested assembly of an inline sub-assembly entry, or null.
    const Assembly* subAssembly() const;
    Assembly* subAssembly();

    // The name lists and mate labels show, given the assembly that holds the entry: the part's or
    // sub-assembly's name; a link's display name or its file name without folders and extension;
    // an instance's display name, else its shared part's name, else "Part".
    std::string displayName(const Assembly& holder) const;

    bool operator==(const AssemblyEntry&) const = default;

private:
    UUID id_;

public:
    AssemblyEntryKind kind;
    EntryTransform transform;
};

// The part a reference shows and the innermost assembly holding its entry; valid while the
// assembly walked lives unchanged.
struct ResolvedComponent {
    const PartV1_0* part;
    const Assembly* assembly;
};

class Assembly {
public:
    // A fresh id.
    Assembly(std::string assemblyName, std::vector<AssemblyEntry> components, std::map<UUID, PartV1_0> parts,
             std::vector<AssemblyMate> relations);
    Assembly(UUID assemblyId, std::string assemblyName, std::vector<AssemblyEntry> components,
             std::map<UUID, PartV1_0> parts, std::vector<AssemblyMate> relations)
        : id(assemblyId),
          name(std::move(assemblyName)),
          entries(std::move(components)),
          sharedParts(std::move(parts)),
          mates(std::move(relations)) {}

    // The first entry with the id, or null.
    const AssemblyEntry* entry(const UUID& entryId) const;
    AssemblyEntry* entry(const UUID& entryId);

    // ---- Mates anywhere in the tree: own mates first, then inline sub-assemblies depth first in
    // entry order; linked assemblies are never searched. At most one mate changes per call, and
    // nothing changes when the id is not found.
    std::optional<AssemblyMate> findMate(const UUID& mateId) const;
    bool updateMateRecursive(const AssemblyMate& mate);
    bool flipMateRecursive(const UUID& mateId);
    bool removeMateRecursive(const UUID& mateId);
    // Moves each of this assembly's own mates into the deepest inline sub-assembly that both its
    // references' paths run through, dropping the shared leading run from the paths; the number
    // moved. A second call moves nothing.
    int rescopeMates();
    // Appends the mate to the mates of the inline sub-assembly the path of entry ids leads to (the
    // first entry with each id, level by level; this assembly for the empty path). False, changing
    // nothing, when a step names no entry or an entry that is no inline sub-assembly.
    static bool insertMateAtPath(Assembly& assembly, std::span<const UUID> path, const AssemblyMate& mate);

    // ---- Component paths (entry ids, outermost first, through inline sub-assemblies only).
    // The leaf's placement in this assembly's frame: the transforms of the path's entries and of
    // the leaf composed in order.
    std::optional<EntryTransform> composeWorldTransform(const std::vector<UUID>& componentPath,
                                                        const UUID& entryId) const;
    // The part the reference's leaf entry shows (inline, or a shared part of the innermost
    // assembly) and that assembly; nothing for a missing step or another kind of leaf.
    std::optional<ResolvedComponent> resolveComponentPath(const GeometricReference& reference) const;
    // Whether the reference's path and leaf still exist; a path running into a linked assembly
    // counts as valid, as its contents are not known here.
    bool isValidReference(const GeometricReference& reference) const;

    bool operator==(const Assembly&) const = default;

    UUID id;
    std::string name;
    std::vector<AssemblyEntry> entries;
    std::map<UUID, PartV1_0> sharedParts;
    std::vector<AssemblyMate> mates;

private:
    // Applies `change` to the first mate with the id, searching as findMate does.
    template <class Change>
    bool changeMateRecursive(const UUID& mateId, Change&& change);
};

}  // namespace zintrel::DOdi

namespace zintrel {
// "relativePath" and "partId" required, "displayName" only when present.
template <>
struct Codec<DOdi::FileReference> {
    static void encode(Encoder& encoder, const DOdi::FileReference& reference);
    static DOdi::FileReference decode(const Decoder& decoder);
};
// {"inlinePart" | "inlineAssembly" | "externalPart" | "externalAssembly": {"_0": payload}} or
// {"partInstance": {"partId", "displayName"?}}; exactly one known case key.
template <>
struct Codec<DOdi::AssemblyEntryKind> {
    static void encode(Encoder& encoder, const DOdi::AssemblyEntryKind& kind);
    static DOdi::AssemblyEntryKind decode(const Decoder& decoder);
};
// Writes "id", "kind", "transform". Reads the keyed form when "id" and "kind" decode (a missing or
// malformed transform is the identity); otherwise the same value as a bare kind, with a fresh id
// and the identity transform, as the oldest files stored entries.
template <>
struct Codec<DOdi::AssemblyEntry> {
    static void encode(Encoder& encoder, const DOdi::AssemblyEntry& entry);
    static DOdi::AssemblyEntry decode(const Decoder& decoder);
};
// All five keys written; only "entries" required: a fresh id, "Sub-Assembly", no shared parts and
// no mates when missing.
template <>
struct Codec<DOdi::Assembly> {
    static void encode(Encoder& encoder, const DOdi::Assembly& assembly);
    static DOdi::Assembly decode(const Decoder& decoder);
};
}  // namespace zintrel
