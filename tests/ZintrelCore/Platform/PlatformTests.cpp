// Console and platform-log lines, their capture, process arguments and thread names.
#include <gtest/gtest.h>

#include <thread>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Platform/ProcessArgs.hpp"
#include "ZintrelCore/Platform/ThreadName.hpp"

namespace zintrel {
namespace {

using Lines = std::vector<std::string>;

// A line goes only to the innermost live capture: "[B] two" reaches inner and is absent from
// outer, which collects again once inner's scope ends. Console and log lines are kept in separate
// lists.
TEST(PlatformLogTest, CaptureCollectsBothKindsAndNests) {
    const LogCapture outer;
    PlatformLog::console("[A] one");
    {
        const LogCapture inner;
        PlatformLog::console("[B] two");
        // The message's own "ERROR:" prefix stays, so it follows the level name "error: " in the
        // expected line.
        PlatformLog::log("VulkanInstance", LogLevel::error, "ERROR: x, returned: -9");
        EXPECT_EQ(inner.consoleLines(), Lines{"[B] two"});
        EXPECT_EQ(inner.logLines(), Lines{"[app.zintrel.Zintrel/VulkanInstance] error: ERROR: x, returned: -9"});
    }
    PlatformLog::log("Viewer", LogLevel::info, "started");
    EXPECT_EQ(outer.consoleLines(), Lines{"[A] one"});
    EXPECT_EQ(outer.logLines(), Lines{"[app.zintrel.Zintrel/Viewer] info: started"});
}

// With no LogCapture alive, console lines go to stdout bare and log lines to stderr with their
// category and level, each ended by a newline.
TEST(PlatformLogTest, LinesGoToTheirStreamsWithoutACapture) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PlatformLog::console("[VulkanDevice] Selected device");
    PlatformLog::log("VulkanInstance", LogLevel::info, "vkCreateInstance succeeded");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[VulkanDevice] Selected device\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[app.zintrel.Zintrel/VulkanInstance] info: vkCreateInstance succeeded\n");
}

TEST(PlatformLogTest, LinesFromManyThreadsStayWhole) {
    const LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) PlatformLog::console("[T" + std::to_string(t) + "] line");
        });
    }
    for (std::thread& thread : threads) thread.join();
    const Lines lines = capture.consoleLines();
    ASSERT_EQ(lines.size(), 400U);
    // "[T0] line" is 4 + 1 + 4 = 9 characters, and t stays a single digit, so a torn or merged
    // line would show as another length.
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 9U) << line;
}

class ProcessArgsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so arguments set here cannot leak into later
    // tests of the same process.
    ~ProcessArgsTest() override { ProcessArgs::reset(); }
};

TEST_F(ProcessArgsTest, HandedOverArgumentsElseTheProcesssOwn) {
    const Lines own = ProcessArgs::get();
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own.front().find("ZintrelCorePlatformTests"), std::string::npos);

    const char* argv[] = {"zintrel", "--force-single-queue", "model.zintrel"};
    ProcessArgs::set(3, argv);
    EXPECT_EQ(ProcessArgs::get(), (Lines{"zintrel", "--force-single-queue", "model.zintrel"}));
    EXPECT_TRUE(ProcessArgs::contains("--force-single-queue"));
    EXPECT_FALSE(ProcessArgs::contains("--force-single"));
    // An empty list still counts as handed over; only reset() brings back the process's own
    // arguments.
    ProcessArgs::set(Lines{});
    EXPECT_TRUE(ProcessArgs::get().empty());
    ProcessArgs::reset();
    EXPECT_EQ(ProcessArgs::get(), own);
}

TEST(ThreadNameTest, NamesAreCutToWhatLinuxKeeps) {
    const struct {
        std::string name;
        std::string fitted;
    } cases[] = {
        {"Zintrel.Render", "Zintrel.Render"},
        {"Zintrel.RenderThread", "Zintrel.RenderT"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"", ""},
        // "é" is two bytes; a cut after 15 bytes would split the second one.
        {"abcdefghijklm\u00e9\u00e9", "abcdefghijklm\u00e9"},
        {"abcdefghijklmn\u00e9", "abcdefghijklmn"},
    };
    for (const auto& c : cases) {
        // Thirteen letters plus one "é" fill exactly 15 bytes, so the second "é" goes; after
        // fourteen letters the "é" would take bytes 15 and 16, so 14 bytes remain.
        EXPECT_EQ(fittedThreadName(c.name), c.fitted) << c.name;
        EXPECT_LE(fittedThreadName(c.name).size(), maxThreadNameBytes);
    }
}

TEST(ThreadNameTest, ALongNameIsSetShortenedInsteadOfRefused) {
    std::string applied;
    std::string reported;
    // Naming a worker leaves the test runner's own thread name alone; join() makes both strings
    // safe to read afterwards.
    std::thread worker([&] {
        applied = setCurrentThreadName("Zintrel.RenderThread");
        reported = currentThreadName();
    });
    worker.join();
    EXPECT_EQ(applied, "Zintrel.RenderT");
    EXPECT_EQ(reported, "Zintrel.RenderT");
}

}  // namespace
}  // namespace zintrel
