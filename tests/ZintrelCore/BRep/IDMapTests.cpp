#include "ZintrelCore/BRep/IDMap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/BRepEntities.hpp"
#include "ZintrelCore/BRep/BRepIDs.hpp"

namespace zintrel {
namespace {

using Map = IDMap<VertexID, int64_t>;
using Pairs = std::vector<std::pair<VertexID, int64_t>>;

Pairs entriesOf(const Map& map) {
    Pairs pairs;
    for (const auto& [key, value] : map) pairs.emplace_back(key, value);
    return pairs;
}

std::vector<VertexID> freshIDs(std::size_t count) {
    std::vector<VertexID> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(VertexID::generate());
    return ids;
}

TEST(IDMap, IteratesInInsertionOrderAndReplacementKeepsThePlace) {
    const std::vector<VertexID> ids = freshIDs(4);
    Map map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(ids[0]), nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(map.insertOrAssign(ids[i], static_cast<int64_t>(i)));
    EXPECT_FALSE(map.insertOrAssign(ids[1], 10));
    EXPECT_EQ(entriesOf(map), (Pairs{{ids[0], 0}, {ids[1], 10}, {ids[2], 2}, {ids[3], 3}}));
    EXPECT_EQ(map.keys(), ids);
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(*map.find(ids[1]), 10);

    EXPECT_TRUE(map.erase(ids[1]));
    EXPECT_FALSE(map.erase(ids[1]));
    EXPECT_FALSE(map.contains(ids[1]));
    map.insertOrAssign(ids[1], 20);  // an erased key comes back last
    EXPECT_EQ(entriesOf(map), (Pairs{{ids[0], 0}, {ids[2], 2}, {ids[3], 3}, {ids[1], 20}}));
}

// Builds rolled back newest first, as an undone transaction does, mixed with erasures in the
// middle: the entries left, their order and their positions' order agree with a plain list, so
// entries erased at the end and the holes before them may be reused without a trace.
TEST(IDMap, AgreesWithAnOrderedListWhenTheNewestEntriesAreUndone) {
    std::mt19937 rng{1};
    Map map;
    Pairs model;
    int64_t value = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t added = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
        for (std::size_t i = 0; i < added; ++i) {
            const VertexID id = VertexID::generate();
            map.insertOrAssign(id, value);
            model.emplace_back(id, value++);
        }
        // Now and then an older entry goes, leaving a hole that a rollback may reach.
        if (round % 3 == 0 && model.size() > 4) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(rng);
            ASSERT_TRUE(map.erase(model[at].first));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (round % 2 == 1) {
            const std::size_t undone =
                std::min(model.size(), std::uniform_int_distribution<std::size_t>(0, 15)(rng));
            for (std::size_t i = 0; i < undone; ++i) {
                ASSERT_TRUE(map.erase(model.back().first));
                model.pop_back();
            }
        }
        ASSERT_EQ(entriesOf(map), model) << "round " << round;
        for (std::size_t i = 1; i < model.size(); ++i)
            ASSERT_LT(*map.position(model[i - 1].first), *map.position(model[i].first));
    }
}

// Random inserts, replacements and erasures against a plain list kept in insertion order: the map
// must agree on contents and order through table growth, backward-shift deletion and compaction.
TEST(IDMap, AgreesWithAnOrderedListUnderRandomChanges) {
    std::mt19937 rng{0};
    const std::vector<VertexID> pool = freshIDs(600);
    Map map;
    Pairs model;
    for (int step = 0; step < 20000; ++step) {
        const VertexID& key = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
        const auto inModel =
            std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
        // Erase a little more often than insert in the second half, so the map shrinks and compacts.
        const bool erase = std::uniform_int_distribution<int>(0, 99)(rng) < (step < 10000 ? 30 : 60);
        if (erase) {
            EXPECT_EQ(map.erase(key), inModel != model.end());
            if (inModel != model.end()) model.erase(inModel);
        } else {
            EXPECT_EQ(map.insertOrAssign(key, step), inModel == model.end());
            if (inModel == model.end()) {
                model.emplace_back(key, step);
            } else {
                inModel->second = step;
            }
        }
        if (step % 997 == 0) {
            ASSERT_EQ(entriesOf(map), model) << "step " << step;
        }
    }
    EXPECT_EQ(entriesOf(map), model);
    EXPECT_EQ(map.size(), model.size());
    for (const VertexID& key : pool) {
        const auto inModel =
            std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
        const int64_t* found = map.find(key);
        ASSERT_EQ(found != nullptr, inModel != model.end());
        if (found) {
            EXPECT_EQ(*found, inModel->second);
        }
    }
}

// endsWith answers true only for the newest entries in their order, none of them erased: the store
// takes its true as proof that the keys are present.
TEST(IDMap, EndsWithOnlyTheNewestEntriesStillThere) {
    const std::vector<VertexID> k = freshIDs(6);
    Map map;
    for (std::size_t i = 0; i < 5; ++i) map.insertOrAssign(k[i], static_cast<int64_t>(i));
    map.erase(k[4]);  // the newest undone
    map.erase(k[2]);  // one in the middle gone
    struct Row {
        const char* name;
        std::vector<VertexID> keys;
        bool expected;
    };
    const Row rows[] = {
        {"no keys", {}, true},
        {"the newest left", {k[3]}, true},
        {"the undone newest", {k[4]}, false},
        {"the newest after the undone one", {k[3], k[4]}, false},
        {"a tail through the erased entry", {k[2], k[3]}, false},
        {"live keys across the erased entry", {k[1], k[3]}, false},
        {"the newest out of order", {k[3], k[1]}, false},
        {"a key never stored", {k[5]}, false},
        {"more keys than entries", {k[0], k[1], k[3], k[0], k[1], k[3]}, false},
        {"an older entry", {k[1]}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(map.endsWith(row.keys), row.expected) << row.name;
    }
    map.insertOrAssign(k[2], 7);
    EXPECT_TRUE(map.endsWith(std::vector<VertexID>{k[3], k[2]}));
    const Map empty;
    EXPECT_TRUE(empty.endsWith({}));
    EXPECT_FALSE(empty.endsWith(std::vector<VertexID>{k[0]}));
}

// The store adds a fresh record from the probe that finds its key missing and patches a record in
// place: both must keep the map what insertOrAssign would have made it, the value offered for a key
// already there untouched, and a change in place must report the entry's position and never reach a
// copy that shares the storage.
TEST(IDMap, InsertsWhereAbsentAndChangesInPlaceAsTheOrderedListDoes) {
    std::mt19937 rng{1};
    const std::vector<VertexID> pool = freshIDs(400);
    Map map;
    Pairs model;
    for (int step = 0; step < 12000; ++step) {
        const VertexID& key = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
        const auto inModel =
            std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
        const bool present = inModel != model.end();
        switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: {
            int64_t offered = step;
            const int64_t* stored = map.insertIfAbsent(key, offered);
            ASSERT_EQ(stored == nullptr, present) << "step " << step;
            if (stored) {
                EXPECT_EQ(*stored, step);
                EXPECT_EQ(map.find(key), stored);
                model.emplace_back(key, step);
            } else {
                EXPECT_EQ(offered, step);
            }
            break;
        }
        case 1: {
            const auto entry = map.findToChange(key);
            ASSERT_EQ(entry.has_value(), present) << "step " << step;
            if (entry) {
                EXPECT_EQ(entry->position, *map.position(key));
                *entry->value = -step;
                inModel->second = -step;
            }
            break;
        }
        default:
            EXPECT_EQ(map.erase(key), present);
            if (present) model.erase(inModel);
        }
        if (step % 499 == 0) {
            ASSERT_EQ(entriesOf(map), model) << "step " << step;
            // A copy shares the storage: nothing is changed in place then, and both keep their entries.
            if (!model.empty()) {
                const Map copy = map;
                EXPECT_FALSE(map.findToChange(model.front().first).has_value());
                EXPECT_EQ(entriesOf(copy), model);
            }
        }
    }
    EXPECT_EQ(entriesOf(map), model);
}

// A store grows body after body; an entry that moved to a larger array whenever its map filled up
// was read and written again at every doubling. Entries stay where they were put through growth,
// reservations, undoing the newest entries and adding again, and a copy made on write keeps its
// own entries in place as it grows in turn.
TEST(IDMap, GrowingMovesNoEntry) {
    const std::vector<VertexID> ids = freshIDs(3000);
    Map map;
    std::vector<const int64_t*> places;
    const auto add = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            map.insertOrAssign(ids[i], static_cast<int64_t>(i));
            places.push_back(map.find(ids[i]));
        }
    };
    const auto expectInPlace = [&](const Map& m, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(m.find(ids[i]), places[i]) << "entry " << i;
    };
    add(0, 1000);
    map.reserve(700);
    expectInPlace(map, 1000);
    for (std::size_t i = 999; i >= 900; --i) ASSERT_TRUE(map.erase(ids[i]));
    places.resize(900);
    add(900, 2000);
    expectInPlace(map, 2000);

    Map copy = map;
    copy.insertOrAssign(ids[2000], 2000);  // the copy takes storage of its own
    for (std::size_t i = 0; i < 2000; ++i) places[i] = copy.find(ids[i]);
    for (std::size_t i = 2001; i < ids.size(); ++i) copy.insertOrAssign(ids[i], static_cast<int64_t>(i));
    expectInPlace(copy, 2000);
    EXPECT_EQ(copy.keys(), ids);
    EXPECT_EQ(map.size(), 2000u);
}

// A table keeps each key's position in as many bits as positions of its size need and part of
// the key's hash in the rest, so the split moves each time the table grows. From 8 buckets to some
// 150,000, through erasures that pull later keys back along their probe chains and compactions that
// number the entries afresh, every key still present names its own entry by its position, in
// iteration order, and every key erased none; the entries are those of a plain list.
TEST(IDMap, PositionsNameTheirEntriesAtEveryTableSize) {
    const std::vector<VertexID> ids = freshIDs(100000);
    Map map;
    Pairs model;
    std::vector<bool> present(ids.size(), false);
    const auto expectAgrees = [&](std::size_t upTo) {
        ASSERT_EQ(entriesOf(map), model);
        std::optional<std::size_t> previous;
        for (const auto& [key, value] : model) {
            const std::optional<std::size_t> position = map.position(key);
            ASSERT_TRUE(position);
            ASSERT_EQ(map.at(*position), map.find(key));
            ASSERT_TRUE(!previous || *previous < *position);
            previous = position;
        }
        for (std::size_t i = 0; i < upTo; ++i) {
            if (!present[i]) {
                ASSERT_FALSE(map.position(ids[i]));
            }
        }
        ASSERT_EQ(map.at(map.nextPosition()), nullptr);
    };
    std::mt19937 rng{5};
    std::size_t added = 0;
    for (std::size_t target = 10; added < ids.size(); target = std::min(ids.size(), target * 3)) {
        SCOPED_TRACE(target);
        for (; added < target; ++added) {
            map.insertOrAssign(ids[added], static_cast<int64_t>(added));
            model.emplace_back(ids[added], static_cast<int64_t>(added));
            present[added] = true;
        }
        expectAgrees(added);
        // Erase about two thirds of what is there, at random: more erased than live compacts.
        for (std::size_t i = 0; i < added; ++i) {
            if (present[i] && std::uniform_int_distribution<int>(0, 2)(rng) != 0) {
                ASSERT_TRUE(map.erase(ids[i]));
                present[i] = false;
            }
        }
        std::erase_if(model,
                      [&](const auto& entry) { return !present[static_cast<std::size_t>(entry.second)]; });
        expectAgrees(added);
    }
}

TEST(IDMap, CopiesShareStorageUntilEitherSideWrites) {
    const std::vector<VertexID> ids = freshIDs(50);
    Map original;
    for (std::size_t i = 0; i < ids.size(); ++i) original.insertOrAssign(ids[i], static_cast<int64_t>(i));
    original.erase(ids[3]);

    Map copy = original;
    EXPECT_EQ(copy.find(ids[7]), original.find(ids[7]));  // the same record, not a copy of it

    original.insertOrAssign(ids[7], -7);
    original.erase(ids[8]);
    original.insertOrAssign(VertexID::generate(), 99);
    EXPECT_NE(copy.find(ids[7]), original.find(ids[7]));
    EXPECT_EQ(*copy.find(ids[7]), 7);
    EXPECT_TRUE(copy.contains(ids[8]));
    EXPECT_EQ(copy.size(), 49u);
    EXPECT_FALSE(copy.contains(ids[3]));

    // Writing to the copy leaves the original as it was, too.
    Map second = original;
    second.erase(ids[0]);
    EXPECT_TRUE(original.contains(ids[0]));
    EXPECT_EQ(original.size(), 49u);
}

TEST(IDMap, EqualityIgnoresEntryOrder) {
    const std::vector<VertexID> ids = freshIDs(3);
    Map forwards;
    Map backwards;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        forwards.insertOrAssign(ids[i], static_cast<int64_t>(i));
        backwards.insertOrAssign(ids[ids.size() - 1 - i], static_cast<int64_t>(ids.size() - 1 - i));
    }
    EXPECT_EQ(forwards, backwards);
    backwards.insertOrAssign(ids[0], 5);
    EXPECT_NE(forwards, backwards);
    backwards.insertOrAssign(ids[0], 0);
    backwards.insertOrAssign(VertexID::generate(), 0);
    EXPECT_NE(forwards, backwards);
    EXPECT_EQ(Map(), Map());
}

// A map of records that carry their own identifiers (a store's loops, each holding a list) keeps
// each key once, in its record: through inserts, replacements, erasures, reservations and copies
// taken along the way (a snapshot, sharing the storage until either side writes) it agrees with
// plain lists, and each copy still reads as the map did when it was taken.
TEST(IDMap, RecordsHoldingTheirKeysAgreeWithAnOrderedListThroughCopies) {
    using Loops = IDMap<LoopID, Loop>;
    using Model = std::vector<Loop>;
    const auto loopsOf = [](const Loops& map) {
        Model loops;
        for (const auto& [id, loop] : map) {
            EXPECT_EQ(id, loop.id);
            loops.push_back(loop);
        }
        return loops;
    };
    std::mt19937 rng{3};
    std::vector<LoopID> pool;
    for (int i = 0; i < 300; ++i) pool.push_back(LoopID::generate());
    const FaceID face = FaceID::generate();
    Loops map;
    Model model;
    std::vector<std::pair<Loops, Model>> copies;
    for (int step = 0; step < 6000; ++step) {
        const LoopID& id = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
        const auto inModel =
            std::find_if(model.begin(), model.end(), [&](const Loop& l) { return l.id == id; });
        const int action = std::uniform_int_distribution<int>(0, 99)(rng);
        if (action < 35) {
            EXPECT_EQ(map.erase(id), inModel != model.end());
            if (inModel != model.end()) model.erase(inModel);
        } else if (action < 37) {
            map.reserve(std::uniform_int_distribution<std::size_t>(0, 400)(rng));
        } else if (action < 39) {
            map.reserveTable(std::uniform_int_distribution<std::size_t>(0, 400)(rng));
        } else if (action < 40) {
            copies.emplace_back(map, model);
        } else {
            Loop loop{id, std::vector<CoedgeID>(std::size_t(step % 5), CoedgeID::generate()), face,
                      step % 2 == 0};
            EXPECT_EQ(map.insertOrAssign(id, loop), inModel == model.end());
            if (inModel == model.end()) {
                model.push_back(loop);
            } else {
                *inModel = loop;
            }
        }
        if (step % 499 == 0) {
            ASSERT_EQ(loopsOf(map), model) << "step " << step;
        }
    }
    EXPECT_EQ(loopsOf(map), model);
    ASSERT_FALSE(copies.empty());
    for (const auto& [copy, then] : copies) EXPECT_EQ(loopsOf(copy), then);
    for (const LoopID& id : pool) {
        const auto inModel =
            std::find_if(model.begin(), model.end(), [&](const Loop& l) { return l.id == id; });
        const Loop* found = map.find(id);
        ASSERT_EQ(found != nullptr, inModel != model.end());
        if (found) {
            EXPECT_EQ(*found, *inModel);
        }
    }
}

// Such a map keeps no key beside the record, so a record goes only under its own identifier: any
// other is refused with nothing changed, and the record offered is left as it was.
TEST(IDMap, ARecordGoesOnlyUnderItsOwnIdentifier) {
    IDMap<VertexID, Vertex> map;
    const Vertex kept{VertexID::generate(), {1, 2, 3}};
    map.insertOrAssign(kept.id, kept);
    const IDMap<VertexID, Vertex> before = map;
    Vertex stray{VertexID::generate(), {4, 5, 6}};
    const VertexID other = VertexID::generate();
    EXPECT_THROW(map.insertOrAssign(other, stray), std::invalid_argument);
    EXPECT_THROW(map.insertOrAssign(kept.id, stray), std::invalid_argument);
    EXPECT_THROW(map.insertIfAbsent(other, stray), std::invalid_argument);
    EXPECT_EQ(stray.position, (Vec3d{4, 5, 6}));
    EXPECT_EQ(map.keys(), std::vector<VertexID>{kept.id});
    EXPECT_EQ(map, before);
    EXPECT_EQ(*map.find(kept.id), kept);
}

}  // namespace
}  // namespace zintrel
