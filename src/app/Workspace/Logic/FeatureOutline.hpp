// The sidebar's rows, kept in place while the tree they show is rebuilt. Every change of the
// document builds a fresh tree of row values; `update` brings the rows already shown in line with
// it by removing, inserting and moving only the rows whose identity came or went, and rewriting only
// the rows whose content changed. A view over these rows therefore keeps its expansion, selection,
// scroll position and any open editor through a rebuild, and a rebuild that changes nothing costs
// one walk over the tree with no notification at all.
//
// A row's identity is its id together with its rank among the siblings that share that id: two
// rows may carry one id (a sketch shown under the two features that use it, a linked file listed
// twice), and a changed name, icon or status keeps a row where it is. The listener hears of every
// structural change in the order a model of a tree view must announce it (begin, change, end), one
// level at a time; a new row arrives with its whole subtree. No toolkit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

// Traits tell the outline how to read a node:
//   static const UUID& id(const Node&);
//   static std::optional<std::vector<Node>> takeChildren(Node&);   // leaves the node without children
//   static bool sameRow(const Node&, const Node&);                  // every shown field, children aside
template <class Node, class Traits>
class Outline {
public:
    struct Item {
        explicit Item(Node shown) : node(std::move(shown)) {}

        Node node;  // without its children, which are the items below
        bool hasChildList = false;
        Item* parent = nullptr;
        int row = 0;  // position among its siblings
        std::vector<std::unique_ptr<Item>> children;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // `parent` is null for the top level.
        virtual void beginInsert(const Item* parent, int first, int last) = 0;
        virtual void endInsert() = 0;
        virtual void beginRemove(const Item* parent, int first, int last) = 0;
        virtual void endRemove() = 0;
        // One row moves from `from` to the earlier position `to` under the same parent.
        virtual void beginMove(const Item* parent, int from, int to) = 0;
        virtual void endMove() = 0;
        // The row's own content (or whether it has a child list) changed.
        virtual void rowChanged(const Item& item) = 0;
    };

    const std::vector<std::unique_ptr<Item>>& roots() const { return roots_; }

    // Makes the rows match `roots`, telling `listener` (when given) of every change.
    void update(std::vector<Node> roots, Listener* listener) {
        updateLevel(nullptr, roots_, std::move(roots), listener);
    }

    // The first row with the id, depth first; null when there is none.
    const Item* find(const UUID& id) const { return findIn(roots_, id); }

    // Every row, depth first, parents before their children.
    template <class Visit>
    void forEach(Visit&& visit) const {
        forEachIn(roots_, visit);
    }

private:
    using Items = std::vector<std::unique_ptr<Item>>;

    struct Key {
        UUID id;
        int rank = 0;  // how many earlier siblings share the id
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<UUID>{}(key.id) * 31 + static_cast<std::size_t>(key.rank);
        }
    };

    template <class Read>
    static std::vector<Key> keysOf(std::size_t count, Read&& idAt) {
        std::vector<Key> keys;
        keys.reserve(count);
        std::unordered_map<UUID, int> seen;
        for (std::size_t i = 0; i < count; ++i) {
            const UUID& id = idAt(i);
            keys.push_back({id, seen[id]++});
        }
        return keys;
    }

    static void renumber(Items& items, std::size_t from) {
        for (std::size_t i = from; i < items.size(); ++i) items[i]->row = static_cast<int>(i);
    }

    static std::unique_ptr<Item> makeItem(Node node, Item* parent, int row) {
        std::optional<std::vector<Node>> children = Traits::takeChildren(node);
        auto item = std::make_unique<Item>(std::move(node));
        item->parent = parent;
        item->row = row;
        if (children) {
            item->hasChildList = true;
            item->children.reserve(children->size());
            for (std::size_t i = 0; i < children->size(); ++i) {
                item->children.push_back(makeItem(std::move((*children)[i]), item.get(), static_cast<int>(i)));
            }
        }
        return item;
    }

    static void updateLevel(Item* parent, Items& items, std::vector<Node> nodes, Listener* listener) {
        const std::vector<Key> newKeys = keysOf(nodes.size(), [&](std::size_t i) -> const UUID& { return Traits::id(nodes[i]); });
        std::vector<Key> keys = keysOf(items.size(), [&](std::size_t i) -> const UUID& { return Traits::id(items[i]->node); });

        // Rows whose identity is gone leave first, in runs from the back so the positions announced
        // stay true.
        std::unordered_map<Key, std::size_t, KeyHash> wanted;
        for (std::size_t i = 0; i < newKeys.size(); ++i) wanted.emplace(newKeys[i], i);
        for (std::size_t end = items.size(); end > 0;) {
            if (wanted.count(keys[end - 1]) != 0) {
                --end;
                continue;
            }
            std::size_t begin = end - 1;
            while (begin > 0 && wanted.count(keys[begin - 1]) == 0) --begin;
            if (listener) listener->beginRemove(parent, static_cast<int>(begin), static_cast<int>(end - 1));
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(begin), items.begin() + static_cast<std::ptrdiff_t>(end));
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(begin), keys.begin() + static_cast<std::ptrdiff_t>(end));
            renumber(items, begin);
            if (listener) listener->endRemove();
            end = begin;
        }

        // Every row left is wanted; new identities are inserted (in runs) and kept ones moved up to
        // their place. Rows before `i` are final.
        std::unordered_map<Key, bool, KeyHash> present;
        for (const Key& key : keys) present.emplace(key, true);
        std::vector<bool> fresh(nodes.size(), false);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (i < keys.size() && keys[i] == newKeys[i]) continue;
            if (present.count(newKeys[i]) == 0) {
                std::size_t last = i;
                while (last + 1 < nodes.size() && present.count(newKeys[last + 1]) == 0) ++last;
                if (listener) listener->beginInsert(parent, static_cast<int>(i), static_cast<int>(last));
                Items made;
                made.reserve(last - i + 1);
                for (std::size_t k = i; k <= last; ++k) {
                    made.push_back(makeItem(std::move(nodes[k]), parent, static_cast<int>(k)));
                    fresh[k] = true;
                }
                items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(made.begin()),
                             std::make_move_iterator(made.end()));
                keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i), newKeys.begin() + static_cast<std::ptrdiff_t>(i),
                            newKeys.begin() + static_cast<std::ptrdiff_t>(last + 1));
                renumber(items, i);
                if (listener) listener->endInsert();
                i = last;
                continue;
            }
            std::size_t from = i + 1;
            while (!(keys[from] == newKeys[i])) ++from;
            if (listener) listener->beginMove(parent, static_cast<int>(from), static_cast<int>(i));
            std::rotate(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(from),
                        items.begin() + static_cast<std::ptrdiff_t>(from + 1));
            std::rotate(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(from),
                        keys.begin() + static_cast<std::ptrdiff_t>(from + 1));
            renumber(items, i);
            if (listener) listener->endMove();
        }

        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!fresh[i]) updateItem(*items[i], std::move(nodes[i]), listener);
        }
    }

    static void updateItem(Item& item, Node node, Listener* listener) {
        std::optional<std::vector<Node>> children = Traits::takeChildren(node);
        const bool changed = item.hasChildList != children.has_value() || !Traits::sameRow(item.node, node);
        item.node = std::move(node);
        if (children) {
            item.hasChildList = true;
            updateLevel(&item, item.children, std::move(*children), listener);
        } else {
            if (!item.children.empty()) {
                if (listener) listener->beginRemove(&item, 0, static_cast<int>(item.children.size()) - 1);
                item.children.clear();
                if (listener) listener->endRemove();
            }
            item.hasChildList = false;
        }
        if (changed && listener) listener->rowChanged(item);
    }

    static const Item* findIn(const Items& items, const UUID& id) {
        for (const auto& item : items) {
            if (Traits::id(item->node) == id) return item.get();
            if (const Item* found = findIn(item->children, id)) return found;
        }
        return nullptr;
    }

    template <class Visit>
    static void forEachIn(const Items& items, Visit& visit) {
        for (const auto& item : items) {
            visit(*item);
            forEachIn(item->children, visit);
        }
    }

    Items roots_;
};

}  // namespace zintrel
