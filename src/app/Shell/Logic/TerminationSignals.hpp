// SIGTERM and SIGINT as something an event loop can wait for. A signal handler may do almost
// nothing safely, so the handler only writes the signal's number into a pipe (a self-pipe); the
// event loop watches the pipe's reading end and runs the application's quit sequence on its own
// thread, as if the user had chosen Quit. No toolkit here.
#pragma once

#include <memory>
#include <vector>

namespace zintrel {

class TerminationSignals {
public:
    // Installs the handlers (replacing the ones before, which come back when the object goes).
    // One at a time per process; throws std::system_error when the pipe or a handler cannot be set.
    static std::unique_ptr<TerminationSignals> install();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a signal waits to be taken.
    int readDescriptor() const { return readEnd_; }
    // The signals received since the last call, oldest first; never blocks.
    std::vector<int> takeReceived();

private:
    TerminationSignals(int readEnd, int writeEnd);

    int readEnd_;
    int writeEnd_;
};

}  // namespace zintrel
