// The renderer scene's table of one kind of entity: records under their EntityId, iterated in the
// order they were created (a replaced record keeps its place), so frames draw the same way on every
// run. Look-up, insertion and removal cost constant time on average: removal leaves a hole that
// iteration skips, and the holes are squeezed out once they outnumber the records.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

template <class Record>
class EntityTable {
public:
    using Entry = std::pair<EntityId, Record>;

    // Stores the record under `id`, replacing a record already there in its place.
    void insert(const EntityId& id, Record record) {
        if (Record* existing = find(id)) {
            *existing = std::move(record);
            return;
        }
        index_.emplace(id, slots_.size());
        slots_.emplace_back(std::in_place, id, std::move(record));
    }

    Record* find(const EntityId& id) {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &slots_[found->second]->second;
    }
    const Record* find(const EntityId& id) const {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &slots_[found->second]->second;
    }
    bool contains(const EntityId& id) const { return index_.contains(id); }

    // False when the table does not hold `id`.
    bool erase(const EntityId& id) {
        const auto found = index_.find(id);
        if (found == index_.end()) return false;
        slots_[found->second].reset();
        index_.erase(found);
        if (slots_.size() > 2 * index_.size() + 16) compact();
        return true;
    }

    void clear() {
        slots_.clear();
        index_.clear();
    }
    std::size_t size() const noexcept { return index_.size(); }
    bool empty() const noexcept { return index_.empty(); }

    // Calls body(id, record) for every record in creation order.
    template <class Body>
    void forEach(Body&& body) const {
        for (const std::optional<Entry>& slot : slots_) {
            if (slot) body(slot->first, slot->second);
        }
    }
    template <class Body>
    void forEachMutable(Body&& body) {
        for (std::optional<Entry>& slot : slots_) {
            if (slot) body(slot->first, slot->second);
        }
    }

private:
    void compact() {
        std::vector<std::optional<Entry>> live;
        live.reserve(index_.size());
        for (std::optional<Entry>& slot : slots_) {
            if (!slot) continue;
            index_[slot->first] = live.size();
            live.push_back(std::move(slot));
        }
        slots_ = std::move(live);
    }

    std::vector<std::optional<Entry>> slots_;
    std::unordered_map<EntityId, std::size_t> index_;
};

}  // namespace zintrel
