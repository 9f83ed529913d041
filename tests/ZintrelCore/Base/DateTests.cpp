/*
 * Checks that Date, a count of seconds from the start of 2001, converts to and from internet
 * date-time text. Fixed pairs pin the calendar, random seconds check that the two directions undo
 * each other, and edge values check rounding and refusal. The parser takes one strict shape and
 * answers nullopt for the rest, as the writer does outside the years 0000 to 9999.
 */
#include "ZintrelCore/Base/Date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <random>

namespace zintrel {
namespace {

TEST(Date, ReadsAndWritesInternetDateTimeText) {
    // Seconds since 2001 computed independently (Python's datetime).
    struct Case {
        const char* text;
        double seconds;
    };
    // 2000 is a leap year because 400 divides it, while 1900 is not, so its 1 March follows 28
    // February. The last two rows are the ends of the four-digit years.
    const Case cases[] = {{"2001-01-01T00:00:00Z", 0},
                          {"2026-12-12T01:50:41Z", 818733041},
                          {"2000-02-29T12:00:00Z", -26481600},
                          {"1970-01-01T00:00:00Z", -978307200},
                          {"2024-02-29T23:59:59Z", 730943999},
                          {"1900-03-01T00:00:00Z", -3182198400},
                          {"0000-01-01T00:00:00Z", -63145526400},
                          {"9999-12-31T23:59:59Z", 252423993599}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Date::fromISO8601(c.text), Date(c.seconds));
        EXPECT_EQ(Date(c.seconds).iso8601Text(), c.text);
    }
}

TEST(Date, TextAndSecondsAgreeAcrossTheWholeRange) {
    std::mt19937_64 rng{11};
    // Both ends are included. These whole numbers lie far below 2^53, so the cast to double is
    // exact and plain equality can judge the round trip.
    std::uniform_int_distribution<std::int64_t> seconds(-63145526400, 252423993599);
    for (int i = 0; i < 20000; ++i) {
        const Date date(static_cast<double>(seconds(rng)));
        const std::optional<std::string> text = date.iso8601Text();
        ASSERT_TRUE(text.has_value());
        ASSERT_EQ(Date::fromISO8601(*text), date) << *text;
    }
}

TEST(Date, TextDropsFractionsTowardThePastAndRefusesWhatItCannotShow) {
    EXPECT_EQ(Date(0.999).iso8601Text(), "2001-01-01T00:00:00Z");
    // Rounding goes down, not toward zero: a billionth of a second before 2001 belongs to the last
    // second of 2000, where truncation would give 2001-01-01T00:00:00Z.
    EXPECT_EQ(Date(-1e-9).iso8601Text(), "2000-12-31T23:59:59Z");
    EXPECT_EQ(Date(252423993599.5).iso8601Text(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date(252423993600).iso8601Text(), std::nullopt);
    EXPECT_EQ(Date(-63145526401).iso8601Text(), std::nullopt);
    EXPECT_EQ(Date(std::numeric_limits<double>::quiet_NaN()).iso8601Text(), std::nullopt);
    EXPECT_EQ(Date(std::numeric_limits<double>::infinity()).iso8601Text(), std::nullopt);
    EXPECT_EQ(Date(1e300).iso8601Text(), std::nullopt);
}

TEST(Date, ReadsOffsetsAndRejectsEverythingElse) {
    // The offset is taken off the local time to reach UTC: 03:20:41 less 01:30 is 01:50:41. In the
    // next case, 23:50:41 plus 02:00 passes midnight into 12 December.
    EXPECT_EQ(Date::fromISO8601("2026-12-12T03:20:41+01:30"), Date(818733041));
    EXPECT_EQ(Date::fromISO8601("2026-12-11T23:50:41-02:00"), Date(818733041));
    EXPECT_EQ(Date::fromISO8601("2001-01-01T00:00:00+00:00"), Date(0));
    EXPECT_EQ(Date::fromISO8601("2024-02-29T00:00:00Z"), Date(730857600));
    for (const char* bad : {"",
                            "2026-12-12T01:50:41",
                            "2026-12-12T01:50:41z",
                            "2026-12-12t01:50:41Z",
                            "2026-12-12 01:50:41Z",
                            "2026-12-12T01:50:41.5Z",
                            "2026-12-12T01:50:41+0100",
                            "2026-12-12T01:50:41+01",
                            "2026-12-12T01:50:41+24:00",
                            "2026-12-12T01:50:41+01:60",
                            "2026-12-12T24:00:00Z",
                            "2026-12-12T01:60:00Z",
                            "2026-12-12T01:50:60Z",
                            "2026-13-01T00:00:00Z",
                            "2026-00-01T00:00:00Z",
                            "2026-12-32T00:00:00Z",
                            "2026-12-00T00:00:00Z",
                            "2023-02-29T00:00:00Z",
                            "2100-02-29T00:00:00Z",
                            "2026-04-31T00:00:00Z",
                            "+026-12-12T01:50:41Z",
                            "2026-1-12T01:50:41Z",
                            "2026-12-12T01:50:41ZZ",
                            " 2026-12-12T01:50:41Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Date::fromISO8601(bad), std::nullopt);
    }
}

TEST(Date, NowFollowsTheSystemClock) {
    // std::time counts whole seconds, so even an exact clock may differ by almost one; the
    // tolerance of 5 also covers a slow run.
    const double unixNow = static_cast<double>(std::time(nullptr));
    const double seconds = Date::now().timeIntervalSinceReferenceDate();
    EXPECT_NEAR(seconds + Date::referenceDateUnixTime, unixNow, 5.0);
}

}  // namespace
}  // namespace zintrel
