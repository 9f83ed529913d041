// Feeds arbitrary text to the lock-file reader and judges whatever reads: reading never throws
// towards the caller, and a lock that reads writes back to one that reads equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Files/FileLock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const LockFile lock = JSONDecoder().decode<LockFile>(text);
        // The probe answers "alive" so that the timestamp rules are reached; it is never asked
        // about a process id outside the positive 32-bit range.
        const FileLockManager manager([] { return Date(800000000); }, [](std::int32_t pid) {
            if (pid <= 0) std::abort();
            return 0;
        });
        (void)manager.isStale(lock, 1);
        JSONEncoder encoder;
        encoder.options.sortedKeys = true;
        encoder.options.prettyPrinted = true;
        if (!(JSONDecoder().decode<LockFile>(encoder.encode(lock)) == lock)) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
