/*
 * Checks the text form, random generation, seeding, ordering, hashing and coding of UUID. Text is
 * parsed into sixteen bytes and written back in upper case, and the JSON form is that same text.
 * Random identifiers come from a generator belonging to the calling thread, which a scoped seed
 * replaces until the guard is destroyed, so the seeding test depends on the order of draws and on
 * how the guards nest.
 */
#include "ZintrelCore/Values/UUID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ZintrelCore/Support/SerializationTestSupport.hpp"

namespace zintrel {
namespace {

TEST(UUID, WritesUpperCaseGroupsAndParsesEitherCase) {
    const UUID uuid(std::array<std::uint8_t, 16>{0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC,
                                                 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F});
    EXPECT_EQ(uuid.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), uuid);
    EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), uuid);
    EXPECT_EQ(UUID::fromString("e621E1F8-c36C-495a-93Fc-0C247A3e6E5f"), uuid);
    // A default-constructed identifier has all sixteen bytes zero.
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUID, RejectsTextOfAnyOtherShape) {
    // Six of these have the full 36 characters, so length alone cannot reject them: a dash out of
    // place, an underscore, a letter beyond F, a space at either end, and a plus sign, which a
    // lenient number parser would accept.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC0-C247A3E6E5F", "E621E1F8_C36C-495A-93FC-0C247A3E6E5F",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",
                            " 621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-+36C-495A-93FC-0C247A3E6E5F"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UUID::fromString(bad), std::nullopt);
    }
}

TEST(UUID, RandomOnesAreVersion4AndDistinctAcrossThreads) {
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    // Sized before the threads start: each one appends only to its own inner vector, so no lock is
    // needed, and the lists are read only after every join.
    std::vector<std::vector<UUID>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < perThread; ++i) made[static_cast<std::size_t>(t)].push_back(UUID::random());
        });
    for (std::thread& worker : workers) worker.join();
    std::unordered_set<UUID> all;
    for (const auto& list : made) {
        for (const UUID& uuid : list) {
            // The high four bits of byte 6 hold the version, and the top two bits of byte 8 hold
            // the variant, binary 10.
            EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
            EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
            // Eight digits, a dash, four digits and a dash put the version digit at index 14.
            EXPECT_EQ(uuid.uuidString()[14], '4');
            all.insert(uuid);
        }
    }
    // A set drops duplicates, so one repeat among the 16,000 would make it smaller.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
}

// Draws one after another on the calling thread, so the result keeps the order of whichever
// generator that thread is using.
std::vector<UUID> draw(std::size_t count) {
    std::vector<UUID> uuids;
    for (std::size_t i = 0; i < count; ++i) uuids.push_back(UUID::random());
    return uuids;
}

// A guard repeats its seed's sequence on every run; when it ends, the thread draws on from where its
// own (entropy-seeded) or the enclosing guard's generator stood, and other threads never see it.
TEST(UUID, ScopedSeedRepeatsItsSequenceAndRestoresTheGeneratorItReplaced) {
    std::vector<UUID> seeded;
    {
        const UUID::ScopedDeterministicSeed guard(42);
        seeded = draw(4);
    }
    {
        const UUID::ScopedDeterministicSeed guard(42);
        EXPECT_EQ(draw(4), seeded);
    }
    {
        const UUID::ScopedDeterministicSeed guard(43);
        EXPECT_NE(draw(1)[0], seeded[0]);
    }
    // Outside any guard, nothing repeats the seeded sequence.
    const std::vector<UUID> free = draw(4);
    for (const UUID& uuid : free) EXPECT_EQ(std::count(seeded.begin(), seeded.end(), uuid), 0);

    {
        const UUID::ScopedDeterministicSeed outer(42);
        // Moves the outer guard one step on, so that its position differs from the inner guard's
        // fresh start.
        EXPECT_EQ(draw(1)[0], seeded[0]);
        {
            const UUID::ScopedDeterministicSeed inner(42);
            EXPECT_EQ(draw(2), (std::vector<UUID>{seeded[0], seeded[1]}));
            std::vector<UUID> otherThread;
            // Joined before the result is read, while both guards are still alive on this thread.
            std::thread([&otherThread] { otherThread = draw(2); }).join();
            EXPECT_NE(otherThread[0], seeded[0]);
            // The inner guard has drawn two, so seeded[2] would show the other thread continuing
            // its sequence, as seeded[0] would show it starting the seed afresh.
            EXPECT_NE(otherThread[0], seeded[2]);
        }
        // The outer guard goes on from its own second identifier.
        EXPECT_EQ(draw(3), (std::vector<UUID>{seeded[1], seeded[2], seeded[3]}));
    }
}

TEST(UUID, OrdersAndHashesByItsBytes) {
    const UUID a = *UUID::fromString("00000000-0000-0000-0000-000000000001");
    const UUID b = *UUID::fromString("00000000-0000-0000-0000-000000000002");
    const UUID c = *UUID::fromString("10000000-0000-0000-0000-000000000000");
    // The first pair differs only in the last byte; in the second, the first byte decides, 0x10
    // against 0x00, although b's last byte is larger.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(std::set<UUID>({c, a, b}), std::set<UUID>({a, b, c}));
    EXPECT_EQ(std::hash<UUID>{}(a),
              std::hash<UUID>{}(*UUID::fromString("00000000-0000-0000-0000-000000000001")));
    EXPECT_NE(std::hash<UUID>{}(a), std::hash<UUID>{}(b));
}

// Equality reads the sixteen bytes as two words: a difference in any one byte, of either word and
// at either end of it, makes two identifiers unequal, and agrees with the ordering.
TEST(UUID, EqualsOnlyWithEveryByteTheSame) {
    const UUID base = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_TRUE(base == *UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    for (std::size_t i = 0; i < 16; ++i) {
        // A fresh copy on each pass, so exactly one byte differs from base.
        std::array<std::uint8_t, 16> bytes = base.bytes();
        // Flipping the lowest bit always changes the byte: the first goes from E6 to E7.
        bytes[i] ^= 0x01;
        const UUID changed(bytes);
        EXPECT_FALSE(changed == base) << "byte " << i;
        EXPECT_TRUE(changed != base) << "byte " << i;
        EXPECT_NE(changed <=> base, std::strong_ordering::equal) << "byte " << i;
    }
}

TEST(UUID, IsASingleValueOfItsText) {
    const UUID uuid = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(JSONEncoder().encode(uuid), R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")");
    EXPECT_EQ(JSONDecoder().decode<UUID>(R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")"), uuid);
    EXPECT_EQ(testing::payloadRoundTrip(uuid), uuid);
    // The bad text is the first element of an array, so the error must also carry its path, [0].
    testing::expectDecodingError(
        [] { JSONDecoder().decode<std::vector<UUID>>(R"(["E621E1F8"])"); },
        {DecodingError::Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.", "[0]"});
}

}  // namespace
}  // namespace zintrel
