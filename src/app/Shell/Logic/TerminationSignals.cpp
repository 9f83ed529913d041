/*
 * Turns SIGTERM and SIGINT into bytes in a pipe. install() makes the pipe, publishes its write end
 * in a process-wide atomic and sets the handlers; the handler writes one byte per signal, and
 * takeReceived() drains them on the caller's thread. The destructor puts the old handlers back
 * first, then clears the atomic and closes the pipe.
 */
#include "app/Shell/Logic/TerminationSignals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zintrel {
namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT};

// The pipe the handler writes to: -1 while no TerminationSignals is installed.
std::atomic<int> signalWriteEnd{-1};
// Indexed like handledSignals, so the destructor can pair each action with its signal.
struct sigaction previousActions[std::size(handledSignals)];

void onTerminationSignal(int signal) {
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const int fd = signalWriteEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal to act on; losing this one changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

std::unique_ptr<TerminationSignals> TerminationSignals::install() {
    if (signalWriteEnd.load() >= 0) {
        errno = EBUSY;
        fail("termination signals are already installed");
    }
    int ends[2];
    // Non-blocking on both ends: a full pipe cannot stall the handler, and an empty one ends the
    // loop in takeReceived(). Close-on-exec keeps executed programs from inheriting either end.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
    std::unique_ptr<TerminationSignals> signals(new TerminationSignals(ends[0], ends[1]));
    // Published before the handlers go in, so the first signal already finds the pipe.
    signalWriteEnd.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        if (::sigaction(handledSignals[i], &action, &previousActions[i]) != 0) fail("sigaction");
    }
    return signals;
}

TerminationSignals::TerminationSignals(int readEnd, int writeEnd) : readEnd_(readEnd), writeEnd_(writeEnd) {}

TerminationSignals::~TerminationSignals() {
    if (signalWriteEnd.load() == writeEnd_) {
        for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
            ::sigaction(handledSignals[i], &previousActions[i], nullptr);
        }
        signalWriteEnd.store(-1);
    }
    ::close(readEnd_);
    ::close(writeEnd_);
}

std::vector<int> TerminationSignals::takeReceived() {
    std::vector<int> received;
    unsigned char buffer[64];
    // More than one buffer may be waiting, so reading goes on until the pipe is empty.
    for (;;) {
        const ssize_t count = ::read(readEnd_, buffer, sizeof buffer);
        if (count > 0) {
            received.insert(received.end(), buffer, buffer + count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return received;  // empty for now (EAGAIN) or closed
    }
}

}  // namespace zintrel
