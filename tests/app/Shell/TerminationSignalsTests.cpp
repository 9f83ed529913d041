// SIGTERM and SIGINT become bytes on a pipe the event loop watches, in the order they came; one
// installation at a time; the handlers before come back afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <system_error>

#include <poll.h>

#include "Shell/TerminationSignals.hpp"

namespace zintrel {
namespace {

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

}  // namespace
}  // namespace zintrel
