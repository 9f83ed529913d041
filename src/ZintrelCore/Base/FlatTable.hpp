// FlatTable: a hash table over flat arrays, for look-ups in hot loops (the edges of a mesh being
// refined, the points of a solid being built) where a node per entry, as the standard unordered
// containers keep them, would cost an allocation each and scatter the entries over the heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zintrel {

// Entries in one array of slots of a power-of-two size, probed linearly from the key's hash, kept at
// most half full (so every probe ends at an empty slot) and doubled before they would pass that.
// A slot holds its key, its value and whether it is used side by side: a look-up reads one place in
// memory. Entries are never removed or replaced.
template <class Key, class Value, class Hash>
class FlatTable {
public:
    // Room for `expected` entries before the first doubling (at least 8).
    explicit FlatTable(std::size_t expected = 0) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    // The value under the key, or null. Valid until the next insert.
    const Value* find(const Key& key) const {
        const Slot& slot = slots_[slotOf(slots_, key)];
        return slot.used ? &slot.value : nullptr;
    }

    // The value under the key, `value` stored there first when the key is new; and whether it was.
    // A key already present keeps its value. The reference is valid until the next insert.
    std::pair<const Value&, bool> insert(const Key& key, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = slots_[slotOf(slots_, key)];
        if (slot.used) return {slot.value, false};
        slot = Slot{key, std::move(value), true};
        ++size_;
        return {slot.value, true};
    }

    // How many keys are stored.
    std::size_t size() const { return size_; }

    // Empties the table, with room for `expected` entries before the next doubling, keeping the
    // slots it has: a table filled afresh round after round (the edges of a mesh refined in rounds)
    // reuses its memory instead of allocating it again, which for a large table also meant the
    // system faulting in every page of it each round.
    void clear(std::size_t expected = 0) {
        std::size_t capacity = slots_.size() < 16 ? 16 : slots_.size();
        while (capacity < expected * 2) capacity *= 2;
        if (capacity == slots_.size()) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
        } else {
            slots_.assign(capacity, Slot{});
        }
        size_ = 0;
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    // The key's slot, or the empty slot that ends its probe chain.
    static std::size_t slotOf(const std::vector<Slot>& slots, const Key& key) {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = static_cast<std::size_t>(Hash{}(key)) & mask;
        while (slots[i].used && !(slots[i].key == key)) i = (i + 1) & mask;
        return i;
    }

    void grow() {
        std::vector<Slot> grown(slots_.size() * 2);
        for (Slot& slot : slots_)
            if (slot.used) grown[slotOf(grown, slot.key)] = std::move(slot);
        slots_ = std::move(grown);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace zintrel
