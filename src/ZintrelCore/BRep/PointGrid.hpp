// PointGrid: a flat spatial hash of points, each with an item, that answers "which items may lie
// strictly closer than the grid's reach to this point" by looking only in the point's own cell and
// the neighbours whose walls lie within reach. The store's vertex and curve searches and the solid builder's
// vertex merge use it in place of scanning every point; the caller tests the distance and picks among the
// candidates by its own order, so the answers are those of the scans it replaces.
//
// Cells are cubes whose side is the smallest power of two at least four times the reach. Dividing
// by a power of two is exact, so a point's cell is the exact floor of its coordinates over the side,
// and two points less than a quarter side apart on an axis are at most one cell apart on it. A query
// looks on each axis only across a wall of its cell that lies within reach (with a margin for the
// rounding of the caller's own distance), which at most half of the queries do on any one axis: a
// query reads two to four cells on average, never more than eight, and every point within reach is
// still visited. Points whose cell index would not fit (not finite, or about 4.6e18 sides out) go to a
// side list that every query visits.
//
// A grid keeps each item's point beside it, or, given a type of `Points`, keeps the items alone and
// asks for their points: every call then hands in a Points, whose call operator gives the point
// of an item the grid holds, and which must give the point that item was inserted at. The store's
// vertex index does that with positions in its vertex map, whose records hold the points: eight
// bytes an entry where an identifier and a point beside it took 48.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/IDMap.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

template <class Item, class Points = void>
class PointGrid {
    static constexpr bool keepsPoints = std::is_void_v<Points>;

public:
    using Cell = std::array<std::int64_t, 3>;

    // A grid for queries within `reach`; nothing when the reach is not a positive number whose cell
    // side and its inverse are finite.
    static std::optional<PointGrid> make(double reach) {
        if (!(reach > 0) || !std::isfinite(4 * reach)) return std::nullopt;
        int exponent = 0;
        const double mantissa = std::frexp(4 * reach, &exponent);
        // 4·reach = mantissa·2^exponent with mantissa in [0.5, 1): the side is 2^exponent, or
        // 4·reach itself when that is already a power of two.
        if (mantissa == 0.5) --exponent;
        const double side = std::ldexp(1.0, exponent);
        const double inverse = std::ldexp(1.0, -exponent);
        if (!std::isfinite(side) || !std::isfinite(inverse) || inverse == 0) return std::nullopt;
        return PointGrid(reach, inverse);
    }

    double reach() const { return reach_; }
    std::size_t size() const { return size_; }

    // Room for `count` points, each in a cell of its own at worst, before the table or the entries
    // grow: a grid filled with a known number of points (every curve end of a build) would otherwise
    // rehash its cells and move its entries several times over.
    void reserve(std::size_t count) {
        entries_.reserve(count);
        std::size_t slots = 16;
        while (slots < (usedSlots_ + count) * 2) slots *= 2;
        if (slots > slots_.size()) rehashInto(slots);
    }

    // Without a Points, `points` is empty; with one, it is that Points.
    template <class... Source>
    void insert(Vec3d point, Item item, const Source&... points) {
        static_assert(sizeof...(Source) == (keepsPoints ? 0 : 1));
        const std::uint32_t entry = allocate(point, std::move(item));
        std::uint32_t* head = &outside_;
        if (const std::optional<Cell> cell = cellOf(point)) head = &slotFor(*cell, points...).head;
        entries_[entry].next = *head;
        *head = entry;
        ++size_;
    }

    // Removes the entry of the item inserted at the point; nothing when there is none.
    template <class... Source>
    void erase(Vec3d point, const Item& item, const Source&... points) {
        static_assert(sizeof...(Source) == (keepsPoints ? 0 : 1));
        std::uint32_t* link = &outside_;
        Slot* slot = nullptr;
        if (const std::optional<Cell> cell = cellOf(point)) {
            slot = findSlot(*cell, points...);
            if (!slot) return;
            link = &slot->head;
        }
        for (; *link != none; link = &entries_[*link].next) {
            const std::uint32_t entry = *link;
            if (!(entries_[entry].item == item)) continue;
            *link = entries_[entry].next;
            entries_[entry].next = free_;
            free_ = entry;
            --size_;
            // A slot without entries has no cell to match; it stays in its probe chains.
            if (slot && slot->head == none) slot->head = emptied;
            return;
        }
    }

    // Calls visit(item, point) for every entry in the cells that points within reach of the query
    // may lie in (its own cell, and on each axis the neighbour whose wall lies within reach) and for
    // every entry of the side list, and returns true; when the query itself has no cell it visits
    // nothing and returns false, and the caller must look at every point.
    template <class Visit, class... Source>
    bool visitNear(Vec3d query, Visit&& visit, const Source&... points) const {
        static_assert(sizeof...(Source) == (keepsPoints ? 0 : 1));
        const std::array<double, 3> coordinates{query.x, query.y, query.z};
        Cell centre{};
        // Per axis, the first and last neighbour offset to visit.
        std::array<std::int64_t, 3> low{};
        std::array<std::int64_t, 3> high{};
        for (std::size_t k = 0; k < 3; ++k) {
            // Scaling by a power of two, taking the floor and subtracting it are all exact, so the
            // offset into the cell is exact in cell units.
            const double scaled = coordinates[k] * inverseSide_;
            const double index = std::floor(scaled);
            if (!(index > -cellLimit && index < cellLimit)) return false;
            centre[k] = static_cast<std::int64_t>(index);
            const double offset = scaled - index;
            low[k] = offset < wallReach_ ? -1 : 0;
            high[k] = 1 - offset < wallReach_ ? 1 : 0;
        }
        const auto visitChain = [&](std::uint32_t entry) {
            for (; entry != none; entry = entries_[entry].next)
                visit(entries_[entry].item, pointAt(entry, points...));
        };
        if (!slots_.empty()) {
            for (std::int64_t dx = low[0]; dx <= high[0]; ++dx)
                for (std::int64_t dy = low[1]; dy <= high[1]; ++dy)
                    for (std::int64_t dz = low[2]; dz <= high[2]; ++dz)
                        if (const Slot* slot =
                                findSlot({centre[0] + dx, centre[1] + dy, centre[2] + dz}, points...))
                            visitChain(slot->head);
        }
        visitChain(outside_);
        return true;
    }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    // Cell indices stay below this magnitude so that a neighbour's index never overflows.
    static constexpr double cellLimit = 0x1p62;

    struct EntryWithPoint {
        Vec3d point;
        Item item;
        std::uint32_t next;  // the next entry of the same cell (or of the side list or free list)
    };
    struct EntryAlone {
        Item item;
        std::uint32_t next;
    };
    using Entry = std::conditional_t<keepsPoints, EntryWithPoint, EntryAlone>;
    // A table slot: the first entry of a cell's chain and the low 32 bits of the cell's hash. The
    // slot's cell is that of its first entry's point, which a look-up reads next anyway: eight
    // bytes a slot where one holding its cell took 32 (a store's vertex index spent 128 bytes a
    // face of an extruded polygon on them). A slot whose chain empties matches no cell and stays
    // until the table grows; a slot never taken has no head.
    struct Slot {
        std::uint32_t head = none;
        std::uint32_t tag = 0;
    };
    static constexpr std::uint32_t emptied = none - 1;

    // A point the caller finds closer than the reach differs from the query by less than the reach
    // on each axis, but for the few units in the last place of the caller's distance; a wall closer
    // than the reach and this margin may have such a point behind it.
    static constexpr double wallMargin = 1 + 0x1p-20;

    PointGrid(double reach, double inverseSide)
        : reach_(reach), inverseSide_(inverseSide), wallReach_(reach * inverseSide * wallMargin) {}

    std::optional<Cell> cellOf(Vec3d point) const {
        Cell cell{};
        const std::array<double, 3> coordinates{point.x, point.y, point.z};
        for (std::size_t k = 0; k < 3; ++k) {
            const double index = std::floor(coordinates[k] * inverseSide_);
            // Fails for NaN too.
            if (!(index > -cellLimit && index < cellLimit)) return std::nullopt;
            cell[k] = static_cast<std::int64_t>(index);
        }
        return cell;
    }

    static std::size_t hashOf(const Cell& cell) {
        // Salted as the identifier maps are: points may come from a file.
        std::uint64_t h = detail::idHashSalt().low;
        for (const std::int64_t c : cell) h = detail::mixBits(h ^ static_cast<std::uint64_t>(c));
        return static_cast<std::size_t>(h);
    }

    // The point of a held entry.
    template <class... Source>
    Vec3d pointAt(std::uint32_t entry, const Source&... points) const {
        if constexpr (keepsPoints) {
            return entries_[entry].point;
        } else {
            return (points(entries_[entry].item), ...);
        }
    }

    template <class... Source>
    const Slot* findSlot(const Cell& cell, const Source&... points) const {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        const auto tag = static_cast<std::uint32_t>(hashOf(cell));
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.head == none) return nullptr;
            if (slot.head == emptied || slot.tag != tag) continue;
            // Coordinate by coordinate: comparing the arrays whole became a call to memcmp, a
            // good part of a merge that looks up several cells per point.
            const Cell held = *cellOf(pointAt(slot.head, points...));
            if (held[0] == cell[0] && held[1] == cell[1] && held[2] == cell[2]) return &slot;
        }
    }
    template <class... Source>
    Slot* findSlot(const Cell& cell, const Source&... points) {
        return const_cast<Slot*>(std::as_const(*this).findSlot(cell, points...));
    }

    // The cell's slot, made (and the table grown first when it would pass half full) when new:
    // its head is `none` until the caller links the first entry in.
    template <class... Source>
    Slot& slotFor(const Cell& cell, const Source&... points) {
        if (Slot* slot = findSlot(cell, points...)) return *slot;
        if ((usedSlots_ + 1) * 2 > slots_.size()) rehash();
        const std::size_t mask = slots_.size() - 1;
        const auto tag = static_cast<std::uint32_t>(hashOf(cell));
        std::size_t i = tag & mask;
        while (slots_[i].head != none) i = (i + 1) & mask;
        slots_[i] = Slot{none, tag};
        ++usedSlots_;
        return slots_[i];
    }

    static bool holdsEntries(const Slot& slot) { return slot.head != none && slot.head != emptied; }

    // A table at most a quarter full of the cells that still hold entries.
    void rehash() {
        std::size_t live = 0;
        for (const Slot& slot : slots_) live += holdsEntries(slot);
        std::size_t count = 16;
        while (count < (live + 1) * 4) count *= 2;
        rehashInto(count);
    }

    // The cells that still hold entries in a table of `count` slots, a power of two.
    void rehashInto(std::size_t count) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(count));
        usedSlots_ = 0;
        const std::size_t mask = count - 1;
        for (const Slot& slot : old) {
            if (!holdsEntries(slot)) continue;
            std::size_t i = slot.tag & mask;
            while (slots_[i].head != none) i = (i + 1) & mask;
            slots_[i] = slot;
            ++usedSlots_;
        }
    }

    static Entry entryOf([[maybe_unused]] Vec3d point, Item item) {
        if constexpr (keepsPoints) {
            return Entry{point, std::move(item), none};
        } else {
            return Entry{std::move(item), none};
        }
    }

    std::uint32_t allocate(Vec3d point, Item item) {
        if (free_ != none) {
            const std::uint32_t entry = free_;
            free_ = entries_[entry].next;
            entries_[entry] = entryOf(point, std::move(item));
            return entry;
        }
        if (entries_.size() >= emptied) throw std::length_error("PointGrid: too many points");
        entries_.push_back(entryOf(point, std::move(item)));
        return static_cast<std::uint32_t>(entries_.size() - 1);
    }

    double reach_;
    double inverseSide_;
    double wallReach_;         // the reach with its margin, in cell sides (at most about a quarter)
    std::vector<Slot> slots_;  // power-of-two size, at most half of them used
    std::size_t usedSlots_ = 0;
    std::vector<Entry> entries_;
    std::uint32_t outside_ = none;  // entries without a cell
    std::uint32_t free_ = none;     // erased entries, for reuse
    std::size_t size_ = 0;
};

}  // namespace zintrel
