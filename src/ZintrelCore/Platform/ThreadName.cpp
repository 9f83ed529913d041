#include "ZintrelCore/Platform/ThreadName.hpp"

#include <pthread.h>

namespace zintrel {

std::string fittedThreadName(std::string_view name) {
    if (name.size() <= maxThreadNameBytes) return std::string(name);
    std::size_t length = maxThreadNameBytes;
    // Step back over continuation bytes (10xxxxxx) so the cut falls before a character's first byte.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) --length;
    return std::string(name.substr(0, length));
}

std::string setCurrentThreadName(std::string_view name) {
    std::string fitted = fittedThreadName(name);
    if (pthread_setname_np(pthread_self(), fitted.c_str()) != 0) return {};
    return fitted;
}

std::string currentThreadName() {
    char buffer[maxThreadNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
    return std::string(buffer);
}

}  // namespace zintrel
