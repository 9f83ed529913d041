/*
 * Builds the sidebar rows in two layers: static factories on FeatureTreeNode give each kind of row
 * its icon, colour and child list, and FeatureTreeBuilder with EntryWalk decides which rows exist
 * and how they nest. buildRootNodes picks the assembly or the part, and an assembly is walked
 * recursively, entry by entry, through inline and linked sub-assemblies down to features. The walk
 * passes two things along: a namespace id mixed into the row ids, and the stack of linked
 * assemblies currently open, which stops circular links. Sessions and documents are read in place
 * through borrowed pointers, so they must stay put while a build runs.
 */
#include "SharedUIModel/UIModel/FeatureTree.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <variant>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

using NodeKind = FeatureTreeNode::NodeKind;

// The common start of the factory rows: a leaf without tooltip, warning, status or featureID, to
// which each factory adds what its kind needs. The values are given by position, so they must
// follow the order of FeatureTreeNode's fields; a field added or moved there has to be added or
// moved here too.
FeatureTreeNode shaped(std::string name, const UUID& id, const PlatformIcon& icon, Color color,
                       NodeKind kind) {
    return FeatureTreeNode{id, std::move(name), icon, color, std::nullopt, false, std::nullopt, std::nullopt,
                           false, kind, false, std::nullopt, std::nullopt};
}

// Turns an empty list into none, which makes the row a leaf. The document, assembly and inline
// part factories skip this step on purpose of their shape: their rows keep an empty list and can
// still be opened.
std::optional<std::vector<FeatureTreeNode>> unlessEmpty(std::vector<FeatureTreeNode> children) {
    if (children.empty()) return std::nullopt;
    return children;
}

// A linked file's row: its tooltip, warning and status, and no child list when it shows nothing.
FeatureTreeNode linkedRow(FeatureTreeNode node, const char* tooltip, std::optional<std::string> statusText,
                          std::optional<Color> statusColor, bool showWarning, std::vector<FeatureTreeNode> children) {
    node.tooltip = tooltip;
    node.showWarning = showWarning;
    node.statusText = std::move(statusText);
    node.statusColor = statusColor;
    node.children = unlessEmpty(std::move(children));
    return node;
}

// Mixes an occurrence's id into an element's id, giving the same row id on every build. With last
// bytes 08 for the element and 03 for the namespace the row gets 0B. Exclusive-or undoes itself,
// so applying the same namespace twice would bring back the plain id.
UUID namespaced(const UUID& id, const std::optional<UUID>& namespaceID) {
    return namespaceID ? id.xored(*namespaceID) : id;
}

// A whole number as its integer, anything else with one decimal ("%.1f" in the C locale). Numbers
// outside the range of a 64-bit integer, and those that are not finite, never reach the integer
// conversion, whose result would be undefined.
std::string numberText(double value) {
    // Compared with a strict less-than: 2^63 is exact as a double but is one more than the largest
    // long long, so it must take the decimal path.
    constexpr double integerLimit = 9223372036854775808.0;  // 2^63
    // The range test comes before the cast in the next line, which relies on it. 10.0 equals its
    // truncation and prints "10"; 2.5 truncates to 2 and falls through to "2.5"; 1e300 is whole
    // but too large, so it prints all its digits and ".0".
    if (std::isfinite(value) && std::abs(value) < integerLimit && value == std::trunc(value)) {
        return std::to_string(static_cast<long long>(value));
    }
    char buffer[400];  // the largest double takes 309 digits before the point
    // to_chars ignores the locale, so the decimal separator is a point everywhere. The value is
    // rounded to one decimal: 179.96 becomes "180.0", which keeps its decimal because the
    // whole-number test looked at the unrounded value.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return std::string(buffer, end);
}

// A link's name: its display name, else its file name without folders and last extension.
std::string referenceName(const DOdi::FileReference& reference) {
    if (reference.displayName) return *reference.displayName;
    // Only the last extension goes: "parts/Left.Bracket.ext" gives "Left.Bracket".
    return std::filesystem::path(reference.relativePath).filename().stem().string();
}

// The mate's name and its broken state are both worked out against `holder`, so this must be the
// assembly whose list the mate comes from, not the root of the tree.
FeatureTreeNode mateRow(const DOdi::AssemblyMate& mate, const DOdi::Assembly& holder) {
    return FeatureTreeNode::mate(mate.displayName(holder), mate.id(), mate.isBroken(holder));
}

// The walk through an assembly's entries with the linked assemblies it is inside, so that a link
// back to one of them is not opened again.
struct EntryWalk {
    // Both pointers are borrowed and may be null: without sessions no link has contents or a
    // status, and without the unresolved set no link counts as missing.
    const FeatureTreeBuilder::LinkedSessionMap* linkedSessions;
    const std::set<std::string>* unresolved;
    // Works as a stack: linkedAssemblyRow pushes before it descends and pops afterwards, so its
    // size is the current depth of linked assemblies.
    std::vector<UUID> openLinks;  // partIds of the linked assemblies being opened, outermost first

    // Rows keep the order of the assembly's entries. An entry that yields no row is skipped, so
    // the result can be shorter than the entry list and positions in the two need not match.
    std::vector<FeatureTreeNode> entries(const DOdi::Assembly& assembly, const std::optional<UUID>& namespaceID) {
        std::vector<FeatureTreeNode> rows;
        rows.reserve(assembly.entries.size());
        for (const DOdi::AssemblyEntry& entry : assembly.entries) {
            if (std::optional<FeatureTreeNode> row = entryRow(entry, assembly, namespaceID)) rows.push_back(std::move(*row));
        }
        return rows;
    }

    // Called after the entries have been added, which puts the "Mates" row last. An assembly
    // without mates gets no such row at all.
    void appendMates(std::vector<FeatureTreeNode>& rows, const DOdi::Assembly& assembly) const {
        if (assembly.mates.empty()) return;
        std::vector<FeatureTreeNode> mates;
        for (const DOdi::AssemblyMate& mate : assembly.mates) mates.push_back(mateRow(mate, assembly));
        rows.push_back(FeatureTreeNode::matesSection(std::move(mates)));
    }

    // Null means either that no map was given or that the part id has no session in it; callers
    // treat both as a link that is not open. The pointer does not own the session, the map's
    // shared pointer does.
    const OpenFileSession* sessionOf(const DOdi::FileReference& reference) const {
        if (linkedSessions == nullptr) return nullptr;
        const auto found = linkedSessions->find(reference.partId);
        return found == linkedSessions->end() ? nullptr : found->second.get();
    }

    // Looks the relative path up as an exact string, so two spellings of one path count as
    // different references.
    bool isMissing(const DOdi::FileReference& reference) const {
        return unresolved != nullptr && unresolved->count(reference.relativePath) != 0;
    }

    std::optional<FeatureTreeNode> entryRow(const DOdi::AssemblyEntry& entry, const DOdi::Assembly& holder,
                                            const std::optional<UUID>& namespaceID) {
        // The id of this entry's row. For shared instances and linked assemblies it also becomes
        // the namespace of the rows inside, since their contents can appear under several entries.
        const UUID rowID = namespaced(entry.id(), namespaceID);
        return std::visit(
            Overloaded{
                [&](const DOdi::InlinePart& inlinePart) -> std::optional<FeatureTreeNode> {
                    // An inline part belongs to this one entry, so its features take the namespace
                    // the entry itself is in. At the top level that is none, and they keep their
                    // own ids.
                    return FeatureTreeNode::inlinePart(
                        inlinePart.part.name, rowID, FeatureTreeBuilder::buildFeatureNodes(inlinePart.part.features, namespaceID));
                },
                [&](const DOdi::PartInstance& instance) -> std::optional<FeatureTreeNode> {
                    const auto shared = holder.sharedParts.find(instance.partId);
                    // An instance whose part id is not among the holder's shared parts has nothing
                    // to show, and entries() leaves it out.
                    if (shared == holder.sharedParts.end()) return std::nullopt;
                    // Instances of one part show the same features, so the row's own id serves as
                    // the namespace. For a feature ending in 08, instances ending in 02 and 03
                    // give rows ending in 0A and 0B. The instance's display name, when set, wins
                    // over the shared part's name.
                    return FeatureTreeNode::inlinePart(instance.displayName.value_or(shared->second.name), rowID,
                                                       FeatureTreeBuilder::buildFeatureNodes(shared->second.features, rowID),
                                                       std::nullopt, std::nullopt, true);
                },
                [&](const DOdi::ExternalPart& link) -> std::optional<FeatureTreeNode> {
                    const OpenFileSession* session = sessionOf(link.reference);
                    auto [text, color] = FeatureTreeBuilder::saveStatusDisplay(session);
                    std::vector<FeatureTreeNode> children;
                    // Without an open session the child list stays empty and externalPart makes
                    // the row a leaf; a missing file changes only the warning flag here, not the
                    // name.
                    if (session != nullptr) children = FeatureTreeBuilder::buildFeatureNodes(session->part().features, namespaceID);
                    return FeatureTreeNode::externalPart(referenceName(link.reference), rowID, std::move(text), color,
                                                         isMissing(link.reference), std::move(children));
                },
                [&](const DOdi::InlineAssembly& inlineAssembly) -> std::optional<FeatureTreeNode> {
                    const DOdi::Assembly& sub = *inlineAssembly.assembly;
                    // Inline nesting passes the namespace on unchanged and adds nothing to
                    // openLinks, so it does not count towards maximumLinkedDepth.
                    std::vector<FeatureTreeNode> children = entries(sub, namespaceID);
                    appendMates(children, sub);
                    return FeatureTreeNode::assemblyNode(sub.name, rowID, std::move(children));
                },
                [&](const DOdi::ExternalAssembly& link) -> std::optional<FeatureTreeNode> {
                    return linkedAssemblyRow(link.reference, rowID);
                },
            },
            entry.kind);
    }

    // The row is made in every case; only its contents depend on the link being open, holding an
    // assembly, not already being opened and being within the depth limit. When one of these
    // fails, the child list stays empty.
    FeatureTreeNode linkedAssemblyRow(const DOdi::FileReference& reference, const UUID& rowID) {
        const bool missing = isMissing(reference);
        std::string name = referenceName(reference);
        std::optional<std::string> statusText;
        std::optional<Color> statusColor;
        std::vector<FeatureTreeNode> children;
        if (const OpenFileSession* session = sessionOf(reference)) {
            std::tie(statusText, statusColor) = FeatureTreeBuilder::saveStatusDisplay(session);
            const std::optional<DOdi::DocumentV1_0>& document = session->document();
            // A session may have no document yet, or one whose content is not an assembly;
            // `linked` is then null and the row keeps its status but gets no contents.
            const auto* linked = document ? std::get_if<DOdi::Assembly>(&document->content) : nullptr;
            const bool alreadyOpen = std::find(openLinks.begin(), openLinks.end(), reference.partId) != openLinks.end();
            // Suppose linked assembly B holds a link to C, and C one back to B. While C is being
            // read openLinks is {B, C}, so the inner B is found and gets a row without contents,
            // which ends the recursion. The size test bounds long chains without a cycle: with 31
            // links open a 32nd still opens, the next one does not.
            if (linked != nullptr && !alreadyOpen && openLinks.size() < FeatureTreeBuilder::maximumLinkedDepth) {
                openLinks.push_back(reference.partId);
                // rowID already contains the outer namespace, so nested occurrences add up. A link
                // ending in 01 inside one ending in 02 has a row ending in 03, and an element
                // ending in 08 inside it gets 0B.
                children = entries(*linked, rowID);
                appendMates(children, *linked);
                // Taking the link off again lets a sibling entry for the same file open in full.
                // Left on the stack, a second use of one assembly would look like a cycle and show
                // empty.
                openLinks.pop_back();
            }
        }
        // Comes after the session's status so that red replaces its colour; the status text, if
        // there is one, stays.
        if (missing) {
            name += " (missing)";
            statusColor = Color::red;
        }
        return FeatureTreeNode::assemblyNode(std::move(name), rowID, std::move(children), std::move(statusText), statusColor);
    }
};

}  // namespace

// The static is created on first use and lives to the end of the program, so the reference may be
// kept. assemblyNode compares ids with it to recognise the root.
const UUID& FeatureTreeNode::documentID() {
    static const UUID id{};
    return id;
}

const UUID& FeatureTreeNode::matesSectionID() {
    // Fifteen zero bytes and a last byte of 1, which keeps this id apart from documentID.
    static const UUID id = [] {
        std::array<std::uint8_t, 16> bytes{};
        bytes[15] = 1;
        return UUID(bytes);
    }();
    return id;
}

FeatureTreeNode FeatureTreeNode::document(std::string name, std::vector<FeatureTreeNode> children,
                                          std::optional<std::string> statusText, std::optional<Color> statusColor) {
    FeatureTreeNode node =
        shaped(std::move(name), documentID(), PlatformIcon::cube(), Color::secondary, NodeKind::documentRoot);
    node.isDocument = true;
    node.statusText = std::move(statusText);
    node.statusColor = statusColor;
    // Stored even when empty, so a part without features still has a root that can open.
    node.children = std::move(children);
    return node;
}

FeatureTreeNode FeatureTreeNode::assemblyNode(std::string name, const UUID& id, std::vector<FeatureTreeNode> children,
                                              std::optional<std::string> statusText, std::optional<Color> statusColor) {
    // The id alone decides between root and sub-assembly, for the kind and for isDocument alike. A
    // caller that wants the root must pass documentID(), and no other row should be given that id.
    const bool root = id == documentID();
    FeatureTreeNode node = shaped(std::move(name), id, PlatformIcon::assembly(), Color::secondary,
                                  root ? NodeKind::assemblyRoot : NodeKind::inlineSubAssembly);
    node.isDocument = root;
    node.statusText = std::move(statusText);
    node.statusColor = statusColor;
    node.children = std::move(children);
    return node;
}

FeatureTreeNode FeatureTreeNode::inlinePart(std::string name, const UUID& id, std::vector<FeatureTreeNode> children,
                                            std::optional<std::string> statusText, std::optional<Color> statusColor,
                                            bool isLinkedInstance) {
    FeatureTreeNode node =
        shaped(std::move(name), id, PlatformIcon::cube(), Color::secondary, NodeKind::inlinePart);
    node.statusText = std::move(statusText);
    node.statusColor = statusColor;
    node.isLinkedInstance = isLinkedInstance;
    // Tells the user that this part's features are shared with the other instances; an ordinary
    // inline part keeps no tooltip.
    if (isLinkedInstance) node.tooltip = "Linked instance \u2014 edits sync across all copies";
    node.children = std::move(children);
    return node;
}

FeatureTreeNode FeatureTreeNode::externalPart(std::string name, const UUID& id, std::optional<std::string> statusText,
                                              std::optional<Color> statusColor, bool showWarning,
                                              std::vector<FeatureTreeNode> children) {
    return linkedRow(shaped(std::move(name), id, PlatformIcon::mate(), Color::purple, NodeKind::externalPart),
                     "External part reference", std::move(statusText), statusColor, showWarning,
                     std::move(children));
}

FeatureTreeNode FeatureTreeNode::externalSubAssembly(std::string name, const UUID& id,
                                                     std::optional<std::string> statusText,
                                                     std::optional<Color> statusColor, bool showWarning,
                                                     std::vector<FeatureTreeNode> children) {
    return linkedRow(
        shaped(std::move(name), id, PlatformIcon::assembly(), Color::purple, NodeKind::externalSubAssembly),
        "External assembly reference", std::move(statusText), statusColor, showWarning, std::move(children));
}

FeatureTreeNode FeatureTreeNode::matesSection(std::vector<FeatureTreeNode> children) {
    FeatureTreeNode node =
        shaped("Mates", matesSectionID(), PlatformIcon::mate(), Color::secondary, NodeKind::mateSection);
    // The builder does not call this without mates, but given an empty list the section becomes a
    // leaf.
    node.children = unlessEmpty(std::move(children));
    return node;
}

// A broken mate is marked in three ways that must agree, the red icon, the tooltip and the warning
// flag, and all three follow from `isBroken`. The row is a leaf.
FeatureTreeNode FeatureTreeNode::mate(std::string name, const UUID& id, bool isBroken) {
    FeatureTreeNode node = shaped(std::move(name), id, PlatformIcon::mate(),
                                  isBroken ? Color::red : Color::orange, NodeKind::mate);
    node.tooltip = isBroken ? "Broken mate \u2014 referenced part was removed" : "Assembly mate constraint";
    node.showWarning = isBroken;
    return node;
}

FeatureTreeNode FeatureTreeNode::from(const DOdi::Feature& feature, std::optional<UUID> idOverride,
                                      std::vector<FeatureTreeNode> children, std::optional<std::string> tooltip,
                                      bool showWarning) {
    auto [icon, color] = iconInfo(feature);
    FeatureTreeNode node =
        shaped(feature.name(), idOverride.value_or(feature.id()), icon, color, NodeKind::feature);
    node.tooltip = std::move(tooltip);
    node.showWarning = showWarning;
    // Set only when the row's id was replaced. Code that needs the feature itself can therefore
    // take featureID when present and `id` otherwise.
    if (idOverride) node.featureID = feature.id();
    node.children = unlessEmpty(std::move(children));
    return node;
}

// The names come from the user and need not be unique, so two parts called "Bolt" share one
// identifier; mates use their id instead and are told apart. The switch has no default, which lets
// compilers warn when a new kind is not handled; the empty string after it is for values outside
// the enumeration.
std::string FeatureTreeNode::accessibilityID() const {
    switch (kind) {
        case NodeKind::documentRoot:
        case NodeKind::assemblyRoot:
            return "sidebar.documentRoot";
        case NodeKind::inlinePart:
            return "sidebar.inlinePart." + name;
        case NodeKind::externalPart:
            return "sidebar.externalPart." + name;
        case NodeKind::inlineSubAssembly:
            return "sidebar.subAssembly." + name;
        case NodeKind::externalSubAssembly:
            return "sidebar.externalSubAssembly." + name;
        case NodeKind::feature:
            return "sidebar.feature." + name;
        case NodeKind::mateSection:
            return "sidebar.mateSection";
        case NodeKind::mate:
            return "sidebar.mate." + id.uuidString();
    }
    return {};
}

std::string FeatureTreeNode::displayString(const DOdi::Feature& feature) {
    if (const DOdi::Extrude* extrude = feature.extrude()) return extrude->name + " (" + numberText(extrude->height) + "mm)";
    if (const DOdi::Revolve* revolve = feature.revolve()) {
        // Radians to degrees: a quarter turn, pi/2, gives 90 and prints "90°". numberText tests
        // for an exact whole number, so a result off by a rounding error would print "90.0°"
        // instead.
        const double degrees = (revolve->angle.radians() * 180) / Angle::pi;
        return revolve->name + " (" + numberText(degrees) + "\u00B0)";
    }
    return feature.name();
}

// Comparing `children` calls this operator again for each pair of sub-rows, so two roots are equal
// only when their whole trees agree. The fields are listed by hand: one added to the struct takes
// no part until it is added here.
bool FeatureTreeNode::operator==(const FeatureTreeNode& other) const {
    return id == other.id && name == other.name && icon == other.icon && showWarning == other.showWarning &&
           statusText == other.statusText && isDocument == other.isDocument && kind == other.kind &&
           isLinkedInstance == other.isLinkedInstance && featureID == other.featureID && children == other.children;
}

// Whatever is neither an extrude nor a revolve gets the sketch's look, so a new kind of feature
// would appear as a sketch until it has a line here.
std::pair<PlatformIcon, Color> iconInfo(const DOdi::Feature& feature) {
    if (feature.isExtrude()) return {PlatformIcon::extrude(), Color::green};
    if (feature.isRevolve()) return {PlatformIcon::revolve(), Color::orange};
    return {PlatformIcon::sketch(), Color::blue};
}

std::pair<std::optional<std::string>, std::optional<Color>> FeatureTreeBuilder::saveStatusDisplay(
    const OpenFileSession* session) {
    // No session and a saved one look the same: neither text nor colour. Each save state has its
    // own handler below, with no catch-all, so a state added to the variant stops the build until
    // its display is chosen.
    if (session == nullptr) return {};
    return std::visit(Overloaded{
                          [](const SaveStatus::Saved&) -> std::pair<std::optional<std::string>, std::optional<Color>> {
                              return {};
                          },
                          [](const SaveStatus::NotSaved&) -> std::pair<std::optional<std::string>, std::optional<Color>> {
                              return {"Not Saved", Color::red};
                          },
                          [](const SaveStatus::ReadOnly&) -> std::pair<std::optional<std::string>, std::optional<Color>> {
                              return {"Read Only", Color::secondary};
                          },
                          [](const SaveStatus::SaveError&) -> std::pair<std::optional<std::string>, std::optional<Color>> {
                              return {"Save Error", Color::red};
                          },
                      },
                      session->saveStatus().value());
}

// Works in two passes: the first indexes sketches and the ids that extrudes and revolves refer to,
// the second makes the rows in document order. Because the index is complete first, a feature
// finds its sketch wherever it stands in the list. The index points into `features`, which must
// not change meanwhile.
std::vector<FeatureTreeNode> FeatureTreeBuilder::buildFeatureNodes(const std::vector<DOdi::Feature>& features,
                                                                   const std::optional<UUID>& namespaceID) {
    // Sketches by id (a later one with an id replaces an earlier) and the ids features use, in two
    // sorted lists: one allocation each where maps would make one per feature.
    std::vector<std::pair<UUID, const DOdi::Feature*>> sketches;
    std::vector<UUID> consumed;
    for (const DOdi::Feature& feature : features) {
        if (feature.isSketch()) sketches.emplace_back(feature.id(), &feature);
        if (const DOdi::Extrude* extrude = feature.extrude()) consumed.push_back(extrude->sketchId);
        if (const DOdi::Revolve* revolve = feature.revolve()) consumed.push_back(revolve->sketchId);
    }
    // Sorted by id alone, and stably, so sketches sharing an id stay in document order;
    // sketchWithId relies on this to find the later one.
    std::ranges::stable_sort(sketches, {}, &std::pair<UUID, const DOdi::Feature*>::first);
    // Needed for the binary search below. An id used by several features appears several times,
    // which does no harm.
    std::ranges::sort(consumed);
    const auto sketchWithId = [&](const UUID& id) -> const DOdi::Feature* {
        // upper_bound gives the first sketch with a greater id, so the one before it is the last
        // whose id is not greater. With two sketches under the same id that is the second. When
        // the result is begin() there is nothing before it, which has to be ruled out before
        // std::prev.
        const auto end = std::ranges::upper_bound(sketches, id, {}, &std::pair<UUID, const DOdi::Feature*>::first);
        return end != sketches.begin() && std::prev(end)->first == id ? std::prev(end)->second : nullptr;
    };
    const auto rowOf = [&](const DOdi::Feature& feature, std::vector<FeatureTreeNode> children) {
        // Without a namespace no override is passed, so the row keeps the feature's id and
        // featureID stays unset.
        const std::optional<UUID> override =
            namespaceID ? std::optional<UUID>(namespaced(feature.id(), namespaceID)) : std::nullopt;
        return FeatureTreeNode::from(feature, override, std::move(children));
    };
    std::vector<FeatureTreeNode> rows;
    rows.reserve(features.size());
    for (const DOdi::Feature& feature : features) {
        if (feature.isSketch()) {
            // A sketch in use is shown only beneath the features that use it, under each of them
            // when there are several; only an unused sketch gets a row at this level.
            if (!std::ranges::binary_search(consumed, feature.id())) rows.push_back(rowOf(feature, {}));
            continue;
        }
        // Relies on each feature being a sketch, an extrude or a revolve: sketches were dealt with
        // above, so what is not an extrude is read as a revolve. A further kind needs its own case
        // before this line.
        const UUID& sketchId = feature.extrude() ? feature.extrude()->sketchId : feature.revolve()->sketchId;
        std::vector<FeatureTreeNode> children;
        // When the sketch id matches no sketch the list stays empty, and the feature still gets
        // its row, as a leaf.
        if (const DOdi::Feature* sketch = sketchWithId(sketchId)) children.push_back(rowOf(*sketch, {}));
        rows.push_back(rowOf(feature, std::move(children)));
    }
    return rows;
}

// Starts a fresh walk with no links open and returns the entries alone; the assembly's own "Mates"
// row is added by buildRootNodes, not here.
std::vector<FeatureTreeNode> FeatureTreeBuilder::buildAssemblyEntryNodes(const DOdi::Assembly& assembly,
                                                                         const LinkedSessionMap* linkedSessions,
                                                                         const std::set<std::string>* unresolvedReferences,
                                                                         const std::optional<UUID>& namespaceID) {
    EntryWalk walk{linkedSessions, unresolvedReferences, {}};
    return walk.entries(assembly, namespaceID);
}

std::vector<FeatureTreeNode> FeatureTreeBuilder::buildRootNodes(const EditorHub& hub) {
    // Read so that a build under read tracking follows every change of the document and of the
    // assembly's content.
    (void)hub.sceneSwitching().documentVersion();
    (void)hub.sceneSwitching().assemblyContentVersion();
    const std::shared_ptr<OpenFileSession>& session = hub.documentSessions().primarySession();
    // The hub's current assembly, read in place: a large assembly is not copied for every build.
    const std::optional<DOdi::DocumentV1_0>* document = session ? &session->document() : nullptr;
    // Null in each of three cases: no primary session, a session without a document, or a document
    // that is not an assembly. The part branch below is then tried.
    const DOdi::Assembly* assembly = document && *document ? std::get_if<DOdi::Assembly>(&(*document)->content) : nullptr;
    if (assembly != nullptr) {
        auto [text, color] = saveStatusDisplay(session.get());
        // The root is named after the document's metadata, while inline sub-assemblies show the
        // assembly's own name.
        std::string name = (*document)->metadata.name;
        const std::vector<std::string>& unresolved = hub.windowDocuments().unresolvedReferences();
        // A sorted copy, since every link in the tree looks its path up here. The walk keeps only
        // a pointer to it, so it must outlive the walk.
        const std::set<std::string> unresolvedSet(unresolved.begin(), unresolved.end());
        EntryWalk walk{&hub.documentSessions().linkedSessions(), &unresolvedSet, {}};
        // No namespace at the top level: these entries occur once, so their rows carry their own
        // ids.
        std::vector<FeatureTreeNode> children = walk.entries(*assembly, std::nullopt);
        walk.appendMates(children, *assembly);
        return {FeatureTreeNode::assemblyNode(std::move(name), FeatureTreeNode::documentID(), std::move(children),
                                              std::move(text), color)};
    }
    // Reached only without an assembly. The session may still be null here, which
    // saveStatusDisplay takes as no status.
    if (const std::optional<DOdi::PartV1_0> part = hub.currentPart()) {
        auto [text, color] = saveStatusDisplay(session.get());
        return {FeatureTreeNode::document(part->name, buildFeatureNodes(part->features, std::nullopt), std::move(text), color)};
    }
    return {};
}

}  // namespace zintrel
