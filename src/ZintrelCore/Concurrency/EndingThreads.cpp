#include "ZintrelCore/Concurrency/EndingThreads.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace zintrel {

namespace {

// Never destroyed: threads may hand themselves over while the process's static objects go.
struct EndingThreads {
    std::mutex mutex;
    std::vector<std::thread> threads;
    bool exiting = false;
};

EndingThreads& endingThreads() {
    static EndingThreads* const state = [] {
        auto* created = new EndingThreads;
        // Registered after every static object built so far, so it runs before they are destroyed.
        std::atexit([] {
            std::vector<std::thread> threads;
            {
                EndingThreads& ending = endingThreads();
                const std::lock_guard lock(ending.mutex);
                ending.exiting = true;
                threads.swap(ending.threads);
            }
            for (std::thread& thread : threads) {
                // A handed-over thread that calls exit itself cannot wait for its own end.
                if (thread.get_id() == std::this_thread::get_id()) {
                    thread.detach();
                } else {
                    thread.join();
                }
            }
        });
        return created;
    }();
    return *state;
}

}  // namespace

void joinBeforeExit(std::thread thread) {
    if (!thread.joinable()) return;
    EndingThreads& ending = endingThreads();
    const std::lock_guard lock(ending.mutex);
    if (ending.exiting) {
        thread.detach();
        return;
    }
    ending.threads.push_back(std::move(thread));
}

}  // namespace zintrel
