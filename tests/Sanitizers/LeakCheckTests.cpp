// The leak check of the sanitizer build against a thread whose dynamic TLS block lies where the
// sanitizer runtime misreads it (see SanitizerDefaults.cpp): it must neither crash nor report what
// the block holds as a leak.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Support/BuildPaths.hpp"

namespace leak_check_tests {

using Probe = bool (*)(void**);
using Release = void (*)();

TEST(LeakCheck, AThreadWhoseDynamicTlsStartsSixteenBytesIntoAPageNeitherCrashesItNorLeaks) {
    void* library = dlopen(zintrel::buildpaths::dynamicTlsProbe, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto probe = reinterpret_cast<Probe>(dlsym(library, "zintrelProbeDynamicTls"));
    const auto release = reinterpret_cast<Release>(dlsym(library, "zintrelReleaseDynamicTls"));
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(release, nullptr);

    // Threads come and go, each touching the library's block once, until one gets its block 16
    // bytes into a page; that one stays until the leak check has run.
    std::mutex mutex;
    std::condition_variable changed;
    bool landed = false;
    bool checked = false;
    std::thread kept;
    for (int attempt = 0; attempt < 4000 && !landed; ++attempt) {
        bool decided = false;
        std::thread thread([&] {
            void* start = nullptr;
            const bool atSixteen = probe(&start);
            std::unique_lock lock(mutex);
            landed = atSixteen;
            decided = true;
            changed.notify_all();
            if (!atSixteen) return;
            changed.wait(lock, [&] { return checked; });
            release();
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return decided; });
        if (landed) {
            kept = std::move(thread);
        } else {
            lock.unlock();
            thread.join();
        }
    }
    ASSERT_TRUE(landed) << "no thread's block was placed 16 bytes into a page: the allocator no longer "
                           "reaches the case this test is about";

    // A crash here ends the program; a leak here is the block's allocation not found through it.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    {
        std::lock_guard lock(mutex);
        checked = true;
    }
    changed.notify_all();
    kept.join();
    dlclose(library);
}

}  // namespace leak_check_tests
