// Names the calling thread for debuggers, profilers and crash reports.
// Linux keeps at most 15 bytes of a thread's name and refuses a longer one outright, so a name is
// shortened to fit before it is set rather than silently not set at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zintrel {

// The longest thread name the system keeps, in bytes.
inline constexpr std::size_t maxThreadNameBytes = 15;

// `name` cut to at most maxThreadNameBytes bytes, never inside a UTF-8 character.
std::string fittedThreadName(std::string_view name);

// Sets the calling thread's name to fittedThreadName(name); returns the name set, or an empty
// text when the system refused it.
std::string setCurrentThreadName(std::string_view name);

// The calling thread's name as the system reports it (empty when it cannot tell).
std::string currentThreadName();

}  // namespace zintrel
