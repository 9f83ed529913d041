// The process's command-line arguments, readable anywhere.
// main() hands them over once; a process whose main never did (a test program, a library host)
// reads them from the system instead, so a switch such as "--force-single-queue" is seen either way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zintrel {

class ProcessArgs {
public:
    // Keeps argv[0..argc) as the process's arguments, replacing earlier ones.
    static void set(int argc, const char* const* argv);
    static void set(std::vector<std::string> arguments);
    // Forgets what set() stored; the arguments come from the system again.
    static void reset();

    // The arguments, the program's name first. Without set(), the process's own command line
    // (empty when the system does not tell it).
    static std::vector<std::string> get();

    // Whether some argument equals `argument` exactly.
    static bool contains(std::string_view argument);
};

}  // namespace zintrel
