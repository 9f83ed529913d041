// Assembly entries and their display names, component-path walks, mate bookkeeping and the stored
// forms of assemblies.
#include "ZintrelCore/Document/Assembly.hpp"

#include <algorithm>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/NestingDepth.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {

// The box's special members are defined here rather than in the header, because Assembly is still
// incomplete there: it holds entries, which can hold a box again. Creating, copying or deleting
// the owned value needs the complete type.
AssemblyBox::AssemblyBox(Assembly assembly) : value_(std::make_unique<Assembly>(std::move(assembly))) {}
AssemblyBox::AssemblyBox(const AssemblyBox& other) : value_(std::make_unique<Assembly>(*other.value_)) {}
// Moving hands over the pointer without touching the tree, so a moved-from box owns nothing and
// may only be destroyed or assigned to.
AssemblyBox::AssemblyBox(AssemblyBox&&) noexcept = default;
AssemblyBox& AssemblyBox::operator=(const AssemblyBox& other) {
    // The new tree is built completely before the old one is released. A copy that throws
    // therefore leaves the box as it was, and assigning from a box nested inside this one's own
    // tree still reads live data.
    if (this != &other) value_ = std::make_unique<Assembly>(*other.value_);
    return *this;
}
AssemblyBox& AssemblyBox::operator=(AssemblyBox&&) noexcept = default;
AssemblyBox::~AssemblyBox() = default;
// Compares the assemblies themselves; a defaulted comparison would compare the pointers, and two
// equal copies would differ.
bool AssemblyBox::operator==(const AssemblyBox& other) const { return *value_ == *other.value_; }

// Each factory call draws a new id, so two entries made from the same part never share an
// identity, and they compare unequal although their contents match.
AssemblyEntry AssemblyEntry::inlinePart(PartV1_0 part) {
    return {UUID::random(), InlinePart{std::move(part)}, EntryTransform::identity};
}
AssemblyEntry AssemblyEntry::inlineAssembly(Assembly assembly) {
    return {UUID::random(), InlineAssembly{AssemblyBox(std::move(assembly))}, EntryTransform::identity};
}
AssemblyEntry AssemblyEntry::externalPart(FileReference reference) {
    return {UUID::random(), ExternalPart{std::move(reference)}, EntryTransform::identity};
}
AssemblyEntry AssemblyEntry::externalAssembly(FileReference reference) {
    return {UUID::random(), ExternalAssembly{std::move(reference)}, EntryTransform::identity};
}
// The id is not checked here, as the holding assembly is unknown at this point. It is looked up in
// sharedParts whenever the entry is named or resolved.
AssemblyEntry AssemblyEntry::partInstance(UUID partId, std::optional<std::string> displayName) {
    return {UUID::random(), PartInstance{partId, std::move(displayName)}, EntryTransform::identity};
}

// A linked assembly gives null just like a part does, which is why every walk built on this stops
// at links.
const Assembly* AssemblyEntry::subAssembly() const {
    const auto* inlineAssembly = std::get_if<InlineAssembly>(&kind);
    return inlineAssembly == nullptr ? nullptr : &*inlineAssembly->assembly;
}

// The pointer leads into this entry's own box, so changes made through it change the tree in
// place; the mate edits below depend on that.
Assembly* AssemblyEntry::subAssembly() {
    auto* inlineAssembly = std::get_if<InlineAssembly>(&kind);
    return inlineAssembly == nullptr ? nullptr : &*inlineAssembly->assembly;
}

namespace {
// The file name of a relative path without folders and without its last extension.
std::string bareFileName(const std::string& relativePath) {
    // Without a slash the whole path is the name. For example, "parts/bracket.v2.dat" first
    // becomes "bracket.v2.dat", and the erase below then leaves "bracket.v2".
    const std::size_t slash = relativePath.find_last_of('/');
    std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot in first position is kept, since cutting there would leave an empty name: ".dat" stays
    // ".dat".
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

// A display name that is set wins even if it is an empty string; only an absent one falls back to
// the path.
std::string linkName(const FileReference& reference) {
    return reference.displayName ? *reference.displayName : bareFileName(reference.relativePath);
}
}  // namespace

// The holder must be the assembly whose entries directly contain this one. With an outer assembly,
// a part instance would be looked up in the wrong sharedParts and could get the fallback name or
// another part's name.
std::string AssemblyEntry::displayName(const Assembly& holder) const {
    return std::visit(Overloaded{
                          [](const InlinePart& p) { return p.part.name; },
                          [](const InlineAssembly& a) { return a.assembly->name; },
                          [](const ExternalPart& e) { return linkName(e.reference); },
                          [](const ExternalAssembly& e) { return linkName(e.reference); },
                          [&holder](const PartInstance& instance) {
                              if (instance.displayName) return *instance.displayName;
                              const auto shared = holder.sharedParts.find(instance.partId);
                              return shared == holder.sharedParts.end() ? std::string("Part") : shared->second.name;
                          },
                      },
                      kind);
}

Assembly::Assembly(std::string assemblyName, std::vector<AssemblyEntry> components, std::map<UUID, PartV1_0> parts,
                   std::vector<AssemblyMate> relations)
    : Assembly(UUID::random(), std::move(assemblyName), std::move(components), std::move(parts),
               std::move(relations)) {}

// A linear search, so the first entry wins if ids repeat. The pointer leads into the entries
// vector and must not be kept across insertions or removals there.
const AssemblyEntry* Assembly::entry(const UUID& entryId) const {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&entryId](const AssemblyEntry& e) { return e.id() == entryId; });
    return found == entries.end() ? nullptr : &*found;
}

AssemblyEntry* Assembly::entry(const UUID& entryId) {
    // Casting the const away is sound because this overload runs only on a non-const assembly; it
    // keeps one search for both.
    return const_cast<AssemblyEntry*>(static_cast<const Assembly&>(*this).entry(entryId));
}

// Returns a copy, so editing the result does not affect the tree; use updateMateRecursive to write
// a changed mate back.
std::optional<AssemblyMate> Assembly::findMate(const UUID& mateId) const {
    for (const AssemblyMate& mate : mates)
        if (mate.id() == mateId) return mate;
    for (const AssemblyEntry& e : entries)
        if (const Assembly* sub = e.subAssembly())
            if (auto found = sub->findMate(mateId)) return found;
    return std::nullopt;
}

// Finds the mate and hands `change` both the owning list and the position in it, so that one
// search serves replacing, flipping and erasing.
template <class Change>
bool Assembly::changeMateRecursive(const UUID& mateId, Change&& change) {
    const auto own =
        std::find_if(mates.begin(), mates.end(), [&mateId](const AssemblyMate& m) { return m.id() == mateId; });
    if (own != mates.end()) {
        // `change` may erase the element, which invalidates `own`, so the function returns without
        // using the iterator again.
        change(mates, own);
        return true;
    }
    // Each sub-assembly is changed in place inside its own entry, which keeps the entry's id and
    // transform; a search that finds nothing changes nothing.
    for (AssemblyEntry& e : entries)
        if (Assembly* sub = e.subAssembly())
            if (sub->changeMateRecursive(mateId, change)) return true;
    return false;
}

// The mate's own id selects what gets replaced, and every other field is overwritten. The mate
// stays in the assembly where it was found, even if its new paths would suit another level.
bool Assembly::updateMateRecursive(const AssemblyMate& mate) {
    return changeMateRecursive(mate.id(), [&mate](std::vector<AssemblyMate>&, auto at) { *at = mate; });
}

bool Assembly::flipMateRecursive(const UUID& mateId) {
    return changeMateRecursive(mateId, [](std::vector<AssemblyMate>&, auto at) { at->flipped = !at->flipped; });
}

bool Assembly::removeMateRecursive(const UUID& mateId) {
    return changeMateRecursive(mateId, [](std::vector<AssemblyMate>& list, auto at) { list.erase(at); });
}

// Each call consumes one id and descends one level. The append is the last step, so a path that
// fails halfway has changed nothing.
bool Assembly::insertMateAtPath(Assembly& assembly, std::span<const UUID> path, const AssemblyMate& mate) {
    if (path.empty()) {
        assembly.mates.push_back(mate);
        return true;
    }
    AssemblyEntry* step = assembly.entry(path.front());
    if (step == nullptr) return false;
    Assembly* sub = step->subAssembly();
    if (sub == nullptr) return false;
    return insertMateAtPath(*sub, path.subspan(1), mate);
}

// Paths are relative to the assembly that owns the mate, so moving a mate n levels down means
// cutting n leading ids from both paths. Only this assembly's own mates are looked at; those
// already inside sub-assemblies stay put.
int Assembly::rescopeMates() {
    std::vector<AssemblyMate> kept;
    int moved = 0;
    const std::vector<AssemblyMate> own = mates;
    for (const AssemblyMate& mate : own) {
        const std::vector<UUID>& pathA = mate.referenceA.componentPath;
        // A mate with one reference is compared with itself, so its whole path counts as shared
        // and it moves to the assembly that directly holds its entry.
        const std::vector<UUID>& pathB = mate.referenceB ? mate.referenceB->componentPath : pathA;
        // Counts the leading ids both paths share. With paths [S, T, U] and [S, T, V], n is 2: the
        // mate moves into T and its paths become [U] and [V]. The four-iterator form of mismatch
        // stops at the shorter path, so unequal lengths are fine.
        const std::size_t n = static_cast<std::size_t>(
            std::mismatch(pathA.begin(), pathA.end(), pathB.begin(), pathB.end()).first - pathA.begin());
        // Nothing shared, or an empty path, means that this assembly is already the right owner.
        if (n == 0) {
            kept.push_back(mate);
            continue;
        }
        // The trimming is done on a copy, because the original with its full paths is needed if
        // the insertion fails, and pathA still supplies the route.
        AssemblyMate movedMate = mate;
        movedMate.referenceA.componentPath.erase(movedMate.referenceA.componentPath.begin(),
                                                 movedMate.referenceA.componentPath.begin() + static_cast<std::ptrdiff_t>(n));
        if (movedMate.referenceB)
            movedMate.referenceB->componentPath.erase(
                movedMate.referenceB->componentPath.begin(),
                movedMate.referenceB->componentPath.begin() + static_cast<std::ptrdiff_t>(n));
        // The route is the untrimmed leading run, read from this assembly. If it meets a missing
        // entry or a linked assembly, the mate is kept here with its paths unchanged, so no mate
        // is lost.
        if (insertMateAtPath(*this, std::span(pathA.data(), n), movedMate))
            ++moved;
        else
            kept.push_back(mate);
    }
    // Replaces the list with the mates that stayed, in their old order. Since n is at least 1 for
    // a moved mate, the insertions went into sub-assemblies and not into this list.
    mates = std::move(kept);
    return moved;
}

// Any kind of leaf will do, links included, since only its transform is read. An empty path gives
// the placement of an entry held directly by this assembly.
std::optional<EntryTransform> Assembly::composeWorldTransform(const std::vector<UUID>& componentPath,
                                                              const UUID& entryId) const {
    const Assembly* current = this;
    EntryTransform accumulated = EntryTransform::identity;
    for (const UUID& stepId : componentPath) {
        const AssemblyEntry* step = current->entry(stepId);
        if (step == nullptr) return std::nullopt;
        // Accumulates from the outermost entry inwards. Composition of rigid transforms depends on
        // order, so swapping the operands would misplace components below a rotated sub-assembly.
        accumulated = accumulated.composed(step->transform);
        current = step->subAssembly();
        if (current == nullptr) return std::nullopt;
    }
    const AssemblyEntry* leaf = current->entry(entryId);
    if (leaf == nullptr) return std::nullopt;
    return accumulated.composed(leaf->transform);
}

// Walks as composeWorldTransform does but ends at a part definition. The result points into this
// tree instead of copying the part.
std::optional<ResolvedComponent> Assembly::resolveComponentPath(const GeometricReference& reference) const {
    const Assembly* current = this;
    for (const UUID& stepId : reference.componentPath) {
        const AssemblyEntry* step = current->entry(stepId);
        if (step == nullptr) return std::nullopt;
        current = step->subAssembly();
        if (current == nullptr) return std::nullopt;
    }
    const AssemblyEntry* leaf = current->entry(reference.entryId);
    if (leaf == nullptr) return std::nullopt;
    if (const auto* inlinePart = std::get_if<InlinePart>(&leaf->kind))
        return ResolvedComponent{&inlinePart->part, current};
    if (const auto* instance = std::get_if<PartInstance>(&leaf->kind)) {
        // Shared parts are looked up in the innermost assembly reached, not in the one the walk
        // began from, as each assembly keeps its own definitions.
        const auto shared = current->sharedParts.find(instance->partId);
        // An instance whose definition is gone resolves to nothing, although isValidReference
        // still accepts it because the entry exists.
        if (shared == current->sharedParts.end()) return std::nullopt;
        return ResolvedComponent{&shared->second, current};
    }
    return std::nullopt;
}

bool Assembly::isValidReference(const GeometricReference& reference) const {
    const Assembly* current = this;
    for (const UUID& stepId : reference.componentPath) {
        const AssemblyEntry* step = current->entry(stepId);
        if (step == nullptr) return false;
        // This test must come before subAssembly(), which returns null for a link and would make
        // the reference invalid. The remaining steps and the leaf are not checked.
        if (std::holds_alternative<ExternalAssembly>(step->kind)) return true;
        current = step->subAssembly();
        if (current == nullptr) return false;
    }
    // Only the leaf's existence counts, not its kind, so a reference may be valid and still not
    // resolve to a part.
    return current->entry(reference.entryId) != nullptr;
}

// A mate without a second reference is judged by the first alone.
bool AssemblyMate::isBroken(const Assembly& assembly) const {
    if (!assembly.isValidReference(referenceA)) return true;
    return referenceB && !assembly.isValidReference(*referenceB);
}

// Builds a label such as "Frame/Hinge/Pin" from the outermost component to the leaf. Any failed
// step replaces the whole label with "?" rather than showing part of it; that includes a path
// running into a linked assembly, which isValidReference accepts.
std::string AssemblyMate::resolveReferenceName(const GeometricReference& reference, const Assembly& assembly) {
    std::string names;
    const Assembly* current = &assembly;
    for (const UUID& stepId : reference.componentPath) {
        const AssemblyEntry* step = current->entry(stepId);
        if (step == nullptr) return "?";
        // The step is named with the assembly that holds it, so this must happen before `current`
        // moves down a level.
        names += step->displayName(*current);
        names += '/';
        current = step->subAssembly();
        if (current == nullptr) return "?";
    }
    const AssemblyEntry* leaf = current->entry(reference.entryId);
    if (leaf == nullptr) return "?";
    return names + leaf->displayName(*current);
}

std::string AssemblyMate::displayName(const Assembly& assembly) const {
    const std::string nameA = resolveReferenceName(referenceA, assembly);
    // A lock is labelled by its first reference alone; other kinds show "?" where the second one
    // is absent.
    if (kind == MateKind::lock) return "Lock: " + nameA;
    const std::string nameB = referenceB ? resolveReferenceName(*referenceB, assembly) : "?";
    return std::string(label(kind)) + ": " + nameA + " \u2014 " + nameB;
}

}  // namespace zintrel::DOdi

namespace zintrel {

namespace {
// The order must match the alternatives of AssemblyEntryKind: encoding picks the name by the
// variant's index, and decoding switches on the position in this list. Renaming an entry would
// make stored files unreadable under that case.
constexpr std::array<std::string_view, 5> entryKindCaseNames{"inlinePart", "inlineAssembly", "externalPart",
                                                             "externalAssembly", "partInstance"};
}  // namespace

void Codec<DOdi::FileReference>::encode(Encoder& encoder, const DOdi::FileReference& reference) {
    KeyedEncoder record = encoder.keyed();
    record.encode("relativePath", reference.relativePath);
    record.encode("partId", reference.partId);
    record.encodeIfPresent("displayName", reference.displayName);
}

DOdi::FileReference Codec<DOdi::FileReference>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto relativePath = record.decode<std::string>("relativePath");
    auto partId = record.decode<UUID>("partId");
    return {std::move(relativePath), partId, record.decodeIfPresent<std::string>("displayName")};
}

void Codec<DOdi::AssemblyEntryKind>::encode(Encoder& encoder, const DOdi::AssemblyEntryKind& kind) {
    encodeCase(encoder, entryKindCaseNames.at(kind.index()), [&kind](KeyedEncoder& payload) {
        std::visit(Overloaded{
                       [&payload](const DOdi::InlinePart& p) { payload.encode("_0", p.part); },
                       [&payload](const DOdi::InlineAssembly& a) { payload.encode("_0", *a.assembly); },
                       [&payload](const DOdi::ExternalPart& e) { payload.encode("_0", e.reference); },
                       [&payload](const DOdi::ExternalAssembly& e) { payload.encode("_0", e.reference); },
                       [&payload](const DOdi::PartInstance& instance) {
                           payload.encode("partId", instance.partId);
                           payload.encodeIfPresent("displayName", instance.displayName);
                       },
                   },
                   kind);
    });
}

DOdi::AssemblyEntryKind Codec<DOdi::AssemblyEntryKind>::decode(const Decoder& decoder) {
    const DecodedCase decoded = decodeCase(decoder, entryKindCaseNames);
    const KeyedDecoder& payload = decoded.payload;
    switch (decoded.index) {
        case 0:
            return DOdi::InlinePart{payload.decode<DOdi::PartV1_0>("_0")};
        case 1:
            return DOdi::InlineAssembly{DOdi::AssemblyBox(payload.decode<DOdi::Assembly>("_0"))};
        case 2:
            return DOdi::ExternalPart{payload.decode<DOdi::FileReference>("_0")};
        case 3:
            return DOdi::ExternalAssembly{payload.decode<DOdi::FileReference>("_0")};
        // Stands for index 4, partInstance. A kind added to the list later needs its own case, or
        // it would be read as an instance.
        default: {
            auto partId = payload.decode<UUID>("partId");
            return DOdi::PartInstance{partId, payload.decodeIfPresent<std::string>("displayName")};
        }
    }
}

void Codec<DOdi::AssemblyEntry>::encode(Encoder& encoder, const DOdi::AssemblyEntry& entry) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", entry.id());
    record.encode("kind", entry.kind);
    record.encode("transform", entry.transform);
}

// Tries the keyed form first and falls back to the bare kind. When both readings fail, the error
// from the second is the one that reaches the caller.
DOdi::AssemblyEntry Codec<DOdi::AssemblyEntry>::decode(const Decoder& decoder) {
    std::optional<DOdi::AssemblyEntry> keyed;
    try {
        const KeyedDecoder record = decoder.keyed();
        auto id = record.decode<UUID>("id");
        // The entry is built with the identity before the transform is read, so that a failure in
        // the transform alone cannot discard the id and kind already decoded.
        keyed.emplace(id, record.decode<DOdi::AssemblyEntryKind>("kind"), DOdi::EntryTransform::identity);
        try {
            if (auto transform = record.decodeIfPresent<DOdi::EntryTransform>("transform"))
                keyed->transform = *transform;
        } catch (const DecodingError& error) {
            // Excessive nesting is not a damaged placement and must reach the caller instead of
            // being turned into the identity.
            if (isNestingTooDeep(error)) throw;
            // A damaged placement puts the component at the origin rather than losing it.
        }
    } catch (const DecodingError& error) {
        // Without this rethrow, an entry enclosing the too-deep one would take the error for a
        // sign of the old form and try the bare kind, hiding the real cause.
        if (isNestingTooDeep(error)) throw;
        // The oldest files stored an entry as its bare kind. The second reading looks at other keys
        // of the same value ("inlinePart", ...), never again at "kind", so nothing is read twice.
        return {UUID::random(), decoder.decode<DOdi::AssemblyEntryKind>(), DOdi::EntryTransform::identity};
    }
    // Moves the entry out of the optional; returning it plainly would copy the whole subtree.
    return std::move(*keyed);
}

void Codec<DOdi::Assembly>::encode(Encoder& encoder, const DOdi::Assembly& assembly) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", assembly.id);
    record.encode("name", assembly.name);
    record.encode("entries", assembly.entries);
    record.encode("sharedParts", assembly.sharedParts);
    record.encode("mates", assembly.mates);
}

DOdi::Assembly Codec<DOdi::Assembly>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // Read first, as it is the one required key: without it decoding fails before the optional
    // ones are looked at.
    auto entries = record.decode<std::vector<DOdi::AssemblyEntry>>("entries");
    auto id = record.decodeIfPresent<UUID>("id");
    auto name = record.decodeIfPresent<std::string>("name");
    auto sharedParts = record.decodeIfPresent<std::map<UUID, DOdi::PartV1_0>>("sharedParts");
    auto mates = record.decodeIfPresent<std::vector<DOdi::AssemblyMate>>("mates");
    return {id ? *id : UUID::random(), name ? std::move(*name) : std::string("Sub-Assembly"), std::move(entries),
            sharedParts ? std::move(*sharedParts) : std::map<UUID, DOdi::PartV1_0>{},
            mates ? std::move(*mates) : std::vector<DOdi::AssemblyMate>{}};
}

}  // namespace zintrel
