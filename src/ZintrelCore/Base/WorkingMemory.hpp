// The allocator's policy for a program that builds large solids. Touching fresh memory costs a page
// fault every 4 KiB, and on a virtual machine each fault can cost tens of microseconds: a process's
// first large build, which finds nothing but fresh memory, takes several times as long as the same
// build repeated in memory the first one freed, and with the allocator's default policy even the
// later builds fault much of their memory in afresh. The kernel never sets this policy itself (it is
// the whole process's): a program chooses it once, in its main (docs/architecture.md, "Memory").
#pragma once

#include <cstddef>

namespace zintrel {

// A heap reservation that covers the peak of extruding a 4096-sided profile (about 11 KiB a side),
// and the most a reservation takes (a thread's own heap can grow to 64 MiB).
inline constexpr std::size_t defaultHeapReservation = std::size_t{60} << 20;

// Sets the GNU allocator's policy for the whole process: blocks of up to 32 MiB come from the heap
// instead of fresh mappings, and up to 128 MiB freed at the heap's top stays there for the next build
// instead of going back to the system. Then grows the calling thread's heap by `reservedBytes` (at
// most defaultHeapReservation), advised for huge pages (advice only: it changes no content and
// touches nothing), so that the first builds on that thread fault in 2 MiB at a time; where the heap
// already holds that much free, it does not grow. For a program's main, before it starts threads:
// while the heap grows, the allocator maps no block for any thread. Does nothing without the GNU
// allocator or under the sanitizers' allocator. Calling it again, from one thread at a time, is
// harmless.
void configureHeapForLargeBuilds(std::size_t reservedBytes = defaultHeapReservation);

// Faults in the whole of the last reservation now, instead of page by page (or huge page by huge
// page) during the first large build. The memory comes into use at once (up to
// defaultHeapReservation more resident), and nothing is written: every byte reads as before, free or
// in use. On a virtual machine that hands the memory its guest leaves free back to the host, a
// first build faults in memory the host must provide afresh, several milliseconds for every 2 MiB,
// and takes several times as long as the builds after it; done here, on a thread of its own started
// after configureHeapForLargeBuilds, that time is spent while the program starts instead. Safe on any
// thread while the others allocate; does nothing without a reservation, on systems that cannot
// fault memory in ahead (Linux before 5.14), or under the sanitizers' allocator.
void faultInHeapReservation();

}  // namespace zintrel
