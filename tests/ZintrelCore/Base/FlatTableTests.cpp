#include "ZintrelCore/Base/FlatTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zintrel {
namespace {

// Hashes that make the probing work: a good spread, every key in one chain, every key homed in the
// last slot (each chain wraps round to the start), and keys differing only in high bits homed alike.
struct SpreadingHash {
    std::size_t operator()(std::uint64_t k) const { return static_cast<std::size_t>(k * 0x9E3779B97F4A7C15ULL >> 7); }
};
struct OneChainHash {
    std::size_t operator()(std::uint64_t) const { return 3; }
};
struct LastSlotHash {
    std::size_t operator()(std::uint64_t) const { return ~std::size_t{0}; }
};
struct LowBitsHash {
    std::size_t operator()(std::uint64_t k) const { return static_cast<std::size_t>(k & 0xFF); }
};

constexpr std::uint64_t allOnes = ~std::uint64_t{0};

struct FlatTableCase {
    std::string name;
    std::size_t expected;             // room asked for up front
    std::vector<std::uint64_t> keys;  // inserted in order, each with its place in this list
};

std::vector<std::uint64_t> randomTableKeys(std::size_t count, std::uint64_t range, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(random() % range);
    return keys;
}

std::vector<std::uint64_t> highBitTableKeys(std::size_t count) {
    std::vector<std::uint64_t> keys;
    for (std::uint64_t i = 0; i < count; ++i) keys.push_back(i << 40 | 7);
    return keys;
}

const std::vector<FlatTableCase>& flatTableCases() {
    static const std::vector<FlatTableCase> all{
        {"Empty", 0, {}},
        {"OneKey", 0, {42}},
        {"KeyZero", 0, {0, 1, 0}},
        {"AllOnesAlone", 0, {allOnes, allOnes}},
        {"AllOnesAmongOthers", 0, {5, allOnes, 6, allOnes, 5}},
        {"RepeatsKeepFirstValue", 0, {9, 9, 9, 4, 9, 4}},
        {"ManyDoublings", 0, randomTableKeys(5000, 1 << 20, 1)},
        {"ManyRepeats", 0, randomTableKeys(5000, 300, 2)},
        {"RoomAskedFor", 3000, randomTableKeys(2000, 1 << 16, 3)},
        {"SameLowBits", 0, highBitTableKeys(700)},
    };
    return all;
}

// Every insert against an ordered map holding the first value per key: what it returns, and after
// it every key of the case (present or still to come) looked up.
template <class Hash>
void checkTableAgainstMap(const FlatTableCase& c, FlatTable<std::uint64_t, std::uint32_t, Hash>& table) {
    std::map<std::uint64_t, std::uint32_t> model;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        const std::uint64_t key = c.keys[i];
        const auto [value, fresh] = table.insert(key, static_cast<std::uint32_t>(i));
        const auto [at, modelFresh] = model.emplace(key, static_cast<std::uint32_t>(i));
        ASSERT_EQ(fresh, modelFresh) << "insert " << i;
        ASSERT_EQ(value, at->second) << "insert " << i;
        ASSERT_EQ(table.size(), model.size());
        // Just before and after each doubling, and at the end.
        const std::size_t n = table.size();
        if ((n & (n - 1)) != 0 && ((n + 1) & n) != 0 && i + 1 != c.keys.size()) continue;
        for (const std::uint64_t probe : c.keys) {
            const auto found = model.find(probe);
            const std::uint32_t* got = table.find(probe);
            ASSERT_EQ(got != nullptr, found != model.end()) << "key " << probe << " after insert " << i;
            if (got) {
                ASSERT_EQ(*got, found->second) << "key " << probe;
            }
        }
    }
}

// A new table, and one emptied (clear) after it held the keys of another case (the one before in
// the list: larger or smaller, so that the slots it keeps are too many or too few).
template <class Hash>
void checkFreshTable(const FlatTableCase& c) {
    SCOPED_TRACE(c.name + ", a new table");
    FlatTable<std::uint64_t, std::uint32_t, Hash> fresh(c.expected);
    checkTableAgainstMap<Hash>(c, fresh);
}

template <class Hash>
void checkClearedTable(const FlatTableCase& c, const FlatTableCase& before) {
    SCOPED_TRACE(c.name + ", a table emptied after the keys of " + before.name);
    FlatTable<std::uint64_t, std::uint32_t, Hash> cleared(before.expected);
    for (std::size_t i = 0; i < before.keys.size(); ++i) cleared.insert(before.keys[i], static_cast<std::uint32_t>(i));
    cleared.clear(c.expected);
    ASSERT_EQ(cleared.size(), 0u);
    for (const std::uint64_t key : before.keys) ASSERT_EQ(cleared.find(key), nullptr) << "key " << key;
    checkTableAgainstMap<Hash>(c, cleared);
}

TEST(FlatTable, AgreesWithAnOrderedMapWhateverTheHash) {
    const std::vector<FlatTableCase>& cases = flatTableCases();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const FlatTableCase& c = cases[k];
        const FlatTableCase& before = cases[(k + cases.size() - 1) % cases.size()];
        checkFreshTable<SpreadingHash>(c);
        checkFreshTable<LowBitsHash>(c);
        // Emptying leaves nothing of the slots' contents, whichever slots the keys were homed in:
        // spread, or all wrapping round from the last.
        checkClearedTable<SpreadingHash>(c, before);
        // One probe chain for all keys: quadratic, so the large cases are left to the hashes above.
        if (c.keys.size() > 1000) continue;
        checkFreshTable<OneChainHash>(c);
        checkFreshTable<LastSlotHash>(c);
        if (before.keys.size() <= 1000) checkClearedTable<LastSlotHash>(c, before);
    }
}

}  // namespace
}  // namespace zintrel
