// Reading the case of a typed kernel error in tests: the payload variant of the E a call throws,
// compared with EXPECT_EQ against the expected case (or nothing).
#pragma once

#include <optional>

namespace zintrel::errortest {

// The case of the E the call throws, or nothing when it returns normally. Other exceptions pass.
template <class E, class Call>
std::optional<typename E::Case> thrownCase(const Call& call) {
    try {
        call();
    } catch (const E& error) {
        return error.value();
    }
    return std::nullopt;
}

}  // namespace zintrel::errortest
