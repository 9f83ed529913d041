/*
 * Builds the text of a boolean error once, at construction, from its case and message, and formats
 * the points that stages quote in such messages.
 */
#include "ZintrelCore/Boolean/BooleanTypes.hpp"

#include <iomanip>
#include <sstream>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {
namespace {

std::string describe(const BooleanError::Case& value) {
    using E = BooleanError;
    // There is no catch-all lambda, so a case added to the variant without its own prefix here
    // does not compile.
    return std::visit(Overloaded{
                          [](const E::EmptyDocument& c) { return "Empty document: " + c.message; },
                          [](const E::EmptyShape& c) { return "Empty shape: " + c.message; },
                          [](const E::SSIFailure& c) { return "SSI failure: " + c.message; },
                          [](const E::ClassificationFailure& c) { return "Classification failure: " + c.message; },
                          [](const E::SplittingFailure& c) { return "Splitting failure: " + c.message; },
                          [](const E::ReconstructionFailure& c) { return "Reconstruction failure: " + c.message; },
                          [](const E::OperationFailed& c) { return "Boolean operation failed: " + c.message; },
                      },
                      value);
}

}  // namespace

// The base is initialised before the member, so describe reads the case before it is moved from.
BooleanError::BooleanError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

std::string pointText(Vec3d p) {
    std::ostringstream text;
    // Without std::fixed the precision counts significant digits: 0.12345678 prints as 0.123457,
    // 1234567 as 1.23457e+06.
    text << std::setprecision(6) << '(' << p.x << ", " << p.y << ", " << p.z << ')';
    return text.str();
}

}  // namespace zintrel
