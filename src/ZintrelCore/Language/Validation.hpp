// The one check of a part-description text that the assistant's tools run: parse and build, evaluate
// the built part into solids when it has an extrude or revolve, and report every problem as
// diagnostics with their compiler-style report. Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Language/Diagnostics.hpp"

namespace zintrel {

struct ValidationResult {
    bool success = false;                    // exactly when there is no error diagnostic
    std::vector<DSLDiagnostic> diagnostics;  // empty on success
    std::optional<DOdi::PartV1_0> document;  // present whenever the text built, also when evaluation failed
    std::string formattedOutput;             // the diagnostics' report; empty on success
};

// A part without extrude or revolve is not evaluated; an evaluation that finds no body to make
// counts as success. The evaluated solids are dropped before the call returns.
ValidationResult validateDSL(std::string_view source);

}  // namespace zintrel
