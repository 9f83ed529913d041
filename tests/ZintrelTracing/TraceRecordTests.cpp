// Trace-event records: the key order and left-out optionals of the written JSON, what reading
// accepts (any key order, unknown keys, null optionals) and what it refuses (missing keys, values
// of the wrong type or range, absurd nesting), each with the decoder's typed error.
#include <gtest/gtest.h>

#include <string>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelTracing/TraceRecords.hpp"
#include "ZintrelTracing/Tracer.hpp"

namespace zintrel {
namespace {

// The abbreviated template accepts any value the encoder can write, so events and whole outputs
// share this helper.
std::string toJSON(const auto& value) { return JSONEncoder().encode(value); }

// The record several tests compare against. Its last-but-five argument is the duration and its
// last the arguments, both absent, which makes it the shortest form an event takes in JSON.
TraceEvent plainEvent() { return TraceEvent("load", "io", "X", 1500, std::nullopt, 42, 7, std::nullopt); }

TEST(TraceEvent, LeavesOutAbsentDurationAndArgumentsAndReadsBackEqual) {
    const std::string json = toJSON(plainEvent());
    EXPECT_EQ(json, R"({"name":"load","cat":"io","ph":"X","ts":1500,"pid":42,"tid":7})");
    EXPECT_EQ(JSONDecoder().decode<TraceEvent>(json), plainEvent());
}

TEST(TraceEvent, WritesEveryFieldInOrderAndKeepsTheExtremesOfItsNumbers) {
    // The numbers sit at the ends of their ranges: a reader or writer that went through a double
    // would round UINT64_MAX to 18446744073709551616 and fail. The duration is 0 but present, so
    // it must be written as "dur":0, unlike the absent one of plainEvent().
    const TraceEvent event("evaluate \"part\"", "kernel", "B", UINT64_MAX, 0, INT32_MIN, UINT64_MAX,
                           std::map<std::string, std::string>{{"features", "3"}, {"part", "Body"}});
    const std::string json = toJSON(event);
    // The argument keys come out sorted because std::map iterates in key order: "features" before
    // "part".
    EXPECT_EQ(json,
              R"({"name":"evaluate \"part\"","cat":"kernel","ph":"B","ts":18446744073709551615,"dur":0,)"
              R"("pid":-2147483648,"tid":18446744073709551615,"args":{"features":"3","part":"Body"}})");
    EXPECT_EQ(JSONDecoder().decode<TraceEvent>(json), event);
}

TEST(TraceEvent, ReadsKeysInAnyOrderIgnoresOthersAndTakesNullOptionalsAsNone) {
    const auto event = JSONDecoder().decode<TraceEvent>(
        R"({"tid":7,"pid":42,"extra":[1,{"x":null}],"dur":null,"args":null,"ts":1500,"ph":"X","cat":"io","name":"load"})");
    EXPECT_EQ(event, plainEvent());
    // An empty object is not the same as null or a missing key: "args":{} must give a map that is
    // present and holds nothing.
    const auto withArgs = JSONDecoder().decode<TraceEvent>(
        R"({"name":"n","cat":"c","ph":"i","ts":0,"pid":0,"tid":0,"args":{}})");
    ASSERT_TRUE(withArgs.args.has_value());
    EXPECT_TRUE(withArgs.args->empty());
    EXPECT_FALSE(withArgs.dur.has_value());
}

TEST(TraceEvent, RefusesMissingRequiredKeysAndValuesOfTheWrongTypeOrRange) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
    };
    using enum DecodingError::Kind;
    // Each object differs from a readable record in one place, so the kind can be pinned to that
    // fault. A required key set to null is valueNotFound, not keyNotFound. Numbers that do not fit
    // their field are dataCorrupted rather than typeMismatch: 18446744073709551616 is one past
    // UINT64_MAX, 2147483648 one past INT32_MAX.
    const Case cases[] = {
        {R"({"name":"n","cat":"c","ph":"X","ts":1,"tid":2})", keyNotFound},  // no "pid"
        {R"({"cat":"c","ph":"X","ts":1,"pid":1,"tid":2})", keyNotFound},
        {R"({"name":"n","cat":"c","ph":"X","pid":1,"tid":2})", keyNotFound},
        {R"({"name":"n","cat":"c","ph":"X","ts":1,"pid":1})", keyNotFound},
        {R"({"name":null,"cat":"c","ph":"X","ts":1,"pid":1,"tid":2})", valueNotFound},
        {R"({"name":3,"cat":"c","ph":"X","ts":1,"pid":1,"tid":2})", typeMismatch},
        {R"({"name":"n","cat":"c","ph":"X","ts":"1","pid":1,"tid":2})", typeMismatch},
        {R"({"name":"n","cat":"c","ph":"X","ts":1.5,"pid":1,"tid":2})", dataCorrupted},
        {R"({"name":"n","cat":"c","ph":"X","ts":-1,"pid":1,"tid":2})", dataCorrupted},
        {R"({"name":"n","cat":"c","ph":"X","ts":18446744073709551616,"pid":1,"tid":2})", dataCorrupted},
        {R"({"name":"n","cat":"c","ph":"X","ts":1,"pid":2147483648,"tid":2})", dataCorrupted},
        {R"({"name":"n","cat":"c","ph":"X","ts":1,"dur":-5,"pid":1,"tid":2})", dataCorrupted},
        {R"({"name":"n","cat":"c","ph":"X","ts":1,"pid":1,"tid":2,"args":{"a":1}})", typeMismatch},
        {R"({"name":"n","cat":"c","ph":"X","ts":1,"pid":1,"tid":2,"args":["a","b"]})", typeMismatch},
        {R"(["name","n"])", typeMismatch},
        {R"({"name":"n",)", dataCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)JSONDecoder().decode<TraceEvent>(c.json);
            // Reached only when decoding returned normally; without this line a record wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.description();
        }
    }
}

TEST(TraceOutput, WritesItsEventsInOrderUnderItsOneKey) {
    // An empty list is still written as an array, so the key is there even for a trace with no
    // events.
    EXPECT_EQ(toJSON(TraceOutput({})), R"({"traceEvents":[]})");
    const TraceOutput output({plainEvent(), TraceEvent("draw", "gpu", "i", 9, 3, 1, 2, std::nullopt)});
    const std::string json = toJSON(output);
    EXPECT_EQ(json, R"({"traceEvents":[{"name":"load","cat":"io","ph":"X","ts":1500,"pid":42,"tid":7},)"
                    R"({"name":"draw","cat":"gpu","ph":"i","ts":9,"dur":3,"pid":1,"tid":2}]})");
    EXPECT_EQ(JSONDecoder().decode<TraceOutput>(json), output);
    // An unknown key beside the event array is ignored, as it is inside an event.
    EXPECT_EQ(JSONDecoder().decode<TraceOutput>(R"({"displayTimeUnit":"ms","traceEvents":[]})"), TraceOutput({}));
}

TEST(TraceOutput, RefusesAMissingArrayABadEventAndAbsurdNesting) {
    // Only a DecodingError counts as a refusal. Any other exception leaves the lambda and fails
    // the test, so a parser error that was not converted to the decoder's own type shows up here.
    const auto refused = [](const std::string& json) {
        try {
            (void)JSONDecoder().decode<TraceOutput>(json);
            return false;
        } catch (const DecodingError&) {
            return true;
        }
    };
    EXPECT_TRUE(refused("{}"));
    EXPECT_TRUE(refused(R"({"traceEvents":null})"));
    EXPECT_TRUE(refused(R"({"traceEvents":{}})"));
    // One bad event refuses the whole output; it is not dropped from the list.
    EXPECT_TRUE(refused(R"({"traceEvents":[{"name":"n"}]})"));
    EXPECT_TRUE(refused("[]"));
    // 100,000 nested arrays, as an event list and as an ignored key: parsed without exhausting the
    // stack, then refused (too deep for the decoder, or not events).
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The brackets are balanced, so this text is well-formed JSON and its depth or its content has
    // to be the ground for refusal.
    EXPECT_TRUE(refused(R"({"traceEvents":)" + deep + "}"));
    EXPECT_TRUE(refused(R"({"other":)" + deep + "}"));
    // Here nothing is closed and no key follows a brace, so the text is malformed as well as long.
    EXPECT_TRUE(refused(std::string(100000, '{')));
}

TEST(Tracer, SpansAndTheConfigurationAreInert) {
    // Marking a region has no effect that anything could observe; the configuration is the defaults.
    const TraceSpan span = Tracer::begin("evaluate", "kernel");
    // The span is const and the next one is default-constructed: ending must work on both.
    span.end();
    TraceSpan().end();
    EXPECT_EQ(TraceConfig::current, TraceConfig());
    EXPECT_TRUE(TraceConfig::current.captureThreadName && TraceConfig::current.captureThreadId &&
                TraceConfig::current.captureTaskInfo);
    EXPECT_FALSE(TraceConfig::current.categories.has_value());
}

}  // namespace
}  // namespace zintrel
