// Threads that have finished their work but that nobody can join where they are: the last owner of
// a thread's state may be that thread itself (a chat turn whose final block was dropped, a serial
// worker whose last owner went on its own thread). Such a thread is handed over here instead of
// being detached, and the process joins it when it exits.
//
// A detached thread may still be tearing itself down while the process ends. The sanitizer builds'
// leak checker stops every thread at exit and reads their stacks; one that is half gone crashes it
// ("Tracer caught signal 11"), so a detached thread made any program end in a fault now and then.
#pragma once

#include <thread>

namespace zintrel {

// Takes `thread` (joinable, or nothing is done) and joins it when the process exits, before the
// static objects built before the first hand-over are destroyed. The thread must be on its way to
// ending: exit waits for it. Callable from any thread, the handed-over one included; a thread
// handed over once exit has begun is let go.
void joinBeforeExit(std::thread thread);

}  // namespace zintrel
