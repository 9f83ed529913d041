#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ZintrelCore/Concurrency/EndingThreads.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* caseVariable = "ZINTREL_ENDING_THREAD_CASE";

std::atomic<bool> handedOver{false};

// The last work of a thread that is on its way out while the process exits.
void endSlowly(std::thread* self) {
    if (self) {
        joinBeforeExit(std::move(*self));
        handedOver = true;
    }
    std::this_thread::sleep_for(200ms);
    std::fputs("the thread's last work\n", stdout);
    std::fflush(stdout);
}

// Run only as the child process of the test below: starts a thread on its way out, hands it over
// (the thread itself, or this one) and exits the process at once.
TEST(EndingThreads, ChildExitsWhileAThreadEnds) {
    const char* which = std::getenv(caseVariable);
    if (!which) GTEST_SKIP() << "run by the test below in a process of its own";
    if (std::string(which) == "itself") {
        static std::atomic<bool> started{false};
        auto* self = new std::thread;
        *self = std::thread([self] {
            while (!started) std::this_thread::yield();
            endSlowly(self);
        });
        started = true;
        while (!handedOver) std::this_thread::yield();
        delete self;  // empty by now: the thread went to the hand-over
    } else {
        joinBeforeExit(std::thread([] { endSlowly(nullptr); }));
    }
    std::exit(0);
}

// A thread that is still ending when the process exits is waited for: its last work happens before
// the process is gone, whether it handed itself over or another thread handed it over, and the
// process ends cleanly (under the sanitizers, with the leak checker's pass at exit). A detached
// thread was cut off, and one half torn down could crash the leak checker.
TEST(EndingThreads, TheProcessWaitsAtExitForThreadsHandedOver) {
    if (std::getenv(caseVariable)) GTEST_SKIP();
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* which : {"itself", "another"}) {
        SCOPED_TRACE(which);
        const std::string command = std::string(caseVariable) + "=" + which + " '" + program +
                                    "' --gtest_filter=EndingThreads.ChildExitsWhileAThreadEnds 2>&1";
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
        const int status = ::pclose(child);
        EXPECT_NE(output.find("the thread's last work"), std::string::npos) << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    }
}

}  // namespace
}  // namespace zintrel
