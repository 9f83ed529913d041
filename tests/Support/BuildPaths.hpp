// Where the tests and benchmarks find this checkout and the programs they start. The values come
// from one generated file of the build (see the top-level CMakeLists.txt), so that the sources that
// read them compile to the same objects in every clone.
#pragma once

namespace zintrel::buildpaths {

// The checkout's root folder.
extern const char* const sourceDir;
// The second process of the tests of sessions across processes.
extern const char* const fileSessionPeer;
// The application itself.
extern const char* const application;
// The render tool (tools/zintrel-render).
extern const char* const renderTool;
// A library with a thread-local block, loaded by the leak-check test (sanitizer build only).
extern const char* const dynamicTlsProbe;

}  // namespace zintrel::buildpaths
