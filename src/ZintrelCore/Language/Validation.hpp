// The one check of a part-description text that the assistant's tools run: parse and build, and
// report every problem as diagnostics with their compiler-style report. Never throws.
//
// Evaluating the built part into a solid joins this check once parts can be evaluated; until then
// a text that builds counts as valid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"

namespace zintrel {

struct ValidationResult {
    bool success = false;                  // exactly when there is no error diagnostic
    std::vector<DSLDiagnostic> diagnostics;  // empty on success
    std::optional<DOdi::PartV1_0> document;  // present whenever the text built
    std::string formattedOutput;           // the diagnostics' report; empty on success
};

ValidationResult validateDSL(std::string_view source);

}  // namespace zintrel
