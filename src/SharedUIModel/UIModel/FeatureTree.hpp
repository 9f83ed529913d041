// The sidebar's tree as values: one FeatureTreeNode per row (its id, name, icon, colour, status,
// kind and sub-rows), and FeatureTreeBuilder, which builds the rows of a window's document from its
// editor hub afresh on every call. A part gives one document root holding its features (an extrude
// or revolve holding the sketch it uses); an assembly gives one root holding its entries, each
// opened into its features or entries, then a "Mates" row. The builder only reads, and reads through
// observable values, so a build run under read tracking is told when any of them changes.
//
// The same feature or entry can appear more than once in an assembly (instances of one shared
// part, one linked assembly used twice); rows inside such an occurrence carry the element's id
// exclusive-or'ed with the occurrence's entry id, and feature rows keep the feature's own id in
// `featureID`.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SharedUIModel/UIModel/PlatformIcon.hpp"
#include "ZintrelCore/Document/Assembly.hpp"
#include "ZintrelCore/Document/Features.hpp"
#include "ZintrelCore/Values/Color.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

class OpenFileSession;
class EditorHub;

struct FeatureTreeNode {
    enum class NodeKind {
        documentRoot,
        assemblyRoot,
        inlinePart,
        externalPart,
        inlineSubAssembly,
        externalSubAssembly,
        feature,
        mateSection,
        mate,
    };

    UUID id;
    std::string name;
    PlatformIcon icon;
    Color iconColor;
    std::optional<std::string> tooltip;
    bool showWarning = false;
    std::optional<std::string> statusText;
    std::optional<Color> statusColor;
    bool isDocument = false;
    NodeKind kind = NodeKind::feature;
    bool isLinkedInstance = false;
    std::optional<UUID> featureID;  // the feature's own id when `id` is namespaced
    std::optional<std::vector<FeatureTreeNode>> children;  // none: a leaf; empty: can open, holds nothing

    // The id of both document roots (all zeros) and of every "Mates" row (…0001).
    static const UUID& documentID();
    static const UUID& matesSectionID();

    // ---- The shapes of each kind of row ----
    static FeatureTreeNode document(std::string name, std::vector<FeatureTreeNode> children,
                                    std::optional<std::string> statusText = std::nullopt,
                                    std::optional<Color> statusColor = std::nullopt);
    // The assembly root when `id` is documentID, else an inline sub-assembly.
    static FeatureTreeNode assemblyNode(std::string name, const UUID& id, std::vector<FeatureTreeNode> children,
                                        std::optional<std::string> statusText = std::nullopt,
                                        std::optional<Color> statusColor = std::nullopt);
    static FeatureTreeNode inlinePart(std::string name, const UUID& id, std::vector<FeatureTreeNode> children,
                                      std::optional<std::string> statusText = std::nullopt,
                                      std::optional<Color> statusColor = std::nullopt, bool isLinkedInstance = false);
    // Empty children make a leaf.
    static FeatureTreeNode externalPart(std::string name, const UUID& id, std::optional<std::string> statusText,
                                        std::optional<Color> statusColor, bool showWarning,
                                        std::vector<FeatureTreeNode> children);
    static FeatureTreeNode externalSubAssembly(std::string name, const UUID& id, std::optional<std::string> statusText,
                                               std::optional<Color> statusColor, bool showWarning,
                                               std::vector<FeatureTreeNode> children);
    static FeatureTreeNode matesSection(std::vector<FeatureTreeNode> children);
    static FeatureTreeNode mate(std::string name, const UUID& id, bool isBroken);
    // A feature's row under its own id, or under `idOverride` keeping its own id in featureID.
    static FeatureTreeNode from(const DOdi::Feature& feature, std::optional<UUID> idOverride,
                                std::vector<FeatureTreeNode> children, std::optional<std::string> tooltip = std::nullopt,
                                bool showWarning = false);

    // "sidebar.documentRoot", "sidebar.feature.<name>", "sidebar.inlinePart.<name>",
    // "sidebar.externalPart.<name>", "sidebar.subAssembly.<name>", "sidebar.externalSubAssembly.<name>",
    // "sidebar.mateSection", "sidebar.mate.<ID IN CAPITALS>".
    std::string accessibilityID() const;

    // A feature's label with its main value: "Boss (10mm)", "Shaft (180°)", a sketch's name alone.
    // Whole numbers print without decimals; others, and numbers too large for an integer or not
    // finite, with one decimal, whatever the locale.
    static std::string displayString(const DOdi::Feature& feature);

    // Equal in id, name, icon, warning, status text, document flag, kind, instance flag, featureID
    // and children; the colours and the tooltip take no part.
    bool operator==(const FeatureTreeNode& other) const;
};

// The icon and colour of a feature's row: a blue pencil, a green up-down square, an orange turn.
std::pair<PlatformIcon, Color> iconInfo(const DOdi::Feature& feature);

struct FeatureTreeBuilder {
    // A linked assembly inside the tree opens its own links at most this deep; a link to a file
    // already being opened further up shows once more, without its contents.
    static constexpr std::size_t maximumLinkedDepth = 32;

    using LinkedSessionMap = std::map<UUID, std::shared_ptr<OpenFileSession>>;

    // None without an assembly or a part; otherwise the one root.
    static std::vector<FeatureTreeNode> buildRootNodes(const EditorHub& hub);
    static std::vector<FeatureTreeNode> buildFeatureNodes(const std::vector<DOdi::Feature>& features,
                                                          const std::optional<UUID>& namespaceID);
    static std::vector<FeatureTreeNode> buildAssemblyEntryNodes(const DOdi::Assembly& assembly,
                                                                const LinkedSessionMap* linkedSessions,
                                                                const std::set<std::string>* unresolvedReferences,
                                                                const std::optional<UUID>& namespaceID);
    // The row's status text and colour for a session's save state.
    static std::pair<std::optional<std::string>, std::optional<Color>> saveStatusDisplay(const OpenFileSession* session);
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::FeatureTreeNode> {
    std::size_t operator()(const zintrel::FeatureTreeNode& node) const noexcept { return std::hash<zintrel::UUID>{}(node.id); }
};
