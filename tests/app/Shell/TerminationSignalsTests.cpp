// SIGTERM and SIGINT become bytes on a pipe the event loop watches, in the order they came; one
// installation at a time; the handlers before come back afterwards; a save the signals interrupt
// again and again still writes the whole file.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>

#include <poll.h>
#include <pthread.h>

#include "ZintrelCore/Files/FileIOActor.hpp"
#include "ZintrelCore/Files/FilesTestSupport.hpp"
#include "app/Shell/Logic/TerminationSignals.hpp"

namespace zintrel {
namespace {

namespace fs = std::filesystem;

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(TerminationSignals, SignalsArriveOnThePipeAndThePreviousHandlersComeBack) {
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        const std::unique_ptr<TerminationSignals> signals = TerminationSignals::install();
        EXPECT_THROW(TerminationSignals::install(), std::system_error);
        EXPECT_FALSE(readable(signals->readDescriptor()));
        EXPECT_TRUE(signals->takeReceived().empty());
        ASSERT_EQ(std::raise(SIGTERM), 0);  // the process goes on: the handler only writes
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_TRUE(readable(signals->readDescriptor()));
        EXPECT_EQ(signals->takeReceived(), (std::vector<int>{SIGTERM, SIGINT}));
        EXPECT_FALSE(readable(signals->readDescriptor()));
        // A burst far larger than anyone acts on neither blocks the handler nor loses the news.
        for (int i = 0; i < 100'000; ++i) std::raise(SIGTERM);
        EXPECT_FALSE(signals->takeReceived().empty());
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // Installing again works once the first is gone.
    EXPECT_NE(TerminationSignals::install(), nullptr);
}

TEST(TerminationSignals, ASaveInterruptedBySignalsWritesTheWholeFile) {
    // A document of about 40 MB (its cached mesh), written while SIGTERM arrives at the writing
    // thread every few microseconds: each write, rename and flush the signal cuts short must go on.
    filestest::TempFolder folder;
    const fs::path target = folder.path() / "big.zpart";
    DOdi::DocumentV1_0 document = filestest::partDocument("Big");
    auto mesh = std::make_shared<Mesh>();
    for (std::uint32_t i = 0; i < 1000000; ++i) {
        mesh->vertices.push_back({static_cast<float>(i), 0, 0});
        mesh->normals.push_back({0, 0, 1});
    }
    std::get<DOdi::PartV1_0>(document.content).cache.cachedMesh = mesh;
    const std::unique_ptr<TerminationSignals> signals = TerminationSignals::install();
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread writer([&] {
        try {
            FileIOActor().saveSync(document, target);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    int sent = 0;
    while (!done) {
        ::pthread_kill(writer.native_handle(), SIGTERM);
        ++sent;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    writer.join();
    ASSERT_EQ(failure, nullptr);
    EXPECT_GT(sent, 10);
    EXPECT_FALSE(signals->takeReceived().empty());
    const DOdi::DocumentV1_0 read = FileIOActor().load(target).document;
    EXPECT_EQ(std::get<DOdi::PartV1_0>(read.content).cache.cachedMesh->vertices.size(), mesh->vertices.size());
}

}  // namespace
}  // namespace zintrel
