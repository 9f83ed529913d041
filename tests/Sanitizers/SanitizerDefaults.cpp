// The sanitizers' defaults for every program of the sanitizer build (added to each of them by the
// top-level CMakeLists.txt). Options given in ASAN_OPTIONS at run time still override them.
//
// intercept_tls_get_addr=0: the sanitizer runtimes of gcc 12 and clang 14 record each thread's
// dynamic TLS blocks (those of libraries loaded with dlopen: Qt's plugins, the Vulkan driver) by
// guessing glibc's layout. A block that glibc allocates at 16 bytes into a page is taken for one
// preceded by a header of an old glibc, and the two words before it (the allocator's own header)
// are recorded as the block's start and size. At exit the leak check's tracer then reads that
// nonsense range and dies ("Tracer caught signal 11"), failing a program whose every test passed:
// a rare failure that shows up on loaded machines. Without the interception the blocks are still
// scanned, as heap blocks reached from each thread's static TLS, so no pointer held there is
// reported as a leak (tests/Sanitizers/LeakCheckTests.cpp shows both).
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
