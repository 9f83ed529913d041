// IDMap: the map from B-rep identifiers to records that stores and snapshots hold. It iterates in
// insertion order (replacing a value keeps its place), so the same operations give the same order,
// the same find… choices and the same saved bytes on every run. It is a value with copy on write:
// copying shares the storage, and a map clones it on its first write while shared, which makes a
// snapshot of a whole store cost ten reference-count increments.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/LargeBlocks.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

namespace detail {

// The hash the maps place identifiers by. The UUIDs of a file are whatever the file says, so a plain
// function of the bytes would let a crafted cache put every key into one probe chain and turn each
// look-up into a scan; a salt drawn once per process, mixed in nonlinearly, takes that lever away.
// The salt changes table placement only, never iteration order.
inline std::uint64_t mixBits(std::uint64_t x) {
    // The 64-bit finaliser of MurmurHash3: every input bit affects every output bit.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

struct HashSalt {
    std::uint64_t high;
    std::uint64_t low;
};

inline const HashSalt& idHashSalt() {
    static const HashSalt salt = [] {
        std::random_device device;
        const auto draw = [&device] { return (std::uint64_t{device()} << 32) ^ device(); };
        const std::uint64_t high = draw();
        return HashSalt{high, draw()};
    }();
    return salt;
}

inline std::uint64_t saltedUUIDHash(const UUID& uuid) {
    const HashSalt& salt = idHashSalt();
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    return mixBits(mixBits(high ^ salt.high) ^ low ^ salt.low);
}

}  // namespace detail

// The salted identifier hash, for unordered sets of identifiers that hold IDs read from files.
struct SaltedIDHash {
    template <class ID>
    std::size_t operator()(const ID& id) const noexcept {
        return static_cast<std::size_t>(detail::saltedUUIDHash(id.uuid()));
    }
};

// A key with the hash the maps place it by, worked out once for a key that is first prefetched
// and later stored (see IDMap::hashed).
template <class Key>
struct HashedKey {
    Key key;
    std::uint32_t tag;
};

namespace detail {

// A value that carries its own key as its `id`, as every record of a store does.
template <class Key, class Value>
concept HoldsItsKey = requires(const Value& value) {
    { value.id } -> std::same_as<const Key&>;
};

}  // namespace detail

// An entry of an IDMap: entry.key() and entry.value, or `const auto& [key, value] = entry`. Built in
// its slot from the key and the value handed in, with no moves in between.
template <class Key, class Value>
class IDMapEntry {
public:
    IDMapEntry(const Key& k, Value&& v) : key_(k), value(std::move(v)) {}

    const Key& key() const { return key_; }
    template <std::size_t I>
    const auto& get() const {
        if constexpr (I == 0)
            return key_;
        else
            return value;
    }
    template <std::size_t I>
    auto& get() {
        if constexpr (I == 0)
            return std::as_const(key_);
        else
            return value;
    }

private:
    Key key_;

public:
    Value value;
};

// A value that carries its key is kept without a copy of it beside it: sixteen bytes of every
// record of a store, a tenth of what its records take.
template <class Key, class Value>
requires detail::HoldsItsKey<Key, Value>
class IDMapEntry<Key, Value> {
public:
    // The map has checked that the key is the value's own.
    IDMapEntry(const Key&, Value&& v) : value(std::move(v)) {}

    const Key& key() const { return value.id; }
    template <std::size_t I>
    const auto& get() const {
        if constexpr (I == 0)
            return value.id;
        else
            return value;
    }
    template <std::size_t I>
    auto& get() {
        if constexpr (I == 0)
            return std::as_const(value.id);
        else
            return value;
    }

    Value value;
};

// Key: a B-rep identifier (anything with uuid() and ==). Value: a copyable record; one that carries
// its key as its `id` goes only under that key (std::invalid_argument for any other, nothing
// changed).
template <class Key, class Value>
class IDMap {
public:
    using Entry = IDMapEntry<Key, Value>;

private:
    class Slots;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() = default;
        reference operator*() const { return *slot_; }
        pointer operator->() const { return slot_; }
        const_iterator& operator++() {
            step();
            skipErased();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Iterators of one map compare by their position in it.
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        friend class IDMap;
        const_iterator(const Slots& slots, std::size_t index) : slots_(&slots), index_(index) {
            if (index_ < slots.size()) {
                const auto [block, offset] = Slots::locate(index_);
                enter(block, offset);
                skipErased();
            }
        }
        void enter(std::size_t block, std::size_t offset) {
            block_ = block;
            slot_ = slots_->blockData(block) + offset;
            blockEnd_ = slots_->blockData(block) + slots_->blockSize(block);
        }
        void step() {
            ++index_;
            if (++slot_ == blockEnd_ && index_ < slots_->size()) enter(block_ + 1, 0);
        }
        void skipErased() {
            while (index_ < slots_->size() && !slots_->isLive(index_)) step();
        }

        const Slots* slots_ = nullptr;
        std::size_t index_ = 0;
        std::size_t block_ = 0;
        const Entry* slot_ = nullptr;
        const Entry* blockEnd_ = nullptr;
    };

    IDMap() = default;

    std::size_t size() const { return storage_ ? storage_->live : 0; }
    bool empty() const { return size() == 0; }

    // The value under the key, or null. The pointer is valid until this map is next changed.
    const Value* find(const Key& key) const {
        if (!storage_) return nullptr;
        const Probe probe = probeFor(*storage_, key);
        if (!probe.found) return nullptr;
        return &storage_->slots[probe.slot].value;
    }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // The key with its hash, for a key that is prefetched now and stored later: the hash is the
    // same for every map of the process, so it is worked out once.
    static HashedKey<Key> hashed(const Key& key) { return {key, tagOf(key)}; }

    // Starts fetching the part of the table where the key would be looked up, so that a later
    // insertion of the key need not wait for memory. Only a hint: changes nothing.
    void prefetch(const HashedKey<Key>& key) const {
        if (!storage_ || storage_->buckets.empty()) return;
        __builtin_prefetch(&storage_->buckets[homeOf(key.tag, storage_->buckets.size())]);
    }
    void prefetch(const Key& key) const { prefetch(hashed(key)); }

    // Where the key's entry stands in iteration order: of two entries, the one with the smaller
    // position comes first. Positions are comparable only until the map is next changed. Nothing
    // when the key is missing.
    std::optional<std::size_t> position(const Key& key) const {
        if (!storage_) return std::nullopt;
        const Probe probe = probeFor(*storage_, key);
        if (!probe.found) return std::nullopt;
        return probe.slot;
    }

    // The value at a position (as position() gives it), or null where no entry is: past the end,
    // or erased.
    const Value* at(std::size_t position) const {
        if (!storage_ || position >= storage_->slots.size() || !storage_->slots.isLive(position))
            return nullptr;
        return &storage_->slots[position].value;
    }

    // The position a new key would take: every entry stored since this was read has a position at
    // least as large (positions never grow, so an entry stored before has a smaller one).
    std::size_t nextPosition() const { return storage_ ? storage_->slots.size() : 0; }

    // The value under the key with its position (as position() gives it), from one probe; nothing
    // when the key is missing.
    struct Located {
        const Value* value;
        std::size_t position;
    };
    std::optional<Located> locate(const Key& key) const {
        if (!storage_) return std::nullopt;
        const Probe probe = probeFor(*storage_, key);
        if (!probe.found) return std::nullopt;
        return Located{&storage_->slots[probe.slot].value, probe.slot};
    }

    // Names the positions of the entries: while it reads the same, every entry that was at a
    // position is still there (or erased), so what a caller keeps by position stays true. It
    // changes when the map drops its erased entries and numbers the others afresh. Positions of
    // entries erased at the end are taken again by the next keys, whatever this reads.
    std::uint64_t layout() const { return storage_ ? storage_->layout : 0; }

    // The entries from the given position on, in iteration order (the entries stored since
    // nextPosition() read that position).
    const_iterator from(std::size_t position) const {
        if (!storage_) return {};
        return const_iterator(storage_->slots, std::min(position, storage_->slots.size()));
    }

    // The key of the entry that comes last in iteration order, or null in an empty map.
    const Key* lastKey() const {
        if (!storage_ || storage_->slots.empty()) return nullptr;
        return &storage_->slots.back().key();
    }

    // Whether the newest keys.size() entries, erased ones counted, are these keys in this order:
    // true only when every key is in the map (an erased entry among the newest makes it false even
    // where the keys are all there). A caller that has just stored the keys, as a new record's
    // references mostly were, learns that the map has them from a slot read each instead of a
    // probe each into a table far larger than the cache.
    bool endsWith(std::span<const Key> keys) const {
        if (keys.empty()) return true;
        if (!storage_ || keys.size() > storage_->slots.size()) return false;
        const std::size_t first = storage_->slots.size() - keys.size();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!storage_->slots.isLive(first + i) || !(storage_->slots[first + i].key() == keys[i]))
                return false;
        }
        return true;
    }

    // The value under the key to be changed in place, with its position (as position() gives it),
    // from one probe; null when the key is missing or when the map shares its storage with another
    // (a snapshot), which only a whole write may unshare.
    struct InPlace {
        Value* value;
        std::size_t position;
    };
    std::optional<InPlace> findToChange(const Key& key) {
        if (!storage_ || storage_.use_count() > 1) return std::nullopt;
        // As in mutableStorage: pair the count with the release of the last other owner.
        std::atomic_thread_fence(std::memory_order_acquire);
        const Probe probe = probeFor(*storage_, key);
        if (!probe.found) return std::nullopt;
        return InPlace{&storage_->slots[probe.slot].value, probe.slot};
    }

    // Stores the value under the key: a new key goes last, an existing one keeps its place.
    // Returns true when the key was new.
    bool insertOrAssign(const Key& key, Value value) {
        requireItsKey(key, value);
        Storage& storage = mutableStorage();
        const Probe probe = probeFor(storage, key);
        if (probe.found) {
            storage.slots[probe.slot].value = std::move(value);
            return false;
        }
        insertAt(storage, probe, key, std::move(value));
        return true;
    }

    // Stores the value under the key when the map lacks it, from the one probe that finds it
    // missing (a fresh record of a store is nowhere yet), and returns the stored value; null, with
    // `value` as it was and nothing changed but the sharing, when the key is there.
    const Value* insertIfAbsent(const HashedKey<Key>& key, Value& value) {
        requireItsKey(key.key, value);
        Storage& storage = mutableStorage();
        const Probe probe = probeFor(storage, key.key, key.tag);
        if (probe.found) return nullptr;
        return &insertAt(storage, probe, key.key, std::move(value));
    }
    const Value* insertIfAbsent(const Key& key, Value& value) { return insertIfAbsent(hashed(key), value); }

    // Makes room for `additional` more keys: adding that many allocates nothing and grows no table
    // (no addition ever moves an entry). An empty map's table takes the size that many keys need
    // and no more, so that a map read or built whole holds no spare room. Changes no content (but
    // is a write: a shared map takes its own copy).
    void reserve(std::size_t additional) {
        Storage& storage = mutableStorage();
        storage.slots.reserve(storage.slots.size() + additional);
        reserveTable(additional);
    }

    // What reserve does for the table alone: room for the entries is taken as they come, a block
    // of at most 4 KiB at a time. For a count read from a file, which damaged data can make far
    // larger than the entries that follow: a key claims six bytes here against a hundred or so for
    // a record's room.
    void reserveTable(std::size_t additional) {
        Storage& storage = mutableStorage();
        if (!fits(storage.live + additional, storage.buckets.size()))
            growBuckets(storage, grownBucketCount(storage.live + additional, storage.buckets.size()));
    }

    // Removes the key's entry; false (and nothing cloned) when there is none. The others keep
    // their order.
    bool erase(const Key& key) {
        if (!contains(key)) return false;
        Storage& storage = mutableStorage();
        const Probe probe = probeFor(storage, key);
        std::size_t hole = probe.bucket;
        storage.slots.reset(probe.slot);
        --storage.live;
        // Backward-shift deletion: pull later members of the probe chain into the hole so that
        // every remaining key is still reachable from its home bucket without tombstones. A bucket
        // keeps a part of its key's hash only, so a member's home is worked out from its key.
        const std::size_t bucketCount = storage.buckets.size();
        const unsigned bits = slotBitsFor(bucketCount);
        storage.buckets[hole] = Bucket{};
        for (std::size_t next = following(hole, bucketCount); !storage.buckets[next].empty();
             next = following(next, bucketCount)) {
            const std::size_t home =
                homeOf(tagOf(storage.slots[storage.buckets[next].slot(bits)].key()), bucketCount);
            // Movable when its home does not lie cyclically in (hole, next].
            const bool homeInRange =
                hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (homeInRange) continue;
            storage.buckets[hole] = storage.buckets[next];
            storage.buckets[next] = Bucket{};
            hole = next;
        }
        // Erased slots at the end go at once, so that undoing the newest entries (a rolled-back
        // build) hands their memory back to the next entries instead of leaving holes that push
        // every later entry onto memory never touched before. The others are dropped once they
        // outnumber the live ones, so iteration stays linear.
        while (!storage.slots.empty() && !storage.slots.isLive(storage.slots.size() - 1))
            storage.slots.pop_back();
        if (storage.slots.size() - storage.live > storage.live) compact(storage);
        return true;
    }

    // The keys in iteration order.
    std::vector<Key> keys() const {
        std::vector<Key> result;
        result.reserve(size());
        for (const Entry& entry : *this) result.push_back(entry.key());
        return result;
    }

    const_iterator begin() const {
        if (!storage_) return {};
        return const_iterator(storage_->slots, 0);
    }
    const_iterator end() const {
        if (!storage_) return {};
        return const_iterator(storage_->slots, storage_->slots.size());
    }

    // The same keys with equal values; the order of the entries does not count.
    friend bool operator==(const IDMap& a, const IDMap& b) {
        if (a.storage_ == b.storage_) return true;
        if (a.size() != b.size()) return false;
        for (const Entry& entry : a) {
            const Value* other = b.find(entry.key());
            if (!other || !(*other == entry.value)) return false;
        }
        return true;
    }

private:
    // Fewer than 2^31 entries and at most 2^32 buckets, so that a table is never more than half
    // full at its largest, a bucket's home is always found from the low 32 bits of the hash and a
    // position fits in a bucket's 31 low bits without taking the value that marks an empty one.
    static constexpr std::size_t maxSlots = (std::size_t{1} << 31) - 1;
    static constexpr std::size_t maxBucketCount = std::size_t{1} << 32;
    static constexpr std::size_t minBucketCount = 8;

    // A table entry in four bytes: the position of its entry in the low bits (as many as positions
    // of a table that size need, see slotBitsFor) and, above them, the low bits of its key's hash,
    // which rule out nearly every mismatch before the keys are compared. Eight bytes, the position
    // and the hash's 32 bits, took twelve bytes a key of a map read whole where this takes six: a
    // sixth of what a face of an extruded polygon held. The home bucket comes from the hash's high
    // bits, which the bucket does not keep, so moving a bucket to a larger table or back along its
    // probe chain reads its key again; a look-up, the common case, never does.
    struct Bucket {
        std::uint32_t word = std::numeric_limits<std::uint32_t>::max();  // all ones: empty

        bool empty() const { return word == std::numeric_limits<std::uint32_t>::max(); }
        std::uint32_t slot(unsigned bits) const { return word & ((std::uint32_t{1} << bits) - 1); }
        // Whether the kept bits of the hash are the tag's.
        bool holdsTag(std::uint32_t tag, unsigned bits) const {
            return ((word ^ (tag << bits)) >> bits) == 0;
        }
        static Bucket of(std::uint32_t slot, std::uint32_t tag, unsigned bits) {
            return {slot | (tag << bits)};
        }
    };

    // The bits a table of `bucketCount` buckets gives a position. Its map holds at most three
    // quarters of that count, and erased positions never outnumber the live ones (erase drops them
    // then), so every position is below twice the count: below 2^bits - 1, whose bits all set
    // would read as an empty bucket with any hash. The hash keeps the other 32 - bits, 15 of them
    // for a map of 24,576 keys, and at least one.
    static unsigned slotBitsFor(std::size_t bucketCount) {
        return std::min(31U, static_cast<unsigned>(std::bit_width(2 * bucketCount)));
    }

    // The entries in insertion order, in blocks that stay where they are (see blockCapacity), and
    // a full map takes a new block rather than moving every entry into a larger array. In a store
    // that grows body after body those moves read and wrote every record of every map again and
    // again, by far the largest share of the cache misses of a long series of booleans. A block's
    // room is taken up front, so a map holds at most one block of room it has not used: blocks
    // that doubled in size left up to as much room again as the entries took (a 4096-gon's
    // surfaces filled 4098 of 8184). Which positions hold an entry is one bit each beside the
    // blocks: an erased entry's slot holds nothing, and an entry needs no flag of its own (eight
    // bytes of every record, by its alignment).
    class Slots {
    public:
        Slots() = default;
        // Each block keeps its full room, so that the copy, too, fills its last block in place; an
        // erased position stays erased.
        Slots(const Slots& other) : Slots() {
            reserve(other.size_);
            live_.assign(other.live_.size(), 0);
            for (std::size_t index = 0; index < other.size_; ++index) {
                if (other.isLive(index)) {
                    std::construct_at(&(*this)[index], other[index]);
                    markLive(index);
                }
                size_ = index + 1;
            }
        }
        Slots(Slots&& other) noexcept
            : blocks_(std::exchange(other.blocks_, {})),
              live_(std::exchange(other.live_, {})),
              size_(std::exchange(other.size_, 0)) {}
        Slots& operator=(Slots&& other) noexcept {
            if (this != &other) {
                release();
                blocks_ = std::exchange(other.blocks_, {});
                live_ = std::exchange(other.live_, {});
                size_ = std::exchange(other.size_, 0);
            }
            return *this;
        }
        Slots& operator=(const Slots&) = delete;
        ~Slots() { release(); }

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        bool isLive(std::size_t index) const { return (live_[index / 64] >> (index % 64)) & 1U; }
        // The entry at a live position.
        Entry& operator[](std::size_t index) {
            const auto [block, offset] = locate(index);
            return blocks_[block][offset];
        }
        const Entry& operator[](std::size_t index) const {
            const auto [block, offset] = locate(index);
            return blocks_[block][offset];
        }
        // The last position is always live: erase drops erased positions at the end.
        Entry& back() { return (*this)[size_ - 1]; }
        const Entry& back() const { return (*this)[size_ - 1]; }

        // A new last entry made in place: a record of a store is a hundred bytes or more, and
        // making it aside and moving it in wrote it two times more.
        Entry& emplace_back(const Key& key, Value&& value) {
            Entry* slot = nextSlot();
            std::construct_at(slot, key, std::move(value));
            markLive(size_++);
            return *slot;
        }
        Entry& push_back(Entry&& entry) {
            Entry* slot = nextSlot();
            std::construct_at(slot, std::move(entry));
            markLive(size_++);
            return *slot;
        }
        // Drops the entry at a live position; the position stays, empty.
        void reset(std::size_t index) {
            std::destroy_at(&(*this)[index]);
            live_[index / 64] &= ~(std::uint64_t{1} << (index % 64));
        }
        // Drops the last position. Emptied blocks keep their room for the entries that come next.
        void pop_back() {
            if (isLive(size_ - 1)) reset(size_ - 1);
            --size_;
        }
        // Takes the room of every block up to `count` entries.
        void reserve(std::size_t count) {
            if (count == 0) return;
            blocks_.reserve(locate(count - 1).first + 1);
            for (std::size_t block = blocks_.size(); block <= locate(count - 1).first; ++block)
                blocks_.push_back(std::allocator<Entry>().allocate(blockCapacity(block)));
            live_.reserve((count + 63) / 64);
        }

        const Entry* blockData(std::size_t block) const { return blocks_[block]; }
        // The positions a block holds so far (of a block that holds any).
        std::size_t blockSize(std::size_t block) const {
            const std::size_t start =
                (block < doublingBlocks ? firstBlock << block : (block - doublingBlocks + 1) * fullBlock) -
                firstBlock;
            return std::min(blockCapacity(block), size_ - start);
        }
        // The block holding the entry at `index` and the entry's place in it.
        static std::pair<std::size_t, std::size_t> locate(std::size_t index) {
            const std::size_t shifted = index + firstBlock;
            if (shifted < fullBlock) {
                // Block b < doublingBlocks starts at firstBlock × (2^b - 1), so index + firstBlock
                // has its highest bit at firstBlockBits + b.
                const std::size_t block =
                    static_cast<std::size_t>(std::bit_width(shifted)) - 1 - firstBlockBits;
                return {block, shifted - (firstBlock << block)};
            }
            // The doubling blocks end at fullBlock − firstBlock; full blocks follow.
            return {doublingBlocks - 1 + shifted / fullBlock, shifted % fullBlock};
        }

    private:
        // A small map's blocks double in size from firstBlock entries up to fullBlock, the entries
        // of at most 4 KiB; every later block is full-sized. A map then holds at most one block of
        // room it has not used, and a map of a few entries a small one.
        static constexpr std::size_t firstBlockBits = 3;
        static constexpr std::size_t firstBlock = std::size_t{1} << firstBlockBits;
        static constexpr std::size_t fullBlock = std::max(firstBlock, std::bit_floor(4096 / sizeof(Entry)));
        static constexpr std::size_t doublingBlocks =
            static_cast<std::size_t>(std::bit_width(fullBlock / firstBlock)) - 1;
        static std::size_t blockCapacity(std::size_t block) {
            return block < doublingBlocks ? firstBlock << block : fullBlock;
        }

        // The slot of the next entry, with room for its bit; nothing is changed but the room.
        Entry* nextSlot() {
            const auto [block, offset] = locate(size_);
            if (block == blocks_.size()) {
                blocks_.reserve(block + 1);
                blocks_.push_back(std::allocator<Entry>().allocate(blockCapacity(block)));
            }
            if (size_ / 64 == live_.size()) live_.push_back(0);
            return blocks_[block] + offset;
        }
        void markLive(std::size_t index) { live_[index / 64] |= std::uint64_t{1} << (index % 64); }
        void release() noexcept {
            for (std::size_t index = 0; index < size_; ++index)
                if (isLive(index)) std::destroy_at(&(*this)[index]);
            for (std::size_t block = 0; block < blocks_.size(); ++block)
                std::allocator<Entry>().deallocate(blocks_[block], blockCapacity(block));
            blocks_.clear();
            live_.clear();
            size_ = 0;
        }

        std::vector<Entry*> blocks_;       // each of blockCapacity entries' room
        std::vector<std::uint64_t> live_;  // bit i: position i holds an entry
        std::size_t size_ = 0;
    };

    // The bucket table of a store of a million records is many megabytes, and a look-up touches it
    // at a random place: on 4 KiB pages nearly every look-up would first walk the page tables, so
    // tables that large are taken in huge pages. The slots, written in order and read mostly near
    // their end, stay on ordinary pages: in huge ones, copying a large map cost two fifths more.
    using Buckets = std::vector<Bucket, detail::BlockAllocator<Bucket>>;

    // A number no other storage of the process took, for layout().
    static std::uint64_t freshLayout() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    struct Storage {
        Slots slots;      // insertion order; erased entries are empty
        Buckets buckets;  // linear probing, at most three quarters full
        std::size_t live = 0;
        // A copy keeps the positions and so the layout; compact() takes a new one.
        std::uint64_t layout = freshLayout();
    };

    // Where the key is, or the empty bucket that ends its probe chain.
    struct Probe {
        std::size_t bucket;
        std::uint32_t tag;
        bool found;
        std::uint32_t slot = 0;  // the entry's position, when found
    };

    // A value that carries its key goes only under that key: the entry keeps no other.
    static void requireItsKey([[maybe_unused]] const Key& key, [[maybe_unused]] const Value& value) {
        if constexpr (detail::HoldsItsKey<Key, Value>) {
            if (!(value.id == key))
                throw std::invalid_argument("IDMap: a record goes under its own identifier");
        }
    }

    static std::uint32_t tagOf(const Key& key) {
        return static_cast<std::uint32_t>(detail::saltedUUIDHash(key.uuid()));
    }

    static Probe probeFor(const Storage& storage, const Key& key) { return probeFor(storage, key, tagOf(key)); }
    static Probe probeFor(const Storage& storage, const Key& key, std::uint32_t tag) {
        if (storage.buckets.empty()) return {0, tag, false};
        const std::size_t bucketCount = storage.buckets.size();
        const unsigned bits = slotBitsFor(bucketCount);
        // Terminates: the table is never more than three quarters full.
        for (std::size_t i = homeOf(tag, bucketCount);; i = following(i, bucketCount)) {
            const Bucket bucket = storage.buckets[i];
            if (bucket.empty()) return {i, tag, false};
            if (bucket.holdsTag(tag, bits) && storage.slots[bucket.slot(bits)].key() == key)
                return {i, tag, true, bucket.slot(bits)};
        }
    }

    // Enters a key that the probe found missing, last in iteration order.
    static Value& insertAt(Storage& storage, Probe probe, const Key& key, Value&& value) {
        if (storage.slots.size() >= maxSlots) throw std::length_error("IDMap: too many entries");
        if (!fits(storage.live + 1, storage.buckets.size())) {
            growBuckets(storage, grownBucketCount(storage.live + 1, storage.buckets.size()));
            probe = probeFor(storage, key, probe.tag);
        }
        const auto slot = static_cast<std::uint32_t>(storage.slots.size());
        Entry& entry = storage.slots.emplace_back(key, std::move(value));
        storage.buckets[probe.bucket] = Bucket::of(slot, probe.tag, slotBitsFor(storage.buckets.size()));
        ++storage.live;
        return entry.value;
    }

    // Enters the entry at `slot` into a table that lacks its key.
    static void place(Buckets& buckets, std::uint32_t slot, std::uint32_t tag) {
        const std::size_t bucketCount = buckets.size();
        std::size_t i = homeOf(tag, bucketCount);
        while (!buckets[i].empty()) i = following(i, bucketCount);
        buckets[i] = Bucket::of(slot, tag, slotBitsFor(bucketCount));
    }

    // A key's home bucket: its tag scaled to the table, so that a table may have any size (one of
    // a power of two held up to twice the room its keys need).
    static std::size_t homeOf(std::uint32_t tag, std::size_t bucketCount) {
        return static_cast<std::size_t>((std::uint64_t{tag} * bucketCount) >> 32);
    }
    static std::size_t following(std::size_t bucket, std::size_t bucketCount) {
        return bucket + 1 == bucketCount ? 0 : bucket + 1;
    }

    // A table holds keys up to three quarters full: linear probing then still ends most probes in
    // the cache line where they start, and a map read or built whole (sized for two thirds) takes
    // 6 bytes a key where a power of two at most half full took 8 to 16.
    static bool fits(std::size_t count, std::size_t bucketCount) { return count * 4 <= bucketCount * 3; }
    static std::size_t bucketCountFor(std::size_t count) {
        return std::min(maxBucketCount, std::max(minBucketCount, count + count / 2 + 1));
    }
    // The table for `count` keys, grown from one of `bucketCount`: at least twice as large, so that
    // a map that grows key by key (or body by body) moves each key a bounded number of times.
    static std::size_t grownBucketCount(std::size_t count, std::size_t bucketCount) {
        return std::min(maxBucketCount, std::max(bucketCountFor(count), 2 * bucketCount));
    }

    // Replaces the table by a larger one (or makes the first one), entering the live entries in
    // order: their keys are read one after another, and the hash's high bits, which place them,
    // are worked out again.
    static void growBuckets(Storage& storage, std::size_t bucketCount) {
        Buckets grown(bucketCount);
        if (storage.live > 0) {
            for (std::size_t slot = 0; slot < storage.slots.size(); ++slot)
                if (storage.slots.isLive(slot))
                    place(grown, static_cast<std::uint32_t>(slot), tagOf(storage.slots[slot].key()));
        }
        storage.buckets = std::move(grown);
    }

    // Drops the erased slots and indexes the live ones afresh.
    static void compact(Storage& storage) {
        Slots live;
        live.reserve(storage.live);
        for (std::size_t slot = 0; slot < storage.slots.size(); ++slot)
            if (storage.slots.isLive(slot)) live.push_back(std::move(storage.slots[slot]));
        storage.slots = std::move(live);
        storage.layout = freshLayout();
        storage.buckets.assign(bucketCountFor(storage.live), Bucket{});
        for (std::size_t slot = 0; slot < storage.slots.size(); ++slot)
            place(storage.buckets, static_cast<std::uint32_t>(slot), tagOf(storage.slots[slot].key()));
    }

    // This map's storage, made private first when another map shares it.
    Storage& mutableStorage() {
        if (!storage_) {
            storage_ = std::make_shared<Storage>();
        } else if (storage_.use_count() > 1) {
            auto copy = std::make_shared<Storage>(*storage_);
            if (copy->slots.size() != copy->live) compact(*copy);
            storage_ = std::move(copy);
        } else {
            // The count was read without ordering; pair it with the release of the last other
            // owner (perhaps a snapshot dropped on another thread) before writing.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *storage_;
    }

    std::shared_ptr<Storage> storage_;
};

}  // namespace zintrel

// An entry binds as a pair: `const auto& [key, value] = entry`.
template <class Key, class Value>
struct std::tuple_size<zintrel::IDMapEntry<Key, Value>> : std::integral_constant<std::size_t, 2> {};
template <class Key, class Value>
struct std::tuple_element<0, zintrel::IDMapEntry<Key, Value>> {
    using type = const Key;
};
template <class Key, class Value>
struct std::tuple_element<1, zintrel::IDMapEntry<Key, Value>> {
    using type = Value;
};
